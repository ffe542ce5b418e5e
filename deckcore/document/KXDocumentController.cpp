/*
 * Registers the controller class with the platform's runtime under its name.
 */
#include "deckcore/document/KXDocumentController.h"

QUOR_DEFINE_CLASS(KXDocumentController, "KXDocumentController")
