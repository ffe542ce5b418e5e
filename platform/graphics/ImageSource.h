// The images inside one picture file, one by one: the image count, the properties of each image
// and the image at an index. Animated GIF pictures give one image per frame, composited as they
// are shown; every other picture file gives its one image.
//
//   auto source = plat::ImageSource::create(bytes, { .shouldCache = false });
//   if (source && source->count() > 1) {
//       double delay = source->propertiesAtIndex(0)[ImageSource::GIFDictionaryKey]
//                                                 [ImageSource::GIFDelayTimeKey].asDouble();
//       Ref<Image> third = source->createImageAtIndex(2);
//   }
//
// GIF pictures are read once, when the source is made: the logical screen, every image
// descriptor with its graphics-control block (disposal, transparent index, delay) and its
// LZW-coded pixels, kept as one colour index a pixel for the part of its rectangle that lies on
// the screen. Images are composited on request: the canvas starts transparent (the background
// colour is never painted), each image draws its non-transparent pixels, and its disposal then
// applies before the next image: 0, 1 and 4 to 7 keep what it drew, 2 clears its rectangle to
// transparent, 3 puts back what was under it. Sequential requests cost one image each; asking
// for an earlier image composites again from the first.
//
// Pictures come from other people's machines. A GIF is refused (no source) when its screen has
// a side of 0 or above MaxSide, when its images would decode to more than
// Image::MaxDecodedPixels (each image counts the larger of the screen and its own rectangle, so
// a flood of frames stops the reading before their pixels are decoded), when it has more than
// MaxFrames images, or when it holds no complete image. A truncated or badly coded image ends
// the reading: the complete images before it stay. An image without any colour table is kept
// and draws nothing. Other pictures go through Image::createWithData and its own limits.
//
// Not thread-safe: one thread uses a source at a time.
#pragma once

#include "platform/graphics/Image.h"
#include "platform/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat {

class ImageSource : public Object {
    QUOR_OBJECT(ImageSource, Object)
public:
    struct Options {
        // With false, no composited image is kept between requests beyond the one the
        // compositing goes on from; with true every image made is kept and answered again.
        bool shouldCache = true;
    };

    // The largest side of a GIF screen: Cairo's largest surface.
    static constexpr uint32_t MaxSide = 32767;
    // The most images a GIF may hold.
    static constexpr size_t MaxFrames = 65536;

    // Keys of the image properties.
    static constexpr const char* PixelWidthKey = "PixelWidth";
    static constexpr const char* PixelHeightKey = "PixelHeight";
    static constexpr const char* GIFDictionaryKey = "{GIF}";
    // Seconds, the stored hundredths divided by 100 (a stored 0 stays 0). Only for images that
    // carry a graphics-control block.
    static constexpr const char* GIFDelayTimeKey = "DelayTime";

    // A source over the picture's bytes; null for data that is no picture, or a picture refused
    // as above.
    [[nodiscard]] static Ref<ImageSource> create(const Data& bytes, const Options& options);
    [[nodiscard]] static Ref<ImageSource> create(const Data& bytes) { return create(bytes, Options {}); }

    ImageFileType type() const { return type_; }
    size_t count() const;
    // A dictionary with PixelWidthKey and PixelHeightKey (the picture's size: for a GIF its
    // screen) and, for a GIF, GIFDictionaryKey; null past the last image.
    Value propertiesAtIndex(size_t index) const;
    // The image at `index`, premultiplied 32-bit pixels of the native layout (BitmapInfo::Native,
    // sRGB) at the picture's pixel size; null past the last image or when it cannot be decoded.
    [[nodiscard]] Ref<Image> createImageAtIndex(size_t index) const;

    // What reads the images of one kind of picture (ImageSource.cpp, ImageSource+GIF.cpp).
    class Reader;
    ImageSource(ImageFileType type, std::unique_ptr<Reader> reader, bool shouldCache);

protected:
    ~ImageSource() override;

private:
    ImageFileType type_;
    std::unique_ptr<Reader> reader_;
    bool shouldCache_;
    mutable std::vector<Ref<Image>> cached_;
};

} // namespace plat
