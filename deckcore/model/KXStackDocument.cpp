/*
 * Supplies the single out-of-line definition behind the header's protocol declaration.
 */
#include "deckcore/model/KXStackDocument.h"

QUOR_DEFINE_PROTOCOL(KXStackDocument, "KXStackDocument")
