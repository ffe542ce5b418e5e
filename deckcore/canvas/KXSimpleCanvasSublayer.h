// A leaf that draws nothing and takes no input: the base of leaves that override drawing and
// input (the painting tools' canvas layers). Context, represented object and running state come
// from the parent.
#pragma once

#include "deckcore/canvas/KXCanvasLayer.h"

class KXSimpleCanvasSublayer : public KXCanvasSublayer {
    QUOR_OBJECT(KXSimpleCanvasSublayer, KXCanvasSublayer)
public:
    KXSimpleCanvasSublayer() = default;

    void setParentLayer(KXCanvasSuperlayer* parent) override { parent_ = parent; }
    KXCanvasSuperlayer* parentLayer() const override { return parent_; }
    KXCanvasLayerContext* context() const override;
    plat::Object* representedObject() const override;
    bool isRunning() const override;
    bool isRunningInWindow() const override;
    // The context's rendering view, or null.
    plat::View* renderingView() const;

    void invalidateDisplay() override { }
    void renderRect(plat::Rect) override { }
    plat::Rect boundingRectOccupiedByLayer() const override { return {}; }

    KXCanvasSublayer* hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(
        plat::Point, bool, uint32_t, uint32_t, KXCanvasHitTestInfo*) override
    {
        return nullptr;
    }
    // Not supported by a plain leaf: reported as an unrecognised operation, answers null.
    KXCanvasSublayer* hitTestNextInteractiveItemAfterItemAtPointInsideViewClickCountModifierFlagsHitTestInfo(
        plat::Object* item, plat::Point point, bool insideView, uint32_t clickCount, uint32_t modifierFlags,
        KXCanvasHitTestInfo* hitTestInfo) override;
    bool handleMouseDownAtPointEventHitTestInfo(plat::Point, plat::Event*, plat::Object*) override { return false; }
    bool handleMouseUpAtPointEventHitTestInfo(plat::Point, plat::Event*, plat::Object*) override { return false; }
    bool handleScrollWheelAtPointEventHitTestInfo(plat::Point, plat::Event*, plat::Object*) override { return false; }
    plat::Ref<KXCursor> cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
        plat::Point, bool, uint32_t, plat::Object*, plat::Event*) override;
    bool handleMagnificationGestureWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleRotationGestureWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleSwipeGestureHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesBeganWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesMovedWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesEndedWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesCancelledWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }

protected:
    ~KXSimpleCanvasSublayer() override = default;

private:
    KXCanvasSuperlayer* parent_ = nullptr;
};
