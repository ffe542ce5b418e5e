// Movies written to other files: a movie encoded into an MPEG-4 file for the tablet and web
// exports, a movie copied into a QuickTime file stream by stream, a list of pictures with their
// durations made into a QuickTime movie, and a cover picture added to a movie's metadata.
//
// Results are status codes with the movie toolbox's meanings (0: done, -128: the progress
// handler cancelled, -50: a bad parameter, -36: reading or writing failed, -43: the source is
// missing, -2048: the file holds no movie, -2003: an element of GStreamer is not installed),
// with a text in `error` for every other status than 0. Each call runs on the caller's thread
// and returns when the file is written: GStreamer and libavformat work within bounded waits (a
// conversion that stops moving fails rather than hangs).
//
//   plat::Error error;
//   int32_t status = plat::MovieConversion::convertToMPEG4(
//       "/tmp/clip.mov", 320, 240, plat::fourCharCode("M4V "), "/tmp/clip.m4v", {}, &error);
#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/MovieInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>

namespace plat {

inline constexpr int32_t kMovieStatusCancelled = -128; // the user cancelled
inline constexpr int32_t kMovieStatusBadParameter = -50;
inline constexpr int32_t kMovieStatusIOError = -36;
inline constexpr int32_t kMovieStatusFileNotFound = -43;
inline constexpr int32_t kMovieStatusNoMovie = -2048;
inline constexpr int32_t kMovieStatusMissingComponent = -2003;

class MovieConversion {
public:
    // Told how far a conversion has come (0 to 1, growing); answers 0 to go on, any other
    // status to stop the conversion, which then answers that status.
    using ProgressHandler = std::function<int32_t(double fraction)>;

    // Encodes the movie at `source` (a path or file URI) into an MPEG-4 file: pictures as H.264
    // (main profile) scaled to width × height (the integral parts, made even as H.264 needs),
    // sound as AAC at 44.1 kHz at most; the file type's major brand is `brand` ('M4V ', 'M4VH',
    // 'M4VP'). A file left by a failed or cancelled conversion is removed.
    static int32_t convertToMPEG4(const std::string& source, double width, double height, FourCharCode brand,
        const std::string& destination, const ProgressHandler& progress = {}, Error* error = nullptr);

    // Copies the streams of the movie at `source` into a QuickTime file without decoding them;
    // with `onlyMediaType` 'vide' or 'soun', the streams of pictures or of sound alone. The
    // source's own bytes only: its references to other files are not followed.
    static int32_t copyToQuickTime(const std::string& source, const std::string& destination,
        const ProgressHandler& progress = {}, Error* error = nullptr, FourCharCode onlyMediaType = 0);

    // A QuickTime movie whose media live in other files ('alis' data references) copied into
    // one self-contained QuickTime file, stream by stream. `referencePaths` gives, for each
    // reference, the file its data are read from, keyed by the path recorded in its alias
    // record (MovieDataReference::path); only those files and the movie's own are opened. A
    // track whose data cannot be read makes the whole copy fail.
    static int32_t flattenReferenceMovie(const std::string& source,
        const std::map<std::string, std::string>& referencePaths, const std::string& destination,
        Error* error = nullptr);

    // One picture of an image sequence: rows of 32-bit pixels B, G, R, A (straight alpha), top
    // row first, shown for `duration` in 1/600 second.
    struct Picture {
        const uint8_t* bytes = nullptr;
        int width = 0;
        int height = 0;
        size_t bytesPerRow = 0;
        int64_t duration = 0;
    };
    // Writes the pictures as a QuickTime movie of PNG frames, in the time scale 600. Every
    // picture must have the first one's size, at least MinimumPictureSide pixels on each side
    // (the smallest picture GStreamer's QuickTime muxer takes). No pictures make an empty movie
    // (a movie header without tracks).
    static constexpr int MinimumPictureSide = 16;
    static int32_t writeImageSequence(
        std::span<const Picture> pictures, const std::string& destination, Error* error = nullptr);

    // Adds `png` as the movie's cover picture to the metadata of the file at `path`: for the
    // type 'MOV ' as iTunes metadata ('covr'), for every other type as QuickTime metadata
    // (the key "com.apple.quicktime.artwork"). The media are not moved: the movie header is
    // written again at the end of the file and its old place becomes free space.
    static int32_t addCoverPicture(
        const std::string& path, std::span<const uint8_t> png, FourCharCode type, Error* error = nullptr);
};

} // namespace plat
