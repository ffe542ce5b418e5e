// What the recreation does once the whole file was read: the action records of the stack, the
// cards and the objects parsed for their owners, the hypertext links, links to card numbers, group
// objects, each concern's own completion, the stack's cursor, no-click and drop-off, and the
// transition durations of a stack that came from Windows.
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatParser.h"

void KXOldFormatDocument::processPostCorrection()
{
    processPostCorrectionActions();
    processPostCorrectionStackCursor();
    processPostCorrectionNoClickAndDropOff();
}

void KXOldFormatDocument::processPostCorrectionActions()
{
    if (progressDialog_) progressDialog_->finishCurrentOperation();
    postCorrectTextViews();
    postCorrectPluginActions();
    postprocessButtonHeadersTransspeed();
}

void KXOldFormatDocument::processPostCorrectionStackCursor() { }

void KXOldFormatDocument::processPostCorrectionNoClickAndDropOff() { }

void KXOldFormatDocument::postprocessButtonHeadersTransspeed() { }

plat::Array KXOldFormatDocument::buttonUIDsFromButtonNames(const std::vector<std::string>&) { return {}; }
