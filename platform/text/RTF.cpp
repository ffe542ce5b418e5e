// The RTF reader and the reading of text files.
//
// One pass over the bytes with an explicit stack of group states (no recursion). Each group
// holds the character and paragraph properties in effect and its destination (text, font table,
// colour table, or skipped). Characters go into one UTF-16 buffer beside a list of runs; a run
// starts whenever the character properties differ from the previous run's, and every paragraph
// starts a run of its own so that its paragraph style, known only at its end, can be set on its
// runs then. Equal neighbouring runs are merged once at the end.
#include "platform/text/RTF.h"

#include "platform/graphics/Color.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/RTFInternal.h"
#include "platform/text/UTF8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <glib.h>
#include <map>
#include <tuple>

namespace plat {

namespace {

constexpr size_t kMaxDepth = 256;
// One letter more than this is kept from a longer word, so a cut word of 33 letters cannot be
// mistaken for one of the shorter words compared here.
constexpr size_t kMaxControlWordLength = 32;
constexpr size_t kMaxFontNameLength = 256;
// Opening a group copies the paragraph properties, tab list included, so this bounds what each
// level of nesting can cost.
constexpr size_t kMaxTabStops = 64;
// A change of code page can close one iconv converter and open another, which is costly when
// repeated by a hostile or broken document.
constexpr int kMaxCodePageChanges = 8;

// Tells where characters and control words go. A nested group copies it from its parent, so a
// skipped group keeps its inner groups skipped as well.
enum class Destination : uint8_t { Text, FontTable, ColorTable, Skip };

// Values stay in the units of the format until attributesOf converts them. The equality test
// decides whether new text can go on in the current run, so a new field that affects the look must
// take part in it.
struct CharacterProperties {
    int32_t font = -1; // font number; -1: the document's default font
    int32_t halfPoints = 24;
    bool bold = false, italic = false, strike = false, outline = false;
    int64_t underline = UnderlineStyleNone;
    int32_t foreground = -1, background = -1; // colour table indexes; -1: none
    int32_t kernTwips = 0;
    int32_t baselineHalfPoints = 0; // up is positive
    friend bool operator==(const CharacterProperties&, const CharacterProperties&) = default;
};

// A set equal to the defaults produces no paragraph style at all, so changing a default here also
// changes which paragraphs carry the attribute.
struct ParagraphProperties {
    int64_t alignment = TextAlignmentLeft;
    int32_t lineSpacing = 0; // twips; negative: exactly, positive: at least (or 240ths of a line)
    bool lineMultiple = false;
    int32_t spaceAfter = 0, spaceBefore = 0, leftIndent = 0, rightIndent = 0, firstIndent = 0;
    std::vector<int32_t> tabs; // twips
    friend bool operator==(const ParagraphProperties&, const ParagraphProperties&) = default;
};

// Copied when a group opens and dropped when it closes, which is how formatting set inside braces
// ends with them.
struct GroupState {
    CharacterProperties character;
    ParagraphProperties paragraph;
    Destination destination = Destination::Text;
    int32_t unicodeSkip = 1; // \uc: fallback characters after each \u
};

struct FontEntry {
    std::string name;
    int32_t generic = 0; // RTFGenericFamily
};

// A run starts where the previous one ends, the first at 0, so only the exclusive end is stored,
// counted in UTF-16 units.
struct PendingRun {
    size_t end = 0;
    Dictionary attributes;
};

// Destinations that hold no text of the document: skipped with everything inside them.
bool isSkippedDestination(std::string_view word)
{
    static constexpr std::string_view kSkipped[] = { "info", "pict", "object", "stylesheet", "header", "headerl",
        "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "falt", "fldinst", "listtable",
        "listoverridetable", "revtbl", "rsidtbl", "themedata", "colorschememapping", "datastore", "latentstyles",
        "xmlnstbl", "filetbl", "pgdsctbl", "private", "annotation", "atnid", "atnauthor", "comment", "bkmkstart",
        "bkmkend", "xe", "tc", "txe", "nonshppict", "shppict", "generator", "expandedcolortbl" };
    return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

// Characters that control words stand for.
char16_t characterOfWord(std::string_view word)
{
    static constexpr std::pair<std::string_view, char16_t> kCharacters[] = { { "tab", u'\t' }, { "line", u'\u2028' },
        { "emdash", u'\u2014' }, { "endash", u'\u2013' }, { "bullet", u'\u2022' }, { "lquote", u'\u2018' },
        { "rquote", u'\u2019' }, { "ldblquote", u'\u201C' }, { "rdblquote", u'\u201D' }, { "emspace", u'\u2003' },
        { "enspace", u'\u2002' }, { "qmspace", u'\u2005' } };
    for (auto& [name, c] : kCharacters)
        if (name == word) return c;
    // Zero means the word stands for no character; the caller tests for it and goes on to the
    // formatting words.
    return 0;
}

int32_t clampTo32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

bool isLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Good for one read: finish() moves the character buffer and the runs out, and the tables and
// caches keep what the document put in them.
class RTFReader {
public:
    // The span is not a copy, so the bytes must stay alive until read() returns.
    explicit RTFReader(std::span<const uint8_t> bytes)
        : bytes_(bytes)
    {
    }

    Ref<AttributedString> read(size_t start);

private:
    struct Control {
        std::string_view word; // empty for a control symbol
        uint8_t symbol = 0;
        bool hasParameter = false;
        int32_t parameter = 0;
    };

    // Needs an open group. Callers check the stack or are reached only while a group is open.
    GroupState& top() { return stack_.back(); }
    // Reads the control word or symbol after a backslash at `pos_`; false at the end of the bytes.
    bool readControl(Control& control);
    void openGroup();
    void closeGroup();
    void handleControl(const Control& control);
    bool handleCharacterWord(std::string_view word, bool hasParameter, int32_t parameter);
    bool handleParagraphWord(std::string_view word, bool hasParameter, int32_t parameter);
    void handleFontTableWord(std::string_view word, int32_t parameter);
    void handleColorTableWord(std::string_view word, int32_t parameter);
    void textByte(uint8_t byte);
    void codedByte(uint8_t byte);
    // Ends a multi-byte character whose later bytes did not come. The pending bytes are taken from
    // the decoder even when no group is open to receive the replacement character.
    void flushDecoder()
    {
        std::u16string rest = decoder_.takePending();
        if (!rest.empty() && !stack_.empty()) appendCharacters(rest);
    }
    void appendCharacters(std::u16string_view units);
    void endParagraph();
    void commitFont();
    void commitColor();
    Dictionary attributesOf(const CharacterProperties& properties);
    Ref<Font> faceOf(int32_t number, bool bold, bool italic);
    Ref<Font> fontOf(const CharacterProperties& properties);
    Value paragraphStyleOf(const ParagraphProperties& properties);
    Ref<AttributedString> finish();

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    std::vector<GroupState> stack_;
    size_t skippedDepth_ = 0; // groups open beyond the depth limit
    int32_t pendingSkip_ = 0; // fallback characters of \u still to drop
    // Set when the outermost group closes; bytes after it are not read.
    bool finished_ = false;

    CodePageDecoder decoder_;
    int codePageChanges_ = 0;

    std::map<int32_t, FontEntry> fonts_;
    int32_t defaultFont_ = -1;
    // The entry being read; -1 means none, and commitFont then discards the collected name.
    int32_t fontNumber_ = -1;
    int32_t fontGeneric_ = RTFGenericFamilyNil;
    std::u16string fontName_;

    std::vector<Ref<Color>> colors_; // null entries: "auto"
    std::array<int32_t, 3> colorComponents_ {};
    bool colorHasComponents_ = false;

    std::u16string characters_;
    std::vector<PendingRun> runs_;
    // What the latest run was last compared with. It is updated even when the run goes on, so the
    // attributes are not built again for the following characters.
    CharacterProperties runProperties_;
    // Starts true, so the first characters open a run and the buffer has no text outside a run.
    bool newRun_ = true;
    // Index of the first run of the open paragraph; endParagraph and finish() set the style from
    // here on.
    size_t paragraphFirstRun_ = 0;
    size_t paragraphStart_ = 0;
    // Keyed by font number, bold and italic. Looking up a face once and then sizing it keeps a
    // text with many sizes from repeating the search by name.
    std::map<std::tuple<int32_t, bool, bool>, Ref<Font>> faceCache_; // at 12 points
    std::map<std::tuple<int32_t, int32_t, bool, bool>, Ref<Font>> fontCache_;
    ParagraphProperties finalParagraph_; // the properties in effect when the document closed
    // With the value below, a memory of one entry: consecutive paragraphs with the same properties
    // share one style object.
    ParagraphProperties lastParagraph_;
    Value lastParagraphStyle_;
};

bool RTFReader::readControl(Control& control)
{
    if (pos_ >= bytes_.size()) return false;
    uint8_t c = bytes_[pos_];
    // A symbol is one byte and takes neither a parameter nor a delimiting space.
    if (!isLetter(c)) {
        ++pos_;
        control.symbol = c;
        return true;
    }
    size_t wordStart = pos_;
    while (pos_ < bytes_.size() && isLetter(bytes_[pos_])) ++pos_;
    // An over-long word is read whole but known to nobody.
    control.word = std::string_view(reinterpret_cast<const char*>(bytes_.data()) + wordStart,
        std::min(pos_ - wordStart, kMaxControlWordLength + 1));
    bool negative = false;
    // The minus sign belongs to the word only when a digit follows; otherwise it stays in place
    // and is read as text.
    if (pos_ < bytes_.size() && bytes_[pos_] == '-' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] >= '0'
        && bytes_[pos_ + 1] <= '9') {
        negative = true;
        ++pos_;
    }
    int64_t value = 0;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
        control.hasParameter = true;
        // Clamped as it grows, so any run of digits is read without overflow.
        value = std::min<int64_t>(value * 10 + (bytes_[pos_] - '0'), int64_t(INT32_MAX) + 1);
        ++pos_;
    }
    // The bound above is one past INT32_MAX so that the negative end of the range can be reached:
    // 99999999999 stops at 2147483648 and gives 2147483647, and with a minus sign -2147483648.
    control.parameter = clampTo32(negative ? -value : value);
    // A single space ends the word and is not text. In "\b  x" the first space is taken here and
    // the second is part of the document.
    if (pos_ < bytes_.size() && bytes_[pos_] == ' ') ++pos_;
    return true;
}

void RTFReader::openGroup()
{
    // Fallback characters are not counted across a brace, so a missing fallback cannot swallow
    // text outside its group.
    pendingSkip_ = 0;
    // Once one group is over the limit, those inside it are only counted, so that their closing
    // braces match them and not the groups on the stack.
    if (skippedDepth_ > 0 || stack_.size() >= kMaxDepth) {
        ++skippedDepth_;
        return;
    }
    stack_.push_back(stack_.empty() ? GroupState() : top());
}

void RTFReader::closeGroup()
{
    pendingSkip_ = 0;
    // Groups over the limit are the innermost ones, so they close first and leave the stack alone.
    if (skippedDepth_ > 0) {
        --skippedDepth_;
        return;
    }
    if (stack_.empty()) return;
    // Stores a last entry that has no semicolon, as in "{\f0 Arial}". Nested groups inherit the
    // font table destination, so this also serves entries with braces of their own.
    if (top().destination == Destination::FontTable && !fontName_.empty()) commitFont();
    // Saved before the pop because finish() may need the paragraph properties when the stack is
    // already empty.
    if (stack_.size() == 1) finalParagraph_ = top().paragraph;
    stack_.pop_back();
    if (stack_.empty()) finished_ = true;
}

Ref<AttributedString> RTFReader::read(size_t start)
{
    pos_ = start;
    while (pos_ < bytes_.size() && !finished_) {
        uint8_t c = bytes_[pos_++];
        // An escaped byte may continue a character begun by the one before it: in code page 932,
        // "\'82\'a0" is a single character. So the decoder is not flushed before such an escape.
        bool coded = c == '\\' && pos_ < bytes_.size() && bytes_[pos_] == '\'';
        // Flushing comes before the byte is handled, so that the replacement character lands in
        // the group, and with the properties, where the unfinished character stood.
        if (!coded && c < 0x80) flushDecoder();
        if (c == '{') {
            openGroup();
        } else if (c == '}') {
            closeGroup();
        } else if (c == '\\') {
            Control control;
            // A backslash as the last byte ends the reading; the text so far is still returned.
            if (!readControl(control)) break;
            handleControl(control);
        } else if (skippedDepth_ == 0 && !stack_.empty()) {
            textByte(c);
        }
    }
    // Matters when the input stops inside a group: an unfinished last character becomes U+FFFD
    // instead of vanishing.
    flushDecoder();
    return finish();
}

void RTFReader::handleControl(const Control& control)
{
    // \binN: N bytes of binary data, skipped wherever they stand.
    if (control.word == "bin") {
        // A missing, zero or negative count skips nothing. This word is handled before the depth
        // and destination tests because binary data can hold braces, which would upset the group
        // count even in a skipped group.
        size_t count = control.parameter > 0 ? size_t(control.parameter) : 0;
        pos_ += std::min(count, bytes_.size() - pos_);
        // The word and its data together count as one fallback character.
        if (pendingSkip_ > 0) --pendingSkip_;
        return;
    }
    if (skippedDepth_ > 0 || stack_.empty()) return;
    GroupState& group = top();
    if (control.word.empty()) {
        switch (control.symbol) {
        case '\'': {
            int high = pos_ < bytes_.size() ? hexDigit(bytes_[pos_]) : -1;
            int low = pos_ + 1 < bytes_.size() ? hexDigit(bytes_[pos_ + 1]) : -1;
            // With bad digits only the backslash and the quote are used up, and the bytes after
            // them are read as ordinary text.
            if (high < 0 || low < 0) return;
            pos_ += 2;
            // Tested after the digits are consumed, so a dropped fallback such as "\'92" leaves no
            // "92" in the text.
            if (pendingSkip_ > 0) {
                --pendingSkip_;
                return;
            }
            codedByte(uint8_t(high * 16 + low));
            return;
        }
        // Escaped characters go the way of plain bytes, so textByte does the fallback count and
        // the choice of destination for them.
        case '\\':
        case '{':
        case '}':
            textByte(control.symbol);
            return;
        case '*':
            // A group that readers may ignore: skipped whole (not the document itself).
            if (stack_.size() > 1) group.destination = Destination::Skip;
            return;
        default:
            break;
        }
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        switch (control.symbol) {
        // No-break space; the two cases below are the soft hyphen and the non-breaking hyphen.
        case '~':
            appendCharacters(u"\u00A0");
            return;
        case '-':
            appendCharacters(u"\u00AD");
            return;
        case '_':
            appendCharacters(u"\u2011");
            return;
        // A backslash before a line break acts as \par. For a CR LF pair the CR ends the paragraph
        // and textByte drops the LF, so one paragraph results, not two.
        case '\n':
        case '\r':
            if (group.destination == Destination::Text) endParagraph();
            return;
        default:
            return;
        }
    }

    std::string_view word = control.word;
    // Control words in a skipped group change no state, not even the document-wide code page or
    // default font. Its braces are still tracked by the main loop.
    if (group.destination == Destination::Skip) return;
    // A whole control word counts as one fallback character and has no other effect.
    if (pendingSkip_ > 0) {
        --pendingSkip_;
        return;
    }
    if (word == "u") {
        if (!control.hasParameter) return;
        int32_t v = control.parameter;
        if (v < 0) v += 65536; // values above 32767 are written negative
        if (v >= 0 && v <= 0xFFFF) {
            char16_t unit = char16_t(v);
            appendCharacters(std::u16string_view(&unit, 1));
        }
        pendingSkip_ = group.unicodeSkip;
        return;
    }
    if (word == "uc") {
        // Held in the group, so the old count returns when it closes. Without a parameter the
        // count is 0, and the limit keeps a huge number from swallowing the text that follows.
        group.unicodeSkip = std::clamp(control.parameter, 0, 16);
        return;
    }
    if (word == "ansicpg") {
        // A document names its code page once; a few changes are honoured, not one per word.
        if (codePageChanges_ < kMaxCodePageChanges) {
            ++codePageChanges_;
            // The decoder is shared by the whole document, so closing a group does not restore the
            // previous code page.
            decoder_.setCodePage(control.parameter);
        }
        return;
    }
    if (word == "deff") {
        // Only the number is kept; faceOf looks it up when text needs a font, so this may come
        // before the font table.
        defaultFont_ = control.parameter;
        return;
    }
    // The outermost group is kept out of this: if it became a table or a skipped destination, the
    // rest of the document would lose its text.
    if (stack_.size() > 1) {
        if (word == "fonttbl") {
            group.destination = Destination::FontTable;
            // Clears what an earlier table may have left, so that a stray name is not joined to
            // the first entry.
            fontNumber_ = -1;
            fontGeneric_ = RTFGenericFamilyNil;
            fontName_.clear();
            return;
        }
        if (word == "colortbl") {
            group.destination = Destination::ColorTable;
            colorHasComponents_ = false;
            colorComponents_ = {};
            return;
        }
        if (isSkippedDestination(word)) {
            group.destination = Destination::Skip;
            return;
        }
    }
    switch (group.destination) {
    case Destination::FontTable:
        handleFontTableWord(word, control.parameter);
        return;
    case Destination::ColorTable:
        handleColorTableWord(word, control.parameter);
        return;
    case Destination::Skip:
        return;
    case Destination::Text:
        break;
    }
    // Section and page breaks are kept as plain paragraph ends.
    if (word == "par" || word == "sect" || word == "page") {
        endParagraph();
        return;
    }
    if (char16_t c = characterOfWord(word)) {
        appendCharacters(std::u16string_view(&c, 1));
        return;
    }
    if (handleCharacterWord(word, control.hasParameter, control.parameter)) return;
    handleParagraphWord(word, control.hasParameter, control.parameter);
    // Anything else is a control word this reader does not know: ignored.
}

bool RTFReader::handleCharacterWord(std::string_view word, bool hasParameter, int32_t parameter)
{
    // Only the properties change here. appendCharacters compares them when text arrives, so
    // formatting switched on and off with nothing between leaves no empty run.
    CharacterProperties& p = top().character;
    // Toggles: the word alone or with a non-zero parameter switches on, with 0 off.
    bool on = !hasParameter || parameter != 0;
    if (word == "plain") {
        // Also returns the font number to -1, so the text falls back to the document's default
        // font.
        p = CharacterProperties();
    } else if (word == "f") {
        p.font = parameter;
    } else if (word == "fs") {
        p.halfPoints = hasParameter ? parameter : 24;
    } else if (word == "b") {
        p.bold = on;
    } else if (word == "i") {
        p.italic = on;
    } else if (word == "ul") {
        p.underline = on ? UnderlineStyleSingle : UnderlineStyleNone;
    } else if (word == "uldb") {
        p.underline = on ? UnderlineStyleDouble : UnderlineStyleNone;
    } else if (word == "ulnone") {
        p.underline = UnderlineStyleNone;
    } else if (word == "strike") {
        p.strike = on;
    } else if (word == "outl") {
        p.outline = on;
    } else if (word == "cf") {
        p.foreground = parameter;
    } else if (word == "cb" || word == "highlight") {
        p.background = parameter;
    } else if (word == "expnd") {
        // A quarter point is 5 twips: \expnd8 gives 40 twips, which attributesOf turns into 2
        // points.
        p.kernTwips = clampTo32(int64_t(parameter) * 5); // quarter points
    } else if (word == "expndtw") {
        p.kernTwips = parameter;
    } else if (word == "up") {
        // Without a parameter the shift is 6 half points, or 3 points. Raising and lowering share
        // one field, so the later word wins.
        p.baselineHalfPoints = hasParameter ? parameter : 6;
    } else if (word == "dn") {
        // Negated in 64 bits because the lowest 32-bit value has no positive counterpart.
        p.baselineHalfPoints = clampTo32(-int64_t(hasParameter ? parameter : 6));
    } else {
        // Tells the caller to try the word as a paragraph word.
        return false;
    }
    return true;
}

bool RTFReader::handleParagraphWord(std::string_view word, bool hasParameter, int32_t parameter)
{
    // These settings take effect through the values in force when the paragraph ends, so a word in
    // the middle of a paragraph still applies to the whole of it.
    ParagraphProperties& p = top().paragraph;
    if (word == "pard") {
        p = ParagraphProperties();
    } else if (word == "ql") {
        p.alignment = TextAlignmentLeft;
    } else if (word == "qr") {
        p.alignment = TextAlignmentRight;
    } else if (word == "qc") {
        p.alignment = TextAlignmentCenter;
    } else if (word == "qj") {
        p.alignment = TextAlignmentJustified;
    } else if (word == "sl") {
        // Stored raw, because its meaning depends on \slmult, which may come before or after it;
        // paragraphStyleOf combines the two.
        p.lineSpacing = parameter;
    } else if (word == "slmult") {
        p.lineMultiple = !hasParameter || parameter != 0;
    } else if (word == "sa") {
        p.spaceAfter = parameter;
    } else if (word == "sb") {
        p.spaceBefore = parameter;
    } else if (word == "li") {
        p.leftIndent = parameter;
    } else if (word == "ri") {
        p.rightIndent = parameter;
    } else if (word == "fi") {
        p.firstIndent = parameter;
    } else if (word == "tx") {
        // Stops are kept in the order written and sorted later; those past the limit are dropped.
        if (p.tabs.size() < kMaxTabStops) p.tabs.push_back(parameter);
    } else {
        return false;
    }
    return true;
}

void RTFReader::handleFontTableWord(std::string_view word, int32_t parameter)
{
    if (word == "f") {
        // A new number also ends the previous entry, so a missing semicolon does not join two
        // names.
        if (!fontName_.empty()) commitFont();
        fontNumber_ = parameter;
        fontGeneric_ = RTFGenericFamilyNil;
        return;
    }
    // A word that names no family leaves the one already found in place.
    if (int32_t generic = rtfGenericFamilyOfWord(word); generic != RTFGenericFamilyUnknown) fontGeneric_ = generic;
}

void RTFReader::handleColorTableWord(std::string_view word, int32_t parameter)
{
    int index = word == "red" ? 0 : word == "green" ? 1 : word == "blue" ? 2 : -1;
    if (index < 0) return;
    colorComponents_[size_t(index)] = std::clamp(parameter, 0, 255);
    // Separates an empty entry from black, whose components are also zero: ";" alone stores a null
    // colour, while "\red0\green0\blue0;" stores black.
    colorHasComponents_ = true;
}

void RTFReader::commitFont()
{
    // A name with no valid number before it is dropped. A number used twice keeps the later entry.
    if (fontNumber_ >= 0) {
        std::string name = utf8FromUTF16(fontName_);
        // Names are written with trailing blanks now and then.
        while (!name.empty() && name.back() == ' ') name.pop_back();
        fonts_[fontNumber_] = FontEntry { std::move(name), fontGeneric_ };
    }
    fontName_.clear();
    fontNumber_ = -1;
}

void RTFReader::commitColor()
{
    // The position in the list is the index used by \cf and \cb, so empty entries must be stored
    // too. After ";\red255\green0\blue0;" index 0 is null and index 1 is red.
    colors_.push_back(colorHasComponents_
            ? Color::createSRGB(colorComponents_[0] / 255.0, colorComponents_[1] / 255.0, colorComponents_[2] / 255.0)
            : nullptr);
    colorHasComponents_ = false;
    colorComponents_ = {};
}

void RTFReader::textByte(uint8_t byte)
{
    GroupState& group = top();
    if (pendingSkip_ > 0) {
        --pendingSkip_;
        return;
    }
    switch (group.destination) {
    case Destination::Skip:
        return;
    case Destination::ColorTable:
        // Colour values come from control words; of the plain bytes here only the semicolon, which
        // ends an entry, counts.
        if (byte == ';') commitColor();
        return;
    case Destination::FontTable:
        if (byte == ';') {
            commitFont();
            return;
        }
        break;
    case Destination::Text:
        break;
    }
    // Line breaks in the source only wrap the file; paragraph ends come from control words and the
    // escaped line break.
    if (byte == '\r' || byte == '\n') return;
    if (byte == '\t') {
        appendCharacters(u"\t");
        return;
    }
    if (byte < 0x20) return;
    codedByte(byte);
}

void RTFReader::codedByte(uint8_t byte)
{
    Destination d = top().destination;
    // Bytes for other destinations do not reach the decoder, so they cannot leave half a character
    // pending for the text.
    if (d != Destination::Text && d != Destination::FontTable) return;
    // The result is empty while a multi-byte character is incomplete; appendCharacters then adds
    // nothing and starts no run.
    appendCharacters(decoder_.decodeOne(byte));
}

void RTFReader::appendCharacters(std::u16string_view units)
{
    if (stack_.empty()) return;
    GroupState& group = top();
    if (group.destination == Destination::FontTable) {
        // Limits the name in UTF-16 units; what goes past the limit is cut and the entry is still
        // stored.
        if (fontName_.size() < kMaxFontNameLength)
            fontName_.append(units.substr(0, kMaxFontNameLength - fontName_.size()));
        return;
    }
    if (group.destination != Destination::Text || units.empty()) return;
    // Equal properties take the short way, which spares building a dictionary for each character.
    if (newRun_ || !(group.character == runProperties_)) {
        runProperties_ = group.character;
        Dictionary attributes = attributesOf(runProperties_);
        if (!newRun_ && !runs_.empty() && runs_.back().attributes == attributes) {
            // Properties that read as the same attributes: the run goes on.
        } else {
            // The run is pushed with its start as a provisional end, which is corrected once the
            // characters are in the buffer.
            runs_.push_back({ characters_.size(), std::move(attributes) });
        }
        newRun_ = false;
    }
    characters_.append(units);
    runs_.back().end = characters_.size();
}

void RTFReader::endParagraph()
{
    // The line break goes in before the style is set, so it belongs to the paragraph it ends, and
    // even an empty paragraph has a run to carry its style.
    appendCharacters(u"\n");
    // The paragraph's style is the one in effect at its end, set on every run it holds.
    Value style = paragraphStyleOf(top().paragraph);
    for (size_t r = paragraphFirstRun_; r < runs_.size(); ++r) {
        if (style.isNull())
            runs_[r].attributes.remove(ParagraphStyleAttributeName);
        else
            runs_[r].attributes.set(ParagraphStyleAttributeName, style);
    }
    // The next paragraph begins after the runs just styled, so a run gets its paragraph style once
    // and the total work stays linear.
    paragraphFirstRun_ = runs_.size();
    paragraphStart_ = characters_.size();
    newRun_ = true;
}

Ref<Font> RTFReader::faceOf(int32_t number, bool bold, bool italic)
{
    auto key = std::make_tuple(number, bold, italic);
    if (auto found = faceCache_.find(key); found != faceCache_.end()) return found->second;
    const double size = 12;
    uint32_t traits = (bold ? uint32_t(FontTraitBold) : 0u) | (italic ? uint32_t(FontTraitItalic) : 0u);
    const uint32_t styleMask = FontTraitBold | FontTraitItalic;
    auto entry = fonts_.find(number);
    // Covers both -1 and numbers missing from the table. If the default is not there either, the
    // user font below is used.
    if (entry == fonts_.end()) entry = fonts_.find(defaultFont_);
    Ref<Font> font;
    if (entry != fonts_.end()) {
        const FontEntry& e = entry->second;
        if (!e.name.empty()) {
            font = Font::createWithFamily(e.name, traits, size);
            // A name that is no installed family (a face's name, or a font this machine lacks)
            // keeps the name, drawn with the face that stands in for it.
            if (!font) font = Font::createWithName(e.name, size);
        } else if (const char* generic = rtfFallbackFontNameOfGenericFamily(e.generic)) {
            // The entry has no name, so its generic family picks the font.
            font = Font::createWithName(generic, size);
        }
    }
    if (!font) font = FontManager::shared().userFontOfSize(size);
    // A face found by name or as a fallback may not have the wanted weight or slant. The mask
    // compares both traits, so an unwanted bold counts as a mismatch too; if no such copy can be
    // made, the face stays as it is.
    if (font && (font->symbolicTraits() & styleMask) != traits)
        if (Ref<Font> styled = font->createCopyWithSymbolicTraits(0, nullptr, traits, styleMask)) font = styled;
    // Kept for the rest of the read, even when null, so a number keeps the face found at its first
    // use.
    faceCache_.emplace(key, font);
    return font;
}

Ref<Font> RTFReader::fontOf(const CharacterProperties& p)
{
    auto key = std::make_tuple(p.font, p.halfPoints, p.bold, p.italic);
    if (auto found = fontCache_.find(key); found != fontCache_.end()) return found->second;
    Ref<Font> face = faceOf(p.font, p.bold, p.italic);
    Ref<Font> font;
    if (face) {
        // \fs21 means 10.5 points. The size comes from the document, so it goes through the font
        // manager's rule before a font is made.
        double size = FontManager::usableFontSize(p.halfPoints / 2.0);
        // A face that carries stored names passes them on to the sized font, so the name from the
        // document is not lost to that of the face drawn in its place.
        font = face->hasStoredNames() ? Font::createWithStoredNames(
                   face->graphicsFont(), face->fontName(), face->familyName(), face->displayName(), size)
                                      : Font::createWithGraphicsFont(face->graphicsFont(), size);
    }
    fontCache_.emplace(key, font);
    return font;
}

Dictionary RTFReader::attributesOf(const CharacterProperties& p)
{
    // Settings at their defaults add no entry. Two different property sets can therefore give
    // equal dictionaries, which appendCharacters uses to continue a run.
    Dictionary d;
    if (Ref<Font> font = fontOf(p)) d.set(FontAttributeName, Value(font));
    if (p.underline != UnderlineStyleNone) d.set(UnderlineStyleAttributeName, Value(p.underline));
    if (p.strike) d.set(StrikethroughStyleAttributeName, Value(int64_t(UnderlineStyleSingle)));
    if (p.outline) d.set(StrokeWidthAttributeName, Value(3.0));
    // Indexes out of the table mean no colour.
    auto color = [&](int32_t index) -> Ref<Color> {
        return index >= 0 && size_t(index) < colors_.size() ? colors_[size_t(index)] : nullptr;
    };
    if (Ref<Color> c = color(p.foreground)) d.set(ForegroundColorAttributeName, Value(c));
    if (Ref<Color> c = color(p.background)) d.set(BackgroundColorAttributeName, Value(c));
    // Twips become points by dividing by 20: 40 gives 2.0.
    if (p.kernTwips != 0) d.set(KernAttributeName, Value(p.kernTwips / 20.0));
    if (p.baselineHalfPoints != 0) d.set(BaselineOffsetAttributeName, Value(p.baselineHalfPoints / 2.0));
    return d;
}

Value RTFReader::paragraphStyleOf(const ParagraphProperties& p)
{
    // A null value tells the callers that the paragraph needs no style attribute.
    if (p == ParagraphProperties()) return {};
    if (!lastParagraphStyle_.isNull() && p == lastParagraph_) return lastParagraphStyle_;
    auto style = MutableParagraphStyle::create();
    style->setAlignment(p.alignment);
    if (p.lineMultiple) {
        // With \sl360 and \slmult1 the multiple is 360 / 240 = 1.5. Zero or negative spacing sets
        // no multiple.
        if (p.lineSpacing > 0) style->setLineHeightMultiple(p.lineSpacing / 240.0);
    } else if (p.lineSpacing > 0) {
        style->setMinimumLineHeight(p.lineSpacing / 20.0);
    } else if (p.lineSpacing < 0) {
        // Equal minimum and maximum fix the height: \sl-240 gives exactly 12 points, while \sl240
        // above sets only a minimum of 12.
        style->setMinimumLineHeight(-(p.lineSpacing / 20.0));
        style->setMaximumLineHeight(-(p.lineSpacing / 20.0));
    }
    style->setParagraphSpacing(std::max(0.0, p.spaceAfter / 20.0));
    style->setParagraphSpacingBefore(std::max(0.0, p.spaceBefore / 20.0));
    style->setHeadIndent(std::max(0.0, p.leftIndent / 20.0));
    // The first line is relative to the left indent: \li720 with \fi-360 gives 36 points for the
    // paragraph and 18 for its first line. The sum is made in 64 bits so that two extreme values
    // cannot overflow.
    style->setFirstLineHeadIndent(std::max(0.0, (int64_t(p.leftIndent) + p.firstIndent) / 20.0));
    // A negative tail indent is measured from the far edge, so \ri720 becomes -36.
    style->setTailIndent(p.rightIndent > 0 ? -(p.rightIndent / 20.0) : 0.0);
    if (!p.tabs.empty()) {
        std::vector<int32_t> tabs = p.tabs;
        std::sort(tabs.begin(), tabs.end());
        std::vector<Ref<TextTab>> stops;
        for (int32_t t : tabs)
            if (t >= 0) stops.push_back(make<TextTab>(TextTab::LeftTab, float(t / 20.0)));
        style->setTabStops(std::move(stops));
    }
    lastParagraph_ = p;
    lastParagraphStyle_ = Value(style->copyObject());
    return lastParagraphStyle_;
}

// An attributed string made straight from runs that this reader already knows to be whole and
// ordered, without the per-edit work of a mutable string.
class RunsString : public AttributedString {
public:
    // Expects runs in order of their ends, the last one ending at the length of the characters. It
    // fills the fields of the base class directly.
    void take(std::u16string characters, std::vector<PendingRun> runs)
    {
        characters_ = std::move(characters);
        runs_.clear();
        runs_.reserve(runs.size());
        for (PendingRun& run : runs) {
            if (!runs_.empty() && runs_.back().end == run.end) continue;
            // Merging waits until here because the paragraph styles are part of the comparison and
            // are known only now. It can also join runs across a paragraph end.
            if (!runs_.empty() && runs_.back().attributes == run.attributes)
                runs_.back().end = run.end;
            else
                runs_.push_back({ run.end, std::move(run.attributes) });
        }
    }
};

Ref<AttributedString> RTFReader::finish()
{
    // The last paragraph, when it has no mark of its end.
    if (characters_.size() > paragraphStart_) {
        // The stack is empty when the document closed properly; when the input was cut short, the
        // innermost open group still holds the properties.
        Value style = paragraphStyleOf(stack_.empty() ? finalParagraph_ : top().paragraph);
        if (!style.isNull())
            for (size_t r = paragraphFirstRun_; r < runs_.size(); ++r)
                runs_[r].attributes.set(ParagraphStyleAttributeName, style);
    }
    auto built = make<RunsString>();
    built->take(std::move(characters_), std::move(runs_));
    // The helper serves only to carry the runs; callers get a string made from it.
    return AttributedString::createWithAttributedString(*built);
}

} // namespace

// MARK: Code pages

CodePageDecoder::CodePageDecoder() { setCodePage(1252); }

CodePageDecoder::~CodePageDecoder()
{
    if (converter_) g_iconv_close(static_cast<GIConv>(converter_));
}

void CodePageDecoder::setCodePage(int32_t codePage)
{
    // Repeating the current page keeps its converter, its table and any pending bytes.
    if (codePage == codePage_ && (converter_ || codePage == 1252)) return;
    if (converter_) g_iconv_close(static_cast<GIConv>(converter_));
    converter_ = nullptr;
    // Pending bytes and cached results belong to the old page and would be misread under the new
    // one.
    pending_.clear();
    table_.fill(kUnknown);
    codePage_ = codePage;
    if (codePage == 1252) return; // the shared table
    std::string name = codePage == 10000 ? "MACINTOSH"
        : codePage == 65001              ? "UTF-8"
        : codePage > 0                   ? "CP" + std::to_string(codePage)
                                         : "";
    // Zero and negative pages have no name and are treated like a failed open, which iconv reports
    // as -1.
    GIConv cd = name.empty() ? GIConv(-1) : g_iconv_open("UTF-8", name.c_str());
    if (cd == GIConv(-1)) {
        // The converter stays null, and decodeOne takes that as the sign to use the Windows-1252
        // table.
        codePage_ = 1252; // a code page this machine cannot read: the default one
        return;
    }
    converter_ = cd;
}

// Windows-1252 byte by byte, through GLib's converter; bytes it leaves undefined read as U+FFFD.
const std::array<char16_t, 256>& windows1252Table()
{
    // Built at the first call and shared from then on; C++ makes the initialization of a local
    // static run once even with several threads.
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t {};
        for (int b = 0; b < 256; ++b) {
            t[size_t(b)] = 0xFFFD;
            if (b < 0x80) {
                t[size_t(b)] = char16_t(b);
                continue;
            }
            char in = char(b);
            gsize written = 0;
            // Two names are tried because iconv implementations differ in the ones they know.
            gchar* out = g_convert(&in, 1, "UTF-8", "WINDOWS-1252", nullptr, &written, nullptr);
            if (!out) out = g_convert(&in, 1, "UTF-8", "CP1252", nullptr, &written, nullptr);
            if (out) {
                std::u16string units = utf16FromUTF8(std::string_view(out, written));
                if (units.size() == 1) t[size_t(b)] = units[0];
                g_free(out);
            }
        }
        return t;
    }();
    return table;
}

std::u16string CodePageDecoder::decodeOne(uint8_t byte)
{
    // ASCII skips the converter, but only when nothing is pending: in a double-byte page such a
    // byte can be the second half of a character.
    if (pending_.empty() && byte < 0x80) return std::u16string(1, char16_t(byte));
    if (!converter_) return std::u16string(1, windows1252Table()[byte]);
    // A byte already known to be a whole character by itself comes from the table. Lead bytes are
    // excluded because their meaning depends on what follows.
    if (pending_.empty() && table_[byte] != kUnknown && table_[byte] != kLead)
        return std::u16string(1, char16_t(table_[byte]));
    pending_.push_back(char(byte));
    GIConv cd = static_cast<GIConv>(converter_);
    // Returns the converter to its initial state, since the pending bytes are converted again from
    // their start at each call.
    g_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char out[32];
    gchar* inPtr = pending_.data();
    gsize inLeft = pending_.size();
    gchar* outPtr = out;
    gsize outLeft = sizeof out;
    gsize result = g_iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (result != gsize(-1) && inLeft == 0) {
        std::u16string units = utf16FromUTF8(std::string_view(out, sizeof out - outLeft));
        // Only results of a single byte are cached, as only these depend on nothing else.
        if (pending_.size() == 1 && units.size() == 1) table_[byte] = units[0];
        pending_.clear();
        return units;
    }
    // EINVAL means the input stops within a character, so the bytes wait for the next call. In
    // code page 932, 0x82 returns nothing and a following 0xA0 completes U+3042. The limit of 4
    // keeps the wait from going on forever.
    if (errno == EINVAL && pending_.size() < 4) {
        if (pending_.size() == 1) table_[byte] = kLead;
        return {}; // the start of a longer character
    }
    // An invalid sequence is dropped whole and gives one replacement character, however many bytes
    // it had.
    pending_.clear();
    return u"\uFFFD";
}

std::u16string CodePageDecoder::takePending()
{
    if (pending_.empty()) return {};
    pending_.clear();
    return u"\uFFFD";
}

// MARK: Reading

bool hasRTFSignature(std::span<const uint8_t> bytes) { return rtfDocumentStart(bytes) != std::string_view::npos; }

size_t rtfDocumentStart(std::span<const uint8_t> bytes)
{
    std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t at = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) ++at;
    // The offset is that of the brace, so the reader opens the outermost group itself and then
    // ignores \rtf as an unknown word.
    return s.substr(at).starts_with("{\\rtf") ? at : std::string_view::npos;
}

Ref<AttributedString> attributedStringFromRTF(std::span<const uint8_t> bytes, Error* error)
{
    size_t start = rtfDocumentStart(bytes);
    if (start == std::string_view::npos) {
        setError(error, Error(CocoaErrorDomain, FileReadCorruptFileError, "The data is not an RTF document."));
        return nullptr;
    }
    return RTFReader(bytes).read(start);
}

Ref<AttributedString> attributedStringFromFileContents(std::span<const uint8_t> bytes, const Dictionary& attributes)
{
    // The given attributes are for plain text; a document read as RTF brings its own.
    if (hasRTFSignature(bytes))
        if (Ref<AttributedString> text = attributedStringFromRTF(bytes)) return text;
    std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Tried before UTF-16, which is unambiguous because 0xFF and 0xFE do not occur in valid UTF-8.
    // GLib's check also fails on a zero byte. Empty input passes and gives an empty string.
    if (g_utf8_validate_len(s.data(), s.size(), nullptr)) {
        if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
        return AttributedString::createWithUTF8(s, attributes);
    }
    if (s.size() >= 2
        && ((uint8_t(s[0]) == 0xFF && uint8_t(s[1]) == 0xFE) || (uint8_t(s[0]) == 0xFE && uint8_t(s[1]) == 0xFF))) {
        bool little = uint8_t(s[0]) == 0xFF;
        std::u16string units;
        units.reserve(s.size() / 2);
        // Starts after the byte-order mark, and the bound leaves an odd last byte for the line
        // below the loop.
        for (size_t i = 2; i + 1 < s.size(); i += 2) {
            uint8_t a = uint8_t(s[i]), b = uint8_t(s[i + 1]);
            // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
            units.push_back(char16_t(little ? (b << 8 | a) : (a << 8 | b)));
        }
        if (s.size() % 2) units.push_back(0xFFFD); // a last half unit
        return AttributedString::create(std::move(units), attributes);
    }
    // The last resort accepts any bytes: each becomes one unit, so the text has as many units as
    // the file has bytes.
    const std::array<char16_t, 256>& table = windows1252Table();
    std::u16string units;
    units.reserve(s.size());
    for (char c : s) units.push_back(table[uint8_t(c)]);
    return AttributedString::create(std::move(units), attributes);
}

} // namespace plat
