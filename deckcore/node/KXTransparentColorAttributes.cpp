/*
 * Defines the runtime protocol objects for the transparent colour interfaces, each with its name
 * and its parents. The five value attributes descend from KXVisualAttribute but the cached image
 * from plain KXAttribute, and the combined protocol lists all six beside KXAttributes.
 */
#include "deckcore/node/KXTransparentColorAttributes.h"

// The parents listed in these definitions mirror the C++ base classes in the header, so a change
// to either list needs the same change in the other.
QUOR_DEFINE_PROTOCOL(
    KXTransparentColorEnabledAttribute, "KXTransparentColorEnabledAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTransparentColorAttribute, "KXTransparentColorAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXTransparentColorHueToleranceAttribute, "KXTransparentColorHueToleranceAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTransparentColorChromaToleranceAttribute, "KXTransparentColorChromaToleranceAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTransparentColorLightnessToleranceAttribute, "KXTransparentColorLightnessToleranceAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXTransparentColorCachedImageAttribute, "KXTransparentColorCachedImageAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTransparentColorAttributes, "KXTransparentColorAttributes", &KXAttributes::protocol(),
    &KXTransparentColorEnabledAttribute::protocol(), &KXTransparentColorAttribute::protocol(),
    &KXTransparentColorHueToleranceAttribute::protocol(), &KXTransparentColorChromaToleranceAttribute::protocol(),
    &KXTransparentColorLightnessToleranceAttribute::protocol(), &KXTransparentColorCachedImageAttribute::protocol())
