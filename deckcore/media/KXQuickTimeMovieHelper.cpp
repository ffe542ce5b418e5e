/*
 * Turns a movie into a source path, runs the platform's conversion or cover-picture call on it and
 * maps the outcome to a status code. Both jobs refuse a movie without a URL and send failures
 * through one log function that hands the status back. In an export the progress procedure
 * brackets the work: an open message before it, fractions during it, and a close message after it
 * whatever the status.
 */
#include "deckcore/media/KXQuickTimeMovieHelper.h"

#include "deckcore/media/KXMovie.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "platform/media/MovieConversion.h"
#include "platform/runtime/Format.h"

namespace {

constexpr uint32_t code(const char (&text)[5]) { return plat::fourCharCode(text); }

// A URL without the file scheme is taken as a path already and passed on unchanged.
std::string movieFilePath(const KXMovie& movie)
{
    const std::string& url = movie.url();
    return url.rfind("file://", 0) == 0 ? KXPathOfFileURL(url) : url;
}

// A failed step is told in the log with the status, as the movie toolbox's raised errors were.
int32_t logged(int32_t status, const char* operation, const plat::Error& error)
{
    if (status != 0 && status != plat::kMovieStatusCancelled)
        plat::log("error " + std::to_string(status) + " in [KXQuickTimeMovieHelper " + operation
            + "]: " + error.description());
    return status;
}

} // namespace

int32_t KXQuickTimeMovieHelper::convertMovie(KXMovie* movie, plat::Size frameSize, uint32_t type,
    const std::string& path, KXMovieProgressProcedure progress, plat::Object* sender)
{
    const bool mpeg4 = type == code("M4V ") || type == code("M4VH") || type == code("M4VP");
    // The type is checked before the movie, so an unsupported type answers 0 even for a null
    // movie.
    if (type != code("MOV ") && !mpeg4) return 0;
    if (!movie || movie->url().empty()) return KXInvalidMovieStatus;
    // Keeps the movie alive through the conversion, since the progress procedure runs the caller's
    // code, which could let go of it.
    plat::Ref<KXMovie> kept(movie);
    if (progress) {
        // A nonzero answer to the open message ends the export before anything is written, and no
        // close message follows.
        if (int16_t answer = progress(movie, KXMovieProgressOpen, KXMovieProgressOperationExport, 0, sender))
            return answer == plat::kMovieStatusCancelled ? 0 : answer;
    }
    plat::MovieConversion::ProgressHandler handler;
    if (progress)
        handler = [&](double fraction) -> int32_t {
            return progress(movie, KXMovieProgressUpdatePercent, KXMovieProgressOperationExport, fraction, sender);
        };
    plat::Error error;
    const std::string source = movieFilePath(*movie);
    int32_t status = mpeg4
        ? plat::MovieConversion::convertToMPEG4(source, frameSize.width, frameSize.height, type, path, handler, &error)
        : plat::MovieConversion::copyToQuickTime(source, path, handler, &error);
    if (progress) progress(movie, KXMovieProgressClose, KXMovieProgressOperationExport, 1, sender);
    // The user's cancel is no failure.
    if (status == plat::kMovieStatusCancelled) return 0;
    return logged(status, "convertMovie:frameSize:ofType:toFile:progressCallback:sender:", error);
}

int32_t KXQuickTimeMovieHelper::addArtworkImage(plat::PlatformImage* image, KXMovie* movie, uint32_t type)
{
    if (!movie || movie->url().empty()) return KXInvalidMovieStatus;
    if (!image) return 0;
    const plat::Data png = quorPNGRepresentation(*image);
    if (png.size() == 0) return 0;
    plat::Error error;
    const int32_t status = plat::MovieConversion::addCoverPicture(movieFilePath(*movie), png.span(), type, &error);
    return logged(status, "addArtworkImage:inMovie:ofType:", error);
}
