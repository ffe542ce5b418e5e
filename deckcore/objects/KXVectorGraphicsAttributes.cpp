/*
 * Defines the runtime records of the vector protocols, giving each its name and its parent
 * protocols. The parents repeat by hand the C++ inheritance declared in the header, so a change to
 * one must be made in the other.
 */
#include "deckcore/objects/KXVectorGraphicsAttributes.h"

// `#Name` turns the class name into the registered string, so the two cannot drift apart. Each
// protocol made this way has `KXVisualAttribute` as its one parent.
#define KX_DEFINE_VECTOR_ATTRIBUTE(Name) QUOR_DEFINE_PROTOCOL(Name, #Name, &KXVisualAttribute::protocol())
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsBezierPathAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsPathStyleAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsStrokeColorAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsHeadEndingAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsTailEndingAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsLineEndingScaleAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorGraphicsLineEndingsInfoObjectAttribute)
KX_DEFINE_VECTOR_ATTRIBUTE(KXVectorAttribute)
#undef KX_DEFINE_VECTOR_ATTRIBUTE

QUOR_DEFINE_PROTOCOL(KXBezierPathVectorAttribute, "KXBezierPathVectorAttribute", &KXVectorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVectorGraphicsAttributes, "KXVectorGraphicsAttributes", &KXAttributes::protocol(),
    &KXVectorGraphicsBezierPathAttribute::protocol(), &KXVectorGraphicsPathStyleAttribute::protocol(),
    &KXVectorGraphicsStrokeColorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXVectorAttributes, "KXVectorAttributes", &KXAttributes::protocol(), &KXBezierPathVectorAttribute::protocol())
