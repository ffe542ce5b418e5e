// Two QuickTime-kind effects for tests of the rendering around QuickTime effects: "QuickTime
// Identity" (the world's pixels as they are) and "QuickTime Invert" (their colours inverted,
// alpha kept). Registered under those names the first time `registerQuickTimeEffectDoubles` is
// called; a name registered before is kept.
#pragma once

#include "deckcore/transition/KXQTEffect.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"

#include <algorithm>
#include <cstring>

// Answers to its base's class: a double needs no class of its own.
class QuickTimeInvertEffectDouble : public KXQTEffect {
public:
    plat::Ref<plat::Image> effectImageForContextImage(const KXQuickTimeGraphicsWorld* world) override
    {
        plat::Ref<plat::Image> image = KXQTEffect::effectImageForContextImage(world);
        if (!image) return nullptr;
        std::vector<uint32_t> pixels = image->copyPremultipliedPixels();
        for (uint32_t& pixel : pixels) {
            uint32_t alpha = pixel >> 24, inverted = alpha << 24;
            for (int shift : { 16, 8, 0 }) inverted |= (alpha - std::min(alpha, (pixel >> shift) & 0xFF)) << shift;
            pixel = inverted;
        }
        std::vector<uint8_t> bytes(pixels.size() * 4);
        std::memcpy(bytes.data(), pixels.data(), bytes.size());
        size_t width = image->width(), height = image->height();
        return plat::Image::create(width, height, 8, 32, width * 4, plat::ColorSpace::deviceRGB(),
            plat::BitmapInfo::Native, plat::DataProvider::createWithData(plat::Data(std::move(bytes))));
    }
};

inline void registerQuickTimeEffectDoubles()
{
    static const bool registered = [] {
        auto add = [](const char* name, auto make) {
            if (KXEffect::isEffectRegistered(name)) return;
            KXEffect::registerEffect(name, [make] {
                plat::Ref<KXEffect> effect = make();
                effect->setCategory(KXQTEffectsCategory);
                return effect;
            });
        };
        add("QuickTime Identity", [] { return plat::Ref<KXEffect>(plat::make<KXQTEffect>()); });
        add("QuickTime Invert", [] { return plat::Ref<KXEffect>(plat::make<QuickTimeInvertEffectDouble>()); });
        return true;
    }();
    (void)registered;
}
