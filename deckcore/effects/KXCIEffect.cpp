/*
 * Runs a named platform filter as an effect. setValueForKey passes on the parameters that
 * setFilter collected and drops the cached output. filteredImage runs the filter: it may extend
 * the picture's edges first, cuts the result back, then hands it to compositeOutputCIImage, which
 * KXMaskCIEffect overrides to lay it over the source. setInputImage turns a picture into a filter
 * image, and outputImage and outputCGImage draw on the representation that outputImageRep makes
 * from it on demand. At library load two registrars join the effect registry; their
 * registerObjects adds an effect for each name in a description list.
 */
#include "deckcore/effects/KXCIEffect.h"

#include "deckcore/effects/KXCINoiseFilter.h"
#include "deckcore/render/KXCoreGraphicsImageRep.h"
#include "deckcore/util/coding/NSObject+EXValue.h"
#include "deckcore/util/graphics/NSBitmapImageRep+KXExtensions.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/FilterImageRep.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

QUOR_DEFINE_CLASS(KXCIEffect, "KXCIEffect")
QUOR_DEFINE_CLASS(KXMaskCIEffect, "KXMaskCIEffect")
QUOR_DEFINE_CLASS(KXCIEffectsRegistrar, "KXCIEffectsRegistrar")
QUOR_DEFINE_CLASS(KXMaskCIEffectsRegistrar, "KXMaskCIEffectsRegistrar")

namespace {

constexpr const char* kColorControls = "CIColorControls";
// The effect answers this key itself; it never reaches the filter.
constexpr const char* kNormalizationKey = "imageNormalization";
// Pictures wider or taller than this make no input: the filters take nothing larger.
constexpr int64_t kMaxSide = 32768;

// A description list, read until it is found and then kept.
struct Description {
    const char* name;
    std::optional<plat::Dictionary> read;

    // The pointer leads into the kept dictionary, so it holds until resetDescriptionsForTesting
    // empties it. A failed read is not kept: the answer is null and the next call asks again.
    const plat::Dictionary* get()
    {
        if (!read) {
            plat::Value found = DeckcoreID::extraDictionaryNamed(name);
            if (found.isDictionary()) read = found.asDictionary();
        }
        return read ? &*read : nullptr;
    }
};

// A function-local static is made on first use, so the list is ready even when a registrar asks
// while the library's globals are still being set up.
Description& effectsList()
{
    static Description list { "CIEffects", std::nullopt };
    return list;
}

Description& maskEffectsList()
{
    static Description list { "CIMaskEffects", std::nullopt };
    return list;
}

// A missing list, a missing name and an entry that is no dictionary all give null, so callers need
// one test.
const plat::Dictionary* entryIn(const plat::Dictionary* description, const std::string& name)
{
    const plat::Value* entry = description ? description->find(name) : nullptr;
    return entry && entry->isDictionary() ? &entry->asDictionary() : nullptr;
}

// A key the effect refuses is logged once per effect name and key.
void refuseKey(const std::string& name, const std::string& key)
{
    static std::mutex lock;
    static std::set<std::string> logged;
    {
        std::lock_guard guard(lock);
        if (!logged.insert(name + " " + key).second) return;
    }
    plat::logFormat("%@: no parameter \"%@\" takes a value", { name, key });
}

struct Pixels {
    int64_t width = 0, height = 0;
    std::vector<uint32_t> words; // premultiplied native, rows top first
};

// The representation drawn at the origin into native premultiplied pixels of `width` × `height`.
std::optional<Pixels> drawnPixels(const plat::ImageRep& rep, int64_t width, int64_t height)
{
    // Both sides are bounded before the multiplication, which keeps the word count within 32768 ×
    // 32768 = 2^30.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    // Starts as transparent black, so whatever the representation leaves unpainted stays clear.
    Pixels pixels { width, height, std::vector<uint32_t>(size_t(width) * size_t(height), 0) };
    plat::Ref<plat::BitmapContext> context = plat::BitmapContext::create(pixels.words.data(), size_t(width),
        size_t(height), 8, size_t(width) * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!context) return std::nullopt;
    if (!rep.drawInRect(*context, { 0, 0, double(width), double(height) })) return std::nullopt;
    // The context draws into pixels.words itself; flushing finishes the drawing before the words
    // are used.
    context->flush();
    return pixels;
}

// The pixel size of a representation: its pixel count, else its size in points rounded up.
void measure(const plat::ImageRep& rep, int64_t& width, int64_t& height)
{
    // fmax turns a negative or undefined size into 0, which drawnPixels then refuses; 10.2 points
    // become 11 pixels.
    width = rep.pixelsWide() > 0 ? rep.pixelsWide() : int64_t(std::ceil(std::fmax(rep.size().width, 0)));
    height = rep.pixelsHigh() > 0 ? rep.pixelsHigh() : int64_t(std::ceil(std::fmax(rep.size().height, 0)));
}

plat::Ref<plat::FilterImage> filterImageOf(const Pixels& pixels)
{
    return plat::FilterImage::createWithPixels({ 0, 0, double(pixels.width), double(pixels.height) }, pixels.words);
}

// Any of the three picture kinds as native premultiplied pixels (a picture's best
// representation, drawn at its pixel size).
std::optional<Pixels> pixelsOfPicture(plat::Object* image)
{
    if (auto* filtered = plat::objectCast<plat::FilterImage>(image)) {
        if (filtered->isEndless() || filtered->pixelsWide() == 0 || filtered->pixelsHigh() == 0) return std::nullopt;
        return Pixels { int64_t(filtered->pixelsWide()), int64_t(filtered->pixelsHigh()),
            filtered->copyPremultipliedPixels() };
    }
    if (auto* quartz = plat::objectCast<plat::Image>(image)) {
        auto width = int64_t(quartz->width()), height = int64_t(quartz->height());
        if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
        return Pixels { width, height, quartz->copyPremultipliedPixels() };
    }
    if (auto* picture = plat::objectCast<plat::PlatformImage>(image)) {
        plat::ImageRep* rep = picture->bestRepresentation();
        if (!rep) return std::nullopt;
        int64_t width = 0, height = 0;
        measure(*rep, width, height);
        return drawnPixels(*rep, width, height);
    }
    return std::nullopt;
}

// The plain input of every filter but the colour controls: the first bitmap of a platform image,
// else its first filter image, else a bitmap copy of its best representation; a filter image or
// a Quartz image as it is.
plat::Ref<plat::FilterImage> plainInputOf(plat::Object* image)
{
    if (auto* filtered = plat::objectCast<plat::FilterImage>(image))
        return filtered->isEndless() ? nullptr : plat::Ref<plat::FilterImage>(filtered);
    auto* picture = plat::objectCast<plat::PlatformImage>(image);
    if (!picture) {
        std::optional<Pixels> pixels = pixelsOfPicture(image);
        return pixels ? filterImageOf(*pixels) : nullptr;
    }
    // The first bitmap decides: when it cannot be drawn the answer is null, and the later choices
    // are not tried.
    for (const plat::Ref<plat::ImageRep>& rep : picture->representations())
        if (auto* bitmap = plat::objectCast<plat::BitmapImageRep>(rep.get())) {
            std::optional<Pixels> pixels = drawnPixels(*bitmap, bitmap->pixelsWide(), bitmap->pixelsHigh());
            return pixels ? filterImageOf(*pixels) : nullptr;
        }
    for (const plat::Ref<plat::ImageRep>& rep : picture->representations())
        if (auto* filtered = plat::objectCast<plat::FilterImageRep>(rep.get())) return filtered->filterImage();
    plat::ImageRep* best = picture->bestRepresentation();
    if (!best) return nullptr;
    int64_t width = 0, height = 0;
    measure(*best, width, height);
    // Checked before the copy is made, so an oversized picture costs no bitmap.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    plat::Ref<plat::BitmapImageRep> copy = quorRGBA8888BitmapRepresentationFromImageRepresentation(best);
    if (!copy) return nullptr;
    std::optional<Pixels> pixels = drawnPixels(*copy, copy->pixelsWide(), copy->pixelsHigh());
    return pixels ? filterImageOf(*pixels) : nullptr;
}

plat::Ref<plat::Image> imageOfPixels(int64_t width, int64_t height, std::vector<uint32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    // The words are copied byte for byte in the machine's order, which BitmapInfo::Native tells
    // the image to expect.
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return plat::Image::create(size_t(width), size_t(height), 8, 32, size_t(width) * 4, plat::ColorSpace::deviceRGB(),
        plat::BitmapInfo::Native, plat::DataProvider::createWithData(plat::Data(std::move(bytes))));
}

} // namespace

// MARK: - Making and describing

KXCIEffect::~KXCIEffect() = default;

// False leaves the effect without a filter, and the factories then answer null. The keys are
// appended to parameterKeys_, so this is meant to run once, on a new effect.
bool KXCIEffect::setFilter(const std::string& name)
{
    filter_ = plat::Filter::filterWithName(name);
    if (!filter_) return false;
    // The parameters: every input but the pictures, which only filtering sets.
    plat::Dictionary described = filter_->attributes();
    for (const std::string& key : filter_->inputKeys()) {
        const plat::Value* entry = described.find(key);
        const plat::Value* kind
            = entry && entry->isDictionary() ? entry->asDictionary().find(plat::FilterAttributeClass) : nullptr;
        // A key with no class described counts as a parameter; only one described as a picture is
        // left out.
        if (kind && kind->isString() && kind->asString() == "CIImage") continue;
        parameterKeys_.push_back(key);
    }
    return true;
}

plat::Ref<KXCIEffect> KXCIEffect::initWithName(const std::string& name)
{
    auto effect = plat::make<KXCIEffect>();
    return effect->setFilter(name) ? effect : nullptr;
}

const plat::Dictionary* KXCIEffect::effectsDescription() { return effectsList().get(); }

// Pointers got from effectsDescription before this call dangle afterwards.
void KXCIEffect::resetDescriptionsForTesting()
{
    effectsList().read.reset();
    maskEffectsList().read.reset();
    KXCINoiseFilter::resetDescriptionForTesting();
}

// The lookup goes by the filter's name. KXMaskCIEffect has its own version, which looks in the
// mask list.
const plat::Dictionary* KXCIEffect::descriptionEntry() const { return entryIn(effectsDescription(), name()); }

plat::Value KXCIEffect::convertAttribute(const plat::Value& value, const std::string& key)
{
    // Stored centres are points (a dictionary, a pair of numbers or a boxed point); a vector is
    // already what the filter takes, and anything else is the filter's to refuse.
    if (key != "inputCenter") return value;
    if (!(value.isDictionary() || value.isArray() || value.kind() == plat::Value::Kind::Point)) return value;
    return plat::Value(plat::Vector::createWithPoint(extraPointValue(value)));
}

plat::Value KXCIEffect::convertedAttribute(const plat::Value& value, const std::string& key) const
{
    return convertAttribute(value, key);
}

std::string KXCIEffect::name() const { return filter_ ? filter_->name() : KXEffect::name(); }

plat::Dictionary KXCIEffect::attributes() const { return filter_ ? filter_->attributes() : plat::Dictionary {}; }

std::vector<std::string> KXCIEffect::inputKeys() const
{
    std::vector<std::string> keys { kNormalizationKey };
    if (filter_)
        for (const std::string& key : filter_->inputKeys()) keys.push_back(key);
    return keys;
}

std::vector<std::string> KXCIEffect::outputKeys() const
{
    std::vector<std::string> keys { "outputImage", "outputCGImage" };
    if (filter_)
        for (const std::string& key : filter_->outputKeys()) keys.push_back(key);
    return keys;
}

void KXCIEffect::setDefaults()
{
    if (!filter_) return;
    // The filter's defaults come first and the entry's values go over them through setValueForKey,
    // so an entry's key that the filter lacks is logged and skipped. The filter's defaults do not
    // touch imageNormalization_: it changes here only when the entry names it.
    filter_->setDefaults();
    outputImageRep_ = nullptr;
    if (const plat::Dictionary* entry = descriptionEntry())
        for (const auto& [key, value] : *entry) setValueForKey(value, key);
}

// MARK: - Keys

plat::Value KXCIEffect::valueForKey(const std::string& key) const
{
    if (key == kNormalizationKey) return plat::Value(imageNormalization_);
    // Picture keys can be read though not set: KXMaskCIEffect gets the filter's current input this
    // way.
    return filter_ ? filter_->valueForKey(key) : plat::Value();
}

void KXCIEffect::setValueForKey(const plat::Value& value, const std::string& key)
{
    if (key == kNormalizationKey) {
        // A switch: numbers and booleans only.
        if (value.isNumber())
            setImageNormalization(value.asBool());
        else
            refuseKey(name(), key);
        return;
    }
    // parameterKeys_ leaves out the pictures, so a caller cannot replace the input that
    // filteredImage puts in.
    if (!filter_ || std::find(parameterKeys_.begin(), parameterKeys_.end(), key) == parameterKeys_.end())
        return refuseKey(name(), key);
    filter_->setValueForKey(value, key);
    outputImageRep_ = nullptr;
}

void KXCIEffect::setImageNormalization(bool flag)
{
    // Setting the same value again keeps the cached output.
    if (flag == imageNormalization_) return;
    imageNormalization_ = flag;
    outputImageRep_ = nullptr;
}

// MARK: - Filtering

plat::Ref<plat::FilterImage> KXCIEffect::filteredImage(plat::FilterImage* image)
{
    if (!image || !filter_) return nullptr;
    plat::Ref<plat::FilterImage> result;
    bool normalized = false;
    // Clamping repeats the edge pixels outwards without end, so a filter that looks at neighbours,
    // such as a blur, does not mix transparency in at the border. Should clamping fail, the bare
    // picture goes in.
    if (imageNormalization_) {
        if (!affineClampFilter_) affineClampFilter_ = plat::Filter::filterWithName("CIAffineClamp");
        plat::Ref<plat::FilterImage> clamped;
        if (affineClampFilter_) {
            affineClampFilter_->setValueForKey(plat::Value(image), "inputImage");
            clamped = affineClampFilter_->outputImage();
        }
        filter_->setValueForKey(plat::Value(clamped ? clamped.get() : image), "inputImage");
        result = filter_->outputImage();
        normalized = result != nullptr;
    }
    // Reached without normalization, or when the normalized run gave nothing: the filter then gets
    // a try with the plain picture.
    if (!result) {
        filter_->setValueForKey(plat::Value(image), "inputImage");
        result = filter_->outputImage();
    }
    // A clamped input can make the result endless; cutting to the picture's extent gives a 100 ×
    // 80 input an output of at most 100 × 80. This comes before the compositing, which lays the
    // cut result over the source.
    if (normalized) result = cropImageToRect(result.get(), image->extent());
    // compositeOutputCIImage reads this field to learn the unclamped picture. The old value is put
    // back afterwards, so that a nested call does not lose the outer one's picture.
    plat::FilterImage* outer = imageBeingFiltered_;
    imageBeingFiltered_ = image;
    result = compositeOutputCIImage(result.get());
    imageBeingFiltered_ = outer;
    return result;
}

plat::Ref<plat::FilterImage> KXCIEffect::effectImageForContextImage(plat::FilterImage* image)
{
    return filteredImage(image);
}

plat::Ref<plat::FilterImage> KXCIEffect::cropImageToRect(plat::FilterImage* image, plat::Rect rect)
{
    if (!image || plat::rectIsEmpty(rect)) return nullptr;
    if (!cropFilter_) cropFilter_ = plat::Filter::filterWithName("CICrop");
    if (!cropFilter_) return nullptr;
    cropFilter_->setValueForKey(plat::Value(image), "inputImage");
    cropFilter_->setValueForKey(plat::Value(plat::Vector::createWithRect(rect)), "inputRectangle");
    return cropFilter_->outputImage();
}

// The step a subclass replaces to finish the filter's result; here it passes through, null
// included.
plat::Ref<plat::FilterImage> KXCIEffect::compositeOutputCIImage(plat::FilterImage* image)
{
    return plat::Ref<plat::FilterImage>(image);
}

// MARK: - The plain-image road

void KXCIEffect::setInputImage(plat::Object* image)
{
    // inputImage_ holds the converted picture, so this catches a filter image given again, not a
    // platform image, which is converted anew. Null goes on, and clears the input, the mask and
    // the output.
    if (image && image == inputImage_.get()) return;
    plat::Ref<plat::FilterImage> input;
    std::vector<uint8_t> mask;
    if (image && filter_ && filter_->name() == kColorControls) {
        // The colour adjustment sees straight colours: the picture is unpremultiplied into an
        // opaque input, and its alpha is kept apart to cut the output again.
        if (std::optional<Pixels> pixels = pixelsOfPicture(image)) {
            mask.resize(pixels->words.size());
            for (size_t i = 0; i < pixels->words.size(); ++i) {
                uint32_t p = pixels->words[i];
                uint32_t alpha = p >> 24;
                mask[i] = uint8_t(alpha);
                // Divides the alpha out with rounding: a channel of 64 under alpha 128 gives (64 ×
                // 255 + 64) / 128 = 128. The cap holds channels larger than their alpha, and a
                // clear pixel becomes opaque black, which its mask value of 0 removes later.
                auto straight = [&](int shift) -> uint32_t {
                    uint32_t c = (p >> shift) & 255;
                    return alpha ? std::min<uint32_t>(255, (c * 255 + alpha / 2) / alpha) : 0;
                };
                pixels->words[i] = 0xFF000000u | straight(16) << 16 | straight(8) << 8 | straight(0);
            }
            input = filterImageOf(*pixels);
        }
        if (!input) mask.clear();
    } else if (image) {
        input = plainInputOf(image);
    }
    inputImage_ = input;
    inputImageMask_ = std::move(mask);
    outputImageRep_ = nullptr;
    outputRepIsBitmap_ = false;
}

plat::ImageRep* KXCIEffect::outputImageRep()
{
    if (!inputImage_) return nullptr;
    // Kept until the input, a parameter or the normalization changes. A failure below is not kept,
    // so the next call filters again.
    if (outputImageRep_) return outputImageRep_.get();
    plat::Ref<plat::FilterImage> filtered = filteredImage(inputImage_.get());
    if (!filtered || filtered->isEndless()) return nullptr;
    const size_t width = filtered->pixelsWide(), height = filtered->pixelsHigh();
    // The mask pairs with the output by position, so it is used only when the filter kept the
    // size; otherwise the output stays uncut.
    if (!inputImageMask_.empty() && width == inputImage_->pixelsWide() && height == inputImage_->pixelsHigh()) {
        // Cut by the kept alpha: every premultiplied channel scaled by the pixel's coverage.
        std::vector<uint32_t> words = filtered->copyPremultipliedPixels();
        for (size_t i = 0; i < words.size() && i < inputImageMask_.size(); ++i) {
            uint32_t p = words[i], coverage = inputImageMask_[i], cut = 0;
            // Alpha is scaled with the colours, so the pixel stays premultiplied. Adding 127
            // rounds: 200 under a coverage of 128 gives 25727 / 255 = 100, and a coverage of 255
            // changes nothing.
            for (int shift = 0; shift < 32; shift += 8) cut |= ((((p >> shift) & 255) * coverage + 127) / 255) << shift;
            words[i] = cut;
        }
        plat::Ref<plat::Image> image = imageOfPixels(int64_t(width), int64_t(height), std::move(words));
        outputImageRep_ = image ? KXCoreGraphicsImageRep::create(image.get()) : nullptr;
    } else {
        // Holds the filter's result rather than a bitmap; outputCGImage asks for the bitmap when
        // one is needed.
        outputImageRep_ = plat::FilterImageRep::create(filtered.get());
    }
    outputRepIsBitmap_ = false;
    return outputImageRep_.get();
}

plat::Ref<plat::Object> KXCIEffect::outputImage()
{
    plat::ImageRep* rep = outputImageRep();
    if (!rep) return nullptr;
    // The new image shares the cached representation. outputCGImage later puts another object in
    // the cache and leaves this one alone, so an image handed out keeps what it had.
    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::create(rep->size());
    image->addRepresentation(plat::Ref<plat::ImageRep>(rep));
    return image;
}

plat::Ref<plat::Image> KXCIEffect::outputCGImage()
{
    plat::ImageRep* rep = outputImageRep();
    if (!rep) return nullptr;
    if (!outputRepIsBitmap_) {
        plat::Ref<plat::BitmapImageRep> bitmap = quorRGBA8888BitmapRepresentationFromImageRepresentation(rep);
        if (!bitmap) return nullptr;
        // The bitmap takes the place of the cached representation, so the conversion is done once
        // per output, and outputImage then hands out the bitmap too.
        outputImageRep_ = bitmap;
        outputRepIsBitmap_ = true;
    }
    auto* bitmap = plat::objectCast<plat::BitmapImageRep>(outputImageRep_.get());
    return bitmap ? quorCGImage(*bitmap) : nullptr;
}

// MARK: - Over the source

plat::Ref<KXMaskCIEffect> KXMaskCIEffect::initWithName(const std::string& name)
{
    auto effect = plat::make<KXMaskCIEffect>();
    return effect->setFilter(name) ? effect : nullptr;
}

const plat::Dictionary* KXMaskCIEffect::effectsDescription() { return maskEffectsList().get(); }

const plat::Dictionary* KXMaskCIEffect::descriptionEntry() const { return entryIn(effectsDescription(), name()); }

plat::Ref<plat::FilterImage> KXMaskCIEffect::compositeOutputCIImage(plat::FilterImage* image)
{
    plat::Ref<plat::FilterImage> output(image);
    auto* under = filter() ? valueForKey("inputImage").asObject<plat::FilterImage>() : nullptr;
    if (!output || !under) return output;
    if (!compositeFilter_) compositeFilter_ = plat::Filter::filterWithName("CISourceOverCompositing");
    if (!compositeFilter_) return output;
    compositeFilter_->setValueForKey(plat::Value(output), "inputImage");
    compositeFilter_->setValueForKey(plat::Value(under), "inputBackgroundImage");
    plat::Ref<plat::FilterImage> composite = compositeFilter_->outputImage();
    if (!composite) return output;
    // The filter's input may be the clamped, endless picture: the cut follows the picture given.
    const plat::FilterImage* given = imageBeingFiltered() ? imageBeingFiltered() : under;
    // An endless picture is cut to its pixelExtent, since its extent would cut nothing.
    plat::Rect cut = given->isEndless() ? given->pixelExtent() : given->extent();
    plat::Ref<plat::FilterImage> cropped = cropImageToRect(composite.get(), cut);
    return cropped ? cropped : output;
}

// MARK: - Registrars

namespace {

// The description must not be null; both callers check first. One constructor serves the whole
// list and makes an effect from its name, so the entries' values are not read here but later, in
// setDefaults.
void registerDescribed(const plat::Dictionary* description, const char* category,
    std::function<plat::Ref<plat::Object>(const std::string&)> make)
{
    plat::Ref<KXObjectConstructor> constructor = KXObjectConstructor::withFunction(std::move(make));
    plat::Array categories { plat::Value(category) };
    plat::Dictionary attributes { { KXObjectCategoriesKey, plat::Value(std::move(categories)) } };
    for (const auto& [name, entry] : *description) KXEffect::registerEffectName(name, constructor.get(), attributes);
}

} // namespace

void KXCIEffectsRegistrar::load()
{
    // A function-local static is set up once, so a second call registers nothing more, and it
    // keeps a reference to the registrar for the life of the process.
    static const plat::Ref<KXCIEffectsRegistrar> registrar = [] {
        auto made = plat::make<KXCIEffectsRegistrar>();
        KXEffect::registerRegistrar(made.get());
        return made;
    }();
    (void)registrar;
}

void KXCIEffectsRegistrar::registerObjects()
{
    // The flag goes up only after the whole list was registered, so later calls do not hand the
    // names over again.
    if (registered_) return;
    // Runs before the list is looked for, and so again on each call until the list is found.
    KXCINoiseFilter::registerFilter();
    // Without its list the family registers nothing and looks again at the next query.
    const plat::Dictionary* description = KXCIEffect::effectsDescription();
    if (!description) return;
    registerDescribed(description, KXCIEffectsCategory,
        [](const std::string& name) -> plat::Ref<plat::Object> { return KXCIEffect::initWithName(name); });
    registered_ = true;
}

void KXMaskCIEffectsRegistrar::load()
{
    static const plat::Ref<KXMaskCIEffectsRegistrar> registrar = [] {
        auto made = plat::make<KXMaskCIEffectsRegistrar>();
        KXEffect::registerRegistrar(made.get());
        return made;
    }();
    (void)registrar;
}

void KXMaskCIEffectsRegistrar::registerObjects()
{
    if (registered_) return;
    const plat::Dictionary* description = KXMaskCIEffect::effectsDescription();
    // registered_ stays false, so a later call looks for the mask list again.
    if (!description) return;
    registerDescribed(description, KXMaskCIEffectsCategory,
        [](const std::string& name) -> plat::Ref<plat::Object> { return KXMaskCIEffect::initWithName(name); });
    registered_ = true;
}

namespace {

// The two families join the effect registry when the library loads.
[[maybe_unused]] const bool joined = (KXCIEffectsRegistrar::load(), KXMaskCIEffectsRegistrar::load(), true);

} // namespace
