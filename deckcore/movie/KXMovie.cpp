/*
 * Answers questions about movie files through one replaceable opener, and reports a read error
 * when that gives no movie.
 */
#include "deckcore/movie/KXMovie.h"

QUOR_DEFINE_CLASS(KXMovie, "KXMovie")

namespace {

plat::Error cannotOpen(const std::string& url)
{
    plat::Error error(plat::CocoaErrorDomain, plat::FileReadUnknownError, "The movie layer is not available.");
    error.userInfo.set(plat::URLErrorKey, plat::Value(url));
    return error;
}

KXMovie::Opener& opener()
{
    // Built on first use, so an opener can be installed even during static initialization
    // elsewhere.
    static KXMovie::Opener installed;
    return installed;
}

} // namespace

void KXMovie::setStandInOpener(Opener installed) { opener() = std::move(installed); }

plat::Ref<KXMovie> KXMovie::initWithURLError(const std::string& url, plat::Error* error)
{
    if (opener())
        if (plat::Ref<KXMovie> movie = opener()(url)) return movie;
    // Reached both with no opener and with one that returned null; the caller gets the same error
    // either way.
    plat::setError(error, cannotOpen(url));
    return nullptr;
}

bool KXMovie::canInitAsVideoWithURLError(const std::string& url, plat::Error* error)
{
    // A file that opens as a sound also gives false, but without an error being set, so false
    // alone does not mean that opening failed.
    if (plat::Ref<KXMovie> movie = initWithURLError(url, error)) return !movie->isSound();
    return false;
}

bool KXMovie::hasProtectedMovieTrackAtMovieWithURLError(const std::string& url, plat::Error* error)
{
    plat::setError(error, cannotOpen(url));
    return false;
}
