/*
 * Picks gradient colours out of plain ones by a null-safe class test.
 */
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/graphics/NSColor+KXGradientColorSupport.h"

plat::Color* quorGradientColor(plat::Color* color)
{
    return color && color->isKindOf<KXGradientColor>() ? color : nullptr;
}
