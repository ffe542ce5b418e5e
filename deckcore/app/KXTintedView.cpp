#include "deckcore/app/KXTintedView.h"

QUOR_DEFINE_CLASS(KXTintedView, "KXTintedView")
