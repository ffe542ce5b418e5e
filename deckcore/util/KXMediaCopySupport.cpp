/*
 * Holds the definition of the KXMediaCopySupport protocol, named by that string.
 */
#include "deckcore/util/KXMediaCopySupport.h"

QUOR_DEFINE_PROTOCOL(KXMediaCopySupport, "KXMediaCopySupport")
