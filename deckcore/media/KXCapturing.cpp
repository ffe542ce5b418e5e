/*
 * Registers the runtime protocols behind the two frame-capturing interfaces.
 */
#include "deckcore/media/KXCapturing.h"

QUOR_DEFINE_PROTOCOL(KXCapturingConsumer, "KXCapturingConsumer")
QUOR_DEFINE_PROTOCOL(KXCapturingDataSource, "KXCapturingDataSource")
