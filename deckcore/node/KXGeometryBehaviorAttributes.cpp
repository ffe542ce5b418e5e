/*
 * Defines the run-time descriptors of the behaviour protocols, each with its name and its parent
 * protocols. The parents repeat the C++ bases declared in the header, so the hierarchy is the same
 * whether it is read from the classes or from the descriptors. There is no state and no other
 * logic here.
 */
#include "deckcore/node/KXGeometryBehaviorAttributes.h"

// Change a class's bases in the header and its parent list here together. The two Subattributes
// protocols hang directly under KXAttributes, so a class that answers one does not thereby count
// as answering the whole attribute group.
QUOR_DEFINE_PROTOCOL(KXGeometryBehaviorAttribute, "KXGeometryBehaviorAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSizeAspectRatioMaintainingPreferenceAttribute, "KXSizeAspectRatioMaintainingPreferenceAttribute",
    &KXGeometryBehaviorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSizeScaleAspectRatioMaintainingPreferenceAttribute,
    "KXSizeScaleAspectRatioMaintainingPreferenceAttribute", &KXGeometryBehaviorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXResizingBehaviorAttributes, "KXResizingBehaviorAttributes", &KXAttributes::protocol(),
    &KXSizeAspectRatioMaintainingPreferenceAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXResizingBehaviorSubattributes, "KXResizingBehaviorSubattributes", &KXAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableResizingBehaviorAttributes, "KXMutableResizingBehaviorAttributes",
    &KXResizingBehaviorAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXStandaloneResizingBehaviorAttributes, "KXStandaloneResizingBehaviorAttributes",
    &KXResizingBehaviorAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXStandaloneMutableResizingBehaviorAttributes, "KXStandaloneMutableResizingBehaviorAttributes",
    &KXStandaloneResizingBehaviorAttributes::protocol(), &KXMutableResizingBehaviorAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXGeometryBehaviorAttributes, "KXGeometryBehaviorAttributes",
    &KXResizingBehaviorAttributes::protocol(), &KXSizeScaleAspectRatioMaintainingPreferenceAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXGeometryBehaviorSubattributes, "KXGeometryBehaviorSubattributes", &KXAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableGeometryBehaviorAttributes, "KXMutableGeometryBehaviorAttributes",
    &KXGeometryBehaviorAttributes::protocol(), &KXMutableResizingBehaviorAttributes::protocol())
