/*
 * Registers the live video protocols by name, each with the protocols its C++ class inherits from.
 */
#include "deckcore/model/KXLiveObjectAttributes.h"

QUOR_DEFINE_PROTOCOL(KXLiveObjectDeviceIndexAttribute, "KXLiveObjectDeviceIndexAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXLiveObjectAttributes, "KXLiveObjectAttributes", &KXExtendedPlayableObjectAttributes::protocol(),
    &KXLiveObjectDeviceIndexAttribute::protocol())
