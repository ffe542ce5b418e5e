// A button: a push button that sends its action when clicked, a switch (a check box) that flips
// its state first, or a disclosure triangle that does the same and points right when off, down
// when on (drawn 13 points square at the left of its bounds, vertically centred, no title). Drawn with the desktop
// theme's button and check-box looks into the current graphics context; a push button's bezel lies inside its frame
// with a margin (6 points left and right, 4 at the top, 6 at the bottom), so buttons placed frame to frame show a gap.
//
// A window's default button (Window::setDefaultButton) takes Return and Enter that no view took.
//
// Main thread only.
#pragma once

#include "platform/ui/Control.h"

#include <string>

namespace plat {

class Font;

class Button : public Control {
    QUOR_OBJECT(Button, Control)
public:
    enum class Type { Push, Switch, Disclosure };
    enum : int { OffState = 0, OnState = 1 };

    explicit Button(Type type = Type::Push);

    Type buttonType() const { return type_; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    int state() const { return state_; }
    void setState(int state);
    // One character (or a function key) with an EventModifier mask; "\r" makes a default button.
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(const std::string& key);
    uint64_t keyEquivalentModifierMask() const { return keyMask_; }
    void setKeyEquivalentModifierMask(uint64_t mask) { keyMask_ = mask; }
    // Whether it is drawn as the default button (Return): set when the key equivalent is "\r".
    bool isDefault() const;
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // The title's font (the theme's when null).
    Font* font() const { return font_.get(); }
    void setFont(Font* font);

    // The size the title needs with the theme's padding and border and the bezel's margin (a
    // switch: the theme's check box, a gap and the title).
    Size fittingSize() const;
    void sizeToFit();
    // As a click: highlights, flips a switch's state and sends the action.
    void performClick();
    // Answers true when the key equivalent matches the key-down event and the button clicked.
    bool performKeyEquivalent(Event* event);

    // The bezel's margin inside the frame of a push button.
    static constexpr double BezelInsetLeft = 6, BezelInsetRight = 6, BezelInsetTop = 4, BezelInsetBottom = 6;
    // Where the bezel (a push button) or the check box and title (a switch) are drawn: the bounds
    // less the bezel's margin for a push button, the bounds for a switch.
    Rect bezelRect() const;

    void drawRect(Rect dirtyRect) override;
    bool isFlipped() const override { return true; }
    // Tracks the press until the release: highlighted while the pointer is inside; a release
    // inside clicks (performClick), one outside does nothing.
    void mouseDown(Event* event) override;

protected:
    ~Button() override;

private:
    Type type_;
    std::string title_;
    int state_ = OffState;
    std::string keyEquivalent_;
    uint64_t keyMask_ = 0;
    bool highlighted_ = false;
    Ref<Font> font_;
};

} // namespace plat
