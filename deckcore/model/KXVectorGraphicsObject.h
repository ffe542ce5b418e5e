// Stand-in for the vector graphics object (a drawn line, curve or shape) with what drawing and
// storing a stack needs of it: a path with a stroke colour and a line width, kept in the node
// data's path model (`vg`), a fill inside a closed shape, an opacity and, from the base class, a
// shadow. Editing the path (its handles, the line-ending and dash catalogues) and the exchange
// XML come with the vector kinds, which replace this class under the same name.
//
// Shape or line: the path's last contour being closed makes a shape, which has a fill and no line
// endings; an open path has endings and no fill. The background interfaces are answered only by
// a shape, decided when they are asked for.
//
// The object's space is its frame: the path model keeps the path with its bounds' origin at
// (0, 0), and the object's size is the bounds' size.
#pragma once

#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXVectorGraphicsObjectData.h"
#include "deckcore/objects/KXVectorGraphicsAttributes.h"

class KXVectorGraphicsObject : public KXShadowedObject,
                               public KXCardObjectOpacity,
                               public KXBackgroundAttributesContainer,
                               public KXVectorGraphicsAttributes,
                               public KXLineEndingContainer {
    QUOR_OBJECT(KXVectorGraphicsObject, KXShadowedObject)
public:
    KXVectorGraphicsObject() = default;

    // A new object of the class defaults showing `path` (copied), with its frame's top left at
    // `origin` on the card and its size the path's bounds. Null for a path that is absent, empty,
    // of no area (a point) or not made of finite numbers.
    static plat::Ref<KXVectorGraphicsObject> initWithBezierPathOriginAtPoint(
        plat::BezierPath* path, plat::Point origin);

    const plat::Class& nodeDataClass() const override { return KXVectorGraphicsObjectData::classObject(); }
    KXVectorGraphicsObjectData* vectorGraphicsObjectData()
    {
        return plat::objectCast<KXVectorGraphicsObjectData>(nodeData());
    }
    // A size, a place on the card and the show/hide transition.
    plat::Dictionary defaultUnitClassNames() const override;

    // MARK: Path, stroke and line width (announced, not undoable: loading and building use them)

    KXVectorGraphics* vg();
    plat::BezierPath* bezierPath();
    // Replaces the path (a copy, moved so that its bounds start at the origin, with the object's
    // line width once it has a path) and makes the object the bounds' size; the shape flag
    // follows the path's last contour. A path without extent or not made of finite numbers is
    // refused.
    void setBezierPath(plat::BezierPath* path);
    plat::Color* strokeColor();
    // Null: no stroke.
    void setStrokeColor(plat::Color* color);
    double lineWidth();
    void setLineWidth(double width);

    // MARK: Fill (a closed shape's background: a KXColor, solid or gradient, or a picture)

    // KXBackgroundAttributesContainer: undoable "Change Filling"; the primitives below.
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

    // MARK: KXVectorGraphicsAttributes

    // Until the kinds hand out their path model for this family, the object answers it, the
    // values from its model.
    uint32_t quorElementCount() override { return vg() ? vg()->quorElementCount() : 0; }
    plat::BezierPath* quorBezierPath() override { return bezierPath(); }
    uint32_t quorElementAtIndexAssociatedPoints(uint32_t index, plat::Point* points) override
    {
        return vg() ? vg()->quorElementAtIndexAssociatedPoints(index, points) : KXVectorGraphicsNoElement;
    }
    double quorLineWidth() override { return lineWidth(); }
    uint32_t quorLineCapStyle() override { return vg() ? vg()->quorLineCapStyle() : 0; }
    uint32_t quorLineJoinStyle() override { return vg() ? vg()->quorLineJoinStyle() : 0; }
    uint32_t quorWindingRule() override { return vg() ? vg()->quorWindingRule() : 0; }
    double quorMiterLimit() override { return vg() ? vg()->quorMiterLimit() : 10; }
    double quorFlatness() override { return vg() ? vg()->quorFlatness() : 0.6; }
    // The model's pattern (every line is stroked solid until the catalogues come).
    KXVectorGraphicsLineDashInfoObject* quorLineDashInfo() override
    {
        return vg() ? vg()->quorLineDashInfo() : nullptr;
    }
    plat::Color* quorStrokeColor() override { return strokeColor(); }
    uint32_t quorDynamicStrokeWidthAdjustmentFactor() override { return 0; }
    bool isQuorEmpty() override { return !vg() || vg()->isQuorEmpty(); }
    bool isQuorShape() override;

    // MARK: KXLineEndingContainer (answered for an open path only)
    KXVectorGraphicsLineEnding* quorHeadEnding() override { return headEnding(); }
    KXVectorGraphicsLineEnding* quorTailEnding() override { return tailEnding(); }
    // Null for a shape.
    KXVectorGraphicsLineEnding* headEnding();
    KXVectorGraphicsLineEnding* tailEnding();

    // Pixel testers: of the hit-testing visualization, its player variant in the player and its
    // editor variant in the editor.
    plat::Object* queryDefaultHitTester() override;
    plat::Object* queryInteractiveHitTester() override;
    plat::Object* queryEditorHitTester() override;
    plat::Object* queryVectorGraphicObjectHitTester() override { return queryDefaultHitTester(); }
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    plat::Dictionary attributeToNotificationMapForCodingOperation(const std::string& operation) override;

protected:
    ~KXVectorGraphicsObject() override = default;
};
