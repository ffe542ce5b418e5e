// Animated pictures: any GIF bytes handed to an image source (without caching, as movies use it)
// are read or refused without harm, and every image of a source is made (other pictures are one
// image through the decoding that the image target covers). Compositing holds: an image
// made after others equals the same image made again out of order (from the first image on), has
// the picture's size, and each image's delay is what a GIF can store. The same bytes as a media
// item make an animated-picture movie or none, and a movie shows every frame at its size.
#include "deckcore/celmovie/KXGIFMovieNodeUnit.h"
#include "deckcore/celmovie/KXGIFMovieObject.h"
#include "deckcore/media/KXNewMedia.h"
#include "fuzz/FuzzSupport.h"
#include "platform/graphics/ImageSource.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <vector>

namespace {

// Pictures whose screen has more pixels than this are left out, and only as many images are
// made as fit a few times this many pixels: each image is a whole screen of pixels, made twice.
constexpr uint64_t kPixelLimit = 1 << 20;

uint64_t declaredScreenPixels(const uint8_t* data, size_t size)
{
    if (size < 10) return 0;
    return uint64_t(data[6] | data[7] << 8) * uint64_t(data[8] | data[9] << 8);
}

// The same bytes as a media item: the movie made from them shows its frames (as many as the
// source made above), each at the picture's size.
void readMovie(const plat::Data& bytes, size_t made)
{
    plat::Ref<KXNewMedia> media = KXNewMedia::initWithDataNameType(bytes, std::string("fuzz.gif"), "gif");
    if (!media) return;
    plat::Ref<KXGIFMovieObject> movie = KXGIFMovieObject::initWithMedia(media.get());
    if (!movie) return;
    KXGIFMovieNodeUnit* unit = movie->gifMovieUnit();
    const std::vector<plat::Ref<KXUID>> frames = unit->framesMedia();
    if (frames.size() < 2) fuzz::fail("a movie of fewer than two frames");
    for (size_t i = 0; i < std::min(made, frames.size()); ++i) {
        plat::Ref<plat::PlatformImage> frame = unit->frameImageForMediaUID(frames[i].get());
        if (!frame) fuzz::fail("a movie frame cannot be made");
        if (frame->size() != movie->defaultSize()) fuzz::fail("a movie frame not of the movie's size");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    const uint64_t screen = declaredScreenPixels(data, size);
    const plat::Data bytes(data, size);
    if (plat::Image::fileTypeOfData(bytes) != plat::ImageFileType::GIF || screen > kPixelLimit) return 0;
    plat::Ref<plat::ImageSource> source = plat::ImageSource::create(bytes, { .shouldCache = false });
    if (!source) return 0;
    const size_t count = source->count();
    if (count == 0) fuzz::fail("a source without images");
    const size_t width = size_t(source->propertiesAtIndex(0)[plat::ImageSource::PixelWidthKey].asInt());
    const size_t height = size_t(source->propertiesAtIndex(0)[plat::ImageSource::PixelHeightKey].asInt());
    const size_t made = std::min<size_t>(count, std::max<uint64_t>(1, 4 * kPixelLimit / std::max<uint64_t>(screen, 1)));

    std::vector<std::vector<uint32_t>> images;
    for (size_t i = 0; i < made; ++i) {
        const plat::Value delay
            = source->propertiesAtIndex(i)[plat::ImageSource::GIFDictionaryKey][plat::ImageSource::GIFDelayTimeKey];
        if (!delay.isNull() && !(delay.asDouble() >= 0 && delay.asDouble() <= 655.35))
            fuzz::fail("a delay no GIF can store: " + delay.description());
        plat::Ref<plat::Image> image = source->createImageAtIndex(i);
        if (!image) fuzz::fail("an image that was read cannot be made");
        if (image->width() != width || image->height() != height) fuzz::fail("an image not of the picture's size");
        if (i < 3 || i + 2 >= made) images.push_back(image->copyPremultipliedPixels());
    }
    // Out of order: the last, the first, the second (compositing starts again each time it goes back).
    std::vector<size_t> order { made - 1, 0 };
    if (made > 1) order.push_back(1);
    for (size_t i : order) {
        plat::Ref<plat::Image> again = source->createImageAtIndex(i);
        const std::vector<uint32_t>& before = i < 3 ? images[i] : images.back();
        if (!again || again->copyPremultipliedPixels() != before) fuzz::fail("an image made again differs");
    }
    readMovie(bytes, made);
    return 0;
}
