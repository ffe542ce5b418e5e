/*
 * Supplies what pixel effects share: reading their description, storing values by key, taking an
 * input picture and turning pixels into images. A description entry names the declared inputs, and
 * these decide which keys setValueForKey may store once the class's own setters have declined
 * them. A new picture is measured first and drawn into a native pixel buffer later, when
 * refreshInputPixels is called. Stored values and new pictures drop the cached outputs, so the
 * next request for an output computes it again. Subclasses are expected to override outputCGImage,
 * since the base version merely converts a picture already cached.
 */
#include "deckcore/effects/KXPixelEffect.h"

#include "deckcore/util/graphics/NSImage+KXImageConvert.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageRep.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <new>
#include <set>

QUOR_DEFINE_CLASS(KXPixelEffect, "KXPixelEffect")

namespace {

constexpr double kMaxSide = 32767;
// The two limits work together: 32,767 × 4,096 is 134,213,632 pixels and fits under 2^27 =
// 134,217,728, while 32,767 × 4,097 does not, though both sides are allowed. As doubles, the sides
// can be multiplied without integer overflow.
constexpr double kMaxPixels = double(uint64_t(1) << 27);

// A refused key is reported once per class and key: stored values repeat at every load.
void logRefusedKey(const std::string& className, const std::string& key)
{
    static std::set<std::string> logged;
    // insert() reports false for a pair already in the set, which is shared by all effects for the
    // life of the process.
    if (!logged.insert(className + " " + key).second) return;
    plat::logFormat("%@: no parameter \"%@\"; the value is dropped", { className, key });
}

} // namespace

KXPixelEffect::~KXPixelEffect() = default;

// A missing bundle, a missing file and a file whose top level is no dictionary all give nothing,
// so callers need a single check.
std::optional<plat::Dictionary> KXPixelEffect::effectsDescription() const
{
    plat::Bundle* bundle = DeckcoreID::bundle();
    if (!bundle) return std::nullopt;
    const std::string path = bundle->pathForResource(effectDescriptionPlistName(), "plist");
    if (path.empty()) return std::nullopt;
    plat::Value list = plat::PropertyList::readFile(path);
    if (!list.isDictionary()) return std::nullopt;
    return list.asDictionary();
}

bool KXPixelEffect::takeDescriptionEntry(const std::string& name)
{
    std::optional<plat::Dictionary> description = effectsDescription();
    if (!description) return false;
    const plat::Value* entry = description->find(name);
    if (!entry || !entry->isDictionary()) return false;
    // Stored in the member because `entry` points into the local description, which ends with this
    // call. On the failing paths above, the entry taken earlier stays in place.
    effectDescription_ = entry->asDictionary();
    return true;
}

plat::Dictionary KXPixelEffect::inputEntry(const std::string& key) const
{
    const plat::Value* entry = effectDescription_.find(key);
    return entry && entry->isDictionary() ? entry->asDictionary() : plat::Dictionary();
}

double KXPixelEffect::inputLimit(const std::string& key, const char* limit, double fallback) const
{
    // Held in a local so that the reference taken from it on the next line stays valid.
    const plat::Dictionary entry = inputEntry(key);
    const plat::Value& value = entry[limit];
    // Infinity and not-a-number count as missing, so a caller can clamp with the result as long as
    // its fallback is finite.
    if (!value.isNumber() || !std::isfinite(value.asDouble())) return fallback;
    return value.asDouble();
}

bool KXPixelEffect::isDeclaredInput(const std::string& key) const
{
    for (const std::string& input : inputKeys())
        if (input == key) return true;
    return false;
}

std::string KXPixelEffect::name() const
{
    const plat::Value& name = effectDescription_[KXAttributeEffectName];
    return name.isString() ? name.asString() : std::string();
}

std::string KXPixelEffect::displayName() const
{
    const plat::Value& name = effectDescription_[KXAttributeEffectDisplayName];
    return name.isString() ? name.asString() : std::string();
}

std::vector<std::string> KXPixelEffect::inputKeys() const
{
    std::vector<std::string> keys;
    const plat::Value& inputs = effectDescription_[KXInputsAttribute];
    if (!inputs.isArray()) return keys;
    // Entries that are not strings are skipped; the rest keep the order of the list, which is also
    // the order setDefaults applies them in.
    for (const plat::Value& key : inputs.asArray())
        if (key.isString()) keys.push_back(key.asString());
    return keys;
}

std::vector<std::string> KXPixelEffect::outputKeys() const { return { "outputImage", "outputCGImage" }; }

void KXPixelEffect::setDefaults()
{
    // Goes through setValueForKey, so a default reaches the class's own setter when there is one
    // and is otherwise stored as an attribute.
    for (const std::string& key : inputKeys()) setValueForKey(inputEntry(key)[KXAttributeDefault], key);
}

// Accepts a platform picture or a Quartz image, which gets wrapped; an object of neither kind
// leaves the effect without input.
void KXPixelEffect::setInputImage(plat::Object* image)
{
    plat::Ref<plat::PlatformImage> picture = plat::objectCast<plat::PlatformImage>(image);
    if (!picture) {
        if (auto* quartz = plat::objectCast<plat::Image>(image)) {
            // Already a wrapper of this very image: nothing changed.
            auto* rep
                = inputImage_ ? plat::objectCast<plat::GraphicsImageRep>(inputImage_->bestRepresentation()) : nullptr;
            // Wrapping makes a new picture object each time, so the identity test further down
            // would miss a repeated Quartz image and throw away a valid output. Comparing the
            // wrapped image catches it.
            if (rep && rep->cgImage() == quartz) return;
            picture = quorImageWithCGImage(quartz);
        }
    }
    if (picture == inputImage_) return;
    inputImage_ = picture;
    // Needed here as well as in updateInputImageRelatedInfo, which drops the outputs only for a
    // picture with a usable size. Without this call, removing the input would leave the old output
    // cached.
    dropCachedOutputs();
    updateInputImageRelatedInfo();
}

// Builds the picture from outputCGImage, which a subclass computes. A null result is not cached,
// so the next call tries again.
plat::Ref<plat::Object> KXPixelEffect::outputImage()
{
    if (cachedOutputImage_) return cachedOutputImage_;
    plat::Ref<plat::Image> image = outputCGImage();
    if (image) cachedOutputImage_ = quorImageWithCGImage(image.get());
    return cachedOutputImage_;
}

plat::Ref<plat::Image> KXPixelEffect::outputCGImage()
{
    // Reads the cached member directly; calling outputImage() here would recurse, as that method
    // calls this one.
    auto* picture = plat::objectCast<plat::PlatformImage>(cachedOutputImage_.get());
    return picture ? quorQuartzImage(*picture) : nullptr;
}

void KXPixelEffect::setAttributeForKey(const plat::Value& value, const std::string& key)
{
    effectAttributes_.set(key, value);
    // Dropped without comparing values, so storing an equal value also costs a new computation.
    dropCachedOutputs();
}

plat::Value KXPixelEffect::valueForKey(const std::string& key) const
{
    if (key.empty()) return {};
    // Readers come before stored values. A reader that yields a null image still counts as an
    // answer, so the lookup ends there and does not go on to the attributes.
    if (std::optional<plat::Value> read = readParameterForKey(key)) return *read;
    return effectAttributes_[key];
}

void KXPixelEffect::setValueForKey(const plat::Value& value, const std::string& key)
{
    if (key.empty() || setParameterForKey(value, key)) return;
    // Only the declared inputs keep values: a stored value under a reader's name or any other
    // key must not reach the effect.
    if (!isDeclaredInput(key)) return logRefusedKey(className(), key);
    setAttributeForKey(value, key);
}

bool KXPixelEffect::setParameterForKey(const plat::Value&, const std::string&) { return false; }

std::optional<plat::Value> KXPixelEffect::readParameterForKey(const std::string& key) const
{
    // Reading an output may compute it and fill the caches, which the const signature does not
    // allow directly.
    auto* self = const_cast<KXPixelEffect*>(this);
    if (key == "outputImage") return plat::Value(self->outputImage());
    if (key == "outputCGImage") return plat::Value(self->outputCGImage());
    return std::nullopt;
}

plat::Ref<plat::PlatformImage> KXPixelEffect::loadImageWithNameExtension(
    const std::string& name, const std::string& extension)
{
    plat::Bundle* bundle = DeckcoreID::bundle();
    if (!bundle || name.empty()) return nullptr;
    const std::string path = bundle->pathForResource(name, extension);
    if (path.empty()) return nullptr;
    plat::Ref<plat::Image> bitmap = plat::Image::createWithFile(path);
    // A bitmap without area is treated like a missing file, so callers have just null to test for.
    if (!bitmap || bitmap->width() == 0 || bitmap->height() == 0) return nullptr;
    return quorImageWithCGImage(bitmap.get());
}

void KXPixelEffect::copyCocoaImageToCGBitmapContext(plat::PlatformImage* image, plat::BitmapContext* context)
{
    if (!image || !context) return;
    plat::CurrentGraphicsContextScope scope(context);
    const plat::Rect area { 0, 0, double(context->width()), double(context->height()) };
    context->saveGState();
    // Cleared first because transparent parts of the picture would otherwise show what the bitmap
    // held before.
    context->clearRect(area);
    // Stretched to the full bitmap without keeping proportions; a caller that wants them kept must
    // size the context to match.
    if (plat::ImageRep* best = image->bestRepresentation()) best->drawInRect(*context, area);
    context->restoreGState();
}

plat::Size KXPixelEffect::inputPixelSize() const
{
    plat::ImageRep* best = inputImage_ ? inputImage_->bestRepresentation() : nullptr;
    if (!best) return {};
    const plat::Size size = best->size();
    // Rounded up so that a partly covered last column or row gets its pixels: 100.2 × 50 becomes
    // 101 × 50. The comparison with 0 also turns not-a-number into 0.
    const double width = size.width > 0 ? std::ceil(size.width) : 0;
    const double height = size.height > 0 ? std::ceil(size.height) : 0;
    // Not-a-number sides fail every comparison here and give no size too.
    if (!(width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels))
        return {};
    return { width, height };
}

void KXPixelEffect::updateInputImageRelatedInfo()
{
    // A zero size marks the input as unusable. The old pixels are then left in their buffer, and
    // refreshInputPixels refuses on the size before it looks at them.
    imageSize_ = inputPixelSize();
    if (imageSize_.width > 0) {
        dropCachedOutputs();
        shouldUpdateImagePixels_ = true;
    }
}

// The three results are set once a measured input exists, even if drawing then fails, so callers
// must check the return value first. The buffer does not shrink after a smaller picture; loops
// must use the returned height and row length, not the vector's size.
bool KXPixelEffect::refreshInputPixels(size_t& width, size_t& height, size_t& rowBytes)
{
    if (!inputImage() || imageSize_.width <= 0 || imageSize_.height <= 0) return false;
    width = size_t(imageSize_.width), height = size_t(imageSize_.height);
    // A width of 5 needs 20 bytes and gets a row of 32: 4 × 5 + 15 = 35, rounded down to a
    // multiple of 16.
    rowBytes = bytesPerRowForWidth(width);
    if (shouldUpdateImagePixels_ || inputPixels_.size() < rowBytes * height) {
        if (!drawInputIntoBuffer(inputPixels_, width, height)) return false;
        // Cleared only after a successful drawing, so a failure is tried again at the next call.
        shouldUpdateImagePixels_ = false;
    }
    return true;
}

// Draws straight into the vector's memory through a temporary bitmap context. The caller makes
// sure there is an input, because the copy step does nothing without one.
bool KXPixelEffect::drawInputIntoBuffer(std::vector<uint8_t>& buffer, size_t width, size_t height) const
{
    const size_t rowBytes = bytesPerRowForWidth(width);
    try {
        // Must come before the context is created: growing the vector can move its storage and
        // leave the context with a dangling pointer. Running out of memory is reported as false.
        if (buffer.size() < rowBytes * height) buffer.resize(rowBytes * height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    plat::Ref<plat::BitmapContext> context = plat::BitmapContext::create(
        buffer.data(), width, height, 8, rowBytes, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!context) return false;
    copyCocoaImageToCGBitmapContext(inputImage_.get(), context.get());
    // Finishes pending drawing before the caller reads the bytes.
    context->flush();
    return true;
}

plat::Ref<plat::Image> KXPixelEffect::imageWithNativePixels(std::vector<uint8_t> pixels, size_t width, size_t height)
{
    const size_t rowBytes = bytesPerRowForWidth(width);
    // Trims a buffer that had grown for a larger picture, so the data is exactly rows times
    // height; a shorter one is filled up with zeros.
    pixels.resize(rowBytes * height);
    return plat::Image::create(width, height, 8, 32, rowBytes, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native,
        plat::DataProvider::createWithData(plat::Data(std::move(pixels))), {}, false);
}
