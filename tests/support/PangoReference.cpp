/*
 * Lays out attributed text with Pango directly, giving line rectangles, a line count or drawn text
 * to compare other results with. forEachParagraph splits the text, builds one PangoLayout for each
 * paragraph and lends it to a callback. stackLines builds on that: it walks each layout's lines,
 * applies the paragraph style's heights and spacing, and moves a running y downwards. The two
 * drawing functions hang on stackLines and differ in who paints, this code run by run or Pango
 * line by line. Pango counts in UTF-8 bytes and the text in UTF-16 units, so per-paragraph tables
 * translate between them.
 */
#include "tests/support/PangoReference.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/PangoText.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextTableBlock.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <pango/pangocairo.h>

namespace quortest {

namespace {

using plat::AttributedString;
using plat::Dictionary;

// Negative, infinite and NaN values become 0, so a bad indent or spacing cannot spread into the
// positions computed from it.
double positive(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

// One paragraph built by hand: its UTF-8, the UTF-16 unit of each byte, and the PangoLayout.
struct ReferenceParagraph {
    // Where the paragraph begins in the whole text. The two tables below count from here, so a
    // unit taken from them needs `start` added before it can index the text.
    uint64_t start = 0; // UTF-16
    std::string utf8;
    // Each table has one entry more than it has bytes or units, for the end position. For "aé😀"
    // unitOfByte is 0,1,1,2,2,2,2,4 and byteOfUnit is 0,1,3,3,7: both halves of the surrogate pair
    // point at the emoji's first byte.
    std::vector<uint64_t> unitOfByte;
    std::vector<size_t> byteOfUnit;
    // Lent for the length of the callback; forEachParagraph then releases it or passes it on
    // through `kept`.
    PangoLayout* layout = nullptr;
    const plat::ParagraphStyle* style = nullptr;
    double origin = 0; // x of the layout's left edge in the container
};

const plat::ParagraphStyle& styleAt(const AttributedString& text, size_t index)
{
    // An index at the end, as with empty text, or a character without a style gets the default
    // style.
    if (index < text.length()) {
        if (auto* style
            = text.attributeAtIndex(plat::ParagraphStyleAttributeName, index).asObject<plat::ParagraphStyle>())
            return *style;
    }
    return *plat::ParagraphStyle::defaultParagraphStyle();
}

// Serves both the layout's base font and each run's font, so text without a font attribute gets
// the same 12-point user font in both places.
plat::Ref<plat::Font> fontAt(const Dictionary& attributes)
{
    if (const plat::Value* value = attributes.find(plat::FontAttributeName)) {
        if (auto* font = value->asObject<plat::Font>()) return plat::Ref<plat::Font>(font);
    }
    return plat::FontManager::shared().userFontOfSize(12);
}

void addAttribute(PangoAttrList* list, PangoAttribute* attribute, size_t from, size_t to)
{
    // Offsets are UTF-8 bytes within the paragraph, the end excluded. The list takes over the
    // attribute, so callers must not free it.
    attribute->start_index = guint(from);
    attribute->end_index = guint(to);
    pango_attr_list_insert(list, attribute);
}

// Splits the text into paragraphs and lays each out, calling `visit` with it before it goes.
// With `decorations`, the runs' colours and underlines go into the layouts too, for Pango to draw.
void forEachParagraph(const AttributedString& text, double containerWidth, double padding,
    const std::function<void(ReferenceParagraph&)>& visit, std::vector<PangoLayout*>* kept = nullptr,
    bool decorations = false)
{
    const std::u16string& units = text.characters();
    auto layOut = [&](size_t start, size_t end) {
        ReferenceParagraph paragraph;
        paragraph.start = start;
        glong written = 0;
        // The conversion gives null for malformed UTF-16, such as a lone surrogate, and the
        // paragraph is then laid out as empty text.
        gchar* utf8 = g_utf16_to_utf8(
            reinterpret_cast<const gunichar2*>(units.data() + start), glong(end - start), nullptr, &written, nullptr);
        paragraph.utf8 = utf8 ? std::string(utf8, size_t(written)) : std::string();
        g_free(utf8);
        // Fills both tables in step with the conversion above: 1 byte below 0x80, 2 below 0x800, 3
        // for other single units, 4 for a surrogate pair.
        for (size_t unit = start; unit < end; ++unit) {
            paragraph.byteOfUnit.push_back(paragraph.unitOfByte.size());
            char16_t u = units[unit];
            size_t bytes = u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
            if (u >= 0xD800 && u < 0xDC00) {
                bytes = 4;
                paragraph.byteOfUnit.push_back(paragraph.unitOfByte.size());
                for (size_t b = 0; b < bytes; ++b) paragraph.unitOfByte.push_back(unit - start);
                // The low half was entered along with the high one, so the loop steps over it.
                ++unit;
                continue;
            }
            for (size_t b = 0; b < bytes; ++b) paragraph.unitOfByte.push_back(unit - start);
        }
        // The end entries. A run that reaches the paragraph's end looks up byteOfUnit one past its
        // last unit, and the line of an empty paragraph looks up unitOfByte at 0.
        paragraph.byteOfUnit.push_back(paragraph.unitOfByte.size());
        paragraph.unitOfByte.push_back(end - start);

        const Dictionary emptyAttributes;
        // The empty line after a final line break starts past the last character, so it borrows
        // that character's attributes: for "ab\n" it starts at 3 and uses index 2. Empty text has
        // no attributes to borrow.
        const size_t styleIndex = start < units.size() ? start : (units.empty() ? 0 : units.size() - 1);
        const Dictionary& firstAttributes = units.empty() ? emptyAttributes : text.attributesAtIndex(styleIndex);
        const plat::ParagraphStyle& style = styleAt(text, styleIndex);
        paragraph.style = &style;

        // An explicit writing direction wins. Otherwise the first strongly directional character
        // decides, and text without one counts as left to right. pango_find_base_dir is
        // deprecated, hence the guards.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        bool rightToLeft = style.baseWritingDirection() == plat::WritingDirectionRightToLeft
            || (style.baseWritingDirection() != plat::WritingDirectionLeftToRight
                && pango_find_base_dir(paragraph.utf8.data(), int(paragraph.utf8.size())) == PANGO_DIRECTION_RTL);
        G_GNUC_END_IGNORE_DEPRECATIONS
        PangoContext* context = plat::pangoLayoutContext();
        PangoContext* rtl = nullptr;
        // The base direction belongs to the context, and the shared one must not be changed for
        // other users. So right-to-left paragraphs get a context of their own on the same font map
        // and font options. A resolution of 72 makes one point one unit, and unrounded positions
        // keep fractional advances.
        if (rightToLeft) {
            rtl = pango_font_map_create_context(pango_context_get_font_map(context));
            pango_cairo_context_set_resolution(rtl, 72);
            pango_cairo_context_set_font_options(rtl, pango_cairo_context_get_font_options(context));
            pango_context_set_round_glyph_positions(rtl, FALSE);
            pango_context_set_base_dir(rtl, PANGO_DIRECTION_RTL);
        }
        PangoLayout* layout = pango_layout_new(rtl ? rtl : context);
        // The layout holds its own reference to the context.
        if (rtl) g_object_unref(rtl);
        // Otherwise Pango would work out the direction from the text again and could override an
        // explicit one.
        pango_layout_set_auto_dir(layout, FALSE);
        // An empty paragraph gets no run attributes, so this font alone decides the height of its
        // line.
        PangoFontDescription* base = plat::pangoDescriptionOfFont(*fontAt(firstAttributes));
        pango_layout_set_font_description(layout, base);
        pango_font_description_free(base);

        const double head = positive(style.headIndent()), first = positive(style.firstLineHeadIndent());
        // The layout's edge sits at the smaller indent, and Pango's indent carries the difference.
        // With a head indent of 20 and a first-line indent of 5, the edge is at 5 and the indent
        // is -15, which hangs the later lines at 20. With 0 and 18, the edge is at 0 and the first
        // line moves in by 18.
        const double left = std::min(head, first);
        // A positive tail indent is measured from the left padding edge, a negative one from the
        // right. For a container of 300 with padding 5, the limit is 290; a tail indent of 200
        // makes it 200, and -10 makes it 280. NaN and infinities leave it at 290.
        double right = std::max(0.0, containerWidth - 2 * padding);
        if (style.tailIndent() > 0)
            right = std::min(right, double(style.tailIndent()));
        else if (std::isfinite(style.tailIndent()))
            right = std::max(0.0, right + style.tailIndent());
        paragraph.origin = padding + left;
        // Held at 0 or above because Pango takes a width of -1 as "do not wrap".
        pango_layout_set_width(layout, int(std::max(0.0, right - left) * PANGO_SCALE));
        // Lines break between words, and inside a word only where it does not fit on a line of its
        // own.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_indent(layout, int((first - head) * PANGO_SCALE));
        switch (style.alignment()) {
        case plat::TextAlignmentRight:
            pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
            break;
        case plat::TextAlignmentCenter:
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            break;
        case plat::TextAlignmentLeft:
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            break;
        // Justifying stretches the lines except the paragraph's last, which still needs a side.
        // With automatic direction off, Pango takes left and right literally, so justified and
        // natural paragraphs choose the side by direction here.
        case plat::TextAlignmentJustified:
            pango_layout_set_justify(layout, TRUE);
            [[fallthrough]];
        default:
            pango_layout_set_alignment(layout, rightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
            break;
        }

        PangoAttrList* attributes = pango_attr_list_new();
        if (end > start) {
            // Stops Pango from adding a hyphen glyph, and its width, where a line breaks inside a
            // word.
            addAttribute(attributes, pango_attr_insert_hyphens_new(FALSE), 0, paragraph.utf8.size());
            text.forEachRun({ start, end - start }, [&](plat::Range run, const Dictionary& runAttributes) {
                // Runs are given in units of the whole text. Taking off `start` and going through
                // the table gives the byte offsets Pango wants. With `start` at 10, a run over
                // units 11 to 12 of "aé" covers bytes 1 to 3.
                size_t from = paragraph.byteOfUnit[run.location - start], to = paragraph.byteOfUnit[run.end() - start];
                PangoFontDescription* description = plat::pangoDescriptionOfFont(*fontAt(runAttributes));
                addAttribute(attributes, pango_attr_font_desc_new(description), from, to);
                // The attribute made its own copy of the description.
                pango_font_description_free(description);
                // Kerning and baseline offsets are in points and Pango counts 1024 units to the
                // point, so a kern of 1.5 becomes 1536. A positive rise lifts the text.
                if (const plat::Value* kern = runAttributes.find(plat::KernAttributeName))
                    addAttribute(
                        attributes, pango_attr_letter_spacing_new(int(kern->asDouble() * PANGO_SCALE)), from, to);
                if (const plat::Value* rise = runAttributes.find(plat::BaselineOffsetAttributeName))
                    addAttribute(attributes, pango_attr_rise_new(int(rise->asDouble() * PANGO_SCALE)), from, to);
                // The attributes up to here change the measurements. The ones below only change
                // the look, and drawPangoReference reads those from the text itself.
                if (!decorations) return;
                if (const plat::Value* value = runAttributes.find(plat::ForegroundColorAttributeName)) {
                    if (auto* color = value->asObject<plat::Color>()) {
                        plat::RGBA rgba = color->rgba();
                        // Components from 0 to 1 are scaled to 16 bits, so 0.5 becomes 32767.
                        // Alpha is not carried over.
                        addAttribute(attributes,
                            pango_attr_foreground_new(
                                guint16(rgba.red * 65535), guint16(rgba.green * 65535), guint16(rgba.blue * 65535)),
                            from, to);
                    }
                }
                if (const plat::Value* style = runAttributes.find(plat::UnderlineStyleAttributeName);
                    style && style->asInt())
                    addAttribute(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), from, to);
            });
        }
        pango_layout_set_attributes(layout, attributes);
        // The layout keeps its own reference to the list.
        pango_attr_list_unref(attributes);
        pango_layout_set_text(layout, paragraph.utf8.data(), int(paragraph.utf8.size()));
        paragraph.layout = layout;
        visit(paragraph);
        // With `kept`, the layout's reference passes to the caller, who must unref it.
        if (kept)
            kept->push_back(layout);
        else
            g_object_unref(layout);
    };
    // One round per paragraph, with "\r\n" counted as a single break. "a\n" gives the paragraph 0
    // to 1 and then an empty one at 2; empty text gives one empty paragraph, so there is at least
    // one line.
    for (size_t start = 0;;) {
        size_t end = start;
        while (end < units.size() && units[end] != u'\n' && units[end] != u'\r' && units[end] != 0x2029) ++end;
        size_t next = end;
        if (next < units.size())
            next += (units[next] == u'\r' && next + 1 < units.size() && units[next + 1] == u'\n') ? 2 : 1;
        layOut(start, end);
        if (next >= units.size()) {
            // A text ending with a paragraph's end has an empty last line.
            if (next > end) layOut(units.size(), units.size());
            break;
        }
        start = next;
    }
}

// Stacks the paragraphs' lines as the layout manager does; calls `visit` for each line with its
// layout line, fragment and baseline.
ReferenceLayout stackLines(const AttributedString& text, double containerWidth, double padding,
    const std::function<void(ReferenceParagraph&, PangoLayoutIter*, const ReferenceLine&, double baseline)>& visit,
    bool decorations = false)
{
    ReferenceLayout result;
    // The top of the next line fragment, growing downwards and carried across paragraphs.
    double y = 0;
    bool firstParagraph = true;
    bool any = false;
    forEachParagraph(
        text, containerWidth, padding,
        [&](ReferenceParagraph& paragraph) {
            const plat::ParagraphStyle& style = *paragraph.style;
            PangoLayoutIter* iter = pango_layout_get_iter(paragraph.layout);
            const int lines = pango_layout_get_line_count(paragraph.layout);
            int index = 0;
            do {
                PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(iter, nullptr, &logical);
                double natural = double(logical.height) / PANGO_SCALE;
                // The order matters: the multiple comes first, then the minimum, then the maximum,
                // which therefore wins. A natural height of 14 with a multiple of 1.5 gives 21,
                // and a maximum of 20 cuts it to 20. Limits of 0 or less are ignored.
                double height = style.lineHeightMultiple() > 0 ? natural * style.lineHeightMultiple() : natural;
                if (style.minimumLineHeight() > 0) height = std::max(height, double(style.minimumLineHeight()));
                if (style.maximumLineHeight() > 0) height = std::min(height, double(style.maximumLineHeight()));
                // Spacing before goes to a paragraph's first line, except at the top of the text,
                // and spacing after to its last. Line spacing is added below every line, the last
                // included.
                const double before = (index == 0 && !firstParagraph) ? positive(style.paragraphSpacingBefore()) : 0;
                const double after = index == lines - 1 ? positive(style.paragraphSpacing()) : 0;
                const double spacing = positive(style.lineSpacing());
                ReferenceLine reference;
                // Pango's start index is a byte within the paragraph; the table and `start` turn
                // it into a unit of the whole text.
                reference.firstCharacter = paragraph.start + paragraph.unitOfByte[size_t(line->start_index)];
                // Fragments span the container and hold all the spacing, so they stack without
                // gaps. The used rectangle covers just the text's width and leaves out the space
                // before and after the paragraph, but keeps the line spacing.
                reference.fragment = { { 0, y }, { containerWidth, before + height + spacing + after } };
                reference.used = { { paragraph.origin + double(logical.x) / PANGO_SCALE, y + before },
                    { double(logical.width) / PANGO_SCALE, height + spacing } };
                // Extra height goes above the text, so the baseline moves down by it. With a
                // natural height of 14, a height of 20 and the baseline 11 below the line's top,
                // it lands at 17. A height cut below the natural one moves it up instead.
                const double baseline = y + before + (height - natural)
                    + double(pango_layout_iter_get_baseline(iter) - logical.y) / PANGO_SCALE;
                // Empty when just the measurements are wanted, as in pangoReferenceLayout; calling
                // an empty std::function would throw.
                if (visit) visit(paragraph, iter, reference, baseline);
                result.lines.push_back(reference);
                // The first line sets the union. Starting from an empty rectangle would stretch it
                // to the origin.
                if (!any) {
                    result.usedRect = reference.used;
                    any = true;
                } else {
                    // `a` refers to the very rectangle that is replaced below, so all four edges
                    // are worked out before the assignment.
                    const plat::Rect& a = result.usedRect;
                    const plat::Rect& b = reference.used;
                    double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
                    double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
                    double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
                    result.usedRect = { { x0, y0 }, { x1 - x0, y1 - y0 } };
                }
                y += reference.fragment.size.height;
                ++index;
            } while (pango_layout_iter_next_line(iter));
            pango_layout_iter_free(iter);
            firstParagraph = false;
        },
        nullptr, decorations);
    return result;
}

} // namespace

ReferenceLayout pangoReferenceLayout(const plat::AttributedString& text, double containerWidth, double padding)
{
    return stackLines(text, containerWidth, padding, {});
}

size_t buildPangoReferenceLayouts(const plat::AttributedString& text, double containerWidth, double padding)
{
    // The layouts stay alive together until all the lines are counted, unlike in the other
    // functions, where each goes before the next is built.
    std::vector<PangoLayout*> kept;
    size_t lines = 0;
    forEachParagraph(
        text, containerWidth, padding,
        [&](ReferenceParagraph& paragraph) {
            PangoLayoutIter* iter = pango_layout_get_iter(paragraph.layout);
            do {
                PangoRectangle logical;
                // Asks for each line's extents as stackLines does, but leaves the result unused.
                pango_layout_iter_get_line_extents(iter, nullptr, &logical);
                ++lines;
            } while (pango_layout_iter_next_line(iter));
            pango_layout_iter_free(iter);
        },
        &kept);
    for (PangoLayout* layout : kept) g_object_unref(layout);
    return lines;
}

void drawPangoReference(plat::BitmapContext& context, const plat::AttributedString& text, double containerWidth,
    plat::Point origin, double padding)
{
    // Without a cairo context nothing is drawn and no layout is built.
    cairo_t* cr = plat::cairoContextOf(context);
    if (!cr) return;
    cairo_save(cr);
    stackLines(text, containerWidth, padding,
        [&](ReferenceParagraph& paragraph, PangoLayoutIter* lineIter, const ReferenceLine&, double baseline) {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(lineIter);
            PangoRectangle lineLogical;
            pango_layout_iter_get_line_extents(lineIter, nullptr, &lineLogical);
            // Runs in visual order from the line's left edge.
            double x = origin.x + paragraph.origin + double(lineLogical.x) / PANGO_SCALE;
            for (GSList* node = line->runs; node; node = node->next) {
                auto* run = static_cast<PangoGlyphItem*>(node->data);
                PangoRectangle logical;
                // The logical width is the run's advance: it places the next run and sets the
                // length of the underline.
                pango_glyph_string_extents(run->glyphs, run->item->analysis.font, nullptr, &logical);
                // The item's offset is a byte within the paragraph. The whole run is painted with
                // the attributes of its first character, black if that has no colour.
                const uint64_t unit = paragraph.start + paragraph.unitOfByte[size_t(run->item->offset)];
                const Dictionary& attributes = text.attributesAtIndex(size_t(unit));
                plat::RGBA color { 0, 0, 0, 1 };
                if (const plat::Value* value = attributes.find(plat::ForegroundColorAttributeName)) {
                    if (auto* c = value->asObject<plat::Color>()) color = c->rgba();
                }
                // Pango's run offset, which comes from a baseline offset, counts upwards while y
                // here grows downwards, hence the subtraction.
                const double runBaseline = origin.y + baseline - double(run->y_offset) / PANGO_SCALE;
                cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
                cairo_new_path(cr);
                cairo_move_to(cr, x, runBaseline);
                // The glyphs are added as outlines and filled as a shape, so the run's colour
                // applies with its alpha.
                pango_cairo_glyph_string_path(cr, run->item->analysis.font, run->glyphs);
                cairo_fill(cr);
                const double width = double(logical.width) / PANGO_SCALE;
                if (const plat::Value* style = attributes.find(plat::UnderlineStyleAttributeName);
                    style && style->asInt()) {
                    PangoFontMetrics* metrics = pango_font_get_metrics(run->item->analysis.font, nullptr);
                    // Pango gives the top of the underline as a height above the baseline, usually
                    // negative: -1.5 puts the bar 1.5 below it.
                    const double position = double(pango_font_metrics_get_underline_position(metrics)) / PANGO_SCALE;
                    const double thickness = double(pango_font_metrics_get_underline_thickness(metrics)) / PANGO_SCALE;
                    pango_font_metrics_unref(metrics);
                    // The underline follows the text's colour unless it has one of its own.
                    plat::RGBA underline = color;
                    if (const plat::Value* value = attributes.find(plat::UnderlineColorAttributeName)) {
                        if (auto* c = value->asObject<plat::Color>()) underline = c->rgba();
                    }
                    cairo_set_source_rgba(cr, underline.red, underline.green, underline.blue, underline.alpha);
                    cairo_rectangle(cr, x, runBaseline - position, width, thickness);
                    cairo_fill(cr);
                }
                x += width;
            }
        });
    cairo_restore(cr);
}

void showPangoReferenceLayouts(plat::BitmapContext& context, const plat::AttributedString& text, double containerWidth,
    plat::Point origin, double padding)
{
    cairo_t* cr = plat::cairoContextOf(context);
    if (!cr) return;
    cairo_save(cr);
    // The final `true` puts colours and underlines into the layouts, since Pango paints here.
    // Alpha and a separate underline colour are not passed on, so text using them differs from
    // drawPangoReference's.
    stackLines(
        text, containerWidth, padding,
        [&](ReferenceParagraph& paragraph, PangoLayoutIter* lineIter, const ReferenceLine&, double baseline) {
            PangoRectangle lineLogical;
            pango_layout_iter_get_line_extents(lineIter, nullptr, &lineLogical);
            // Pango draws a line from cairo's current point, taken as its left edge on the
            // baseline.
            cairo_move_to(cr, origin.x + paragraph.origin + double(lineLogical.x) / PANGO_SCALE, origin.y + baseline);
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(lineIter));
        },
        true);
    cairo_restore(cr);
}

} // namespace quortest
