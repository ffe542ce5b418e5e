/*
 * Gives the protocol the out-of-line definition its in-class declaration relies on.
 */
#include "deckcore/document/KXDocumentApplication.h"

QUOR_DEFINE_PROTOCOL(KXDocumentApplication, "KXDocumentApplication")
