// The styled-text store of every text-bearing card object: characters with fonts, colours,
// paragraph styles, outlines, shadows and gradients in a text storage, every attribute answered
// for the whole text (with whether it is mixed), every change one undoable step on the parent's
// undo manager.
//
// The storage is never empty: while the text has no characters it holds one blank, the dummy
// string, carrying the typing attributes, so that getters, setters and sizes work on an empty
// text as on a real one and the attributes chosen for an empty text are kept and stored.
//
// Every attribute change works on the whole text. When the attribute has one value over the text,
// the undo re-applies the old value; when the values are mixed, the undo restores a copy of the
// whole attributed text. Undo and redo run only the primitive that was registered: the store
// posts its notification and tells the parent's will/did reports, never the three named reports.
//
// Stored keys: "serializedText" (with its two representations, "-EXMultiRepresentations"),
// "_textStorageContainsDummyString", "backgroundColor" (the same, absent without a colour) and
// "_hasBackgroundColor"; none when copying a style. A plain string under "serializedText" (the
// form the plain-text store wrote) reads as that text in the null attributes.
//
// Undo action names are the caller's; an empty name registers the undo without naming it.
// Setters refuse values that are not finite (and font sizes that are not positive): nothing
// changes and nothing is registered.
#pragma once

#include "deckcore/text/KXCoreTextInterface.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Shadow.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/TextStorage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plat {
class FontConverter;
class UndoManager;
} // namespace plat
class KXAttributesConverter;
class KXAttributedStringReplacements;
class KXCoreText;

// Attribute names the store writes besides the platform's: each run's stroke width and colour
// kept while an outline is edited live.
inline constexpr const char* KXTemporaryStrokeWidthAttributeName = "KXTemporaryStrokeWidthAttributeName";
inline constexpr const char* KXTemporaryStrokeColorAttributeName = "KXTemporaryStrokeColorAttributeName";

// Posted on the default centre with the store as object after every change of characters, and
// after every change of attributes (loading posts neither).
inline constexpr const char* KXCoreTextDidChangeTextNotification = "KXCoreTextDidChangeTextNotification";
inline constexpr const char* KXCoreTextDidChangeAttributesNotification = "KXCoreTextDidChangeAttributesNotification";

// The text-block attribute keys a parent hears.
inline constexpr const char* KXCoreTextBackgroundColorKey = "quorTextBackgroundColor";
inline constexpr const char* KXCoreTextHasBackgroundKey = "hasBackground";

// How a text object's size follows its text; the text object fills it.
struct KXTextObjectAutoresizingOptions {
    float width = 0;
    float height = 0;
    // The width (height) is the user's.
    bool fixedWidth = false;
    bool fixedHeight = false;
};

// The owner of a store. The four optional reports are told only when `optionalTextReports`
// names them (asked once, when the parent is set).
class KXCoreTextParent {
public:
    enum OptionalReport : uint32_t {
        WillChangeText = 1,
        DidChangeText = 2,
        WillChangeAttributes = 4,
        DidChangeAttributes = 8,
    };

    virtual ~KXCoreTextParent() = default;
    virtual plat::UndoManager* undoManager() = 0;
    // The characters were replaced.
    virtual void textDidChangeTextWithUndoActionName(KXCoreText* text, const std::string& actionName) = 0;
    // A character attribute changed (an empty name: the whole attributed text was replaced as an
    // attribute change); `affectingSize` says whether the text's size may have changed.
    virtual void textDidChangeAttributeAffectingSizeWithUndoActionName(
        KXCoreText* text, const std::string& attribute, bool affectingSize, const std::string& actionName)
        = 0;
    // A text-block attribute changed: KXCoreTextBackgroundColorKey or KXCoreTextHasBackgroundKey.
    virtual void textDidChangeTextBlockAttributeWithUndoActionName(
        KXCoreText* text, const std::string& attribute, const std::string& actionName)
        = 0;

    // Which of the four reports below this parent wants (a mask of OptionalReport).
    virtual uint32_t optionalTextReports() const { return 0; }
    virtual void textWillChangeText(KXCoreText*) { }
    virtual void textDidChangeText(KXCoreText*) { }
    virtual void textWillChangeAttributes(KXCoreText*) { }
    virtual void textDidChangeAttributes(KXCoreText*) { }
};

class KXCoreText : public plat::Object, public EXKeyValueCoding, public virtual KXCoreMutableTextInterface {
    QUOR_OBJECT(KXCoreText, plat::Object)
public:
    // Empty, in the null attributes.
    KXCoreText();

    // MARK: Making stores
    // Empty, with the typing attributes of `source` (a dictionary, an attributed string, a store;
    // null: the null attributes).
    static plat::Ref<KXCoreText> createWithAttributes(const plat::Value& source);
    // With those characters (an empty string: empty in the null attributes).
    static plat::Ref<KXCoreText> createWithAttributedString(const plat::AttributedString& string);
    // `string` in the attributes of `source` (an empty string: empty with them).
    static plat::Ref<KXCoreText> createWithStringAttributes(const std::string& string, const plat::Value& source);
    // Any text: a store, an attributed string, an object with a text storage; empty texts give
    // an empty store with their attributes.
    static plat::Ref<KXCoreText> createWithText(const plat::Value& text);
    // A copy of `string`'s characters and attributes, with that dummy flag.
    static plat::Ref<KXCoreText> createWithAttributedStringDummyString(
        const plat::AttributedString& string, bool dummy);

    // MARK: Parent
    KXCoreTextParent* parent() const { return parent_; }
    // Not retained; the parent's optional reports are asked once here.
    void setParent(KXCoreTextParent* parent);
    // The parent's; null without a parent.
    plat::UndoManager* undoManager() const;

    // MARK: Text
    plat::TextStorage* textStorage() const { return textStorage_.get(); }
    bool textStorageContainsDummyString() const { return containsDummyString_; }
    void setTextStorageContainsDummyString(bool flag) { containsDummyString_ = flag; }
    bool isQuorEmpty() override { return containsDummyString_; }
    // Empty while the text is empty, else the storage's characters.
    std::string quorString() override;
    // The storage while the text is real; a new empty attributed string while it is empty.
    plat::Ref<plat::AttributedString> quorText() const;
    plat::Range wholeRange() const;
    plat::Ref<plat::AttributedString> copiedRealAttributedString() const;
    plat::Ref<plat::AttributedString> copiedRealAttributedStringFromRange(plat::Range range) const;
    // The stored text: the whole storage, the dummy string included.
    plat::Ref<plat::AttributedString> serializedText() const { return copiedRealAttributedString(); }
    // Replaces the storage without undo or notification; the dummy flag stays.
    void setSerializedText(const plat::AttributedString* text);

    // MARK: Attributes of the whole text (the first run's value; `multipleValues`, when given,
    // says whether a later run differs)
    void getQuorFontMultipleValues(plat::Ref<plat::Font>& font, bool* multipleValues) override;
    void getQuorFontFamilyMultipleValues(std::string& family, bool* multipleValues) override;
    void getQuorFontSizeMultipleValues(float& size, bool* multipleValues) override;
    void getQuorBoldMultipleValues(bool& bold, bool* multipleValues) override;
    void getQuorItalicMultipleValues(bool& italic, bool* multipleValues) override;
    void getQuorUnderlinedMultipleValues(bool& underlined, bool* multipleValues) override;
    void getQuorCondensedMultipleValues(bool& condensed, bool* multipleValues) override;
    void getQuorExpandedMultipleValues(bool& expanded, bool* multipleValues) override;
    void getQuorShadowEnabledMultipleValues(bool& enabled, bool* multipleValues) override;
    void getQuorShadowAngleMultipleValues(float& angle, bool* multipleValues) override;
    void getQuorShadowBlurRadiusMultipleValues(float& radius, bool* multipleValues) override;
    void getQuorShadowOffsetMultipleValues(plat::Size& offset, bool* multipleValues) override;
    void getQuorShadowDistanceMultipleValues(float& distance, bool* multipleValues) override;
    // Mixed when any run holds another shadow (no shadow counting as one).
    void getQuorShadowMultipleValues(plat::Ref<plat::Shadow>& shadow, bool* multipleValues) override;
    void getQuorTextColorMultipleValues(plat::Ref<plat::Color>& color, bool* multipleValues) override;
    void getQuorTextAlignmentMultipleValues(uint64_t& alignment, bool* multipleValues) override;
    void getQuorSpaceBetweenLinesMultipleValues(float& spacing, bool* multipleValues) override;
    void getQuorSpaceBetweenCharactersMultipleValues(float& spacing, bool* multipleValues) override;
    void getQuorOutlineEnabledMultipleValues(bool& enabled, bool* multipleValues) override;
    void getQuorOutlineWidthMultipleValues(float& width, bool* multipleValues) override;
    void getQuorOutlineColorMultipleValues(plat::Ref<plat::Color>& color, bool* multipleValues) override;
    // The first run's dictionary; mixed when that run does not cover the whole text.
    void getQuorTextAttributesMultipleValues(plat::Dictionary& attributes, bool* multipleValues) override;

    plat::Ref<plat::Font> quorFont() override;
    std::string quorFontFamily() override;
    float quorFontSize() override;
    bool isQuorBold() override;
    bool isQuorItalic() override;
    bool isQuorUnderlined() override;
    bool isQuorCondensed() override;
    bool isQuorExpanded() override;
    bool isQuorOutlineEnabled() override;
    float quorOutlineWidth() override;
    plat::Ref<plat::Color> quorOutlineColor() override;
    bool isQuorShadowEnabled() override;
    float quorShadowAngle() override;
    plat::Size quorShadowOffset() override;
    float quorShadowBlurRadius() override;
    float quorShadowDistance() override;
    plat::Ref<plat::Color> quorTextColor() override;
    uint64_t quorTextAlignment() override;
    float quorSpaceBetweenLines() override;
    float quorSpaceBetweenCharacters() override;
    plat::Dictionary quorTextAttributesDictionary() override;

    // MARK: Sizes
    // The room the text needs laid out at `width` (the width itself when fixed); an empty text
    // is measured as its dummy string.
    plat::Size quorRequiredSizeToFitWidthFixedWidth(float width, bool fixedWidth) override;
    plat::Size quorRequiredSizeForTextBlockOfHeightMaximumWidth(float height, float maximumWidth) override;
    // The first size, its height increased by the vertical shadow offset rounded up (a text
    // without a shadow: the null shadow's, 2 points). Zero for no store.
    static plat::Size quorSizeForTextWithWidthFixedWidth(const KXCoreText* text, float width, bool fixedWidth);
    static plat::Size quorSizeForTextBlockOfHeightMaxWidth(const KXCoreText* text, float height, float maxWidth);
    // Without fixedHeight: the first size; with both flags: width × height; with fixedHeight
    // alone: width × height too, since the text-block size of a text object is always zero.
    static plat::Size quorSizeForTextWithOptions(
        const KXCoreText* text, const KXTextObjectAutoresizingOptions& options);

    // MARK: Background of the text block
    plat::Color* backgroundColor() const { return backgroundColor_.get(); }
    // Null while the background is off.
    plat::Ref<plat::Color> quorTextBackgroundColor() override;
    bool hasBackground() override { return hasBackgroundColor_; }
    // Keeps the colour; the parent hears of it only while the background is on. No undo.
    void setBackgroundColorUndoActionName(plat::Color* color, const std::string& actionName);
    void setBackgroundColor(plat::Color* color) { setBackgroundColorUndoActionName(color, {}); }
    // Undoable forms.
    void setQuorTextBackgroundColorUndoActionName(plat::Color* color, const std::string& actionName) override;
    void setHasBackgroundUndoActionName(bool flag, const std::string& actionName) override;
    void setHasBackground(bool flag) { hasBackgroundColor_ = flag; }

    // MARK: Changing attributes of the whole text (each one undo step)
    void setQuorFontUndoActionName(plat::Font* font, const std::string& actionName) override;
    void setQuorFontFamilyUndoActionName(const std::string& family, const std::string& actionName) override;
    void setQuorFontFamilyWithFontUndoActionName(plat::Font* font, const std::string& actionName) override;
    void setQuorFontSizeUndoActionName(float size, const std::string& actionName) override;
    void setQuorBoldUndoActionName(bool flag, const std::string& actionName) override;
    void setQuorItalicUndoActionName(bool flag, const std::string& actionName) override;
    void setQuorUnderlinedUndoActionName(bool flag, const std::string& actionName) override;
    void setQuorExpandedUndoActionName(bool flag, const std::string& actionName) override;
    void setQuorCondensedUndoActionName(bool flag, const std::string& actionName) override;
    void setQuorOutlineEnabledUndoActionName(bool flag, const std::string& actionName) override;
    void setQuorOutlineWidthUndoActionName(float width, const std::string& actionName) override;
    void setQuorOutlineColorUndoActionName(plat::Color* color, const std::string& actionName) override;
    // A live outline edit: the start keeps each run's stroke width and colour; the finish keeps
    // the edit as one undo step back to the start, or puts the kept values back. A finish with
    // no edit started does nothing.
    void startOutlineMutating() override;
    void finishOutlineMutatingUndoActionName(bool keep, const std::string& actionName) override;
    bool isOutlineMutating() const { return outlineMutating_; }
    void setQuorShadowEnabledUndoActionName(bool flag, const std::string& actionName) override;
    // Angle in radians.
    void setQuorShadowAngleUndoActionName(float angle, const std::string& actionName) override;
    void setQuorShadowOffsetUndoActionName(plat::Size offset, const std::string& actionName) override;
    void setQuorShadowBlurRadiusUndoActionName(float radius, const std::string& actionName) override;
    void setQuorShadowDistanceUndoActionName(float distance, const std::string& actionName) override;
    void setQuorTextColorUndoActionName(plat::Color* color, const std::string& actionName) override;
    void setQuorTextAlignmentUndoActionName(uint64_t alignment, const std::string& actionName) override;
    void setQuorSpaceBetweenLinesUndoActionName(float spacing, const std::string& actionName) override;
    // A magnitude of 0.0005 or less removes the kerning.
    void setQuorSpaceBetweenCharactersUndoActionName(float spacing, const std::string& actionName) override;
    // The whole text, its blank of an empty text included, takes the source's attributes.
    void applyQuorTextAttributesUndoActionName(const plat::Value& source, const std::string& actionName) override;
    // The font panel's conversions; nothing happens (no undo) when they change nothing.
    void applyFontWithFontConverterUndoActionName(
        const plat::FontConverter& converter, const std::string& actionName) override;
    void applyCharacterAttributesWithAttributesConverterUndoActionName(
        const KXAttributesConverter& converter, const std::string& actionName) override;
    // Does nothing: the store has no cursor.
    void setQuorCursorPositionAccordingToCurrentEvent() override { }

    // MARK: Replacing the text (each one undo step)
    // Any text (an empty one empties the store with its attributes). Raises
    // "NSInvalidArgumentException" before changing or registering anything when the text
    // resolves to no attributed string.
    void quorReplaceTextUndoActionName(const plat::Value& text, const std::string& actionName) override;
    // The new characters take the attributes of the first replaced character (an empty string
    // empties the store, keeping them as typing attributes).
    void quorReplaceTextWithStringUndoActionName(std::string_view string, const std::string& actionName) override;
    // An empty string puts " " in place of the range, and the text is real.
    void quorReplaceTextWithStringInRangeUndoActionName(
        std::string_view string, plat::Range range, const std::string& actionName) override;
    void quorReplaceTextWithStringAttributesUndoActionName(
        std::string_view string, const plat::Value& source, const std::string& actionName) override;
    void quorReplaceTextToSetDummyStringUndoActionName(
        const plat::AttributedString& text, bool dummy, const std::string& actionName);

    // MARK: The default shadow (what switching the shadow on applies)
    plat::Shadow* defaultShadow();
    void setDefaultShadowAngle(float angle);
    void setDefaultShadowDistance(float distance);
    void setDefaultShadowOffset(plat::Size offset);
    void setDefaultShadowBlurRadius(float radius);

    // MARK: Resolving texts
    // An attributed string and a dummy flag for any text: a store (its copy, or its live
    // storage), nothing or an empty text (the dummy string of it; YES), an attributed string
    // (itself), an object answering `textStorage` (that storage). Null when none.
    static plat::Ref<plat::AttributedString> getAttributedStringDummyStringShouldCopyFromText(
        bool* dummy, bool shouldCopy, const plat::Value& text);
    static plat::Ref<plat::AttributedString> getAttributedStringNoCopyDummyStringFromText(
        bool* dummy, const plat::Value& text);
    static plat::Ref<plat::AttributedString> getAttributedStringDummyStringFromText(
        bool* dummy, const plat::Value& text);
    // " " in the source's attributes (the null attributes when it has none).
    static plat::Ref<plat::AttributedString> dummyAttributedStringWithAttributes(const plat::Value& source);
    // The attributes of any attribute source, the null attributes when it gives none.
    static plat::Dictionary textAttributesOfSourceOrNull(const plat::Value& source);
    // Whether a text counts as empty: nothing, an empty attributed string, an empty store.
    static bool isEmptyText(const plat::Value& text);

    // MARK: Storing
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // Also the plain "serializedText" of the first stored form.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

    // MARK: Change primitives (also what undo runs)
    void quorUndoableReplaceTextInRangeWithStringToSetDummyStringUndoActionName(
        plat::Range range, const plat::AttributedString& string, bool dummy, const std::string& actionName);
    void quorUndoableReplaceTextToSetDummyStringUndoActionName(
        const plat::AttributedString& string, bool dummy, const std::string& actionName);
    void quorUndoableReplaceAttributesUndoActionName(const plat::AttributedString& text, const std::string& actionName);
    void quorUndoableApplyAttributeValueUndoActionName(
        const std::string& attribute, const plat::Value& value, const std::string& actionName);
    void quorUndoableApplyActualAttributeValueUndoActionName(
        const std::string& attribute, const plat::Value& value, const std::string& actionName);

protected:
    ~KXCoreText() override;

private:
    // The two whole-text applications above: `actual` reads the value to restore as stored
    // (gradient clones included) rather than as the user chose it.
    void applyAttributeToWholeText(
        const std::string& attribute, const plat::Value& value, const std::string& actionName, bool actual);
    // The paths every setter ends in (see the source).
    void KXCoreText_tellParentAttributeChanged(
        const std::string& attribute, bool affectingSize, const std::string& name);
    void KXCoreText_changeAllAttributes(const std::function<void()>& change, const std::string& actionName);
    void KXCoreText_applyAttribute(const std::string& attribute, const plat::Value& value, bool affectingSize,
        bool checkForMultiple, bool actual, const std::string& actionName);
    void KXCoreText_convertAttribute(const std::string& attribute, const plat::Value& target, bool affectingSize,
        plat::Value (*converter)(const plat::Value&, const plat::Value&), bool actual, const std::string& actionName);
    void KXCoreText_applyFontTraits(uint64_t traits, const std::string& actionName);
    void KXCoreText_applyAttributeReplacements(
        KXAttributedStringReplacements* replacements, bool affectingSize, const std::string& actionName);
    void KXCoreText_replaceAttributes(
        const plat::AttributedString& text, bool affectingSize, const std::string& actionName);
    void KXCoreText_applyForegroundColor(plat::Color* color, bool checkForMultiple, const std::string& actionName);
    void KXCoreText_applyStrokeWidth(const plat::Value& width, bool checkForMultiple, const std::string& actionName);
    void KXCoreText_replaceTextWithStringInRange(
        std::string_view string, plat::Range range, bool dummy, const std::string& actionName);
    void KXCoreText_nameUndo(plat::UndoManager* undo, const std::string& actionName);
    void KXCoreText_willChangeText();
    void KXCoreText_didChangeText();
    void KXCoreText_willChangeAttributes();
    void KXCoreText_didChangeAttributes();

    KXCoreTextParent* parent_ = nullptr;
    plat::Ref<plat::TextStorage> textStorage_;
    plat::Ref<plat::Color> backgroundColor_;
    bool containsDummyString_ = true;
    bool hasBackgroundColor_ = false;
    struct {
        bool parentIsNotifiedOfWillChangeText : 1;
        bool parentIsNotifiedOfDidChangeText : 1;
        bool parentIsNotifiedOfWillChangeAttributes : 1;
        bool parentIsNotifiedOfDidChangeAttributes : 1;
    } coreTextFlags_ {};
    bool outlineMutating_ = false;
    plat::Ref<plat::Shadow> defaultShadow_;
};
