/*
 * Defines the runtime protocol objects behind the attribute interfaces, so that they can be
 * adopted by a class and compared or queried at run time. Two groups are built bottom-up: single
 * attributes first, then KXYouTubeAttributes and KXYouTubeObjectAttributes, which list them as
 * parents.
 */
#include "deckcore/web/KXYouTubeAttributes.h"

// Each definition gives the C++ type, its name as text and the protocols it extends. The parents
// repeat the virtual bases declared in the header, so a base added or removed there needs the same
// change here, or the runtime's view and the C++ type would differ.
QUOR_DEFINE_PROTOCOL(KXYouTubeRectAttribute, "KXYouTubeRectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXYouTubeFrameContentAttribute, "KXYouTubeFrameContentAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXYouTubeAttributes, "KXYouTubeAttributes", &KXAttributes::protocol(),
    &KXYouTubeRectAttribute::protocol(), &KXYouTubeFrameContentAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXYouTubeMovieIDAttribute, "KXYouTubeMovieIDAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXYouTubeMovieURLAttribute, "KXYouTubeMovieURLAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXYouTubeMovieTitleAttribute, "KXYouTubeMovieTitleAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXYouTubeMovieAuthorAttribute, "KXYouTubeMovieAuthorAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXYouTubeMovieDurationAttribute, "KXYouTubeMovieDurationAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXYouTubeMovieSizeAttribute, "KXYouTubeMovieSizeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXYouTubeInteractiveAttribute, "KXYouTubeInteractiveAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXYouTubeMovieImageAttribute, "KXYouTubeMovieImageAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXYouTubeObjectAttributes, "KXYouTubeObjectAttributes", &KXAttributes::protocol(),
    &KXYouTubeMovieIDAttribute::protocol(), &KXYouTubeMovieURLAttribute::protocol(),
    &KXYouTubeMovieTitleAttribute::protocol(), &KXYouTubeMovieAuthorAttribute::protocol(),
    &KXYouTubeMovieDurationAttribute::protocol(), &KXYouTubeMovieSizeAttribute::protocol(),
    &KXYouTubeInteractiveAttribute::protocol(), &KXYouTubeMovieImageAttribute::protocol())
