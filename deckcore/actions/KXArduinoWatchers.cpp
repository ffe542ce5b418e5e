/*
 * Registers the watcher set's class with the runtime, under its own name.
 */
#include "deckcore/actions/KXArduinoWatchers.h"

QUOR_DEFINE_CLASS(KXArduinoWatchers, "KXArduinoWatchers")
