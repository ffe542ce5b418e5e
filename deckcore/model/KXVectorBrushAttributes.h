// The attribute interfaces of a vector brush object (recorded brush strokes replayed by the brush
// tool) and of brush settings in general.
//
//   KXAttribute       <- KXVectorBrushToolBoundingRectAttribute
//   KXAttributes      <- KXVectorBrushAttributes (quorToolBoundingRect, quorTool, quorTouchProvider,
//                        brushRenderer)
//   KXVisualAttribute <- KXBrushVisualAttribute <- KXBrushThicknessAttribute, KXBrushColorAttribute
//   KXAttribute       <- KXBrushNameAttribute
//   KXAttributes      <- KXBrushAttributes <- KXBrushMutableAttributes
//
// The brush unit ("KXVectorBrushRole") serves KXVectorBrushAttributes through
// KXVectorBrushAttributesImplementation and KXBrushMutableAttributes with
// KXGenericSolidColorAttributes through KXBrushAttributesImplementation. Thickness and colour
// changes are undoable ("ChangeBrushThickness", "ChangeBrushColor"); a thickness change keeps the
// aspect of the tool size and the strokes' place on the card.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/Geometry.h"

#include <string>

class BTBrushTool;
class BTBrushTouchProvider;
class KXRegion;

class KXVectorBrushToolBoundingRectAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// Draws a brush object's strokes into the current graphics context, in the tool's bounds space.
class KXBrushRenderer {
public:
    virtual ~KXBrushRenderer() = default;
    virtual void drawInRegion(const KXRegion* region) = 0;
};

class KXVectorBrushAttributes : public virtual KXAttributes, public virtual KXVectorBrushToolBoundingRectAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The union of the touches' rectangles for the tool (computed lazily, kept until the
    // touches or the tool settings change).
    virtual plat::Rect quorToolBoundingRect() = 0;
    virtual BTBrushTool* quorTool() = 0;
    virtual BTBrushTouchProvider* quorTouchProvider() = 0;
    virtual KXBrushRenderer* brushRenderer() = 0;
};

class KXBrushVisualAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXBrushNameAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXBrushThicknessAttribute : public virtual KXBrushVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXBrushColorAttribute : public virtual KXBrushVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXBrushAttributes : public virtual KXAttributes,
                          public virtual KXBrushNameAttribute,
                          public virtual KXBrushThicknessAttribute,
                          public virtual KXBrushColorAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string brushName() = 0;
    // The width of the tool's "size" setting.
    virtual double brushThickness() = 0;
    // The "drawColor" setting.
    virtual plat::Ref<plat::Color> brushColor() = 0;
};

class KXBrushMutableAttributes : public virtual KXBrushAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setBrushName(const std::string& name) = 0;
    virtual void setBrushThickness(double thickness) = 0;
    virtual void setBrushColor(plat::Color* color) = 0;
};
