// A text object on a card: a block of styled text, without a platform text view, drawn by the text
// visualization. Its text lives in a styled-text store (KXCoreText) held by its node data; its
// character attributes are read and changed through KXTextObjectAttributesImplementation (one per
// requested text interface, kept by the node); it can carry a shadow and an opacity; and it sizes
// itself to its text unless the user fixed its width or height.
//
// Sizing: a free width lays the text out within the width of the card the object stands on (0
// outside any stack); a fixed height always comes with a fixed width. Automatic sizing goes
// through the geometry adaptor's applier, anchored on the side the text's alignment gives at the
// first sizing (right-aligned text keeps its right edge, centred text its centre, other text its
// left edge), and changes nothing when the fitting size is approximately the current one.
//
// Loading: a stored text object is never loaded as itself (outside the node tree's local copies,
// whose context carries KXDisableClassSubstitutionCodingKey): it becomes a rotatable text-view
// object with its UID, text, shadow and character spacing (KXTextObject+Loading.cpp).
//
// Stored keys: those of the node data ("text", the sizing flags, "opacity",
// "textBlockVerticalAlignment"); a style copy carries "textStyleAttributes" (the store's
// attributes) instead of the text. Loading also takes the older keys that were kept on the object.
#pragma once

#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/text/KXTextObjectData.h"

#include <set>
#include <vector>

class KXProtocolIdentifier;

// Approximate equality of floats: |a − b| ≤ 0.0005 × max(m(a), m(b)), m(x) = |x|, or 1 for 0.
bool KXTextObjectFloatsAreApproximatelyEqual(double a, double b);

class KXTextObject : public KXShadowedObject,
                     public KXCardObjectOpacity,
                     public KXTextObjectSizingAttributes,
                     public KXCoreTextParent,
                     public KXTextObjectAttributesImplementationParent,
                     public KXTextLayoutAttributes,
                     public KXCocoaTextStorageAccessing,
                     public KXStringContentAttributes,
                     public KXGenericObjectStringAttribute,
                     public KXGeometryBehaviorSubattributes,
                     public KXDefaultSizeSubattributes {
    QUOR_OBJECT(KXTextObject, KXShadowedObject)
public:
    KXTextObject();

    // The width of the text container of a text object of `size`: the width rounded up to a whole
    // number.
    static float widthOfTextContainerForTextObjectWithSize(plat::Size size);
    // The interfaces the attribute implementation answers (built once): KXGenericSolidColorAttributes,
    // KXGenericFontAttributes, KXTextObjectAttributes.
    static const std::vector<const plat::Protocol*>& textImplementationInterfaces();

    bool isLeaf() const override { return true; }
    const plat::Class& nodeDataClass() const override { return KXTextObjectData::classObject(); }
    // Size, geometry, resizing and geometry behaviour, transition, snap options; no links unit.
    plat::Dictionary defaultUnitClassNames() const override;
    KXTextObjectData* textObjectNodeData() { return plat::objectCast<KXTextObjectData>(nodeData()); }

    // MARK: Text

    // The store of the node data (made on first use).
    KXCoreText* text();
    void setText(KXCoreText* text);
    KXCoreText* coreTextInterface() override { return text(); }
    plat::TextStorage* cocoaTextStorage() override;
    // The live text storage (its blank while the text is empty).
    plat::Ref<plat::AttributedString> quorAttributedStringValue() override;
    std::string quorStringValue() override;
    // "Change Text" through the KXTextObjectAttributes implementation.
    void setQuorAttributedStringValue(const plat::AttributedString& string);
    void setQuorStringValue(const std::string& string);
    std::string objectString() override { return quorStringValue(); }
    void setObjectString(const std::string& string) override { setQuorStringValue(string); }
    // Ranges apply in order to the text as the previous ones left it (not shifted). A range
    // running past the end is cut at the end; one starting past the end is skipped. Always one
    // "Change Text" step, even with no ranges.
    void replaceObjectStringInRanges(const std::string& string, const std::vector<plat::Range>& ranges) override;
    // True while the store holds only its blank.
    bool isEmpty();
    // The store's string (empty while the text is empty): the object's name follows its text.
    std::vector<std::string> nameBaseTemplates() override;
    plat::Ref<plat::AttributedString> serializedText();
    // The next use of `text` builds the store from `text`.
    void setSerializedText(const plat::AttributedString* text);
    plat::Dictionary textStyleAttributes();
    void setTextStyleAttributes(const plat::Dictionary& attributes);
    std::string fontFamily();
    void setFontFamily(const std::string& family);

    // MARK: Sizing

    bool quorWidthSetByUser() override;
    bool quorHeightSetByUser() override;
    // Undoable (no name, no announcement); the same value again does nothing.
    void setQuorWidthSetByUser(bool flag) override;
    void setPrimitiveHeightSetByUser(bool flag);
    void setQuorHeightSetByUser(bool flag) override;
    int32_t quorAutoresizingMode() override;
    // 0 (left edge), 2 (right edge) or 4 (centre), from the text's alignment.
    int32_t stickyHorizontalSideForAutoresizing();
    KXTextObjectAutoresizingOptions quorAutoresizingOptions();
    void quorAutoSizeToFitText() override { quorAutoSizeToFitTextWithUndoActionName({}); }
    void quorAutoSizeToFitTextWithUndoActionName(const std::string& actionName);
    // The card size of the stack above the object; zero outside any stack.
    plat::Size quorParentSize();
    plat::Rect maximumVisibleBoundsForText() override;
    int32_t textBlockVerticalAlignment() override;
    // "Change Vertical Alignment", announced will-then-did; the same value again does nothing.
    void setTextBlockVerticalAlignment(int32_t alignment);
    int32_t verticalAlignment();
    void setVerticalAlignment(int32_t alignment);
    // The smallest size of text objects, as text ("{w, h}"): the constraints entry
    // "KXTextObjectSizeMinValue".
    std::string quorSizeMinValue() const;

    // MARK: Opacity

    float opacity() { return quorOpacity(); }
    void setOpacity(float opacity);
    // "Change Opacity"; a value approximately the stored one does nothing.
    void setQuorOpacity(float opacity) override;

    // MARK: Plain access for loading older stored forms

    bool textStorageContainsDummyString();
    void setTextStorageContainsDummyString(bool flag);
    bool widthSetByUser() { return quorWidthSetByUser(); }
    void setWidthSetByUser(bool flag);
    bool heightSetByUser() { return quorHeightSetByUser(); }
    void setHeightSetByUser(bool flag);

    // MARK: KXCoreTextParent (passed on by the node data)

    plat::UndoManager* undoManager() override { return KXShadowedObject::undoManager(); }
    void textDidChangeTextWithUndoActionName(KXCoreText* text, const std::string& actionName) override;
    void textDidChangeAttributeAffectingSizeWithUndoActionName(
        KXCoreText* text, const std::string& attribute, bool affectingSize, const std::string& actionName) override;
    void textDidChangeTextBlockAttributeWithUndoActionName(KXCoreText*, const std::string&, const std::string&) override
    {
    }
    void textWillChangeText(KXCoreText*) override;
    void textDidChangeText(KXCoreText*) override;
    void textWillChangeAttributes(KXCoreText*) override;
    void textDidChangeAttributes(KXCoreText*) override;

    // MARK: Class answers

    plat::Size defaultSize() const override { return { 87, 40 }; }
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return false; }
    bool canScaleHorizontally() const override { return false; }
    bool canScaleVertically() const override { return false; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return false; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }

    // MARK: Interfaces and hit testing

    // The text visualizations, the geometry adaptor and one attribute implementation per text
    // interface.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    plat::Object* queryTextObjectHitTester() override { return queryDefaultHitTester(); }
    // The object's KXTextObjectAttributes implementation.
    KXTextObjectAttributes* textObjectAttributes();

    // MARK: Storing

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // The stored initializer with class substitution (KXTextObject+Loading.cpp): the object to
    // use in place of this one, null when loading failed.
    plat::Ref<plat::Object> initWithExtraDictionaryCodingContext(
        const plat::Value& dictionary, const EXCodingContext* context);
    // The base's values, and for "kMDItemTextContent" the object's string after them.
    plat::Array valuesForMDAttribute(const std::string& attribute) override;

protected:
    ~KXTextObject() override = default;
    // Links the maximum visible bounds to the size.
    void initUserObject() override;
    // What an interface asks of the object's visualizations: its drawing (plain, editor, palette,
    // player), its hit testing (the three hit-testing interfaces), or neither.
    enum class VisualizationRole { None, Drawing, HitTesting };
    static VisualizationRole visualizationRoleOfInterface(const plat::Protocol& interface);

private:
    bool isInited_ = false;
    int32_t rectSide_ = 0;
};
