// One paragraph laid out by one PangoLayout: the attribute list and paragraph settings Pango
// gets, and the lines and glyphs copied out of it (after which the PangoLayout goes).
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/LayoutManagerPrivate.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextTab.h"
#include "platform/text/TextTableBlock.h"
#include "platform/text/UTF8.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <pango/pangocairo.h>

namespace plat {

namespace layout {

namespace {

// Pango counts in ints of 1/1024 point: lengths beyond a million points would overflow.
constexpr double kLargestPangoLength = 1e6;

// Cuts off toward zero: 12.5 points become 12800 units. Infinity and NaN become 0, as neither has
// a defined value as an int. The clamp keeps results within 1,024,000,000 either way, which fits
// an int.
int pangoUnits(double points)
{
    if (!std::isfinite(points)) return 0;
    return int(std::clamp(points, -kLargestPangoLength, kLargestPangoLength) * PANGO_SCALE);
}

// A context for paragraphs written right to left: Pango takes a paragraph's base direction from
// its context when it does not find it in the text, and the calling thread's shared context
// stays left to right.
PangoContext* rightToLeftContext()
{
    // One context per thread, made for its first right-to-left paragraph and released when the
    // thread ends. It shares the other context's font map and copies its resolution and font
    // options once, so both measure alike; a later change to those settings does not reach it.
    struct Holder {
        PangoContext* context = nullptr;
        Holder()
        {
            PangoContext* shared = pangoLayoutContext();
            context = pango_font_map_create_context(pango_context_get_font_map(shared));
            pango_cairo_context_set_resolution(context, pango_cairo_context_get_resolution(shared));
            pango_cairo_context_set_font_options(context, pango_cairo_context_get_font_options(shared));
            pango_context_set_round_glyph_positions(context, FALSE);
            pango_context_set_base_dir(context, PANGO_DIRECTION_RTL);
        }
        ~Holder() { g_object_unref(context); }
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
    };
    thread_local Holder holder;
    return holder.context;
}

const Ref<Font>& defaultFont()
{
    thread_local Ref<Font> font = FontManager::shared().userFontOfSize(12);
    return font;
}

// The run attributes layOutParagraph() reads. signatureOfRange() compares just these, so a change
// to another one, such as a colour, keeps the lines. A run attribute newly read by the layout must
// be added here, or edits to it would leave stale lines. The paragraph style counts once per
// paragraph and is added separately.
const char* const kLayoutAttributeNames[] = { FontAttributeName, KernAttributeName, BaselineOffsetAttributeName,
    SuperscriptAttributeName, LigatureAttributeName, AttachmentAttributeName };

Ref<Font> fontOf(const Dictionary& attributes)
{
    if (const Value* value = attributes.find(FontAttributeName)) {
        if (Font* font = value->asObject<Font>()) return Ref<Font>(font);
    }
    return defaultFont();
}

const ParagraphStyle& styleOf(const Dictionary& attributes)
{
    if (const Value* value = attributes.find(ParagraphStyleAttributeName)) {
        if (ParagraphStyle* style = value->asObject<ParagraphStyle>()) return *style;
    }
    return *ParagraphStyle::defaultParagraphStyle();
}

double finiteNumber(const Dictionary& attributes, const char* name)
{
    const Value* value = attributes.find(name);
    if (!value || !value->isNumber()) return 0;
    double number = value->asDouble();
    return std::isfinite(number) ? number : 0;
}

// The paragraph's text for Pango: UTF-8, with lone surrogates and NULs as U+FFFD, and the
// UTF-16 unit of each byte.
struct ParagraphText {
    // For "aé" there are 3 bytes, unitOfByte is {0, 1, 1, 2} and byteOfUnit is {0, 1, 3}.
    // Attributes go in through byteOfUnit; Pango's line and cluster positions come back through
    // unitOfByte. The extra entry lets the end of a range be looked up like its start.
    std::string utf8;
    std::vector<uint32_t> unitOfByte; // one more than bytes: the end
    std::vector<uint32_t> byteOfUnit; // one more than units: the end
};

ParagraphText utf8OfUnits(std::u16string_view units)
{
    ParagraphText text;
    text.utf8.reserve(units.size() + units.size() / 2);
    text.unitOfByte.reserve(units.size() + units.size() / 2 + 1);
    text.byteOfUnit.reserve(units.size() + 1);
    auto put = [&](char32_t c, uint32_t unit) {
        const size_t before = text.utf8.size();
        appendUTF8(text.utf8, c);
        text.unitOfByte.insert(text.unitOfByte.end(), text.utf8.size() - before, unit);
    };
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        text.byteOfUnit.push_back(uint32_t(text.utf8.size()));
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            put(c, uint32_t(i));
            ++i;
            // The second half gets the first one's byte, as the pair is one character in UTF-8. A
            // run ending between the halves then has no bytes for it, and the run starting there
            // covers the whole character.
            text.byteOfUnit.push_back(text.byteOfUnit.back());
        } else if (u == 0 || (u >= 0xD800 && u < 0xE000)) {
            put(0xFFFD, uint32_t(i));
        } else {
            put(u, uint32_t(i));
        }
    }
    text.byteOfUnit.push_back(uint32_t(text.utf8.size()));
    text.unitOfByte.push_back(uint32_t(units.size()));
    return text;
}

// How text aligns on a stop of a stored type; a type of no known kind is a left stop.
PangoTabAlign pangoTabAlignOf(int64_t type)
{
    switch (type) {
    case TextTab::RightTab:
        return PANGO_TAB_RIGHT;
    case TextTab::CenterTab:
        return PANGO_TAB_CENTER;
    case TextTab::DecimalTab:
        return PANGO_TAB_DECIMAL;
    default:
        return PANGO_TAB_LEFT;
    }
}

// A direction set in the style wins over the text. Text without a strong character, such as an
// empty paragraph, counts as left to right.
PangoDirection directionOf(const ParagraphStyle& style, const std::string& utf8)
{
    if (style.baseWritingDirection() == WritingDirectionRightToLeft) return PANGO_DIRECTION_RTL;
    if (style.baseWritingDirection() == WritingDirectionLeftToRight) return PANGO_DIRECTION_LTR;
    // The first strong character decides, as Pango's own automatic direction does.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    PangoDirection found = pango_find_base_dir(utf8.data(), int(utf8.size()));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return found == PANGO_DIRECTION_RTL ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
}

// Takes a half-open range in bytes of the UTF-8 text, not in UTF-16 units. The list owns the
// attribute from here on, so callers must not free it.
void insertAttribute(PangoAttrList* list, PangoAttribute* attribute, size_t start, size_t end)
{
    attribute->start_index = guint(start);
    attribute->end_index = guint(end);
    pango_attr_list_insert(list, attribute);
}

// Pango's special values and glyphs above 0xFFFF become 0. Empty and missing glyphs look the same
// in the result, so layOutParagraph() sets GlyphEmpty from Pango's own value.
Glyph glyphOfPango(PangoGlyph glyph)
{
    if (glyph & PANGO_GLYPH_UNKNOWN_FLAG) return 0;
    if (glyph == PANGO_GLYPH_EMPTY || glyph == PANGO_GLYPH_INVALID_INPUT || glyph > 0xFFFF) return 0;
    return Glyph(glyph);
}

} // namespace

bool isParagraphSeparator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2029; }

// Returns the place just past the separator, which belongs to the paragraph it ends. "\r\n" counts
// as one: in "a\r\nb" the first paragraph ends at 3, not 2.
size_t paragraphEnd(const std::u16string& text, size_t start)
{
    for (size_t i = start; i < text.size(); ++i) {
        if (!isParagraphSeparator(text[i])) continue;
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') return i + 2;
        return i + 1;
    }
    return text.size();
}

// Lists what a paragraph's layout depends on in its text attributes, for comparison after an edit.
// Run ends count from the range's start, so a paragraph that only moves keeps its signature.
std::vector<RunSignature> signatureOfRange(const AttributedString& text, Range range)
{
    std::vector<RunSignature> signature;
    auto add = [&](uint32_t end, const Dictionary& attributes) {
        Dictionary relevant;
        for (const char* name : kLayoutAttributeNames) {
            if (const Value* value = attributes.find(name)) relevant.set(name, *value);
        }
        // Equal neighbours merge: if only "cd" of "abcdef" is coloured, its three runs still give
        // one entry ending at 6.
        if (!signature.empty() && signature.back().attributes == relevant)
            signature.back().end = end;
        else
            signature.push_back({ end, std::move(relevant) });
    };
    const size_t length = text.length();
    if (range.length == 0) {
        // An empty line: the typing attributes (the last character's) decide.
        Dictionary typing = length ? text.attributesAtIndex(length - 1) : Dictionary();
        add(0, typing);
    } else {
        text.forEachRun(range,
            [&](Range run, const Dictionary& attributes) { add(uint32_t(run.end() - range.location), attributes); });
    }
    // The paragraph's style is its first character's.
    const Dictionary& first = range.length ? text.attributesAtIndex(range.location)
                                           : (length ? text.attributesAtIndex(length - 1) : text.attributesAtIndex(0));
    Dictionary style;
    if (const Value* value = first.find(ParagraphStyleAttributeName)) style.set(ParagraphStyleAttributeName, *value);
    // The style comes last, under an end mark of its own, so it is not merged with a run. Styles
    // starting later in the paragraph are left out because the layout does not read them.
    signature.push_back({ UINT32_MAX, std::move(style) });
    return signature;
}

// Fills in lines, glyphs, signature and character map. Characters and glyph indexes count from the
// paragraph's start, so they stay good when the text before it changes; glyphStart and each line's
// y and container are left to stackNextParagraph(). paragraph.characters must already lie within
// the text.
void layOutParagraph(LayoutManager::Layout& layout, Paragraph& paragraph, const AttributedString& text,
    double containerWidth, double padding, float hyphenationFactor)
{
    const std::u16string& characters = text.characters();
    const size_t start = paragraph.characters.location;
    const size_t length = paragraph.characters.length;
    // The end of the paragraph is not laid out: Pango would start an empty line after it.
    size_t terminator = 0;
    if (length && isParagraphSeparator(characters[start + length - 1])) {
        terminator = 1;
        if (length >= 2 && characters[start + length - 1] == u'\n' && characters[start + length - 2] == u'\r')
            terminator = 2;
    }
    const size_t contentLength = length - terminator;
    ParagraphText content = utf8OfUnits(std::u16string_view(characters).substr(start, contentLength));

    const Dictionary emptyAttributes;
    // The first character styles the whole paragraph. An empty last paragraph borrows from the
    // text's last character, and signatureOfRange() must make the same choice, or edits would be
    // judged by the wrong attributes.
    const Dictionary& firstAttributes = length
        ? text.attributesAtIndex(start)
        : (text.length() ? text.attributesAtIndex(text.length() - 1) : emptyAttributes);
    const ParagraphStyle& style = styleOf(firstAttributes);
    const PangoDirection direction = directionOf(style, content.utf8);
    const bool rightToLeft = direction == PANGO_DIRECTION_RTL;

    PangoLayout* pangoLayout = pango_layout_new(rightToLeft ? rightToLeftContext() : pangoLayoutContext());
    ++layout.layoutsBuilt;
    // With automatic direction on, Pango would search the text itself and could override the
    // style's direction.
    pango_layout_set_auto_dir(pangoLayout, FALSE);
    // Lines with no characters of their own take their height from the first character's font.
    Ref<Font> baseFont = fontOf(firstAttributes);
    PangoFontDescription* baseDescription = pangoDescriptionOfFont(*baseFont);
    pango_layout_set_font_description(pangoLayout, baseDescription);
    pango_font_description_free(baseDescription);

    // Indents: the layout starts at the smaller of the two head indents; Pango's indent moves the
    // first line (positive) or the others (negative) from there.
    const double width = nonNegative(containerWidth - 2 * padding);
    const double firstHead = nonNegative(style.firstLineHeadIndent());
    const double head = nonNegative(style.headIndent());
    // With a first indent of 20 and a head indent of 36, base is 20 and Pango's indent -16: the
    // first line starts at 20, the others at 36. Swapped, base stays 20 and the indent of 16 moves
    // the first line.
    const double base = std::min(firstHead, head);
    const double tail = std::isfinite(style.tailIndent()) ? style.tailIndent() : 0;
    // A positive tail indent is measured from the left, zero or a negative one back from the
    // right. In a width of 400, 300 ends lines at 300 and -50 ends them at 350.
    const double right = tail > 0 ? std::min(tail, width) : width + std::max(tail, -width);
    // Indents that cross give 0, because Pango takes a negative width as no width at all.
    const double wrapWidth = std::clamp(right - base, 0.0, kLargestPangoLength);
    pango_layout_set_indent(pangoLayout, pangoUnits(firstHead - head));

    const int64_t mode = style.lineBreakMode();
    if (mode == LineBreakByClipping) {
        pango_layout_set_width(pangoLayout, -1);
    } else {
        pango_layout_set_width(pangoLayout, pangoUnits(wrapWidth));
        if (mode == LineBreakByCharWrapping)
            pango_layout_set_wrap(pangoLayout, PANGO_WRAP_CHAR);
        else
            pango_layout_set_wrap(pangoLayout, PANGO_WRAP_WORD_CHAR);
        // Ellipsizing needs the width set above. With Pango's default height, these modes keep one
        // line per paragraph.
        if (mode == LineBreakByTruncatingHead)
            pango_layout_set_ellipsize(pangoLayout, PANGO_ELLIPSIZE_START);
        else if (mode == LineBreakByTruncatingTail)
            pango_layout_set_ellipsize(pangoLayout, PANGO_ELLIPSIZE_END);
        else if (mode == LineBreakByTruncatingMiddle)
            pango_layout_set_ellipsize(pangoLayout, PANGO_ELLIPSIZE_MIDDLE);
    }

    // Left and right are where the text goes on the page; natural is where the paragraph
    // starts. With the direction fixed, Pango reads its alignment the same way.
    PangoAlignment alignment = rightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    // Justified text keeps the natural side, where its last line, which Pango does not stretch,
    // comes to rest.
    switch (style.alignment()) {
    case TextAlignmentLeft:
        alignment = PANGO_ALIGN_LEFT;
        break;
    case TextAlignmentRight:
        alignment = PANGO_ALIGN_RIGHT;
        break;
    case TextAlignmentCenter:
        alignment = PANGO_ALIGN_CENTER;
        break;
    case TextAlignmentJustified:
        pango_layout_set_justify(pangoLayout, TRUE);
        break;
    default:
        break;
    }
    pango_layout_set_alignment(pangoLayout, alignment);

    // Tab stops from the layout's start, in order of place (Pango takes them so); a stop at a place an
    // earlier one holds is dropped. Decimal stops align on the full stop.
    struct Stop {
        int place;
        PangoTabAlign align;
    };
    std::vector<Stop> stops;
    for (const auto& tab : style.tabStops()) {
        if (!tab || !std::isfinite(tab->location())) continue;
        // Pango counts tab places from the layout's left edge, which lies at base: with a base of
        // 20, a stop at 72 goes in as 52.
        double location = tab->location() - base;
        if (location > 0 && (stops.empty() || pangoUnits(location) > stops.back().place))
            stops.push_back({ pangoUnits(location), pangoTabAlignOf(tab->tabStopType()) });
    }
    // One stop is enough: past the last one Pango repeats its distance, so 36 gives stops at 36,
    // 72, 108 and on.
    if (stops.empty() && style.defaultTabInterval() > 0 && std::isfinite(style.defaultTabInterval()))
        stops.push_back({ pangoUnits(style.defaultTabInterval()), PANGO_TAB_LEFT });
    if (!stops.empty()) {
        PangoTabArray* tabs = pango_tab_array_new(int(stops.size()), FALSE);
        for (size_t i = 0; i < stops.size(); ++i) {
            pango_tab_array_set_tab(tabs, int(i), stops[i].align, stops[i].place);
            if (stops[i].align == PANGO_TAB_DECIMAL) pango_tab_array_set_decimal_point(tabs, int(i), '.');
        }
        pango_layout_set_tabs(pangoLayout, tabs);
        pango_tab_array_free(tabs);
    }

    // The attribute list, run by run.
    PangoAttrList* attributes = pango_attr_list_new();
    // A positive factor in the style wins over the manager's. Its size has no effect: above zero
    // leaves Pango's hyphens at breaks inside words, anything else turns them off.
    const float hyphenation = style.hyphenationFactor() > 0 ? style.hyphenationFactor() : hyphenationFactor;
    if (contentLength) {
        if (!(hyphenation > 0))
            insertAttribute(attributes, pango_attr_insert_hyphens_new(FALSE), 0, content.utf8.size());
        text.forEachRun({ start, contentLength }, [&](Range run, const Dictionary& runAttributes) {
            const size_t from = content.byteOfUnit[run.location - start];
            const size_t to = content.byteOfUnit[run.end() - start];
            if (from >= to) return;
            Ref<Font> font = fontOf(runAttributes);
            PangoFontDescription* description = pangoDescriptionOfFont(*font);
            insertAttribute(attributes, pango_attr_font_desc_new(description), from, to);
            pango_font_description_free(description);
            if (double kern = finiteNumber(runAttributes, KernAttributeName))
                insertAttribute(attributes, pango_attr_letter_spacing_new(pangoUnits(kern)), from, to);
            // Superscript n raises the text by n thirds of its size.
            const double rise = finiteNumber(runAttributes, BaselineOffsetAttributeName)
                + finiteNumber(runAttributes, SuperscriptAttributeName) * FontManager::usableFontSize(font->size()) / 3;
            // With a usable font size of 12, a baseline offset of 2 and a superscript of 1 give 2
            // + 12 / 3 = 6 points.
            if (rise != 0) insertAttribute(attributes, pango_attr_rise_new(pangoUnits(rise)), from, to);
            // 0 turns off standard and contextual ligatures, 2 adds the discretionary ones, and
            // other numbers leave the font's defaults.
            if (const Value* ligature = runAttributes.find(LigatureAttributeName); ligature && ligature->isNumber()) {
                if (ligature->asInt() == 0)
                    insertAttribute(attributes, pango_attr_font_features_new("liga=0,clig=0"), from, to);
                else if (ligature->asInt() == 2)
                    insertAttribute(attributes, pango_attr_font_features_new("dlig=1"), from, to);
            }
            if (const Value* value = runAttributes.find(AttachmentAttributeName)) {
                if (auto* attachment = value->asObject<TextAttachment>()) {
                    Size cell = attachment->cellSize();
                    // Pango's y grows downward from the baseline, so a top at minus the height
                    // stands the cell on the baseline.
                    PangoRectangle rect { 0, -pangoUnits(nonNegative(cell.height)), pangoUnits(nonNegative(cell.width)),
                        pangoUnits(nonNegative(cell.height)) };
                    // The cell stands for each attachment character of the run.
                    for (size_t unit = run.location; unit < run.end(); ++unit) {
                        if (characters[unit] != AttachmentCharacter) continue;
                        const size_t byte = content.byteOfUnit[unit - start];
                        insertAttribute(attributes, pango_attr_shape_new(&rect, &rect), byte, byte + 3);
                    }
                }
            }
        });
    }
    pango_layout_set_attributes(pangoLayout, attributes);
    pango_attr_list_unref(attributes);
    pango_layout_set_text(pangoLayout, content.utf8.data(), int(content.utf8.size()));

    // Copy the lines and glyphs out, glyphs in character order.
    paragraph.glyphs.clear();
    paragraph.lines.clear();
    paragraph.signature = signatureOfRange(text, paragraph.characters);
    const double origin = padding + base;
    const double lineHeightMultiple = nonNegative(style.lineHeightMultiple());
    const double minimumHeight = nonNegative(style.minimumLineHeight());
    const double maximumHeight = nonNegative(style.maximumLineHeight());
    const double lineSpacing = nonNegative(style.lineSpacing());

    struct RunGlyphs {
        int offset;
        std::vector<GlyphRecord> glyphs;
    };
    std::vector<RunGlyphs> runs;
    // Pango does its layout when lines are first asked for, so settings, attributes and text must
    // be in place by now.
    PangoLayoutIter* iter = pango_layout_get_iter(pangoLayout);
    PangoLayoutLine* current = nullptr;
    Line line;
    // Pango gives runs in their order on the page. Sorting by byte offset restores character
    // order, which placeOfGlyph() and the character lookups rely on; each glyph's x is already set
    // and does not change.
    auto finishLine = [&]() {
        std::sort(runs.begin(), runs.end(), [](const RunGlyphs& a, const RunGlyphs& b) { return a.offset < b.offset; });
        line.firstGlyph = uint32_t(paragraph.glyphs.size());
        for (auto& run : runs) paragraph.glyphs.insert(paragraph.glyphs.end(), run.glyphs.begin(), run.glyphs.end());
        line.glyphCount = uint32_t(paragraph.glyphs.size()) - line.firstGlyph;
        runs.clear();
        paragraph.lines.push_back(line);
    };
    do {
        PangoLayoutLine* pangoLine = pango_layout_iter_get_line_readonly(iter);
        // The iterator goes run by run, and a new line shows only as a changed pointer. The last
        // line is finished after the loop.
        if (pangoLine != current) {
            if (current) finishLine();
            current = pangoLine;
            PangoRectangle logical {};
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            const double natural = double(logical.height) / PANGO_SCALE;
            // The maximum is applied last and wins over the minimum. A natural height of 14 with a
            // multiple of 1.5 gives 21; a minimum of 24 raises that to 24, and a maximum of 20
            // then cuts it to 20. At a height of 21, a baseline 11 below the natural top moves to
            // 18.
            double height = lineHeightMultiple > 0 ? natural * lineHeightMultiple : natural;
            if (minimumHeight > 0) height = std::max(height, minimumHeight);
            if (maximumHeight > 0) height = std::min(height, maximumHeight);
            line = Line();
            line.firstCharacter = content.unitOfByte[size_t(pangoLine->start_index)];
            line.characterCount
                = content.unitOfByte[size_t(pangoLine->start_index + pangoLine->length)] - line.firstCharacter;
            // What a line height adds goes above the text.
            line.baseline = (height - natural) + double(pango_layout_iter_get_baseline(iter) - logical.y) / PANGO_SCALE;
            // The two heights part later: paragraph spacing is added to height alone, so the used
            // rectangle leaves that gap out.
            line.height = height + lineSpacing;
            line.usedHeight = height + lineSpacing;
            line.usedX = origin + double(logical.x) / PANGO_SCALE;
            line.usedWidth = double(logical.width) / PANGO_SCALE;
        }
        PangoGlyphItem* run = pango_layout_iter_get_run_readonly(iter);
        // Pango ends each line with a null run, and an empty line has nothing else. Testing after
        // the line is set up keeps such lines; `continue` still goes through the loop's condition
        // to the next run.
        if (!run) continue;
        PangoRectangle runLogical {};
        pango_layout_iter_get_run_extents(iter, nullptr, &runLogical);
        const PangoItem* item = run->item;
        const PangoGlyphString* glyphs = run->glyphs;
        const uint16_t font = layout.indexOfPangoFont(item->analysis.font, baseFont.get());
        const bool runRightToLeft = item->analysis.level & 1;
        RunGlyphs collected { item->offset, {} };
        collected.glyphs.reserve(size_t(glyphs->num_glyphs));
        double x = origin + double(runLogical.x) / PANGO_SCALE;
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& info = glyphs->glyphs[i];
            GlyphRecord record;
            record.x = x + double(info.geometry.x_offset) / PANGO_SCALE;
            record.advance = float(double(info.geometry.width) / PANGO_SCALE);
            // A run's shift counts upward while y here grows downward, hence the minus: a rise of
            // 4 points gives -4.
            record.yOffset = float(double(info.geometry.y_offset - run->y_offset) / PANGO_SCALE);
            // log_clusters holds byte offsets within the item. Glyphs of one cluster share its
            // starting offset and so get the same character, by which the lookups find a cluster's
            // extent.
            record.character = content.unitOfByte[size_t(item->offset + glyphs->log_clusters[i])];
            record.glyph = glyphOfPango(info.glyph);
            record.font = font;
            record.flags = runRightToLeft ? GlyphRightToLeft : 0;
            if (info.glyph == PANGO_GLYPH_EMPTY) record.flags |= GlyphEmpty;
            if (characters[start + record.character] == AttachmentCharacter
                && text.attributeAtIndex(AttachmentAttributeName, start + record.character).asObject<TextAttachment>())
                record.flags |= GlyphAttachment;
            collected.glyphs.push_back(record);
            x += double(info.geometry.width) / PANGO_SCALE;
        }
        // Pango's glyphs run from left to right. Reversing them gives character order, and must
        // wait until the x places have been added up.
        if (runRightToLeft) std::reverse(collected.glyphs.begin(), collected.glyphs.end());
        runs.push_back(std::move(collected));
    } while (pango_layout_iter_next_run(iter));
    if (current) finishLine();
    pango_layout_iter_free(iter);
    g_object_unref(pangoLayout);

    // The code below and restackFrom() take a first or last line without checking, so there must
    // be one.
    if (paragraph.lines.empty()) paragraph.lines.push_back(Line());
    Line& first = paragraph.lines.front();
    Line& last = paragraph.lines.back();
    first.spacingBefore = nonNegative(style.paragraphSpacingBefore());
    last.height += nonNegative(style.paragraphSpacing());
    if (terminator) {
        // The paragraph's end: a glyph without ink or width where the last line ends.
        GlyphRecord end;
        end.x = rightToLeft ? last.usedX : last.usedX + last.usedWidth;
        end.character = uint32_t(contentLength);
        end.font = paragraph.glyphs.empty() ? layout.indexOfFont(baseFont) : paragraph.glyphs.back().font;
        end.flags = GlyphControl | (rightToLeft ? GlyphRightToLeft : 0);
        end.glyph = LayoutManager::ControlGlyph;
        paragraph.glyphs.push_back(end);
        ++last.glyphCount;
        last.characterCount += uint32_t(terminator);
    }

    // Each unit's glyph: the first glyph of its cluster (units inside a cluster follow the unit
    // that starts it).
    paragraph.glyphOfCharacter.assign(length, UINT32_MAX);
    // For "ab\r\n" with one glyph per letter, the glyphs stand for characters 0, 1 and 2, and the
    // map becomes {0, 1, 2, 2}: the "\n" takes the glyph of the "\r". An empty paragraph has no
    // glyphs, so length - 1 is not reached with a length of 0.
    for (size_t g = 0; g < paragraph.glyphs.size(); ++g) {
        uint32_t& slot = paragraph.glyphOfCharacter[std::min<size_t>(paragraph.glyphs[g].character, length - 1)];
        if (slot == UINT32_MAX) slot = uint32_t(g);
    }
    for (size_t c = 0; c < length; ++c) {
        if (paragraph.glyphOfCharacter[c] == UINT32_MAX)
            paragraph.glyphOfCharacter[c] = c ? paragraph.glyphOfCharacter[c - 1] : 0;
    }
    // stackNextParagraph() reuses the lines while these three still match. The hyphenation factor
    // is not among them, so setHyphenationFactor() has to clear the paragraphs itself.
    paragraph.valid = true;
    paragraph.laidOutWidth = containerWidth;
    paragraph.laidOutPadding = padding;
}

} // namespace layout

} // namespace plat
