// The rectangle and rounded-rectangle faces of the rectangle kind and of the old-style kinds:
// the tinted view's border and fill (the background cell layer configures them in full on every
// drawing, so a face never depends on the kind drawn before), plus a default button's own
// drawing.
#pragma once

#include "deckcore/app/KXTintedView.h"

class KXOldstyleButtonBackgroundView : public KXTintedView {
    QUOR_OBJECT(KXOldstyleButtonBackgroundView, KXTintedView)
public:
    static plat::Ref<KXOldstyleButtonBackgroundView> create(plat::Rect frame);

    // No redisplay.
    bool rendersAsDefaultButton() const { return rendersAsDefaultButton_; }
    void setRendersAsDefaultButton(bool flag) { rendersAsDefaultButton_ = flag; }
    void drawRect(plat::Rect dirtyRect) override;

    KXOldstyleButtonBackgroundView() = default;

protected:
    ~KXOldstyleButtonBackgroundView() override = default;

private:
    bool rendersAsDefaultButton_ = false;
};
