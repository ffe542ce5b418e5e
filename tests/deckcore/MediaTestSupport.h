// Shared pieces of the media-library tests: pictures as bytes and EXIF blocks written by hand.
#pragma once

#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mediatest {

// PNG bytes of a small opaque red picture.
inline plat::Data pngBytes(int64_t wide = 3, int64_t high = 2)
{
    auto bitmap = plat::BitmapImageRep::create(wide, high, 8, 4, true, false, plat::DeviceRGBColorSpace);
    for (int64_t y = 0; y < high; ++y)
        for (int64_t x = 0; x < wide; ++x) {
            uint8_t* pixel = bitmap->bitmapData() + y * bitmap->bytesPerRow() + x * 4;
            pixel[0] = pixel[3] = 255;
        }
    return bitmap->representationUsingType(plat::BitmapImageFileType::PNG);
}

struct Rational {
    uint32_t numerator, denominator;
};

// A bare EXIF block ("Exif\0\0", a TIFF header) holding only a GPS block with the two references
// and the two positions (three rationals each), in little- or big-endian order as cameras write
// either.
inline plat::Data exifWithGPS(char latitudeRef, std::vector<Rational> latitude, char longitudeRef,
    std::vector<Rational> longitude, bool bigEndian = false)
{
    std::vector<uint8_t> b = { 'E', 'x', 'i', 'f', 0, 0 };
    const size_t tiff = b.size();
    auto u16 = [&](uint16_t v) {
        if (bigEndian)
            b.insert(b.end(), { uint8_t(v >> 8), uint8_t(v) });
        else
            b.insert(b.end(), { uint8_t(v), uint8_t(v >> 8) });
    };
    auto u32 = [&](uint32_t v) {
        if (bigEndian)
            b.insert(b.end(), { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) });
        else
            b.insert(b.end(), { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) });
    };
    if (bigEndian)
        b.insert(b.end(), { 'M', 'M', 0, 42 });
    else
        b.insert(b.end(), { 'I', 'I', 42, 0 });
    u32(8); // IFD0 right after the header
    // IFD0: one entry, the GPS block's offset.
    u16(1);
    u16(0x8825), u16(4), u32(1), u32(8 + 2 + 12 + 4);
    u32(0);
    // The GPS block: four entries, then the six rationals.
    const uint32_t gpsStart = 8 + 2 + 12 + 4;
    const uint32_t valuesStart = gpsStart + 2 + 4 * 12 + 4;
    u16(4);
    u16(1), u16(2), u32(2), b.insert(b.end(), { uint8_t(latitudeRef), 0, 0, 0 });
    u16(2), u16(5), u32(uint32_t(latitude.size())), u32(valuesStart);
    u16(3), u16(2), u32(2), b.insert(b.end(), { uint8_t(longitudeRef), 0, 0, 0 });
    u16(4), u16(5), u32(uint32_t(longitude.size())), u32(valuesStart + uint32_t(latitude.size()) * 8);
    u32(0);
    for (const auto* list : { &latitude, &longitude })
        for (const Rational& r : *list) u32(r.numerator), u32(r.denominator);
    (void)tiff;
    return plat::Data(std::move(b));
}

} // namespace mediatest
