/*
 * Keeps a pixel effect's input picture and its values by key. Key access goes first through two
 * virtual hooks, one for setting and one for reading; both decline here, so values go to and come
 * from the stored dictionary. A subclass that overrides a hook can claim a key before the
 * dictionary is touched. A new input drops the cached output, which outputImage otherwise returns
 * as it stands.
 */
#include "deckcore/transition/KXPixelEffect.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"

QUOR_DEFINE_CLASS(KXPixelEffect, "KXPixelEffect")

// The descriptions, the key routing and the drawing come with the pixel effects' package; until
// then a pixel effect keeps its input and values and has no output.
KXPixelEffect::~KXPixelEffect() = default;

std::optional<plat::Dictionary> KXPixelEffect::effectsDescription() const { return std::nullopt; }

std::string KXPixelEffect::name() const { return KXEffect::name(); }

std::string KXPixelEffect::displayName() const { return name(); }

std::vector<std::string> KXPixelEffect::inputKeys() const { return {}; }

std::vector<std::string> KXPixelEffect::outputKeys() const { return { "outputImage", "outputCGImage" }; }

void KXPixelEffect::setDefaults() { }

void KXPixelEffect::setInputImage(plat::Object* image)
{
    auto* picture = plat::objectCast<plat::PlatformImage>(image);
    // Compares identity, not content: the same picture set again keeps the cached output.
    if (picture == inputImage_.get()) return;
    inputImage_ = picture;
    cachedOutputImage_ = nullptr;
    // Called last, so that an override already sees the new input and no cached output.
    updateInputImageRelatedInfo();
}

plat::Ref<plat::Object> KXPixelEffect::outputImage() { return cachedOutputImage_; }

plat::Ref<plat::Image> KXPixelEffect::outputCGImage() { return nullptr; }

void KXPixelEffect::setAttributeForKey(const plat::Value& value, const std::string& key)
{
    effectAttributes_.set(key, value);
}

plat::Value KXPixelEffect::valueForKey(const std::string& key) const
{
    if (key.empty()) return {};
    // The optional tells "not my key" from an empty value: a reader that returns an empty value
    // still ends the lookup.
    if (std::optional<plat::Value> read = readParameterForKey(key)) return *read;
    return effectAttributes_[key];
}

void KXPixelEffect::setValueForKey(const plat::Value& value, const std::string& key)
{
    // A hook that returns true has taken the value, so it is not also stored in the dictionary.
    if (key.empty() || setParameterForKey(value, key)) return;
    setAttributeForKey(value, key);
}

plat::Ref<plat::PlatformImage> KXPixelEffect::loadImageWithNameExtension(const std::string&, const std::string&)
{
    return nullptr;
}

void KXPixelEffect::copyCocoaImageToCGBitmapContext(plat::PlatformImage*, plat::BitmapContext*) { }

bool KXPixelEffect::setParameterForKey(const plat::Value&, const std::string&) { return false; }

std::optional<plat::Value> KXPixelEffect::readParameterForKey(const std::string&) const { return std::nullopt; }
