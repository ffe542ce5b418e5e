// GIF pictures for tests, written with giflib's encoder: a screen, frames with their rectangle,
// a local, the global or no colour table, disposal, transparent index and delay; the layout of
// written bytes, for cutting them or replacing one image's data; and gdk-pixbuf's composite of
// each frame, the yardstick of the compositing.
//
//   quortest::GifPicture picture;
//   picture.width = 4, picture.height = 2, picture.globalColors = { { 0xFF0000, 0x00FF00 } };
//   picture.frames.push_back(quortest::GifFrame::filled(4, 2, 1));
//   plat::Data bytes = quortest::writeGif(picture);
#pragma once

#include "platform/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quortest {

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    // One colour index a pixel, rows top-down.
    std::vector<uint8_t> indices;
    // 0xRRGGBB colours of a local table (padded to a power of two); absent: the global table.
    std::optional<std::vector<uint32_t>> localColors;
    // With false the frame has no graphics-control block (no disposal, transparency or delay).
    bool controlBlock = true;
    int disposal = 0;
    int transparentIndex = -1;
    int delayHundredths = 0;
    bool interlaced = false;

    // A frame of one index all over.
    static GifFrame filled(int width, int height, uint8_t index, int left = 0, int top = 0);
};

struct GifPicture {
    int width = 0, height = 0;
    // 0xRRGGBB colours of the global table; absent: none.
    std::optional<std::vector<uint32_t>> globalColors;
    int backgroundIndex = 0;
    // Writes the looping application block (forever).
    bool loops = true;
    std::vector<GifFrame> frames;
    // Frames written with a table in the file but without any (neither local nor global): their
    // indices into the frames list. Only for frames without a local table.
    std::vector<size_t> framesWithoutTables;
};

// The bytes of the picture; empty when giflib refuses it.
plat::Data writeGif(const GifPicture& picture);

// Where the parts of a GIF lie (byte offsets).
struct GifImageLayout {
    size_t descriptor = 0; // the ',' that starts the image
    size_t tableStart = 0, tableEnd = 0; // the local colour table (equal: none)
    size_t dataStart = 0; // the LZW minimum code size byte
    size_t dataEnd = 0; // after the block terminator
};
struct GifLayout {
    size_t globalTableStart = 13, globalTableEnd = 13;
    std::vector<GifImageLayout> images;
    size_t trailer = 0; // the ';'
};
GifLayout gifLayout(const plat::Data& bytes);

// The first `length` bytes.
plat::Data truncatedGif(const plat::Data& bytes, size_t length);
// The bytes with image `image`'s LZW data replaced by `codeBytes` (sub-blocked here) after the
// minimum code size `minimumCodeSize`.
plat::Data withImageData(
    const plat::Data& bytes, size_t image, uint8_t minimumCodeSize, const std::vector<uint8_t>& codeBytes);
// LZW codes packed as a GIF decoder reads them: least significant bit first, the code width
// starting at minimumCodeSize + 1 and growing as the code table fills, up to 12 bits.
std::vector<uint8_t> packLZWCodes(const std::vector<uint16_t>& codes, int minimumCodeSize);

// gdk-pixbuf's animation of the bytes, frame by frame, as premultiplied host-order ARGB words (the
// layout of plat::Image::copyPremultipliedPixels); at most `frames` frames, fewer when the
// animation has fewer; empty when gdk-pixbuf cannot read the bytes.
std::vector<std::vector<uint32_t>> gdkPixbufFrames(const plat::Data& bytes, size_t frames);

} // namespace quortest
