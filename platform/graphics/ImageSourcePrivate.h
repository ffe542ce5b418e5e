// What ImageSource.cpp and ImageSource+GIF.cpp share: the reader of one kind of picture.
#pragma once

#include "platform/graphics/ImageSource.h"

#include <memory>
#include <vector>

namespace plat {

class ImageSource::Reader {
public:
    virtual ~Reader() = default;
    virtual size_t count() const = 0;
    virtual size_t width() const = 0;
    virtual size_t height() const = 0;
    // The "{GIF}" dictionary of an image; null for other pictures.
    virtual Value gifProperties(size_t index) const { return {}; }
    // The image at `index` (below count), or null.
    virtual Ref<Image> createImage(size_t index) = 0;
};

// The reader of a GIF picture, or null when it is refused (ImageSource.h says when).
std::unique_ptr<ImageSource::Reader> makeGIFReader(const Data& bytes);

// An image holding a copy of `pixels`: `width` × `height` host-order premultiplied ARGB words,
// rows top-down.
Ref<Image> imageWithNativePixels(size_t width, size_t height, const uint32_t* pixels);

} // namespace plat
