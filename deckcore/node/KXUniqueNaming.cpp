#include "deckcore/node/KXUniqueNaming.h"

QUOR_DEFINE_PROTOCOL(KXUniqueNaming, "KXUniqueNaming")
