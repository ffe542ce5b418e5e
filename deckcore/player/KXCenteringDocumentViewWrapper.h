// The document view of a scroll view that shows one view (the card's container) in the middle of
// the visible area: the wrapper is always at least as large as the visible area, and as large as
// the centred view where that is larger, and keeps the centred view in its middle (whole points,
// rounded down).
//
//   auto wrapper = KXCenteringDocumentViewWrapper::initWithFrame(scrollView->contentView()->bounds());
//   wrapper->addSubview(card.get());
//   wrapper->setSubviewToCenter(card.get());
//   scrollView->setDocumentView(wrapper.get());
//
// It follows the frame and bounds of its superview (the clip view) and the frame of the centred
// view through their notifications, and its own frame and bounds to place the centred view again.
// A centred view that has left the wrapper is forgotten at the next change (or the next
// recalculateFrameSize), and the wrapper then shrinks to the visible area. A clip view whose
// bounds are set past the wrapper's edges (code placing it directly rather than scrolling it) is
// brought back within them, so the centred view shows where it is.
// Flipped. Main thread only.
#pragma once

#include "platform/ui/View.h"

class KXCenteringDocumentViewWrapper : public plat::View {
    QUOR_OBJECT(KXCenteringDocumentViewWrapper, plat::View)
public:
    static plat::Ref<KXCenteringDocumentViewWrapper> initWithFrame(plat::Rect frame);
    KXCenteringDocumentViewWrapper();

    bool isFlipped() const override { return true; }

    // Not retained: one of our subviews (null once it has left us).
    plat::View* subviewToCenter() const;
    void setSubviewToCenter(plat::View* view);

    // Per axis the larger of the superview's bounds and the centred view's frame.
    void recalculateFrameSize();
    // The centred view's origin at the middle of our bounds.
    void positionSubview();
    // The superview or the centred view moved or changed size: the frame is recalculated, and a
    // clip view set past our edges comes back within them.
    void environmentDidChange();

    void viewWillMoveToSuperview(plat::View* superview) override;
    void viewDidMoveToSuperview() override;

protected:
    ~KXCenteringDocumentViewWrapper() override;

private:
    void observeSubview(plat::View* view);
    void observeSuperview(plat::View* view);
    // Forgets a centred view that is no longer ours; answers the one that is.
    plat::View* liveSubviewToCenter();
    plat::WeakRef<plat::View> subviewToCenter_;
    // The view whose frame is observed (only compared, never used: it may be gone).
    const plat::View* observedSubview_ = nullptr;
    bool constrainingClipView_ = false;
    plat::View* observedSuperview_ = nullptr;
};
