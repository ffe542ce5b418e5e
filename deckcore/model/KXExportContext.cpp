/*
 * Defines the runtime protocol by which objects query an export context.
 */
#include "deckcore/model/KXExportContext.h"

QUOR_DEFINE_PROTOCOL(KXExportContext, "KXExportContext")
