// QuickTime effects: the description each entry makes, parameters stored in their atoms (the
// stems' kinds, limits and defaults), drawing through the effect engine at the source's own size,
// the plain-image road and the registrar.
#include "deckcore/effects/KXQTEffect.h"
#include "platform/foundation/Archiver.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/media/effects/EffectEngine.h"
#include "platform/media/effects/EffectTypes.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>

namespace {

// Returned when an atom is absent. It must stay different from every word the tables below expect
// to be stored, or a missing atom would pass for a written one.
constexpr uint32_t kNoAtom = 0xDEADBEEF;

// The four-character code of a C string (the tables below name atoms as text).
uint32_t fourCC_(const char* code)
{
    // "amnt" becomes 0x616D6E74. The uint8_t casts stop a negative char from sign-extending over
    // the higher bytes. The string needs at least four characters.
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
        | uint8_t(code[3]);
}

// The atom's 4 bytes as a big-endian word, or kNoAtom.
uint32_t storedWord(const KXQTEffect* effect, uint32_t type, int32_t id = 1)
{
    uint8_t bytes[4];
    if (!effect->getParamAtom(type, id, 4, bytes)) return kNoAtom;
    // The bytes 00 01 80 00 give 0x18000, whatever the byte order of the machine.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The expectation here is not fatal, so a null Ref can come back. Callers assert on the result
// before they dereference it.
plat::Ref<KXQTEffect> listed(const char* name)
{
    plat::Ref<KXQTEffect> effect = KXQTEffect::initWithName(name);
    EXPECT_TRUE(effect) << name;
    return effect;
}

// Builds the dictionary an effect entry holds under one input key. The atom type goes in as a
// number, because an input whose type is given as text takes no value. Without a fallback the
// default is null.
plat::Dictionary parameterEntry(const char* atom, int id, plat::Value fallback = {}, const char* className = "NSNumber")
{
    return { { KXAttributeAtomType, plat::Value(fourCC_(atom)) }, { KXAttributeAtomID, plat::Value(id) },
        { KXAttributeDefault, std::move(fallback) }, { KXAttributeClass, plat::Value(className) } };
}

// A world over big-endian ARGB pixels, every pixel `argb`.
struct World {
    // world.pixels points into this vector, so it must not be resized while the world is in use. A
    // copied World would still point at the pixels of the first.
    std::vector<uint8_t> bytes;
    KXQuickTimeGraphicsWorld world;

    World(int width, int height, uint32_t argb)
        : bytes(size_t(width) * size_t(height) * 4)
    {
        // Writes the highest byte first: 0xFF6432C8 is laid out as FF 64 32 C8, alpha in front.
        for (size_t i = 0; i < bytes.size(); i += 4)
            for (int b = 0; b < 4; ++b) bytes[i + size_t(b)] = uint8_t(argb >> (24 - 8 * b));
        // The sides are 16-bit, so width and height must not exceed 32767. left and top keep their
        // defaults, and the rows have no padding.
        world.right = int16_t(width);
        world.bottom = int16_t(height);
        world.pixels = bytes.data();
        world.rowBytes = size_t(width) * 4;
    }
};

// Equal pixels collapse into one element, so a set with a single word proves that the whole
// picture is even.
std::set<uint32_t> pixelsOf(plat::Image* image)
{
    std::vector<uint32_t> words = image->copyPremultipliedPixels();
    return { words.begin(), words.end() };
}

} // namespace

TEST(QTEffect, EveryListedEffectMakesADescriptionTheEngineDraws)
{
    const plat::Dictionary* list = KXQTEffect::effectsDescription();
    ASSERT_TRUE(list);
    // Compared with the collected types for equality at the end: a listed effect of another type
    // fails the test, and so does a type that no entry covers.
    const std::set<uint32_t> oneSourceTypes = { plat::effect::kBlur, plat::effect::kSharpen, plat::effect::kEdgeDetect,
        plat::effect::kEmboss, plat::effect::kConvolution, plat::effect::kAlphaGain, plat::effect::kBrightnessContrast,
        plat::effect::kTint, plat::effect::kColorStyle };
    std::set<uint32_t> types;
    for (const auto& [name, entry] : *list) {
        SCOPED_TRACE(name);
        plat::Ref<KXQTEffect> effect = KXQTEffect::initWithName(name);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->name(), name);
        EXPECT_EQ(effect->category(), KXQTEffectsCategory);
        EXPECT_TRUE(effect->outputKeys().empty());
        const uint32_t type = effect->imageDescription().effectType;
        types.insert(type);
        // 'what' holds the type big-endian, 'src ' the one source's name.
        uint32_t what = 0;
        ASSERT_TRUE(
            effect->effectDesc()->readUInt32(plat::AtomContainer::kContainer, plat::effect::kWhatAtom, 1, what));
        EXPECT_EQ(what, type);
        auto source = effect->effectDesc()->childData(
            effect->effectDesc()->findChild(plat::AtomContainer::kContainer, plat::effect::kSourceAtom, 1));
        EXPECT_EQ(std::string(source.begin(), source.end()), "srcA");

        // Every input's default is written and reads back; the engine takes the whole description.
        ASSERT_FALSE(effect->inputKeys().empty());
        // A new effect has no parameter atoms yet, so its inputs read as null until setDefaults()
        // writes them.
        for (const std::string& key : effect->inputKeys()) EXPECT_TRUE(effect->valueForKey(key).isNull()) << key;
        effect->setDefaults();
        for (const std::string& key : effect->inputKeys()) EXPECT_FALSE(effect->valueForKey(key).isNull()) << key;
        plat::Error error;
        // Creating the engine at 32 by 32 is enough to show that it accepts the atoms; nothing is
        // drawn here.
        EXPECT_TRUE(plat::EffectEngine::create(*effect->effectDesc(), 32, 32, &error)) << error.description();
    }
    EXPECT_EQ(types, oneSourceTypes);
    EXPECT_FALSE(KXQTEffect::initWithName("No Such Effect"));
}

TEST(QTEffect, ParametersAreStoredAsTheirStemsKindSays)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The blur amount is stored as an odd number, 2 * n + 1: 3 becomes 7, and 0.4 rounds to 0 and
    // becomes 1. The largest word, 0x7FFFFFFF, therefore reads back as (2147483647 - 1) / 2 =
    // 1073741823.
    struct Case {
        const char* effect;
        const char* key;
        plat::Value value;
        const char* atom;
        int id;
        // Brightness and kernel cells are 16.16 fixed point: 1.5 * 65536 = 0x18000, and -0.25 *
        // 65536 = -16384 = 0xFFFFC000. Contrast is a rounded whole number, so 12.5 gives 13 and
        // -12.6 gives -13. Values out of range stop at the 32-bit limits instead of wrapping.
        uint32_t stored;
        // What the key answers afterwards. It differs from the value given where storing rounds or
        // clamps: 0.4 reads as 0, and a colorize of 0.5 as true. It is null where nothing was
        // written.
        plat::Value readBack;
    } cases[] = {
        { "QuickTime Blur", "InputAmount", 3, "amnt", 1, 7, 3 },
        { "QuickTime Blur", "InputAmount", 0.4, "amnt", 1, 1, 0 },
        { "QuickTime Blur", "InputAmount", 1e300, "amnt", 1, 0x7FFFFFFF, 1073741823 },
        { "QuickTime Brightness and Contrast", "InputBrightness", 1.5, "brit", 1, 0x18000, 1.5 },
        { "QuickTime Brightness and Contrast", "InputBrightness", 40000, "brit", 1, 0x7FFFFFFF, 32768.0 },
        { "QuickTime Brightness and Contrast", "InputBrightness", -40000, "brit", 1, 0x80000000, -32768.0 },
        { "QuickTime Brightness and Contrast", "InputBrightness", -0.9999, "brit", 1, 0xFFFF0007, -0.99989318847656 },
        { "QuickTime Brightness and Contrast", "InputContrast", 12.5, "cntr", 1, 13, 13 },
        { "QuickTime Brightness and Contrast", "InputContrast", -12.6, "cntr", 1, uint32_t(-13), -13 },
        { "QuickTime Brightness and Contrast", "InputContrast", 1e300, "cntr", 1, 0x7FFFFFFF, 2147483647 },
        { "QuickTime Brightness and Contrast", "InputContrast", -1e300, "cntr", 1, 0x80000000, -2147483648LL },
        { "QuickTime Convolution", "InputCell3", -0.25, "cell", 3, 0xFFFFC000, -0.25 },
        { "QuickTime Convolution", "InputOffsetValue", 7, "ofst", 1, 7, 7 },
        { "QuickTime Color Style", "InputColorize", true, "colz", 1, 1, true },
        { "QuickTime Color Style", "InputColorize", 0.5, "colz", 1, 1, true },
        { "QuickTime Color Style", "InputTintBrightness", 55, "tbri", 1, 55, 55 },
        // Nothing a number could not say is written.
        { "QuickTime Brightness and Contrast", "InputBrightness", nan, "brit", 1, kNoAtom, {} },
        { "QuickTime Blur", "InputAmount", nan, "amnt", 1, kNoAtom, {} },
        { "QuickTime Color Style", "InputColorize", nan, "colz", 1, kNoAtom, {} },
        { "QuickTime Brightness and Contrast", "InputContrast", "12", "cntr", 1, kNoAtom, {} },
        { "QuickTime Brightness and Contrast", "InputContrast", plat::Value::array({ 1 }), "cntr", 1, kNoAtom, {} },
        { "QuickTime Brightness and Contrast", "InputContrast", plat::Color::white(), "cntr", 1, kNoAtom, {} },
        { "QuickTime Color Tint", "InputLightColor", 1, "lite", 1, kNoAtom, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " " + c.key + " " + c.value.description());
        // A new effect for each case, so that kNoAtom means the value was refused and no earlier
        // case can have left an atom behind.
        plat::Ref<KXQTEffect> effect = listed(c.effect);
        ASSERT_TRUE(effect);
        effect->setValueForKey(c.value, c.key);
        EXPECT_EQ(storedWord(effect.get(), fourCC_(c.atom), c.id), c.stored);
        plat::Value read = effect->valueForKey(c.key);
        // Reals get a tolerance because the table's decimals are shortened. The others must be
        // equal, null included.
        if (c.readBack.isReal())
            EXPECT_NEAR(read.asDouble(), c.readBack.asDouble(), 1e-6);
        else
            EXPECT_EQ(read, c.readBack);
    }
}

TEST(QTEffect, AValueThatCannotBeWrittenKeepsTheOneBefore)
{
    plat::Ref<KXQTEffect> effect = listed("QuickTime Brightness and Contrast");
    ASSERT_TRUE(effect);
    effect->setValueForKey(20, "InputBrightness");
    // None of the three is a usable number: a NaN, a text and a dictionary that merely contains
    // the right key.
    for (const plat::Value& bad : { plat::Value(std::numeric_limits<double>::quiet_NaN()), plat::Value("bright"),
             plat::Value(plat::Dictionary { { "InputBrightness", 3 } }) })
        effect->setValueForKey(bad, "InputBrightness");
    // The earlier 20 survives and comes back as a real, since brightness is stored in fixed point.
    EXPECT_EQ(effect->valueForKey("InputBrightness"), plat::Value(20.0));
    // Keys the entry does not describe reach nothing.
    const size_t atoms = effect->effectDesc()->countChildren(plat::AtomContainer::kContainer, 0);
    // "InputAmount" is a real key, but of the blur effect; this entry does not describe it.
    for (const char* key : { "inputImage", "attributes", "outputImage", "InputAmount", "" }) {
        effect->setValueForKey(5, key);
        EXPECT_TRUE(effect->valueForKey(key).isNull()) << key;
    }
    EXPECT_EQ(effect->effectDesc()->countChildren(plat::AtomContainer::kContainer, 0), atoms);

    // Stored values come back through setAttributes: hostile ones change nothing either.
    plat::Ref<KXQTEffect> stored = listed("QuickTime Blur");
    ASSERT_TRUE(stored);
    // Comparing the whole container byte for byte also catches a changed value, which a count of
    // atoms would miss.
    const std::vector<uint8_t> before = stored->effectDesc()->bytes();
    stored->setAttributes({ { "InputAmount", "wide" }, { "inputImage", 3 },
        { "attributes", plat::Dictionary { { "attributes", plat::Dictionary {} } } }, { "No Such Key", 1e300 } });
    EXPECT_EQ(stored->effectDesc()->bytes(), before);
    // A number that is too large is still a number: it is clamped to the highest word, not refused
    // like the text above.
    stored->setAttributes({ { "InputAmount", 1e300 } });
    EXPECT_EQ(storedWord(stored.get(), plat::effect::kAmountParameter), 0x7FFFFFFFu);
}

TEST(QTEffect, KeysEndingInMultiplierUseTheirOwnAtoms)
{
    // Both inputs use the atom type "mult" and differ by ID alone, 1 and 2. A value written to the
    // wrong ID would overwrite the other.
    plat::Dictionary entry { { KXAttributeEffectName, "Two Multipliers" },
        { KXAttributeEffectAtomType, plat::Value(plat::effect::kConvolution) },
        { KXInputsAttribute, plat::Value::array({ "InputMultiplier", "InputGreenMultiplier" }) },
        { "InputMultiplier", parameterEntry("mult", 1, 1) }, { "InputGreenMultiplier", parameterEntry("mult", 2, 1) } };
    plat::Ref<KXQTEffect> effect = KXQTEffect::initWithEntry(entry);
    ASSERT_TRUE(effect);
    // The stem decides how a value is converted, while the atom comes from the key's own entry. A
    // word before "Multiplier" and digits at the end are dropped; a key with neither stays as it
    // is.
    EXPECT_EQ(KXQTEffect::selectorStringForKey("InputGreenMultiplier"), "InputMultiplier");
    EXPECT_EQ(KXQTEffect::selectorStringForKey("InputCell7"), "InputCell");
    EXPECT_EQ(KXQTEffect::selectorStringForKey("InputTint"), "InputTint");
    effect->setValueForKey(3.4, "InputMultiplier");
    effect->setValueForKey(-6, "InputGreenMultiplier");
    EXPECT_EQ(storedWord(effect.get(), plat::effect::kMultiplierParameter, 1), 3u);
    // Negative whole numbers are stored in two's complement, so -6 is 0xFFFFFFFA.
    EXPECT_EQ(storedWord(effect.get(), plat::effect::kMultiplierParameter, 2), uint32_t(-6));
    EXPECT_EQ(effect->valueForKey("InputMultiplier"), plat::Value(3));
    EXPECT_EQ(effect->valueForKey("InputGreenMultiplier"), plat::Value(-6));
}

TEST(QTEffect, NullWritesTheDefaultAnArchivedColourOnlyAsItsClass)
{
    plat::Ref<KXQTEffect> tint = listed("QuickTime Color Tint");
    ASSERT_TRUE(tint);
    tint->setValueForKey(plat::Color::createSRGB(1, 0, 0), "InputLightColor");
    // Red was written just before, so reading white below shows that null replaced it with the
    // default and did not leave it alone.
    tint->setValueForKey({}, "InputLightColor");
    tint->setValueForKey({}, "InputDarkColor");
    const plat::Value lightValue = tint->valueForKey("InputLightColor"),
                      darkValue = tint->valueForKey("InputDarkColor");
    // These pointers are borrowed from lightValue and darkValue, which is why both values are kept
    // in named variables.
    plat::Color* light = lightValue.asObject<plat::Color>();
    plat::Color* dark = darkValue.asObject<plat::Color>();
    ASSERT_TRUE(light && dark);
    for (size_t i = 0; i < 3; ++i) {
        // The archive holds sRGB; calibrated RGB is another space, a step off at most.
        EXPECT_NEAR(light->components()[i], 1, 1.0 / 65535);
        EXPECT_EQ(dark->components()[i], 0);
    }

    // A colour given in another space is written as calibrated RGB.
    tint->setValueForKey(plat::Color::createGenericGray(0), "InputDarkColor");
    // Filled with ones beforehand, so the zeros checked below must have come from the atom. The 6
    // bytes are three channels of 16 bits.
    uint8_t bytes[6] = { 1, 1, 1, 1, 1, 1 };
    ASSERT_TRUE(tint->getParamAtom(plat::effect::kDarkColorParameter, 1, 6, bytes));
    EXPECT_TRUE(std::all_of(bytes, bytes + 6, [](uint8_t b) { return b == 0; }));

    // Defaults that do not read back as the class the entry names write nothing.
    plat::Data archivedColour = plat::Archiver::archivedData(plat::Value(plat::Color::white()));
    // Each row breaks the default in another way: bytes that are no archive, an archived colour
    // under the wrong class name or none, an archived string under a colour's name, and no default
    // at all.
    struct Case {
        const char* label;
        plat::Value fallback;
        const char* className;
    } cases[] = {
        { "not an archive", plat::Data(std::string_view("colour")), "NSColor" },
        { "another class named", archivedColour, "NSFont" },
        { "no class named", archivedColour, "" },
        { "a string archived", plat::Archiver::archivedData(plat::Value("white")), "NSColor" },
        { "no default", plat::Value(), "NSColor" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        plat::Dictionary entry { { KXAttributeEffectAtomType, plat::Value(plat::effect::kTint) },
            { KXInputsAttribute, plat::Value::array({ "InputLightColor" }) },
            { "InputLightColor", parameterEntry("lite", 1, c.fallback, c.className) } };
        plat::Ref<KXQTEffect> effect = KXQTEffect::initWithEntry(entry);
        ASSERT_TRUE(effect);
        // The effect itself is made in every case; a bad default costs the atom and nothing more.
        effect->setDefaults();
        EXPECT_EQ(storedWord(effect.get(), plat::effect::kLightColorParameter), kNoAtom);
    }
}

TEST(QTEffect, EntriesThatDescribeNoEffectMakeNone)
{
    // The effect type alone makes an entry valid; a name, inputs and defaults may be missing.
    plat::Dictionary good = { { KXAttributeEffectAtomType, plat::Value(plat::effect::kBlur) } };
    EXPECT_TRUE(KXQTEffect::initWithEntry(good));
    // In turn: missing, text, an unknown code, negative, beyond 32 bits, and not whole. The last
    // lies half a unit from a valid type, so truncating it would wrongly let it through.
    for (const plat::Value& type : { plat::Value(), plat::Value("blur"), plat::Value(fourCC_("zzzz")), plat::Value(-1),
             plat::Value(1e20), plat::Value(double(plat::effect::kBlur) + 0.5) }) {
        SCOPED_TRACE(type.description());
        EXPECT_FALSE(KXQTEffect::initWithEntry({ { KXAttributeEffectAtomType, type } }));
    }

    // Inputs whose atom type or ID is missing or no number take no value.
    plat::Dictionary entry { { KXAttributeEffectAtomType, plat::Value(plat::effect::kBlur) },
        { "NoType", plat::Dictionary { { KXAttributeAtomID, 1 } } },
        { "InputAmountText", plat::Dictionary { { KXAttributeAtomType, "amnt" }, { KXAttributeAtomID, 1 } } },
        { "InputAmountNoStem", parameterEntry("amnt", 1, 1) }, { "NotADictionary", 3 } };
    plat::Ref<KXQTEffect> effect = KXQTEffect::initWithEntry(entry);
    ASSERT_TRUE(effect);
    // "InputAmountNoStem" has a proper atom type and ID, yet takes no value, because no known kind
    // belongs to its name. The other three fail on their entries.
    for (const char* key : { "NoType", "InputAmountText", "InputAmountNoStem", "NotADictionary" }) {
        effect->setValueForKey(2, key);
        EXPECT_TRUE(effect->valueForKey(key).isNull()) << key;
    }
    EXPECT_EQ(effect->effectDesc()->countChildren(plat::AtomContainer::kContainer, 0), 2u); // 'what' and 'src '
}

TEST(QTEffect, ATenByTenWorldIsDrawnWithA32By32DescriptionIntoATenByTenPicture)
{
    plat::Ref<KXQTEffect> effect = listed("QuickTime Brightness and Contrast");
    ASSERT_TRUE(effect);
    effect->setDefaults();
    effect->setValueForKey(20, "InputBrightness");
    World world(10, 10, 0xFF6432C8); // opaque (100, 50, 200), big-endian ARGB
    plat::Ref<plat::Image> picture = effect->effectImageForContextImage(&world.world);
    ASSERT_TRUE(picture);
    // Each side of the description is raised to at least 32, while the picture keeps the world's
    // 10 by 10.
    EXPECT_EQ(effect->imageDescription().width, 32);
    EXPECT_EQ(effect->imageDescription().height, 32);
    EXPECT_EQ(picture->width(), 10u);
    EXPECT_EQ(picture->height(), 10u);
    // Brightness 20 is added to each colour channel: 100, 50 and 200 become 120, 70 and 220, or 78
    // 46 DC in hexadecimal. Alpha stays FF.
    EXPECT_EQ(pixelsOf(picture.get()), (std::set<uint32_t> { 0xFF7846DC }));

    // A kernel at the picture's edge sees the edge, not the rest of the description: a blurred
    // even picture stays even.
    plat::Ref<KXQTEffect> blur = listed("QuickTime Blur");
    ASSERT_TRUE(blur);
    blur->setValueForKey(4, "InputAmount");
    // The pixels are premultiplied, so no colour byte exceeds the alpha of 0x80.
    World even(10, 7, 0x80402010);
    picture = blur->effectImageForContextImage(&even.world);
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixelsOf(picture.get()), (std::set<uint32_t> { 0x80402010 }));

    // A world larger than 32 a side is described at its own size.
    World wide(40, 3, 0xFF000000);
    ASSERT_TRUE(blur->effectImageForContextImage(&wide.world));
    EXPECT_EQ(blur->imageDescription().width, 40);
    // The sides are raised separately: 40 stays, and 3 becomes 32.
    EXPECT_EQ(blur->imageDescription().height, 32);
}

TEST(QTEffect, AConvolutionOfMinusTheCentrePlusAFullOffsetInvertsPremultipliedPixels)
{
    plat::Ref<KXQTEffect> effect = listed("QuickTime Convolution");
    ASSERT_TRUE(effect);
    effect->setDefaults();
    effect->setValueForKey(-1, "InputCell5");
    // The offset is scaled by the pixel's alpha. Adding a full 255 to a half-covered pixel would
    // push its colours above their alpha, which premultiplied pixels do not allow.
    effect->setValueForKey(255, "InputOffsetValue");
    // Opaque, half-covered and clear pixels, each channel its own value (big-endian ARGB).
    const uint32_t given[3] = { 0xFF102030, 0x80102030, 0x00000000 };
    // Built clear and then overwritten in place; the vector keeps its storage, so world.pixels
    // stays valid.
    World world(3, 1, 0);
    for (int x = 0; x < 3; ++x)
        for (int b = 0; b < 4; ++b) world.bytes[size_t(4 * x + b)] = uint8_t(given[x] >> (24 - 8 * b));
    plat::Ref<plat::Image> picture = effect->effectImageForContextImage(&world.world);
    ASSERT_TRUE(picture);
    // Each colour c becomes alpha - c. With alpha FF, 10 20 30 gives EF DF CF; with alpha 80 it
    // gives 70 60 50; the clear pixel stays 0. Alpha itself is not inverted.
    EXPECT_EQ(picture->copyPremultipliedPixels(), (std::vector<uint32_t> { 0xFFEFDFCF, 0x80706050, 0 }));
}

TEST(QTEffect, WorldsOutsideTheSixteenBitSidesGiveNoPicture)
{
    plat::Ref<KXQTEffect> effect = listed("QuickTime Brightness and Contrast");
    ASSERT_TRUE(effect);
    World pixels(4, 4, 0xFFFFFFFF);
    struct Case {
        const char* label;
        // Both edges can fit 16 bits while their distance does not: from -16500 to 16500 is 33000,
        // past the limit of 32767. The cases at 32768 and 32767 mark the exact border.
        int16_t left, right, bottom;
        size_t rowBytes;
        bool drawn;
    } cases[] = {
        { "33,000 wide", -16500, 16500, 1, 33000 * 4, false },
        { "32,768 wide", -16384, 16384, 1, 32768 * 4, false },
        { "no width", 4, 4, 4, 16, false },
        { "a negative width", 4, 0, 4, 16, false },
        { "rows too short", 0, 4, 4, 12, false },
        { "32,767 wide", 0, 32767, 1, 32767 * 4, true },
    };
    // One row, long enough for the widest case. The cases that use it are 1 pixel high, so no read
    // goes past its end.
    std::vector<uint8_t> row(33000 * 4, 0xFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KXQuickTimeGraphicsWorld world;
        world.left = c.left;
        world.right = c.right;
        world.bottom = c.bottom;
        // Cases of at most 16 bytes a row use the 4 by 4 pixels. Four pixels need 16 bytes, which
        // is why 12 counts as too short.
        world.pixels = c.rowBytes > 16 ? row.data() : pixels.bytes.data();
        world.rowBytes = c.rowBytes;
        plat::Ref<plat::Image> picture = effect->effectImageForContextImage(&world);
        EXPECT_EQ(bool(picture), c.drawn);
        if (picture) {
            EXPECT_EQ(picture->width(), size_t(world.width()));
        }
    }
    EXPECT_FALSE(effect->effectImageForContextImage(nullptr));
    KXQuickTimeGraphicsWorld empty;
    // This world has a size but was given no pixels.
    empty.right = empty.bottom = 4;
    EXPECT_FALSE(effect->effectImageForContextImage(&empty));
}

TEST(QTEffect, ADescriptionTheEngineRefusesLeavesTheSourceSizeTransparent)
{
    plat::Ref<KXQTEffect> effect = listed("QuickTime Brightness and Contrast");
    ASSERT_TRUE(effect);
    const uint8_t twoBytes[2] = { 0, 1 };
    // addParamAtom takes the bytes as they are, so the wrong size is accepted here and first
    // matters when the engine reads the description. Brightness otherwise takes 4 bytes.
    ASSERT_TRUE(effect->addParamAtom(plat::effect::kBrightnessParameter, 1, 2, twoBytes));
    World world(6, 5, 0xFFFFFFFF);
    plat::Ref<plat::Image> picture = effect->effectImageForContextImage(&world.world);
    // A refused description still gives a picture, unlike an unusable world, which gives null.
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 6u);
    EXPECT_EQ(picture->height(), 5u);
    EXPECT_EQ(pixelsOf(picture.get()), (std::set<uint32_t> { 0 }));
}

TEST(QTEffect, ThePlainImageRoadDrawsTheInputThroughTheEffect)
{
    // Makes an even image of 32-bit words in the machine's own byte order, so `word` reads as ARGB
    // here too, although the worlds above hold big-endian bytes.
    auto imageOf = [](size_t width, size_t height, uint32_t word) {
        std::vector<uint32_t> words(width * height, word);
        plat::Data data(words.data(), words.size() * 4);
        return plat::Image::create(width, height, 8, 32, width * 4, plat::ColorSpace::deviceRGB(),
            plat::BitmapInfo::Native, plat::DataProvider::createWithData(data));
    };
    plat::Ref<KXQTEffect> effect = listed("QuickTime Brightness and Contrast");
    ASSERT_TRUE(effect);
    // Without an input image there is no output.
    EXPECT_FALSE(effect->outputImage());
    effect->setValueForKey(-20, "InputBrightness");
    effect->setInputImage(imageOf(12, 7, 0xFF6432C8).get());
    // `made` owns the result, and `output` below is a borrowed pointer to the same image.
    plat::Ref<plat::Object> made = effect->outputImage();
    auto* output = plat::objectCast<plat::Image>(made.get());
    ASSERT_TRUE(output);
    EXPECT_EQ(output->width(), 12u);
    EXPECT_EQ(output->height(), 7u);
    // Brightness -20 takes 100, 50 and 200 to 80, 30 and 180, or 50 1E B4. setDefaults() was never
    // called, so the contrast atom may be absent.
    EXPECT_EQ(pixelsOf(output), (std::set<uint32_t> { 0xFF501EB4 }));

    // The world's sides are 16-bit: a wider picture gives nothing rather than a wrapped one.
    effect->setInputImage(imageOf(33000, 1, 0xFF000000).get());
    EXPECT_FALSE(effect->outputImage());
    effect->setInputImage(nullptr);
    EXPECT_FALSE(effect->outputImage());
}

TEST(QTEffectRegistrar, RegistersEveryListedNameInItsCategory)
{
    KXQTEffectRegistrar::load();
    // Loading a second time must not register a name twice.
    KXQTEffectRegistrar::load();
    std::vector<std::string> names = KXEffect::effectNamesInCategory(KXQTEffectsCategory);
    std::vector<std::string> listedNames;
    for (const auto& [name, entry] : *KXQTEffect::effectsDescription()) listedNames.push_back(name);
    // Both lists are sorted because their order does not matter. They stay vectors, since a set
    // would hide duplicates.
    std::sort(names.begin(), names.end());
    std::sort(listedNames.begin(), listedNames.end());
    EXPECT_EQ(names, listedNames);
    plat::Ref<KXEffect> blur = KXEffect::effectWithName("QuickTime Blur");
    // The general lookup returns a KXEffect; the cast checks that the registered name leads to
    // this class.
    ASSERT_TRUE(plat::objectCast<KXQTEffect>(blur.get()));
    EXPECT_EQ(blur->name(), "QuickTime Blur");
}
