// The styled text of a text-view object: a styled-text store of its own, of which it is the
// parent. It gives every change the undo action name of the "UndoManager" strings table, turns
// the store's reports into attribute announcements of its owner (KXTextViewTextAttribute, will
// and did), and tells the owner after every change so that the owner brings its live text view
// up to date. It is not stored itself: the owner stores the text.
//
//   auto text = KXText::create(textViewObject);        // the owner answers KXTextOwning
//   text->setQuorPlainText("Hello");                     // undo: "Change Text"
//   text->setQuorBold(true);                             // undo: "Bold"
//
// A replacement of the styled text that the store refuses ("NSInvalidArgumentException")
// empties the text instead; the undo then holds the emptying only.
#pragma once

#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/text/KXCoreText.h"
#include "platform/runtime/Class.h"

#include <functional>

namespace plat {
class Font;
}
class KXNode;
class KXText;

// The style operations of styled text, stated once for the text and for the objects that
// forward them to it (KXSystemTextView). What each does is said where it is declared:
// KXGenericFontAttributes (fonts, font panel), KXTextAttributes (text colour) and
// KXSystemTextViewFontTraitsAttributes (traits, outline, alignment, shadow, spacing).
#define KX_TEXT_STYLE_OPERATIONS                                                                                       \
    plat::Ref<plat::Font> quorFont() override;                                                                         \
    std::string quorFontFamily() override;                                                                             \
    float quorFontSize() override;                                                                                     \
    bool isQuorBold() override;                                                                                        \
    bool isQuorItalic() override;                                                                                      \
    bool isQuorCondensed() override;                                                                                   \
    bool isQuorExpanded() override;                                                                                    \
    void setQuorFont(plat::Font* font) override;                                                                       \
    void setQuorFontFamily(const std::string& family) override;                                                        \
    void setQuorFontSize(float size) override;                                                                         \
    void setQuorBold(bool flag) override;                                                                              \
    void setQuorItalic(bool flag) override;                                                                            \
    void setQuorCondensed(bool flag) override;                                                                         \
    void setQuorExpanded(bool flag) override;                                                                          \
    plat::Ref<plat::Font> fontForSystemFontPanelIsMultiple(bool* multiple) override;                                   \
    void applyFontWithFontConverter(const plat::FontConverter& converter) override;                                    \
    void applyCharacterAttributesWithAttributesConverter(const KXAttributesConverter& converter) override;             \
    void applySystemFontPanelDocumentBackgroundColor(plat::Color* color) override { setBackgroundColor(color); }       \
    plat::Ref<plat::Color> textColor() override;                                                                       \
    void setTextColor(plat::Color* color) override;                                                                    \
    bool isQuorUnderlined() override;                                                                                  \
    void setQuorUnderlined(bool flag) override;                                                                        \
    bool isQuorOutlineEnabled() override;                                                                              \
    void setQuorOutlineEnabled(bool flag) override;                                                                    \
    float quorOutlineWidth() override;                                                                                 \
    void setQuorOutlineWidth(float width) override;                                                                    \
    plat::Ref<plat::Color> quorOutlineColor() override;                                                                \
    void setQuorOutlineColor(plat::Color* color) override;                                                             \
    void startOutlineMutating() override;                                                                              \
    void finishOutlineMutating(bool keep) override;                                                                    \
    int64_t quorAlignment() override;                                                                                  \
    void setQuorAlignment(int64_t alignment) override;                                                                 \
    bool hasMultipleShadowStyles() override;                                                                           \
    bool isQuorShadowEnabled() override;                                                                               \
    void setQuorShadowEnabled(bool flag) override;                                                                     \
    float quorShadowAngle() override;                                                                                  \
    void setQuorShadowAngle(float angle) override;                                                                     \
    float quorShadowDistance() override;                                                                               \
    void setQuorShadowDistance(float distance) override;                                                               \
    plat::Size quorShadowOffset() override;                                                                            \
    void setQuorShadowOffset(plat::Size offset) override;                                                              \
    float quorShadowBlurRadius() override;                                                                             \
    void setQuorShadowBlurRadius(float radius) override;                                                               \
    float quorSpaceBetweenCharacters() override;                                                                       \
    void setQuorSpaceBetweenCharacters(float spacing) override;                                                        \
    float quorSpaceBetweenLines() override;                                                                            \
    void setQuorSpaceBetweenLines(float spacing) override;

// What the owner of a text value answers besides the node's own operations.
class KXTextOwning {
public:
    virtual ~KXTextOwning() = default;
    // After every change of the text.
    virtual void textDidChange(KXText* text) = 0;
    // The font of a text that has none otherwise (null: none).
    virtual plat::Ref<plat::Font> defaultTextFont() { return nullptr; }
};

class KXText : public plat::Object,
               public KXTextAttributes,
               public KXCoreTextParent,
               public KXSystemTextViewFontTraitsAttributes {
    QUOR_OBJECT(KXText, plat::Object)
public:
    KXText() = default;
    // Empty in the null attributes, `owner` (not retained; a KXNode answering KXTextOwning)
    // linking its string value to the text.
    static plat::Ref<KXText> create(KXNode* owner);

    KXCoreText* coreText() const { return text_.get(); }
    KXNode* owner() const { return owner_; }
    void setOwner(KXNode* owner) { owner_ = owner; }
    KXNode* quorObject() const { return owner_; }
    KXAttributeObserving* attributeObservingController() override;
    plat::UndoManager* undoManager() override;

    // MARK: Text
    plat::Ref<plat::AttributedString> quorText() override;
    std::string quorPlainText() override;
    std::string quorString() { return quorPlainText(); }
    void setQuorText(const plat::AttributedString& text) override;
    void setQuorPlainText(const std::string& text) override;
    void replaceTextInRangeWithAttributedString(plat::Range range, const plat::AttributedString& text) override;
    void applyQuorTextAttributesDictionary(const plat::Dictionary& attributes) override;
    // Undoable as "Change Text Attributes"; the undo gives the range back its attributed text.
    void setQuorTextAttributesRange(const plat::Dictionary& attributes, plat::Range range);
    // Over the characters of the text (none while it is empty).
    void setQuorTextAttributes(const plat::Dictionary& attributes);
    plat::Dictionary quorTextAttributes() override;

    // MARK: Fonts, font panel, colour, traits, outline, shadow, spacing (over the whole text)
    KX_TEXT_STYLE_OPERATIONS
    // The first character's font, else the kept one, else the system font (kept from then on),
    // else the owner's default text font.
    plat::Ref<plat::Font> font();
    // Kept, and given to every character without undo; the owner is told.
    void setFont(plat::Font* font);
    // Null unless the store's background is on.
    plat::Color* backgroundColor() override;
    void setBackgroundColor(plat::Color* color) override;

    // MARK: Saved attributes
    // Keeps the text's attributes (nothing while it is empty).
    void backupTextAttributes();
    // Gives them back to every character, without undo (nothing while empty or none kept).
    void restoreTextAttributes();

    // MARK: KXCoreTextParent
    void textDidChangeTextWithUndoActionName(KXCoreText* text, const std::string& actionName) override;
    void textDidChangeAttributeAffectingSizeWithUndoActionName(
        KXCoreText* text, const std::string& attribute, bool affectingSize, const std::string& actionName) override;
    void textDidChangeTextBlockAttributeWithUndoActionName(
        KXCoreText* text, const std::string& attribute, const std::string& actionName) override;
    uint32_t optionalTextReports() const override;
    void textWillChangeText(KXCoreText* text) override;
    void textDidChangeText(KXCoreText* text) override;
    void textWillChangeAttributes(KXCoreText* text) override;
    void textDidChangeAttributes(KXCoreText* text) override;

protected:
    ~KXText() override;

private:
    // Kind 1 (will) or 2 (did) of KXTextViewTextAttribute, or of `attribute`, on the owner.
    void KXText_announce(uint32_t change, const plat::Protocol* attribute = nullptr);
    void KXText_tellOwner();
    // Changes the attributes of the range as one step named "Change Text Attributes", announced
    // as KXGenericFontAttributesAttribute; the undo gives the range back its attributes run by run.
    void KXText_changeAttributesOfRange(plat::Range range, const std::function<void(plat::TextStorage&)>& change);

    plat::Ref<KXCoreText> text_;
    plat::Ref<plat::Font> font_;
    plat::Dictionary textAttributesBackup_;
    bool hasTextAttributesBackup_ = false;
    KXNode* owner_ = nullptr;
};
