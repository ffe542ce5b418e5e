// The RTF writer: the reader's subset, run by run. Every paragraph starts with "\pard" and its
// style (the style of its first character); every run starts with "\plain" and its character
// properties, so nothing depends on what came before.
#include "platform/graphics/Color.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/RTF.h"
#include "platform/text/RTFInternal.h"
#include "platform/text/UTF8.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace plat {

namespace {

// A number in twips (or other units) as RTF's 32-bit integers hold it.
long long rtfNumber(double value)
{
    // NaN has to be caught before the clamp, which would pass it through to llround with no
    // defined result; infinities read as 0 too.
    if (!std::isfinite(value)) return 0;
    // Clamping comes before rounding, so 1e12 is written as 2147483647 instead of a number no
    // 32-bit reader can hold.
    return std::llround(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

// Builds the body first and the header last: fonts and colours get their table indexes as the runs
// mention them, so the tables are complete only once the last run is written. The index maps and
// the vectors grow together, and a vector's order is the numbering that the body refers to.
class RTFWriter {
public:
    Data write(const AttributedString& string, Range range);

private:
    int fontIndex(const Font& font);
    int colorIndex(const Value& value);
    void writeParagraph(const Value& style);
    void writeCharacterProperties(const Dictionary& attributes);
    void writeText(std::u16string_view units, size_t paragraphAt, const AttributedString& string);

    std::string body_;
    std::vector<std::pair<std::string, int32_t>> fonts_; // name, generic family
    std::map<std::string, int> fontIndexes_;
    std::vector<std::array<int, 3>> colors_;
    std::map<std::array<int, 3>, int> colorIndexes_;
};

// Fonts are told apart by name alone. A new name takes the next free index; a known one keeps its
// index and the family chosen when it was first met.
int RTFWriter::fontIndex(const Font& font)
{
    const std::string& name = font.fontName();
    auto [at, added] = fontIndexes_.emplace(name, int(fonts_.size()));
    if (added)
        fonts_.emplace_back(
            name, (font.symbolicTraits() & FontTraitMonoSpace) ? RTFGenericFamilyModern : RTFGenericFamilyNil);
    return at->second;
}

// The colour's index in the table (entry 0 is "auto"), or 0 for a value that is no colour.
int RTFWriter::colorIndex(const Value& value)
{
    const Color* color = value.asObject<Color>();
    if (!color) return 0;
    RGBA rgba = color->rgba();
    // Maps a component to 0...255 after clamping it to 0...1, so 0.5 gives 127.5 and rounds to
    // 128. A component that is not finite counts as 0.
    auto byte = [](double c) { return int(std::lround(std::clamp(std::isfinite(c) ? c : 0.0, 0.0, 1.0) * 255)); };
    std::array<int, 3> key { byte(rgba.red), byte(rgba.green), byte(rgba.blue) };
    // Numbering starts at 1 because entry 0 is "auto". Colours that round to the same three bytes
    // share an entry, and alpha plays no part in the key.
    auto [at, added] = colorIndexes_.emplace(key, int(colors_.size()) + 1);
    if (added) colors_.push_back(key);
    return at->second;
}

// Writes only what differs from the state "\pard" resets to, so a value without a style gives the
// bare reset. Lengths go out in twips, 20 to the point.
void RTFWriter::writeParagraph(const Value& value)
{
    body_ += "\\pard";
    const ParagraphStyle* style = value.asObject<ParagraphStyle>();
    if (!style) {
        // The space ends the control word. Without it, text that follows directly would be read as
        // part of the word's name; readers swallow the space.
        body_ += ' ';
        return;
    }
    switch (style->alignment()) {
    case TextAlignmentRight:
        body_ += "\\qr";
        break;
    case TextAlignmentCenter:
        body_ += "\\qc";
        break;
    case TextAlignmentJustified:
        body_ += "\\qj";
        break;
    default:
        break;
    }
    auto twips = [](double points) { return rtfNumber(points * 20); };
    // A line height multiple wins over a minimum height. It is counted in 240ths of a line: 1.5
    // gives "\sl360\slmult1".
    if (style->lineHeightMultiple() > 0) {
        body_ += "\\sl" + std::to_string(rtfNumber(style->lineHeightMultiple() * 240)) + "\\slmult1";
    } else if (style->minimumLineHeight() > 0) {
        // Equal minimum and maximum mean an exact height, which RTF marks with a negative number:
        // 14 points give "\sl-280" when exact and "\sl280" when only a minimum.
        bool exactly = style->maximumLineHeight() == style->minimumLineHeight();
        body_ += "\\sl" + std::to_string((exactly ? -1 : 1) * twips(style->minimumLineHeight())) + "\\slmult0";
    }
    if (style->paragraphSpacing() > 0) body_ += "\\sa" + std::to_string(twips(style->paragraphSpacing()));
    if (style->paragraphSpacingBefore() > 0) body_ += "\\sb" + std::to_string(twips(style->paragraphSpacingBefore()));
    if (style->headIndent() != 0) body_ += "\\li" + std::to_string(twips(style->headIndent()));
    // RTF counts the first line's indent from the left indent, not from the margin. With a head
    // indent of 36 and a first line at 18, this writes "\li720" and "\fi-360".
    if (style->firstLineHeadIndent() != style->headIndent())
        body_ += "\\fi" + std::to_string(twips(style->firstLineHeadIndent()) - twips(style->headIndent()));
    // A tail indent from the right edge; one counted from the left edge has no RTF form.
    if (style->tailIndent() < 0) body_ += "\\ri" + std::to_string(twips(-style->tailIndent()));
    // Tab stops equal to the default ones are left out; otherwise each stop's location is written,
    // 72 points as "\tx1440".
    bool defaultTabs = style->tabStops().size() == ParagraphStyle::defaultTabStops().size()
        && std::equal(style->tabStops().begin(), style->tabStops().end(), ParagraphStyle::defaultTabStops().begin(),
            [](const Ref<TextTab>& a, const Ref<TextTab>& b) { return a->isEqual(b.get()); });
    if (!defaultTabs)
        for (const Ref<TextTab>& tab : style->tabStops()) body_ += "\\tx" + std::to_string(twips(tab->location()));
    body_ += ' ';
}

// Relies on "\plain" having cleared the character state: a missing attribute writes nothing and
// cannot inherit from the run before. Asking for a font or colour index here is also what enters
// it in the tables.
void RTFWriter::writeCharacterProperties(const Dictionary& attributes)
{
    body_ += "\\plain";
    if (const Font* font = attributes[FontAttributeName].asObject<Font>()) {
        body_ += "\\f" + std::to_string(fontIndex(*font));
        // Font sizes are in half points: 12.5 is written as "\fs25".
        body_ += "\\fs" + std::to_string(rtfNumber(font->size() * 2));
        uint32_t traits = font->symbolicTraits();
        if (traits & FontTraitBold) body_ += "\\b";
        if (traits & FontTraitItalic) body_ += "\\i";
    }
    if (const Value* underline = attributes.find(UnderlineStyleAttributeName)) {
        // Only the low byte chooses the line style; bits above it are ignored.
        int64_t style = underline->asInt() & 0xFF;
        if (style == UnderlineStyleDouble)
            body_ += "\\uldb";
        else if (style != UnderlineStyleNone)
            body_ += "\\ul";
    }
    if (const Value* strike = attributes.find(StrikethroughStyleAttributeName); strike && (strike->asInt() & 0xFF))
        body_ += "\\strike";
    if (const Value* stroke = attributes.find(StrokeWidthAttributeName); stroke && stroke->asDouble() > 0)
        body_ += "\\outl";
    // Index 0 means that the attribute holds no colour, so no control word is written and the
    // reader's automatic colour stays.
    if (int index = colorIndex(attributes[ForegroundColorAttributeName])) body_ += "\\cf" + std::to_string(index);
    if (int index = colorIndex(attributes[BackgroundColorAttributeName])) body_ += "\\cb" + std::to_string(index);
    // Zero is tested after rounding: a kern of 1.5 points gives 30 twips, while 0.02 gives 0.4,
    // rounds to 0 and writes nothing.
    if (const Value* kern = attributes.find(KernAttributeName))
        if (long long twips = rtfNumber(kern->asDouble() * 20)) body_ += "\\expndtw" + std::to_string(twips);
    if (const Value* offset = attributes.find(BaselineOffsetAttributeName)) {
        long long halfPoints = rtfNumber(offset->asDouble() * 2);
        // The direction is in the word and the number stays positive: an offset of -3 points
        // becomes "\dn6".
        if (halfPoints > 0) body_ += "\\up" + std::to_string(halfPoints);
        if (halfPoints < 0) body_ += "\\dn" + std::to_string(-halfPoints);
    }
    body_ += ' ';
}

// Here paragraphAt is the position in the whole string of the first of the units, needed to look
// up the style of a paragraph that begins inside the run.
void RTFWriter::writeText(std::u16string_view units, size_t paragraphAt, const AttributedString& string)
{
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t c = units[i];
        switch (c) {
        case u'\\':
            body_ += "\\\\";
            break;
        case u'{':
            body_ += "\\{";
            break;
        case u'}':
            body_ += "\\}";
            break;
        case u'\t':
            body_ += "\\tab ";
            break;
        case u'\n': {
            body_ += "\\par\n";
            // The next paragraph, when it starts inside this run, states its own style.
            size_t next = paragraphAt + i + 1;
            // A newline that ends the run is left to write(), which states the style when the next
            // run comes. The test also keeps the lookup inside the run, so a final newline never
            // asks for an attribute past the end.
            if (i + 1 < units.size()) writeParagraph(string.attributeAtIndex(ParagraphStyleAttributeName, next));
            break;
        }
        case u'\u2028':
            body_ += "\\line ";
            break;
        default:
            if (c >= 0x20 && c < 0x80) {
                body_ += char(c);
            } else {
                // Every other unit as a Unicode escape (above 32767 as the negative number of
                // the same 16 bits), with "?" for readers that cannot take it.
                body_ += "\\u" + std::to_string(int(int16_t(c))) + '?';
            }
        }
    }
}

Data RTFWriter::write(const AttributedString& string, Range range)
{
    size_t total = string.length();
    // A range that starts past the end becomes an empty one at the end, which yields a document
    // with no body text.
    if (range.location > total) range = { total, 0 };
    // Comparing with the remaining length avoids adding location and length, which could overflow.
    // With 10 units, location 8 and length 5, the length becomes 2.
    if (range.length > total - range.location) range.length = total - range.location;
    const std::u16string& characters = string.characters();
    // Starts true so that the first run states its paragraph style even when the range begins in
    // the middle of a paragraph.
    bool paragraphStart = true;
    string.forEachRun(range, [&](Range run, const Dictionary& attributes) {
        // An empty run has no last unit for the newline test below to look at.
        if (run.length == 0) return;
        if (paragraphStart) writeParagraph(attributes[ParagraphStyleAttributeName]);
        writeCharacterProperties(attributes);
        writeText(std::u16string_view(characters).substr(run.location, run.length), run.location, string);
        paragraphStart = characters[run.location + run.length - 1] == u'\n';
    });

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n";
    out += "{\\fonttbl";
    for (size_t i = 0; i < fonts_.size(); ++i) {
        // fontIndex() stores only the nil and modern families, so the value is a valid index into
        // the words and never the -1 of the unknown family.
        out += "{\\f" + std::to_string(i) + '\\' + std::string(kRTFGenericFamilyWords[size_t(fonts_[i].second)])
            + "\\fcharset0 ";
        for (char16_t c : utf16FromUTF8(fonts_[i].first)) {
            // A semicolon ends a font's entry, so inside a name it is escaped along with the
            // braces and the backslash.
            if (c == '\\' || c == '{' || c == '}' || c == ';' || c < 0x20 || c >= 0x80)
                out += "\\u" + std::to_string(int(int16_t(c))) + '?';
            else
                out += char(c);
        }
        out += ";}";
    }
    out += "}\n{\\colortbl;";
    // The lone semicolon after "\colortbl" is the empty entry 0, so the first colour here is the
    // one the body calls "\cf1".
    for (const auto& c : colors_)
        out += "\\red" + std::to_string(c[0]) + "\\green" + std::to_string(c[1]) + "\\blue" + std::to_string(c[2])
            + ';';
    out += "}\n";
    out += body_;
    out += "}";
    return Data(std::string_view(out));
}

} // namespace

// Each call uses a new writer, so no font or colour index carries over from another document.
Data RTFFromAttributedString(const AttributedString& string, Range range) { return RTFWriter().write(string, range); }

} // namespace plat
