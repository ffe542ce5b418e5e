/*
 * Registers the shadow protocols with the runtime, each naming as parents the protocols its C++
 * interface derives from. Through these links a change announced as, say, KXShadowOffsetAttribute
 * also counts as a KXShadowAttribute and a KXVisualAttribute, so a parent left out here would hide
 * it from whoever asks for the wider kind.
 */
#include "deckcore/model/KXShadowAttributes.h"

QUOR_DEFINE_PROTOCOL(KXShadowAttribute, "KXShadowAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShadowOffsetAttribute, "KXShadowOffsetAttribute", &KXShadowAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShadowEnabledAttribute, "KXShadowEnabledAttribute", &KXShadowAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShadowBlurRadiusAttribute, "KXShadowBlurRadiusAttribute", &KXShadowAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShadowOpacityAttribute, "KXShadowOpacityAttribute", &KXShadowAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShadowAttributes, "KXShadowAttributes", &KXAttributes::protocol(),
    &KXShadowOffsetAttribute::protocol(), &KXShadowEnabledAttribute::protocol(),
    &KXShadowBlurRadiusAttribute::protocol(), &KXShadowOpacityAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableShadowAttributes, "KXMutableShadowAttributes", &KXShadowAttributes::protocol())
