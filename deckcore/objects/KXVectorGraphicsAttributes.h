// The attribute interfaces of vector graphics (lines, polygons, shapes) and of any object drawn
// as a path with a stroke and a fill. Stand-ins until the vector object kinds come: they declare
// what the vector layers ask of an object, under the names the kinds will implement.
//
//   KXVisualAttribute <- KXVectorGraphicsBezierPathAttribute, KXVectorGraphicsPathStyleAttribute,
//                        KXVectorGraphicsStrokeColorAttribute, KXVectorGraphicsHeadEndingAttribute,
//                        KXVectorGraphicsTailEndingAttribute, KXVectorGraphicsLineEndingScaleAttribute,
//                        KXVectorGraphicsLineEndingsInfoObjectAttribute
//   KXAttributes      <- KXVectorGraphicsAttributes
//   KXVisualAttribute <- KXVectorAttribute <- KXBezierPathVectorAttribute
//   KXAttributes      <- KXVectorAttributes (bezierPath, strokeColor, fillGraphics)
#pragma once

#include "deckcore/model/KXVectorGraphics.h"
#include "deckcore/node/KXAttributes.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"

class KXGraphics;

#define KX_VECTOR_ATTRIBUTE(Name)                                                                                      \
    class Name : public virtual KXVisualAttribute {                                                                    \
    public:                                                                                                            \
        QUOR_PROTOCOL_DECL()                                                                                           \
    };
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsBezierPathAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsPathStyleAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsStrokeColorAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsHeadEndingAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsTailEndingAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsLineEndingScaleAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorGraphicsLineEndingsInfoObjectAttribute)
KX_VECTOR_ATTRIBUTE(KXVectorAttribute)
#undef KX_VECTOR_ATTRIBUTE

class KXBezierPathVectorAttribute : public virtual KXVectorAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXVectorGraphicsAttributes : public virtual KXAttributes,
                                   public virtual KXVectorGraphicsBezierPathAttribute,
                                   public virtual KXVectorGraphicsPathStyleAttribute,
                                   public virtual KXVectorGraphicsStrokeColorAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // In the object's coordinates; null or empty: nothing to draw.
    virtual plat::BezierPath* quorBezierPath() = 0;
    // Null: no stroke.
    virtual plat::Color* quorStrokeColor() = 0;
    virtual double quorLineWidth() = 0;
    // How many line widths must fit across the bounds (0: the stroke may leave them).
    virtual uint32_t quorDynamicStrokeWidthAdjustmentFactor() = 0;
    // A closed shape rather than a line: no endings.
    virtual bool isQuorShape() = 0;
    // Whether the line is stroked at all; its pattern is the path's own dash.
    virtual bool hasQuorLineDashInfo() = 0;
    // Null: no ending at that end.
    virtual KXVectorGraphicsLineEnding* headEnding() = 0;
    virtual KXVectorGraphicsLineEnding* tailEnding() = 0;
};

class KXVectorAttributes : public virtual KXAttributes, public virtual KXBezierPathVectorAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::BezierPath* bezierPath() = 0;
    virtual plat::Color* strokeColor() = 0;
    virtual KXGraphics* fillGraphics() = 0;
};
