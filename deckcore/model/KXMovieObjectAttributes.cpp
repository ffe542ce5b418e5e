#include "deckcore/model/KXMovieObjectAttributes.h"

QUOR_DEFINE_PROTOCOL(KXMediaAttribute, "KXMediaAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieObjectAttributes, "KXMovieObjectAttributes")
