// The vector graphics object: a drawn line, curve or shape. Its state lives in the node data
// (KXVectorGraphicsObjectData): the path model (`vg`, KXVectorGraphics), two line endings, the
// fill of a closed shape, the kind name and the opacity; from its base it has a shadow.
//
// Shape or line: the path's last contour being closed makes a shape, which has a fill and no line
// endings; an open path has endings and no fill. The interface answers are decided when an
// interface is asked for (queryNewQuorInterface, in this order): the vector graphics family is the
// path model's own answer; the background interfaces only for a shape; the endings container only
// for an open path; the visualizations; the size family a KXMutableSizeAttributesImplementation
// over the object (the size is the path's: `setSize` scales the path, "Change Size"); the
// hit-testing visualizations; else the base's.
//
// The object's space is its frame: the model keeps the path canonical (its bounds begin at the
// origin) and the geometry transform places it on the card.
//
// KXCurveObject and KXShapeObject add nothing and are stored as "KXVectorGraphicsObject", so they
// load back as one. The exchange XML ("vectorGrpahicsSettings", +Exchange.cpp) is per class, as
// the other kinds have it.
#pragma once

#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/model/KXVectorGraphicsAttributes.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObjectData.h"

struct KXXMLElement;

class KXVectorGraphicsObject : public KXShadowedObject,
                               public KXCardObjectOpacity,
                               public KXBackgroundAttributesContainer,
                               public KXLineEndingContainer,
                               public KXGenericSolidColorAttributes,
                               public KXGeometryBehaviorSubattributes,
                               public virtual KXSizeNodeStorage {
    QUOR_OBJECT(KXVectorGraphicsObject, KXShadowedObject)
public:
    KXVectorGraphicsObject() = default;

    // A new object of the class chosen by `concreteClassForBezierPath` (with its defaults) whose
    // frame's origin is moved to `origin`, then given `path` (canonized relative to that origin).
    // Null for a path that is absent, empty, of no extent or not made of finite numbers.
    static plat::Ref<KXVectorGraphicsObject> initWithBezierPathOriginAtPoint(
        plat::BezierPath* path, plat::Point origin);
    // The class made for a path: the receiving class.
    static const plat::Class& concreteClassForBezierPath(plat::BezierPath*) { return classObject(); }
    static std::string backgroundAttributesSerializationKey() { return "backgroundGraphics"; }

    const plat::Class& nodeDataClass() const override { return KXVectorGraphicsObjectData::classObject(); }
    KXVectorGraphicsObjectData* vectorGraphicsObjectData() const
    {
        return plat::objectCast<KXVectorGraphicsObjectData>(const_cast<KXVectorGraphicsObject*>(this)->nodeData());
    }
    // "Geometry Unit", "Resizing Behavior Unit", "Geometry Behavior Unit", "Transition Unit",
    // "Snap Options Unit"; no size unit: the size is the path's.
    plat::Dictionary defaultUnitClassNames() const override;

    // MARK: Path pass-through (the model's plain operations)

    KXVectorGraphics* vg() const;
    // Stores a different model in the node data.
    void setVg(KXVectorGraphics* graphics);
    plat::BezierPath* bezierPath() const;
    plat::BezierPath* extraBezierPath() const { return bezierPath(); }
    void setBezierPath(plat::BezierPath* path);
    void setExtraBezierPath(plat::BezierPath* path) { setBezierPath(path); }
    plat::Color* strokeColor() const;
    void setStrokeColor(plat::Color* color);
    KXVectorGraphicsLineDashInfoObject* lineDashInfo() const;
    void setLineDashInfo(KXVectorGraphicsLineDashInfoObject* info);
    std::optional<std::string> lineDashInfoKey() const;
    void setLineDashInfoKey(const std::string& key);
    void appendVectorGraphicsObject(plat::Object*) { }
    // The model's line width and its undoable setter (a width that is negative or not a number
    // is not set).
    double lineWidth() const;
    void setLineWidth(double width);
    // Whether the path's last contour is closed.
    bool isQuorShape() const;

    // MARK: Size (KXSizeNodeStorage): the path's
    plat::Size size() const override;
    // Per dimension a change beyond 0.0001 × the current value; "Change Size"; the path scales.
    void setSize(plat::Size size) override;
    std::string sizeAsString() const;
    void setSizeAsString(const std::string& text);

    // MARK: Geometry behaviour (constant answers)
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

    // MARK: Opacity ("Change Opacity")
    float opacity() const;
    void setOpacity(float opacity);
    float quorOpacity() override { return opacity(); }
    // Fuzzy equality; "Change Opacity".
    void setQuorOpacity(float opacity) override;

    // MARK: Solid colour: a shape's solid fill, else the stroke colour
    plat::Ref<plat::Color> quorSolidColor() override;
    // "Change Stroke and Fill Color" for a shape (the fill takes it); the stroke always does.
    void setQuorSolidColor(plat::Color* color) override;
    void setQuorDroppedSolidColor(plat::Color* color) override { setQuorSolidColor(color); }
    // A KXColor argument: its settings are copied into the shape's fill.
    void setQuorSolidColorObject(plat::Object* color);

    // MARK: Fill (a closed shape's background)
    KXGraphics* backgroundGraphics() const override;
    plat::Rect backgroundBounds() const override;
    void KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics) override;
    plat::PlatformImage* backgroundThumbnail() const override;
    void setBackgroundThumbnail(plat::PlatformImage* thumbnail) override;
    void notifyChangeOfAttributeWithUserInfo(
        uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo = {}) override
    {
        KXShadowedObject::notifyChangeOfAttributeWithUserInfo(change, attribute, userInfo);
    }
    void setQuorBackgroundGraphicsCopyObject(KXGraphics* graphics, bool copyObject) override
    {
        setBackgroundGraphicsCopyObject(graphics, copyObject);
    }
    plat::UndoManager* undoManager() override { return KXShadowedObject::undoManager(); }
    // The fill inside the path, the path's box centred and scaled to fit W × H. A path without
    // width or height leaves the thumbnail empty.
    plat::Ref<plat::PlatformImage> quorBackgroundThumbnailForSize(plat::Size size);

    // MARK: KXLineEndingContainer (answered for an open path only)
    KXVectorGraphicsLineEnding* quorHeadEnding() override { return headEnding(); }
    KXVectorGraphicsLineEnding* quorTailEnding() override { return tailEnding(); }
    KXVectorGraphicsLineEnding* headEnding();
    KXVectorGraphicsLineEnding* tailEnding();
    void setHeadEnding(KXVectorGraphicsLineEnding* ending);
    void setTailEnding(KXVectorGraphicsLineEnding* ending);

    // The web export shows the shape as it is drawn.
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    bool shouldBeExportedAsImage() override { return true; }

    // MARK: Kind name
    std::string objectKindName() const;
    void setObjectKindName(const std::string& name);
    std::string nonLocalizedObjectKindKey() override;

    // MARK: Hit testers, interfaces, storing
    plat::Object* queryDefaultHitTester() override;
    plat::Object* queryInteractiveHitTester() override;
    plat::Object* queryEditorHitTester() override;
    plat::Object* queryVectorGraphicObjectHitTester() override { return queryDefaultHitTester(); }
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    plat::Dictionary attributeToNotificationMapForCodingOperation(const std::string& operation) override;
    // Pasting a style: the selection knobs are told around the base loading.
    void loadObjectStyleDictionaryRepresentation(const plat::Value& style) override;

    // MARK: Exchange XML (+Exchange.cpp)
    // Adds the settings child "vectorGrpahicsSettings" (line width, outline and fill colours, the
    // path as a media item of the export) to the object's element.
    void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    // Reads the first "vectorGrpahicsSettings" child through the undoable setters. A width that
    // is negative or not a number, and a colour with a part that is not a number, are not set;
    // colour parts are held within 0…1.
    void importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context) override;

protected:
    ~KXVectorGraphicsObject() override = default;
};

// A curve: stored as a KXVectorGraphicsObject.
class KXCurveObject : public KXVectorGraphicsObject {
    QUOR_OBJECT(KXCurveObject, KXVectorGraphicsObject)
public:
    KXCurveObject() = default;
    std::string extraClassNameForStoring() const override { return "KXVectorGraphicsObject"; }

protected:
    ~KXCurveObject() override = default;
};

// A shape: stored as a KXVectorGraphicsObject.
class KXShapeObject : public KXCurveObject {
    QUOR_OBJECT(KXShapeObject, KXCurveObject)
public:
    KXShapeObject() = default;

protected:
    ~KXShapeObject() override = default;
};
