/*
 * Defines the cel movie protocol with the KXAttributes protocol as its parent.
 */
#include "deckcore/transition/KXCelMovieObjectAttributes.h"

QUOR_DEFINE_PROTOCOL(KXCelMovieObjectAttributes, "KXCelMovieObjectAttributes", &KXAttributes::protocol())
