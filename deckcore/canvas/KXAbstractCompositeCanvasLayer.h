// The base of every layer with sublayers. It keeps only the parent link: subclasses supply the
// storage through numberOfSublayers, sublayerAtIndex, insertSublayerInStorageAtIndex and
// removeSublayerFromStorageAtIndex. Context, represented object and running state come from the
// parent; the tree's root (KXCanvasRootLayerMixin) is where they are kept.
//
// A sublayer that joins is told, in order, that its context and represented object change around
// its new parent link, then that it runs (and runs in a window) when the composite does; one that
// leaves hears the reverse before its parent link is cleared. After either, the root hears
// `sublayerTreeDidChange`.
#pragma once

#include "deckcore/canvas/KXCanvasLayer.h"

#include <vector>

class KXAbstractCompositeCanvasLayer : public KXCanvasSuperlayer {
    QUOR_OBJECT(KXAbstractCompositeCanvasLayer, KXCanvasSuperlayer)
public:
    KXAbstractCompositeCanvasLayer() = default;

    void setParentLayer(KXCanvasSuperlayer* parent) override { parent_ = parent; }
    KXCanvasSuperlayer* parentLayer() const override { return parent_; }
    KXCanvasRootLayerMixin* rootLayer() const override;
    KXCanvasLayerContext* context() const override;
    plat::Object* representedObject() const override;
    bool isRunning() const override;
    bool isRunningInWindow() const override;
    // The context's rendering view, or null.
    plat::View* renderingView() const;

    // MARK: Storage (supplied by subclasses; here they report an unrecognised operation)
    size_t numberOfSublayers() const override;
    KXCanvasSublayer* sublayerAtIndex(size_t index) const override;
    virtual void insertSublayerInStorageAtIndex(KXCanvasSublayer* sublayer, size_t index);
    virtual void removeSublayerFromStorageAtIndex(KXCanvasSublayer* sublayer, size_t index);

    // All sublayers in index order.
    virtual std::vector<plat::Ref<KXCanvasSublayer>> allSublayers() const;
    // The index of `sublayer` (identity), or KXCanvasNotFound.
    virtual size_t indexOfSublayer(const KXCanvasSublayer* sublayer) const;

    // MARK: Changing the sublayers
    // `index` at most numberOfSublayers(); a null sublayer, or one beyond the top, is ignored.
    void addSublayerAtIndex(KXCanvasSublayer* sublayer, size_t index);
    // On top.
    void addSublayer(KXCanvasSublayer* sublayer);
    // Removing a layer that is not the sublayer at `index` (or not a sublayer at all) changes
    // nothing: telling a stranger it leaves would clear its link to its real parent.
    void removeSublayerAtIndex(KXCanvasSublayer* sublayer, size_t index);
    void removeSublayer(KXCanvasSublayer* sublayer);
    void removeSublayerAtIndex(size_t index);
    // From the last index down.
    void removeAllSublayers();
    // The steps for a sublayer that joins or leaves; subclasses may extend them.
    virtual void didAddSublayer(KXCanvasSublayer* sublayer);
    virtual void willRemoveSublayer(KXCanvasSublayer* sublayer);

    // MARK: Drawing
    // `renderRect` to each sublayer of `range` in index order.
    void renderSublayersInRangeInRect(plat::Range range, plat::Rect rect);
    void renderRect(plat::Rect rect) override;
    void invalidateDisplay() override;
    // The union of the sublayers' rectangles; empty ones add nothing.
    plat::Rect boundingRectOccupiedByLayer() const override;

    // MARK: Notifications, passed to every sublayer from the top down
    void contextWillChange() override;
    void contextDidChange() override;
    void representedObjectWillChange() override;
    void representedObjectDidChange() override;
    void renderingViewTransformDidChange() override;
    void didStartRunning() override;
    void willStopRunning() override;
    void didStartRunningInWindow() override;
    void willStopRunningInWindow() override;

    // MARK: Hit testing and input, asked of the sublayers from the top down
    KXCanvasSublayer* hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(plat::Point point,
        bool insideView, uint32_t clickCount, uint32_t modifierFlags, KXCanvasHitTestInfo* hitTestInfo) override;
    KXCanvasSublayer* hitTestNextInteractiveItemAfterItemAtPointInsideViewClickCountModifierFlagsHitTestInfo(
        plat::Object* item, plat::Point point, bool insideView, uint32_t clickCount, uint32_t modifierFlags,
        KXCanvasHitTestInfo* hitTestInfo) override;
    bool handleMouseDownAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info) override;
    bool handleMouseUpAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info) override;
    plat::Ref<KXCursor> cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
        plat::Point point, bool insideView, uint32_t modifierFlags, plat::Object* info, plat::Event* event) override;
    // Scroll-wheel, gesture and touch input goes from the root straight to the hit leaf: a
    // composite takes none of it.
    bool handleScrollWheelAtPointEventHitTestInfo(plat::Point, plat::Event*, plat::Object*) override { return false; }
    bool handleMagnificationGestureWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleRotationGestureWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleSwipeGestureHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesBeganWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesMovedWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesEndedWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesCancelledWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }

protected:
    ~KXAbstractCompositeCanvasLayer() override;
    // Logs that the operation is not implemented by this class, as the platform reports an
    // unrecognised operation, and lets the caller answer its empty value.
    void reportUnrecognizedOperation(const char* operation) const;

private:
    template <class F> void forEachSublayerFromTop(F&& f) const;
    KXCanvasSuperlayer* parent_ = nullptr;
};
