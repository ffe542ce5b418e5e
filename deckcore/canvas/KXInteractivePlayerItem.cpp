/*
 * Defines the protocol objects of the interactive interfaces; KXInteractivePlayerItem names
 * KXCanvasItem's protocol as parent, matching its C++ base.
 */
#include "deckcore/canvas/KXInteractivePlayerItem.h"

QUOR_DEFINE_PROTOCOL(KXInteractiveCanvasContext, "KXInteractiveCanvasContext")
QUOR_DEFINE_PROTOCOL(KXInteractivePlayerItem, "KXInteractivePlayerItem", &KXCanvasItem::protocol())
QUOR_DEFINE_PROTOCOL(KXInteractivePlayerItemActivation, "KXInteractivePlayerItemActivation")
