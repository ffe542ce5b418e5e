/*
 * Registers the movie and media protocols by name and supplies the default QuickTime VR and
 * panorama answers. The parents listed for each protocol repeat the bases of its C++ class, so a
 * change to one belongs in the other too. KXMovieObjectAttributes has no base class and so lists
 * no parent.
 */
#include "deckcore/model/KXMovieObjectAttributes.h"

#include "deckcore/media/KXMovie.h"

QUOR_DEFINE_PROTOCOL(KXMediaAttribute, "KXMediaAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieObjectAttributes, "KXMovieObjectAttributes")
QUOR_DEFINE_PROTOCOL(KXMovieRectAttribute, "KXMovieRectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieFrameContentAttribute, "KXMovieFrameContentAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieAttributes, "KXMovieAttributes", &KXAttributes::protocol(),
    &KXMovieRectAttribute::protocol(), &KXMovieFrameContentAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieControllerRectAttribute, "KXMovieControllerRectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXMovieObjectHasControllerAttribute, "KXMovieObjectHasControllerAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXMovieObjectCanUseControllerAttribute, "KXMovieObjectCanUseControllerAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXMovieControllerVisualStateAttribute, "KXMovieControllerVisualStateAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieControllerAttributes, "KXMovieControllerAttributes", &KXAttributes::protocol(),
    &KXMovieControllerRectAttribute::protocol())

bool KXMovieObjectAttributes::isQuorQTVR()
{
    // The virtual quorMovie returns null by default, so an object that overrides nothing answers
    // false.
    KXMovie* movie = quorMovie();
    return movie && movie->isQTVRMovie();
}

bool KXMovieObjectAttributes::isQuorPanoramaObject()
{
    // Neither default consults the other; each asks the movie its own question.
    KXMovie* movie = quorMovie();
    return movie && movie->isPanoramaObject();
}
