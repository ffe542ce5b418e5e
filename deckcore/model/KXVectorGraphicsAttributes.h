// The attribute interfaces of vector graphics (lines, polygons, shapes), of their line endings and
// of any object drawn as a path with a stroke and a fill.
//
//   KXVisualAttribute <- KXVectorGraphicsBezierPathAttribute <- KXVectorGraphicsElementCountAttribute,
//                                                              KXVectorGraphicsElementsAttribute
//                     <- KXVectorGraphicsPathStyleAttribute <- KXVectorGraphicsLineWidthAttribute,
//                        …LineCapStyle…, …LineJoinStyle…, …WindingRule…, …MiterLimit…, …Flatness…,
//                        …LineDashInfo…
//                     <- KXVectorGraphicsStrokeColorAttribute
//                     <- KXVectorGraphicsObjectLineEndingsAttribute <- KXVectorGraphicsLineEndingScaleAttribute,
//                                                                     KXVectorGraphicsLineEndingsInfoObjectAttribute
//                     <- KXVectorGraphicsHeadEndingAttribute, KXVectorGraphicsTailEndingAttribute (an ending
//                        replaced as a whole)
//   KXAttribute       <- KXVectorGraphicsDynamicStrokeWidthAdjustingAttribute
//   KXAttributes      <- KXVectorGraphicsAttributes <- KXMutableVectorGraphicsAttributes
//                     <- KXVectorGraphicsLineEndingAttributes <- KXMutableVectorGraphicsLineEndingAttributes
//                     <- KXLineEndingContainer
//   KXVisualAttribute <- KXVectorAttribute <- KXBezierPathVectorAttribute
//   KXAttributes      <- KXVectorAttributes (bezierPath, strokeColor, fillGraphics)
//
// The path model (KXVectorGraphics) implements KXMutableVectorGraphicsAttributes and a vector
// graphics object hands it out for every interface of that family; a line ending implements
// KXMutableVectorGraphicsLineEndingAttributes; an object with an open path answers
// KXLineEndingContainer with its two endings (a closed shape answers nothing).
//
// Points handed to and answered by the element operations are in card coordinates. Element types
// are the path's: 0 move, 1 line, 2 curve, 3 close; the three associated points of an element are
// always its end point, control point 1, control point 2 (a move or a line uses the first, a close
// none). Stroke values: cap 0 butt, 1 round, 2 square; join 0 miter, 1 round, 2 bevel; winding
// rule 0 non-zero, 1 even-odd.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"

#include <cstdint>

class KXGraphics;
class KXVectorGraphicsLineDashInfoObject;
class KXVectorGraphicsLineEnding;
class KXVectorGraphicsLineEndingInfoObject;

// The answer of `quorElementAtIndexAssociatedPoints` for an index that names no element.
inline constexpr uint32_t KXVectorGraphicsNoElement = 0xFFFFFFFF;
// Editing modes of the point operations: straight neighbours, or smoothed into curves (any other
// value smooths too; inserting with mode 1 inserts a curve, any other a line).
inline constexpr int32_t KXVectorGraphicsStraightEditingMode = 0;
inline constexpr int32_t KXVectorGraphicsSmoothEditingMode = 1;

#define KX_VECTOR_ATTRIBUTE(Name, Base)                                                                                \
    class Name : public virtual Base {                                                                                 \
    public:                                                                                                            \
        QUOR_PROTOCOL_DECL()                                                                                           \
    };
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsBezierPathAttribute, KXVisualAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsElementCountAttribute, KXVectorGraphicsBezierPathAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsElementsAttribute, KXVectorGraphicsBezierPathAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsPathStyleAttribute, KXVisualAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsLineWidthAttribute, KXVectorGraphicsPathStyleAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsLineCapStyleAttribute, KXVectorGraphicsPathStyleAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsLineJoinStyleAttribute, KXVectorGraphicsPathStyleAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsWindingRuleAttribute, KXVectorGraphicsPathStyleAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsMiterLimitAttribute, KXVectorGraphicsPathStyleAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsFlatnessAttribute, KXVectorGraphicsPathStyleAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsLineDashInfoAttribute, KXVectorGraphicsPathStyleAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsStrokeColorAttribute, KXVisualAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsDynamicStrokeWidthAdjustingAttribute, KXAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsObjectLineEndingsAttribute, KXVisualAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsLineEndingScaleAttribute, KXVectorGraphicsObjectLineEndingsAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsLineEndingsInfoObjectAttribute, KXVectorGraphicsObjectLineEndingsAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsHeadEndingAttribute, KXVisualAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsTailEndingAttribute, KXVisualAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorAttribute, KXVisualAttribute)
#undef KX_VECTOR_ATTRIBUTE

class KXBezierPathVectorAttribute : public virtual KXVectorAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXVectorGraphicsAttributes : public virtual KXAttributes,
                                   public virtual KXVectorGraphicsElementCountAttribute,
                                   public virtual KXVectorGraphicsElementsAttribute,
                                   public virtual KXVectorGraphicsLineWidthAttribute,
                                   public virtual KXVectorGraphicsLineCapStyleAttribute,
                                   public virtual KXVectorGraphicsLineJoinStyleAttribute,
                                   public virtual KXVectorGraphicsWindingRuleAttribute,
                                   public virtual KXVectorGraphicsMiterLimitAttribute,
                                   public virtual KXVectorGraphicsFlatnessAttribute,
                                   public virtual KXVectorGraphicsLineDashInfoAttribute,
                                   public virtual KXVectorGraphicsStrokeColorAttribute,
                                   public virtual KXVectorGraphicsDynamicStrokeWidthAdjustingAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual uint32_t quorElementCount() = 0;
    // In canonical path coordinates (its bounds begin at the origin); null without a path.
    virtual plat::BezierPath* quorBezierPath() = 0;
    // The element's type, its points (card coordinates) written to `points` (three, or null):
    // the first for a move or line, all three for a curve, none for a close.
    // KXVectorGraphicsNoElement for an index that names no element (points untouched).
    virtual uint32_t quorElementAtIndexAssociatedPoints(uint32_t index, plat::Point* points) = 0;
    virtual double quorLineWidth() = 0;
    virtual uint32_t quorLineCapStyle() = 0;
    virtual uint32_t quorLineJoinStyle() = 0;
    virtual uint32_t quorWindingRule() = 0;
    virtual double quorMiterLimit() = 0;
    virtual double quorFlatness() = 0;
    // The dash pattern; null: the path is not stroked (fill and line endings are still drawn).
    virtual KXVectorGraphicsLineDashInfoObject* quorLineDashInfo() = 0;
    // Null: no stroke.
    virtual plat::Color* quorStrokeColor() = 0;
    // How many line widths must fit across the bounds (0: the stroke may leave them).
    virtual uint32_t quorDynamicStrokeWidthAdjustmentFactor() = 0;
    // No path, or a path too small to show (fewer than 2 elements, 6 when closed, or empty bounds).
    virtual bool isQuorEmpty() = 0;
    // A path whose last contour is closed: a shape with a fill and no line endings.
    virtual bool isQuorShape() = 0;
};

// Every setter is undoable under its own name and announced (will-change, then did-change) as a
// change of its attributes on the owning object; an unchanged value (reals fuzzily, points
// exactly, paths by identity) does nothing. Element setters given an index at or past the count
// do nothing.
class KXMutableVectorGraphicsAttributes : public virtual KXVectorGraphicsAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // `setQuorBezierPathDynamicStrokeWidthAdjustmentFactor(path, 2)`.
    virtual void setQuorBezierPath(plat::BezierPath* path) = 0;
    virtual void setQuorBezierPathDynamicStrokeWidthAdjustmentFactor(plat::BezierPath* path, uint32_t factor) = 0;
    // "Change Vector Path": the new path takes the current stroke settings; `resetTransform`
    // places it by its own coordinates instead of keeping the drawing where it was.
    virtual void setQuorBezierPathDynamicStrokeWidthAdjustmentFactorResetTransform(
        plat::BezierPath* path, uint32_t factor, bool resetTransform)
        = 0;
    // `path` in card coordinates, appended to the current one (no undo step of its own).
    virtual void appendQuorBezierPath(plat::BezierPath* path) = 0;
    // `points`: three points, card coordinates.
    virtual void setQuorElementAtIndexAssociatedPoints(uint32_t index, const plat::Point* points) = 0;
    virtual void appendQuorElementAssociatedPoints(uint32_t type, const plat::Point* points) = 0;
    virtual void insertQuorElementAssociatedPointsAtIndex(uint32_t type, const plat::Point* points, uint32_t index) = 0;
    virtual void deleteQuorElementAtIndexGlueWithEditingMode(uint32_t index, int32_t mode) = 0;
    virtual void insertQuorPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode) = 0;
    virtual void setQuorPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode) = 0;
    // Accepted and ignored.
    virtual void appendQuorVectorGraphicsObject(plat::Object* object) = 0;
    virtual void setQuorLineWidth(double width) = 0;
    virtual void setQuorLineCapStyle(uint32_t style) = 0;
    virtual void setQuorLineJoinStyle(uint32_t style) = 0;
    // Cap := style (2 for 0), join := style.
    virtual void setQuorLineSmoothStyle(int32_t style) = 0;
    virtual void setQuorWindingRule(uint32_t rule) = 0;
    virtual void setQuorMiterLimit(double limit) = 0;
    virtual void setQuorFlatness(double flatness) = 0;
    // Null removes the outline.
    virtual void setExtraLineDashInfo(KXVectorGraphicsLineDashInfoObject* info) = 0;
    virtual void setQuorStrokeColor(plat::Color* color) = 0;
};

class KXVectorGraphicsLineEndingAttributes : public virtual KXAttributes,
                                             public virtual KXVectorGraphicsLineEndingScaleAttribute,
                                             public virtual KXVectorGraphicsLineEndingsInfoObjectAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The factor the catalogue outline is drawn at (4 for a new ending).
    virtual int32_t quorScale() = 0;
    // The catalogue entry; null: no ending.
    virtual KXVectorGraphicsLineEndingInfoObject* quorInfoObject() = 0;
};

// Undoable ("Change Line Ending Size", "Change Line Ending") and announced; the same value does
// nothing.
class KXMutableVectorGraphicsLineEndingAttributes : public virtual KXVectorGraphicsLineEndingAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setQuorScale(int32_t scale) = 0;
    virtual void setQuorInfoObject(KXVectorGraphicsLineEndingInfoObject* info) = 0;
};

// The two endings of an open path, at its first and its last point.
class KXLineEndingContainer : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual KXVectorGraphicsLineEnding* quorHeadEnding() = 0;
    virtual KXVectorGraphicsLineEnding* quorTailEnding() = 0;
};

class KXVectorAttributes : public virtual KXAttributes, public virtual KXBezierPathVectorAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::BezierPath* bezierPath() = 0;
    virtual plat::Color* strokeColor() = 0;
    virtual KXGraphics* fillGraphics() = 0;
};
