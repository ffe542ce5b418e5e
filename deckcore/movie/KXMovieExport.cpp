#include "deckcore/movie/KXMovieExport.h"

#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/media/KXMovie+KXExtensions.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMoviePixelBufferRenderer.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXQuickTimeMovieHelper.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/foundation/FilePath.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/media/Movie.h"
#include "platform/media/MovieConversion.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

constexpr uint32_t code(const char (&text)[5]) { return plat::fourCharCode(text); }

// The grabber's pixels: B, G, R, A bytes with straight alpha (a 32-bit little-endian word reads
// alpha first).
constexpr int32_t kFrameAlphaInfo = int32_t(plat::ImageAlphaInfo::First);

// A frame's own bytes as a pixel buffer that keeps the frame alive.
plat::Ref<CVEPixelBuffer> pixelBufferOfFrame(plat::MovieFrame* frame)
{
    if (!frame || frame->width() <= 0 || frame->height() <= 0 || !frame->bytes()) return {};
    plat::Ref<plat::MovieFrame> kept(frame);
    auto buffer
        = CVEPixelBuffer::createWithBytes(size_t(frame->width()), size_t(frame->height()), CVEPixelFormatType32BGRA,
            const_cast<uint8_t*>(frame->bytes()), frame->bytesPerRow(), [kept](void*) mutable { kept = nullptr; });
    if (buffer) buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, kFrameAlphaInfo);
    return buffer;
}

// "Resources" joined with a file name, as the web export lays out its package.
std::string resourcesPath(const std::string& name) { return plat::filepath::appending("Resources", name); }

// A new empty file in the temporary folder whose name begins with `stem`, made in one step so that
// no other process can take the name or put a link there first; empty when none can be made.
std::string newTemporaryFile(const std::string& stem, const std::string& extension)
{
    const std::string suffix = "." + extension;
    std::string pattern = plat::filepath::appending(
        KXPathsProvider::sharedPathsProvider()->temporaryFolder(), stem + "-XXXXXX" + suffix);
    const int descriptor = ::mkstemps(pattern.data(), int(suffix.size()));
    if (descriptor < 0) return {};
    ::close(descriptor);
    return pattern;
}

void removeFile(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::optional<plat::Data> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return plat::Data(std::move(bytes));
}

KXExportContext* exportContextOf(plat::Object* context) { return plat::query<KXExportContext>(context); }

bool cancelled(const KXExportContext* context) { return context && context->shouldTerminateExport(); }

// Draws into a new picture of `size` (whole points, at least 1) and answers its PNG at that pixel
// size; empty when no picture can be made.
template <class Draw> plat::Data pictureDrawnBy(plat::Size size, Draw&& draw)
{
    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::create(size);
    if (!image || !image->lockFocus()) return {};
    draw();
    image->unlockFocus();
    return quorPNGRepresentationWithWideHigh(*image, int64_t(std::ceil(size.width)), int64_t(std::ceil(size.height)));
}

} // namespace

// MARK: - The cancel procedure

int16_t kKXCancelExportMovieProgressProc(KXMovie*, int16_t message, int16_t, double, plat::Object* sender)
{
    if (message != KXMovieProgressOpen && message != KXMovieProgressUpdatePercent) return 0;
    return cancelled(exportContextOf(sender)) ? int16_t(plat::kMovieStatusCancelled) : int16_t(0);
}

// MARK: - Sprite-sheet layout

std::optional<KXMovieSpriteSheetLayout> KXMovieSpriteSheetLayout::forMovie(double durationSeconds, plat::Size frameSize)
{
    const double w = frameSize.width, h = frameSize.height;
    // A frame that no sheet holds, or no frame at all, has no layout.
    if (!(w > 0) || !(h > 0) || w > KXMovieSpriteSheetMaxWidth || h > KXMovieSpriteSheetMaxHeight) return std::nullopt;
    if (!std::isfinite(durationSeconds) || durationSeconds < 0) return std::nullopt;
    // Whole fifteenths, as the time is converted to that scale; the small allowance keeps a
    // duration a rounding below a whole number of frames at that number.
    const double frames = std::floor(durationSeconds * double(KXMovieExportFramesPerSecond) + 1e-6);
    if (frames >= double(INT32_MAX)) return std::nullopt;
    KXMovieSpriteSheetLayout layout;
    layout.frameCount = int64_t(frames) + 1;
    layout.columns = int64_t(KXMovieSpriteSheetMaxWidth / w);
    layout.rowsPerSheet = int64_t(KXMovieSpriteSheetMaxHeight / h);
    return layout;
}

// MARK: - Frames

struct KXMovieExportFrames::State {
    plat::Ref<plat::MovieFrameGrabber> grabber;
    plat::Ref<KXMoviePixelBufferRenderer> renderer;
    double duration = 0;
};

KXMovieExportFrames::KXMovieExportFrames(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

KXMovieExportFrames::~KXMovieExportFrames() = default;

std::unique_ptr<KXMovieExportFrames> KXMovieExportFrames::open(KXMovie* movie)
{
    if (!movie || movie->url().empty() || !movie->hasVideo()) return nullptr;
    auto state = std::make_unique<State>();
    // A grabber of its own: the movie may be playing, and its renderer showing it.
    state->grabber = plat::MovieFrameGrabber::open(movie->url());
    state->renderer = KXMoviePixelBufferRenderer::createForGivenFrames();
    if (!state->grabber || !state->renderer) return nullptr;
    state->duration = movie->duration();
    return std::unique_ptr<KXMovieExportFrames>(new KXMovieExportFrames(std::move(state)));
}

bool KXMovieExportFrames::drawFrame(int64_t index, const plat::Rect& cell, const KXMovieExportFrameStyle& style)
{
    if (index < 0) return false;
    const double seconds = double(index) / double(KXMovieExportFramesPerSecond);
    plat::Ref<plat::MovieFrame> frame = state_->grabber->frameAt(seconds);
    // The movie's end shows its last frame, which a seek to the end itself does not find.
    if (!frame && seconds >= state_->duration - 1e-9 && state_->duration > 0)
        frame = state_->grabber->frameAt(std::max(0.0, state_->duration - 0.001));
    plat::Ref<CVEPixelBuffer> buffer = pixelBufferOfFrame(frame.get());
    if (!buffer) return false;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return false;
    context->saveGState();
    if (style.flippedVertically) {
        context->translateCTM(0, 2 * cell.origin.y + cell.size.height);
        context->scaleCTM(1, -1);
    }
    if (style.flippedHorizontally) {
        context->translateCTM(2 * cell.origin.x + cell.size.width, 0);
        context->scaleCTM(-1, 1);
    }
    if (style.keyColor)
        state_->renderer->drawFramePixelBuffer(buffer.get(), cell, style.relativeSourceRect, style.keyColor.get(),
            style.hueTolerance, style.chromaTolerance, style.lightnessTolerance);
    else
        state_->renderer->drawFramePixelBuffer(buffer.get(), cell, { { 0, 0 }, { 1, 1 } }, nullptr, 0, 0, 0);
    context->restoreGState();
    return true;
}

// MARK: - Pictures of frames

plat::Data KXMovieFirstFramePNG(KXMovie* movie, const KXMovieExportFrameStyle& style)
{
    if (!movie) return {};
    const plat::Size size = style.movieRect.size;
    if (!(size.width >= 1) || !(size.height >= 1)) return {};
    std::unique_ptr<KXMovieExportFrames> frames = KXMovieExportFrames::open(movie);
    return pictureDrawnBy(size, [&] {
        if (frames) frames->drawFrame(0, { { 0, 0 }, size }, style);
    });
}

plat::Array KXMoviePNGMaps(KXMovie* movie, const KXMovieExportFrameStyle& style, KXExportContext* context)
{
    plat::Array maps;
    if (!movie) return maps;
    const double w = style.movieRect.size.width, h = style.movieRect.size.height;
    std::optional<KXMovieSpriteSheetLayout> layout = KXMovieSpriteSheetLayout::forMovie(movie->duration(), { w, h });
    if (!layout) return maps;
    std::unique_ptr<KXMovieExportFrames> frames = KXMovieExportFrames::open(movie);
    if (!frames) return maps;

    const int64_t total = layout->frameCount, columns = layout->columns;
    int64_t rowsLeft = layout->rowsNeeded();
    const double sheetWidth = double(columns) * w;
    int64_t f = 0;
    bool frameMissing = false;
    while (f < total && !frameMissing) {
        if (cancelled(context)) break;
        const int64_t rows = std::min(layout->rowsPerSheet, rowsLeft);
        const int64_t end = std::min(f + rows * columns, total);
        rowsLeft -= rows;
        const double sheetHeight = double(rows) * h;
        const int64_t first = f;
        plat::Data png = pictureDrawnBy({ sheetWidth, sheetHeight }, [&] {
            while (f < end && !cancelled(context)) {
                const int64_t cell = f - first;
                const int64_t row = cell / columns, column = cell % columns;
                // The first row at the top of the sheet, whose origin is at its lower left.
                const plat::Rect rect { { double(column) * w, sheetHeight - double(row + 1) * h }, { w, h } };
                if (!frames->drawFrame(f, rect, style)) {
                    frameMissing = true;
                    break;
                }
                ++f;
            }
        });
        // A sheet that holds no frame tells the web player nothing.
        if (f == first || png.empty()) break;
        plat::Ref<KXNewMedia> media = KXNewMedia::initWithDataNameType(png, std::string("frame"), "png");
        if (!media) break;
        if (context) context->addMedia(media.get());
        plat::Dictionary sheet;
        sheet.set("src", resourcesPath(KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(media.get())));
        sheet.set("xSize", plat::format("%.1f", { sheetWidth }));
        sheet.set("ySize", plat::format("%.1f", { sheetHeight }));
        sheet.set("start", plat::format("%qi", { first }));
        sheet.set("length", plat::format("%qi", { f - first }));
        maps.emplace_back(std::move(sheet));
    }
    return maps;
}

// MARK: - Converted movies

plat::Ref<KXNewMedia> KXMovieMediaForTabletExport(KXMovie* movie, KXNewMedia* media, plat::Object* contextObject)
{
    KXExportContext* context = exportContextOf(contextObject);
    const std::string key = media && media->mediaUID() ? media->mediaUID()->stringValue() : std::string();
    if (context && !key.empty())
        if (KXNewMedia* converted = context->convertedMediaForKey(key)) return plat::Ref<KXNewMedia>(converted);
    if (!movie) return {};
    const std::string path = newTemporaryFile("_iPadTmpMovie", "mov");
    if (path.empty()) return {};
    const plat::Size size = movie->naturalSize();
    if (cancelled(context)) {
        removeFile(path);
        return {};
    }
    const int32_t status = KXQuickTimeMovieHelper::convertMovie(movie, size, code("M4V "), path, nullptr, nullptr);
    if (status != 0 || cancelled(context)) {
        removeFile(path);
        return {};
    }
    std::string name = media && media->mediaName() ? plat::filepath::deletingExtension(*media->mediaName()) : "";
    name += "_iPad.mov";
    plat::Ref<KXNewMedia> converted = KXNewMedia::initWithPathNameRemoveWhenDone(path, name, true);
    if (!converted) {
        removeFile(path);
        return {};
    }
    if (context && !key.empty()) context->setConvertedMediaForKey(converted.get(), key);
    return converted;
}

plat::Ref<KXNewMedia> KXMovieConvertedMediaForHTML5Export(
    KXMovie* movie, plat::Size frameSize, bool electronicBook, plat::Object* contextObject)
{
    if (!movie || movie->url().empty()) return {};
    const std::string extension = electronicBook ? "mp4" : "m4v";
    const std::string path = newTemporaryFile("_HTML5TmpMovie", extension);
    if (path.empty()) return {};
    const int32_t status = KXQuickTimeMovieHelper::convertMovie(movie, frameSize,
        electronicBook ? code("M4VH") : code("M4VP"), path, kKXCancelExportMovieProgressProc, contextObject);
    // The helper answers a cancel as success: the export's own flag tells the two apart.
    std::optional<plat::Data> bytes;
    if (status == 0 && !cancelled(exportContextOf(contextObject))) bytes = fileBytes(path);
    removeFile(path);
    if (!bytes || bytes->size() == 0) return {};
    return KXNewMedia::initWithDataNameType(*bytes, std::string("video"), extension);
}

std::string KXMovieConvertedSoundtrackPath(KXMovie* movie)
{
    if (!movie || !movie->hasSound()) return {};
    // The sound tracks alone first: the encoder takes every stream it finds.
    plat::Ref<KXMovie> sound = KXMovieFilteredByMediaType(movie, code("soun"));
    if (!sound || sound->url().empty()) return {};
    const std::string path = newTemporaryFile("_HTML5TmpSound", "m4a");
    if (path.empty()) return {};
    // The frame size is that of a picture the sound has none of.
    const int32_t status = plat::MovieConversion::convertToMPEG4(sound->url(), 2, 2, code("M4A "), path);
    if (status != 0) {
        removeFile(path);
        return {};
    }
    return path;
}
