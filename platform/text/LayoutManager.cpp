/*
 * Stacks the lines of laid-out paragraphs into a row of containers and answers questions about
 * glyphs, characters and points from the result. Work is put off until needed: the text is split
 * on first use, and layOutParagraph() runs when stacking reaches a paragraph whose lines are not
 * valid for the current width and padding. Paragraphs below `stacked` have their glyph numbers and
 * line places; restackFrom() lowers that mark after a change. Queries first stack as far as they
 * need through placeOfGlyph() or stackAll(). Storage edits arrive in textStorageEdited(), which
 * keeps the lines of paragraphs the edit left alone.
 */
#include "platform/text/Font.h"
#include "platform/text/LayoutManagerPrivate.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextTableBlock.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(LayoutManager, "NSLayoutManager")

using namespace layout;

namespace {

// Glyph records are 16-bit font indexes; a text with more distinct fonts than that shows the
// rest in its first.
constexpr size_t kMostFonts = 0xFFFF;

// Builds a font from the family, weight, slant and size Pango reports; oblique counts as italic.
// The result is null if there is no family name. The name belongs to the description, which must
// live until the font is made.
Ref<Font> fontDescribedByPango(PangoFont* pangoFont, const Font* fallback)
{
    PangoFontDescription* description = pango_font_describe_with_absolute_size(pangoFont);
    Ref<Font> font;
    if (const char* family = pango_font_description_get_family(description)) {
        uint32_t traits = 0;
        if (pango_font_description_get_weight(description) >= PANGO_WEIGHT_SEMIBOLD) traits |= FontTraitBold;
        if (pango_font_description_get_style(description) != PANGO_STYLE_NORMAL) traits |= FontTraitItalic;
        double size = double(pango_font_description_get_size(description)) / PANGO_SCALE;
        if (!(size > 0) && fallback) size = fallback->size();
        font = Font::createWithFamily(family, traits, size);
    }
    pango_font_description_free(description);
    return font;
}

// The first rectangle is returned as it is, so the empty starting value does not pull the union
// toward the origin. After that, {10, 10, 20, 20} and {40, 10, 10, 5} give {10, 10, 40, 20}.
Rect unionOf(const Rect& a, const Rect& b, bool& any)
{
    if (!any) {
        any = true;
        return b;
    }
    double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return { { x0, y0 }, { x1 - x0, y1 - y0 } };
}

} // namespace

LayoutManager::Layout::~Layout()
{
    // Releases the references indexOfPangoFont() took; entries made by indexOfFont() have no Pango
    // font.
    for (auto& entry : fonts) {
        if (entry.pangoFont) g_object_unref(entry.pangoFont);
    }
}

// Finds or adds the entry for a font Pango chose, looked up by address. The entry keeps a
// reference, so the address cannot pass to another font while it serves as a key. The stored Font
// is the one already tied to the Pango font, else one built from its description, else the
// fallback.
uint16_t LayoutManager::Layout::indexOfPangoFont(PangoFont* pangoFont, const Font* fallback)
{
    if (!pangoFont) return indexOfFont(Ref<Font>(const_cast<Font*>(fallback)));
    if (auto found = fontIndex.find(pangoFont); found != fontIndex.end()) return found->second;
    if (fonts.size() >= kMostFonts) return 0;
    Ref<Font> font;
    if (Font* mapped = fontOfPangoFont(pangoFont))
        font = Ref<Font>(mapped);
    else
        font = fontDescribedByPango(pangoFont, fallback);
    if (!font) font = Ref<Font>(const_cast<Font*>(fallback));
    uint16_t index = uint16_t(fonts.size());
    fonts.push_back({ std::move(font), PANGO_FONT(g_object_ref(pangoFont)), false, {} });
    fontIndex.emplace(pangoFont, index);
    return index;
}

size_t LayoutManager::Layout::FontHash::operator()(const Ref<Font>& font) const { return font ? font->hash() : 0; }

// Two null fonts are equal, and a null font equals no other; FontHash gives null a hash of 0 to
// match.
bool LayoutManager::Layout::FontEqual::operator()(const Ref<Font>& a, const Ref<Font>& b) const
{
    return a == b || (a && b && a->isEqual(b.get()));
}

// Serves fonts without a Pango font, such as an empty line's. Equal fonts share an entry even if
// they are different objects.
uint16_t LayoutManager::Layout::indexOfFont(const Ref<Font>& font)
{
    if (auto found = plainFontIndex.find(font); found != plainFontIndex.end()) return found->second;
    if (fonts.size() >= kMostFonts) return 0;
    uint16_t index = uint16_t(fonts.size());
    fonts.push_back({ font, nullptr, false, {} });
    plainFontIndex.emplace(font, index);
    return index;
}

// Reads an entry's metrics once and keeps them. Three sources are tried until one gives an
// underline with a thickness: the font's decoration metrics, Pango's general metrics, then fixed
// shares of the size. metricsRead is set first, so a font without usable metrics is not asked
// again.
const PangoDecorationMetrics& LayoutManager::Layout::metricsOfFont(uint16_t index)
{
    static const PangoDecorationMetrics none;
    if (index >= fonts.size()) return none;
    FontEntry& entry = fonts[index];
    if (entry.metricsRead) return entry.metrics;
    entry.metricsRead = true;
    if (entry.pangoFont) entry.metrics = pangoDecorationMetrics(entry.pangoFont);
    if (entry.metrics.underlineThickness > 0) return entry.metrics;
    if (entry.pangoFont) {
        PangoFontMetrics* metrics = pango_font_get_metrics(entry.pangoFont, nullptr);
        entry.metrics.underlinePosition = double(pango_font_metrics_get_underline_position(metrics)) / PANGO_SCALE;
        entry.metrics.underlineThickness = double(pango_font_metrics_get_underline_thickness(metrics)) / PANGO_SCALE;
        entry.metrics.strikethroughPosition
            = double(pango_font_metrics_get_strikethrough_position(metrics)) / PANGO_SCALE;
        entry.metrics.strikethroughThickness
            = double(pango_font_metrics_get_strikethrough_thickness(metrics)) / PANGO_SCALE;
        pango_font_metrics_unref(metrics);
    }
    if (!(entry.metrics.underlineThickness > 0) && entry.font) {
        // A font Pango did not choose (an empty line's): the usual proportions of the em.
        double size = entry.font->size();
        // A size of 20 gives an underline at -2 and a strikethrough at 6, each 1 thick.
        entry.metrics = { -0.1 * size, 0.05 * size, 0.3 * size, 0.05 * size };
    }
    return entry.metrics;
}

LayoutManager::LayoutManager()
    : layout_(std::make_unique<Layout>())
{
}

Ref<LayoutManager> LayoutManager::create() { return make<LayoutManager>(); }

LayoutManager::~LayoutManager()
{
    // Containers are counted references and may outlive the manager, so their way back to it is
    // cut.
    for (auto& container : containers_) container->setLayoutManager(nullptr);
}

void LayoutManager::setTextStorage(TextStorage* storage)
{
    if (storage == textStorage_) return;
    textStorage_ = storage;
    invalidateLayout();
}

// Containers fill in the order they were added. Adding one places the lines again from the start,
// but a paragraph is laid out anew only if its width or padding comes out different.
void LayoutManager::addTextContainer(Ref<TextContainer> container)
{
    if (!container) return;
    container->setLayoutManager(this);
    containers_.push_back(std::move(container));
    restackFrom(0);
}

void LayoutManager::removeTextContainerAtIndex(size_t index)
{
    if (index >= containers_.size()) return;
    containers_[index]->setLayoutManager(nullptr);
    containers_.erase(containers_.begin() + ptrdiff_t(index));
    restackFrom(0);
}

// The lines of every paragraph may move, whichever container changed, so all are stacked again;
// those whose width and padding stay the same keep their lines.
void LayoutManager::textContainerChangedGeometry(TextContainer*) { restackFrom(0); }

void LayoutManager::setHyphenationFactor(float factor)
{
    // NaN and infinity become 0, and other values are held to 0 through 1 before the comparison,
    // so 2 after 1 changes nothing.
    float value = std::isfinite(factor) ? std::clamp(factor, 0.0f, 1.0f) : 0;
    if (value == hyphenationFactor_) return;
    hyphenationFactor_ = value;
    invalidateLayout();
}

void LayoutManager::invalidateLayout()
{
    Layout& l = *layout_;
    l.paragraphs.clear();
    l.split = false;
    restackFrom(0);
}

LayoutManager::Layout& LayoutManager::layout()
{
    if (!layout_->split) splitParagraphs();
    return *layout_;
}

// Cuts the text into paragraphs that follow each other without gaps, with no lines yet. "a\nb"
// gives {0, 2} and {2, 1}; "a\n" gives {0, 2} and the empty {2, 0}; an empty text gives {0, 0}.
// With a storage set, the list is therefore never empty, which textStorageEdited() relies on.
void LayoutManager::splitParagraphs()
{
    Layout& l = *layout_;
    l.paragraphs.clear();
    l.split = true;
    restackFrom(0);
    if (!textStorage_) return;
    const std::u16string& text = textStorage_->characters();
    size_t start = 0;
    while (true) {
        size_t end = paragraphEnd(text, start);
        l.paragraphs.push_back({});
        l.paragraphs.back().characters = { start, end - start };
        start = end;
        if (start >= text.size()) break;
    }
    // An empty text, or one ending with a paragraph's end, ends with an empty line.
    if (text.empty() || isParagraphSeparator(text.back())) {
        if (!text.empty()) l.paragraphs.push_back({});
        l.paragraphs.back().characters = { text.size(), 0 };
    }
}

// Takes back the stacking from the given paragraph on, and sets container, y and glyph count to
// where the one before it ended. The mark only goes down: an index at or past `stacked`, such as
// the paragraph count, changes nothing. Paragraphs before the index must still have their lines.
void LayoutManager::restackFrom(size_t paragraph)
{
    Layout& l = *layout_;
    if (paragraph >= l.stacked) return;
    l.stacked = paragraph;
    l.container = 0;
    l.y = 0;
    l.glyphs = 0;
    if (paragraph == 0 || paragraph > l.paragraphs.size()) {
        l.stacked = 0;
        return;
    }
    const Paragraph& previous = l.paragraphs[paragraph - 1];
    l.glyphs = previous.glyphStart + previous.glyphs.size();
    const Line& last = previous.lines.back();
    // A last line that found no container means they are all used up, so stacking goes on past the
    // last.
    l.container = last.container < 0 ? int(containers_.size()) : last.container;
    l.y = last.y + last.fragmentHeight();
}

// Gives the next paragraph its first glyph number and its lines their places, laying it out first
// if needed. Returns false when none is left or there is no storage, which ends the loops that
// call it.
bool LayoutManager::stackNextParagraph()
{
    Layout& l = layout();
    if (l.stacked >= l.paragraphs.size() || !textStorage_) return false;
    Paragraph& paragraph = l.paragraphs[l.stacked];
    const int count = int(containers_.size());
    // A paragraph is laid out at the width of the container its first line goes into.
    const TextContainer* container = count ? containers_[size_t(std::min(l.container, count - 1))].get() : nullptr;
    // Without containers, the text still gets lines, in a width that hardly wraps.
    const double width = container ? container->containerSize().width : 1e6;
    const double padding = container ? container->lineFragmentPadding() : 0;
    if (!paragraph.valid || paragraph.laidOutWidth != width || paragraph.laidOutPadding != padding)
        layOutParagraph(l, paragraph, *textStorage_, width, padding, hyphenationFactor_);
    paragraph.glyphStart = l.glyphs;
    l.glyphs += paragraph.glyphs.size();
    for (Line& line : paragraph.lines) {
        // Space before a paragraph is dropped for the first one of the text.
        line.stackedSpacingBefore = l.stacked ? line.spacingBefore : 0;
        const double height = line.fragmentHeight();
        // Lines fill a container while they fit in its height, then go on to the next.
        while (l.container < count) {
            double room = containers_[size_t(l.container)]->containerSize().height;
            if (l.y + height <= room + 1e-9) break;
            ++l.container;
            l.y = 0;
        }
        line.container = l.container < count ? l.container : -1;
        line.y = l.y;
        l.y += height;
    }
    ++l.stacked;
    return true;
}

void LayoutManager::stackAll()
{
    while (stackNextParagraph()) { }
}

// Must be called after the storage has changed: newRange is in the new text, while the paragraph
// list still describes the old one. If the text was not split yet there is nothing to mend, as the
// first query will split the new text.
void LayoutManager::textStorageEdited(TextStorage* storage, unsigned mask, Range newRange, ptrdiff_t delta)
{
    if (storage != textStorage_ || !textStorage_) return;
    Layout& l = *layout_;
    if (!l.split) return;
    const std::u16string& text = textStorage_->characters();
    const uint64_t length = text.size();
    newRange.location = std::min<uint64_t>(newRange.location, length);
    newRange.length = std::min<uint64_t>(newRange.length, length - newRange.location);
    // Finds the last paragraph starting at or before a location. A location on a border belongs to
    // the later paragraph.
    auto paragraphAt = [&](uint64_t location) {
        auto found = std::upper_bound(l.paragraphs.begin(), l.paragraphs.end(), location,
            [](uint64_t value, const Paragraph& p) { return value < p.characters.location; });
        return size_t(std::max<ptrdiff_t>(0, (found - l.paragraphs.begin()) - 1));
    };

    if (!(mask & TextStorageEditedCharacters)) {
        // Attributes only: a paragraph whose layout-relevant runs are unchanged keeps its lines.
        size_t first = paragraphAt(newRange.location);
        size_t last = paragraphAt(newRange.end() ? newRange.end() - 1 : newRange.end());
        size_t restack = l.paragraphs.size();
        for (size_t p = first; p <= last && p < l.paragraphs.size(); ++p) {
            Paragraph& paragraph = l.paragraphs[p];
            // A paragraph that is not valid gets laid out when stacking reaches it, so there is
            // nothing to compare.
            if (!paragraph.valid) continue;
            if (signatureOfRange(*textStorage_, paragraph.characters) == paragraph.signature) continue;
            paragraph.valid = false;
            restack = std::min(restack, p);
        }
        // The empty last line takes the last character's attributes.
        Paragraph& tail = l.paragraphs.back();
        if (tail.characters.length == 0 && tail.valid && newRange.end() >= length
            && signatureOfRange(*textStorage_, tail.characters) != tail.signature) {
            tail.valid = false;
            restack = std::min(restack, l.paragraphs.size() - 1);
        }
        // If nothing changed, this is still the paragraph count and the stacking stays as it is.
        restackFrom(restack);
        return;
    }

    // Characters: the paragraphs the edit touched (in the old text) are split again from the new
    // text; the later ones keep their lines and move by the change in length.
    const int64_t oldLength = int64_t(newRange.length) - delta;
    if (oldLength < 0 || int64_t(length) - delta < 0) {
        invalidateLayout();
        return;
    }
    const uint64_t oldEnd = newRange.location + uint64_t(oldLength);
    size_t first = paragraphAt(newRange.location);
    // An edit right after a "\r" may join it with a "\n".
    if (first > 0 && newRange.location == l.paragraphs[first].characters.location && newRange.location > 0
        && newRange.location <= length && text[newRange.location - 1] == u'\r')
        --first;
    // Taking the paragraph that holds the old end also covers a deleted separator, which joins
    // that paragraph to the one before.
    size_t last = paragraphAt(oldEnd);
    const uint64_t scanEnd = uint64_t(int64_t(l.paragraphs[last].characters.end()) + delta);
    std::vector<Paragraph> replacement;
    uint64_t position = l.paragraphs[first].characters.location;
    size_t next = last + 1;
    // Splits until a new paragraph ends where an untouched old one starts. Take "ab\ncd\nef" with
    // "\n" inserted at 1: the first paragraph is replaced, scanEnd is 3 + 1 = 4, and the pieces
    // are {0, 2} and {2, 2}. Position 4 is where the old second paragraph now starts, so it and
    // the third stay.
    while (true) {
        const uint64_t end = paragraphEnd(text, position);
        replacement.push_back({});
        replacement.back().characters = { position, end - position };
        position = end;
        // Passes over old paragraphs that the new one has swallowed.
        while (
            next < l.paragraphs.size() && int64_t(l.paragraphs[next].characters.location) + delta < int64_t(position))
            ++next;
        if (position >= length) {
            next = l.paragraphs.size();
            if (length == 0 || isParagraphSeparator(text.back())) {
                if (replacement.back().characters.length) replacement.push_back({});
                replacement.back().characters = { length, 0 };
            }
            break;
        }
        if (position >= scanEnd && next < l.paragraphs.size()
            && int64_t(l.paragraphs[next].characters.location) + delta == int64_t(position))
            break;
    }
    // Moving the start is enough, since lines and glyphs count from their paragraph's start.
    for (size_t p = next; p < l.paragraphs.size(); ++p)
        l.paragraphs[p].characters.location = uint64_t(int64_t(l.paragraphs[p].characters.location) + delta);
    l.paragraphs.erase(l.paragraphs.begin() + ptrdiff_t(first), l.paragraphs.begin() + ptrdiff_t(next));
    l.paragraphs.insert(l.paragraphs.begin() + ptrdiff_t(first), std::make_move_iterator(replacement.begin()),
        std::make_move_iterator(replacement.end()));
    restackFrom(first);
}

// Lays out the whole text, whichever container is asked for.
void LayoutManager::ensureLayoutForTextContainer(TextContainer*) { stackAll(); }

int LayoutManager::indexOfContainer(const TextContainer* container) const
{
    for (size_t i = 0; i < containers_.size(); ++i) {
        if (containers_[i].get() == container) return int(i);
    }
    return -1;
}

// Stacks only as far as the glyph needs, then searches the paragraphs and that paragraph's lines
// by first glyph. With paragraphs starting at glyphs 0, 4 and 9, glyph 6 is the third glyph of the
// second one. The search stops at `stacked`, because glyphStart means nothing beyond it. Returns
// false for an index past the last glyph.
bool LayoutManager::placeOfGlyph(size_t glyphIndex, GlyphPlace& place)
{
    Layout& l = layout();
    while (l.glyphs <= glyphIndex && stackNextParagraph()) { }
    if (glyphIndex >= l.glyphs) return false;
    auto paragraphs = l.paragraphs.begin();
    auto end = paragraphs + ptrdiff_t(l.stacked);
    auto found
        = std::upper_bound(paragraphs, end, glyphIndex, [](size_t g, const Paragraph& p) { return g < p.glyphStart; });
    place.paragraph = size_t(found - paragraphs) - 1;
    const Paragraph& paragraph = l.paragraphs[place.paragraph];
    place.glyph = glyphIndex - paragraph.glyphStart;
    auto line = std::upper_bound(paragraph.lines.begin(), paragraph.lines.end(), place.glyph,
        [](size_t g, const Line& candidate) { return g < candidate.firstGlyph; });
    place.line = size_t(line - paragraph.lines.begin()) - 1;
    return true;
}

// The fragment spans the container's full width, unlike the used rectangle. A line that found no
// container takes the last one's width, and without containers the width is 0.
Rect LayoutManager::fragmentRectOf(const GlyphPlace& place) const
{
    const Line& line = layout_->paragraphs[place.paragraph].lines[place.line];
    double width = 0;
    if (!containers_.empty())
        width = containers_[size_t(line.container < 0 ? int(containers_.size()) - 1 : line.container)]
                    ->containerSize()
                    .width;
    return { { 0, line.y }, { width, line.fragmentHeight() } };
}

size_t LayoutManager::numberOfGlyphs()
{
    stackAll();
    return size_t(layout_->glyphs);
}

Glyph LayoutManager::glyphAtIndex(size_t glyphIndex)
{
    GlyphPlace place;
    if (!placeOfGlyph(glyphIndex, place)) return 0;
    return layout_->paragraphs[place.paragraph].glyphs[place.glyph].glyph;
}

// The array must have room for glyphRange.length glyphs. Returns how many were written, which is
// fewer if the text ends first. Paragraphs are stacked as the copy reaches them.
size_t LayoutManager::getGlyphs(Range glyphRange, Glyph* glyphs)
{
    size_t count = 0;
    GlyphPlace place;
    if (!glyphs || !glyphRange.length || !placeOfGlyph(glyphRange.location, place)) return 0;
    Layout& l = *layout_;
    for (size_t p = place.paragraph, g = place.glyph; count < glyphRange.length;) {
        if (p >= l.stacked && !stackNextParagraph()) break;
        if (p >= l.stacked) break;
        const Paragraph& paragraph = l.paragraphs[p];
        for (; g < paragraph.glyphs.size() && count < glyphRange.length; ++g)
            glyphs[count++] = paragraph.glyphs[g].glyph;
        ++p;
        g = 0;
    }
    return count;
}

// An index past the last glyph gives the text's length, which characterRangeForGlyphRange() uses
// as the end of its last range.
size_t LayoutManager::characterIndexForGlyphAtIndex(size_t glyphIndex)
{
    GlyphPlace place;
    if (!placeOfGlyph(glyphIndex, place)) return textStorage_ ? textStorage_->length() : 0;
    const Paragraph& paragraph = layout_->paragraphs[place.paragraph];
    return size_t(paragraph.characters.location + paragraph.glyphs[place.glyph].character);
}

// Widens the range to whole clusters. If "fi" is one glyph, asking for the "f" alone gives that
// glyph, and the actual character range comes back as both letters. A range past the end of the
// text is cut to it.
Range LayoutManager::glyphRangeForCharacterRange(Range characterRange, Range* actualCharacterRange)
{
    if (!textStorage_) {
        if (actualCharacterRange) *actualCharacterRange = {};
        return {};
    }
    Layout& l = layout();
    const uint64_t length = textStorage_->length();
    const uint64_t start = std::min<uint64_t>(characterRange.location, length);
    const uint64_t end = start + std::min<uint64_t>(characterRange.length, length - start);
    // The glyph of a unit: its cluster's first glyph.
    auto glyphOfUnit = [&](uint64_t unit) -> uint64_t {
        if (unit >= length) {
            stackAll();
            return l.glyphs;
        }
        auto found = std::upper_bound(l.paragraphs.begin(), l.paragraphs.end(), unit,
            [](uint64_t value, const Paragraph& p) { return value < p.characters.location; });
        size_t p = size_t(found - l.paragraphs.begin()) - 1;
        // Characters are known from the split, so stacking needs to go no further than this
        // paragraph.
        while (l.stacked <= p && stackNextParagraph()) { }
        const Paragraph& paragraph = l.paragraphs[p];
        if (paragraph.glyphs.empty()) return paragraph.glyphStart;
        return paragraph.glyphStart + paragraph.glyphOfCharacter[unit - paragraph.characters.location];
    };
    // The first glyph at or after the cluster holding `unit` ends: glyphs are in character order.
    auto glyphEndOfUnits = [&](uint64_t unit) -> uint64_t {
        if (unit >= length) {
            stackAll();
            return l.glyphs;
        }
        uint64_t g = glyphOfUnit(unit);
        GlyphPlace place;
        if (!placeOfGlyph(size_t(g), place)) return g;
        const Paragraph& paragraph = l.paragraphs[place.paragraph];
        if (paragraph.characters.location + paragraph.glyphs[place.glyph].character == unit) return g;
        // `unit` is inside a cluster: the cluster's glyphs belong to the range.
        uint32_t cluster = paragraph.glyphs[place.glyph].character;
        size_t local = place.glyph;
        while (local < paragraph.glyphs.size() && paragraph.glyphs[local].character == cluster) ++local;
        return paragraph.glyphStart + local;
    };
    const uint64_t first = glyphOfUnit(start);
    const uint64_t last = end > start ? glyphEndOfUnits(end) : first;
    Range glyphs { first, last > first ? last - first : 0 };
    // The null argument keeps the two range methods from calling each other without end.
    if (actualCharacterRange) *actualCharacterRange = characterRangeForGlyphRange(glyphs, nullptr);
    if (actualCharacterRange && !glyphs.length) *actualCharacterRange = { start, 0 };
    return glyphs;
}

// Works on the whole text, also widening to clusters. If glyphs 0 and 1 both belong to character
// 0, asking for glyph 0 gives characters {0, 1}, and the actual glyph range is {0, 2}.
Range LayoutManager::characterRangeForGlyphRange(Range glyphRange, Range* actualGlyphRange)
{
    if (!textStorage_) {
        if (actualGlyphRange) *actualGlyphRange = {};
        return {};
    }
    stackAll();
    const uint64_t count = layout_->glyphs;
    const uint64_t start = std::min<uint64_t>(glyphRange.location, count);
    const uint64_t end = start + std::min<uint64_t>(glyphRange.length, count - start);
    const uint64_t first = characterIndexForGlyphAtIndex(size_t(start));
    // The characters end where the next glyph's cluster starts.
    uint64_t last = first;
    if (end > start) {
        last = characterIndexForGlyphAtIndex(size_t(end));
        // Glyphs of one cluster share its characters: the range ends after the whole cluster.
        if (last == characterIndexForGlyphAtIndex(size_t(end - 1))) {
            uint64_t g = end;
            while (g < count && characterIndexForGlyphAtIndex(size_t(g)) == last) ++g;
            last = g < count ? characterIndexForGlyphAtIndex(size_t(g)) : textStorage_->length();
        }
    }
    Range characters { first, last > first ? last - first : 0 };
    if (actualGlyphRange)
        *actualGlyphRange = characters.length ? glyphRangeForCharacterRange(characters, nullptr) : Range { start, 0 };
    return characters;
}

Font* LayoutManager::fontOfGlyphAtIndex(size_t glyphIndex)
{
    GlyphPlace place;
    if (!placeOfGlyph(glyphIndex, place)) return nullptr;
    uint16_t font = layout_->paragraphs[place.paragraph].glyphs[place.glyph].font;
    return font < layout_->fonts.size() ? layout_->fonts[font].font.get() : nullptr;
}

// Spans from the first to the last glyph placed in the container. If an earlier container took 40
// glyphs and this one got none, the answer is {40, 0}.
Range LayoutManager::glyphRangeForTextContainer(TextContainer* container)
{
    const int index = indexOfContainer(container);
    if (index < 0 || !textStorage_) return {};
    stackAll();
    const Layout& l = *layout_;
    uint64_t first = UINT64_MAX, last = 0;
    for (size_t p = 0; p < l.stacked; ++p) {
        const Paragraph& paragraph = l.paragraphs[p];
        for (const Line& line : paragraph.lines) {
            if (line.container != index || !line.glyphCount) continue;
            first = std::min<uint64_t>(first, paragraph.glyphStart + line.firstGlyph);
            last = std::max<uint64_t>(last, paragraph.glyphStart + line.firstGlyph + line.glyphCount);
        }
    }
    if (first == UINT64_MAX) {
        // No glyphs: an empty range where the container's text would start.
        uint64_t at = 0;
        for (size_t p = 0; p < l.stacked; ++p) {
            for (const Line& line : l.paragraphs[p].lines) {
                if (line.container >= 0 && line.container < index)
                    at = l.paragraphs[p].glyphStart + line.firstGlyph + line.glyphCount;
            }
        }
        return { at, 0 };
    }
    return { first, last - first };
}

TextContainer* LayoutManager::textContainerForGlyphAtIndex(size_t glyphIndex, Range* effectiveGlyphRange)
{
    GlyphPlace place;
    if (!placeOfGlyph(glyphIndex, place)) {
        if (effectiveGlyphRange) *effectiveGlyphRange = {};
        return nullptr;
    }
    const int index = layout_->paragraphs[place.paragraph].lines[place.line].container;
    // A glyph whose line found no container gives null and an empty range, although the glyph
    // exists.
    TextContainer* container = index >= 0 ? containers_[size_t(index)].get() : nullptr;
    if (effectiveGlyphRange) *effectiveGlyphRange = container ? glyphRangeForTextContainer(container) : Range {};
    return container;
}

Rect LayoutManager::lineFragmentRectForGlyphAtIndex(size_t glyphIndex, Range* effectiveGlyphRange)
{
    GlyphPlace place;
    if (!placeOfGlyph(glyphIndex, place)) {
        if (effectiveGlyphRange) *effectiveGlyphRange = {};
        return {};
    }
    const Paragraph& paragraph = layout_->paragraphs[place.paragraph];
    const Line& line = paragraph.lines[place.line];
    if (effectiveGlyphRange) *effectiveGlyphRange = { paragraph.glyphStart + line.firstGlyph, line.glyphCount };
    return fragmentRectOf(place);
}

Rect LayoutManager::lineFragmentUsedRectForGlyphAtIndex(size_t glyphIndex, Range* effectiveGlyphRange)
{
    GlyphPlace place;
    if (!placeOfGlyph(glyphIndex, place)) {
        if (effectiveGlyphRange) *effectiveGlyphRange = {};
        return {};
    }
    const Paragraph& paragraph = layout_->paragraphs[place.paragraph];
    const Line& line = paragraph.lines[place.line];
    if (effectiveGlyphRange) *effectiveGlyphRange = { paragraph.glyphStart + line.firstGlyph, line.glyphCount };
    // Starts below the space before the paragraph and leaves out the space after it, which the
    // fragment's rectangle includes.
    return { { line.usedX, line.y + line.stackedSpacingBefore }, { line.usedWidth, line.usedHeight } };
}

// Measured from the line fragment's origin, not the container's: with 6 of space before, a
// baseline at 11 and a yOffset of -4, y is 13.
Point LayoutManager::locationForGlyphAtIndex(size_t glyphIndex)
{
    GlyphPlace place;
    if (!placeOfGlyph(glyphIndex, place)) return {};
    const Paragraph& paragraph = layout_->paragraphs[place.paragraph];
    const Line& line = paragraph.lines[place.line];
    const GlyphRecord& glyph = paragraph.glyphs[place.glyph];
    return { glyph.x, line.stackedSpacingBefore + line.baseline + glyph.yOffset };
}

Rect LayoutManager::boundingRectForGlyphRange(Range glyphRange, TextContainer* container)
{
    const int index = indexOfContainer(container);
    if (index < 0 || !glyphRange.length) return {};
    stackAll();
    const Layout& l = *layout_;
    const uint64_t start = glyphRange.location;
    // Cuts the end to the glyphs there are; a start past them gives an empty range instead of
    // wrapping below zero.
    const uint64_t end = start + std::min<uint64_t>(glyphRange.length, l.glyphs - std::min(start, l.glyphs));
    Rect result;
    bool any = false;
    for (size_t p = 0; p < l.stacked; ++p) {
        const Paragraph& paragraph = l.paragraphs[p];
        if (paragraph.glyphStart >= end) break;
        if (paragraph.glyphStart + paragraph.glyphs.size() <= start) continue;
        for (const Line& line : paragraph.lines) {
            if (line.container != index) continue;
            const uint64_t lineStart = paragraph.glyphStart + line.firstGlyph;
            const uint64_t from = std::max(start, lineStart), to = std::min(end, lineStart + line.glyphCount);
            if (from >= to) continue;
            // Glyphs are in character order, which in mixed-direction lines is not their order in
            // x, so the edges must be searched for.
            double left = INFINITY, right = -INFINITY;
            for (uint64_t g = from; g < to; ++g) {
                const GlyphRecord& glyph = paragraph.glyphs[size_t(g - paragraph.glyphStart)];
                left = std::min(left, glyph.x);
                right = std::max(right, glyph.x + glyph.advance);
            }
            result = unionOf(result,
                { { left, line.y + line.stackedSpacingBefore }, { std::max(0.0, right - left), line.usedHeight } },
                any);
        }
    }
    return result;
}

// Looks at heights only and returns whole lines: the rectangle's x and width play no part. Lines
// that just touch its top or bottom count, and a negative height is taken as 0.
Range LayoutManager::glyphRangeForBoundingRect(Rect rect, TextContainer* container)
{
    const int index = indexOfContainer(container);
    if (index < 0 || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.height)) return {};
    stackAll();
    const Layout& l = *layout_;
    const double top = rect.origin.y, bottom = rect.origin.y + std::max(0.0, rect.size.height);
    uint64_t first = UINT64_MAX, last = 0;
    for (size_t p = 0; p < l.stacked; ++p) {
        const Paragraph& paragraph = l.paragraphs[p];
        for (const Line& line : paragraph.lines) {
            if (line.container != index || !line.glyphCount) continue;
            if (line.y + line.fragmentHeight() < top || line.y > bottom) continue;
            first = std::min<uint64_t>(first, paragraph.glyphStart + line.firstGlyph);
            last = std::max<uint64_t>(last, paragraph.glyphStart + line.firstGlyph + line.glyphCount);
        }
    }
    if (first == UINT64_MAX) return {};
    return { first, last - first };
}

// Lines without glyphs count here, so an empty last line adds to the height.
Rect LayoutManager::usedRectForTextContainer(TextContainer* container)
{
    const int index = indexOfContainer(container);
    if (index < 0 || !textStorage_) return {};
    stackAll();
    const Layout& l = *layout_;
    Rect result;
    bool any = false;
    for (size_t p = 0; p < l.stacked; ++p) {
        for (const Line& line : l.paragraphs[p].lines) {
            if (line.container != index) continue;
            result = unionOf(result,
                { { line.usedX, line.y + line.stackedSpacingBefore }, { line.usedWidth, line.usedHeight } }, any);
        }
    }
    return result;
}

// Picks a line by vertical distance first, then a glyph in it by horizontal distance, so a point
// beside a short line stays on that line. Of equally near candidates the first is kept.
size_t LayoutManager::glyphIndexForPoint(Point point, TextContainer* container, double* fraction)
{
    if (fraction) *fraction = 0;
    const int index = indexOfContainer(container);
    if (index < 0 || !std::isfinite(point.x) || !std::isfinite(point.y)) return 0;
    stackAll();
    const Layout& l = *layout_;
    // The line under the point, else the nearest one above or below it.
    const Paragraph* bestParagraph = nullptr;
    const Line* bestLine = nullptr;
    double bestDistance = INFINITY;
    for (size_t p = 0; p < l.stacked; ++p) {
        for (const Line& line : l.paragraphs[p].lines) {
            if (line.container != index || !line.glyphCount) continue;
            double top = line.y, bottom = line.y + line.fragmentHeight();
            double distance = point.y < top ? top - point.y : (point.y >= bottom ? point.y - bottom : 0);
            if (distance < bestDistance) {
                bestDistance = distance;
                bestParagraph = &l.paragraphs[p];
                bestLine = &line;
            }
        }
    }
    if (!bestLine) return size_t(glyphRangeForTextContainer(container).location);
    // The glyph under the point, else the nearest; a paragraph's end only when nothing else is.
    size_t best = bestLine->firstGlyph;
    double nearest = INFINITY;
    for (size_t g = bestLine->firstGlyph; g < bestLine->firstGlyph + bestLine->glyphCount; ++g) {
        const GlyphRecord& glyph = bestParagraph->glyphs[g];
        double left = glyph.x, right = glyph.x + glyph.advance;
        double distance = point.x < left ? left - point.x : (point.x > right ? point.x - right : 0);
        if (glyph.flags & GlyphControl) distance += 1e6;
        if (distance < nearest) {
            nearest = distance;
            best = g;
        }
    }
    const GlyphRecord& glyph = bestParagraph->glyphs[best];
    // Counts from the glyph's left edge in both directions of text; a glyph without width leaves
    // it at 0.
    if (fraction && glyph.advance > 0) *fraction = std::clamp((point.x - glyph.x) / glyph.advance, 0.0, 1.0);
    return size_t(bestParagraph->glyphStart + best);
}

// Returns the insertion point nearest to the point. At 0.7 across the glyph of character 5,
// left-to-right text gives 6; right-to-left text turns that into 0.3 and gives 5. A glyph standing
// for several characters is passed as a whole.
size_t LayoutManager::characterIndexForPoint(Point point, TextContainer* container, double* fraction)
{
    if (fraction) *fraction = 0;
    if (!textStorage_) return 0;
    double through = 0;
    const size_t glyph = glyphIndexForPoint(point, container, &through);
    GlyphPlace place;
    if (!placeOfGlyph(glyph, place)) return textStorage_->length();
    const Paragraph& paragraph = layout_->paragraphs[place.paragraph];
    const GlyphRecord& record = paragraph.glyphs[place.glyph];
    Range glyphCharacters = characterRangeForGlyphRange({ glyph, 1 }, nullptr);
    // In right-to-left text the glyph's start is its right edge.
    const double along = (record.flags & GlyphRightToLeft) ? 1 - through : through;
    if (fraction) *fraction = along;
    // A point on a paragraph's end stays before the separator; the place after it would be on the
    // next line.
    if (record.flags & GlyphControl) return size_t(glyphCharacters.location);
    return size_t(along < 0.5 ? glyphCharacters.location : glyphCharacters.end());
}

// Includes the empty last line and lines that found no container.
size_t LayoutManager::numberOfLineFragments()
{
    stackAll();
    size_t count = 0;
    for (size_t p = 0; p < layout_->stacked; ++p) count += layout_->paragraphs[p].lines.size();
    return count;
}

// Grows by one with each call of layOutParagraph() and is not reset by invalidateLayout(), so the
// difference between two readings shows how many paragraphs were laid out anew.
uint64_t LayoutManager::layoutsBuiltForTesting() const { return layout_->layoutsBuilt; }

} // namespace plat
