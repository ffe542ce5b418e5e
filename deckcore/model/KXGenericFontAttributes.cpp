/*
 * Defines the runtime protocols for generic font attributes and the default answers of two font
 * getters, both of which give no font.
 */
#include "deckcore/model/KXGenericFontAttributes.h"

#include "platform/text/Font.h"

QUOR_DEFINE_PROTOCOL(
    KXSystemFontPanelAdaptionInterface, "KXSystemFontPanelAdaptionInterface", &QuorInterface::protocol())
QUOR_DEFINE_PROTOCOL(KXGenericFontAttribute, "KXGenericFontAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXGenericFontAttributesAttribute, "KXGenericFontAttributesAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXGenericFontAttributes, "KXGenericFontAttributes", &KXAttributes::protocol(),
    &KXSystemFontPanelAdaptionInterface::protocol(), &KXGenericFontAttribute::protocol(),
    &KXGenericFontAttributesAttribute::protocol())

plat::Ref<plat::Font> KXSystemFontPanelAdaptionInterface::fontForSystemFontPanelIsMultiple(bool* multiple)
{
    // `multiple` may be null; when given, it is written even though no font is returned, so the
    // caller does not read an unset flag.
    if (multiple) *multiple = false;
    return nullptr;
}

plat::Ref<plat::Font> KXGenericFontAttribute::quorFont() { return nullptr; }
