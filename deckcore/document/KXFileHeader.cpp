/*
 * Defines the runtime class KXFileHeader under that same name.
 */
#include "deckcore/document/KXFileHeader.h"

QUOR_DEFINE_CLASS(KXFileHeader, "KXFileHeader")
