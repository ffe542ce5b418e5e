/*
 * Lets images pass through the filter effects unchanged: the context image comes back as a
 * reference to the same object, while the factories, the descriptions and the plain-image outputs
 * answer null. The state changed here is the remembered input and the normalisation switch,
 * neither of which alters the image handed back. The registrars' methods do nothing when called.
 */
#include "deckcore/transition/KXCIEffect.h"

#include "platform/graphics/Filter.h"
#include "platform/runtime/Class.h"

QUOR_DEFINE_CLASS(KXCIEffect, "KXCIEffect")
QUOR_DEFINE_CLASS(KXMaskCIEffect, "KXMaskCIEffect")
QUOR_DEFINE_CLASS(KXCIEffectsRegistrar, "KXCIEffectsRegistrar")
QUOR_DEFINE_CLASS(KXMaskCIEffectsRegistrar, "KXMaskCIEffectsRegistrar")

// The filters, the descriptions and the registrations come with the Core Image effects' package;
// until then no name makes a filter effect and an effect passes its image through.
KXCIEffect::~KXCIEffect() = default;

plat::Ref<KXCIEffect> KXCIEffect::initWithName(const std::string&) { return nullptr; }

const plat::Dictionary* KXCIEffect::effectsDescription() { return nullptr; }

plat::Value KXCIEffect::convertAttribute(const plat::Value& value, const std::string&) { return value; }

void KXCIEffect::setImageNormalization(bool flag)
{
    // Setting the value already held leaves the output alone; a real change drops it, since it
    // belongs to the other setting.
    if (flag == imageNormalization_) return;
    imageNormalization_ = flag;
    outputImageRep_ = nullptr;
}

plat::Ref<plat::FilterImage> KXCIEffect::effectImageForContextImage(plat::FilterImage* image)
{
    // The result shares the caller's object rather than copying it, and a null image gives a null
    // reference.
    return plat::Ref<plat::FilterImage>(image);
}

plat::Ref<plat::FilterImage> KXCIEffect::cropImageToRect(plat::FilterImage*, plat::Rect) { return nullptr; }

plat::Ref<plat::FilterImage> KXCIEffect::compositeOutputCIImage(plat::FilterImage* image)
{
    return plat::Ref<plat::FilterImage>(image);
}

// An object of another class casts to null, so it replaces an earlier input with nothing instead
// of leaving it in place.
void KXCIEffect::setInputImage(plat::Object* image) { inputImage_ = plat::objectCast<plat::FilterImage>(image); }

plat::Ref<plat::Object> KXCIEffect::outputImage() { return nullptr; }

plat::Ref<plat::Image> KXCIEffect::outputCGImage() { return nullptr; }

plat::Ref<KXMaskCIEffect> KXMaskCIEffect::initWithName(const std::string&) { return nullptr; }

const plat::Dictionary* KXMaskCIEffect::effectsDescription() { return nullptr; }

plat::Ref<plat::FilterImage> KXMaskCIEffect::compositeOutputCIImage(plat::FilterImage* image)
{
    return plat::Ref<plat::FilterImage>(image);
}

void KXCIEffectsRegistrar::load() { }

void KXCIEffectsRegistrar::registerObjects() { }

void KXMaskCIEffectsRegistrar::load() { }

void KXMaskCIEffectsRegistrar::registerObjects() { }
