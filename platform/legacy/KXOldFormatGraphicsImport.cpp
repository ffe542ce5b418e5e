/*
 * Turns older picture records (graphic items, backgrounds, icons and cursors, cels) into
 * PlatformImage objects. Each entry point checks the fields of its record, has the PixPak routines
 * or the icon converter unpack the pixels, and gathers a palette of 8-byte entries.
 * createImageWithPixels then either wraps a copy of the pixels or composes them through a 1-bit
 * mask into premultiplied A, R, G, B rows. The importer keeps state between calls: the
 * background's palette also colours graphic items, so the background has to be set before they are
 * decoded, and difference frames build on the last full cel.
 */
#include "platform/legacy/KXOldFormatGraphicsImport.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/legacy/PixPak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

QUOR_DEFINE_CLASS(KXOldFormatGraphicsImportCGImageImageRep, "KXOldFormatGraphicsImportCGImageImageRep")
QUOR_DEFINE_CLASS(KXOldFormatGraphicsImport, "KXOldFormatGraphicsImport")

Ref<KXOldFormatGraphicsImportCGImageImageRep> KXOldFormatGraphicsImportCGImageImageRep::create(
    Image* image, Data sourceData)
{
    // `sourceData` holds the composed A, R, G, B rows of a masked picture and is empty for other
    // pictures; imageARGB8888PremultipliedDataForPPakData relies on that to tell whether it must
    // draw.
    auto rep = make<KXOldFormatGraphicsImportCGImageImageRep>();
    rep->setCGImage(image);
    rep->sourceData_ = std::move(sourceData);
    return rep;
}

namespace {

// One tracer for the whole process; while it is null, graphic items get no border path.
KXOldFormatGraphicsImport::OneBitMaskTracer gTracer = nullptr;

// The 32-bit rows drawn into here: premultiplied alpha first, big-endian (bytes A, R, G, B).
constexpr uint32_t kSourceDataInfo = uint32_t(ImageAlphaInfo::PremultipliedFirst) | BitmapInfo::ByteOrderDefault;

// Rounds a row of 4-byte pixels up to a multiple of 16 bytes: 5 pixels take 20 bytes and get a row
// of 32. The result is also a multiple of 4, so dividing it by 4 gives a whole stride in words.
size_t alignedRowBytes(size_t width) { return (width * 4 + 15) & ~size_t(15); }

// Depth 44 is read as one bit per pixel. Row sizes and layouts must be worked out from this
// result, not from the raw depth.
int effectiveDepth(int depth) { return depth == 44 ? 1 : depth; }

// How direct pixels lie in memory: the older format's big-endian words, or a Windows icon's
// little-endian ones, whose fourth byte at 32 bits is alpha when the icon uses it.
enum class PixelOrder { Classic, Windows, WindowsWithAlpha };

// Describes the pixels to Image without converting them. With `copy` false the image reads the
// caller's bytes, which must then outlive it. The palette holds 8-byte entries: a 2-byte value
// that is skipped, then red, green and blue as 16-bit words in host order.
Ref<Image> createImage(std::span<const uint8_t> pixels, size_t width, size_t height, int depth, size_t rowBytes,
    bool copy, std::span<const uint8_t> palette, bool swap, PixelOrder order)
{
    depth = effectiveDepth(depth);
    // Dividing instead of multiplying keeps `rowBytes * height` from overflowing; once this
    // passes, the product fits within the pixels.
    if (!width || !height || !rowBytes || height > pixels.size() / rowBytes) return {};
    size_t needed = rowBytes * height;
    Ref<DataProvider> provider = copy ? DataProvider::createWithCopyOfBytes(pixels.data(), needed)
                                      : DataProvider::createWithBytes(pixels.data(), needed);
    Ref<ColorSpace> space;
    size_t bpc = 0, bpp = 0;
    uint32_t info = uint32_t(ImageAlphaInfo::None);
    switch (depth) {
    case 1:
    case 2:
    case 4:
    case 8: {
        bpc = bpp = size_t(depth);
        // A partial entry at the end is ignored, and more than 256 entries cannot be reached by an
        // 8-bit index.
        size_t entries = std::min<size_t>(palette.size() / 8, 256);
        // Without a palette the samples are plain grey levels.
        if (entries == 0) {
            space = ColorSpace::deviceGray();
            break;
        }
        // Indices past the palette draw black, as the rest of a colour table would.
        size_t slots = std::max(entries, size_t(1) << depth);
        std::vector<uint8_t> table(slots * 3, 0);
        for (size_t i = 0; i < entries; ++i) {
            uint16_t rgb[3];
            std::memcpy(rgb, palette.data() + i * 8 + 2, 6);
            // The 16-bit components are cut to their high byte.
            for (int c = 0; c < 3; ++c) table[i * 3 + c] = uint8_t(rgb[c] >> 8);
            uint8_t* e = &table[i * 3];
            // Only exact black and exact white are exchanged; other colours stay as they are.
            if (swap && e[0] == 255 && e[1] == 255 && e[2] == 255)
                e[0] = e[1] = e[2] = 0;
            else if (swap && e[0] == 0 && e[1] == 0 && e[2] == 0)
                e[0] = e[1] = e[2] = 255;
        }
        space = ColorSpace::createIndexed(ColorSpace::deviceRGB(), slots - 1, table);
        break;
    }
    case 16:
        space = ColorSpace::deviceRGB();
        bpc = 5;
        bpp = 16;
        // The top bit of each 16-bit pixel is skipped, leaving 5 bits for each component.
        info = uint32_t(ImageAlphaInfo::NoneSkipFirst)
            | (order != PixelOrder::Classic ? BitmapInfo::ByteOrder16Little : BitmapInfo::ByteOrderDefault);
        break;
    case 32:
        space = ColorSpace::deviceRGB();
        bpc = 8;
        bpp = 32;
        // Only WindowsWithAlpha reads the fourth byte, and as alpha not yet multiplied into the
        // colours. The other orders ignore the spare byte, so their pixels are opaque.
        info = order == PixelOrder::WindowsWithAlpha ? uint32_t(ImageAlphaInfo::First) | BitmapInfo::ByteOrder32Little
            : order == PixelOrder::Windows ? uint32_t(ImageAlphaInfo::NoneSkipFirst) | BitmapInfo::ByteOrder32Little
                                           : uint32_t(ImageAlphaInfo::NoneSkipFirst) | BitmapInfo::ByteOrderDefault;
        break;
    default:
        return {};
    }
    if (!space) return {};
    return Image::create(width, height, bpc, bpp, rowBytes, space, info, provider, {}, false);
}

// One pixel becomes one unit of the image's size.
Ref<PlatformImage> wrap(Image* image, Data sourceData, size_t width, size_t height)
{
    auto result = PlatformImage::create(Size(double(width), double(height)));
    result->addRepresentation(KXOldFormatGraphicsImportCGImageImageRep::create(image, std::move(sourceData)));
    return result;
}

// The mask's size, offsets, row bytes and bits by kind; false for an unknown kind, a mask without
// size, or bits past the mask's bytes.
struct MaskLayout {
    // `bits` is a view into the mask passed to readMask and lives no longer than those bytes.
    size_t width = 0, height = 0, rowBytes = 0;
    double x = 0, y = 0;
    std::span<const uint8_t> bits;
};
// A cel mask is bare bits of the picture's own size. The other kinds start with a header of width,
// height and signed x and y offsets, big-endian for graphic items and little-endian for icons and
// cursors.
bool readMask(std::span<const uint8_t> mask, int kind, size_t width, size_t height, MaskLayout& m)
{
    size_t bitsAt = LegacyMaskHeaderSize;
    switch (kind) {
    case KXOldFormatGraphicItemMask:
    case KXOldFormatIconMask:
    case KXOldFormatCursorMask: {
        if (mask.size() < LegacyMaskHeaderSize) return false;
        const uint8_t* h = mask.data();
        bool big = kind == KXOldFormatGraphicItemMask;
        auto word = [&](size_t at) { return big ? legacyBE16(h + at) : legacyLE16(h + at); };
        m.width = word(0);
        m.height = word(2);
        m.x = int16_t(word(4));
        m.y = int16_t(word(6));
        // Icon rows are padded to 2 bytes, those of graphic items and cursors to 4. A 16-pixel row
        // thus takes 2 bytes in an icon mask and 4 in a cursor mask.
        m.rowBytes = kind == KXOldFormatIconMask ? (m.width + 15) / 16 * 2 : (m.width + 31) / 32 * 4;
        break;
    }
    case KXOldFormatCelMask:
        m.width = width;
        m.height = height;
        m.rowBytes = (width + 15) / 16 * 2;
        bitsAt = 0;
        break;
    default:
        return false;
    }
    // Comes before the division by `rowBytes` in the next check.
    if (!m.width || !m.height || !m.rowBytes) return false;
    // The first comparison keeps the subtraction from wrapping below zero, and the division avoids
    // an overflow of rows times height.
    if (mask.size() < bitsAt || m.height > (mask.size() - bitsAt) / m.rowBytes) return false;
    m.bits = mask.subspan(bitsAt, m.rowBytes * m.height);
    return true;
}

// The older format's pixels as premultiplied native words (opaque): indexed through the palette
// (with `swap`, pure black and white exchanged), 16 bits x-5-5-5 and 32 bits x-8-8-8, big-endian.
// False for other layouts (grey without a palette among them), which the image converts.
bool classicToNative(std::span<const uint8_t> pixels, size_t width, size_t height, int depth, size_t rowBytes,
    std::span<const uint8_t> palette, bool swap, uint32_t* out, size_t outStride)
{
    // `outStride` counts 32-bit words, not bytes, and `out` must hold `outStride * height` of
    // them. False is returned before anything is written, so the caller can fill the same buffer
    // another way.
    depth = effectiveDepth(depth);
    if (!width || !height || !rowBytes || height > pixels.size() / rowBytes) return false;
    // Each row must really hold `width` pixels, because the loops below read that far without
    // further checks.
    if ((depth == 16 && rowBytes < width * 2) || (depth == 32 && rowBytes < width * 4)) return false;
    if (depth == 1 || depth == 2 || depth == 4 || depth == 8) {
        const size_t entries = std::min<size_t>(palette.size() / 8, 256);
        if (entries == 0 || rowBytes * 8 < width * size_t(depth)) return false;
        uint32_t table[256];
        // Indices past the palette come out opaque black, matching the table made in createImage.
        std::fill(std::begin(table), std::end(table), 0xFF000000u);
        for (size_t i = 0; i < entries; ++i) {
            uint16_t rgb[3];
            std::memcpy(rgb, palette.data() + i * 8 + 2, 6);
            uint32_t r = rgb[0] >> 8, g = rgb[1] >> 8, b = rgb[2] >> 8;
            if (swap && r == 255 && g == 255 && b == 255)
                r = g = b = 0;
            else if (swap && r == 0 && g == 0 && b == 0)
                r = g = b = 255;
            table[i] = 0xFF000000u | r << 16 | g << 8 | b;
        }
        const unsigned mask = (1u << depth) - 1, perByte = 8 / unsigned(depth);
        for (size_t y = 0; y < height; ++y) {
            const uint8_t* row = pixels.data() + y * rowBytes;
            uint32_t* o = out + y * outStride;
            if (depth == 8) {
                for (size_t x = 0; x < width; ++x) o[x] = table[row[x]];
                continue;
            }
            for (size_t x = 0; x < width; ++x) {
                // The leftmost pixel lies in the highest bits. At depth 4, pixel 0 is shifted by 4
                // and pixel 1 by 0; at depth 1, pixel 3 is shifted by 4.
                unsigned shift = unsigned(depth) * (perByte - 1 - unsigned(x % perByte));
                o[x] = table[(row[x / perByte] >> shift) & mask];
            }
        }
        return true;
    }
    if (depth == 16) {
        // Scales 5 bits to 8 with rounding: 0 gives 0, 16 gives 4095 / 31 = 132 and 31 gives 255.
        auto expand = [](unsigned c) { return (c * 255 + 15) / 31; };
        for (size_t y = 0; y < height; ++y) {
            const uint8_t* row = pixels.data() + y * rowBytes;
            uint32_t* o = out + y * outStride;
            for (size_t x = 0; x < width; ++x) {
                unsigned v = legacyBE16(row + 2 * x);
                o[x] = 0xFF000000u | expand(v >> 10 & 31) << 16 | expand(v >> 5 & 31) << 8 | expand(v & 31);
            }
        }
        return true;
    }
    if (depth == 32) {
        for (size_t y = 0; y < height; ++y) {
            const uint8_t* row = pixels.data() + y * rowBytes;
            uint32_t* o = out + y * outStride;
            // Byte 0 of each pixel is skipped and alpha set to full; being opaque, the colours are
            // already premultiplied.
            for (size_t x = 0; x < width; ++x)
                o[x] = 0xFF000000u | uint32_t(row[4 * x + 1]) << 16 | uint32_t(row[4 * x + 2]) << 8 | row[4 * x + 3];
        }
        return true;
    }
    return false;
}

// Common end of the import paths. The result never refers to the caller's pixels or mask, so both
// may be released after the call. `maskRowBytes` is written only when a masked picture was
// composed, and a mask that cannot be read gives no image rather than an unmasked one.
Ref<PlatformImage> createImageWithPixels(std::span<const uint8_t> pixels, size_t width, size_t height, int depth,
    std::span<const uint8_t> palette, std::span<const uint8_t> mask, int maskKind, size_t* maskRowBytes,
    PixelOrder order)
{
    // Source rows are padded to a multiple of 16 pixels. At width 20 and depth 4 a row holds 32
    // pixels, which is 4 * 2 * 2 = 16 bytes.
    const size_t rowBytes = size_t(effectiveDepth(depth)) * ((width + 15) / 16) * 2;
    if (maskKind == KXOldFormatNoMask || mask.empty()) {
        Ref<Image> image = createImage(pixels, width, height, depth, rowBytes, true, palette, false, order);
        return image ? wrap(image.get(), {}, width, height) : nullptr;
    }
    MaskLayout m;
    if (!readMask(mask, maskKind, width, height, m)) return {};
    // The reversed decode makes set bits show the picture; with the default one an image mask
    // paints where its bits are clear.
    std::vector<double> decode { 1, 0 };
    Ref<Image> maskImage = Image::createMask(m.width, m.height, 1, 1, m.rowBytes,
        DataProvider::createWithCopyOfBytes(m.bits.data(), m.bits.size()), decode, false);
    // Made without copying, as it serves only to read the pixels within this call. Cursors are the
    // one kind whose palette has black and white exchanged.
    Ref<Image> base
        = createImage(pixels, width, height, depth, rowBytes, false, palette, maskKind == KXOldFormatCursorMask, order);
    if (!maskImage || !base) return {};

    // The picture as premultiplied 32-bit pixels (what drawing it onto a clear bitmap leaves):
    // the older format's own layouts by our loop, the others by the image.
    const size_t aligned = alignedRowBytes(width), stride = aligned / 4;
    const bool swap = maskKind == KXOldFormatCursorMask;
    std::vector<uint32_t> native(stride * height);
    // The order matters: the loop is tried first for Classic pixels, and the image converts what
    // the loop declines, such as grey without a palette. If both fail, the picture is still drawn
    // from `drawnImage`.
    const bool haveNative
        = (order == PixelOrder::Classic
              && classicToNative(pixels, width, height, depth, rowBytes, palette, swap, native.data(), stride))
        || base->readPremultipliedPixels(native.data(), stride);
    // The base reads the caller's bytes: it may not outlive this call.
    auto drawnImage = [&]() -> Ref<Image> {
        if (haveNative)
            return Image::create(width, height, 8, 32, aligned, ColorSpace::deviceRGB(), BitmapInfo::Native,
                DataProvider::createWithCopyOfBytes(native.data(), aligned * height), {}, false);
        return createImage(pixels, width, height, depth, rowBytes, true, palette, swap, order);
    };

    // Starts as zeros, that is fully transparent, so pixels the mask leaves out need no writing.
    std::vector<uint8_t> source(aligned * height, 0);
    if (haveNative && m.x == 0 && m.y == 0 && m.width == width && m.height == height) {
        // The mask lies one to one over the picture: a pixel shows where its bit is set, which is
        // what clipping to the mask and drawing gives, without the drawing.
        for (size_t r = 0; r < height; ++r) {
            const uint8_t* bits = m.bits.data() + r * m.rowBytes;
            uint8_t* out = source.data() + r * aligned;
            for (size_t x = 0; x < width; ++x)
                if (bits[x >> 3] & (0x80 >> (x & 7))) {
                    uint32_t word = native[r * stride + x];
                    // Taking the word apart by shifts gives the byte order A, R, G, B on hosts of
                    // either endianness, as kSourceDataInfo declares.
                    out[4 * x] = uint8_t(word >> 24);
                    out[4 * x + 1] = uint8_t(word >> 16);
                    out[4 * x + 2] = uint8_t(word >> 8);
                    out[4 * x + 3] = uint8_t(word);
                }
        }
    } else {
        Ref<Image> drawn = drawnImage();
        if (!drawn) return {};
        // The context draws straight into `source`, which must neither move nor grow while the
        // context exists.
        Ref<BitmapContext> context
            = BitmapContext::create(source.data(), width, height, 8, aligned, ColorSpace::deviceRGB(), kSourceDataInfo);
        // Without a context the picture is returned unmasked, and without source data.
        if (!context) return wrap(drawn.get(), {}, width, height);
        // Smoothing would blur the edges of the 1-bit mask, so antialiasing and interpolation are
        // both off.
        context->setShouldAntialias(false);
        context->setInterpolationQuality(InterpolationQuality::None);
        context->clearRect(Rect(0, 0, double(width), double(height)));
        context->clipToMask(Rect(m.x, m.y, double(m.width) - m.x, double(m.height) - m.y), *maskImage);
        context->drawImage(Rect(0, 0, double(width), double(height)), *drawn);
        // Drawing has to be finished before `source` is moved into the Data below.
        context->flush();
    }
    Data sourceData(std::move(source));
    Ref<Image> final = Image::create(width, height, 8, 32, aligned, ColorSpace::deviceRGB(), kSourceDataInfo,
        DataProvider::createWithData(sourceData), {}, false);
    if (!final) {
        Ref<Image> drawn = drawnImage();
        return drawn ? wrap(drawn.get(), {}, width, height) : nullptr;
    }
    if (maskRowBytes) *maskRowBytes = m.rowBytes;
    return wrap(final.get(), std::move(sourceData), width, height);
}

// Palette bytes (value 0, red, green, blue in host order) from `count` big-endian entries.
Data paletteFromBigEndianEntries(const uint8_t* entries, size_t count)
{
    std::vector<uint8_t> bytes(count * 8, 0);
    for (size_t i = 0; i < count; ++i) {
        uint16_t rgb[3]
            = { legacyBE16(entries + i * 8 + 2), legacyBE16(entries + i * 8 + 4), legacyBE16(entries + i * 8 + 6) };
        std::memcpy(bytes.data() + i * 8 + 2, rgb, 6);
    }
    return Data(std::move(bytes));
}

// A 32-bit premultiplied copy of an image's pixels (bytes A, R, G, B), rows 16-byte aligned.
std::optional<Data> drawnARGB(const Image& image, size_t* rowBytes)
{
    const size_t aligned = alignedRowBytes(image.width());
    std::vector<uint8_t> bytes(aligned * image.height(), 0);
    {
        // The context lives in a block of its own so that it is gone before `bytes` is moved out.
        Ref<BitmapContext> context = BitmapContext::create(
            bytes.data(), image.width(), image.height(), 8, aligned, ColorSpace::deviceRGB(), kSourceDataInfo);
        if (!context) return std::nullopt;
        context->setShouldAntialias(false);
        context->setInterpolationQuality(InterpolationQuality::None);
        context->drawImage(Rect(0, 0, double(image.width()), double(image.height())), image);
        context->flush();
    }
    *rowBytes = aligned;
    return Data(std::move(bytes));
}

} // namespace

// With `copy` false, `pixels` must stay valid for as long as the returned image is used. Unlike
// KXOldFormatCreateImageWithPixels, this takes the row length from the caller.
Ref<Image> KXOldFormatCreateCGImageWithPixels(std::span<const uint8_t> pixels, size_t width, size_t height, int depth,
    size_t rowBytes, bool copy, std::span<const uint8_t> palette, bool swap)
{
    return createImage(pixels, width, height, depth, rowBytes, copy, palette, swap, PixelOrder::Classic);
}

Ref<PlatformImage> KXOldFormatCreateImageWithPixels(std::span<const uint8_t> pixels, size_t width, size_t height,
    int depth, std::span<const uint8_t> palette, std::span<const uint8_t> mask, int maskKind, size_t* maskRowBytes)
{
    return createImageWithPixels(
        pixels, width, height, depth, palette, mask, maskKind, maskRowBytes, PixelOrder::Classic);
}

void KXOldFormatGraphicsImport::setOneBitMaskTracer(OneBitMaskTracer tracer) { gTracer = tracer; }

// MARK: Graphic items

void KXOldFormatGraphicsImport::setGraphicItemData(Data data)
{
    // New data drops the cached image; otherwise graphicItemImage would go on returning the
    // earlier item.
    graphicItemData_ = std::move(data);
    graphicItemImage_ = nullptr;
}

// Decodes at the first call and caches the result. After a success the item's data is released;
// after a failure it is kept, and the next call tries again.
Ref<PlatformImage> KXOldFormatGraphicsImport::graphicItemImage()
{
    if (graphicItemImage_) return graphicItemImage_;
    // A copy of its own, because the member is emptied below while `p` and `mask` still refer to
    // the item's bytes.
    const Data item = graphicItemData_;
    // Shorter than the fixed fields: nothing to decode.
    if (item.size() <= 4 || item.size() < 80) return {};
    const uint8_t* p = item.bytes();
    int16_t top = int16_t(legacyBE16(p + 30)), left = int16_t(legacyBE16(p + 32));
    int16_t bottom = int16_t(legacyBE16(p + 34)), right = int16_t(legacyBE16(p + 36));
    uint16_t flags = legacyBE16(p + 22);
    // An item whose bounds have no width or no height gives no image, nor does one with the flag
    // 0x0040 set.
    if (right == left || bottom == top || (flags & 0x0040)) return {};

    std::span<const uint8_t> mask;
    const uint32_t maskLength = legacyBE32(p + 60);
    if (maskLength) {
        // The flag 0x0200 marks one more byte after the mask. In an item of 200 bytes with a mask
        // of 40 and this flag, the mask starts at 200 - 40 - 1 = 159.
        size_t pad = (flags & 0x0200) ? 1 : 0;
        // The mask block lies after the fixed fields, inside the item.
        if (maskLength + pad > item.size() - 80) return {};
        size_t at = item.size() - maskLength - pad;
        mask = item.span().subspan(at, item.size() - at);
    }
    PixPak pp;
    if (Graphic_GetImage(item.span(), &pp) == legacyNoErr) {
        std::optional<Data> palette = KXOldFormatGraphicsImport_backgroundPaletteData();
        size_t maskRowBytes = 0;
        graphicItemImage_ = KXOldFormatCreateImageWithPixels(PixPakStorage(pp), size_t(PixPakWidth(pp)),
            size_t(PixPakHeight(pp)), PixPakDepth(pp), palette ? palette->span() : std::span<const uint8_t>(), mask,
            maskLength ? KXOldFormatGraphicItemMask : KXOldFormatNoMask, &maskRowBytes);
        if (graphicItemImage_) {
            // A nonzero `maskRowBytes` means that readMask accepted the mask, so its header and
            // rows can be read here without new checks.
            if (maskLength && maskRowBytes && gTracer) {
                size_t width = legacyBE16(mask.data()), height = legacyBE16(mask.data() + 2);
                Ref<BezierPath> path = gTracer(mask.data() + LegacyMaskHeaderSize, width, height, maskRowBytes, 1);
                if (path) {
                    // The traced path starts at the mask's own corner; the signed offsets in the
                    // header move it to where the mask lies in the picture.
                    path->transformUsingAffineTransform(transformMakeTranslation(
                        int16_t(legacyBE16(mask.data() + 4)), int16_t(legacyBE16(mask.data() + 6))));
                    borderBezierPath_ = path;
                }
            }
            graphicItemData_ = Data();
        }
    }
    // Runs whether or not the decoding worked. The image holds copies, so it does not lose its
    // pixels here.
    DisposePixPak(&pp);
    return graphicItemImage_;
}

// MARK: Backgrounds

void KXOldFormatGraphicsImport::setBackgroundData(Data data)
{
    backgroundData_ = std::move(data);
    // The palette and its flag are reset together; with the flag left set, the palette of the
    // earlier background would be served for the new one.
    backgroundPaletteData_.reset();
    isBackgroundPalatteDataAnalyzed_ = false;
}

std::optional<Data> KXOldFormatGraphicsImport::KXOldFormatGraphicsImport_backgroundPaletteData()
{
    if (isBackgroundPalatteDataAnalyzed_) return backgroundPaletteData_;
    // Set before the record is read, so a record without a usable palette is also examined only
    // once.
    isBackgroundPalatteDataAnalyzed_ = true;
    const Data& record = backgroundData_;
    if (record.size() > 16) {
        // The record stores the index of the last entry, one less than their number. A value of
        // 255 stands for 256 entries and needs 8 * 255 + 16 = 2056 bytes: 8 before the table and
        // 2048 in it.
        size_t last = legacyBE16(record.bytes() + 6);
        if (record.size() >= 8 * last + 16)
            backgroundPaletteData_ = paletteFromBigEndianEntries(record.bytes() + 8, last + 1);
    }
    return backgroundPaletteData_;
}

// Index 0 is fixed to black and is not in the palette, so index 1 is the palette's first entry. An
// index past the end, or a missing palette, gives null.
Ref<Color> KXOldFormatGraphicsImport::backgroundColorAtIndex(unsigned index)
{
    auto calibrated = ColorSpace::createWithName(ColorSpaceName::GenericRGB);
    if (index == 0) {
        const double black[] = { 0, 0, 0, 1 };
        return Color::create(calibrated, black);
    }
    std::optional<Data> palette = KXOldFormatGraphicsImport_backgroundPaletteData();
    if (!palette || index - 1 >= palette->size() / 8) return {};
    uint16_t rgb[3];
    std::memcpy(rgb, palette->bytes() + (index - 1) * 8 + 2, 6);
    const double components[] = { (rgb[0] >> 8) / 255.0, (rgb[1] >> 8) / 255.0, (rgb[2] >> 8) / 255.0, 1 };
    return Color::create(calibrated, components);
}

// The packed pixels start 8 bytes after the palette's length, so at byte 8 when there is no
// palette and at 2056 after one of 256 entries.
Ref<PlatformImage> KXOldFormatGraphicsImport::backgroundImageWithRect(const Rect& rect, int depth, int packType, int)
{
    if (backgroundData_.empty() || rect.size.width <= 0 || rect.size.height <= 0) return {};
    std::optional<Data> palette = KXOldFormatGraphicsImport_backgroundPaletteData();
    const size_t paletteLength = palette ? palette->size() : 0;
    if (backgroundData_.size() < paletteLength + 8) return {};
    // Edges are rounded before the size is added, so the width and height do not depend on the
    // fraction of the origin.
    const double top = std::round(rect.origin.y), left = std::round(rect.origin.x);
    const double bottom = top + std::round(rect.size.height), right = left + std::round(rect.size.width);
    // Converting a double outside the int16_t range is undefined, so each edge is tested first;
    // NaN and infinity fail here too.
    auto fits = [](double v) { return std::isfinite(v) && v >= INT16_MIN && v <= INT16_MAX; };
    if (!fits(top) || !fits(left) || !fits(bottom) || !fits(right)) return {};
    LegacyRect bounds { int16_t(top), int16_t(left), int16_t(bottom), int16_t(right) };
    PixPak pp;
    Ref<PlatformImage> image;
    if (Graphic_GetBackground(backgroundData_.span().subspan(paletteLength + 8), &pp, bounds, int16_t(depth), packType)
        == legacyNoErr)
        image = KXOldFormatCreateImageWithPixels(PixPakStorage(pp), size_t(PixPakWidth(pp)), size_t(PixPakHeight(pp)),
            PixPakDepth(pp), palette ? palette->span() : std::span<const uint8_t>(), {}, KXOldFormatNoMask, nullptr);
    DisposePixPak(&pp);
    return image;
}

// MARK: Icons

Ref<PlatformImage> KXOldFormatGraphicsImport::imageFromIconData(const Data& data)
{
    if (data.size() < 6) return {};
    const uint16_t type = legacyLE16(data.bytes() + 2);
    // Data that is neither an icon (type 1) nor a cursor (type 2) gives an image of size 1 by 1
    // without a representation, whereas too little data or a failed conversion gives null.
    if (legacyLE16(data.bytes()) != 0 || (type != 1 && type != 2)) return PlatformImage::create(Size(1, 1));
    auto icon = IconToCicn(data.span(), nullptr, nullptr, nullptr);
    if (!icon) return {};
    const size_t width = size_t(icon->width), height = size_t(icon->height);
    const int kind = type == 1 ? KXOldFormatIconMask : KXOldFormatCursorMask;
    // The mask header of an icon or cursor: width and height in host order, then zeros. A cursor's
    // mask rows are read 4-byte aligned: its 2-byte rows are laid out again that way, so that a
    // cursor 16 pixels wide keeps its shape.
    std::vector<uint8_t> mask;
    const size_t rowBytes = icon->maskRowBytes;
    if (kind == KXOldFormatIconMask) {
        mask.assign(icon->maskArea.begin(), icon->maskArea.end());
    } else {
        // A cursor 16 pixels wide goes from rows of 2 bytes to rows of 4, and one of 48 from 6 to
        // 8; the added bytes stay zero and hide nothing extra.
        const size_t cursorRowBytes = (width + 31) / 32 * 4;
        mask.assign(LegacyMaskHeaderSize + cursorRowBytes * height, 0);
        for (size_t r = 0; r < height; ++r)
            std::memcpy(mask.data() + LegacyMaskHeaderSize + r * cursorRowBytes,
                icon->maskArea.data() + LegacyMaskHeaderSize + r * rowBytes, rowBytes);
    }
    // Clearing the header leaves both offsets at zero. With the picture's own size written next,
    // createImageWithPixels can take its one-to-one loop.
    std::memset(mask.data(), 0, LegacyMaskHeaderSize);
    const uint16_t size[2] = { uint16_t(width), uint16_t(height) };
    std::memcpy(mask.data(), size, 4);

    // A view into memory owned by `icon`, which therefore has to live until the image is made.
    std::span<const uint8_t> pixels(HandleBytes(icon->pixelRows), HandleSize(icon->pixelRows));
    int depth = icon->bitCount;
    // Blue, green, red triplets become 32-bit words whose spare byte the mask replaces.
    std::vector<uint8_t> widened;
    if (depth == 24 && !pixels.empty()) {
        // A mask row holds one bit per pixel with its padding, so 24 and 32 times its length are
        // the colour rows. At width 20, 4 bytes become 96 and 128, and 128 is the row length
        // createImageWithPixels computes for depth 32.
        const size_t from = 24 * rowBytes, to = 32 * rowBytes;
        widened.assign(to * height, 0);
        for (size_t r = 0; r < height; ++r)
            for (size_t x = 0; x < width; ++x) std::memcpy(&widened[r * to + x * 4], &pixels[r * from + x * 3], 3);
        // `pixels` now points into `widened`, which is declared outside this block so that it
        // lasts until the final call.
        pixels = widened;
        depth = 32;
    }
    const size_t entries = LegacyColorTableEntryCount(icon->pixMap.pmTable);
    std::vector<uint8_t> palette(entries * 8);
    for (size_t i = 0; i < entries; ++i) {
        LegacyColorSpec entry = LegacyColorTableEntry(icon->pixMap.pmTable, i);
        // The entries are copied whole, as createImage skips the 2-byte value at the start of
        // each.
        std::memcpy(&palette[i * 8], &entry, 8);
    }
    // Icons of 32 bits carry alpha in their fourth byte, except those made before icons had it,
    // whose fourth bytes are all zero: those show through their mask alone.
    PixelOrder order = PixelOrder::Windows;
    // Both depths are tested because widened 24-bit pixels also have depth 32 here, but carry no
    // alpha. A single nonzero fourth byte is enough to treat the icon as having alpha.
    if (depth == 32 && icon->bitCount == 32)
        for (size_t i = 3; i < pixels.size(); i += 4)
            if (pixels[i]) {
                order = PixelOrder::WindowsWithAlpha;
                break;
            }
    return createImageWithPixels(pixels, width, height, depth, palette, mask, kind, nullptr, order);
}

// MARK: Cels

Ref<PlatformImage> KXOldFormatGraphicsImport::imageForPPakData(const Data& cel, const Data& mask, const Data& frameData)
{
    // The fixed fields take 58 bytes. A colour table of `tableSize` bytes follows them, then the
    // packed pixels.
    if (cel.size() <= 57) return {};
    const uint8_t* c = cel.bytes();
    const size_t width = legacyBE16(c + 10), height = legacyBE16(c + 12);
    const int depth = legacyBE16(c + 14), packType = legacyBE16(c + 24);
    const uint64_t tableSize = legacyBE32(c + 26), packedLength = legacyBE32(c + 30);
    if (!width || !height || !depth || !packedLength || packedLength > cel.size()) return {};
    if (58 + tableSize > cel.size()) return {};
    // The bounds passed to the unpacker are signed 16-bit values; a larger size would turn
    // negative.
    if (width > INT16_MAX || height > INT16_MAX) return {};
    Data palette;
    // The table begins with 8 bytes of its own, so the entries start at 58 + 8 = 66. A table of
    // 2056 bytes holds (2056 - 8) / 8 = 256 entries.
    if (tableSize > 8) palette = paletteFromBigEndianEntries(c + 66, size_t(tableSize - 8) / 8);

    // Owns the memory `maskBits` looks into, so it is disposed of only at the end, after the image
    // has been made.
    PixPak maskContainer;
    std::span<const uint8_t> maskBits;
    const LegacyRect bounds { 0, 0, int16_t(height), int16_t(width) };
    // A mask record whose depth field is zero counts as no mask, and so does one too short for its
    // packed length.
    if (mask.size() > 58 && legacyBE16(mask.bytes() + 14) != 0) {
        const uint64_t maskLength = legacyBE32(mask.bytes() + 30);
        if (maskLength && mask.size() >= maskLength + 58) {
            if (Graphic_GetBackground(mask.span().subspan(58, size_t(maskLength)), &maskContainer, bounds,
                    int16_t(legacyBE16(mask.bytes() + 14)), legacyBE16(mask.bytes() + 24))
                != legacyNoErr) {
                std::span<uint8_t> storage = PixPakStorage(maskContainer);
                // When the mask cannot be unpacked its bits are all set, so the cel shows in full
                // instead of vanishing.
                std::fill(storage.begin(), storage.end(), 0xFF);
            }
            maskBits = PixPakStorage(maskContainer);
        }
    }
    const int maskKind = maskBits.empty() ? KXOldFormatNoMask : KXOldFormatCelMask;

    Ref<PlatformImage> image;
    if (!frameData.empty()) {
        // Difference items apply to the last full cel, one on top of the other.
        if (!lastCellFrameData_.empty()) {
            const uint8_t* f = frameData.bytes();
            size_t base = 0;
            // Each item is a big-endian 2-byte offset and 2 bytes of new pixel data; fewer than 4
            // bytes at the end are ignored.
            for (size_t i = 0; i + 4 <= frameData.size(); i += 4) {
                // The offset 0x8001 is no position but a step: it moves the base up by 0x8000 for
                // the items after it. Following one such step, offset 0x0010 writes at 0x8010.
                if (f[i] == 0x80 && f[i + 1] == 0x01) {
                    base += 0x8000;
                    continue;
                }
                size_t at = base + legacyBE16(f + i);
                // Items that would write past the end of the kept cel are skipped and the rest
                // still apply.
                if (at + 2 <= lastCellFrameData_.size()) std::memcpy(&lastCellFrameData_[at], f + i + 2, 2);
            }
            // The kept pixels were changed in place, so the next difference frame builds on this
            // one. Frames must therefore be applied in order, after a full cel; without one the
            // result is null.
            image = KXOldFormatCreateImageWithPixels(
                lastCellFrameData_, width, height, depth, palette.span(), maskBits, maskKind, nullptr);
        }
    } else if (58 + tableSize + packedLength <= cel.size()) {
        PixPak pp;
        if (Graphic_GetBackground(
                cel.span().subspan(size_t(58 + tableSize), size_t(packedLength)), &pp, bounds, int16_t(depth), packType)
            == legacyNoErr) {
            std::span<uint8_t> storage = PixPakStorage(pp);
            // Kept as the base for later difference frames, and replaced only when unpacking
            // succeeds.
            lastCellFrameData_.assign(storage.begin(), storage.end());
            image = KXOldFormatCreateImageWithPixels(
                lastCellFrameData_, width, height, depth, palette.span(), maskBits, maskKind, nullptr);
        }
        DisposePixPak(&pp);
    }
    DisposePixPak(&maskContainer);
    return image;
}

// Decodes the cel as a full one, which also makes it the new base for difference frames in
// imageForPPakData. The output parameters may be null and are written only on success.
std::optional<Data> KXOldFormatGraphicsImport::imageARGB8888PremultipliedDataForPPakData(
    const Data& cel, const Data& mask, size_t* width, size_t* height, size_t* bytesPerRow)
{
    Ref<PlatformImage> image = imageForPPakData(cel, mask, {});
    if (!image || image->representations().empty()) return std::nullopt;
    auto* rep = objectCast<KXOldFormatGraphicsImportCGImageImageRep>(image->representations().front().get());
    if (!rep || !rep->cgImage()) return std::nullopt;
    Image& picture = *rep->cgImage();
    std::optional<Data> bytes;
    size_t rowBytes = 0;
    // A masked cel already has its composed rows at hand; an unmasked one is drawn into the same
    // layout first, with a row length of its own.
    if (!rep->sourceData().empty()) {
        bytes = rep->sourceData();
        rowBytes = picture.bytesPerRow();
    } else {
        bytes = drawnARGB(picture, &rowBytes);
    }
    if (!bytes) return std::nullopt;
    if (width) *width = picture.width();
    if (height) *height = picture.height();
    if (bytesPerRow) *bytesPerRow = rowBytes;
    return bytes;
}

} // namespace plat
