/*
 * Defines the protocol objects of the brush interfaces, each listing as parents the protocols of
 * the bases its class inherits virtually. The parents are written out separately from the class
 * declarations, so a change to a class's bases needs the same change here.
 */
#include "deckcore/model/KXVectorBrushAttributes.h"

QUOR_DEFINE_PROTOCOL(
    KXVectorBrushToolBoundingRectAttribute, "KXVectorBrushToolBoundingRectAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVectorBrushAttributes, "KXVectorBrushAttributes", &KXAttributes::protocol(),
    &KXVectorBrushToolBoundingRectAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBrushVisualAttribute, "KXBrushVisualAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBrushNameAttribute, "KXBrushNameAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBrushThicknessAttribute, "KXBrushThicknessAttribute", &KXBrushVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBrushColorAttribute, "KXBrushColorAttribute", &KXBrushVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBrushAttributes, "KXBrushAttributes", &KXAttributes::protocol(),
    &KXBrushNameAttribute::protocol(), &KXBrushThicknessAttribute::protocol(), &KXBrushColorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBrushMutableAttributes, "KXBrushMutableAttributes", &KXBrushAttributes::protocol())
