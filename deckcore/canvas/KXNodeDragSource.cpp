/*
 * Registers the drag source protocol with the runtime under its string name.
 */
#include "deckcore/canvas/KXNodeDragSource.h"

QUOR_DEFINE_PROTOCOL(KXNodeDragSource, "KXNodeDragSource")
