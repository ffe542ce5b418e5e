/*
 * Defines the descriptors of the size interfaces, whose parents follow the inheritance of the C++
 * classes, and rounds sizes to whole numbers. Width and height are rounded independently: 10.5 by
 * 20.4 becomes 11 by 20, and -2.5 becomes -3.
 */
#include "deckcore/node/KXSizeAttributes.h"

#include <cmath>

// Width and height each have KXSizeAttribute as parent, so either dimension can be named alone
// while still counting as a size attribute.
QUOR_DEFINE_PROTOCOL(KXSizeAttribute, "KXSizeAttribute", &KXGeometryAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWidthAttribute, "KXWidthAttribute", &KXSizeAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXHeightAttribute, "KXHeightAttribute", &KXSizeAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSizeAttributes, "KXSizeAttributes", &KXAttributes::protocol(), &KXWidthAttribute::protocol(),
    &KXHeightAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableSizeAttributes, "KXMutableSizeAttributes", &KXSizeAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXStandaloneSizeAttributes, "KXStandaloneSizeAttributes", &KXSizeAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXStandaloneMutableSizeAttributes, "KXStandaloneMutableSizeAttributes",
    &KXStandaloneSizeAttributes::protocol(), &KXMutableSizeAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXSizeNodeStorage, "KXSizeNodeStorage")
QUOR_DEFINE_PROTOCOL(KXDefaultSizeSubattributes, "KXDefaultSizeSubattributes", &KXAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXSizeAdditionalAttributes, "KXSizeAdditionalAttributes")

plat::Size KXIntegralSize(plat::Size size)
{
    // std::round rounds halves away from zero.
    return { std::round(size.width), std::round(size.height) };
}
