// The recreation of buttons (their headers, kinds, titles, icons, links and transitions).
#include "deckcore/legacy/KXOldFormatDocument.h"

KXOldFormatDocument::HandlerList KXOldFormatDocument::buttonHandlers()
{
    // Entries as { "processBy_<parent>_<field>_WithParser:value:parameters:", &KXOldFormatDocument::handler }.
    return {};
}
