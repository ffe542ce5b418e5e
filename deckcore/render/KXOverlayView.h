// A plain view that tells a drawing delegate after every draw. The player's interactive items
// that host a live view over the card make one as their view and listen while they are active,
// so that they can tell the rendering view that an interactive subview was updated.
#pragma once

#include "platform/ui/View.h"

class KXOverlayView;

// Operations with a default are optional.
class KXOverlayViewDrawingDelegate {
public:
    virtual ~KXOverlayViewDrawingDelegate() = default;
    virtual void overlayViewDidDraw(KXOverlayView*) { }
};

class KXOverlayView : public plat::View {
    QUOR_OBJECT(KXOverlayView, plat::View)
public:
    static plat::Ref<KXOverlayView> create(plat::Rect frame);

    // Not retained.
    KXOverlayViewDrawingDelegate* drawingDelegate() const { return drawingDelegate_; }
    void setDrawingDelegate(KXOverlayViewDrawingDelegate* delegate) { drawingDelegate_ = delegate; }

    // The plain view's drawing, then the delegate hears.
    void drawRect(plat::Rect dirtyRect) override;

    KXOverlayView() = default;

protected:
    ~KXOverlayView() override = default;

private:
    KXOverlayViewDrawingDelegate* drawingDelegate_ = nullptr;
};
