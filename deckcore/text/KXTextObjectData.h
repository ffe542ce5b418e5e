// The stored state of a text object: its text store and how its size follows the text, the
// vertical alignment of the text block, and the text handed over from older stored forms.
//
// The store is made on first read: empty while the text holds only the placeholder (the dummy
// flag), else from the deserialized text when there is some, else empty; this data is its parent
// and passes the store's reports on to the object that uses the data (dropped while none does).
#pragma once

#include "deckcore/model/KXShadowedObjectData.h"
#include "deckcore/text/KXCoreText.h"

#include <optional>

class KXTextObjectData : public KXShadowedObjectData, public KXCoreTextParent {
    QUOR_OBJECT(KXTextObjectData, KXShadowedObjectData)
public:
    KXTextObjectData() = default;

    // The text store, made on first use.
    KXCoreText* text();
    // The store if it was made.
    KXCoreText* existingText() const { return text_.get(); }
    // The old store loses its parent; the new one gets this data.
    void setText(KXCoreText* text);

    // Text an older stored form carried, used when the store is made.
    const std::optional<std::string>& deserializedText() const { return deserializedText_; }
    void setDeserializedText(std::optional<std::string> text) { deserializedText_ = std::move(text); }
    // Styled text handed over by the object (`setSerializedText`); it wins over the plain text.
    plat::AttributedString* deserializedAttributedText() const { return deserializedAttributedText_.get(); }
    void setDeserializedAttributedText(plat::Ref<plat::AttributedString> text)
    {
        deserializedAttributedText_ = std::move(text);
    }
    bool textStorageContainsDummyString() const { return containsDummyString_; }
    void setTextStorageContainsDummyString(bool flag) { containsDummyString_ = flag; }

    // Whether the object resizes itself to its text just now (never stored).
    bool isAutosizing() const { return autosizing_; }
    void setAutosizing(bool autosizing) { autosizing_ = autosizing; }
    // Whether the user gave the object its width or height (stored as "widthSetByUser" and
    // "heightSetByUser").
    bool widthSetByUser() const { return widthSetByUser_; }
    void setWidthSetByUser(bool flag) { widthSetByUser_ = flag; }
    bool heightSetByUser() const { return heightSetByUser_; }
    void setHeightSetByUser(bool flag) { heightSetByUser_ = flag; }
    // Stored as "textBlockVerticalAlignment".
    int32_t verticalAlignment() const { return verticalAlignment_; }
    void setVerticalAlignment(int32_t alignment) { verticalAlignment_ = alignment; }
    int32_t textBlockVerticalAlignment() const { return verticalAlignment_; }
    void setTextBlockVerticalAlignment(int32_t alignment) { verticalAlignment_ = alignment; }

    // KXCoreTextParent: the owning object's, when it is a parent of text itself.
    plat::UndoManager* undoManager() override;
    void textDidChangeTextWithUndoActionName(KXCoreText* text, const std::string& actionName) override;
    void textDidChangeAttributeAffectingSizeWithUndoActionName(
        KXCoreText* text, const std::string& attribute, bool affectingSize, const std::string& actionName) override;
    void textDidChangeTextBlockAttributeWithUndoActionName(
        KXCoreText* text, const std::string& attribute, const std::string& actionName) override;

    // Unless copying style: "text", "widthSetByUser", "heightSetByUser"; then "opacity" and
    // "textBlockVerticalAlignment".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXTextObjectData() override;

private:
    KXCoreTextParent* owningParent();

    plat::Ref<KXCoreText> text_;
    std::optional<std::string> deserializedText_;
    plat::Ref<plat::AttributedString> deserializedAttributedText_;
    int32_t verticalAlignment_ = 0;
    bool containsDummyString_ = false;
    bool autosizing_ = false;
    bool widthSetByUser_ = false;
    bool heightSetByUser_ = false;
};
