// Attributed strings: UTF-16 text with runs of attributes (name → value dictionaries), the form in
// which styled text is kept, edited, stored and laid out.
//
//   auto text = plat::MutableAttributedString::create(u"Hello world");
//   text->addAttribute(plat::FontAttributeName, plat::Font::createWithName("DejaVuSans", 14),
//       { 0, 5 });
//   plat::Range run;
//   plat::Dictionary attrs = text->attributesAtIndex(2, &run);   // run = {0, 5}
//
// Positions and ranges count UTF-16 units. Every range is clipped to the string: a range past
// the end is cut at the end; an empty range at or past the end touches nothing. A lone surrogate
// stays a unit of the string (so run lengths hold), and reads as U+FFFD wherever the text leaves
// as UTF-8. Neighbouring runs with equal dictionaries are merged on every change, so the range a
// query answers is the longest one with those attributes.
//
// Attribute values are plat::Values (fonts, colours, paragraph styles, shadows are objects;
// kerning and stroke widths numbers). The attribute names below are the stored names.
//
// Keyed archive (Coding): "NSString" (UTF-8), "NSAttributes" (array of the distinct attribute
// dictionaries), "NSAttributeInfo" (data: per run its length in UTF-16 units and its index into
// "NSAttributes", each as unsigned LEB128). Every attribute is archived, whatever its name.
// Decoding fails when the lengths do not add up to the string's, an index is out of range or the
// data is malformed.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The stored attribute names.
inline constexpr const char* FontAttributeName = "NSFont";
inline constexpr const char* ForegroundColorAttributeName = "NSColor";
inline constexpr const char* BackgroundColorAttributeName = "NSBackgroundColor";
inline constexpr const char* ParagraphStyleAttributeName = "NSParagraphStyle";
inline constexpr const char* KernAttributeName = "NSKern";
inline constexpr const char* LigatureAttributeName = "NSLigature";
inline constexpr const char* StrokeWidthAttributeName = "NSStrokeWidth";
inline constexpr const char* StrokeColorAttributeName = "NSStrokeColor";
inline constexpr const char* UnderlineStyleAttributeName = "NSUnderline";
inline constexpr const char* UnderlineColorAttributeName = "NSUnderlineColor";
inline constexpr const char* StrikethroughStyleAttributeName = "NSStrikethrough";
inline constexpr const char* StrikethroughColorAttributeName = "NSStrikethroughColor";
inline constexpr const char* ShadowAttributeName = "NSShadow";
inline constexpr const char* SuperscriptAttributeName = "NSSuperScript";
inline constexpr const char* BaselineOffsetAttributeName = "NSBaselineOffset";
inline constexpr const char* ObliquenessAttributeName = "NSObliqueness";
inline constexpr const char* ExpansionAttributeName = "NSExpansion";
inline constexpr const char* ToolTipAttributeName = "NSToolTip";
inline constexpr const char* LinkAttributeName = "NSLink";
inline constexpr const char* AttachmentAttributeName = "NSAttachment";

// Underline and strikethrough styles (the low byte) and patterns.
enum UnderlineStyle : int64_t {
    UnderlineStyleNone = 0x00,
    UnderlineStyleSingle = 0x01,
    UnderlineStyleThick = 0x02,
    UnderlineStyleDouble = 0x09,
};

// The character that stands for an attachment.
inline constexpr char16_t AttachmentCharacter = 0xFFFC;

class AttributedString : public Object, public Coding {
    QUOR_OBJECT(AttributedString, Object)
public:
    AttributedString() = default;
    static Ref<AttributedString> create(std::u16string characters = {}, const Dictionary& attributes = {});
    // From UTF-8; invalid bytes become U+FFFD, one unit each.
    static Ref<AttributedString> createWithUTF8(std::string_view text, const Dictionary& attributes = {});
    static Ref<AttributedString> createWithAttributedString(const AttributedString& other);

    size_t length() const { return characters_.size(); }
    const std::u16string& characters() const { return characters_; }
    // The text as UTF-8 (lone surrogates as U+FFFD).
    std::string string() const;

    // The attributes at `index` (an index at or past the end: empty, range {length, 0}).
    // `effectiveRange` gets the longest range with the same attributes, within `limit` when
    // given.
    const Dictionary& attributesAtIndex(
        size_t index, Range* effectiveRange = nullptr, const Range* limit = nullptr) const;
    // The value of one attribute (null when absent); the effective range is the longest one
    // over which that attribute's value is equal.
    Value attributeAtIndex(
        std::string_view name, size_t index, Range* effectiveRange = nullptr, const Range* limit = nullptr) const;
    Ref<AttributedString> attributedSubstringFromRange(Range range) const;
    bool isEqualToAttributedString(const AttributedString* other) const;
    // Calls `fn` for each run meeting `range` (clipped to it).
    void forEachRun(Range range, const std::function<void(Range, const Dictionary&)>& fn) const;
    size_t numberOfRuns() const { return runs_.size(); }

    // Counts every mutation; renderers compare it to see a string changed under them.
    uint64_t changeCount() const { return changeCount_; }

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override;
    Ref<Object> copyObject() const override;
    Ref<Object> mutableCopyObject() const override;

    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

protected:
    struct Run {
        size_t end = 0; // one past the run's last unit
        Dictionary attributes;
    };
    // The run holding `index` (index < length).
    size_t runIndexAt(size_t index) const;
    Range clipped(Range range) const;
    static const std::vector<Run>& runsOf(const AttributedString& s) { return s.runs_; }
    // This string's characters and runs made those of `other` (for the makers of subclasses).
    void assignContents(const AttributedString& other)
    {
        characters_ = other.characters_;
        runs_ = other.runs_;
    }

    std::u16string characters_;
    std::vector<Run> runs_; // empty exactly when the string is
    uint64_t changeCount_ = 0;
};

class MutableAttributedString : public AttributedString {
    QUOR_OBJECT(MutableAttributedString, AttributedString)
public:
    MutableAttributedString() = default;
    static Ref<MutableAttributedString> create(std::u16string characters = {}, const Dictionary& attributes = {});
    static Ref<MutableAttributedString> createWithUTF8(std::string_view text, const Dictionary& attributes = {});
    static Ref<MutableAttributedString> createWithAttributedString(const AttributedString& other);

    // New characters take the attributes of the first replaced character, else of the one
    // before, else of the one after.
    void replaceCharactersInRange(Range range, std::u16string_view characters);
    void replaceCharactersInRange(Range range, std::string_view utf8);
    void replaceCharactersInRange(Range range, const AttributedString& replacement);
    void deleteCharactersInRange(Range range) { replaceCharactersInRange(range, std::u16string_view()); }
    void insertAttributedString(const AttributedString& string, size_t index)
    {
        replaceCharactersInRange({ index, 0 }, string);
    }
    void appendAttributedString(const AttributedString& string) { replaceCharactersInRange({ length(), 0 }, string); }
    void setAttributedString(const AttributedString& string);

    void setAttributes(const Dictionary& attributes, Range range);
    void addAttribute(std::string_view name, const Value& value, Range range);
    void addAttributes(const Dictionary& attributes, Range range);
    void removeAttribute(std::string_view name, Range range);

    // Font trait changes (FontManager's masks: bold 2, unbold 4, italic 1, unitalic 0x1000000,
    // expanded 32, condensed 64) applied run by run to the fonts of the range.
    void applyFontTraits(uint64_t traitMask, Range range);
    // Each run's paragraph style copied with the alignment set.
    void setAlignment(int64_t alignment, Range range);

    // Batches edits: storage tells its layout managers once, at the outermost end.
    virtual void beginEditing();
    virtual void endEditing();

    Ref<Object> copyObject() const override;

protected:
    // Every mutation ends here with what it changed: `edited` is the range the change now
    // covers, `delta` the change in length, `characters` whether characters (not only
    // attributes) changed. The storage records it for its layout managers.
    virtual void edited(bool characters, Range edited, ptrdiff_t delta);
    void mergeRuns();
    // Runs split at the range's ends, `change` applied to each dictionary inside, runs merged
    // again and the attribute edit recorded.
    void changeAttributes(Range range, const std::function<void(Dictionary&)>& change);

    int editingDepth_ = 0;
};

} // namespace plat
