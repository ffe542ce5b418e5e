// The interfaces of a canvas-layer tree: view-level layers that draw over a card shown in an
// interactive view, hit-test points in that view and take its input. They are independent of the
// render-layer trees: a canvas layer works in the coordinates of the rendering view (see
// KXCanvasLayerContext), never in the card's.
//
// Every layer of a tree is a sublayer (it can sit in a composite), and every layer with sublayers
// is a sublayer too, so the three interfaces form one chain of abstract classes here:
// KXCanvasLayer → KXCanvasSublayer → KXCanvasSuperlayer. Each also has its interface descriptor,
// which the layer classes adopt, so that `plat::query<KXCanvasSuperlayer>(layer)` tells a
// composite from a leaf as the event and action walks need.
//
// Order: sublayers draw from index 0 upwards; hit tests, input and target searches go from the
// last index down, and the first answer wins.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <cstdint>

namespace plat {
class Event;
class View;
}
class KXCursor;
class KXCanvasLayerContext;
class KXCanvasSublayer;
class KXCanvasSuperlayer;
class KXCanvasRootLayerMixin;

// The hit-test info: an object the hit leaf chooses (item sublayers put the hit item there), handed
// back unchanged to the event operations. A null pointer means the caller does not want it.
using KXCanvasHitTestInfo = plat::Ref<plat::Object>;

class KXCanvasLayer : public plat::Object {
    QUOR_OBJECT(KXCanvasLayer, plat::Object)
public:
    QUOR_PROTOCOL_DECL()

    virtual KXCanvasLayerContext* context() const = 0;
    // Marks everything the layer draws as needing display in the rendering view.
    virtual void invalidateDisplay() = 0;
    // Draws the part of the layer inside `rect`.
    virtual void renderRect(plat::Rect rect) = 0;
    virtual plat::Rect boundingRectOccupiedByLayer() const = 0;
    // The card or card object the tree shows; only the root retains it.
    virtual plat::Object* representedObject() const = 0;
    virtual bool isRunning() const = 0;
    virtual bool isRunningInWindow() const = 0;

    // The leaf that takes input at `point`, or null; `hitTestInfo` (may be null) receives what
    // the leaf wants back with the event.
    virtual KXCanvasSublayer* hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(plat::Point point,
        bool insideView, uint32_t clickCount, uint32_t modifierFlags, KXCanvasHitTestInfo* hitTestInfo)
        = 0;
    // The leaf holding the next item under `point` below `item`, or null; the info gets that item.
    virtual KXCanvasSublayer* hitTestNextInteractiveItemAfterItemAtPointInsideViewClickCountModifierFlagsHitTestInfo(
        plat::Object* item, plat::Point point, bool insideView, uint32_t clickCount, uint32_t modifierFlags,
        KXCanvasHitTestInfo* hitTestInfo)
        = 0;
    virtual bool handleMouseDownAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info) = 0;
    virtual bool handleMouseUpAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info) = 0;
    virtual bool handleScrollWheelAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info)
        = 0;
    virtual plat::Ref<KXCursor> cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
        plat::Point point, bool insideView, uint32_t modifierFlags, plat::Object* info, plat::Event* event)
        = 0;
    virtual bool handleMagnificationGestureWithEventHitTestInfo(plat::Event* event, plat::Object* info) = 0;
    virtual bool handleRotationGestureWithEventHitTestInfo(plat::Event* event, plat::Object* info) = 0;
    virtual bool handleSwipeGestureHitTestInfo(plat::Event* event, plat::Object* info) = 0;
    virtual bool handleTouchesBeganWithEventHitTestInfo(plat::Event* event, plat::Object* info) = 0;
    virtual bool handleTouchesMovedWithEventHitTestInfo(plat::Event* event, plat::Object* info) = 0;
    virtual bool handleTouchesEndedWithEventHitTestInfo(plat::Event* event, plat::Object* info) = 0;
    virtual bool handleTouchesCancelledWithEventHitTestInfo(plat::Event* event, plat::Object* info) = 0;

protected:
    ~KXCanvasLayer() override = default;
};

// A layer that can sit in a composite. The notifications travel down the tree; a layer that does
// not care about one inherits the empty default.
class KXCanvasSublayer : public KXCanvasLayer {
    QUOR_OBJECT(KXCanvasSublayer, KXCanvasLayer)
public:
    QUOR_PROTOCOL_DECL()

    // The composite holding the layer; not retained (the composite clears it as the layer leaves
    // and when the composite goes).
    virtual void setParentLayer(KXCanvasSuperlayer* parent) = 0;
    virtual KXCanvasSuperlayer* parentLayer() const = 0;

    virtual void contextWillChange() { }
    virtual void contextDidChange() { }
    virtual void representedObjectWillChange() { }
    virtual void representedObjectDidChange() { }
    virtual void renderingViewTransformDidChange() { }
    // Part of the interface for leaves that track it themselves; the root sends neither when its
    // active layer changes.
    virtual void didBecomeActiveLayer() { }
    virtual void willResignActiveLayer() { }
    virtual void didStartRunning() { }
    virtual void willStopRunning() { }
    virtual void didStartRunningInWindow() { }
    virtual void willStopRunningInWindow() { }

    // MARK: Key and pointer-motion handlers
    // The root offers these to the layers of its tree in a fixed order until one answers true
    // (KXCanvasRootLayerMixin.h). The defaults decline, which is the same to the walk as not
    // handling the event at all.
    virtual bool handleMouseMovedAtPointInsideViewEvent(plat::Point, bool, plat::Event*) { return false; }
    virtual bool handleFlagsChangedAtPoint(plat::Event*, plat::Point) { return false; }
    virtual bool handleRawKeyDownEvent(plat::Event*) { return false; }
    virtual bool handleRawKeyUpEvent(plat::Event*) { return false; }
    virtual bool handleKeyEquivalent(plat::Event*) { return false; }
    // A command of the text input system (moving, deleting...), by name. The default performs
    // the selector on the layer, with a null argument, when the layer's class implements it by
    // name, and answers whether it did.
    virtual bool handleKeyEventSelector(plat::Sel selector);

protected:
    ~KXCanvasSublayer() override = default;
};

// A layer with sublayers. Index 0 is the bottom sublayer, the last index the top one.
class KXCanvasSuperlayer : public KXCanvasSublayer {
    QUOR_OBJECT(KXCanvasSuperlayer, KXCanvasSublayer)
public:
    QUOR_PROTOCOL_DECL()

    // The root of the tree, or null while the layer is in no rooted tree.
    virtual KXCanvasRootLayerMixin* rootLayer() const = 0;
    virtual size_t numberOfSublayers() const = 0;
    virtual KXCanvasSublayer* sublayerAtIndex(size_t index) const = 0;

protected:
    ~KXCanvasSuperlayer() override = default;
};

// The marker of root classes: a composite class that adopts it makes roots (KXRootCanvasLayer,
// KXGenericRootCanvasLayer). The root operations live in KXCanvasRootLayerMixin.
class KXCanvasRootLayer {
public:
    QUOR_PROTOCOL_DECL()
};

// The index answered for a layer that is not a sublayer.
inline constexpr size_t KXCanvasNotFound = 2147483647;
