/*
 * Gives the vector graphics protocols their run-time identity: a name and a list of parent
 * protocols, beside the C++ classes that the header declares. The attribute protocols form small
 * trees, such as line width under path style under visual attribute, and the larger interfaces
 * then list the attributes they gather. Code that looks at protocols at run time sees these lists
 * and not the C++ base classes, so the two have to be changed together.
 */
#include "deckcore/model/KXVectorGraphicsAttributes.h"

// The name string is made from the identifier, so renaming a class also renames its protocol. With
// KXVectorGraphicsLineWidthAttribute and KXVectorGraphicsPathStyleAttribute it defines a protocol
// named "KXVectorGraphicsLineWidthAttribute" whose one parent is the path style protocol.
#define KX_DEFINE_VECTOR_ATTRIBUTE(Name, Base) QUOR_DEFINE_PROTOCOL(Name, #Name, &Base::protocol())
// The second argument has to name the same base as the matching entry of the header's list.
// Nothing here compares the two, so a different base could compile and leave the run-time parent
// at odds with the C++ one.
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsBezierPathAttribute, KXVisualAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsElementCountAttribute, KXVectorGraphicsBezierPathAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsElementsAttribute, KXVectorGraphicsBezierPathAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsPathStyleAttribute, KXVisualAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsLineWidthAttribute, KXVectorGraphicsPathStyleAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsLineCapStyleAttribute, KXVectorGraphicsPathStyleAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsLineJoinStyleAttribute, KXVectorGraphicsPathStyleAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsWindingRuleAttribute, KXVectorGraphicsPathStyleAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsMiterLimitAttribute, KXVectorGraphicsPathStyleAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsFlatnessAttribute, KXVectorGraphicsPathStyleAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsLineDashInfoAttribute, KXVectorGraphicsPathStyleAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsStrokeColorAttribute, KXVisualAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsDynamicStrokeWidthAdjustingAttribute, KXAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsObjectLineEndingsAttribute, KXVisualAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsLineEndingScaleAttribute, KXVectorGraphicsObjectLineEndingsAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsLineEndingsInfoObjectAttribute, KXVectorGraphicsObjectLineEndingsAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsHeadEndingAttribute, KXVisualAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsTailEndingAttribute, KXVisualAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorAttribute, KXVisualAttribute)
#undef KX_DEFINE_VECTOR_ATTRIBUTE

QUOR_DEFINE_PROTOCOL(KXBezierPathVectorAttribute, "KXBezierPathVectorAttribute", &KXVectorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVectorGraphicsAttributes, "KXVectorGraphicsAttributes", &KXAttributes::protocol(),
    &KXVectorGraphicsElementCountAttribute::protocol(), &KXVectorGraphicsBezierPathAttribute::protocol(),
    &KXVectorGraphicsElementsAttribute::protocol(), &KXVectorGraphicsLineWidthAttribute::protocol(),
    &KXVectorGraphicsLineCapStyleAttribute::protocol(), &KXVectorGraphicsLineJoinStyleAttribute::protocol(),
    &KXVectorGraphicsWindingRuleAttribute::protocol(), &KXVectorGraphicsMiterLimitAttribute::protocol(),
    &KXVectorGraphicsFlatnessAttribute::protocol(), &KXVectorGraphicsLineDashInfoAttribute::protocol(),
    &KXVectorGraphicsStrokeColorAttribute::protocol(),
    &KXVectorGraphicsDynamicStrokeWidthAdjustingAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXMutableVectorGraphicsAttributes, "KXMutableVectorGraphicsAttributes", &KXVectorGraphicsAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXVectorGraphicsLineEndingAttributes, "KXVectorGraphicsLineEndingAttributes",
    &KXAttributes::protocol(), &KXVectorGraphicsLineEndingScaleAttribute::protocol(),
    &KXVectorGraphicsLineEndingsInfoObjectAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableVectorGraphicsLineEndingAttributes, "KXMutableVectorGraphicsLineEndingAttributes",
    &KXVectorGraphicsLineEndingAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXLineEndingContainer, "KXLineEndingContainer", &KXAttributes::protocol())
QUOR_DEFINE_PROTOCOL(
    KXVectorAttributes, "KXVectorAttributes", &KXAttributes::protocol(), &KXBezierPathVectorAttribute::protocol())
