/*
 * Measures, lays out and draws a button's title and icon as one block centred in a frame.
 * layoutContent places both parts in a y-up space, and cellSize, the two rectangle queries and
 * drawWithFrameInView take their numbers from it, so measuring and drawing agree. No layout is
 * kept: each of these calls measures again from the current title, font, image and position.
 * Drawing needs a current graphics context, mirrors the placed parts for a flipped view and hands
 * the title to the virtual drawTitleWithFrameInView.
 */
#include "platform/ui/ButtonCell.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/TextLayout.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(
    ButtonCell, "NSButtonCell", [](Class& c) { c.setFactory([]() -> Object* { return new ButtonCell(); }); })

Ref<ButtonCell> ButtonCell::create() { return make<ButtonCell>(); }

Ref<ButtonCell> ButtonCell::copyCell() const
{
    // The fields are written directly because setTitle would drop the attributed title. Both cells
    // then share the same attributed title and font objects.
    Ref<ButtonCell> cell = create();
    cell->title_ = title_;
    cell->attributedTitle_ = attributedTitle_;
    cell->font_ = font_;
    cell->imagePosition_ = imagePosition_;
    cell->buttonType_ = buttonType_;
    copyActionSettingsTo(*cell);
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
    // A null title clears both forms, which leaves the cell with an empty title.
    title_ = title ? title->string() : std::string();
}

void ButtonCell::setFont(Font* font) { font_ = font; }

namespace {

// The first paragraph of a title: the characters up to the first line or paragraph break.
std::string firstParagraph(const std::string& text)
{
    size_t end = text.find_first_of("\r\n");
    std::string paragraph = end == std::string::npos ? text : text.substr(0, end);
    // U+2028 and U+2029 end a paragraph too.
    for (const char* separator : { "\xE2\x80\xA8", "\xE2\x80\xA9" }) {
        // Each search runs on what the one before left, so the earliest break wins: "Play\r\nNow"
        // gives "Play", and a title that starts with a break gives an empty string.
        size_t at = paragraph.find(separator);
        if (at != std::string::npos) paragraph.resize(at);
    }
    return paragraph;
}

bool isFiniteSize(Size size)
{
    // NaN fails as well. Callers turn a refused size into zero, which keeps it out of the sums in
    // layoutContent.
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 0 && size.height >= 0;
}

} // namespace

Ref<Font> ButtonCell::titleFont() const
{
    // The font of the first character stands for the whole title; without one, the cell's font is
    // used, then the default.
    if (attributedTitle_ && attributedTitle_->length() > 0)
        if (Font* font = attributedTitle_->attributesAtIndex(0)[FontAttributeName].asObject<Font>()) return font;
    if (font_) return font_;
    return Font::createWithName("DejaVuSans", 13);
}

Size ButtonCell::titleSize() const
{
    // The same paragraph and font rule as in drawTitleWithFrameInView, so the measured size
    // matches the text drawn.
    std::string text = firstParagraph(title_);
    if (text.empty()) return {};
    Ref<Font> font = titleFont();
    Size size = sizeOfTextLaidOut(text, *font, 0, false);
    return isFiniteSize(size) ? size : Size();
}

Size ButtonCell::imageSize() const
{
    if (!image()) return {};
    Size size = image()->size();
    return isFiniteSize(size) ? size : Size();
}

ButtonCell::ContentLayout ButtonCell::layoutContent() const
{
    ContentLayout layout;
    unsigned position = imagePosition_ > ButtonCellImageOverlaps ? ButtonCellNoImage : imagePosition_;
    // A part that the position leaves out gets a zero size, so it adds neither extent nor gap
    // below.
    Size title = position == ButtonCellImageOnly ? Size() : titleSize();
    Size image = position == ButtonCellNoImage ? Size() : imageSize();
    bool both = title.width > 0 && image.width > 0;
    double gap = both ? ButtonCellIconTitleSpacing : 0;
    layout.title = { { 0, 0 }, title };
    layout.image = { { 0, 0 }, image };
    // Places are relative to the content's lower-left corner (y up).
    switch (position) {
    case ButtonCellImageLeft:
    case ButtonCellImageRight: {
        // Title 40 x 16, icon 16 x 20, image left: the content is 60 x 20, the icon sits at (0, 0)
        // and the title at (20, 2).
        layout.content = { title.width + gap + image.width, std::max(title.height, image.height) };
        bool imageFirst = position == ButtonCellImageLeft;
        layout.image.origin = { imageFirst ? 0 : title.width + gap, (layout.content.height - image.height) / 2 };
        layout.title.origin = { imageFirst ? image.width + gap : 0, (layout.content.height - title.height) / 2 };
        break;
    }
    case ButtonCellImageBelow:
    case ButtonCellImageAbove: {
        // Stacked parts are separated by height, so the gap is decided again from the heights.
        // With the same sizes and the image above, the content is 40 x 40, the title at (0, 0) and
        // the icon at (12, 20).
        gap = title.height > 0 && image.height > 0 ? ButtonCellIconTitleSpacing : 0;
        layout.content = { std::max(title.width, image.width), title.height + gap + image.height };
        bool imageLow = position == ButtonCellImageBelow;
        layout.image.origin = { (layout.content.width - image.width) / 2, imageLow ? 0 : title.height + gap };
        layout.title.origin = { (layout.content.width - title.width) / 2, imageLow ? image.height + gap : 0 };
        break;
    }
    default: {
        // No image, image only and overlap all end here. With one part at zero size the content is
        // just the other part, placed at (0, 0); with both, they share a centre.
        layout.content = { std::max(title.width, image.width), std::max(title.height, image.height) };
        layout.image.origin = { (layout.content.width - image.width) / 2, (layout.content.height - image.height) / 2 };
        layout.title.origin = { (layout.content.width - title.width) / 2, (layout.content.height - title.height) / 2 };
        break;
    }
    }
    return layout;
}

Size ButtonCell::cellSize()
{
    Size content = layoutContent().content;
    // Only the size includes the margins. Drawing gets them by centring: content of 60 x 20 asks
    // for 72 x 26, and centred in that it has 6 points at each side and 3 above and below.
    if (isBordered()) {
        content.width += 2 * ButtonCellBezelMarginX;
        content.height += 2 * ButtonCellBezelMarginY;
    }
    return content;
}

namespace {

// Where a part laid out in content of size `content` lands when the content is centred in `bounds`.
Rect placeInBounds(Rect part, Size content, Rect bounds)
{
    if (rectIsEmpty(part) || !rectIsFinite(bounds)) return {};
    Rect standard = rectStandardize(bounds);
    // Content larger than the bounds gives a negative offset and sticks out equally on both sides;
    // it is neither shrunk nor clipped here.
    double x = standard.origin.x + (standard.size.width - content.width) / 2;
    double y = standard.origin.y + (standard.size.height - content.height) / 2;
    return { { x + part.origin.x, y + part.origin.y }, part.size };
}

} // namespace

Rect ButtonCell::titleRectForBounds(Rect bounds)
{
    ContentLayout layout = layoutContent();
    return placeInBounds(layout.title, layout.content, bounds);
}

Rect ButtonCell::imageRectForBounds(Rect bounds)
{
    ContentLayout layout = layoutContent();
    return placeInBounds(layout.image, layout.content, bounds);
}

// Does not call the base drawing, so the cell's background colour and border are not painted here.
void ButtonCell::drawWithFrameInView(Rect cellFrame, View* controlView)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context || !rectIsFinite(cellFrame) || rectIsEmpty(cellFrame)) return;
    Rect frame = rectStandardize(cellFrame);
    ContentLayout layout = layoutContent();
    Rect imageRect = placeInBounds(layout.image, layout.content, frame);
    Rect titleRect = placeInBounds(layout.title, layout.content, frame);
    bool flipped = controlView && controlView->isFlipped();
    // The layout has y up; in a flipped view the parts swap top and bottom within the frame.
    auto toView = [&](Rect r) {
        // Mirrors the rectangle about the frame's middle: in a frame at y 0 with height 26, a part
        // at y 3 with height 10 moves to 26 - 3 - 10 = 13. Empty rectangles stay as they are, so
        // hidden parts remain hidden.
        if (flipped && !rectIsEmpty(r))
            r.origin.y = 2 * frame.origin.y + frame.size.height - r.origin.y - r.size.height;
        return r;
    };
    if (!rectIsEmpty(imageRect)) {
        Rect rect = toView(imageRect);
        context->saveGState();
        // Images draw with their first row at the top of the rectangle in unflipped space.
        if (flipped) {
            // Maps y to 2 * origin + height - y, which turns the rectangle over onto itself: its
            // place stays and only the picture's direction changes.
            context->translateCTM(0, rect.origin.y * 2 + rect.size.height);
            context->scaleCTM(1, -1);
        }
        // image() is not null here, because without an image imageSize gives zero and imageRect is
        // empty.
        image()->drawInRect(*context, rect);
        context->restoreGState();
    }
    if (!rectIsEmpty(titleRect)) {
        Ref<AttributedString> title = attributedTitle_;
        // A plain title is wrapped with its font, so drawTitleWithFrameInView and its overrides
        // receive an attributed string in both cases.
        if (!title) {
            Dictionary attributes;
            attributes.set(FontAttributeName, Value(titleFont()));
            title = AttributedString::createWithUTF8(title_, attributes);
        }
        drawTitleWithFrameInView(title.get(), toView(titleRect), controlView);
    }
}

Rect ButtonCell::drawTitleWithFrameInView(AttributedString* title, Rect rect, View* controlView)
{
    GraphicsContext* context = currentGraphicsContext();
    // Checked again because this method is public and can be called without drawWithFrameInView.
    if (!context || !title || !rectIsFinite(rect) || rectIsEmpty(rect)) return {};
    std::string text = firstParagraph(title->string());
    if (text.empty()) return {};
    Ref<Font> font;
    if (title->length() > 0) font = title->attributesAtIndex(0)[FontAttributeName].asObject<Font>();
    // A title passed in without a font of its own is drawn in the cell's.
    if (!font) font = titleFont();
    context->saveGState();
    // The text is laid out with y up from the top of the rectangle; a flipped view is turned over
    // around the rectangle first so that the title stays upright.
    if (controlView && controlView->isFlipped()) {
        context->translateCTM(0, rect.origin.y * 2 + rect.size.height);
        context->scaleCTM(1, -1);
    }
    drawTextLaidOut(*context, text, *font, rect);
    context->restoreGState();
    return rect;
}

} // namespace plat
