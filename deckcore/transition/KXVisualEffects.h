// Stand-ins for the visual effects of the effects registry, with the least the rendering needs
// of them: an effect of the filter-chain kind (KXCIEffect) takes a filter image and answers the
// filtered one; an effect of the QuickTime kind (KXQTEffect) takes a graphics world over ARGB
// pixels and answers a picture. The registry's effects replace these under the same names.
//
// Registered here (KXEffect::effectWithName): "Identity", "Invert" and "Blur" (4 pixels; the
// output grows by 4 on every side) of the filter-chain kind, "QuickTime Identity" and
// "QuickTime Invert" of the QuickTime kind.
#pragma once

#include "deckcore/model/KXEffect.h"
#include "platform/graphics/FilterImage.h"
#include "platform/graphics/Image.h"

#include <cstdint>

// QuickTime's graphics world over pixel memory: the frame (16-bit sides, top-left origin) and
// 32-bit ARGB pixels in big-endian byte order (bitmap info 2), rows top row first.
struct KXQuickTimeGraphicsWorld {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    uint8_t* pixels = nullptr;
    size_t rowBytes = 0;

    int width() const { return int(right) - int(left); }
    int height() const { return int(bottom) - int(top); }
};

class KXCIEffect : public KXEffect {
    QUOR_OBJECT(KXCIEffect, KXEffect)
public:
    KXCIEffect() = default;
    // The filtered image (null for a null input); this one answers its input.
    virtual plat::Ref<plat::FilterImage> effectImageForContextImage(plat::FilterImage* image);
    // Settings that depend on the image size follow it (the stand-ins only remember it).
    void adjustToSize(plat::Size size) { adjustedSize_ = size; }
    plat::Size adjustedSize() const { return adjustedSize_; }

protected:
    ~KXCIEffect() override = default;

private:
    plat::Size adjustedSize_ {};
};

class KXQTEffect : public KXEffect {
    QUOR_OBJECT(KXQTEffect, KXEffect)
public:
    KXQTEffect() = default;
    // A picture of the rendered result, or null; this one answers the pixels as they are.
    virtual plat::Ref<plat::Image> effectImageForContextImage(const KXQuickTimeGraphicsWorld* world);
    void adjustToSize(plat::Size size) { adjustedSize_ = size; }
    plat::Size adjustedSize() const { return adjustedSize_; }

protected:
    ~KXQTEffect() override = default;

private:
    plat::Size adjustedSize_ {};
};

// Registers the stand-in effects under the names not registered yet, the first time it is called
// (the effect object calls it before it looks up its effect; calling it again changes nothing).
void KXRegisterStandInVisualEffects();
