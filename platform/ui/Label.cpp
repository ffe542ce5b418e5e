/*
 * Measures and draws a text with Pango, in the theme's look or with the label's own font and
 * colour. Measuring and drawing build their layout through one helper, so both follow the same
 * wrapping and alignment rules. A layout is made anew for each use and released afterwards;
 * nothing is cached, so the setters only store a value and ask for a redraw.
 */
#include "platform/ui/Label.h"

#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/text/Font.h"
#include "platform/ui/ThemeDrawing.h"

#include <cmath>
#include <pango/pangocairo.h>

namespace plat {

QUOR_DEFINE_CLASS(Label, "NSTextField")

namespace {

// The label's layout at `width`: wrapped when the label wraps, else one line cut with an
// ellipsis at the width (no limit for a width that is not positive).
PangoLayout* labelLayout(const Label& label, GtkStyleContext* context, double width)
{
    // NaN, infinite, zero and negative widths all count as no limit.
    const bool bounded = std::isfinite(width) && width > 0;
    PangoLayout* layout = ui::newTitleLayout(label.text(), label.font(), context, label.wraps() && bounded ? width : 0);
    if (!label.wraps() && bounded) {
        // The cap keeps the product within an int: 1e6 * 1024 is about 1.02e9, under the limit of
        // 2.15e9.
        pango_layout_set_width(layout, int(std::min(width, 1e6) * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    if (bounded) {
        switch (label.alignment()) {
        case Label::Alignment::Left:
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            break;
        case Label::Alignment::Center:
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            break;
        case Label::Alignment::Right:
            pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
            break;
        }
    }
    // The caller owns the layout and must unref it.
    return layout;
}

} // namespace

Label::Label() = default;

Label::Label(std::string text)
    : text_(std::move(text))
{
}

Label::~Label() = default;

void Label::setText(const std::string& text)
{
    // The frame keeps its size; call sizeToFit after a change if it should follow the text.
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

Ref<Color> Label::effectiveTextColor() const
{
    if (color_) return color_;
    GtkStyleContext* context = ui::newThemeContext(ui::ThemeNode::Label, GTK_STATE_FLAG_NORMAL);
    double rgba[4];
    ui::themeTextColor(context, rgba);
    if (context) g_object_unref(context);
    return Color::createSRGB(rgba[0], rgba[1], rgba[2], rgba[3]);
}

Size Label::sizeForWidth(double width) const
{
    // The theme context is needed only to supply a font when the label has none. drawRect makes
    // the same choice, so the measured size matches what is drawn.
    GtkStyleContext* context = font_ ? nullptr : ui::newThemeContext(ui::ThemeNode::Label, GTK_STATE_FLAG_NORMAL);
    // On one line the width is passed as 0, so the full text is measured with no ellipsis.
    PangoLayout* layout = labelLayout(*this, context, wraps_ ? width : 0);
    Size size = ui::layoutSize(layout);
    g_object_unref(layout);
    if (context) g_object_unref(context);
    return size;
}

// A wrapping label is laid out at its present frame width, so set that width first.
void Label::sizeToFit() { setFrameSize(sizeForWidth(wraps_ ? frame().size.width : 0)); }

void Label::drawRect(Rect)
{
    GraphicsContext* graphics = currentGraphicsContext();
    cairo_t* cr = graphics ? cairoContextOf(*graphics) : nullptr;
    if (!cr || text_.empty()) return;
    // Needed here even with an own font, since the text colour may still come from the theme.
    GtkStyleContext* context = ui::newThemeContext(ui::ThemeNode::Label, GTK_STATE_FLAG_NORMAL);
    double rgba[4] = { 0, 0, 0, 1 };
    if (color_) {
        RGBA c = color_->rgba();
        rgba[0] = c.red;
        rgba[1] = c.green;
        rgba[2] = c.blue;
        rgba[3] = c.alpha;
    } else {
        ui::themeTextColor(context, rgba);
    }
    const Rect b = bounds();
    PangoLayout* layout = labelLayout(*this, font_ ? nullptr : context, b.size.width);
    cairo_save(cr);
    // Text that needs more height than the label has is cut at its bounds.
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_clip(cr);
    // Pango draws from the layout's top left corner, which is the origin of the bounds because the
    // view is flipped.
    cairo_move_to(cr, b.origin.x, b.origin.y);
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    if (context) g_object_unref(context);
}

} // namespace plat
