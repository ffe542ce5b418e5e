#include "deckcore/movie/KXMovie.h"

QUOR_DEFINE_CLASS(KXMovie, "KXMovie")

namespace {

plat::Error cannotOpen(const std::string& url)
{
    plat::Error error(plat::CocoaErrorDomain, plat::FileReadUnknownError, "The movie layer is not available.");
    error.userInfo.set(plat::URLErrorKey, plat::Value(url));
    return error;
}

} // namespace

plat::Ref<KXMovie> KXMovie::initWithURLError(const std::string& url, plat::Error* error)
{
    plat::setError(error, cannotOpen(url));
    return nullptr;
}

bool KXMovie::canInitAsVideoWithURLError(const std::string& url, plat::Error* error)
{
    plat::setError(error, cannotOpen(url));
    return false;
}

bool KXMovie::hasProtectedMovieTrackAtMovieWithURLError(const std::string& url, plat::Error* error)
{
    plat::setError(error, cannotOpen(url));
    return false;
}
