// Serves the geometry interfaces of a node by combining its geometry unit with its size (asked
// from the node as the standalone size interfaces, so that it never finds itself). Made by the
// node's interface query through the geometry unit's implementation class, and cached by the node
// for both geometry groups until it is freed.
#pragma once

#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;
class KXGeometryNodeUnit;

class KXMutableGeometryAttributesImplementation : public KXWeaklyReferencedObject,
                                                  public KXNodeUnitBasedQuorImplementationCreating,
                                                  public KXMutableGeometryAttributes {
    QUOR_OBJECT(KXMutableGeometryAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` is a geometry unit and the node has a size.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);

    // `unit` is what the node holds for the role (a geometry unit or the proxy standing for it).
    KXMutableGeometryAttributesImplementation(
        plat::Object* unit, KXNode* node, plat::Object* sizeAttributes, plat::Object* mutableSizeAttributes);

    KXNode* node() const { return node_.get(); }
    // The unit now held for the role (it follows a replacement of the role's unit).
    KXGeometryNodeUnit* nodeUnit() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    // MARK: Size (from the node's size unit; setSize does nothing when the size is read-only)
    plat::Size size() const override;
    plat::Size defaultSize() const override;
    double width() const override { return size().width; }
    double height() const override { return size().height; }
    void setSize(plat::Size size) override;

    // MARK: Geometry
    plat::Rect boundingRect() const override { return { { 0, 0 }, size() }; }
    bool isGeometryAffine() const override;
    plat::AffineTransform affineTransform() const override;
    bool isFlippedHorizontally() const override;
    bool isFlippedVertically() const override;
    float horizontalScale() const override;
    float verticalScale() const override;
    float widthScale() const override;
    float heightScale() const override;
    float skewAngle() const override;
    float rotationAngle() const override;
    float horizontalOffset() const override;
    float verticalOffset() const override;
    plat::Size baseScale() const override { return { horizontalScale(), verticalScale() }; }
    plat::Size sizeScale() const override { return { widthScale(), heightScale() }; }
    plat::Size offset() const override { return { horizontalOffset(), verticalOffset() }; }
    float affineFrameWidth() const override { return float(width()) * widthScale(); }
    float affineFrameHeight() const override { return float(height()) * heightScale(); }
    plat::Size affineFrameSize() const override { return { affineFrameWidth(), affineFrameHeight() }; }
    // Affine form: the frame corners through the transform; corner form: the unit's corners.
    // Returned by value (the caller owns its copy).
    KXCornerPositions cornerPositions() const override;
    plat::Rect frameBoundingRect() const override { return KXBoundingRectOfCorners(cornerPositions()); }

    void setAffineTransform(const plat::AffineTransform& transform) override;
    void setAffineTransformFlippedHorizontally(const plat::AffineTransform& transform, bool flipped) override;
    // Affine form: the four frame corners with the one at `index` replaced become corner form.
    void setPositionForCornerAtIndex(plat::Point position, int index) override;
    void setCornerPositions(const KXCornerPositions& corners) override;
    void setSizeAffineTransform(plat::Size size, const plat::AffineTransform& transform) override;
    void setSizeAffineTransformFlippedHorizontally(
        plat::Size size, const plat::AffineTransform& transform, bool flipped) override;
    void setSizeAboutRelativePoint(plat::Size size, plat::Point relativePoint) override;

protected:
    ~KXMutableGeometryAttributesImplementation() override;

private:
    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> unit_;
    plat::Ref<plat::Object> sizeObject_;
    plat::Ref<plat::Object> mutableSizeObject_; // may be null
    KXStandaloneSizeAttributes* size_ = nullptr;
    KXStandaloneMutableSizeAttributes* mutableSize_ = nullptr;
};
