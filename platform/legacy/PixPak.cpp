/*
 * Turns packed picture bytes into plain pixel rows held in a handle, and Windows icon files into
 * colour-icon records. Graphic_GetImage reads bounds and depth from an item, CreatePixPak
 * allocates storage for them, and UnpackGraphic picks the pack type by which PixPak_Decompress
 * chooses a decoder; Graphic_GetBackground takes the same path with the format given by its
 * caller. Storage is allocated before unpacking starts, so a container whose unpacking fails still
 * owns its handle and has to go through DisposePixPak. IconToCicn stands apart and uses no
 * container.
 */
#include "platform/legacy/PixPak.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

constexpr size_t kGraphicFixedFields = 80;

size_t storageSize(const PixPak& pp) { return HandleSize(pp.pixels); }

int rowsOf(const PixPak& pp)
{
    const LegacyRect& r = pp.hasPixMap ? pp.pixMap.bounds : pp.bounds;
    return std::max(0, int(r.bottom) - int(r.top));
}

// Writes the 4-byte fill over `count` bytes from `at` on, the pattern starting at the first.
void fillForward(uint8_t* at, size_t count, const uint8_t fill[4])
{
    for (size_t i = 0; i < count; ++i) at[i] = fill[i & 3];
}

// Writes the 4-byte fill over the `count` bytes that end at `end`, the pattern aligned to the end.
void fillBackward(uint8_t* end, size_t count, const uint8_t fill[4])
{
    // Filling five bytes with A B C D gives D A B C D: the fill's last byte lands just before
    // `end` and the partial pattern falls at the start.
    for (size_t j = 0; j < count; ++j) end[-1 - ptrdiff_t(j)] = fill[3 - (j & 3)];
}

// The source opens with 16 bytes: the lead fill, its big-endian count, the trail fill and its
// count; the block follows. With 100 bytes of storage, a lead of 30 and a trail of 20, the block
// decodes into bytes 30 to 79.
OSErr decompressRunTrimmed(uint8_t* storage, size_t size, std::span<const uint8_t> source)
{
    if (source.size() < 16) return legacyPackedDataErr;
    const uint8_t* h = source.data();
    // Both counts are the file's: neither may reach past the storage, and the two together leave
    // the bytes between them to the block.
    size_t lead = std::min<size_t>(legacyBE32(h + 4), size);
    size_t trail = std::min<size_t>(legacyBE32(h + 12), size - lead);
    fillForward(storage, lead, h);
    fillBackward(storage + size, trail, h + 8);
    if (lead + trail < size) {
        size_t produced = 0;
        LZW_Decompress(source.subspan(16), { storage + lead, size - lead - trail }, &produced);
    }
    return legacyNoErr;
}

// Walks the source block by block, one to a row. Bytes 2 and 3 of a block's header hold its
// length, header included, which is how the next block is found; a bad length stops the walk with
// an error, and the rows already stored remain.
OSErr decompressBanded(PixPak* pp, uint8_t* storage, size_t size, std::span<const uint8_t> source)
{
    int rows = rowsOf(*pp);
    if (rows == 0) return legacyNoErr;
    size_t band = size / size_t(rows);
    void* scratch = nullptr;
    // The buffer holds two rows so that a block may decode past its own row without touching the
    // next one; the copy below drops the surplus.
    OSErr err = MyNewPtr(2 * band, &scratch);
    if (err != legacyNoErr) return err;
    auto* buffer = static_cast<uint8_t*>(scratch);
    size_t at = 0;
    for (int row = 0; row < rows; ++row) {
        if (source.size() - at < 4) {
            err = legacyPackedDataErr;
            break;
        }
        size_t length = legacyBE16(source.data() + at + 2);
        // A block shorter than its own header would never move on.
        if (length < 4 || length > source.size() - at) {
            err = legacyPackedDataErr;
            break;
        }
        size_t produced = 0;
        LZW_Decompress(source.subspan(at, length), { buffer, 2 * band }, &produced);
        std::memcpy(storage + size_t(row) * band, buffer, std::min(produced, band));
        at += length;
    }
    MyDisposePtr(scratch);
    return err;
}

} // namespace

std::span<uint8_t> PixPakStorage(const PixPak& pp) { return { HandleBytes(pp.pixels), HandleSize(pp.pixels) }; }
int PixPakDepth(const PixPak& pp) { return pp.hasPixMap ? pp.pixMap.pixelSize : 1; }
int PixPakWidth(const PixPak& pp)
{
    const LegacyRect& r = pp.hasPixMap ? pp.pixMap.bounds : pp.bounds;
    return std::max(0, int(r.right) - int(r.left));
}
int PixPakHeight(const PixPak& pp) { return rowsOf(pp); }
size_t PixPakRowBytes(const PixPak& pp)
{
    return size_t(pp.hasPixMap ? pp.pixMap.rowBytes & 0x3FFF : pp.rowBytes) & ~size_t(1);
}

// A control byte n from 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the next byte 1 -
// n times, and -128 does nothing. So FE AA 02 80 00 2A becomes AA AA AA 80 00 2A.
void UnpackBits(
    std::span<const uint8_t> source, size_t* sourceAt, std::span<uint8_t> destination, size_t* destinationAt)
{
    const uint8_t* s = source.data() + std::min(*sourceAt, source.size());
    const uint8_t* const sEnd = source.data() + source.size();
    uint8_t* d = destination.data() + std::min(*destinationAt, destination.size());
    uint8_t* const dEnd = destination.data() + destination.size();
    while (d < dEnd && s < sEnd) {
        int n = int8_t(*s++);
        if (n >= 0) {
            // When the destination fills up inside a literal run, the source position stays inside
            // that run, so decoding cannot simply resume there as if at a control byte.
            size_t count = std::min({ size_t(n) + 1, size_t(sEnd - s), size_t(dEnd - d) });
            std::memcpy(d, s, count);
            d += count;
            s += count;
        } else if (n != -128) {
            if (s == sEnd) break;
            size_t count = std::min(size_t(1 - n), size_t(dEnd - d));
            std::memset(d, *s++, count);
            d += count;
        }
    }
    *sourceAt = size_t(s - source.data());
    *destinationAt = size_t(d - destination.data());
}

// After the header come groups of one 16-bit control word and up to 16 items, one control bit per
// item, lowest bit first: 0 is a literal byte, 1 a two-byte copy from earlier output. `p` walks
// the block and `o` counts the output, which also serves as the copy window.
bool LZW_Decompress(std::span<const uint8_t> block, std::span<uint8_t> destination, size_t* produced)
{
    *produced = 0;
    if (block.size() < 4) return false;
    const uint8_t* b = block.data();
    const size_t length = block.size();
    uint8_t* out = destination.data();
    const size_t capacity = destination.size();
    if (b[0] == 1) {
        size_t count = std::min(length - 4, capacity);
        if (count) std::memcpy(out, b + 4, count);
        *produced = count;
        return count == length - 4;
    }
    size_t p = 4, o = 0;
    unsigned control = 0, bits = 0;
    bool sound = true;
    while (p < length) {
        if (bits == 0) {
            if (length - p < 2) {
                sound = false;
                break;
            }
            control = unsigned(b[p]) | unsigned(b[p + 1]) << 8;
            p += 2;
            bits = 16;
            if (p == length) break; // a last control word with no items after it
        }
        if (control & 1) {
            if (length - p < 2) {
                sound = false;
                break;
            }
            // Twelve bits of offset and four of length: bytes 25 03 mean offset 0x203, or 515, and
            // 5 + 3 = 8 bytes. An offset of 1 repeats the last byte, which is why the copy below
            // may read what it has just written.
            size_t offset = size_t(b[p] >> 4) << 8 | b[p + 1];
            size_t count = size_t(b[p] & 0x0F) + 3;
            p += 2;
            if (offset == 0 || offset > o) {
                sound = false;
                break;
            }
            if (count > capacity - o) {
                count = capacity - o;
                sound = false;
            }
            // Byte by byte: a copy may overlap what it writes.
            for (size_t i = 0; i < count; ++i, ++o) out[o] = out[o - offset];
            if (!sound) break;
        } else {
            if (o == capacity) {
                sound = false;
                break;
            }
            out[o++] = b[p++];
        }
        control >>= 1;
        --bits;
    }
    *produced = o;
    return sound;
}

// Lays out rows in whole 16-pixel units: 100 pixels at depth 8 take 7 units of 16 bytes, or 112.
// The container is reset without freeing what it held, so dispose of an earlier picture first. On
// an error it stays reset and owns nothing.
OSErr CreatePixPak(PixPak* pp, const LegacyRect& rect, int16_t depth, bool allocate)
{
    if (!pp) return legacyParamErr;
    *pp = PixPak {};
    long width = long(rect.right) - rect.left;
    long height = long(rect.bottom) - rect.top;
    // 128 is the one-bit depth under another name; the rows are laid out for one bit.
    if (depth == 128) depth = 1;
    long rowBytes = LegacyRowBytes(width, depth);
    if (width < 0 || height < 0 || rowBytes < 0 || uint16_t(rowBytes) >= 16383) return legacyParamErr;
    if (uint64_t(width) * uint64_t(height) > LegacyMaxPixels) return legacyMemFullErr;
    size_t storage = size_t(rowBytes & ~1L) * size_t(height);

    LegacyHandle pixels = nullptr;
    if (allocate) {
        ReserveMemory(LegacyPixPakReserve);
        OSErr err = MyNewHandle(storage, &pixels);
        if (err != legacyNoErr) err = MyTempNewHandle(storage, &pixels);
        ReleaseReserveMemory();
        if (err != legacyNoErr || !pixels) {
            ReportOSErr(legacyMemFullErr);
            return legacyMemFullErr;
        }
    }
    pp->pixels = pixels;
    if (depth <= 0) {
        pp->kind = 1;
        pp->rowBytes = uint16_t(rowBytes);
        pp->bounds = { 0, 0, int16_t(height), int16_t(width) };
        pp->baseAddress = HandleBytes(pixels);
        return legacyNoErr;
    }
    LegacyPixMap& pm = pp->pixMap;
    pm.baseAddr = HandleBytes(pixels);
    pm.rowBytes = uint16_t(rowBytes) | 0x8000;
    pm.bounds = { 0, 0, int16_t(height), int16_t(width) };
    pm.hRes = pm.vRes = 72 << 16;
    pm.pixelType = depth <= 8 ? 0 : 16;
    pm.pixelSize = depth;
    pm.cmpCount = depth <= 8 ? 1 : 3;
    pm.cmpSize = depth <= 8 ? depth : depth == 32 ? 8 : 5;
    pp->hasPixMap = true;
    pp->kind = 0;
    pp->lockCount = 0;
    pp->wordShift = 32 / depth - 1;
    pp->wordMask = -(32 / depth);
    return legacyNoErr;
}

// Calls nest: the count says how many RelaxPixPak calls are still due. It sticks at 0xFFFF, where
// RelaxPixPak does nothing, so a container that gets there is no longer unlocked. The base pointer
// is refreshed from the address the lock returns.
void ReadyPixPak(PixPak* pp)
{
    if (!pp || pp->kind == 2 || !pp->pixels) return;
    uint8_t* base = LockHandle(pp->pixels);
    if (pp->lockCount != 0xFFFF) ++pp->lockCount;
    if (pp->kind == 1)
        pp->baseAddress = base;
    else
        pp->pixMap.baseAddr = base;
}

void RelaxPixPak(PixPak* pp)
{
    if (!pp || pp->kind == 2) return;
    if (pp->lockCount == 0 || pp->lockCount == 0xFFFF) return;
    if (--pp->lockCount == 0) SetHandleState(pp->pixels, 0);
}

void DisposePixPak(PixPak* pp)
{
    if (!pp) return;
    MyDisposeHandle(pp->pixels);
    *pp = PixPak {};
}

OSErr PixPak_Decompress(PixPak* pp, std::span<const uint8_t> source, int packType)
{
    if (!pp) return legacyParamErr;
    // Depth 1 and bitmaps resolve to PackBits, depths 4, 8 and 16 to the scheme with filled ends.
    // Depth 32 reports 1, and other depths report success with the storage untouched.
    if (packType == 1000) {
        int depth = PixPakDepth(*pp);
        if (pp->kind == 1 || depth == 1)
            packType = 0;
        else if (depth == 4 || depth == 8 || depth == 16)
            packType = 2;
        else
            return depth == 32 ? 1 : legacyNoErr;
    }
    uint8_t* storage = HandleBytes(pp->pixels);
    size_t size = storageSize(*pp);
    switch (packType) {
    case 0: {
        ReadyPixPak(pp);
        size_t from = 0, to = 0;
        UnpackBits(source, &from, { storage, size }, &to);
        RelaxPixPak(pp);
        return legacyNoErr;
    }
    case 1:
    case 2: {
        // The earlier state is put back afterwards instead of a plain unlock, so a handle the
        // caller had locked stays locked.
        uint8_t state = GetHandleState(pp->pixels);
        MyHLock(pp->pixels);
        OSErr err = legacyNoErr;
        if (packType == 2) {
            err = decompressRunTrimmed(storage, size, source);
        } else {
            size_t produced = 0;
            LZW_Decompress(source, { storage, size }, &produced);
        }
        SetHandleState(pp->pixels, state);
        return err;
    }
    case 3:
        return 1;
    case 4:
        return decompressBanded(pp, storage, size, source);
    case 6: {
        if (source.size() < 2) return legacyNoErr;
        // The row length is the one count of the format in the host's order; the rows together
        // stay inside the storage whatever it says.
        size_t rowLength = legacyLE16(source.data());
        // The rows are decoded as one run of bytes: 40 bytes by 10 rows asks for 400, cut to the
        // storage. Two factors of at most 65535 cannot overflow the product.
        size_t total = std::min(rowLength * size_t(rowsOf(*pp)), size);
        size_t from = 2, to = 0;
        UnpackBits(source, &from, { storage, total }, &to);
        return legacyNoErr;
    }
    default:
        return legacyNoErr;
    }
}

OSErr UnpackGraphic(PixPak* pp, std::span<const uint8_t> item)
{
    if (item.size() < kGraphicFixedFields) return legacyParamErr;
    int packType = 0;
    // The flag bit at byte 28 says whether the item names a pack type; without it the pixels are
    // PackBits, and a named type of 0 means one block per row.
    if (legacyBE16(item.data() + 28) & 0x0010) {
        packType = legacyBE16(item.data() + 68);
        if (packType == 0) packType = 4;
    }
    // The pixels run from byte 80 to the item's end at most (the mask block may follow them).
    return PixPak_Decompress(pp, item.subspan(kGraphicFixedFields), packType);
}

OSErr Graphic_GetImage(std::span<const uint8_t> item, PixPak* pp)
{
    if (!pp) return legacyParamErr;
    *pp = PixPak {};
    if (item.size() < kGraphicFixedFields) return legacyParamErr;
    const uint8_t* p = item.data();
    LegacyRect bounds { int16_t(legacyBE16(p + 30)), int16_t(legacyBE16(p + 32)), int16_t(legacyBE16(p + 34)),
        int16_t(legacyBE16(p + 36)) };
    OSErr err = CreatePixPak(pp, bounds, int16_t(legacyBE16(p + 54)), true);
    if (err != legacyNoErr) return err;
    return UnpackGraphic(pp, item);
}

OSErr Graphic_GetBackground(
    std::span<const uint8_t> source, PixPak* pp, const LegacyRect& rect, int16_t depth, int packType)
{
    if (!pp) return legacyParamErr;
    *pp = PixPak {};
    OSErr err = CreatePixPak(pp, rect, depth, true);
    if (err != legacyNoErr) return err;
    return PixPak_Decompress(pp, source, packType);
}

// MARK: Icons

LegacyHandle Win2MacCTable(std::span<const uint8_t> palette, long count)
{
    if (count < 0 || palette.size() / 4 < size_t(count)) return nullptr;
    LegacyHandle table = nullptr;
    if (MyNewHandle(size_t(SizeOfColorTable(count - 1)), &table) != legacyNoErr) return nullptr;
    uint8_t* t = HandleBytes(table);
    uint16_t last = uint16_t(count - 1);
    std::memcpy(t + 6, &last, 2);
    for (long i = 0; i < count; ++i) {
        const uint8_t* e = palette.data() + 4 * i;
        LegacyColorSpec entry { uint16_t(i), uint16_t(e[2] << 8), uint16_t(e[1] << 8), uint16_t(e[0] << 8) };
        // The last entry takes the highest pixel value of its depth: a table of 2 holds values 0
        // and 1, a table of 3 holds 0, 1 and 3.
        if (i == count - 1 && (count == 1 || count == 2)) entry.value = 1;
        if (i == count - 1 && count == 3) entry.value = 3;
        std::memcpy(t + LegacyColorTableHeaderSize + 8 * i, &entry, 8);
    }
    return table;
}

// Follows the first directory entry to a 40-byte bitmap header, then takes palette, colour rows
// and mask rows in file order. Their positions come from the header's own counts and can lie past
// the file's end, so the copies check for that.
std::unique_ptr<LegacyColorIcon> IconToCicn(
    std::span<const uint8_t> icon, int16_t* hotSpotX, int16_t* hotSpotY, LegacyIconSize* size)
{
    const uint8_t* f = icon.data();
    const uint64_t fileSize = icon.size();
    if (fileSize < 22) return nullptr;
    uint16_t type = legacyLE16(f + 2);
    int width = f[6], height = f[7];
    uint64_t imageOffset = legacyLE32(f + 18);
    if (imageOffset + 40 > fileSize) return nullptr;
    const uint8_t* dib = f + imageOffset;
    int bitCount = legacyLE16(dib + 14);
    uint64_t colorsUsed = legacyLE32(dib + 32);
    // Direct pixels have no palette unless the header counts one.
    uint64_t paletteCount = colorsUsed ? colorsUsed : bitCount <= 8 ? uint64_t(1) << bitCount : 0;
    if (type == 2) {
        if (hotSpotX) *hotSpotX = int16_t(legacyLE16(f + 10));
        if (hotSpotY) *hotSpotY = int16_t(legacyLE16(f + 12));
    }
    if (size) *size = { uint16_t(width), uint16_t(height), uint16_t(bitCount) };

    auto record = std::make_unique<LegacyColorIcon>();
    record->width = int16_t(width);
    record->height = int16_t(height);
    record->bitCount = int16_t(bitCount);
    const size_t maskRowBytes = size_t((width + 15) / 16) * 2;
    record->maskRowBytes = uint16_t(maskRowBytes);
    record->maskArea.assign(LegacyMaskHeaderSize + 2 * size_t(height) * maskRowBytes, 0);
    const bool knownDepth = bitCount == 1 || bitCount == 2 || bitCount == 4 || bitCount == 8 || bitCount == 16
        || bitCount == 24 || bitCount == 32;
    const size_t pixelRowBytes = knownDepth ? size_t(bitCount) * maskRowBytes : 0;

    LegacyPixMap& pm = record->pixMap;
    pm.rowBytes = uint16_t(pixelRowBytes | 0x8000);
    pm.bounds = { 0, 0, int16_t(height), int16_t(width) };
    pm.hRes = pm.vRes = 72;
    pm.pixelSize = pm.cmpSize = int16_t(bitCount);
    pm.cmpCount = 1;
    const uint64_t paletteAt = imageOffset + 40;
    // The table is limited to 256 entries and to what the file holds, while `rowsAt` below still
    // steps over the full count, since that is where the rows start in the file.
    uint64_t paletteHeld = std::min<uint64_t>({ paletteCount, 256, (fileSize - paletteAt) / 4 });
    pm.pmTable = Win2MacCTable(icon.subspan(paletteAt, paletteHeld * 4), long(paletteHeld));
    record->maskBounds = record->iconBounds = pm.bounds;

    const uint64_t colorRowSize = (uint64_t(bitCount) * uint64_t(width) + 31) / 32 * 4;
    const uint64_t rowsAt = paletteAt + 4 * paletteCount;
    if (knownDepth && MyNewHandle(size_t(height) * pixelRowBytes, &record->pixelRows) == legacyNoErr) {
        uint8_t* rows = HandleBytes(record->pixelRows);
        for (int r = 0; r < height; ++r) {
            uint64_t from = rowsAt + uint64_t(height - 1 - r) * colorRowSize;
            // Rows are stored bottom first, so later turns read earlier offsets; a truncated file
            // may still hold them, hence continue and not break.
            if (from >= fileSize) continue;
            // File rows are padded to 4 bytes, the record's to 16 pixels: 20 pixels at 4 bits take
            // 12 bytes in the file and 16 here, so the smaller size is copied.
            size_t count = size_t(std::min<uint64_t>({ pixelRowBytes, colorRowSize, fileSize - from }));
            std::memcpy(rows + size_t(r) * pixelRowBytes, f + from, count);
        }
    }
    const uint64_t maskAt = rowsAt + uint64_t(height) * colorRowSize;
    const uint64_t fileMaskRow = (uint64_t(width) + 31) / 32 * 4;
    uint8_t* maskRows = record->maskArea.data() + LegacyMaskHeaderSize;
    for (int r = 0; r < height; ++r) {
        uint64_t from = maskAt + uint64_t(height - 1 - r) * fileMaskRow;
        if (from >= fileSize) continue;
        size_t count = size_t(std::min<uint64_t>(maskRowBytes, fileSize - from));
        // A set bit in the file's mask hides a pixel and in the record shows one, so the bits are
        // inverted. Rows missing from the file stay zero, that is, hidden.
        for (size_t i = 0; i < count; ++i) maskRows[size_t(r) * maskRowBytes + i] = uint8_t(~f[from + i]);
    }
    return record;
}

LegacyColorIcon::~LegacyColorIcon()
{
    MyDisposeHandle(pixelRows);
    MyDisposeHandle(pixMap.pmTable);
}

void DisposeLegacyColorIcon(std::unique_ptr<LegacyColorIcon>& icon) { icon.reset(); }

} // namespace plat
