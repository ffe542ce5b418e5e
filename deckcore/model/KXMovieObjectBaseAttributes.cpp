/*
 * Registers by name the markers that movie objects announce and the interface that gathers their
 * playable, starting and media answers. Each marker's parent here is the base passed to
 * KX_MOVIE_OBJECT_ATTRIBUTE in the header, so a marker added or moved there needs the same change
 * here. KXAttribute is the parent for settings such as volume and range, KXVisualAttribute for the
 * empty state, movie and source rectangle.
 */
#include "deckcore/model/KXMovieObjectBaseAttributes.h"

QUOR_DEFINE_PROTOCOL(KXPlayableObjectPlayRangeAttribute, "KXPlayableObjectPlayRangeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayableObjectStartTimeAttribute, "KXPlayableObjectStartTimeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXExtendedPlayableObjectPlayCountAttribute, "KXExtendedPlayableObjectPlayCountAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieObjectBaseVolumeAttribute, "KXMovieObjectBaseVolumeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXMovieObjectBaseIsEmptyAttribute, "KXMovieObjectBaseIsEmptyAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieObjectBaseMovieAttribute, "KXMovieObjectBaseMovieAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXRelativeMovieSourceRectAttribute, "KXRelativeMovieSourceRectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieObjectQTVRMovieAttributes, "KXMovieObjectQTVRMovieAttributes", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieObjectBaseAttributes, "KXMovieObjectBaseAttributes",
    &KXExtendedPlayableObjectAttributes::protocol(), &KXStartingPlayableObjectAttributes::protocol(),
    &KXMediaUIDAttribute::protocol())
