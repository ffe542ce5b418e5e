// The character attributes of a text object, answered on its behalf: each read is a query of the
// object's store that also reports whether the text mixes values, each change an undoable store
// operation under a name from the "UndoManager" table, and each change of the store (whoever made
// it) an announcement of KXTextAttribute (did-change) on the object.
//
// The object makes one per requested text interface, with the whole set of its text interfaces;
// a query for an interface outside the set goes to the object. The store is reached on first use
// and kept from then on, even if the object later gets another store; observation of the store's
// two notifications starts then and ends with the implementation.
#pragma once

#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

#include <vector>

class KXTextObjectAttributesImplementation : public KXWeaklyReferencedObject,
                                             public KXTextObjectAttributes,
                                             public KXGenericSolidColorAttributes {
    QUOR_OBJECT(KXTextObjectAttributesImplementation, KXWeaklyReferencedObject)
public:
    KXTextObjectAttributesImplementation() = default;
    // `object` answers KXTextObjectAttributesImplementationParent; an empty set answers every
    // interface the implementation conforms to.
    static plat::Ref<KXTextObjectAttributesImplementation> initWithQuorObjectInterfaces(
        plat::Object* object, std::vector<const plat::Protocol*> interfaces);
    static plat::Ref<KXTextObjectAttributesImplementation> initWithQuorObject(plat::Object* object)
    {
        return initWithQuorObjectInterfaces(object, {});
    }

    // Clears the mixed-value report.
    plat::Object* quorObject() override;
    bool lastQuorAccessDidReturnMultipleValues() const override { return lastAccessMultipleValues_; }
    KXAttributeObserving* attributeObservingController() override;
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;
    // The store, reached once (null, to be tried again, while the object has none).
    KXCoreText* coreTextInterface();

    // MARK: Reads with the mixed-value report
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
    plat::Ref<plat::Color> quorTextColor() override;
    uint64_t quorTextAlignment() override;
    float quorSpaceBetweenLines() override;
    float quorSpaceBetweenCharacters() override;

    // MARK: Other reads
    KXCoreText* quorText() override;
    bool isQuorEmpty() override;
    plat::Dictionary quorTextAttributes() override;
    plat::Ref<plat::Color> quorSolidColor() override;
    plat::Ref<plat::Font> fontForSystemFontPanelIsMultiple(bool* multiple) override;
    void applySystemFontPanelDocumentBackgroundColor(plat::Color*) override;

    // MARK: Changes
    void setQuorFont(plat::Font* font) override;
    void setQuorFontFamily(const std::string& family) override;
    void setQuorFontFamilyWithFont(plat::Font* font) override;
    void applyFontWithFontConverter(const plat::FontConverter& converter) override;
    void applyCharacterAttributesWithAttributesConverter(const KXAttributesConverter& converter) override;
    void setQuorFontSize(float size) override;
    void setQuorBold(bool flag) override;
    void setQuorItalic(bool flag) override;
    void setQuorUnderlined(bool flag) override;
    void setQuorCondensed(bool flag) override;
    void setQuorExpanded(bool flag) override;
    void setQuorOutlineEnabled(bool flag) override;
    void setQuorOutlineWidth(float width) override;
    void setQuorOutlineColor(plat::Color* color) override;
    void startOutlineMutating() override;
    void finishOutlineMutating(bool keep) override;
    void setQuorTextColor(plat::Color* color) override;
    void setQuorSolidColor(plat::Color* color) override { setQuorTextColor(color); }
    void setQuorDroppedSolidColor(plat::Color* color) override { setQuorTextColor(color); }
    void quorReplaceText(const plat::Value& text) override;
    void quorReplaceTextWithString(std::string_view string) override;
    void quorReplaceTextWithStringInRange(std::string_view string, plat::Range range) override;
    void setQuorTextAlignment(uint64_t alignment) override;
    void setQuorSpaceBetweenLines(float spacing) override;
    void setQuorSpaceBetweenCharacters(float spacing) override;

protected:
    ~KXTextObjectAttributesImplementation() override;

private:
    // The store for a change or read: clears the report first.
    KXCoreText* KXTextObjectAttributesImplementation_store();
    void textDidChange();

    plat::Ref<plat::Object> quorObject_;
    std::vector<const plat::Protocol*> allowedInterfaces_;
    plat::Ref<KXCoreText> text_;
    bool lastAccessMultipleValues_ = false;
    bool didRegisterForTextNotifications_ = false;
};
