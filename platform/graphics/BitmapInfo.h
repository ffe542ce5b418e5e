// How pixels are laid out in memory, in the original's terms: the alpha information (where
// alpha sits and whether colours are premultiplied by it) and the byte order, combined into one
// "bitmap info" word.
//
// The native format of the system is 32 bits per pixel, 8 bits per component, premultiplied
// alpha first in a 32-bit word of the host's byte order (`BitmapInfoNative`): on little-endian
// machines the bytes are blue, green, red, alpha. It is Cairo's ARGB32, so bitmap contexts of
// that format draw straight into the caller's memory.
#pragma once

#include <bit>
#include <cstdint>

namespace plat {

enum class ImageAlphaInfo : uint32_t {
    None = 0, // no alpha
    PremultipliedLast = 1, // RGBA, colours premultiplied
    PremultipliedFirst = 2, // ARGB, colours premultiplied
    Last = 3, // RGBA, straight colours
    First = 4, // ARGB, straight colours
    NoneSkipLast = 5, // RGBX: the last component is ignored
    NoneSkipFirst = 6, // XRGB: the first component is ignored
    Only = 7, // alpha alone, no colour
};

namespace BitmapInfo {
inline constexpr uint32_t AlphaInfoMask = 0x1F;
inline constexpr uint32_t FloatComponents = 1u << 8;
inline constexpr uint32_t ByteOrderMask = 0x7000;
inline constexpr uint32_t ByteOrderDefault = 0; // big-endian
inline constexpr uint32_t ByteOrder16Little = 1u << 12;
inline constexpr uint32_t ByteOrder32Little = 2u << 12;
inline constexpr uint32_t ByteOrder16Big = 3u << 12;
inline constexpr uint32_t ByteOrder32Big = 4u << 12;
inline constexpr uint32_t ByteOrder16Host
    = std::endian::native == std::endian::little ? ByteOrder16Little : ByteOrder16Big;
inline constexpr uint32_t ByteOrder32Host
    = std::endian::native == std::endian::little ? ByteOrder32Little : ByteOrder32Big;
// Premultiplied ARGB in host-order 32-bit words: Cairo's ARGB32.
inline constexpr uint32_t Native = ByteOrder32Host | uint32_t(ImageAlphaInfo::PremultipliedFirst);
// The same without alpha (the first byte of the word is ignored): Cairo's RGB24.
inline constexpr uint32_t NativeOpaque = ByteOrder32Host | uint32_t(ImageAlphaInfo::NoneSkipFirst);
} // namespace BitmapInfo

inline ImageAlphaInfo alphaInfoOf(uint32_t bitmapInfo)
{
    return ImageAlphaInfo(bitmapInfo & BitmapInfo::AlphaInfoMask);
}
inline uint32_t byteOrderOf(uint32_t bitmapInfo) { return bitmapInfo & BitmapInfo::ByteOrderMask; }
inline bool alphaInfoHasAlpha(ImageAlphaInfo a)
{
    return a == ImageAlphaInfo::PremultipliedLast || a == ImageAlphaInfo::PremultipliedFirst
        || a == ImageAlphaInfo::Last || a == ImageAlphaInfo::First || a == ImageAlphaInfo::Only;
}

} // namespace plat
