/*
 * Three image effects and the registration that makes them, along with two base-class effects,
 * available by name. The effects copy the premultiplied pixels out as 32-bit words, compute new
 * words on the CPU and wrap them in a new image, leaving the input as it was. A null input image
 * gives a null result. Registration runs inside the initialiser of a function-local static and
 * skips names that are already taken.
 */
#include "deckcore/transition/KXVisualEffects.h"

#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"

#include <algorithm>
#include <cstring>

namespace {

// Inverts the colours of premultiplied pixels, keeping alpha.
uint32_t invertedPixel(uint32_t pixel)
{
    // A premultiplied component runs from 0 to alpha, so its inverse is alpha minus it, not 255
    // minus it: 0x80402000 becomes 0x80406080. The min keeps a component larger than alpha from
    // wrapping below zero.
    uint32_t alpha = pixel >> 24;
    auto component = [&](int shift) { return (alpha - std::min(alpha, (pixel >> shift) & 0xFF)) << shift; };
    return alpha << 24 | component(16) | component(8) | component(0);
}

std::vector<uint8_t> bytesOfPixels(const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> bytes(pixels.size() * 4);
    // The copy keeps the machine's byte order, so whoever reads the bytes must take them as native
    // 32-bit words.
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}

} // namespace

class KXInvertCIEffect : public KXCIEffect {
    QUOR_OBJECT(KXInvertCIEffect, KXCIEffect)
public:
    KXInvertCIEffect() = default;
    plat::Ref<plat::FilterImage> effectImageForContextImage(plat::FilterImage* image) override
    {
        if (!image) return nullptr;
        std::vector<uint32_t> pixels = image->copyPremultipliedPixels();
        for (uint32_t& pixel : pixels) pixel = invertedPixel(pixel);
        return plat::FilterImage::create(image->extent(), bytesOfPixels(pixels), image->pixelsWide() * 4);
    }

protected:
    ~KXInvertCIEffect() override = default;
};

// A box blur of radius 4 in both directions: the output is 4 pixels larger on every side.
class KXBlurCIEffect : public KXCIEffect {
    QUOR_OBJECT(KXBlurCIEffect, KXCIEffect)
public:
    static constexpr int kRadius = 4;
    KXBlurCIEffect() = default;
    plat::Ref<plat::FilterImage> effectImageForContextImage(plat::FilterImage* image) override
    {
        if (!image) return nullptr;
        const long w = long(image->pixelsWide()), h = long(image->pixelsHigh());
        // A 10 by 6 image gives 18 by 14, since a source pixel reaches 4 pixels past each edge.
        const long W = w + 2 * kRadius, H = h + 2 * kRadius;
        std::vector<uint32_t> source = image->copyPremultipliedPixels();
        // The loops index up to w * h - 1, so a shorter pixel copy must be refused here.
        if (source.size() < size_t(w * h)) return nullptr;
        std::vector<uint32_t> result(size_t(W * H), 0);
        const long side = 2 * kRadius + 1, count = side * side;
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x) {
                uint32_t sums[4] = { 0, 0, 0, 0 };
                for (long dy = -kRadius; dy <= kRadius; ++dy)
                    for (long dx = -kRadius; dx <= kRadius; ++dx) {
                        // Output pixel (x, y) lies over source pixel (x - 4, y - 4), so the window
                        // of output (0, 0) touches only source (0, 0).
                        long sx = x - kRadius + dx, sy = y - kRadius + dy;
                        // Pixels outside the source add nothing but still count in the divisor, so
                        // the edges fade to transparent.
                        if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                        uint32_t pixel = source[size_t(sy * w + sx)];
                        for (int c = 0; c < 4; ++c) sums[c] += (pixel >> (8 * c)) & 0xFF;
                    }
                uint32_t pixel = 0;
                // Adding 40 before dividing by 81 rounds to nearest: a lone opaque pixel gives
                // (255 + 40) / 81 = 3 all over its window. Colours and alpha are averaged alike,
                // so valid premultiplied input stays valid.
                for (int c = 0; c < 4; ++c) pixel |= ((sums[c] + uint32_t(count / 2)) / uint32_t(count)) << (8 * c);
                result[size_t(y * W + x)] = pixel;
            }
        plat::Rect extent = image->extent();
        // The origin moves back by the radius so that the picture stays in place under its larger
        // border.
        extent = { extent.origin.x - kRadius, extent.origin.y - kRadius, double(W), double(H) };
        return plat::FilterImage::create(extent, bytesOfPixels(result), size_t(W) * 4);
    }

protected:
    ~KXBlurCIEffect() override = default;
};

class KXInvertQTEffect : public KXQTEffect {
    QUOR_OBJECT(KXInvertQTEffect, KXQTEffect)
public:
    KXInvertQTEffect() = default;
    plat::Ref<plat::Image> effectImageForContextImage(const KXQuickTimeGraphicsWorld* world) override
    {
        plat::Ref<plat::Image> image = KXQTEffect::effectImageForContextImage(world);
        if (!image) return nullptr;
        std::vector<uint32_t> pixels = image->copyPremultipliedPixels();
        for (uint32_t& pixel : pixels) pixel = invertedPixel(pixel);
        size_t width = image->width(), height = image->height();
        // Rows are packed without padding, so a row takes width * 4 bytes.
        return plat::Image::create(width, height, 8, 32, width * 4, plat::ColorSpace::deviceRGB(),
            plat::BitmapInfo::Native, plat::DataProvider::createWithData(plat::Data(bytesOfPixels(pixels))));
    }

protected:
    ~KXInvertQTEffect() override = default;
};

void KXRegisterStandInVisualEffects()
{
    // Once per process: the first effect object to look up its effect pays for it, and an effect
    // registered earlier under the same name (the real subsystem's, a test's) is kept.
    static const bool registered = [] {
        auto add = [](const char* name, const char* category, auto make) {
            if (KXEffect::isEffectRegistered(name)) return;
            // The factory can run after add has returned, so it captures by value. The category is
            // a bare pointer and must outlive it, as the string literals below do.
            KXEffect::registerEffect(name, [category, make] {
                plat::Ref<KXEffect> effect = make();
                effect->setCategory(category);
                return effect;
            });
        };
        add("Identity", "Core Image", [] { return plat::make<KXCIEffect>(); });
        add("Invert", "Core Image", [] { return plat::make<KXInvertCIEffect>(); });
        add("Blur", "Core Image", [] { return plat::make<KXBlurCIEffect>(); });
        add("QuickTime Identity", "QuickTime", [] { return plat::make<KXQTEffect>(); });
        add("QuickTime Invert", "QuickTime", [] { return plat::make<KXInvertQTEffect>(); });
        return true;
    }();
    (void)registered;
}

QUOR_DEFINE_CLASS(KXInvertCIEffect, "KXInvertCIEffect")
QUOR_DEFINE_CLASS(KXBlurCIEffect, "KXBlurCIEffect")
QUOR_DEFINE_CLASS(KXInvertQTEffect, "KXInvertQTEffect")
