/*
 * Answers the images of one picture by index. create() finds the file type from the bytes and
 * picks a Reader: makeGIFReader for GIF, StillReader for the other known types. The public methods
 * then check the index and forward to that reader. cached_ stands in front of it: when caching is
 * on, an image made once is answered again without asking the reader.
 */
#include "platform/graphics/ImageSource.h"

#include "platform/graphics/ImageSourcePrivate.h"

#include <cstring>

namespace plat {

QUOR_DEFINE_CLASS(ImageSource, "CGImageSource")

namespace {

// A picture of one image (every file type but GIF): decoded on request through the image
// decoding, and converted to the native layout.
class StillReader : public ImageSource::Reader {
public:
    StillReader(Data bytes, size_t width, size_t height)
        : bytes_(std::move(bytes))
        , width_(width)
        , height_(height)
    {
    }
    size_t count() const override { return 1; }
    size_t width() const override { return width_; }
    size_t height() const override { return height_; }
    Ref<Image> createImage(size_t) override
    {
        // Decodes afresh on each call. With caching on, create() has normally filled cached_
        // already, so this runs only if that first copy failed.
        Ref<Image> decoded = Image::createWithData(bytes_);
        if (!decoded) return {};
        return nativeCopy(*decoded);
    }
    static Ref<Image> nativeCopy(const Image& image)
    {
        std::vector<uint32_t> pixels(image.width() * image.height());
        if (!image.readPremultipliedPixels(pixels.data(), image.width())) return {};
        return imageWithNativePixels(image.width(), image.height(), pixels.data());
    }

private:
    Data bytes_;
    size_t width_, height_;
};

} // namespace

Ref<Image> imageWithNativePixels(size_t width, size_t height, const uint32_t* pixels)
{
    if (width == 0 || height == 0) return {};
    // Rows are packed at 4 bytes a pixel: 10 × 5 pixels take 200 bytes with a stride of 40.
    std::vector<uint8_t> bytes(width * height * 4);
    std::memcpy(bytes.data(), pixels, bytes.size());
    return Image::create(width, height, 8, 32, width * 4, ColorSpace::sRGB(), BitmapInfo::Native,
        DataProvider::createWithData(Data(std::move(bytes))));
}

ImageSource::ImageSource(ImageFileType type, std::unique_ptr<Reader> reader, bool shouldCache)
    : type_(type)
    , reader_(std::move(reader))
    , shouldCache_(shouldCache)
{
}

ImageSource::~ImageSource() = default;

Ref<ImageSource> ImageSource::create(const Data& bytes, const Options& options)
{
    const ImageFileType type = Image::fileTypeOfData(bytes);
    std::unique_ptr<Reader> reader;
    if (type == ImageFileType::GIF) {
        reader = makeGIFReader(bytes);
    } else if (type != ImageFileType::Unknown) {
        // Decoded once now for its size (and to refuse what does not decode); kept when caching.
        Ref<Image> image = Image::createWithData(bytes);
        if (!image) return {};
        auto still = std::make_unique<StillReader>(bytes, image->width(), image->height());
        auto source = make<ImageSource>(type, std::move(still), options.shouldCache);
        // Uses the decode made for the size, saving a second one. The entry may be null if the
        // copy failed; createImageAtIndex then asks the reader.
        if (options.shouldCache) source->cached_ = { StillReader::nativeCopy(*image) };
        return source;
    }
    // Reached without a reader for an unknown file type or a GIF that makeGIFReader refused.
    if (!reader) return {};
    return make<ImageSource>(type, std::move(reader), options.shouldCache);
}

size_t ImageSource::count() const { return reader_->count(); }

Value ImageSource::propertiesAtIndex(size_t index) const
{
    if (index >= count()) return {};
    Value properties = Value::dict({
        { PixelWidthKey, Value(uint64_t(reader_->width())) },
        { PixelHeightKey, Value(uint64_t(reader_->height())) },
    });
    Value gif = reader_->gifProperties(index);
    if (!gif.isNull()) properties.mutableDictionary().set(GIFDictionaryKey, std::move(gif));
    return properties;
}

Ref<Image> ImageSource::createImageAtIndex(size_t index) const
{
    if (index >= count()) return {};
    // cached_ may be empty, and its entries are null for images not made yet, so both are tested.
    if (index < cached_.size() && cached_[index]) return cached_[index];
    Ref<Image> image = reader_->createImage(index);
    // A failed image is not stored, so a later request tries again. The first store makes a slot
    // for each image: asking for index 2 of 5 leaves the other four null.
    if (shouldCache_ && image) {
        if (cached_.size() < count()) cached_.resize(count());
        cached_[index] = image;
    }
    return image;
}

} // namespace plat
