// The recreation of sprites and old-style animations.
#include "deckcore/legacy/KXOldFormatDocument.h"

KXOldFormatDocument::HandlerList KXOldFormatDocument::animationHandlers()
{
    // Entries as { "processBy_<parent>_<field>_WithParser:value:parameters:", &KXOldFormatDocument::handler }.
    return {};
}
