// The older stacks' picture container and its unpacking: `PixPak` holds a picture's pixel rows
// in the classic pixel-map layout (rows of ((width + 15) / 16) × depth × 2 bytes, top row first),
// filled from the packed bytes of a graphic item, a card background or an animation cel; icons
// and cursors (Windows icon files inside the stack) become colour-icon records.
//
// Packing schemes (PixPak_Decompress's pack types): 0 PackBits over the whole storage; 1 one
// LZRW1-A block; 2 LZRW1-A between a lead and a trail fill; 3 not unpacked (result 1); 4 one
// LZRW1-A block per row; 5 nothing; 6 PackBits row by row; 1000 chosen by depth.
//
// Every count, length and offset comes from a file someone else wrote: the routines read only
// inside the bytes they are given, write only inside the storage, and every loop advances. A
// picture whose storage would pass 2^27 pixels is refused with -108. The drawing-device, port and
// offscreen-world parts of the original container served drawing calls that nothing here makes,
// so the container is its storage, bounds and pixel format.
#pragma once

#include "platform/legacy/LegacyMemory.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace plat {

struct LegacyRect {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
};

// The pixel-map part of a container, as CreatePixPak fills it.
struct LegacyPixMap {
    uint8_t* baseAddr = nullptr;
    uint16_t rowBytes = 0; // with bit 0x8000 set
    LegacyRect bounds;
    int16_t version = 0, packType = 0;
    int32_t packSize = 0;
    int32_t hRes = 0, vRes = 0; // 16.16 fixed
    int16_t pixelType = 0, pixelSize = 0, cmpCount = 0, cmpSize = 0;
    LegacyHandle pmTable = nullptr; // never set: there are no default colours
};

struct PixPak {
    // 0 pixel map (depth 1 and more), 1 bitmap (depth 0 or less).
    int16_t kind = 0;
    // Nesting of ReadyPixPak; 0xFFFF never counted.
    uint16_t lockCount = 0;
    LegacyHandle pixels = nullptr;
    LegacyPixMap pixMap;
    bool hasPixMap = false;
    // The bitmap kind's own fields.
    uint8_t* baseAddress = nullptr;
    uint16_t rowBytes = 0;
    LegacyRect bounds;
    int32_t wordMask = 0, wordShift = 0;
    uint8_t savedState = 0;
};

// The most pixels a container may hold.
inline constexpr uint64_t LegacyMaxPixels = uint64_t(1) << 27;
inline constexpr size_t LegacyPixPakReserve = 50000;

// The row bytes of a picture `width` pixels wide at `depth` bits.
inline long LegacyRowBytes(long width, long depth) { return ((width + 15) / 16) * depth * 2; }

OSErr CreatePixPak(PixPak* pixpak, const LegacyRect& rect, int16_t depth, bool allocate);
// Fills the storage from `source`; 0, 1 (not unpacked) or an error code.
OSErr PixPak_Decompress(PixPak* pixpak, std::span<const uint8_t> source, int packType);
// Unpacks a graphic item's pixel data (from byte 80) with the pack type the item names.
OSErr UnpackGraphic(PixPak* pixpak, std::span<const uint8_t> item);
// Zeroes the container, makes it from the item's bounds and depth, and unpacks the item. An item
// shorter than its 80 bytes of fixed fields is -50.
OSErr Graphic_GetImage(std::span<const uint8_t> item, PixPak* pixpak);
OSErr Graphic_GetBackground(
    std::span<const uint8_t> source, PixPak* pixpak, const LegacyRect& rect, int16_t depth, int packType);
void ReadyPixPak(PixPak* pixpak);
void RelaxPixPak(PixPak* pixpak);
void DisposePixPak(PixPak* pixpak);

// The container's storage (empty without one), depth, width and height.
std::span<uint8_t> PixPakStorage(const PixPak& pixpak);
int PixPakDepth(const PixPak& pixpak);
int PixPakWidth(const PixPak& pixpak);
int PixPakHeight(const PixPak& pixpak);
// Row bytes as the storage uses them (the flag bit cleared, rounded down to even).
size_t PixPakRowBytes(const PixPak& pixpak);

// MARK: Unpacking

// PackBits: decodes from `source` at `*sourceAt` into `destination` at `*destinationAt` until the
// destination is full or the source ends; both positions advance. A run cut off by the end of the
// source or of the destination is cut off there.
void UnpackBits(
    std::span<const uint8_t> source, size_t* sourceAt, std::span<uint8_t> destination, size_t* destinationAt);

// One LZRW1-A block (4-byte header, first byte 0 compressed or 1 stored) into `destination`;
// `produced` gets the bytes written. False when the block is inconsistent (a copy reaching before
// the output, an item cut off, output past the destination): what was decoded until then stays.
bool LZW_Decompress(std::span<const uint8_t> block, std::span<uint8_t> destination, size_t* produced);

// MARK: Icons

// The platform's colour-icon record, as IconToCicn makes it from the first image of a Windows
// icon or cursor file.
struct LegacyColorIcon {
    LegacyColorIcon() = default;
    LegacyColorIcon(const LegacyColorIcon&) = delete;
    LegacyColorIcon& operator=(const LegacyColorIcon&) = delete;
    // Frees the pixel rows and the colour table.
    ~LegacyColorIcon();

    LegacyPixMap pixMap; // rowBytes = bit count × mask row bytes | 0x8000; pmTable the palette
    uint16_t maskRowBytes = 0; // ((width + 15) / 16) × 2
    LegacyRect maskBounds, iconBounds;
    LegacyHandle pixelRows = nullptr; // height × bit count × mask row bytes, top row first
    // 24 bytes of header room, then the mask rows (height × mask row bytes, a set bit shows),
    // then an equal zero area.
    std::vector<uint8_t> maskArea;
    int16_t width = 0, height = 0, bitCount = 0;
};
inline constexpr size_t LegacyMaskHeaderSize = 24;

struct LegacyIconSize {
    uint16_t width = 0, height = 0, bitCount = 0;
};

// The first image of an icon (type 1) or cursor (type 2) file; null when the file's headers do
// not lie inside its bytes or no memory is left. Rows missing from the file stay zero. A cursor's
// hot spot goes to the outputs given. Free with DisposeLegacyColorIcon.
std::unique_ptr<LegacyColorIcon> IconToCicn(
    std::span<const uint8_t> icon, int16_t* hotSpotX, int16_t* hotSpotY, LegacyIconSize* size);
void DisposeLegacyColorIcon(std::unique_ptr<LegacyColorIcon>& icon);
// A colour table (host order) from `count` Windows palette entries (blue, green, red, reserved);
// null without memory or when the palette holds fewer entries.
LegacyHandle Win2MacCTable(std::span<const uint8_t> palette, long count);

} // namespace plat
