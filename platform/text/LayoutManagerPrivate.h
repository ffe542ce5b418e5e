// The layout manager's laid-out state, shared by its three source files: paragraphs with their
// line fragments and glyphs (positions relative to the paragraph, so an edit elsewhere only
// shifts them), the fonts glyphs were laid out in, and the stacking of lines into containers.
// Private to the platform library: it brings in Pango's headers.
#pragma once

#include "platform/runtime/Value.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/PangoText.h"

#include <pango/pango.h>
#include <unordered_map>

namespace plat {

class AttributedString;
class ParagraphStyle;

namespace layout {

enum GlyphFlags : uint8_t {
    GlyphRightToLeft = 1, // in a right-to-left run
    GlyphControl = 2, // a paragraph's end: no ink, no width
    GlyphAttachment = 4, // stands for an attachment's cell
    GlyphEmpty = 8, // no ink (a space Pango dropped at a line's end, a zero-width character)
};

struct GlyphRecord {
    double x = 0; // from the line fragment's left
    float advance = 0; // Pango's width of the glyph
    float yOffset = 0; // from the line's baseline, y down (rise, mark placement)
    uint32_t character = 0; // first unit of its cluster, from the paragraph's start
    Glyph glyph = 0;
    uint16_t font = 0; // index into Layout::fonts
    uint8_t flags = 0;
};

struct Line {
    uint32_t firstGlyph = 0, glyphCount = 0; // from the paragraph's first glyph
    uint32_t firstCharacter = 0, characterCount = 0; // from the paragraph's start
    double height = 0; // line height and line spacing, and paragraph spacing after a last line
    double spacingBefore = 0; // paragraph spacing before, on a paragraph's first line
    double baseline = 0; // from the top of the line (spacing before not included)
    double usedX = 0, usedWidth = 0, usedHeight = 0;
    // Set by stacking.
    int container = -1; // index into the manager's containers; -1: none holds it
    double y = 0; // top of the fragment in its container
    double stackedSpacingBefore = 0; // spacingBefore, or 0 for the text's first paragraph
    double fragmentHeight() const { return height + stackedSpacingBefore; }
};

// One layout-relevant run of a paragraph, remembered so that an attribute edit that changes only
// drawing leaves the paragraph's lines alone.
struct RunSignature {
    uint32_t end = 0;
    Dictionary attributes;
    friend bool operator==(const RunSignature&, const RunSignature&) = default;
};

struct Paragraph {
    Range characters; // including its end ("\n", "\r", "\r\n", U+2029)
    bool valid = false; // lines and glyphs laid out for the present text and width
    double laidOutWidth = -1, laidOutPadding = -1; // the container's width and padding the lines were made for
    std::vector<GlyphRecord> glyphs;
    std::vector<Line> lines;
    std::vector<uint32_t> glyphOfCharacter; // per unit: the first glyph of its cluster
    std::vector<RunSignature> signature;
    // Set by stacking.
    uint64_t glyphStart = 0;
};

struct FontEntry {
    Ref<Font> font;
    PangoFont* pangoFont = nullptr; // referenced; null for the fonts of empty lines
    bool metricsRead = false;
    PangoDecorationMetrics metrics;
};

} // namespace layout

struct LayoutManager::Layout {
    Layout() = default;
    ~Layout();
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    std::vector<layout::Paragraph> paragraphs;
    bool split = false; // paragraphs match the storage's text
    size_t stacked = 0; // paragraphs [0, stacked) are laid out and stacked
    // Stacking state after the stacked paragraphs.
    int container = 0;
    double y = 0;
    uint64_t glyphs = 0;

    std::vector<layout::FontEntry> fonts;
    std::unordered_map<PangoFont*, uint16_t> fontIndex;
    // Fonts by equality: storages make new font objects as they are edited.
    struct FontHash {
        size_t operator()(const Ref<Font>& font) const;
    };
    struct FontEqual {
        bool operator()(const Ref<Font>& a, const Ref<Font>& b) const;
    };
    std::unordered_map<Ref<Font>, uint16_t, FontHash, FontEqual> plainFontIndex;
    uint64_t layoutsBuilt = 0;

    uint16_t indexOfPangoFont(PangoFont* font, const Font* fallback);
    uint16_t indexOfFont(const Ref<Font>& font);
    const PangoDecorationMetrics& metricsOfFont(uint16_t index);
};

namespace layout {

// Where paragraphs end in `text` from `start`: one past the end of the paragraph starting there.
size_t paragraphEnd(const std::u16string& text, size_t start);
bool isParagraphSeparator(char16_t c);

// The layout-relevant runs of the characters of `range` (the attributes Pango's layout depends
// on, and the paragraph style of the first character).
std::vector<RunSignature> signatureOfRange(const AttributedString& text, Range range);

// Lays out one paragraph: its lines and glyphs for a container `containerWidth` wide with
// `padding` at each end. An empty paragraph (the line after a final paragraph end) is laid out
// in the attributes of the text's last character.
void layOutParagraph(LayoutManager::Layout& layout, Paragraph& paragraph, const AttributedString& text,
    double containerWidth, double padding, float hyphenationFactor);

// A length or spacing as laid out: not finite or negative counts as 0.
inline double nonNegative(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

} // namespace layout

} // namespace plat

namespace plat {

struct LayoutManager::GlyphPlace {
    size_t paragraph = 0;
    size_t line = 0; // in the paragraph
    size_t glyph = 0; // in the paragraph
};

} // namespace plat
