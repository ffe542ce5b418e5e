// Pictures with an embedded colour profile, made at test time: a wide-gamut RGB profile (the
// primaries of Adobe RGB (1998), gamma 2.2, D65) made with Little CMS, patches of colour that
// profile moves far from their values, the picture written as PNG (the profile in an iCCP chunk)
// or JPEG (in APP2 "ICC_PROFILE" markers) through gdk-pixbuf's savers, the values a file decodes
// to with its profile left aside, and Little CMS's own conversion of such values into sRGB — the
// yardstick of what a picture must show.
//
//   quortest::RawPixels patches = quortest::colourPatches(64, 48, false);
//   plat::Data png = quortest::encodeWithProfile(patches, "png", quortest::wideGamutProfile());
//   quortest::RawPixels expected = quortest::littleCMSToSRGB(quortest::decodedValues(png), profile);
#pragma once

#include "platform/runtime/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quortest {

// 8-bit RGB or RGBA (straight alpha last) pixels, rows top-down, back to back.
struct RawPixels {
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<uint8_t> bytes;
    int channels() const { return alpha ? 4 : 3; }
    const uint8_t* at(int x, int y) const
    {
        return bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * channels();
    }
};

// The bytes of the wide-gamut profile.
std::vector<uint8_t> wideGamutProfile();
// The bytes of Little CMS's sRGB profile (its curve a formula).
std::vector<uint8_t> sRGBProfile();
// An sRGB profile whose curves are tables of 1024 entries, as most profiles embedded in
// photographs have them (Little CMS converts through it a level off here and there).
std::vector<uint8_t> tabulatedSRGBProfile();
// The bytes of a gray profile of gamma 2.2 (not an RGB one).
std::vector<uint8_t> grayProfile();

// Patches of 8 × 8 pixels (JPEG's blocks): saturated primaries and secondaries, their mid tones,
// skin and sky tones and grays, in turn; with `alpha`, alpha falls from 255 along each row.
RawPixels colourPatches(int width, int height, bool alpha);

// The pixels written as `format` ("png" or "jpeg", JPEG at quality 100) by gdk-pixbuf's saver,
// with `profile` embedded (none when empty): in a PNG's iCCP chunk, in a JPEG's APP2
// "ICC_PROFILE" markers. Empty data when the saver refuses.
plat::Data encodeWithProfile(const RawPixels& pixels, const std::string& format, const std::vector<uint8_t>& profile);

// The values a file decodes to in gdk-pixbuf, whatever profile it carries; empty on failure.
RawPixels decodedValues(const plat::Data& file);

// Little CMS's conversion of the colours from `profile` into sRGB (8-bit, relative colorimetric),
// alpha kept.
RawPixels littleCMSToSRGB(const RawPixels& pixels, const std::vector<uint8_t>& profile);

// The largest difference of a colour channel between two pictures of one size (256 when their
// sizes or layouts differ); alpha must be equal or it counts as 256.
int largestChannelDifference(const RawPixels& a, const RawPixels& b);

} // namespace quortest
