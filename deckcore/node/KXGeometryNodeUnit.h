// The unit that stores where a card object lies on its card, attached under the role
// "Geometry Unit" next to the size unit. The object's frame (0, 0, width, height) is mapped onto
// the card either by an affine transform with a horizontal-flip flag (affine form, the usual
// case) or by four free corner positions (corner form, any quadrilateral).
//
// The readable attributes (offsets, scales, skew, rotation, flips) are derived from the
// transform. A change announces exactly the attributes whose derived values moved beyond the
// tolerances below and is undoable as "Transformation"; a change within them does nothing.
// Non-finite numbers are refused: they never reach the stored geometry.
#pragma once

#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryTransformAdaptation.h"
#include "deckcore/node/KXNodeUnit.h"

// The role under which model classes attach their geometry unit.
inline constexpr const char* KXGeometryUnitRole = "Geometry Unit";

// Offsets and corner coordinates count as unchanged within this distance...
inline constexpr float KXGeometryPositionTolerance = 1.0f / 256.0f;
// ...scales and angles within this amount.
inline constexpr float KXGeometryScaleAndAngleTolerance = 0.00005f;

class KXGeometryNodeUnit : public KXNodeUnit {
    QUOR_OBJECT(KXGeometryNodeUnit, KXNodeUnit)
public:
    KXGeometryNodeUnit() = default;

    // MARK: Reading (the transform-derived values are those of affine form; in corner form they
    // describe the translation to the corners' bounding box, and isFlippedHorizontally is false)
    bool isGeometryAffine() const { return affine_; }
    plat::AffineTransform affineTransform() const;
    bool isFlippedHorizontally() const { return affine_ && flipped_; }
    bool isFlippedVertically() const { return decomposition().flippedVertically; }
    float horizontalOffset() const { return decomposition().tx; }
    float verticalOffset() const { return decomposition().ty; }
    plat::Size offset() const { return { horizontalOffset(), verticalOffset() }; }
    float widthScale() const { return decomposition().xScale; }
    float horizontalScale() const { return widthScale(); }
    float heightScale() const { return decomposition().yLength; }
    float verticalScale() const { return decomposition().verticalScale; }
    plat::Size sizeScale() const { return { widthScale(), heightScale() }; }
    plat::Size baseScale() const { return { horizontalScale(), verticalScale() }; }
    float skewAngle() const { return decomposition().skewAngle; }
    float rotationAngle() const { return decomposition().rotationAngle; }
    // The stored corners (corner form).
    const KXCornerPositions& cornerPositions() const { return corners_; }

    // MARK: Changing
    void setAffineTransform(const plat::AffineTransform& transform);
    void setAffineTransformFlippedHorizontally(const plat::AffineTransform& transform, bool flipped);
    // Makes corner form from the four points.
    void setCornerPositions(const KXCornerPositions& corners);
    // Moves one corner of corner form (index 0 to 3); nothing in affine form or for another index.
    void setPositionForCornerAtIndex(plat::Point position, int index);

    // MARK: Storing
    // Six numbers a, b, c, d, tx, ty; in corner form the translation to the corners' bounding box.
    plat::Array affineTransformAsArray() const;
    // Eight numbers x0, y0, ... x3, y3 (empty in affine form).
    plat::Array cornerPositionsAsArray() const;
    // Loading setters: no announcement, no undo. Stored corners win over a stored transform and
    // flag whatever order the keys are read in. Malformed or non-finite arrays are ignored.
    void setAffineTransformAsArray(const plat::Array& numbers);
    void setIsFlippedHorizontally(bool flipped);
    void setCornerPositionsAsArray(const plat::Array& numbers);

    // {"UID", "affineTransformAsArray", "isFlippedHorizontally"} and, in corner form,
    // "cornerPositionsAsArray".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // Those of a new unit plus "cornerPositionsAsArray"; asking also starts a load.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

    // The thirteen geometry attributes.
    plat::Ref<NSEProtocolSet> attributes() const override;
    // KXGeometryAttributes, KXMutableGeometryAttributes, KXGeometryBehaviorAdapting.
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    // KXMutableGeometryAttributesImplementation for the attribute groups; the generic behaviour
    // adaptor (by name: null until it is registered) for KXGeometryBehaviorAdapting.
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;

    // A new unit (new UID) with the receiver's geometry in the same form.
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXGeometryNodeUnit() override = default;

private:
    // Registers the undo of a change to the geometry as it is now, named "Transformation".
    void registerUndoOfCurrentGeometry();
    // The values the readers report, derived from the transform and flag as answered now.
    KXTransformComponents decomposition() const
    {
        return KXTransformComponents::of(affineTransform(), isFlippedHorizontally());
    }

    plat::AffineTransform transform_; // components are floats; kept narrowed
    bool flipped_ = false;
    KXCornerPositions corners_ {};
    bool affine_ = true;
    mutable bool areCornerPositionsRead_ = false;
};
