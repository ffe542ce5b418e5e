// The movie exports' two file jobs: writing a movie to a file of a container type at a frame size
// (the tablet export's 'M4V ', the web export's 'M4VH' and 'M4VP', and 'MOV '), and putting a cover
// picture into a movie's metadata. Failures are status codes (0: done), never exceptions.
//
//   int32_t status = KXQuickTimeMovieHelper::convertMovie(
//       movie, plat::Size(320, 240), 'M4V ', "/tmp/out.m4v", nullptr, nullptr);
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

#include <cstdint>
#include <string>

class KXMovie;
namespace plat {
class PlatformImage;
}

// What a progress procedure is told, as the movie toolbox told it: the conversion opens, moves on
// (with the fraction done, 0 to 1) and closes.
enum : int16_t { KXMovieProgressOpen = 0, KXMovieProgressUpdatePercent = 1, KXMovieProgressClose = 2 };
// The operation a conversion reports: a movie export.
inline constexpr int16_t KXMovieProgressOperationExport = 12;
// Answers 0 to go on; -128 cancels (the conversion then answers 0), any other status stops it
// and is answered.
using KXMovieProgressProcedure
    = int16_t (*)(KXMovie* movie, int16_t message, int16_t operation, double fractionDone, plat::Object* sender);

// The statuses the helper answers besides the conversion's own (platform/media/MovieConversion.h).
inline constexpr int32_t KXInvalidMovieStatus = -2010;

class KXQuickTimeMovieHelper {
public:
    // Writes the movie's file to `path` in the container `type`: 'MOV ' copies its streams into a
    // QuickTime file; 'M4V ', 'M4VH' and 'M4VP' encode H.264 and AAC into an MPEG-4 file of that
    // brand at the integral parts of `frameSize`; every other type writes nothing and answers 0.
    // A cancel from the progress procedure answers 0 and leaves no file.
    static int32_t convertMovie(KXMovie* movie, plat::Size frameSize, uint32_t type, const std::string& path,
        KXMovieProgressProcedure progress, plat::Object* sender);
    // Adds the image (as PNG) as the cover picture of the movie's file: iTunes metadata for 'MOV ',
    // QuickTime metadata for the other types. An image without PNG data changes nothing and
    // answers 0.
    static int32_t addArtworkImage(plat::PlatformImage* image, KXMovie* movie, uint32_t type);
};
