/*
 * Lays out and draws a table row's text with an icon beside it, or a separator line instead.
 * setObjectValue spreads a row's value over the text and the two icons, and drawing works from
 * that state together with the position and the highlight. The rectangle methods and the drawing
 * ask currentIcon for the image, so the room left for the icon fits the icon painted. The
 * rectangles are worked out on each call and not stored, so a changed icon, position or highlight
 * counts at the next draw.
 */
#include "deckcore/app/KXImageTextTableCell.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/AttributedString.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXImageTextTableCell, "KXImageTextTableCell",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXImageTextTableCell(); }); })

namespace {

// Draws the whole image onto `rect` upright, whichever way the view's y axis points.
void drawUpright(plat::GraphicsContext& context, const plat::PlatformImage& image, plat::Rect rect, bool flipped)
{
    // The saved state confines the flip to the image; without it the text drawn next would be
    // mirrored too.
    context.saveGState();
    if (flipped) {
        // Together the two steps send y to (2 * origin + height) - y, which mirrors the rectangle
        // onto itself: with origin 10 and height 16 the sum is 36, so 10 goes to 26 and 26 to 10.
        context.translateCTM(0, rect.origin.y * 2 + rect.size.height);
        context.scaleCTM(1, -1);
    }
    image.drawInRect(context, rect);
    context.restoreGState();
}

// An image with a zero, negative, infinite or NaN side counts as no icon: it is not drawn and the
// text gives up no room for it.
bool usableSize(plat::Size size)
{
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

} // namespace

plat::Ref<KXImageTextTableCell> KXImageTextTableCell::initTextCell(std::string text)
{
    auto cell = plat::make<KXImageTextTableCell>();
    cell->setStringValue(text);
    return cell;
}

// The position stays TextOnly, so the icon is not drawn until setImageTextPosition, or a
// three-item array, chooses a side.
plat::Ref<KXImageTextTableCell> KXImageTextTableCell::initImageCell(plat::PlatformImage* image)
{
    auto cell = plat::make<KXImageTextTableCell>();
    cell->icon_ = image;
    return cell;
}

// The fields of this class are copied one by one, so a field added to it must be added here as
// well.
plat::Ref<plat::TextFieldCell> KXImageTextTableCell::copyCell() const
{
    auto cell = plat::make<KXImageTextTableCell>();
    copyTextSettingsTo(*cell);
    cell->position_ = position_;
    cell->textHeight_ = textHeight_;
    cell->highlightedIcon_ = highlightedIcon_;
    cell->icon_ = icon_;
    return cell;
}

void KXImageTextTableCell::setObjectValue(const plat::Value& value)
{
    // Cleared before the value is looked at, so a reused cell cannot show the previous row's
    // highlighted icon.
    highlightedIcon_ = nullptr;
    if (!value.isArray()) {
        TextFieldCell::setObjectValue(value);
        icon_ = nullptr;
        return;
    }
    const plat::Array& items = value.asArray();
    TextFieldCell::setObjectValue(items.empty() ? plat::Value() : items.front());
    if (items.size() == 3) {
        highlightedIcon_ = items[1].asObject<plat::PlatformImage>();
        icon_ = items[2].asObject<plat::PlatformImage>();
        position_ = IconLeft;
    } else if (items.size() == 2) {
        // With the position left as it is, a cell still at TextOnly takes the icon but does not
        // draw it.
        icon_ = items[1].asObject<plat::PlatformImage>();
    } else {
        icon_ = nullptr;
    }
}

// A highlighted row without an icon of its own falls back to the plain one. The two may differ in
// size, and then the text can shift when the row is highlighted.
plat::PlatformImage* KXImageTextTableCell::currentIcon() const
{
    if (isHighlighted() && highlightedIcon_) return highlightedIcon_.get();
    return icon_.get();
}

plat::Rect KXImageTextTableCell::iconRectForFrame(plat::Rect frame) const
{
    const plat::PlatformImage* image = currentIcon();
    if (!image || !usableSize(image->size()) || !plat::rectIsFinite(frame)) return plat::rectNull();
    const plat::Size size = image->size();
    const double x = frame.origin.x, y = frame.origin.y, w = frame.size.width, h = frame.size.height;
    // The icon's lower left corner is placed; the view is flipped, so the icon rises from there.
    if (position_ == IconLeft) {
        // The margin above and below the icon also sets its distance from the left, plus 3. A row
        // 20 high with a 16 by 16 icon gives m = 2, so the icon sits at x + 5 and y + 2. An icon
        // taller than the row gives a negative margin and overhangs it.
        const double m = std::floor((h - size.height) * 0.5);
        return plat::Rect(x + m + 3, y + h - m - size.height, size.width, size.height);
    }
    // The icon starts at the left edge of a square as wide as the row is high, at the right end of
    // the row, and stands on the row's bottom edge.
    if (position_ == IconRight) return plat::Rect(x + w - h, y + h - size.height, size.width, size.height);
    return plat::rectNull();
}

plat::Rect KXImageTextTableCell::textRectForFrame(plat::Rect frame) const
{
    plat::Rect text = frame;
    const plat::PlatformImage* image = currentIcon();
    if (image && usableSize(image->size())) {
        const double h = frame.size.height, w = frame.size.width, iconWidth = image->size().width;
        if (position_ == IconLeft) {
            const double m = std::floor((h - image->size().height) * 0.5);
            // The icon's left gap is repeated on its right: a 16 wide icon with m = 2 puts the
            // text at x + 26, which is 5 + 16 + 5.
            text.origin.x = frame.origin.x + iconWidth + 2 * (m + 3);
            text.size.width = w - (iconWidth + 2 * m);
        } else if (position_ == IconRight) {
            // Leaves out the icon's square and a gap of 3: a row 200 wide and 20 high keeps 177
            // for the text.
            text.size.width = w - h - 3;
        }
    }
    if (position_ != Separator && textHeight_ > 0) {
        // The factor 0.55 instead of 0.5 gives the small drop: text 10 high in a row 20 high
        // starts at 5.5, not 5.
        text.origin.y = frame.origin.y + (text.size.height - textHeight_) * 0.55;
        text.size.height = textHeight_;
    }
    return text;
}

void KXImageTextTableCell::drawInteriorWithFrameInView(plat::Rect cellFrame, plat::View* controlView)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !plat::rectIsFinite(cellFrame)) return;
    // Without a view the frame is taken as flipped, which is what iconRectForFrame assumes.
    const bool flipped = !controlView || controlView->isFlipped();
    if (position_ == Separator) {
        const double middle = cellFrame.origin.y + cellFrame.size.height * 0.5;
        context->saveGState();
        context->setRGBStrokeColor(0, 0, 0, 1);
        context->setLineWidth(0.5);
        context->beginPath();
        context->moveToPoint({ cellFrame.origin.x, middle });
        context->addLineToPoint({ cellFrame.origin.x + cellFrame.size.width, middle });
        context->strokePath();
        context->restoreGState();
        return;
    }
    const plat::Rect iconRect = iconRectForFrame(cellFrame);
    // A rectangle that is not null means currentIcon gave an image, so it can be dereferenced
    // here.
    if (!plat::rectIsNull(iconRect)) drawUpright(*context, *currentIcon(), iconRect, flipped);
    const plat::Rect textRect = textRectForFrame(cellFrame);
    // A narrow row can leave no width: 22 wide and 20 high with the icon on the right gives 22 -
    // 20 - 3 = -1, and the text is skipped.
    if (textRect.size.width > 0 && textRect.size.height > 0)
        TextFieldCell::drawInteriorWithFrameInView(textRect, controlView);
}

plat::Dictionary KXImageTextTableCell::defaultAttributesForCell(const plat::Cell* cell)
{
    const auto* given = plat::objectCast<plat::TextFieldCell>(cell);
    // A null cell, or one that is no text field cell, is replaced by a fresh cell whose defaults
    // supply the font, alignment and line breaking. The const_cast is there only to hold the given
    // cell in a Ref; it is just read.
    plat::Ref<plat::TextFieldCell> reference = given
        ? plat::Ref<plat::TextFieldCell>(const_cast<plat::TextFieldCell*>(given))
        : plat::TextFieldCell::create();
    plat::Dictionary attributes;
    attributes.at(plat::FontAttributeName) = plat::Value(reference->effectiveFont());
    // A selected row of a table that holds the keyboard shows white text.
    plat::View* view = reference->controlView();
    const bool focusedAndHighlighted
        = view && view->window() && view->window()->firstResponder() == view && reference->isHighlighted();
    plat::Ref<plat::Color> foreground = plat::Color::white();
    // A cell of another kind still counts as given, so it gets the fresh cell's text colour, or
    // black, and not the white of a null cell.
    if (cell && !focusedAndHighlighted)
        foreground = reference->textColor() ? reference->textColor() : plat::Color::black();
    attributes.at(plat::ForegroundColorAttributeName) = plat::Value(foreground);
    if (cell && given && given->drawsBackground() && given->backgroundColor())
        attributes.at(plat::BackgroundColorAttributeName) = plat::Value(given->backgroundColor());
    auto style = plat::MutableParagraphStyle::createWithStyle(*plat::ParagraphStyle::defaultParagraphStyle());
    style->setLineBreakMode(reference->lineBreakMode());
    style->setAlignment(reference->alignment());
    style->setLineSpacing(1);
    attributes.at(plat::ParagraphStyleAttributeName) = plat::Value(style);
    return attributes;
}
