/*
 * Turns a list of images into a QuickTime movie file and opens that file as a movie. The work is
 * lazy: setters only store input and discard stale results, and asking for the movie or its bytes
 * starts the encoding. Images are rendered to equal-sized pixel buffers, paired with durations,
 * written to a path and reopened from there. The file's ownership passes from the tool to the
 * opened movie, so exactly one of them deletes a file the tool owns.
 */
#include "deckcore/media/KXMovieFromImageSequenceTool.h"

#include "deckcore/media/KXMovie+KXExtensions.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/media/MovieConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXMovieFromImageSequenceTool, "KXMovieFromImageSequenceTool")

namespace {

// Compares by identity and order, not by pixels: an image redrawn in place still counts as the
// same. No list and an empty list differ, since only the latter leads to a movie.
bool sameImages(const std::optional<KXMovieFromImageSequenceTool::Images>& a,
    const std::optional<KXMovieFromImageSequenceTool::Images>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->size() != b->size()) return false;
    for (size_t i = 0; i < a->size(); ++i)
        if ((*a)[i].get() != (*b)[i].get()) return false;
    return true;
}

// The image drawn stretched over width × height pixels: B, G, R, A with straight alpha.
std::vector<uint8_t> framePixels(plat::PlatformImage* image, int width, int height)
{
    const size_t bytesPerRow = size_t(width) * 4;
    std::vector<uint8_t> pixels(bytesPerRow * size_t(height), 0);
    // A null image becomes a fully transparent frame, so it still takes up its duration and later
    // frames keep their times.
    if (!image) return pixels;
    {
        auto context = plat::BitmapContext::create(pixels.data(), size_t(width), size_t(height), 8, bytesPerRow,
            plat::ColorSpace::deviceRGB(), uint32_t(plat::ImageAlphaInfo::PremultipliedLast));
        if (!context) return pixels;
        image->drawInRect(*context, plat::Rect(0, 0, width, height));
        context->flush();
    }
    // The context leaves premultiplied R, G, B, A; this divides the alpha back out, rounding to
    // nearest, and swaps red and blue. A red of 64 under alpha 128 gives (64 * 255 + 64) / 128 =
    // 128. Alpha 0 gives 0 instead of dividing by zero.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint8_t r = pixels[i], g = pixels[i + 1], b = pixels[i + 2], a = pixels[i + 3];
        auto straight = [a](uint8_t c) { return a ? uint8_t(std::min(255, (c * 255 + a / 2) / a)) : uint8_t(0); };
        pixels[i] = straight(b);
        pixels[i + 1] = straight(g);
        pixels[i + 2] = straight(r);
    }
    return pixels;
}

} // namespace

KXMovieFromImageSequenceTool::~KXMovieFromImageSequenceTool()
{
    if (ownsFile_) ::unlink(moviePath_.c_str());
}

void KXMovieFromImageSequenceTool::dropMade()
{
    // Both go together, because movieData() answers from data_ first and would otherwise return
    // the bytes of the old sequence.
    movie_ = nullptr;
    data_.reset();
}

void KXMovieFromImageSequenceTool::setImageSequence(std::optional<Images> images)
{
    if (sameImages(images, imageSequence_)) return;
    imageSequence_ = std::move(images);
    dropMade();
}

void KXMovieFromImageSequenceTool::setTimeSequence(std::optional<std::vector<int64_t>> times)
{
    if (times == timeSequence_) return;
    timeSequence_ = std::move(times);
    dropMade();
}

KXMovie* KXMovieFromImageSequenceTool::movie()
{
    // A failed attempt leaves movie_ null, so the next call encodes again.
    if (imageSequence_ && !movie_) createMovieFromSequence();
    return movie_.get();
}

int64_t KXMovieFromImageSequenceTool::timeValueForFrame(size_t index) const
{
    // With times {60, 1200} and a frame length of 30, frame 1 lasts 2 s and frame 2 falls back to
    // 30, which is 1/20 s.
    if (timeSequence_ && index < timeSequence_->size()) return (*timeSequence_)[index];
    return frameLength_;
}

std::string KXMovieFromImageSequenceTool::newTemporaryMovieFile(int16_t* status)
{
    int16_t ignored = 0;
    if (!status) status = &ignored;
    *status = -1;
    // The status starts at -1, so a delegate that returns a path must also set 0, or the path is
    // discarded.
    if (delegate_)
        if (std::optional<std::string> path = delegate_->movieFromImageSequenceToolNewTemporaryFile(this, status))
            return *status == 0 ? *path : std::string();
    // mkstemps makes the file under a name no file had, in one step: no other process can take
    // the name between choosing and creating it.
    std::string pattern
        = KXPathsProvider::sharedPathsProvider()->temporaryFolder() + "/KXMovieFromImageSequence-XXXXXX.mov";
    // The 4 is the length of ".mov"; mkstemps replaces the X's before it in place, so pattern then
    // holds the real name.
    const int descriptor = ::mkstemps(pattern.data(), 4);
    if (descriptor < 0) return {};
    ::close(descriptor);
    *status = 0;
    return pattern;
}

void KXMovieFromImageSequenceTool::createMovieFromSequence()
{
    // Still owned here means an earlier attempt made a file but no movie took it.
    if (ownsFile_) ::unlink(moviePath_.c_str());
    ownsFile_ = false;
    moviePath_.clear();
    int16_t status = -1;
    const bool ownFile = !delegate_;
    std::string path = newTemporaryMovieFile(&status);
    if (path.empty() || status != 0) return;
    // Recorded before encoding, so that a file left by any early return below is still deleted
    // later if the tool owns it.
    moviePath_ = path;
    ownsFile_ = ownFile;

    // Every frame takes the first image's size, in whole pixels, and at least the smallest
    // picture the QuickTime muxer takes on each side.
    const Images& images = imageSequence_ ? *imageSequence_ : Images {};
    int width = 0, height = 0;
    if (!images.empty() && images.front()) {
        const plat::Size size = images.front()->size();
        // Written as a negated test so that NaN sizes are rejected too.
        if (!(size.width > 0 && size.height > 0 && size.width <= 16384 && size.height <= 16384)) return;
        width = std::max(plat::MovieConversion::MinimumPictureSide, int(std::ceil(size.width)));
        height = std::max(plat::MovieConversion::MinimumPictureSide, int(std::ceil(size.height)));
    }
    std::vector<std::vector<uint8_t>> frames;
    std::vector<plat::MovieConversion::Picture> pictures;
    frames.reserve(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        frames.push_back(framePixels(images[i].get(), width, height));
        // Each picture points into its frame's buffer, so frames has to live until the write is
        // done.
        pictures.push_back({ frames.back().data(), width, height, size_t(width) * 4, timeValueForFrame(i) });
    }
    if (plat::MovieConversion::writeImageSequence(pictures, path) != 0) return;
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(path);
    if (!movie) return;
    movie_ = movie;
    // The movie reads the file for as long as it lives; the file goes with it.
    if (ownsFile_) {
        // From here the tool must not unlink the file: the movie may outlive it and opens its
        // playing pipeline only on first use.
        KXMovieRemoveFileWhenDone(movie_.get(), path);
        ownsFile_ = false;
    }
}

std::optional<plat::Data> KXMovieFromImageSequenceTool::movieData()
{
    if (data_) return data_;
    if (!imageSequence_) return std::nullopt;
    KXMovie* made = movie();
    if (!made) return std::nullopt;
    std::optional<plat::Data> bytes;
    if (delegate_) bytes = delegate_->movieFromImageSequenceToolMovieDataForMovie(this, made);
    if (!bytes) bytes = KXMovieQuorDataRepresentation(made);
    // A failed read stores nothing, so a later call tries again.
    data_ = bytes;
    return data_;
}

plat::Ref<KXMovie> KXMovieWithImageSequence(const KXMovieFromImageSequenceTool::Images& images,
    const std::optional<std::vector<int64_t>>& timeSequence, int64_t frameLength, plat::Error*)
{
    auto tool = plat::make<KXMovieFromImageSequenceTool>();
    tool->setTimeSequence(timeSequence);
    tool->setImageSequence(images);
    // Has to precede movie(): a changed frame length does not discard a movie already made.
    tool->setFrameLength(frameLength);
    return plat::Ref<KXMovie>(tool->movie());
}

plat::Ref<KXMovie> KXMovieWithImageSequenceFrameLength(
    const KXMovieFromImageSequenceTool::Images& images, int64_t frameLength, plat::Error* error)
{
    return KXMovieWithImageSequence(images, std::nullopt, frameLength, error);
}

plat::Ref<KXMovie> KXMovieWithImageSequenceTimeSequence(
    const KXMovieFromImageSequenceTool::Images& images, const std::vector<int64_t>& timeSequence, plat::Error* error)
{
    return KXMovieWithImageSequence(images, timeSequence, KXMovieFromImageSequenceTool::DefaultFrameLength, error);
}
