// Core Image effects: the families' names, the keys that take values (only the switch and the
// filter's parameters), normalisation keeping a blur's extent, the mask variant cut to the given
// picture, stored centres, the plain-image road with the colour controls' split, the noise
// filter, and hostile values, pictures and missing lists.
#include "deckcore/effects/KXCIEffect.h"
#include "deckcore/effects/KXCINoiseFilter.h"
#include "deckcore/util/coding/NSDictionary+EXValue.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/CoreResourceOverride.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

using plat::Value;

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// A picture of `width` × `height` pixels, rows top first: opaque red on the left half, half-covered
// blue on the right, one transparent pixel at the top left.
std::vector<uint32_t> fixturePixels(int width, int height)
{
    std::vector<uint32_t> pixels(size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y * width + x)] = x < width / 2 ? argb(255, 200, 40, 0) : argb(128, 0, 20, 100);
    pixels[0] = 0;
    return pixels;
}

plat::Ref<plat::FilterImage> fixtureImage(int width, int height, plat::Point origin = { 0, 0 })
{
    return plat::FilterImage::createWithPixels(
        { origin.x, origin.y, double(width), double(height) }, fixturePixels(width, height));
}

plat::Ref<plat::Image> quartzImage(int width, int height, const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return plat::Image::create(size_t(width), size_t(height), 8, 32, size_t(width) * 4, plat::ColorSpace::deviceRGB(),
        plat::BitmapInfo::Native, plat::DataProvider::createWithData(plat::Data(std::move(bytes))));
}

plat::Ref<KXCIEffect> ciEffect(const std::string& name)
{
    auto effect = plat::objectCast<KXCIEffect>(KXEffect::effectWithName(name));
    if (effect) effect->setDefaults();
    return effect;
}

int largestChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            largest = std::max(largest, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
    return largest;
}

std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(CIEffect, EveryListedNameMakesAnEffectOfItsFamily)
{
    plat::AutoreleasePool pool;
    std::vector<std::string> plain = sorted(KXEffect::effectNamesInCategory(KXCIEffectsCategory));
    std::vector<std::string> mask = sorted(KXEffect::effectNamesInCategory(KXMaskCIEffectsCategory));
    EXPECT_EQ(mask, (std::vector<std::string> { "CIMotionBlur", "CIZoomBlur" }));
    EXPECT_EQ(plain.size(), 23u);
    for (const char* name :
        { "CIGaussianBlur", "CIColorControls", "CIColorInvert", "CITwirlDistortion", "KXCINoiseFilter" })
        EXPECT_TRUE(std::binary_search(plain.begin(), plain.end(), name)) << name;
    plain.insert(plain.end(), mask.begin(), mask.end());
    for (const std::string& name : plain) {
        plat::Ref<KXEffect> effect = KXEffect::effectWithName(name);
        ASSERT_TRUE(plat::objectCast<KXCIEffect>(effect.get())) << name;
        EXPECT_EQ(effect->name(), name);
        bool masked = std::find(mask.begin(), mask.end(), name) != mask.end();
        EXPECT_EQ(plat::objectCast<KXMaskCIEffect>(effect.get()) != nullptr, masked) << name;
        EXPECT_EQ(effect->category(), masked ? KXMaskCIEffectsCategory : KXCIEffectsCategory);
        EXPECT_NE(effect->displayName(), name) << "no text in Effects.strings";
    }
    EXPECT_EQ(KXEffect::localizedNameForEffectName("CIGaussianBlur"), "Gaussian Blur");
    // Not on the lists, or no filter at all: no effect.
    EXPECT_FALSE(KXEffect::effectWithName("CISourceOverCompositing"));
    EXPECT_FALSE(KXCIEffect::initWithName("CINoSuchFilter"));
}

TEST(CIEffect, OnlyTheSwitchAndTheFilterParametersTakeValues)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXCIEffect> effect = ciEffect("CIGaussianBlur");
    ASSERT_TRUE(effect);
    std::vector<std::string> inputs = effect->inputKeys();
    ASSERT_GE(inputs.size(), 3u);
    EXPECT_EQ(inputs[0], "imageNormalization");
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), "inputRadius"), inputs.end());
    EXPECT_EQ(effect->outputKeys(), (std::vector<std::string> { "outputImage", "outputCGImage", "outputImage" }));
    EXPECT_EQ(effect->attributes()["CIAttributeFilterName"].asString(), "CIGaussianBlur");

    // The switch is the effect's own: the filter does not see it.
    EXPECT_TRUE(effect->valueForKey("imageNormalization").isBool());
    effect->setValueForKey(Value(true), "imageNormalization");
    EXPECT_TRUE(effect->imageNormalization());
    EXPECT_TRUE(effect->valueForKey("imageNormalization").asBool());
    EXPECT_TRUE(effect->filter()->valueForKey("imageNormalization").isNull());
    effect->setValueForKey(Value("yes"), "imageNormalization");
    EXPECT_TRUE(effect->imageNormalization());

    effect->setValueForKey(Value(3.0), "inputRadius");
    EXPECT_EQ(effect->valueForKey("inputRadius").asDouble(), 3.0);

    // Stored values under the names of pictures and operations reach nothing (they once made a
    // number the input picture, or recursed through "attributes").
    auto picture = fixtureImage(4, 4);
    for (const char* key : { "inputImage", "attributes", "outputImage", "name", "setDefaults", "inputNothing" }) {
        SCOPED_TRACE(key);
        effect->setValueForKey(Value(7), key);
        effect->setValueForKey(Value(picture), key);
        effect->setValueForKey(Value(plat::Dictionary { { "attributes", Value(plat::Dictionary {}) } }), key);
    }
    EXPECT_TRUE(effect->valueForKey("inputImage").isNull());
    EXPECT_EQ(effect->valueForKey("inputRadius").asDouble(), 3.0);
    EXPECT_EQ(effect->name(), "CIGaussianBlur");
}

TEST(CIEffect, HostileValuesGiveNoOutputOrAreRefused)
{
    plat::AutoreleasePool pool;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        const char* key;
        Value value;
        bool output; // whether the filtered picture still comes
    } rows[] = {
        { "CIGaussianBlur", "inputRadius", Value(nan), false },
        { "CIGaussianBlur", "inputRadius", Value(1e300), false },
        { "CIGaussianBlur", "inputRadius", Value("ten"), true }, // refused: the radius stays
        { "CIGaussianBlur", "inputRadius", Value(plat::Array { Value(1), Value(2) }), true },
        // A stored point reads a coordinate that is no number as 0; a vector keeps it, and the
        // filter then makes nothing.
        { "CITwirlDistortion", "inputCenter", Value(plat::Dictionary { { "x", Value(nan) }, { "y", Value(1) } }),
            true },
        { "CITwirlDistortion", "inputCenter", Value(plat::Vector::create(nan, 1)), false },
        { "CITwirlDistortion", "inputCenter", Value("{1, 2}"), true },
        { "CIPixellate", "inputScale", Value(0), false },
        { "CIDiscBlur", "inputRadius", Value(5000), false },
    };
    auto picture = fixtureImage(6, 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.key);
        plat::Ref<KXCIEffect> effect = ciEffect(row.name);
        ASSERT_TRUE(effect);
        effect->setAttributes(plat::Dictionary { { row.key, row.value } });
        EXPECT_EQ(effect->effectImageForContextImage(picture.get()) != nullptr, row.output);
        effect->setImageNormalization(true);
        EXPECT_EQ(effect->effectImageForContextImage(picture.get()) != nullptr, row.output);
    }
}

TEST(CIEffect, NormalisationKeepsTheInputsExtent)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXCIEffect> blur = ciEffect("CIGaussianBlur");
    ASSERT_TRUE(blur);
    blur->setValueForKey(Value(2.0), "inputRadius");
    auto picture = fixtureImage(10, 8, { -3, 5 });
    plat::Ref<plat::FilterImage> grown = blur->effectImageForContextImage(picture.get());
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->extent(), (plat::Rect { -9, -1, 22, 20 }));

    blur->setImageNormalization(true);
    plat::Ref<plat::FilterImage> kept = blur->effectImageForContextImage(picture.get());
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isEndless());
    EXPECT_EQ(kept->extent(), picture->extent());
    // The edges repeated outwards: a picture of one colour keeps it up to its border, where the
    // plain blur fades out.
    auto uniform = plat::FilterImage::createWithColor({ 0, 0, 8, 8 }, 0.5, 0.25, 0, 1);
    std::vector<uint32_t> edge = blur->effectImageForContextImage(uniform.get())->copyPremultipliedPixels();
    EXPECT_LE(largestChannelDifference({ edge.front(), edge.back() },
                  { uniform->copyPremultipliedPixels().front(), uniform->copyPremultipliedPixels().back() }),
        1);

    EXPECT_FALSE(blur->effectImageForContextImage(nullptr));
    EXPECT_FALSE(blur->cropImageToRect(picture.get(), { 0, 0, 0, 4 }));
    EXPECT_FALSE(blur->cropImageToRect(nullptr, { 0, 0, 4, 4 }));
    plat::Ref<plat::FilterImage> part = blur->cropImageToRect(picture.get(), { 0, 6, 2, 2 });
    ASSERT_TRUE(part);
    EXPECT_EQ(part->extent(), (plat::Rect { 0, 6, 2, 2 }));
}

TEST(CIEffect, TheMaskVariantLaysItsOutputOverTheGivenPictureCutToThatPicture)
{
    plat::AutoreleasePool pool;
    auto mask = plat::objectCast<KXMaskCIEffect>(KXEffect::effectWithName("CIMotionBlur"));
    ASSERT_TRUE(mask);
    mask->setDefaults();
    mask->setValueForKey(Value(3.0), "inputRadius");
    // Before any filtering the filter has no input: the output passes unchanged.
    auto alone = fixtureImage(3, 3);
    EXPECT_EQ(mask->compositeOutputCIImage(alone.get()).get(), alone.get());

    auto picture = fixtureImage(12, 6, { 2, 3 });
    for (bool normalized : { false, true }) {
        SCOPED_TRACE(normalized);
        mask->setImageNormalization(normalized);
        plat::Ref<plat::FilterImage> out = mask->effectImageForContextImage(picture.get());
        ASSERT_TRUE(out);
        // Normalised, the filter's input is the endless clamped picture: the cut still follows
        // the picture given, so the result is finite and as large as it.
        EXPECT_FALSE(out->isEndless());
        EXPECT_EQ(out->extent(), picture->extent());
        // Opaque source pixels stay opaque under the laid-over blur.
        std::vector<uint32_t> pixels = out->copyPremultipliedPixels();
        EXPECT_EQ(pixels[size_t(3 * 12 + 1)] >> 24, 255u);
    }
}

TEST(CIEffect, StoredCentresBecomeVectorsOnTheirWayIn)
{
    plat::AutoreleasePool pool;
    Value stored(extraDictionaryWithPoint({ 50, 25 }));
    Value converted = KXCIEffect::convertAttribute(stored, "inputCenter");
    auto* vector = converted.asObject<plat::Vector>();
    ASSERT_TRUE(vector);
    EXPECT_EQ(*vector, *plat::Vector::create(50, 25));
    EXPECT_EQ(KXCIEffect::convertAttribute(stored, "inputRadius"), stored);
    EXPECT_EQ(KXEffect::convertAttribute(stored, "inputCenter"), stored);

    plat::Ref<KXCIEffect> twirl = ciEffect("CITwirlDistortion");
    ASSERT_TRUE(twirl);
    twirl->setAttributes(plat::Dictionary { { "inputCenter", stored }, { "inputRadius", Value(30) } });
    auto* centre = twirl->valueForKey("inputCenter").asObject<plat::Vector>();
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->x(), 50);
    EXPECT_EQ(centre->y(), 25);
    // Its list entry switched normalisation on with the defaults.
    EXPECT_TRUE(twirl->imageNormalization());
}

TEST(CIEffect, ThePlainRoadFiltersPicturesOfEachKind)
{
    plat::AutoreleasePool pool;
    const int width = 6, height = 4;
    std::vector<uint32_t> source = fixturePixels(width, height);
    std::vector<uint32_t> inverted = source;
    for (uint32_t& p : inverted) {
        uint32_t a = p >> 24;
        p = argb(a, a - ((p >> 16) & 255), a - ((p >> 8) & 255), a - (p & 255));
    }
    plat::Ref<plat::Image> quartz = quartzImage(width, height, source);
    auto platform = plat::PlatformImage::create({ double(width), double(height) });
    platform->addRepresentation(plat::GraphicsImageRep::create(quartz.get()));
    plat::Ref<plat::FilterImage> filtered = fixtureImage(width, height);
    for (plat::Object* picture :
        std::initializer_list<plat::Object*> { quartz.get(), platform.get(), filtered.get() }) {
        plat::Ref<KXCIEffect> invert = ciEffect("CIColorInvert");
        invert->setInputImage(picture);
        auto out = plat::objectCast<plat::PlatformImage>(invert->outputImage());
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), (plat::Size { double(width), double(height) }));
        EXPECT_EQ(invert->outputImage().get() != nullptr, true);
        plat::Ref<plat::Image> image = invert->outputCGImage();
        ASSERT_TRUE(image);
        EXPECT_LE(largestChannelDifference(image->copyPremultipliedPixels(), inverted), 1);
        // A parameter change drops the kept output; the switch does too.
        invert->setImageNormalization(true);
        EXPECT_TRUE(invert->outputCGImage());
    }

    // Nothing, nothing drawable, or too large: no input and no output.
    plat::Ref<KXCIEffect> invert = ciEffect("CIColorInvert");
    invert->setInputImage(nullptr);
    EXPECT_FALSE(invert->outputImage());
    invert->setInputImage(plat::PlatformImage::create({ 0, 0 }).get());
    EXPECT_FALSE(invert->outputImage());
    invert->setInputImage(quartzImage(33000, 1, std::vector<uint32_t>(33000, argb(255, 1, 2, 3))).get());
    EXPECT_FALSE(invert->outputImage());
    EXPECT_FALSE(invert->outputCGImage());
}

TEST(CIEffect, ColourControlsSeeStraightColoursAndKeepTheAlpha)
{
    plat::AutoreleasePool pool;
    const int width = 6, height = 4;
    std::vector<uint32_t> source = fixturePixels(width, height);
    plat::Ref<KXCIEffect> controls = ciEffect("CIColorControls");
    ASSERT_TRUE(controls);
    controls->setValueForKey(Value(0.2), "inputBrightness");
    controls->setInputImage(quartzImage(width, height, source).get());
    plat::Ref<plat::Image> image = controls->outputCGImage();
    ASSERT_TRUE(image);
    // The brightness added to each straight colour, then covered by the pixel's alpha again.
    std::vector<uint32_t> expected = source;
    for (uint32_t& p : expected) {
        double a = double(p >> 24);
        if (a == 0) continue;
        uint32_t out = p & 0xFF000000u;
        for (int shift : { 16, 8, 0 }) {
            double straight = double((p >> shift) & 255) / a;
            double brighter = std::min(1.0, straight + 0.2);
            out |= uint32_t(std::lround(brighter * a)) << shift;
        }
        p = out;
    }
    EXPECT_LE(largestChannelDifference(image->copyPremultipliedPixels(), expected), 2);
}

TEST(CIEffect, TheNoiseFilterTakesItsInputsFromItsList)
{
    plat::AutoreleasePool pool;
    ASSERT_TRUE(KXEffect::effectWithName("KXCINoiseFilter")); // the registrations ran
    plat::Ref<plat::Filter> noise = plat::Filter::filterWithName("KXCINoiseFilter");
    auto* own = plat::objectCast<KXCINoiseFilter>(noise.get());
    ASSERT_TRUE(own);
    const plat::Dictionary& custom = own->customAttributes();
    EXPECT_EQ(custom.size(), 3u);
    const plat::Dictionary& scale = custom["inputScale"].asDictionary();
    EXPECT_EQ(scale["CIAttributeMin"].asDouble(), 1);
    EXPECT_EQ(scale["CIAttributeSliderMax"].asDouble(), 64);
    EXPECT_EQ(scale["CIAttributeType"].asString(), "CIAttributeTypeScalar");

    auto picture = fixtureImage(16, 16);
    noise->setValueForKey(Value(picture), "inputImage");
    noise->setValueForKey(Value(0.0), "inputContrast");
    plat::Ref<plat::FilterImage> flat = noise->outputImage();
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->copyPremultipliedPixels(), picture->copyPremultipliedPixels());
    noise->setValueForKey(Value(1.0), "inputContrast");
    plat::Ref<plat::FilterImage> grainy = noise->outputImage();
    ASSERT_TRUE(grainy);
    std::vector<uint32_t> before = picture->copyPremultipliedPixels(), after = grainy->copyPremultipliedPixels();
    bool darker = false;
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i] >> 24, before[i] >> 24); // coverage kept
        darker = darker || after[i] != before[i];
    }
    EXPECT_TRUE(darker);
    // Values beyond the limits are taken at the limits; hostile ones make no trouble.
    noise->setValueForKey(Value(1e300), "inputScale");
    EXPECT_TRUE(noise->outputImage());
    noise->setValueForKey(Value(std::numeric_limits<double>::quiet_NaN()), "inputSeed");
    EXPECT_FALSE(noise->outputImage());

    // Through the effect, on the render road.
    plat::Ref<KXCIEffect> effect = ciEffect("KXCINoiseFilter");
    ASSERT_TRUE(effect);
    EXPECT_TRUE(effect->effectImageForContextImage(picture.get()));
}

TEST(CIEffect, TheNoiseFilterReadsItsListOnce)
{
    plat::AutoreleasePool pool;
    KXEffect::effectNames(); // the registrations ran
    ASSERT_TRUE(plat::Filter::filterWithName("KXCINoiseFilter"));
    // Every effect of the name makes a filter: the list read for the first serves the later ones.
    CoreResourceOverride hidden({ "KXCINoiseFilter" });
    plat::Ref<plat::Filter> later = plat::Filter::filterWithName("KXCINoiseFilter");
    auto* noise = plat::objectCast<KXCINoiseFilter>(later.get());
    ASSERT_TRUE(noise);
    EXPECT_EQ(noise->customAttributes().size(), 3u);
}

TEST(CIEffect, MissingListsMakeNoEffectsAndNoNoise)
{
    plat::AutoreleasePool pool;
    KXEffect::effectNames(); // registrations done before the lists go
    {
        CoreResourceOverride hidden({ "CIEffects", "CIMaskEffects", "KXCINoiseFilter" });
        KXCIEffect::resetDescriptionsForTesting();
        EXPECT_FALSE(KXCIEffect::effectsDescription());
        EXPECT_FALSE(KXMaskCIEffect::effectsDescription());
        EXPECT_FALSE(plat::Filter::filterWithName("KXCINoiseFilter"));
        // A registrar without its list registers nothing.
        const size_t before = KXEffect::sharedStorage()->registryMap.size();
        plat::make<KXCIEffectsRegistrar>()->registerObjects();
        plat::make<KXMaskCIEffectsRegistrar>()->registerObjects();
        EXPECT_EQ(KXEffect::sharedStorage()->registryMap.size(), before);
        // An effect still made works with its filter's defaults alone.
        plat::Ref<KXCIEffect> twirl = KXCIEffect::initWithName("CITwirlDistortion");
        ASSERT_TRUE(twirl);
        twirl->setDefaults();
        EXPECT_FALSE(twirl->imageNormalization());
    }
    KXCIEffect::resetDescriptionsForTesting();
    EXPECT_TRUE(KXCIEffect::effectsDescription());
}
