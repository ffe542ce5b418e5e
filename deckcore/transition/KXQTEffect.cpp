/*
 * Copies the pixels of a graphics world into a new image without filtering them. The factory, the
 * descriptions and the plain-image output answer null, the parameter calls report failure, and the
 * registrar's methods do nothing.
 */
#include "deckcore/transition/KXQTEffect.h"

#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/media/effects/AtomContainer.h"
#include "platform/runtime/Class.h"

QUOR_DEFINE_CLASS(KXQTEffect, "KXQTEffect")
QUOR_DEFINE_CLASS(KXQTEffectRegistrar, "KXQTEffectRegistrar")

// The descriptions, parameters, engine and registrations come with the QuickTime effects' package;
// until then no name makes a QuickTime effect and an effect hands its pixels back as they are.
KXQTEffect::~KXQTEffect() = default;

plat::Ref<KXQTEffect> KXQTEffect::initWithName(const std::string&) { return nullptr; }

const plat::Dictionary* KXQTEffect::effectsDescription() { return nullptr; }

std::string KXQTEffect::selectorStringForKey(const std::string& key) { return key; }

bool KXQTEffect::getParamAtom(uint32_t, int32_t, size_t, void*) const { return false; }

bool KXQTEffect::addParamAtom(uint32_t, int32_t, size_t, const void*) { return false; }

plat::Ref<plat::Image> KXQTEffect::effectImageForContextImage(const KXQuickTimeGraphicsWorld* world)
{
    // The sides are tested before the casts to size_t, where a negative one would turn into a huge
    // count.
    if (!world || !world->pixels || world->width() <= 0 || world->height() <= 0) return nullptr;
    size_t width = size_t(world->width()), height = size_t(world->height());
    // A pixel takes 4 bytes, so a row 100 wide needs at least 400. Longer rows, say 416 with
    // padding, are accepted because the row length is passed on to the image.
    if (world->rowBytes < width * 4) return nullptr;
    // The bytes are copied, padding included (416 × 50 rows is 20800), so the image stays valid
    // when the world's buffer is reused or freed.
    auto provider = plat::DataProvider::createWithCopyOfBytes(world->pixels, world->rowBytes * height);
    return plat::Image::create(width, height, 8, 32, world->rowBytes, plat::ColorSpace::deviceRGB(),
        uint32_t(plat::ImageAlphaInfo::PremultipliedFirst), provider);
}

void KXQTEffect::setInputImage(plat::Object* image) { inputImage_ = image; }

plat::Ref<plat::Object> KXQTEffect::outputImage() { return nullptr; }

void KXQTEffectRegistrar::load() { }

void KXQTEffectRegistrar::registerObjects() { }
