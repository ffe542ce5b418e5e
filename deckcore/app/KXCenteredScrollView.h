// A scroll view that keeps a document view smaller than its visible area in the middle of it
// (the player's card in a window larger than the card). Main thread only.
#pragma once

#include "platform/ui/ScrollView.h"

class KXCenteredScrollView : public plat::ScrollView {
    QUOR_OBJECT(KXCenteredScrollView, plat::ScrollView)
public:
    static plat::Ref<KXCenteredScrollView> initWithFrame(plat::Rect frame);
    KXCenteredScrollView() = default;

    // In each direction in which the document view is smaller than the clip view, the clip view
    // scrolls so that the document sits in the middle (whole points).
    void centerDocumentView();
    void reflectScrolledClipView(plat::ClipView* clipView) override;

protected:
    ~KXCenteredScrollView() override = default;

private:
    bool centering_ = false;
};
