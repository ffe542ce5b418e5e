// Decoding the older stacks' pictures into images: backgrounds through their palette, graphic
// items through their masks, icons, cursors and animation cels with difference frames.
#include "platform/legacy/KXOldFormatGraphicsImport.h"
#include "platform/legacy/LegacyMemory.h"
#include "platform/legacy/LegacyPNG.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace plat;

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void put32(Bytes& b, size_t at, uint32_t v)
{
    put16(b, at, uint16_t(v >> 16));
    put16(b, at + 2, uint16_t(v));
}
Data dataOf(const Bytes& b) { return Data(b.data(), b.size()); }

// A big-endian colour table whose entry i is (r, g, b) of `colors`.
Bytes colorTable(const std::vector<uint32_t>& colors)
{
    Bytes t(8 + 8 * colors.size(), 0);
    put16(t, 6, uint16_t(colors.size() - 1));
    for (size_t i = 0; i < colors.size(); ++i) {
        put16(t, 8 + 8 * i, uint16_t(i));
        put16(t, 10 + 8 * i, uint16_t((colors[i] >> 16 & 0xFF) * 0x101));
        put16(t, 12 + 8 * i, uint16_t((colors[i] >> 8 & 0xFF) * 0x101));
        put16(t, 14 + 8 * i, uint16_t((colors[i] & 0xFF) * 0x101));
    }
    return t;
}

// PackBits of `bytes` as literal runs.
Bytes packBits(const Bytes& bytes)
{
    Bytes out;
    for (size_t i = 0; i < bytes.size(); i += 128) {
        size_t n = std::min<size_t>(128, bytes.size() - i);
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), bytes.begin() + long(i), bytes.begin() + long(i + n));
    }
    return out;
}

// The image's pixels as host-order premultiplied ARGB words.
std::vector<uint32_t> pixelsOf(const Ref<PlatformImage>& image)
{
    auto* rep = objectCast<KXOldFormatGraphicsImportCGImageImageRep>(image->representations().at(0).get());
    return rep->cgImage()->copyPremultipliedPixels();
}

TEST(LegacyPictureDecoding, BackgroundThroughItsPalette)
{
    auto pictures = make<KXOldFormatGraphicsImport>();
    // 4 × 2 at depth 8: indices 0..3 in the first row, 3..0 in the second.
    Bytes rows(32, 0);
    for (int x = 0; x < 4; ++x) {
        rows[size_t(x)] = uint8_t(x);
        rows[16 + size_t(x)] = uint8_t(3 - x);
    }
    Bytes record = colorTable({ 0xFF0000, 0x00FF00, 0x0000FF, 0x102030 });
    Bytes packed = packBits(rows);
    record.insert(record.end(), packed.begin(), packed.end());
    pictures->setBackgroundData(dataOf(record));

    ASSERT_TRUE(pictures->KXOldFormatGraphicsImport_backgroundPaletteData());
    EXPECT_EQ(pictures->KXOldFormatGraphicsImport_backgroundPaletteData()->size(), 32u);
    Ref<PlatformImage> image = pictures->backgroundImageWithRect(Rect(0, 0, 4, 2), 8, 0, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), Size(4, 2));
    std::vector<uint32_t> px = pixelsOf(image);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[3], 0xFF102030u);
    EXPECT_EQ(px[4], 0xFF102030u);
    EXPECT_EQ(px[5], 0xFF0000FFu);

    // Colours by index: 0 black, 1 the first entry, none past the palette.
    Ref<Color> black = pictures->backgroundColorAtIndex(0);
    ASSERT_TRUE(black);
    EXPECT_EQ(black->components()[0], 0);
    Ref<Color> first = pictures->backgroundColorAtIndex(1);
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->components()[0], 1.0);
    EXPECT_DOUBLE_EQ(first->components()[1], 0.0);
    EXPECT_FALSE(pictures->backgroundColorAtIndex(5));

    // A record of 16 bytes or less has no palette: its pixels start at byte 8, drawn grey.
    Bytes bare(8, 0);
    bare.insert(bare.end(), { 0xE1, 0xFF }); // 32 bytes of 0xFF
    pictures->setBackgroundData(dataOf(bare));
    EXPECT_FALSE(pictures->KXOldFormatGraphicsImport_backgroundPaletteData());
    EXPECT_TRUE(pictures->backgroundColorAtIndex(0));
    EXPECT_FALSE(pictures->backgroundColorAtIndex(1));
    Ref<PlatformImage> plain = pictures->backgroundImageWithRect(Rect(0, 0, 4, 2), 8, 0, 0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(pixelsOf(plain)[0], 0xFFFFFFFFu);
    // Empty rectangles and rectangles past the coordinate range make nothing.
    EXPECT_FALSE(pictures->backgroundImageWithRect(Rect(0, 0, 0, 2), 8, 0, 0));
    EXPECT_FALSE(pictures->backgroundImageWithRect(Rect(0, 0, 1e9, 2), 8, 0, 0));
}

TEST(LegacyPictureDecoding, DirectPixelsAreBigEndian)
{
    // 16 bits: x-5-5-5 (pure red 0x7C00); 32 bits: x, red, green, blue.
    Bytes sixteen(32, 0);
    put16(sixteen, 0, 0x7C00);
    Ref<PlatformImage> image = KXOldFormatCreateImageWithPixels(sixteen, 1, 1, 16, {}, {}, 0, nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOf(image)[0], 0xFFFF0000u);
    Bytes thirtyTwo(64, 0);
    put32(thirtyTwo, 0, 0x00112233);
    image = KXOldFormatCreateImageWithPixels(thirtyTwo, 1, 1, 32, {}, {}, 0, nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOf(image)[0], 0xFF112233u);
    // Depths without a layout, and rows past the bytes given.
    EXPECT_FALSE(KXOldFormatCreateImageWithPixels(thirtyTwo, 1, 1, 12, {}, {}, 0, nullptr));
    EXPECT_FALSE(KXOldFormatCreateImageWithPixels(thirtyTwo, 1, 2, 32, {}, {}, 0, nullptr));
}

// A graphic item of `width` × `height` at depth 8 (PackBits), with a mask block of kind 1.
Bytes graphicItem(int width, int height, const Bytes& rows, const Bytes* maskRows, uint16_t itemFlags = 0)
{
    Bytes item(80, 0);
    put16(item, 22, itemFlags);
    put16(item, 30, 5);
    put16(item, 32, 7);
    put16(item, 34, uint16_t(5 + height));
    put16(item, 36, uint16_t(7 + width));
    put16(item, 54, 8);
    Bytes packed = packBits(rows);
    item.insert(item.end(), packed.begin(), packed.end());
    if (maskRows) {
        Bytes block(24, 0);
        put16(block, 0, uint16_t(width));
        put16(block, 2, uint16_t(height));
        block.insert(block.end(), maskRows->begin(), maskRows->end());
        put32(item, 60, uint32_t(block.size()));
        item.insert(item.end(), block.begin(), block.end());
        if (itemFlags & 0x0200) item.push_back(0);
    }
    return item;
}

Ref<BezierPath> traceForTest(const uint8_t*, size_t width, size_t height, size_t, uint8_t)
{
    return BezierPath::bezierPathWithRect(Rect(0, 0, double(width), double(height)));
}

TEST(LegacyPictureDecoding, GraphicItemThroughItsMask)
{
    auto pictures = make<KXOldFormatGraphicsImport>();
    pictures->setBackgroundData(dataOf(colorTable({ 0xFFFFFF, 0xCC0000 })));
    // 2 × 2, all index 1; the mask shows the left column only.
    Bytes rows(32, 1);
    Bytes mask { 0x80, 0, 0, 0, 0x80, 0, 0, 0 };
    for (uint16_t flags : { uint16_t(0), uint16_t(0x0200) }) {
        SCOPED_TRACE(flags);
        KXOldFormatGraphicsImport::setOneBitMaskTracer(traceForTest);
        pictures->setGraphicItemData(dataOf(graphicItem(2, 2, rows, &mask, flags)));
        Ref<PlatformImage> image = pictures->graphicItemImage();
        KXOldFormatGraphicsImport::setOneBitMaskTracer(nullptr);
        ASSERT_TRUE(image);
        EXPECT_EQ(pictures->graphicItemImage(), image); // decoded once
        EXPECT_TRUE(pictures->graphicItemData().empty()); // released once made
        std::vector<uint32_t> px = pixelsOf(image);
        EXPECT_EQ(px[0], 0xFFCC0000u);
        EXPECT_EQ(px[1], 0u);
        EXPECT_EQ(px[3], 0u);
        // The pixels kept with the image: bytes alpha, red, green, blue; rows 16-byte aligned.
        auto* rep = objectCast<KXOldFormatGraphicsImportCGImageImageRep>(image->representations()[0].get());
        ASSERT_EQ(rep->sourceData().size(), 32u);
        EXPECT_EQ(Bytes(rep->sourceData().bytes(), rep->sourceData().bytes() + 4), (Bytes { 0xFF, 0xCC, 0, 0 }));
        ASSERT_TRUE(pictures->graphicItemBorderBezierPath());
        EXPECT_EQ(pictures->graphicItemBorderBezierPath()->bounds(), Rect(0, 0, 2, 2));
    }

    struct Refused {
        const char* name;
        Bytes item;
    };
    Bytes flat = graphicItem(2, 2, rows, nullptr);
    Bytes noPicture = graphicItem(2, 2, rows, nullptr, 0x0040);
    Bytes emptyWidth = flat;
    put16(emptyWidth, 36, 7);
    Bytes maskPastItem = graphicItem(2, 2, rows, &mask);
    put32(maskPastItem, 60, 0x7FFFFFF0);
    Bytes maskPastBits = graphicItem(2, 2, rows, &mask);
    put16(maskPastBits, maskPastBits.size() - 32 + 2, 500); // mask height 500
    const Refused refused[] = {
        { "flag 0x0040", noPicture },
        { "right = left", emptyWidth },
        { "mask block before the item", maskPastItem },
        { "mask rows past the block", maskPastBits },
        { "shorter than its fields", Bytes(60, 0) },
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        pictures->setGraphicItemData(dataOf(r.item));
        EXPECT_FALSE(pictures->graphicItemImage());
    }
    pictures->setGraphicItemData(dataOf(flat));
    EXPECT_TRUE(pictures->graphicItemImage());
}

// A cel record: w × h at `depth`, pack type 0 (PackBits) unless given, optional colour table.
Bytes celRecord(int width, int height, int depth, const Bytes& rows, const Bytes& table = {}, int packType = 0)
{
    Bytes cel(58, 0);
    put16(cel, 10, uint16_t(width));
    put16(cel, 12, uint16_t(height));
    put16(cel, 14, uint16_t(depth));
    put16(cel, 24, uint16_t(packType));
    put32(cel, 26, uint32_t(table.size()));
    cel.insert(cel.end(), table.begin(), table.end());
    Bytes packed = packType == 5 ? Bytes { 0 } : packBits(rows);
    put32(cel, 30, uint32_t(packed.size()));
    cel.insert(cel.end(), packed.begin(), packed.end());
    return cel;
}

TEST(LegacyPictureDecoding, CelsMasksAndDifferenceFrames)
{
    auto pictures = make<KXOldFormatGraphicsImport>();
    // A 256 × 130 cel with pack type 5 keeps zero rows; entry i of its palette is red i.
    std::vector<uint32_t> reds;
    for (uint32_t i = 0; i < 256; ++i) reds.push_back(i << 16);
    Bytes table = colorTable(reds);
    Data cel = dataOf(celRecord(256, 130, 8, {}, table, 5));
    EXPECT_FALSE(pictures->imageForPPakData(cel, {}, dataOf({ 0, 0x10, 1, 1 }))); // no full cel yet
    ASSERT_TRUE(pictures->imageForPPakData(cel, {}, {}));
    // 0x80 0x01 moves the base by 0x8000: the next item writes at byte 0x8010 (row 128, x 16).
    Ref<PlatformImage> frame
        = pictures->imageForPPakData(cel, {}, dataOf({ 0x80, 0x01, 0, 0, 0x00, 0x10, 0xAB, 0xCD }));
    ASSERT_TRUE(frame);
    std::vector<uint32_t> px = pixelsOf(frame);
    EXPECT_EQ(px[128 * 256 + 16], 0xFFAB0000u);
    EXPECT_EQ(px[128 * 256 + 17], 0xFFCD0000u);
    // A second frame applies on top of the first; items past the rows are dropped.
    frame = pictures->imageForPPakData(cel, {}, dataOf({ 0x00, 0x11, 0x05, 0x05, 0xFF, 0xFF, 9, 9, 0x80, 0x01 }));
    ASSERT_TRUE(frame);
    px = pixelsOf(frame);
    EXPECT_EQ(px[16], 0xFF000000u); // row 0 untouched by the items at 0x8010
    EXPECT_EQ(px[17], 0xFF050000u);

    // A 5-pixel-wide cel through a mask that fails to unpack shows fully, in 32-byte rows.
    Data small = dataOf(celRecord(5, 2, 8, Bytes(32, 1), colorTable({ 0x00FF00, 0x0000FF })));
    Bytes badMask = celRecord(5, 2, 1, {});
    put16(badMask, 24, 4); // banded blocks, of which there are none: -110
    size_t width = 0, height = 0, rowBytes = 0;
    std::optional<Data> argb
        = pictures->imageARGB8888PremultipliedDataForPPakData(small, dataOf(badMask), &width, &height, &rowBytes);
    ASSERT_TRUE(argb);
    EXPECT_EQ(width, 5u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(rowBytes, 32u);
    EXPECT_EQ(Bytes(argb->bytes() + 16, argb->bytes() + 20), (Bytes { 0xFF, 0, 0, 0xFF }));
    // Without a mask the pixels are drawn into the same layout.
    argb = pictures->imageARGB8888PremultipliedDataForPPakData(small, {}, nullptr, nullptr, &rowBytes);
    ASSERT_TRUE(argb);
    EXPECT_EQ(rowBytes, 32u);
    EXPECT_EQ(Bytes(argb->bytes(), argb->bytes() + 4), (Bytes { 0xFF, 0, 0, 0xFF }));

    // A mask that hides the right half.
    Bytes maskRows(4, 0);
    maskRows[0] = 0xE0;
    maskRows[2] = 0xE0;
    Ref<PlatformImage> masked = pictures->imageForPPakData(small, dataOf(celRecord(5, 2, 1, maskRows)), {});
    ASSERT_TRUE(masked);
    px = pixelsOf(masked);
    EXPECT_EQ(px[2], 0xFF0000FFu);
    EXPECT_EQ(px[3], 0u);

    struct Refused {
        const char* name;
        Bytes cel;
    };
    Bytes tablePast = celRecord(5, 2, 8, Bytes(32, 1));
    put32(tablePast, 26, 0x10000);
    Bytes packedPast = celRecord(5, 2, 8, Bytes(32, 1));
    put32(packedPast, 30, uint32_t(packedPast.size()));
    const Refused refused[] = {
        { "57 bytes", Bytes(57, 0) },
        { "zero width", celRecord(0, 2, 8, Bytes(32, 1)) },
        { "colour table past the record", tablePast },
        { "packed pixels past the record", packedPast },
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(pictures->imageForPPakData(dataOf(r.cel), {}, {}));
    }
}

// A Windows icon or cursor file with one image of `bitCount` bits.
Bytes iconFile(
    uint16_t type, uint8_t size, uint16_t bitCount, const Bytes& palette, const Bytes& colorRows, const Bytes& maskRows)
{
    auto le16 = [](uint16_t v) { return Bytes { uint8_t(v), uint8_t(v >> 8) }; };
    auto le32 = [](uint32_t v) { return Bytes { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) }; };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    Bytes dib = join({ le32(40), le32(size), le32(2u * size), le16(1), le16(bitCount), Bytes(16, 0),
        le32(uint32_t(palette.size() / 4)), le32(0) });
    Bytes body = join({ dib, palette, colorRows, maskRows });
    return join({ le16(0), le16(type), le16(1), Bytes { size, size, 0, 0 }, le16(0), le16(0),
        le32(uint32_t(body.size())), le32(22), body });
}

TEST(LegacyPictureDecoding, IconsAndCursors)
{
    auto pictures = make<KXOldFormatGraphicsImport>();
    // A 16 × 16 one-bit picture, all index 1, every pixel shown.
    Bytes palette { 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0 };
    Bytes colorRows(16 * 4, 0xFF), maskRows(16 * 4, 0);
    Ref<PlatformImage> icon = pictures->imageFromIconData(dataOf(iconFile(1, 16, 1, palette, colorRows, maskRows)));
    ASSERT_TRUE(icon);
    EXPECT_EQ(pixelsOf(icon)[0], 0xFFFFFFFFu);
    // A cursor exchanges pure black and pure white, and keeps its 16-pixel-wide mask.
    Bytes cursorMask(16 * 4, 0);
    cursorMask[15 * 4] = 0x7F; // the top row: of its first eight pixels only the first shows
    Ref<PlatformImage> cursor = pictures->imageFromIconData(dataOf(iconFile(2, 16, 1, palette, colorRows, cursorMask)));
    ASSERT_TRUE(cursor);
    std::vector<uint32_t> px = pixelsOf(cursor);
    EXPECT_EQ(px[0], 0xFF000000u);
    EXPECT_EQ(px[1], 0u);
    EXPECT_EQ(px[16], 0xFF000000u);

    // 32-bit icons are blue, green, red and a spare byte; 24-bit ones blue, green, red.
    Bytes bgra;
    for (int i = 0; i < 4; ++i) bgra.insert(bgra.end(), { 0x30, 0x20, 0x10, 0x00 });
    Ref<PlatformImage> deep = pictures->imageFromIconData(dataOf(iconFile(1, 2, 32, {}, bgra, Bytes(8, 0))));
    ASSERT_TRUE(deep);
    EXPECT_EQ(pixelsOf(deep)[0], 0xFF102030u); // alpha bytes all zero: opaque through the mask
    bgra[3] = 0x80; // the bottom row's first pixel, half transparent
    bgra[7] = 0xFF;
    Ref<PlatformImage> translucent = pictures->imageFromIconData(dataOf(iconFile(1, 2, 32, {}, bgra, Bytes(8, 0))));
    ASSERT_TRUE(translucent);
    EXPECT_EQ(pixelsOf(translucent)[2], 0x80081018u);
    EXPECT_EQ(pixelsOf(translucent)[3], 0xFF102030u);
    EXPECT_EQ(pixelsOf(translucent)[0], 0u); // alpha 0 where the icon has it
    Bytes bgr { 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0, 0, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0, 0 };
    Ref<PlatformImage> triple = pictures->imageFromIconData(dataOf(iconFile(1, 2, 24, {}, bgr, Bytes(8, 0))));
    ASSERT_TRUE(triple);
    EXPECT_EQ(pixelsOf(triple)[3], 0xFF102030u);

    // Another type is an empty 1 × 1 image; headers outside the file are nothing.
    Bytes other = iconFile(3, 16, 1, palette, colorRows, maskRows);
    Ref<PlatformImage> empty = pictures->imageFromIconData(dataOf(other));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), Size(1, 1));
    EXPECT_TRUE(empty->representations().empty());
    EXPECT_FALSE(pictures->imageFromIconData(dataOf(Bytes { 0, 0, 1, 0, 1 })));
    EXPECT_FALSE(pictures->imageFromIconData(dataOf(Bytes { 0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 0, 0 })));
}

TEST(LegacyPictureDecoding, EqualPicturesGiveEqualPNG)
{
    // Two decodings of the same pixels give the same bytes; other pixels other bytes; the PNG
    // reads back as the pixels.
    Bytes sixteen(32, 0);
    put16(sixteen, 0, 0x7C00);
    Ref<PlatformImage> a = KXOldFormatCreateImageWithPixels(sixteen, 2, 1, 16, {}, {}, 0, nullptr);
    Ref<PlatformImage> b = KXOldFormatCreateImageWithPixels(sixteen, 2, 1, 16, {}, {}, 0, nullptr);
    put16(sixteen, 2, 0x001F);
    Ref<PlatformImage> c = KXOldFormatCreateImageWithPixels(sixteen, 2, 1, 16, {}, {}, 0, nullptr);
    std::optional<Data> pa = legacyPNGData(*a), pb = legacyPNGData(*b), pc = legacyPNGData(*c);
    ASSERT_TRUE(pa && pb && pc);
    EXPECT_EQ(*pa, *pb);
    EXPECT_NE(*pa, *pc);
    EXPECT_EQ(Image::fileTypeOfData(*pa), ImageFileType::PNG);
    Ref<Image> back = Image::createWithData(*pc);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->copyPremultipliedPixels(), (std::vector<uint32_t> { 0xFFFF0000u, 0xFF0000FFu }));
    // An empty image has none.
    EXPECT_FALSE(legacyPNGData(*PlatformImage::create(Size(1, 1))));
}

TEST(LegacyPictureDecoding, MaskedPixelsEqualTheImagesOwn)
{
    // Through a mask that shows everything, every depth gives the pixels the unmasked image
    // draws (the masked ones are converted by the decoder's own loop).
    std::vector<uint32_t> colors;
    for (uint32_t i = 0; i < 256; ++i) colors.push_back((i * 0x9E3779B1u) & 0xFFFFFF);
    Bytes table = colorTable(colors);
    Bytes palette;
    for (size_t i = 0; i < colors.size(); ++i) {
        uint16_t entry[4] = { 0, uint16_t(legacyBE16(&table[10 + 8 * i])), uint16_t(legacyBE16(&table[12 + 8 * i])),
            uint16_t(legacyBE16(&table[14 + 8 * i])) };
        palette.insert(palette.end(), reinterpret_cast<uint8_t*>(entry), reinterpret_cast<uint8_t*>(entry) + 8);
    }
    const size_t width = 13, height = 3;
    Bytes showAll(((width + 15) / 16) * 2 * height, 0xFF);
    for (int depth : { 1, 2, 4, 8, 16, 32 }) {
        SCOPED_TRACE(depth);
        Bytes pixels(size_t(depth) * 2 * height);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + 11);
        Ref<PlatformImage> plain
            = KXOldFormatCreateImageWithPixels(pixels, width, height, depth, palette, {}, 0, nullptr);
        Ref<PlatformImage> masked = KXOldFormatCreateImageWithPixels(
            pixels, width, height, depth, palette, showAll, KXOldFormatCelMask, nullptr);
        ASSERT_TRUE(plain && masked);
        EXPECT_EQ(pixelsOf(masked), pixelsOf(plain));
    }
}

} // namespace
