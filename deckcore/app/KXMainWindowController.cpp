#include "deckcore/app/KXMainWindowController.h"

QUOR_DEFINE_CLASS(KXMainWindowController, "KXMainWindowController")
