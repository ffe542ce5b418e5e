#include "deckcore/util/graphics/NSColor+KXGradientColorSupport.h"
#include "platform/runtime/Class.h"

plat::Color* quorGradientColor(plat::Color* color)
{
    // Looked up by name: the gradient colour class lives in a later part of the system, and a
    // process without it has no gradient colours.
    const plat::Class* gradientColor = plat::Class::named("KXGradientColor");
    return color && gradientColor && color->isKindOf(*gradientColor) ? color : nullptr;
}
