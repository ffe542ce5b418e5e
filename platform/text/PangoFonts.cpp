// Pango's side of our fonts: the context every layout is made in, the description that makes
// Pango choose exactly the face of one of our fonts, and our font for a face Pango chose (its
// fallback faces included), so that what Pango lays out is drawn and measured with our faces.
#include "platform/text/Font.h"
#include "platform/text/FontFace.h"
#include "platform/text/FontManager.h"
#include "platform/text/PangoText.h"

#include <algorithm>
#include <cmath>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

namespace plat {

namespace {

// Pango's font maps and contexts are not thread-safe: each thread lays out with its own.
struct LayoutContext {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;

    LayoutContext()
    {
        fontMap = pango_cairo_font_map_new();
        context = pango_font_map_create_context(fontMap);
        // One point a device unit, no hinting of outlines or metrics, unrounded positions: the
        // measures then agree with the unhinted outlines Basekit draws.
        pango_cairo_context_set_resolution(context, 72.0);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
    }
    ~LayoutContext()
    {
        g_object_unref(context);
        g_object_unref(fontMap);
    }
    LayoutContext(const LayoutContext&) = delete;
    LayoutContext& operator=(const LayoutContext&) = delete;
};

LayoutContext& layoutContext()
{
    thread_local LayoutContext context;
    return context;
}

// Where our font for a Pango font is kept: on the Pango font itself, released with it.
GQuark fontQuark()
{
    static GQuark quark = g_quark_from_static_string("quor-font");
    return quark;
}

void releaseFont(gpointer font) { static_cast<Font*>(font)->release(); }

// OS/2 width classes 1–9 are Pango's stretches in order.
PangoStretch stretchOfWidthClass(int widthClass) { return PangoStretch(std::clamp(widthClass, 1, 9) - 1); }

} // namespace

PangoContext* pangoLayoutContext() { return layoutContext().context; }

PangoFontDescription* pangoDescriptionOfFont(const Font& font)
{
    // The face's own family, weight, width and slant rather than the font's names: a substitute
    // or a font keeping stored names is then laid out in the face it draws with, and fontconfig
    // answers Pango with that very face (the tests check every face of the families we ship).
    const FontFace& face = font.graphicsFont()->face();
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, face.familyName.c_str());
    // A synthetic bold asks for bold, so that fontconfig answers the same face emboldened.
    pango_font_description_set_weight(description,
        font.graphicsFont()->isEmboldened() ? PangoWeight(std::max(face.weightClass, int(PANGO_WEIGHT_BOLD)))
                                            : PangoWeight(face.weightClass));
    pango_font_description_set_stretch(description, stretchOfWidthClass(face.widthClass));
    PangoStyle style = PANGO_STYLE_NORMAL;
    if (face.traits & FontTraitItalic) style = face.oblique ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_ITALIC;
    pango_font_description_set_style(description, style);
    pango_font_description_set_absolute_size(description, FontManager::usableFontSize(font.size()) * PANGO_SCALE);
    return description;
}

Font* fontOfPangoFont(PangoFont* pangoFont)
{
    if (!pangoFont || !PANGO_IS_FC_FONT(pangoFont)) return nullptr;
    if (auto* cached = static_cast<Font*>(g_object_get_qdata(G_OBJECT(pangoFont), fontQuark()))) return cached;
    FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(pangoFont));
    FcChar8* file = nullptr;
    if (!pattern || FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file) return nullptr;
    int index = 0;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    FcBool embolden = FcFalse;
    FcPatternGetBool(pattern, FC_EMBOLDEN, 0, &embolden);
    Ref<GraphicsFont> graphicsFont
        = GraphicsFont::createWithFile(reinterpret_cast<const char*>(file), index, embolden == FcTrue);
    if (!graphicsFont) return nullptr;

    PangoFontDescription* description = pango_font_describe_with_absolute_size(pangoFont);
    double size = double(pango_font_description_get_size(description)) / PANGO_SCALE;
    pango_font_description_free(description);
    // A slant fontconfig adds to a family without a slanted face comes as the pattern's matrix
    // (x' = xx·x + xy·y, y up); emboldening (FC_EMBOLDEN) as the graphics font's synthetic bold.
    AffineTransform matrix;
    FcMatrix* fcMatrix = nullptr;
    if (FcPatternGetMatrix(pattern, FC_MATRIX, 0, &fcMatrix) == FcResultMatch && fcMatrix)
        matrix = AffineTransform { fcMatrix->xx, fcMatrix->yx, fcMatrix->xy, fcMatrix->yy, 0, 0 };
    Ref<Font> font = Font::createWithGraphicsFont(graphicsFont.get(), FontManager::usableFontSize(size), &matrix);
    if (!font) return nullptr;
    Font* answer = font.get();
    answer->retain();
    g_object_set_qdata_full(G_OBJECT(pangoFont), fontQuark(), answer, releaseFont);
    return answer;
}

PangoDecorationMetrics pangoDecorationMetrics(PangoFont* font)
{
    PangoDecorationMetrics answer;
    if (!font) return answer;
    PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
    if (!metrics) return answer;
    answer.underlinePosition = double(pango_font_metrics_get_underline_position(metrics)) / PANGO_SCALE;
    answer.underlineThickness = double(pango_font_metrics_get_underline_thickness(metrics)) / PANGO_SCALE;
    answer.strikethroughPosition = double(pango_font_metrics_get_strikethrough_position(metrics)) / PANGO_SCALE;
    answer.strikethroughThickness = double(pango_font_metrics_get_strikethrough_thickness(metrics)) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    return answer;
}

} // namespace plat
