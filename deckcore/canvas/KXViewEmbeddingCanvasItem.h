// A canvas item that draws nothing itself but, while it is its layer's active item, puts a real
// platform view on the card in its object's place (a movie view, a live text view). The view is
// made on first activation through `createView` and kept for the next one until
// `invalidateView`; while active it is a subview of the layer's rendering view, framed by
// `setupViewFrameInCanvasLayer`.
//
// The item is also the base of interactive player items (KXInteractiveViewItem.h): it carries
// the player-item interface unimplemented, because that interface already is a canvas item and
// an item may be one only once. The player-item operations are the subclass's.
#pragma once

#include "deckcore/canvas/KXInteractivePlayerItem.h"
#include "platform/ui/View.h"

// Whether two rectangles are the same within `tolerance`, relative to their size and place:
// x and width differ when they are apart by more than tolerance × max(|x| + width) of the two
// (a sum of exactly 0 counting as 1), y and height likewise with |y| + height. Rectangles that
// are not finite are equal only when identical.
bool KXRectsNearlyEqual(plat::Rect a, plat::Rect b, double tolerance);

class KXViewEmbeddingCanvasItem : public plat::Object, public KXInteractivePlayerItem, public KXCanvasItemActivation {
    QUOR_OBJECT(KXViewEmbeddingCanvasItem, plat::Object)
public:
    // MARK: KXCanvasItem
    void renderRectInCanvasLayerIsActive(plat::Rect, KXCanvasSublayer*, bool) override { }
    bool hitTestPointInCanvasLayer(plat::Point, KXCanvasSublayer*) override { return false; }
    plat::Ref<KXCursor> cursorAtPointModifierFlagsInCanvasLayer(plat::Point, uint32_t, KXCanvasSublayer*) override;
    bool prefersRegionInvalidation() override { return false; }
    // The view's frame while active; the zero rectangle otherwise.
    plat::Rect renderingBoundsInCanvasLayer(KXCanvasSublayer* layer) override;
    plat::Ref<KXRegion> renderingRegionInCanvasLayer(KXCanvasSublayer*) override { return nullptr; }
    // Places the view again; true when its frame moved or changed size by more than 0.0005 of
    // its extent (KXRectsNearlyEqual).
    bool updateIfNeededInCanvasLayer(KXCanvasSublayer* layer) override;

    // MARK: KXCanvasItemActivation
    // The layer becomes the active parent; the view is made when needed, placed, added to the
    // layer's rendering view and made first responder when it accepts.
    void activateInCanvasLayer(KXCanvasSublayer* layer) override;
    // The view leaves its superview (it is kept); the parent layer is forgotten.
    void deactivate() override;
    void invalidateParentCanvasLayer() override { activeParentCanvasLayer_ = nullptr; }

    // MARK: The view
    plat::View* view() const { return view_.get(); }
    bool isActive() const { return activeParentCanvasLayer_ != nullptr; }
    KXCanvasSublayer* activeParentCanvasLayer() const { return activeParentCanvasLayer_; }
    // The view, made (createView, then setupView) when asked and missing.
    plat::View* viewCreateIfNeeded(bool create);
    // Discards the view: willDisposeView, then it is released and forgotten.
    virtual void invalidateView();
    void removeViewFromSuperview();

    // MARK: Hooks for subclasses (all do nothing here)
    virtual plat::Ref<plat::View> createView() { return nullptr; }
    virtual void setupView(plat::View*) { }
    virtual void willDisposeView(plat::View*) { }
    virtual void dereferenceView(plat::View*) { }
    virtual void setupViewFrameInCanvasLayer(KXCanvasSublayer*) { }

protected:
    KXViewEmbeddingCanvasItem() = default;
    // Disposes of the view as invalidateView does, with this class's hooks only: subclasses that
    // hold more of the view's state release it in their own destructors.
    ~KXViewEmbeddingCanvasItem() override;

private:
    plat::Ref<plat::View> view_;
    // Not retained: the layer forgets its items before it goes (invalidateParentCanvasLayer).
    KXCanvasSublayer* activeParentCanvasLayer_ = nullptr;
};
