#include "platform/text/TextLayout.h"

#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/text/PangoText.h"

#include <climits>
#include <cmath>
#include <pango/pangocairo.h>

namespace plat {

namespace {

// A layout of `text` in `font`, lines at most `width` wide when it is positive and finite. The
// caller unreferences it.
PangoLayout* newLayout(std::string_view text, const Font& font, double width)
{
    PangoLayout* layout = pango_layout_new(pangoLayoutContext());
    PangoFontDescription* description = pangoDescriptionOfFont(font);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    setPangoLayoutText(layout, text, width);
    return layout;
}

} // namespace

void setPangoLayoutText(PangoLayout* layout, std::string_view text, double wrapWidth)
{
    if (std::isfinite(wrapWidth) && wrapWidth > 0) {
        pango_layout_set_width(layout, int(std::min(wrapWidth * PANGO_SCALE, double(INT_MAX / 2))));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    // Pango wants valid UTF-8; invalid bytes are laid out as replacement characters.
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    pango_layout_set_text(layout, valid, -1);
    g_free(valid);
}

Size sizeOfTextLaidOut(std::string_view text, const Font& font, double width, bool fixedWidth)
{
    PangoLayout* layout = newLayout(text, font, width);
    PangoRectangle logical {};
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);

    Size size { double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE };
    if (fixedWidth && std::isfinite(width) && width > 0) size.width = width;
    return size;
}

void drawTextLaidOut(GraphicsContext& context, std::string_view text, const Font& font, const Rect& rect)
{
    static constexpr double black[4] = { 0, 0, 0, 1 };
    drawTextLaidOut(context, text, font, rect, black);
}

void drawTextLaidOut(
    GraphicsContext& context, std::string_view text, const Font& font, const Rect& rect, const double rgba[4])
{
    if (!cairoContextOf(context) || !(rect.size.width > 0) || !(rect.size.height > 0)) return;
    PangoLayout* layout = newLayout(text, font, rect.size.width);
    // Through the context, so that a picture whose memory Cairo does not draw in keeps the text.
    drawWithCairo(context, rect, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        cairo_clip(cr);
        // Lines run down from the top of the rectangle: Pango's y axis points down, ours up.
        cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
        cairo_scale(cr, 1, -1);
        cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
    });
    g_object_unref(layout);
}

std::vector<LaidOutCharacter> glyphRectsOfTextLaidOut(std::string_view text, const Font& font, double width)
{
    std::vector<LaidOutCharacter> characters;
    PangoLayout* layout = newLayout(text, font, width);
    // Pango indexes the (repaired) UTF-8 it was given in bytes; callers count UTF-16 units.
    const char* laidOut = pango_layout_get_text(layout);
    uint64_t unit = 0;
    for (const char* p = laidOut; *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        const uint64_t units = c > 0xFFFF ? 2 : 1;
        PangoRectangle position {};
        pango_layout_index_to_pos(layout, int(p - laidOut), &position);
        // Right-to-left glyphs come with a negative width.
        double x = double(position.x) / PANGO_SCALE;
        double w = double(position.width) / PANGO_SCALE;
        if (w < 0) {
            x += w;
            w = -w;
        }
        characters.push_back({ { unit, units },
            { { x, double(position.y) / PANGO_SCALE }, { w, double(position.height) / PANGO_SCALE } } });
        unit += units;
    }
    g_object_unref(layout);
    return characters;
}

} // namespace plat
