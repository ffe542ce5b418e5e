// The recreation of graphic items and card backgrounds.
#include "deckcore/legacy/KXOldFormatDocument.h"

KXOldFormatDocument::HandlerList KXOldFormatDocument::graphicHandlers()
{
    // Entries as { "processBy_<parent>_<field>_WithParser:value:parameters:", &KXOldFormatDocument::handler }.
    return {};
}
