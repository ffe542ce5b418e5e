#include "deckcore/app/KXPlayerView.h"

QUOR_DEFINE_CLASS(KXPlayerView, "KXPlayerView")
