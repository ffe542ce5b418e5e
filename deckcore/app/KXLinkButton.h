// The about box's link: a borderless button whose title is a web site's host name, drawn
// underlined in blue (brown while pressed), with the pointing-hand cursor over it.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/ui/Button.h"

class KXLinkButton : public plat::Button {
    QUOR_OBJECT(KXLinkButton, plat::Button)
public:
    KXLinkButton();

    // The title's colour, and the alternate title's (shown while pressed); both are underlined
    // and centred.
    void setLinkColors(plat::Color* color, plat::Color* pressedColor);
    plat::Color* linkColor() const { return color_.get(); }
    plat::Color* pressedLinkColor() const { return pressedColor_.get(); }
    bool showsFocusRing() const { return showsFocusRing_; }
    void setShowsFocusRing(bool flag) { showsFocusRing_ = flag; }

    // The rectangle the pointing hand shows over (the bounds inside the border).
    plat::Rect cursorRect() const;
    // Puts the cursor rectangle in place again (after the button moved or resized).
    void resetCursorRects();

    void drawRect(plat::Rect dirtyRect) override;
    void viewDidMoveToWindow() override;
    void mouseEntered(plat::Event* event) override;
    void mouseExited(plat::Event* event) override;

protected:
    ~KXLinkButton() override;

private:
    plat::Ref<plat::Color> color_;
    plat::Ref<plat::Color> pressedColor_;
    bool showsFocusRing_ = true;
    int64_t trackingTag_ = 0;
    bool cursorPushed_ = false;
};
