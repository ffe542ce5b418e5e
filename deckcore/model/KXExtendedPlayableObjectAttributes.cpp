#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"

QUOR_DEFINE_PROTOCOL(
    KXExtendedPlayableObjectAttributes, "KXExtendedPlayableObjectAttributes", &KXPlayableObjectAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayableObjectStarter, "KXPlayableObjectStarter")
