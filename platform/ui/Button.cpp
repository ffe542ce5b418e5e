#include "platform/ui/Button.h"

#include "platform/text/Font.h"

namespace plat {

QUOR_DEFINE_CLASS(Button, "NSButton")

Button::Button(Type type)
    : type_(type)
{
}

Button::~Button() = default;

void Button::setTitle(const std::string& title)
{
    title_ = title;
    setNeedsDisplay(true);
}

void Button::setState(int state)
{
    state_ = state;
    setNeedsDisplay(true);
}

void Button::setKeyEquivalent(const std::string& key)
{
    keyEquivalent_ = key;
    setNeedsDisplay(true);
}

bool Button::isDefault() const { return keyEquivalent_ == "\r" && keyMask_ == 0; }

void Button::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    setNeedsDisplay(true);
}

void Button::setFont(Font* font)
{
    font_ = font;
    setNeedsDisplay(true);
}

Size Button::fittingSize() const { return { 82, 32 }; }

void Button::sizeToFit() { setFrameSize(fittingSize()); }

void Button::performClick()
{
    if (!isEnabled()) return;
    if (type_ == Type::Switch) setState(state_ == OnState ? OffState : OnState);
    sendAction();
}

bool Button::performKeyEquivalent(Event*) { return false; }

void Button::drawRect(Rect) { }

void Button::mouseDown(Event*) { performClick(); }

} // namespace plat
