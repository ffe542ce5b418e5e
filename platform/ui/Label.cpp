#include "platform/ui/Label.h"

#include "platform/graphics/Color.h"
#include "platform/text/Font.h"

namespace plat {

QUOR_DEFINE_CLASS(Label, "NSTextField")

Label::Label() = default;

Label::Label(std::string text)
    : text_(std::move(text))
{
}

Label::~Label() = default;

void Label::setText(const std::string& text)
{
    text_ = text;
    setNeedsDisplay(true);
}

void Label::setFont(Font* font)
{
    font_ = font;
    setNeedsDisplay(true);
}

void Label::setTextColor(Color* color)
{
    color_ = color;
    setNeedsDisplay(true);
}

void Label::setAlignment(Alignment alignment)
{
    alignment_ = alignment;
    setNeedsDisplay(true);
}

void Label::setWraps(bool wraps)
{
    wraps_ = wraps;
    setNeedsDisplay(true);
}

Size Label::sizeForWidth(double width) const { return { width, 0 }; }

void Label::sizeToFit() { setFrameSize(sizeForWidth(frame().size.width)); }

void Label::drawRect(Rect) { }

} // namespace plat
