/*
 * Builds GIF files in memory with giflib, edits their bytes, and decodes them through gdk-pixbuf.
 * writeGif encodes a picture, then asks gifLayout for byte offsets so that it can cut out colour
 * tables the encoder insisted on. withImageData uses the same offsets to replace one image's
 * compressed data, and packLZWCodes turns a list of codes into bytes that fit there, given the
 * same minimum code size. gdkPixbufFrames returns the pixels gdk-pixbuf composes for each step of
 * the animation.
 */
#include "tests/support/GifWriter.h"

#include <algorithm>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <memory>

namespace quortest {

GifFrame GifFrame::filled(int width, int height, uint8_t index, int left, int top)
{
    GifFrame frame;
    frame.left = left, frame.top = top, frame.width = width, frame.height = height;
    // A negative size counts as 0 here, giving no indices, while the frame keeps the width and
    // height it was given.
    frame.indices.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), index);
    return frame;
}

namespace {

struct ColorMapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColorMap = std::unique_ptr<ColorMapObject, ColorMapDeleter>;

ColorMap colorMapOf(const std::vector<uint32_t>& colors)
{
    // giflib accepts only tables whose size is a power of two, so five colours become a table of
    // eight padded with black. Colours past the 256th are left out.
    int size = 2;
    while (size < int(colors.size()) && size < 256) size *= 2;
    std::vector<GifColorType> entries(size_t(size), GifColorType { 0, 0, 0 });
    for (size_t i = 0; i < colors.size() && i < entries.size(); ++i)
        entries[i] = { GifByteType(colors[i] >> 16), GifByteType(colors[i] >> 8), GifByteType(colors[i]) };
    // giflib copies the entries, so the vector may go; the returned map belongs to the caller.
    return ColorMap(GifMakeMapObject(size, entries.data()));
}

int appendOutput(GifFileType* gif, const GifByteType* bytes, int length)
{
    // UserData is the vector handed to EGifOpen. Returning the full length tells giflib that
    // everything was written.
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// The low three bits hold k for a table of 2^(k+1) colours of three bytes each: 0x81 gives 3 << 2,
// or 12 bytes for four colours. Without the top bit there is no table.
size_t tableBytes(uint8_t packed) { return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0; }

// The offset after the sub-blocks that start at `at` (after their terminator), or the size.
size_t skipSubBlocks(const uint8_t* b, size_t n, size_t at)
{
    while (at < n && b[at] != 0) at += 1 + size_t(b[at]);
    // The added 1 steps over the zero terminator. In a cut-off file a block length can point past
    // the end, hence the limit to n.
    return std::min(n, at + 1);
}

// Removes one colour table (clearing its flag in `flagAt`).
void removeTable(std::vector<uint8_t>& bytes, size_t flagAt, size_t start, size_t end)
{
    bytes[flagAt] &= 0x78; // no table, no sort flag, size 0
    bytes.erase(bytes.begin() + ptrdiff_t(start), bytes.begin() + ptrdiff_t(end));
}

} // namespace

plat::Data writeGif(const GifPicture& picture)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendOutput, &error);
    if (!gif) return {};
    // Selects GIF89a, the version that defines the extensions written below; it must be set before
    // the screen descriptor puts the header out.
    EGifSetGifVersion(gif, true);
    // A table for every frame that should have none (giflib needs one to choose the code size);
    // removed from the bytes afterwards.
    std::vector<uint32_t> stand { 0, 0xFFFFFF };
    ColorMap global = picture.globalColors ? colorMapOf(*picture.globalColors) : ColorMap();
    ColorMap standIn = colorMapOf(stand);
    bool ok = EGifPutScreenDesc(gif, picture.width, picture.height, 8, picture.backgroundIndex, global.get()) == GIF_OK;
    if (ok && picture.loops) {
        static const GifByteType name[] = "NETSCAPE2.0";
        // Sub-block id 1 followed by a 16-bit loop count of 0, which means repeat without end.
        static const GifByteType forever[] = { 1, 0, 0 };
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
            && EGifPutExtensionBlock(gif, 11, name) == GIF_OK && EGifPutExtensionBlock(gif, 3, forever) == GIF_OK
            && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (size_t i = 0; ok && i < picture.frames.size(); ++i) {
        const GifFrame& frame = picture.frames[i];
        // A control block applies to the image after it, so it is written before that image's
        // descriptor.
        if (frame.controlBlock) {
            GraphicsControlBlock control { frame.disposal, false, frame.delayHundredths, frame.transparentIndex };
            GifByteType block[4];
            EGifGCBToExtension(&control, block);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_OK;
        }
        ColorMap local = frame.localColors ? colorMapOf(*frame.localColors) : ColorMap();
        ColorMapObject* table = local ? local.get() : global ? nullptr : standIn.get();
        // giflib's encoder forgets (without freeing) the previous image's table when this one
        // has none.
        if (!table && gif->Image.ColorMap) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        ok = ok
            && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, table)
                == GIF_OK;
        // Interlaced rows go out in their stored order.
        std::vector<int> rows;
        // Each pair is a first row and a step. Ten interlaced rows are sent as 0, 8, then 4, then
        // 2, 6, then 1, 3, 5, 7, 9.
        for (auto [start, step] : frame.interlaced
                ? std::vector<std::pair<int, int>> { { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } }
                : std::vector<std::pair<int, int>> { { 0, 1 } })
            for (int y = start; y < frame.height; y += step) rows.push_back(y);
        for (int y : rows) {
            // The frame must hold at least width times height indices, since rows are sliced
            // without a check. The row is copied because giflib takes a writable line and masks
            // its pixels in place.
            std::vector<GifPixelType> line(frame.indices.begin() + ptrdiff_t(y) * frame.width,
                frame.indices.begin() + ptrdiff_t(y + 1) * frame.width);
            if (!ok) break;
            ok = EGifPutLine(gif, line.data(), frame.width) == GIF_OK;
        }
    }
    // The close stands before "&& ok" so that it runs after a failure too, releasing the encoder.
    // It also writes the trailer, so out is complete only from here on.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    if (!ok) return {};

    // Tables that should not be there go, last first so that earlier offsets hold.
    GifLayout layout = gifLayout(plat::Data(out));
    std::vector<size_t> without = picture.framesWithoutTables;
    std::sort(without.rbegin(), without.rend());
    for (size_t index : without) {
        if (index >= layout.images.size()) continue;
        const GifImageLayout& image = layout.images[index];
        // Byte 9 of an image descriptor is its packed field. The mask in removeTable keeps bit
        // 0x40, so an interlaced image stays interlaced.
        if (image.tableEnd > image.tableStart) removeTable(out, image.descriptor + 9, image.tableStart, image.tableEnd);
    }
    return plat::Data(std::move(out));
}

GifLayout gifLayout(const plat::Data& data)
{
    GifLayout layout;
    const uint8_t* b = data.bytes();
    const size_t n = data.size();
    // The signature and screen descriptor take 13 bytes, with the global table's flags in byte 10.
    // Shorter data gives an empty layout.
    if (n < 13) return layout;
    layout.globalTableEnd = std::min(n, 13 + tableBytes(b[10]));
    size_t at = layout.globalTableEnd;
    while (at < n) {
        if (b[at] == 0x21) {
            // Skips the introducer and the label; what remains of any extension is a chain of
            // sub-blocks.
            at = skipSubBlocks(b, n, at + 2);
        } else if (b[at] == 0x2C) {
            GifImageLayout image;
            image.descriptor = at;
            // An image whose descriptor is cut off is not listed, but those found before it are
            // kept.
            if (at + 10 > n) break;
            image.tableStart = at + 10;
            image.tableEnd = std::min(n, image.tableStart + tableBytes(b[at + 9]));
            image.dataStart = image.tableEnd;
            // dataStart points at the minimum code size byte, so the sub-blocks begin one later;
            // dataEnd lies just past their terminator.
            image.dataEnd = skipSubBlocks(b, n, image.dataStart + 1);
            layout.images.push_back(image);
            at = image.dataEnd;
        } else {
            // Any other byte ends the walk, and trailer is set only when that byte is 0x3B.
            if (b[at] == 0x3B) layout.trailer = at;
            break;
        }
    }
    return layout;
}

plat::Data truncatedGif(const plat::Data& bytes, size_t length)
{
    // A length beyond the end gives a copy of the whole data.
    return plat::Data(bytes.bytes(), std::min(length, bytes.size()));
}

plat::Data withImageData(
    const plat::Data& bytes, size_t image, uint8_t minimumCodeSize, const std::vector<uint8_t>& codeBytes)
{
    GifLayout layout = gifLayout(bytes);
    // With no such image the bytes come back unchanged.
    if (image >= layout.images.size()) return bytes;
    const GifImageLayout& at = layout.images[image];
    std::vector<uint8_t> out(bytes.bytes(), bytes.bytes() + at.dataStart);
    out.push_back(minimumCodeSize);
    // A sub-block's length is a single byte, so 600 code bytes are split into 255, 255 and 90.
    // With no code bytes only the terminator is written.
    for (size_t i = 0; i < codeBytes.size(); i += 255) {
        size_t length = std::min<size_t>(255, codeBytes.size() - i);
        out.push_back(uint8_t(length));
        out.insert(out.end(), codeBytes.begin() + ptrdiff_t(i), codeBytes.begin() + ptrdiff_t(i + length));
    }
    out.push_back(0);
    out.insert(out.end(), bytes.bytes() + at.dataEnd, bytes.bytes() + bytes.size());
    return plat::Data(std::move(out));
}

std::vector<uint8_t> packLZWCodes(const std::vector<uint16_t>& codes, int minimumCodeSize)
{
    const int clear = 1 << minimumCodeSize;
    // The code after clear is the end code, so the first free table entry is clear + 2. A minimum
    // code size of 2 gives clear 4, end 5, next 6 and codes of 3 bits.
    int width = minimumCodeSize + 1, next = clear + 2;
    bool first = true;
    std::vector<uint8_t> out;
    uint32_t buffer = 0;
    int bits = 0;
    for (uint16_t code : codes) {
        // Codes are packed from the lowest bit up, and bits beyond the current width are cut off.
        buffer |= uint32_t(code & ((1u << width) - 1)) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(uint8_t(buffer));
            buffer >>= 8, bits -= 8;
        }
        if (code == clear) {
            width = minimumCodeSize + 1, next = clear + 2, first = true;
        } else if (first) {
            // The first code after a clear adds no table entry, because a decoder has no previous
            // string to extend yet.
            first = false;
        } else if (next < 4096) {
            ++next;
            // Keeps in step with the decoder's table. With a minimum code size of 2, the second
            // and third codes after a clear raise next from 6 to 8, so the fourth is written with
            // 4 bits. Width stops at 12, and a full table of 4096 stops growing.
            if (next == (1 << width) && width < 12) ++width;
        }
    }
    // The last bits fill a byte of their own, padded with zeros at the top.
    if (bits > 0) out.push_back(uint8_t(buffer));
    return out;
}

std::vector<std::vector<uint32_t>> gdkPixbufFrames(const plat::Data& bytes, size_t frames)
{
    std::vector<std::vector<uint32_t>> result;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("gif", nullptr);
    if (!loader) return result;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.bytes(), bytes.size(), nullptr);
    // A loader has to be closed before it is released, even after a failed write, so the close is
    // called first and then combined with ok.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    // The animation belongs to the loader, so it is not released separately and the loader must
    // outlive its use.
    GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    if (!animation) {
        g_object_unref(loader);
        return result;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal time { 1000, 0 };
    // Time is a made-up clock moved on by each frame's delay, so stepping through the animation
    // needs no waiting.
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
    for (size_t k = 0; k < frames; ++k) {
        if (k > 0) {
            const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
            if (delay < 0) break; // a still picture
            // The delay is in milliseconds and the clock counts microseconds.
            g_time_val_add(&time, glong(delay) * 1000);
            gdk_pixbuf_animation_iter_advance(iter, &time);
        }
        GdkPixbuf* pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter);
        const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
        // The pixbuf belongs to the iterator and may change on the next advance, so its pixels are
        // copied out now.
        const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
        std::vector<uint32_t> frame(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows can be padded, so the offset uses the stride and not width times channels.
                const guint8* p = pixels + y * stride + x * channels;
                const uint32_t a = channels == 4 ? p[3] : 255;
                // Colours are multiplied by alpha with rounding: 200 at alpha 128 gives (25600 +
                // 127) / 255 = 100. Fully transparent pixels become 0, whatever their colour.
                auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
                frame[size_t(y) * size_t(w) + size_t(x)] = a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
            }
        result.push_back(std::move(frame));
    }
    g_object_unref(iter);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(loader);
    return result;
}

} // namespace quortest
