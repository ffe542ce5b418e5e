/*
 * Defines the runtime descriptor that lets media support be queried as an interface.
 */
#include "deckcore/util/objects/KXMediaCopySupport.h"

QUOR_DEFINE_PROTOCOL(KXMediaCopySupport, "KXMediaCopySupport")
