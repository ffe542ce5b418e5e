// The recreation of text boxes, their style runs, and hypertext links.
#include "deckcore/legacy/KXOldFormatDocument.h"

KXOldFormatDocument::HandlerList KXOldFormatDocument::textHandlers()
{
    // Entries as { "processBy_<parent>_<field>_WithParser:value:parameters:", &KXOldFormatDocument::handler }.
    return {};
}

void KXOldFormatDocument::postCorrectTextViews() { }
