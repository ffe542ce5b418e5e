// Canvas items: small objects held by a canvas leaf (KXCanvasItemsSublayer.h), usually one per
// card object, each knowing its own area, drawing itself and saying whether a point hits it. Items
// work in the rendering view's coordinates, like their layers.
//
// The interfaces are plain abstract classes: an item is any object that also derives from
// KXCanvasItem (and adopts its descriptor), so that items can keep the base class their kind
// needs. Layers hold items as objects and reach the interface with `KXCanvasItem::of`.
#pragma once

#include "deckcore/canvas/KXQuorImplementation.h"
#include "deckcore/render/KXRegion.h"
#include "platform/runtime/Class.h"

class KXCanvasSublayer;
class KXCursor;

class KXCanvasItem {
public:
    QUOR_PROTOCOL_DECL()

    // The item interface of `object`, or null.
    static KXCanvasItem* of(plat::Object* object) { return dynamic_cast<KXCanvasItem*>(object); }

    virtual void renderRectInCanvasLayerIsActive(plat::Rect rect, KXCanvasSublayer* layer, bool isActive) = 0;
    virtual bool hitTestPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer) = 0;
    virtual plat::Ref<KXCursor> cursorAtPointModifierFlagsInCanvasLayer(
        plat::Point point, uint32_t modifierFlags, KXCanvasSublayer* layer)
        = 0;
    // True when the item's area is best told as a region rather than a rectangle.
    virtual bool prefersRegionInvalidation() = 0;
    virtual plat::Rect renderingBoundsInCanvasLayer(KXCanvasSublayer* layer) = 0;
    virtual plat::Ref<KXRegion> renderingRegionInCanvasLayer(KXCanvasSublayer* layer) = 0;
    // Brings the item up to date; true when its drawing changed.
    virtual bool updateIfNeededInCanvasLayer(KXCanvasSublayer* layer) = 0;

protected:
    virtual ~KXCanvasItem() = default;
};

// Items that run a real view or editor while they are their layer's active item.
class KXCanvasItemActivation {
public:
    QUOR_PROTOCOL_DECL()

    static KXCanvasItemActivation* of(plat::Object* object) { return dynamic_cast<KXCanvasItemActivation*>(object); }

    virtual void activateInCanvasLayer(KXCanvasSublayer* layer) = 0;
    virtual void deactivate() = 0;
    // The layer is going away: the item must forget it.
    virtual void invalidateParentCanvasLayer() = 0;

protected:
    virtual ~KXCanvasItemActivation() = default;
};

// An item that draws nothing and is never hit: the base of items that override what they need
// (one of the two area operations and, for regions, prefersRegionInvalidation).
class KXSimpleCanvasItem : public plat::Object, public KXCanvasItem {
    QUOR_OBJECT(KXSimpleCanvasItem, plat::Object)
public:
    KXSimpleCanvasItem() = default;

    void renderRectInCanvasLayerIsActive(plat::Rect, KXCanvasSublayer*, bool) override { }
    bool hitTestPointInCanvasLayer(plat::Point, KXCanvasSublayer*) override { return false; }
    plat::Ref<KXCursor> cursorAtPointModifierFlagsInCanvasLayer(plat::Point, uint32_t, KXCanvasSublayer*) override;
    bool prefersRegionInvalidation() override { return false; }
    plat::Rect renderingBoundsInCanvasLayer(KXCanvasSublayer* layer) override;
    plat::Ref<KXRegion> renderingRegionInCanvasLayer(KXCanvasSublayer* layer) override;
    bool updateIfNeededInCanvasLayer(KXCanvasSublayer*) override { return false; }

protected:
    ~KXSimpleCanvasItem() override = default;
};

// An empty item that is also a per-object implementation (KXQuorImplementation.h): it answers its
// object's other interfaces. Its area is always a rectangle, empty unless a subclass says more.
class KXQuorImplementationCanvasItem : public KXQuorImplementation, public KXCanvasItem {
    QUOR_OBJECT(KXQuorImplementationCanvasItem, KXQuorImplementation)
public:
    KXQuorImplementationCanvasItem() = default;
    explicit KXQuorImplementationCanvasItem(plat::Object* object)
        : KXQuorImplementation(object)
    {
    }

    void renderRectInCanvasLayerIsActive(plat::Rect, KXCanvasSublayer*, bool) override { }
    bool hitTestPointInCanvasLayer(plat::Point, KXCanvasSublayer*) override { return false; }
    plat::Ref<KXCursor> cursorAtPointModifierFlagsInCanvasLayer(plat::Point, uint32_t, KXCanvasSublayer*) override;
    bool prefersRegionInvalidation() override { return false; }
    plat::Rect renderingBoundsInCanvasLayer(KXCanvasSublayer*) override { return {}; }
    plat::Ref<KXRegion> renderingRegionInCanvasLayer(KXCanvasSublayer* layer) override
    {
        return KXRegion::regionWithRect(renderingBoundsInCanvasLayer(layer));
    }
    bool updateIfNeededInCanvasLayer(KXCanvasSublayer*) override { return false; }

protected:
    ~KXQuorImplementationCanvasItem() override = default;
};
