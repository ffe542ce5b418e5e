#include "platform/ui/ButtonCell.h"

namespace plat {

QUOR_DEFINE_CLASS(
    ButtonCell, "NSButtonCell", [](Class& c) { c.setFactory([]() -> Object* { return new ButtonCell(); }); })

Ref<ButtonCell> ButtonCell::create() { return make<ButtonCell>(); }

Ref<ButtonCell> ButtonCell::copyCell() const
{
    Ref<ButtonCell> cell = create();
    cell->title_ = title_;
    cell->attributedTitle_ = attributedTitle_;
    cell->font_ = font_;
    cell->imagePosition_ = imagePosition_;
    cell->highlighted_ = highlighted_;
    cell->buttonType_ = buttonType_;
    cell->setImage(image());
    cell->setBordered(isBordered());
    cell->setBackgroundColor(backgroundColor());
    return cell;
}

void ButtonCell::setTitle(const std::string& title)
{
    title_ = title;
    attributedTitle_ = nullptr;
}

void ButtonCell::setAttributedTitle(AttributedString* title)
{
    attributedTitle_ = title;
    title_ = title ? title->string() : std::string();
}

void ButtonCell::setFont(Font* font) { font_ = font; }

// Measuring and drawing come with the Pango layout of the title.
Size ButtonCell::cellSize() { return {}; }
Rect ButtonCell::titleRectForBounds(Rect) { return {}; }
Rect ButtonCell::imageRectForBounds(Rect) { return {}; }
void ButtonCell::drawWithFrameInView(Rect, View*) { }
Rect ButtonCell::drawTitleWithFrameInView(AttributedString*, Rect, View*) { return {}; }

} // namespace plat
