/*
 * Defines the runtime class for the toolbar controllers' base; nothing else.
 */
#include "deckcore/editor/KXToolbarController.h"

QUOR_DEFINE_CLASS(KXToolbarController, "KXToolbarController")
