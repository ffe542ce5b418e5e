/*
 * Lays a string out with Pango and paints it, with an optional background and border, into the
 * current graphics context. Measuring and drawing share one layout builder, so wrapping follows
 * the same rules in both. The outer draw call paints the background and border and then hands the
 * frame to the interior call, which works out the text rectangle, the alignment and the direction
 * of the y axis. Each layout is created for one call and released at its end.
 */
#include "platform/ui/TextFieldCell.h"

#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/text/FontManager.h"
#include "platform/ui/ThemeDrawing.h"
#include "platform/ui/View.h"

#include <cmath>
#include <pango/pangocairo.h>

namespace plat {

// The factory lets the class be instantiated through its Class object, without the C++ type at
// hand.
QUOR_DEFINE_CLASS(
    TextFieldCell, "NSTextFieldCell", [](Class& c) { c.setFactory([]() -> Object* { return new TextFieldCell(); }); })

namespace {

// The cell's text laid out for a width (no limit when not positive): wrapped, or one line cut
// with an ellipsis, or one line clipped, as the line-break mode says.
PangoLayout* cellLayout(const TextFieldCell& cell, double width)
{
    // The caller owns the returned layout and has to release it with g_object_unref.
    Ref<Font> font = cell.effectiveFont();
    const bool bounded = std::isfinite(width) && width > 0;
    PangoLayout* layout = ui::newTitleLayout(cell.stringValue(), font.get(), nullptr, 0);
    if (bounded) {
        switch (cell.lineBreakMode()) {
        case LineBreakByWordWrapping:
        case LineBreakByCharWrapping:
            // The cap keeps the product inside an int: 1e6 times PANGO_SCALE (1024) is about
            // 1.02e9, below the limit of about 2.15e9.
            pango_layout_set_width(layout, int(std::min(width, 1e6) * PANGO_SCALE));
            // PANGO_WRAP_WORD_CHAR breaks between words but splits a word that is too long for a
            // whole line.
            pango_layout_set_wrap(
                layout, cell.lineBreakMode() == LineBreakByWordWrapping ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_CHAR);
            break;
        case LineBreakByTruncatingHead:
        case LineBreakByTruncatingTail:
        case LineBreakByTruncatingMiddle:
            pango_layout_set_width(layout, int(std::min(width, 1e6) * PANGO_SCALE));
            pango_layout_set_ellipsize(layout,
                cell.lineBreakMode() == LineBreakByTruncatingHead       ? PANGO_ELLIPSIZE_START
                    : cell.lineBreakMode() == LineBreakByTruncatingTail ? PANGO_ELLIPSIZE_END
                                                                        : PANGO_ELLIPSIZE_MIDDLE);
            // Line breaks in the text would otherwise start new paragraphs; in this mode Pango
            // keeps them in the one line.
            pango_layout_set_single_paragraph_mode(layout, TRUE);
            break;
        // No width is set here, which is how the drawing code recognises a line it has to align
        // itself.
        default: // clipping: one line, as wide as it is
            pango_layout_set_single_paragraph_mode(layout, TRUE);
            break;
        }
    }
    return layout;
}

} // namespace

Ref<TextFieldCell> TextFieldCell::create(std::string text)
{
    auto cell = make<TextFieldCell>();
    cell->text_ = std::move(text);
    return cell;
}

Ref<TextFieldCell> TextFieldCell::copyCell() const
{
    // This makes a plain TextFieldCell, so a subclass has to override copyCell to get its own type
    // back.
    auto cell = make<TextFieldCell>();
    copyTextSettingsTo(*cell);
    return cell;
}

// For copyCell overrides: the base cell's settings go first, then the text settings. Font and
// colour are shared with the source, not duplicated.
void TextFieldCell::copyTextSettingsTo(TextFieldCell& cell) const
{
    copyBaseSettingsTo(cell);
    cell.text_ = text_;
    cell.font_ = font_;
    cell.textColor_ = textColor_;
    cell.drawsBackground_ = drawsBackground_;
    cell.alignment_ = alignment_;
    cell.lineBreakMode_ = lineBreakMode_;
    cell.controlView_ = controlView_;
}

void TextFieldCell::setObjectValue(const Value& value)
{
    if (value.isString())
        text_ = value.asString();
    else if (value.isNull())
        text_.clear();
    else
        text_ = value.description();
}

Ref<Font> TextFieldCell::effectiveFont() const
{
    return font_ ? font_ : FontManager::shared().systemFontOfSize(FontManager::systemFontSize());
}

Rect TextFieldCell::titleRectForBounds(Rect bounds) const
{
    if (!rectIsFinite(bounds)) return {};
    Rect r = rectStandardize(bounds);
    r.origin.x += TextInset;
    // A frame narrower than both insets gives width 0, not a negative one: 3 points wide becomes
    // max(0, 3 - 4) = 0, and the interior then draws nothing.
    r.size.width = std::max(0.0, r.size.width - 2 * TextInset);
    return r;
}

Size TextFieldCell::cellSizeForWidth(double width) const
{
    // Zero stands for "no limit". A wrapping cell asked for 100 points lays its text out in 96; a
    // cell that does not wrap ignores the width.
    const double room = wraps() && std::isfinite(width) && width > 2 * TextInset ? width - 2 * TextInset : 0;
    PangoLayout* layout = cellLayout(*this, room);
    if (room <= 0) pango_layout_set_width(layout, -1);
    Size size = ui::layoutSize(layout);
    g_object_unref(layout);
    return { size.width + 2 * TextInset, size.height };
}

void TextFieldCell::drawWithFrameInView(Rect cellFrame, View* controlView)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context || !rectIsFinite(cellFrame) || rectIsEmpty(cellFrame)) return;
    Rect frame = rectStandardize(cellFrame);
    // Filled before the border is stroked, so that the fill cannot cover the line.
    if (drawsBackground_ && backgroundColor()) {
        context->saveGState();
        context->setFillColorWithColor(backgroundColor());
        context->fillRect(frame);
        context->restoreGState();
    }
    if (isBordered()) {
        context->saveGState();
        context->setRGBStrokeColor(0, 0, 0, 1);
        // A stroke is centred on its path, so half a point of inset puts the 1-point line wholly
        // inside the frame.
        context->strokeRectWithWidth(rectInset(frame, 0.5, 0.5), 1);
        context->restoreGState();
    }
    drawInteriorWithFrameInView(frame, controlView);
}

void TextFieldCell::drawInteriorWithFrameInView(Rect cellFrame, View* controlView)
{
    GraphicsContext* context = currentGraphicsContext();
    cairo_t* cr = context ? cairoContextOf(*context) : nullptr;
    if (!cr || text_.empty() || !rectIsFinite(cellFrame) || rectIsEmpty(cellFrame)) return;
    const Rect rect = titleRectForBounds(cellFrame);
    if (rectIsEmpty(rect)) return;
    PangoLayout* layout = cellLayout(*this, rect.size.width);
    // Alignment inside the text rectangle: Pango aligns lines inside its width; a clipped line
    // has none, so it is placed here.
    double dx = 0;
    const bool hasWidth = pango_layout_get_width(layout) >= 0;
    PangoAlignment align = PANGO_ALIGN_LEFT;
    if (alignment_ == TextAlignmentRight) align = PANGO_ALIGN_RIGHT;
    if (alignment_ == TextAlignmentCenter) align = PANGO_ALIGN_CENTER;
    if (alignment_ == TextAlignmentJustified) pango_layout_set_justify(layout, TRUE);
    if (hasWidth) {
        pango_layout_set_alignment(layout, align);
    } else {
        const double width = ui::layoutSize(layout).width;
        // Text wider than the rectangle gives a negative offset, which keeps its right end in
        // sight: 116 points of room and 150 of text give -34.
        if (align == PANGO_ALIGN_RIGHT) dx = rect.size.width - width;
        if (align == PANGO_ALIGN_CENTER) dx = std::floor((rect.size.width - width) / 2);
    }
    RGBA c { 0, 0, 0, 1 };
    if (textColor_) c = textColor_->rgba();
    cairo_save(cr);
    // The clip is set before the translation and the flip, while coordinates are still those of
    // the view.
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    // The first line at the top of the rectangle: in a view that is not flipped the y axis points
    // up, so the text is turned over around the rectangle.
    if (controlView && controlView->isFlipped()) {
        cairo_translate(cr, rect.origin.x + dx, rect.origin.y);
    } else {
        // The origin moves to the rectangle's upper edge and y is negated, so layout y grows
        // downwards: with the rectangle at y 10 and 18 high, layout y 0 lands at 28 and 5 at 23. A
        // null view is treated as not flipped.
        cairo_translate(cr, rect.origin.x + dx, rect.origin.y + rect.size.height);
        cairo_scale(cr, 1, -1);
    }
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

} // namespace plat
