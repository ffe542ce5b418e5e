// GIF pictures image by image: giflib reads the records and decodes the LZW data; the images are
// composited here.
#include "platform/graphics/ImageSourcePrivate.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>

namespace plat {

namespace {

// One image of the picture, cut to the screen.
struct Frame {
    // The part of the image's rectangle on the screen (may be empty).
    size_t left = 0, top = 0, width = 0, height = 0;
    // One colour index a pixel of that part, rows top-down.
    std::vector<uint8_t> indices;
    // The colours of the image's table as native words, 256 of them (indices past the table are
    // opaque black); null when the picture has no table for it.
    std::shared_ptr<const std::vector<uint32_t>> colors;
    int transparentIndex = -1;
    int disposal = 0;
    bool hasControlBlock = false;
    int delayHundredths = 0;
};

std::shared_ptr<const std::vector<uint32_t>> colorsOf(const ColorMapObject* map)
{
    if (!map || map->ColorCount <= 0 || !map->Colors) return {};
    auto colors = std::make_shared<std::vector<uint32_t>>(256, 0xFF000000u);
    const size_t n = std::min<size_t>(256, size_t(map->ColorCount));
    for (size_t i = 0; i < n; ++i) {
        const GifColorType& c = map->Colors[i];
        (*colors)[i] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | uint32_t(c.Blue);
    }
    return colors;
}

struct MemoryInput {
    const uint8_t* bytes;
    size_t size;
    size_t at = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int length)
{
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    if (length <= 0) return 0;
    const size_t n = std::min(size_t(length), input->size - input->at);
    std::memcpy(out, input->bytes + input->at, n);
    input->at += n;
    return int(n);
}

struct CloseGif {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The rows of an interlaced image in the order they are stored: every eighth from 0, every
// eighth from 4, every fourth from 2, every second from 1.
size_t storedRow(size_t i, size_t height, bool interlaced)
{
    if (!interlaced) return i;
    static constexpr size_t starts[] = { 0, 4, 2, 1 }, steps[] = { 8, 8, 4, 2 };
    for (size_t pass = 0; pass < 4; ++pass) {
        const size_t rows = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
        if (i < rows) return starts[pass] + i * steps[pass];
        i -= rows;
    }
    return height; // not reached for i < height
}

class GIFReader : public ImageSource::Reader {
public:
    // Reads every record of the picture; false when the picture is refused.
    bool read(const Data& bytes);

    size_t count() const override { return frames_.size(); }
    size_t width() const override { return width_; }
    size_t height() const override { return height_; }
    Value gifProperties(size_t index) const override
    {
        Value gif = Value::dict({});
        const Frame& frame = frames_[index];
        if (frame.hasControlBlock)
            gif.mutableDictionary().set(ImageSource::GIFDelayTimeKey, frame.delayHundredths / 100.0);
        return gif;
    }
    Ref<Image> createImage(size_t index) override;

private:
    // Skips the rest of the image's data; false when the data is cut or bad.
    static bool skipImageData(GifFileType* gif);
    // Decodes the image whose descriptor was just read into `frame`; false when its data is cut
    // or badly coded.
    bool decodeImage(GifFileType* gif, Frame& frame);
    void drawFrame(const Frame& frame);
    void clearRect(const Frame& frame, std::vector<uint32_t>* from);

    size_t width_ = 0, height_ = 0;
    std::vector<Frame> frames_;
    // The compositing cursor: the canvas as image `cursor_` shows it (none before the first
    // request), and what lay under that image when its disposal puts it back.
    std::vector<uint32_t> canvas_;
    std::vector<uint32_t> under_;
    size_t cursor_ = SIZE_MAX;
};

bool GIFReader::read(const Data& bytes)
{
    MemoryInput input { bytes.bytes(), bytes.size() };
    int error = 0;
    std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&input, readFromMemory, &error));
    if (!gif) return false;
    // The screen's sides come before any pixel is made.
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || uint32_t(gif->SWidth) > ImageSource::MaxSide
        || uint32_t(gif->SHeight) > ImageSource::MaxSide)
        return false;
    width_ = size_t(gif->SWidth), height_ = size_t(gif->SHeight);
    const uint64_t screenPixels = uint64_t(width_) * height_;
    auto globalColors = colorsOf(gif->SColorMap);

    uint64_t decodedPixels = 0;
    GraphicsControlBlock control {};
    bool hasControl = false;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK || type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) break;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4
                && DGifExtensionToGCB(4, block + 1, &control) == GIF_OK)
                hasControl = true;
            bool whole = true;
            while (block && whole) whole = DGifGetExtensionNext(gif.get(), &block) == GIF_OK;
            if (!whole) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) break;
        if (DGifGetImageDesc(gif.get()) != GIF_OK) break;
        // The budgets, before the image's pixels are decoded: each image counts the larger of
        // the screen and its own rectangle.
        const GifImageDesc& desc = gif->Image;
        const uint64_t rectPixels = uint64_t(std::max(desc.Width, 0)) * uint64_t(std::max(desc.Height, 0));
        decodedPixels += std::max(screenPixels, rectPixels);
        if (decodedPixels > Image::MaxDecodedPixels || frames_.size() >= ImageSource::MaxFrames) return false;

        Frame frame;
        frame.colors = desc.ColorMap ? colorsOf(desc.ColorMap) : globalColors;
        if (hasControl) {
            frame.hasControlBlock = true;
            frame.disposal = control.DisposalMode;
            frame.transparentIndex = control.TransparentColor;
            frame.delayHundredths = control.DelayTime;
        }
        // A control block governs the one image after it.
        hasControl = false;
        control = {};
        // giflib's reader keeps a record of every image descriptor (with a copy of its table),
        // growing its list by one at each image: forgotten at once, so that many images cost
        // neither memory nor copying. With no list and a count of 0 it starts a new one.
        GifFreeSavedImages(gif.get());
        gif->ImageCount = 0;
        if (!decodeImage(gif.get(), frame)) break;
        frames_.push_back(std::move(frame));
    }
    return !frames_.empty();
}

bool GIFReader::skipImageData(GifFileType* gif)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
    return true;
}

bool GIFReader::decodeImage(GifFileType* gif, Frame& frame)
{
    const GifImageDesc& desc = gif->Image;
    const size_t w = size_t(std::max(desc.Width, 0)), h = size_t(std::max(desc.Height, 0));
    const size_t left = size_t(std::max(desc.Left, 0)), top = size_t(std::max(desc.Top, 0));
    if (w == 0 || h == 0) return skipImageData(gif);
    frame.left = std::min(left, width_), frame.top = std::min(top, height_);
    frame.width = std::min(w, width_ - frame.left);
    frame.height = std::min(h, height_ - frame.top);
    if (frame.width == 0 || frame.height == 0) frame.width = frame.height = 0; // wholly off the screen
    frame.indices.assign(frame.width * frame.height, 0);
    std::vector<GifPixelType> line(w);
    for (size_t i = 0; i < h; ++i) {
        if (DGifGetLine(gif, line.data(), int(w)) != GIF_OK) return false;
        const size_t y = storedRow(i, h, desc.Interlace);
        if (y < frame.height && frame.width > 0)
            std::memcpy(frame.indices.data() + y * frame.width, line.data(), frame.width);
    }
    return true;
}

void GIFReader::clearRect(const Frame& frame, std::vector<uint32_t>* from)
{
    for (size_t y = 0; y < frame.height; ++y) {
        uint32_t* row = canvas_.data() + (frame.top + y) * width_ + frame.left;
        if (from)
            std::memcpy(row, from->data() + y * frame.width, frame.width * 4);
        else
            std::fill(row, row + frame.width, 0u);
    }
}

void GIFReader::drawFrame(const Frame& frame)
{
    if (!frame.colors) return;
    const std::vector<uint32_t>& colors = *frame.colors;
    for (size_t y = 0; y < frame.height; ++y) {
        uint32_t* row = canvas_.data() + (frame.top + y) * width_ + frame.left;
        const uint8_t* indices = frame.indices.data() + y * frame.width;
        for (size_t x = 0; x < frame.width; ++x)
            if (int(indices[x]) != frame.transparentIndex) row[x] = colors[indices[x]];
    }
}

Ref<Image> GIFReader::createImage(size_t index)
{
    if (index >= frames_.size()) return {};
    if (cursor_ == SIZE_MAX || index < cursor_) {
        canvas_.assign(width_ * height_, 0u);
        cursor_ = SIZE_MAX;
    }
    while (cursor_ != index) {
        if (cursor_ != SIZE_MAX) {
            const Frame& shown = frames_[cursor_];
            if (shown.disposal == 2)
                clearRect(shown, nullptr);
            else if (shown.disposal == 3)
                clearRect(shown, &under_);
        }
        cursor_ = cursor_ == SIZE_MAX ? 0 : cursor_ + 1;
        const Frame& next = frames_[cursor_];
        if (next.disposal == 3) {
            under_.resize(next.width * next.height);
            for (size_t y = 0; y < next.height; ++y)
                std::memcpy(under_.data() + y * next.width, canvas_.data() + (next.top + y) * width_ + next.left,
                    next.width * 4);
        }
        drawFrame(next);
    }
    return imageWithNativePixels(width_, height_, canvas_.data());
}

} // namespace

std::unique_ptr<ImageSource::Reader> makeGIFReader(const Data& bytes)
{
    auto reader = std::make_unique<GIFReader>();
    if (!reader->read(bytes)) return {};
    return reader;
}

} // namespace plat
