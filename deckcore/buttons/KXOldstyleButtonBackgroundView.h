// The rectangle and rounded-rectangle faces of the rectangle kind and of the old-style kinds:
// the tinted view's border and fill (the background cell layer configures them in full on every
// drawing, so a face never depends on the kind drawn before), plus a default button's own
// drawing: on a plain rectangle a face 2 smaller with two shifted borders as a shadow at the
// right and bottom; on a rounded one a ring 3 thick outside and a thin ring 4.5 inside. Not
// flipped: the bottom is the low-y side.
#pragma once

#include "deckcore/render/KXTintedView.h"

class KXOldstyleButtonBackgroundView : public KXTintedView {
    QUOR_OBJECT(KXOldstyleButtonBackgroundView, KXTintedView)
public:
    static plat::Ref<KXOldstyleButtonBackgroundView> create(plat::Rect frame);

    // No redisplay.
    bool rendersAsDefaultButton() const { return rendersAsDefaultButton_; }
    void setRendersAsDefaultButton(bool flag) { rendersAsDefaultButton_ = flag; }
    void drawRect(plat::Rect dirtyRect) override;
    bool isFlipped() const override { return false; }

    KXOldstyleButtonBackgroundView() = default;

protected:
    ~KXOldstyleButtonBackgroundView() override = default;

private:
    bool rendersAsDefaultButton_ = false;
};
