// The document's windows. First cut: no player window controller yet.
#include "deckcore/document/KXDocument.h"

KXPlayerView* KXDocument::playerView() const { return nullptr; }

plat::Window* KXDocument::playerWindow() const { return nullptr; }
