/*
 * Reads the facts of a movie or sound file from a path, a file URI or bytes in memory. A location
 * is turned into a path, the file is mapped, and the mapping goes through the same route as bytes
 * from memory. There the atom reader is tried first and libavformat takes over when it declines.
 * After a successful atom read, libavformat is run only to fill gaps in the sound descriptions.
 */
#include "platform/media/MovieInfo.h"

#include "platform/media/MovieStreams.h"
#include "platform/media/QuickTimeAtoms.h"

#include <cerrno>
#include <glib.h>

namespace plat {

namespace {

constexpr const char* kMovieInfoErrorDomain = "QuorMovieInfoErrorDomain";

// libavformat is asked only when the atoms leave a sound description's rate or channels out.
bool lacksSoundFacts(const MovieInfo& info)
{
    for (const MovieTrack& track : info.tracks)
        for (const MovieSampleDescription& description : track.sampleDescriptions)
            if (track.mediaType == fourCharCode("soun") && (description.sampleRate <= 0 || description.channels <= 0))
                return true;
    return false;
}

} // namespace

std::string fourCharCodeString(FourCharCode code)
{
    // The braces choose the character-list constructor, so the string has four characters even
    // when one of them is a zero byte.
    return { char(code >> 24), char((code >> 16) & 0xFF), char((code >> 8) & 0xFF), char(code & 0xFF) };
}

std::optional<MovieInfo> MovieInfo::readBytes(std::span<const uint8_t> bytes, Error* error)
{
    MovieInfo info;
    if (quicktime::readQuickTimeAtoms(bytes, info)) {
        if (lacksSoundFacts(info)) moviestreams::fillSoundFacts(bytes, info);
        return info;
    }
    // On success readStreams replaces the whole of `info`, so nothing a declined atom read left
    // there reaches the caller.
    if (moviestreams::readStreams(bytes, info)) return info;
    setError(error, Error(kMovieInfoErrorDomain, 1, "The file holds no movie or sound that can be read."));
    return std::nullopt;
}

std::optional<MovieInfo> MovieInfo::read(const std::string& location, Error* error)
{
    std::string path = location;
    // Any text with "://" is taken for a URI; one with another scheme than file, such as http,
    // gives no filename and ends in the error below.
    if (location.find("://") != std::string::npos) {
        gchar* filename = g_filename_from_uri(location.c_str(), nullptr, nullptr);
        if (!filename) {
            Error failure(
                CocoaErrorDomain, FileReadUnknownError, "Only files on this computer can be read: " + location);
            failure.userInfo.set(URLErrorKey, Value(location));
            setError(error, std::move(failure));
            return std::nullopt;
        }
        path = filename;
        g_free(filename);
    }
    // The file is mapped, not read: the atom reader and libavformat touch only what they need
    // of a large movie.
    GError* mapError = nullptr;
    GMappedFile* mapped = g_mapped_file_new(path.c_str(), FALSE, &mapError);
    if (!mapped) {
        const bool missing = mapError && mapError->domain == G_FILE_ERROR && mapError->code == G_FILE_ERROR_NOENT;
        Error failure(CocoaErrorDomain, missing ? FileNoSuchFileError : FileReadUnknownError,
            mapError ? mapError->message : "The file could not be read.");
        failure.userInfo.set(FilePathErrorKey, Value(path));
        if (mapError) g_error_free(mapError);
        setError(error, std::move(failure));
        return std::nullopt;
    }
    // An empty file maps to a null pointer with length 0, which makes an empty span.
    std::span<const uint8_t> bytes(
        reinterpret_cast<const uint8_t*>(g_mapped_file_get_contents(mapped)), g_mapped_file_get_length(mapped));
    std::optional<MovieInfo> info = readBytes(bytes, error);
    // The bytes vanish here; `info` may outlive them because its strings and vectors own their
    // contents.
    g_mapped_file_unref(mapped);
    return info;
}

} // namespace plat
