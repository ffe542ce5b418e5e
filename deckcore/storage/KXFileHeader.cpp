/*
 * Holds only the class definition; the accessors are inline in the header.
 */
#include "deckcore/storage/KXFileHeader.h"

QUOR_DEFINE_CLASS(KXFileHeader, "KXFileHeader")
