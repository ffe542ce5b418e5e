// What the special-access actions ask of speech: spoken titles through the speech manager, and
// titles spoken into sound files for the web export.
#include "deckcore/library/KXSpecialAccessAction.h"

void KXSpecialAccessAction::speakText(const std::string&) { }

void KXSpecialAccessAction::cancelPreviousSpeak() { }

void KXSpecialAccessAction::requestorWillBecomeInvalid() { }

plat::Array KXSpecialAccessAction::spokenTitleEntriesForHTML5(plat::Object*) { return {}; }
