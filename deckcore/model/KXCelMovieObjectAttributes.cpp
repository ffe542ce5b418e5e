/*
 * Defines the cel-movie protocols: the frame-count and erase-when-done attributes are gathered
 * under KXCelMovieObjectAttributes. KXFramesPerSecondAttributes descends straight from
 * KXAttributes, so adopting the cel-movie group does not bring it along.
 */
#include "deckcore/model/KXCelMovieObjectAttributes.h"

QUOR_DEFINE_PROTOCOL(
    KXCelMovieObjectFrameCountAttribute, "KXCelMovieObjectFrameCountAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXMovieObjectEraseWhenDoneAttribute, "KXMovieObjectEraseWhenDoneAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCelMovieObjectAttributes, "KXCelMovieObjectAttributes", &KXAttributes::protocol(),
    &KXCelMovieObjectFrameCountAttribute::protocol(), &KXMovieObjectEraseWhenDoneAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXFramesPerSecondAttributes, "KXFramesPerSecondAttributes", &KXAttributes::protocol())
