// The geometry attributes of card objects: where the object's untransformed frame (0, 0, width,
// height) lands on the card. Served by the geometry unit (KXGeometryNodeUnit) together with the
// size unit, through KXMutableGeometryAttributesImplementation.
//
//   KXGeometryAttribute <- KXAffineTransformAttribute <- KXFlipAttribute, KXScaleAttribute,
//                          KXOffsetAttribute, KXSkewAngleAttribute, KXRotationAngleAttribute
//     KXFlipAttribute <- KXHorizontalFlipAttribute, KXVerticalFlipAttribute
//     KXScaleAttribute <- KXBaseScaleAttribute <- KXHorizontalScaleAttribute, KXVerticalScaleAttribute
//                      <- KXSizeScaleAttribute <- KXWidthScaleAttribute, KXHeightScaleAttribute
//     KXOffsetAttribute <- KXHorizontalOffsetAttribute, KXVerticalOffsetAttribute
//   KXGeometryAttribute <- KXGeometryAffinenessAttribute, KXRelativeCornerPositionsAttribute,
//                          KXAbsoluteCornerPositionsAttribute
//   KXSizeAttributes <- KXGeometryAttributes <- KXMutableGeometryAttributes
//
// Angles are radians; everything is computed in 32-bit floats like the stored values.
#pragma once

#include "deckcore/node/KXSizeAttributes.h"

#include <array>

// The four corners of a frame on the card: the images of (0, 0), (w, 0), (w, h), (0, h).
using KXCornerPositions = std::array<plat::Point, 4>;

class KXAffineTransformAttribute : public virtual KXGeometryAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXFlipAttribute : public virtual KXAffineTransformAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXScaleAttribute : public virtual KXAffineTransformAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXOffsetAttribute : public virtual KXAffineTransformAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXSkewAngleAttribute : public virtual KXAffineTransformAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual float skewAngle() const = 0;
};
class KXRotationAngleAttribute : public virtual KXAffineTransformAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual float rotationAngle() const = 0;
};
class KXHorizontalFlipAttribute : public virtual KXFlipAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isFlippedHorizontally() const = 0;
};
class KXVerticalFlipAttribute : public virtual KXFlipAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isFlippedVertically() const = 0;
};
class KXBaseScaleAttribute : public virtual KXScaleAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXSizeScaleAttribute : public virtual KXScaleAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXHorizontalScaleAttribute : public virtual KXBaseScaleAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual float horizontalScale() const = 0;
};
class KXVerticalScaleAttribute : public virtual KXBaseScaleAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual float verticalScale() const = 0;
};
class KXWidthScaleAttribute : public virtual KXSizeScaleAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual float widthScale() const = 0;
};
class KXHeightScaleAttribute : public virtual KXSizeScaleAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual float heightScale() const = 0;
};
class KXHorizontalOffsetAttribute : public virtual KXOffsetAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual float horizontalOffset() const = 0;
};
class KXVerticalOffsetAttribute : public virtual KXOffsetAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual float verticalOffset() const = 0;
};
class KXGeometryAffinenessAttribute : public virtual KXGeometryAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isGeometryAffine() const = 0;
};
// The shape of a corner-form quadrilateral apart from where it lies (no getter).
class KXRelativeCornerPositionsAttribute : public virtual KXGeometryAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAbsoluteCornerPositionsAttribute : public virtual KXGeometryAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual KXCornerPositions cornerPositions() const = 0;
};

class KXGeometryAttributes : public virtual KXSizeAttributes,
                             public virtual KXGeometryAffinenessAttribute,
                             public virtual KXHorizontalFlipAttribute,
                             public virtual KXVerticalFlipAttribute,
                             public virtual KXHorizontalScaleAttribute,
                             public virtual KXVerticalScaleAttribute,
                             public virtual KXSkewAngleAttribute,
                             public virtual KXWidthScaleAttribute,
                             public virtual KXHeightScaleAttribute,
                             public virtual KXRotationAngleAttribute,
                             public virtual KXHorizontalOffsetAttribute,
                             public virtual KXVerticalOffsetAttribute,
                             public virtual KXRelativeCornerPositionsAttribute,
                             public virtual KXAbsoluteCornerPositionsAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The untransformed frame: origin (0, 0) and the size.
    virtual plat::Rect boundingRect() const = 0;
    virtual plat::AffineTransform affineTransform() const = 0;
    // (horizontalScale, verticalScale).
    virtual plat::Size baseScale() const = 0;
    // (widthScale, heightScale).
    virtual plat::Size sizeScale() const = 0;
    // (horizontalOffset, verticalOffset).
    virtual plat::Size offset() const = 0;
    // The displayed lengths of the frame's sides: the size times the axis lengths.
    virtual float affineFrameWidth() const = 0;
    virtual float affineFrameHeight() const = 0;
    virtual plat::Size affineFrameSize() const = 0;
    // The smallest card rectangle that holds the four corner positions.
    virtual plat::Rect frameBoundingRect() const = 0;
};

class KXMutableGeometryAttributes : public virtual KXGeometryAttributes, public virtual KXMutableSizeAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setAffineTransform(const plat::AffineTransform& transform) = 0;
    virtual void setAffineTransformFlippedHorizontally(const plat::AffineTransform& transform, bool flipped) = 0;
    virtual void setPositionForCornerAtIndex(plat::Point position, int index) = 0;
    virtual void setCornerPositions(const KXCornerPositions& corners) = 0;
    virtual void setSizeAffineTransform(plat::Size size, const plat::AffineTransform& transform) = 0;
    virtual void setSizeAffineTransformFlippedHorizontally(
        plat::Size size, const plat::AffineTransform& transform, bool flipped)
        = 0;
    // Resizes so that the frame point (rx·width, ry·height) stays where it is on the card.
    virtual void setSizeAboutRelativePoint(plat::Size size, plat::Point relativePoint) = 0;
};

// Turns geometry requests into what the object's behaviour allows (served by the geometry unit;
// the adaptors declare its operations).
class KXGeometryBehaviorAdapting : public virtual QuorInterface {
public:
    QUOR_PROTOCOL_DECL()
};

// The frame corners of `size` mapped through `transform`.
KXCornerPositions KXCornerPositionsOfFrame(plat::Size size, const plat::AffineTransform& transform);
// The smallest rectangle holding the four points.
plat::Rect KXBoundingRectOfCorners(const KXCornerPositions& corners);
