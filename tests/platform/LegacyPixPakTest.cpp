// The older stacks' picture container: allocation limits, the packing schemes and icon records,
// with hostile counts as well as well-formed ones.
#include "platform/legacy/PixPak.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plat;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes be32(uint32_t v) { return { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) }; }

// A container of `width` × `height` at `depth`, unpacked from `source`.
struct Unpacked {
    OSErr err;
    Bytes storage;
};
Unpacked unpack(const Bytes& source, int packType, int16_t width, int16_t height, int16_t depth)
{
    PixPak pp;
    OSErr err = Graphic_GetBackground(source, &pp, { 0, 0, height, width }, depth, packType);
    auto s = PixPakStorage(pp);
    Unpacked out { err, Bytes(s.begin(), s.end()) };
    DisposePixPak(&pp);
    return out;
}

// An LZRW1-A block of literals only (control words of zero).
Bytes literalBlock(const Bytes& bytes)
{
    Bytes block { 0, 0, 0, 0 };
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) block.insert(block.end(), { 0, 0 });
        block.push_back(bytes[i]);
    }
    return block;
}

TEST(LegacyPixPak, RowBytesAndStorageLimits)
{
    struct Case {
        int16_t width, height, depth;
        OSErr err;
        size_t rowBytes;
    };
    const Case cases[] = {
        { 10, 3, 8, legacyNoErr, 16 },
        { 10, 3, 1, legacyNoErr, 2 },
        { 10, 3, 32, legacyNoErr, 64 },
        { 10, 3, 128, legacyNoErr, 2 }, // 128 is one bit per pixel
        { 4096, 1, 32, legacyParamErr, 0 }, // row bytes 16384
        { 16376, 1, 8, legacyParamErr, 0 },
        { 16000, 32000, 1, legacyMemFullErr, 0 }, // 512 million pixels
        { -5, 3, 8, legacyParamErr, 0 },
    };
    for (const Case& c : cases) {
        PixPak pp;
        pp.lockCount = 7;
        OSErr err = CreatePixPak(&pp, { 0, 0, c.height, c.width }, c.depth, true);
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " @ " + std::to_string(c.depth));
        EXPECT_EQ(err, c.err);
        if (err == legacyNoErr) {
            EXPECT_EQ(PixPakRowBytes(pp), c.rowBytes);
            EXPECT_EQ(pp.pixMap.rowBytes & 0x8000, 0x8000);
            EXPECT_EQ(PixPakStorage(pp).size(), c.rowBytes * size_t(c.height));
            EXPECT_EQ(pp.pixMap.hRes, 72 << 16);
        } else {
            // Nothing is left behind by a refusal.
            EXPECT_EQ(pp.pixels, nullptr);
            EXPECT_EQ(pp.lockCount, 0);
        }
        DisposePixPak(&pp);
    }
    // The memory limit stands for the machine's free memory.
    SetLegacyMemoryLimit(1000);
    PixPak pp;
    EXPECT_EQ(CreatePixPak(&pp, { 0, 0, 100, 100 }, 8, true), legacyMemFullErr);
    SetLegacyMemoryLimit(LegacyDefaultMemoryLimit);
}

TEST(LegacyPixPak, PackBitsRunsAndHostileRuns)
{
    struct Case {
        const char* name;
        Bytes source;
        Bytes expected; // the 8 bytes of a 4 × 2 picture at depth 8 (row bytes 16: first row only)
    };
    const Case cases[] = {
        { "literal and repeat", { 2, 'a', 'b', 'c', 0xFE, 'x' }, { 'a', 'b', 'c', 'x', 'x', 'x', 0, 0 } },
        { "-128 is skipped", { 0x80, 0, 'q' }, { 'q', 0, 0, 0, 0, 0, 0, 0 } },
        { "literal past the source", { 5, 'a', 'b' }, { 'a', 'b', 0, 0, 0, 0, 0, 0 } },
        { "repeat without its byte", { 0, 'k', 0xFD }, { 'k', 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unpacked u = unpack(c.source, 0, 4, 2, 8);
        EXPECT_EQ(u.err, legacyNoErr);
        ASSERT_EQ(u.storage.size(), 32u);
        EXPECT_EQ(Bytes(u.storage.begin(), u.storage.begin() + 8), c.expected);
    }
    // A run longer than the storage stops at its end.
    Unpacked u = unpack({ 0x81, 7, 0x81, 7, 0x81, 7 }, 0, 4, 2, 8);
    EXPECT_EQ(u.storage, Bytes(32, 7));
}

TEST(LegacyPixPak, LZRW1ABlocks)
{
    Bytes out(40, 0);
    size_t produced = 0;
    // A literal, then a copy of offset 1 and length 18: the last byte 18 more times.
    EXPECT_TRUE(LZW_Decompress(Bytes { 0, 0, 0, 0, 0x02, 0x00, 'A', 0x0F, 0x01 }, out, &produced));
    EXPECT_EQ(produced, 19u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 19), Bytes(19, 'A'));
    // A stored block gives its bytes back unchanged.
    EXPECT_TRUE(LZW_Decompress(Bytes { 1, 0, 0, 0, 9, 8, 7 }, out, &produced));
    EXPECT_EQ(produced, 3u);
    EXPECT_EQ(out[0], 9);
    // A compressed block of just its header produces nothing.
    EXPECT_TRUE(LZW_Decompress(Bytes { 0, 0, 0, 0 }, out, &produced));
    EXPECT_EQ(produced, 0u);

    struct Bad {
        const char* name;
        Bytes block;
        size_t capacity, produced;
    };
    const Bad bad[] = {
        { "copy before the output", { 0, 0, 0, 0, 0x02, 0x00, 'A', 0x00, 0x02 }, 40, 1 },
        { "copy item cut off", { 0, 0, 0, 0, 0x02, 0x00, 'A', 0x0F }, 40, 1 },
        { "copy past the storage", { 0, 0, 0, 0, 0x02, 0x00, 'A', 0x0F, 0x01 }, 5, 5 },
        { "literal past the storage", literalBlock({ 1, 2, 3, 4, 5, 6 }), 4, 4 },
        { "stored past the storage", { 1, 0, 0, 0, 1, 2, 3, 4, 5 }, 2, 2 },
        { "shorter than a header", { 0, 0 }, 40, 0 },
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        Bytes small(b.capacity, 0);
        EXPECT_FALSE(LZW_Decompress(b.block, small, &produced));
        EXPECT_EQ(produced, b.produced);
    }
}

TEST(LegacyPixPak, PackTypes)
{
    Bytes sixteen { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    // Type 1: one block for the whole storage (an 8 × 2 picture at depth 8 has 32 bytes).
    Unpacked one = unpack(literalBlock(sixteen), 1, 8, 2, 8);
    EXPECT_EQ(one.err, legacyNoErr);
    EXPECT_EQ(Bytes(one.storage.begin(), one.storage.begin() + 16), sixteen);

    // Type 2: lead and trail fills around the block.
    Bytes header = Bytes { 0xAA, 0xBB, 0xCC, 0xDD } + be32(6) + Bytes { 1, 2, 3, 4 } + be32(5);
    Unpacked two = unpack(header + literalBlock(Bytes(21, 0x55)), 2, 8, 2, 8);
    EXPECT_EQ(two.err, legacyNoErr);
    EXPECT_EQ(Bytes(two.storage.begin(), two.storage.begin() + 6), (Bytes { 0xAA, 0xBB, 0xCC, 0xDD, 0xAA, 0xBB }));
    EXPECT_EQ(Bytes(two.storage.begin() + 6, two.storage.begin() + 27), Bytes(21, 0x55));
    EXPECT_EQ(Bytes(two.storage.end() - 5, two.storage.end()), (Bytes { 4, 1, 2, 3, 4 }));
    // Lead and trail covering the storage leave nothing to the block; counts past it are cut.
    Unpacked filled = unpack(
        Bytes { 7, 7, 7, 7 } + be32(20) + Bytes { 9, 9, 9, 9 } + be32(12) + Bytes { 0, 0, 0, 0, 0 }, 2, 8, 2, 8);
    EXPECT_EQ(filled.storage, Bytes(20, 7) + Bytes(12, 9));
    Unpacked huge
        = unpack(Bytes { 7, 7, 7, 7 } + be32(0xFFFFFFF0) + Bytes { 9, 9, 9, 9 } + be32(0xFFFFFFF0), 2, 8, 2, 8);
    EXPECT_EQ(huge.storage, Bytes(32, 7));

    // Type 4: one block per row, its length in bytes 2 and 3 of its header.
    auto banded = [](const Bytes& rowBytes) {
        Bytes block = literalBlock(rowBytes);
        block[2] = uint8_t(block.size() >> 8);
        block[3] = uint8_t(block.size());
        return block;
    };
    Bytes rowA(16, 0xA1), rowB(16, 0xB2);
    Unpacked four = unpack(banded(rowA) + banded(rowB), 4, 8, 2, 8);
    EXPECT_EQ(four.err, legacyNoErr);
    EXPECT_EQ(four.storage, rowA + rowB);
    // A block past the source ends the unpacking with -110, the rows before it kept.
    Bytes cut = banded(rowA) + banded(rowB);
    cut.resize(cut.size() - 3);
    Unpacked partial = unpack(cut, 4, 8, 2, 8);
    EXPECT_EQ(partial.err, legacyPackedDataErr);
    EXPECT_EQ(partial.storage, rowA + Bytes(16, 0));
    // A block claiming fewer bytes than its header is a fault, not a loop.
    EXPECT_EQ(unpack({ 0, 0, 0, 2, 0, 0, 0, 2 }, 4, 8, 2, 8).err, legacyPackedDataErr);

    // Type 6: the row length (host order), then PackBits rows continuing.
    Unpacked six = unpack({ 3, 0, 0xFE, 4, 0xFD, 5 }, 6, 8, 2, 8);
    EXPECT_EQ(Bytes(six.storage.begin(), six.storage.begin() + 7), (Bytes { 4, 4, 4, 5, 5, 5, 0 }));
    // A row length past the storage stays inside it.
    EXPECT_EQ(unpack({ 0xFF, 0xFF, 0x81, 3, 0x81, 3 }, 6, 8, 2, 8).storage, Bytes(32, 3));

    struct Type {
        int packType;
        int16_t depth;
        OSErr err;
    };
    const Type untouched[]
        = { { 3, 8, 1 }, { 5, 8, legacyNoErr }, { 77, 8, legacyNoErr }, { 1000, 2, legacyNoErr }, { 1000, 32, 1 } };
    for (const Type& t : untouched) {
        SCOPED_TRACE(t.packType);
        Unpacked u = unpack(Bytes(64, 0x11), t.packType, 8, 2, t.depth);
        EXPECT_EQ(u.err, t.err);
        EXPECT_EQ(u.storage, Bytes(u.storage.size(), 0));
    }
    // 1000 picks PackBits at depth 1 and the trimmed blocks at depth 8.
    EXPECT_EQ(unpack({ 0xF1, 0xFF }, 1000, 8, 2, 1).storage, Bytes(4, 0xFF));
    EXPECT_EQ(unpack(Bytes { 7, 7, 7, 7 } + be32(32) + Bytes(8, 0), 1000, 8, 2, 8).storage, Bytes(32, 7));
}

// A graphic item of the older format: fixed fields, then the packed pixels.
Bytes graphicItem(
    int16_t width, int16_t height, int16_t depth, uint16_t packFlags, uint16_t packType, const Bytes& packed)
{
    Bytes item(80, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        item[at] = uint8_t(v >> 8);
        item[at + 1] = uint8_t(v);
    };
    put16(28, packFlags);
    put16(30, 10);
    put16(32, 20);
    put16(34, uint16_t(10 + height));
    put16(36, uint16_t(20 + width));
    put16(54, uint16_t(depth));
    put16(68, packType);
    return item + packed;
}

TEST(LegacyPixPak, GraphicItems)
{
    PixPak pp;
    // PackBits unless the packing flag names a type.
    EXPECT_EQ(Graphic_GetImage(graphicItem(4, 1, 8, 0, 0, { 0xFD, 9 }), &pp), legacyNoErr);
    EXPECT_EQ(PixPakWidth(pp), 4);
    EXPECT_EQ(PixPakHeight(pp), 1);
    EXPECT_EQ(Bytes(PixPakStorage(pp).begin(), PixPakStorage(pp).begin() + 5), (Bytes { 9, 9, 9, 9, 0 }));
    DisposePixPak(&pp);
    // Packing flag 0x0010 with type 0: banded blocks.
    Bytes block = literalBlock(Bytes(16, 3));
    block[3] = uint8_t(block.size());
    EXPECT_EQ(Graphic_GetImage(graphicItem(4, 1, 8, 0x0010, 0, block), &pp), legacyNoErr);
    EXPECT_EQ(PixPakStorage(pp)[15], 3);
    DisposePixPak(&pp);
    // An item shorter than its fixed fields.
    EXPECT_EQ(Graphic_GetImage(Bytes(79, 0), &pp), legacyParamErr);
    EXPECT_EQ(pp.pixels, nullptr);
}

TEST(LegacyPixPak, HandlesLockAndRestore)
{
    LegacyHandle h = nullptr;
    ASSERT_EQ(MyNewHandle(16, &h), legacyNoErr);
    EXPECT_EQ(HandleBytes(h)[15], 0);
    uint8_t state = GetHandleState(h);
    EXPECT_EQ(state, 0);
    LockHandle(h);
    LockHandle(h);
    EXPECT_EQ(GetHandleState(h), 0x80);
    UnlockHandle(h);
    EXPECT_EQ(HandleLockCount(h), 1u);
    SetHandleState(h, state);
    EXPECT_EQ(HandleLockCount(h), 0u);
    UnlockHandle(h); // never below zero
    EXPECT_EQ(HandleLockCount(h), 0u);
    MyDisposeHandle_NilOut(&h);
    EXPECT_EQ(h, nullptr);
    MyDisposeHandle_NilOut(&h);

    // The reserve counts against the limit, a critical sequence skips the test.
    SetLegacyMemoryLimit(100);
    ReserveMemory(60);
    EXPECT_FALSE(MemoryAvailable(50));
    EXPECT_EQ(MyNewHandle(50, &h), legacyMemFullErr);
    bool saved = false;
    BeginCriticalMemorySequence(&saved);
    EXPECT_EQ(MyNewHandle(50, &h), legacyNoErr);
    LegacyHandle tooLarge = nullptr;
    EXPECT_EQ(MyNewHandle(150, &tooLarge), legacyMemFullErr); // never past the limit
    EndCriticalMemorySequence(saved);
    ReleaseReserveMemory();
    SetLegacyMemoryLimit(LegacyDefaultMemoryLimit);
    MyDisposeHandle(h);

    uint8_t word[4] = { 0x12, 0x34, 0x56, 0x78 };
    SwapLongBigToHost(word);
    uint32_t value;
    std::memcpy(&value, word, 4);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(SizeOfColorTable(1), 24);

    DrawInit = false;
    EXPECT_EQ(ReportOSErr(-128), 0);
    EXPECT_FALSE(DrawInit);
    EXPECT_EQ(ReportOSErr(-36), 1);
    EXPECT_EQ(ReportOSErr(-108), 16);
    EXPECT_EQ(ReportOSErr(-192), 2);
    EXPECT_EQ(ReportOSErr(-43), 16);
    EXPECT_TRUE(DrawInit);
    DrawInit = false;
}

// A Windows icon (type 1) or cursor (type 2) file with one image.
Bytes iconFile(uint16_t type, uint8_t width, uint8_t height, uint16_t bitCount, const Bytes& palette,
    const Bytes& colorRows, const Bytes& maskRows, uint16_t hotX = 0, uint16_t hotY = 0)
{
    auto le16 = [](uint16_t v) { return Bytes { uint8_t(v), uint8_t(v >> 8) }; };
    auto le32 = [](uint32_t v) { return Bytes { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) }; };
    Bytes dib = le32(40) + le32(width) + le32(2u * height) + le16(1) + le16(bitCount) + Bytes(16, 0)
        + le32(uint32_t(palette.size() / 4)) + le32(0);
    Bytes body = dib + palette + colorRows + maskRows;
    return le16(0) + le16(type) + le16(1) + Bytes { width, height, uint8_t(palette.size() / 4), 0 } + le16(hotX)
        + le16(hotY) + le32(uint32_t(body.size())) + le32(22) + body;
}

TEST(LegacyPixPak, IconsAndCursors)
{
    // A one-bit icon 16 pixels square: rows bottom-up in the file, 4 bytes each.
    Bytes colorRows, maskRows;
    for (int r = 0; r < 16; ++r) {
        colorRows = colorRows + Bytes { uint8_t(r), 0xF0, 0, 0 };
        maskRows = maskRows + Bytes { uint8_t(r == 0 ? 0xFF : 0x00), 0x0F, 0, 0 };
    }
    Bytes palette { 0, 0, 0, 0, 0x10, 0x20, 0x30, 0 };
    LegacyIconSize size;
    int16_t hotX = -1, hotY = -1;
    auto icon = IconToCicn(iconFile(1, 16, 16, 1, palette, colorRows, maskRows), &hotX, &hotY, &size);
    ASSERT_TRUE(icon);
    EXPECT_EQ(size.width, 16);
    EXPECT_EQ(size.bitCount, 1);
    EXPECT_EQ(hotX, -1); // an icon has no hot spot
    EXPECT_EQ(icon->maskRowBytes, 2);
    EXPECT_EQ(icon->pixMap.rowBytes, 0x8002);
    ASSERT_EQ(HandleSize(icon->pixelRows), 32u);
    // The top row is the file's last.
    EXPECT_EQ(HandleBytes(icon->pixelRows)[0], 15);
    EXPECT_EQ(HandleBytes(icon->pixelRows)[30], 0);
    // Mask rows complemented: the file's first (bottom) row is transparent.
    const uint8_t* mask = icon->maskArea.data() + LegacyMaskHeaderSize;
    EXPECT_EQ(mask[0], 0xFF);
    EXPECT_EQ(mask[1], 0xF0);
    EXPECT_EQ(mask[30], 0x00);
    ASSERT_EQ(LegacyColorTableEntryCount(icon->pixMap.pmTable), 2u);
    LegacyColorSpec second = LegacyColorTableEntry(icon->pixMap.pmTable, 1);
    EXPECT_EQ(second.value, 1);
    EXPECT_EQ(second.red, 0x3000);
    EXPECT_EQ(second.green, 0x2000);
    EXPECT_EQ(second.blue, 0x1000);
    DisposeLegacyColorIcon(icon);

    // A cursor gives its hot spot.
    auto cursor = IconToCicn(iconFile(2, 16, 16, 1, palette, colorRows, maskRows, 3, 9), &hotX, &hotY, nullptr);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(hotX, 3);
    EXPECT_EQ(hotY, 9);

    // Offsets past the file, palettes and rows missing from it.
    Bytes file = iconFile(1, 16, 16, 1, palette, colorRows, maskRows);
    Bytes badOffset = file;
    badOffset[18] = 0xF0;
    EXPECT_FALSE(IconToCicn(badOffset, nullptr, nullptr, nullptr));
    EXPECT_FALSE(IconToCicn(Bytes(file.begin(), file.begin() + 21), nullptr, nullptr, nullptr));
    auto truncated = IconToCicn(Bytes(file.begin(), file.begin() + 22 + 40 + 8 + 8), nullptr, nullptr, nullptr);
    ASSERT_TRUE(truncated);
    EXPECT_EQ(HandleBytes(truncated->pixelRows)[0], 0);
    EXPECT_EQ(HandleBytes(truncated->pixelRows)[28], 1);
    // An 8-bit icon that claims 2^32 colours keeps at most what the file holds.
    Bytes manyColors = iconFile(1, 4, 4, 8, palette, Bytes(16, 1), Bytes(16, 0));
    std::memset(manyColors.data() + 22 + 32, 0xFF, 4);
    auto capped = IconToCicn(manyColors, nullptr, nullptr, nullptr);
    ASSERT_TRUE(capped);
    EXPECT_LE(LegacyColorTableEntryCount(capped->pixMap.pmTable), 256u);
}

TEST(LegacyPixPak, WindowsPaletteToColorTable)
{
    struct Case {
        long count;
        uint16_t lastValue;
    };
    for (Case c : { Case { 1, 1 }, Case { 2, 1 }, Case { 3, 3 }, Case { 4, 3 } }) {
        LegacyHandle table = Win2MacCTable(Bytes(16, 0), c.count);
        ASSERT_TRUE(table);
        EXPECT_EQ(LegacyColorTableEntryCount(table), size_t(c.count));
        EXPECT_EQ(LegacyColorTableEntry(table, size_t(c.count - 1)).value, c.lastValue);
        MyDisposeHandle(table);
    }
    EXPECT_EQ(Win2MacCTable(Bytes(8, 0), 3), nullptr);
}

} // namespace
