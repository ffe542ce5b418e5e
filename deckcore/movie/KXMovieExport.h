// What a movie object hands the tablet and web exports, apart from the object itself: the movie
// converted into a file the target plays, the progress procedure through which the user's cancel
// ends a conversion, and pictures of the movie's frames drawn as the object shows them (the first
// frame, and sprite sheets of frames at 15 a second that the web player flips through in place of
// a video for movies with transparency). KXMovieObject+Export.cpp gathers the object's state and
// calls these.
//
// Frames come from a frame grabber over the movie's file, so the playing movie and the renderer
// that shows it are left alone. Temporary files are made atomically in the temporary folder.
//
//   KXMovieExportFrameStyle style;
//   style.movieRect = { { 0, 0 }, { 320, 240 } };
//   plat::Array sheets = KXMoviePNGMaps(movie, style, context);   // [{src, xSize, ySize, start, length}]
//
// Main thread only.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KXExportContext;
class KXMovie;
class KXNewMedia;

// Frames of the sprite sheets a second, and the largest sheet.
inline constexpr int64_t KXMovieExportFramesPerSecond = 15;
inline constexpr double KXMovieSpriteSheetMaxWidth = 1600;
inline constexpr double KXMovieSpriteSheetMaxHeight = 1200;

// The progress procedure of the web export's conversions; `sender` is the export context (an
// object answering KXExportContext). While the conversion opens or moves on it answers -128 (the
// user cancelled) once the context says the export is to end, else 0; the close and any other
// message answer 0.
int16_t kKXCancelExportMovieProgressProc(
    KXMovie* movie, int16_t message, int16_t operation, double fractionDone, plat::Object* sender);

// How a frame is drawn as the object shows it: into the movie rectangle (made integral by the
// caller), with the object's crop and transparent colour when it keys one, mirrored as its
// geometry is flipped. Without a key colour the whole frame is drawn.
struct KXMovieExportFrameStyle {
    plat::Rect movieRect;
    plat::Rect relativeSourceRect { { 0, 0 }, { 1, 1 } };
    plat::Ref<plat::Color> keyColor;
    double hueTolerance = 0;
    double chromaTolerance = 0;
    double lightnessTolerance = 0;
    bool flippedHorizontally = false;
    bool flippedVertically = false;
};

// How the frames of a movie fill sprite sheets: frames 0 to N at 15 a second (N the duration in
// whole fifteenths), `columns` a row, at most `rowsPerSheet` rows a sheet. None for a frame wider
// than a sheet, higher than a sheet or of no size, or a duration that is not a number of seconds.
struct KXMovieSpriteSheetLayout {
    int64_t frameCount = 0; // N + 1
    int64_t columns = 0;
    int64_t rowsPerSheet = 0;

    static std::optional<KXMovieSpriteSheetLayout> forMovie(double durationSeconds, plat::Size frameSize);
    int64_t rowsNeeded() const { return (frameCount + columns - 1) / columns; }
};

// The frames of one movie at 15 a second, drawn into the current graphics context.
class KXMovieExportFrames {
public:
    // Null when the movie has no picture that can be decoded.
    static std::unique_ptr<KXMovieExportFrames> open(KXMovie* movie);
    ~KXMovieExportFrames();

    // Draws frame `index` (at index / 15 s) into `cell`, as `style` says; false, drawing nothing,
    // when the frame cannot be taken.
    bool drawFrame(int64_t index, const plat::Rect& cell, const KXMovieExportFrameStyle& style);

    struct State; // the grabber and the renderer; in the source file

private:
    explicit KXMovieExportFrames(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// PNG of the frame at 0 drawn into a picture of the movie rectangle's size; a picture left blank
// when the frame cannot be taken. Empty without a movie or for an empty rectangle.
plat::Data KXMovieFirstFramePNG(KXMovie* movie, const KXMovieExportFrameStyle& style);

// The sprite sheets of the movie, each a PNG item named "frame" added to the context, described
// by {"src": "Resources/<file>", "xSize", "ySize", "start", "length"}. A cancel ends them after the
// sheet under way; a frame that cannot be taken ends the sheet under way and the sheets.
plat::Array KXMoviePNGMaps(KXMovie* movie, const KXMovieExportFrameStyle& style, KXExportContext* context);

// The tablet export's movie: the item kept in the context under the media's UID; else the movie
// converted into an MPEG-4 file ('M4V ') at its natural size, an item named
// "<media name>_iPad.mov" whose file goes with it, kept in the context. Null without a movie,
// when the export is cancelled before or during the conversion, or when the conversion fails.
plat::Ref<KXNewMedia> KXMovieMediaForTabletExport(KXMovie* movie, KXNewMedia* media, plat::Object* context);

// The web export's movie, for a movie that the target cannot play as it is: converted at
// `frameSize` into 'M4VH' for the electronic book or 'M4VP', through the cancel procedure, and
// answered as an item of the file's bytes named "video" of the type "mp4" or "m4v". Null when
// the conversion fails or the export was cancelled.
plat::Ref<KXNewMedia> KXMovieConvertedMediaForHTML5Export(
    KXMovie* movie, plat::Size frameSize, bool electronicBook, plat::Object* context);

// The sound of a movie encoded alone into an MPEG-4 sound file ("m4a") in the temporary folder,
// for the web player to play beside sprite sheets; empty when the movie has no sound or the
// encoding fails. The caller owns the file.
std::string KXMovieConvertedSoundtrackPath(KXMovie* movie);
