// The recreation of the plug-in actions of buttons.
#include "deckcore/legacy/KXOldFormatDocument.h"

KXOldFormatDocument::HandlerList KXOldFormatDocument::pluginActionHandlers()
{
    // Entries as { "processBy_<parent>_<field>_WithParser:value:parameters:", &KXOldFormatDocument::handler }.
    return {};
}

void KXOldFormatDocument::postCorrectPluginActions() { }
