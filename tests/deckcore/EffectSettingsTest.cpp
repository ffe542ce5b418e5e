// Effect settings: values at an intensity, moved by an intensity step, fitted to the frame an
// effect filters (lengths, centre), the centre's angle, a missing list, and a card object's own
// effect fitted to its content on the render road.
#include "deckcore/effects/KXCIEffect.h"
#include "deckcore/effects/KXEffectAttributes.h"
#include "deckcore/effects/KXEffectSettings.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/coding/NSDictionary+EXValue.h"
#include "deckcore/util/coding/NSObject+EXValue.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/CoreResourceOverride.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using plat::Dictionary;
using plat::Value;

// A list of our own for the scope of a test; the shipped one is read again afterwards.
const char* kSettingsList = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Intencity</key><dict>
    <key>Min</key><dict>
      <key>Swirl</key><dict><key>inputRadius</key><real>10</real><key>inputAngle</key><real>1</real>
        <key>inputMode</key><string>soft</string><key>inputLow</key><real>4</real></dict>
    </dict>
    <key>Max</key><dict>
      <key>Swirl</key><dict><key>inputRadius</key><real>30</real><key>inputAngle</key><real>1</real>
        <key>inputMode</key><string>hard</string><key>inputHigh</key><real>9</real></dict>
    </dict>
  </dict>
  <key>Dependants</key><dict>
    <key>Swirl</key><dict>
      <key>frame</key><array><string>inputRadius</string><string>inputMode</string><string>inputWidth</string>
        <string>inputDepth</string></array>
      <key>inputCenter</key><true/><key>inputAngle</key><true/>
    </dict>
  </dict>
  <key>Extensions</key><dict>
    <key>Tool</key><dict><key>Swirl</key><dict><key>inputRadius</key><real>99</real></dict></dict>
  </dict>
</dict></plist>)";

// Puts the test's own list in place of the shipped one around each test. The order matters at both
// ends: the `resources_` member is set up before the constructor's body runs, so the reset there
// makes the next read find the test list, and the destructor's body resets before the member is
// destroyed, so nothing of the test list stays behind in the shared settings.
class EffectSettings : public ::testing::Test {
protected:
    EffectSettings() { settings()->resetForTesting(); }
    ~EffectSettings() override { settings()->resetForTesting(); }
    static KXEffectSettings* settings() { return KXEffectSettings::sharedSettings(); }

    // Replaces one resource by name with the text above. It has to stay a member, since the
    // settings may read the list at any moment during a test.
    CoreResourceOverride resources_ { {}, { { "EffectsSettings.plist", kSettingsList } } };
};

// The centre is stored as a dictionary, not as a point value, so it is decoded before being
// compared.
plat::Point centreOf(const Dictionary& settings) { return extraPointValue(settings["inputCenter"]); }

} // namespace

TEST_F(EffectSettings, ValuesAtAnIntensityMixTheTwoEnds)
{
    EXPECT_EQ(KXEffectSettings::sharedSettings(), settings());
    EXPECT_TRUE(settings()->isIntencitySupportedForName("Swirl"));
    EXPECT_FALSE(settings()->isIntencitySupportedForName("Plain"));

    // A quarter of the way from Min to Max. The name "Swirl" has entries at both ends, but they
    // don't hold the same keys, which the checks below make use of.
    Dictionary at = settings()->defaultSettingsForNameCategoryCenterIntencityIdentifier(
        "Swirl", KXCIEffectsCategory, { 80, 50 }, 0.25f, nullptr);
    // 10 + 0.25 × (30 − 10) = 15.
    EXPECT_FLOAT_EQ(at["inputRadius"].asFloat(), 15);
    EXPECT_EQ(at["inputLow"].asDouble(), 4); // one end only: that end
    EXPECT_EQ(at["inputHigh"].asDouble(), 9);
    EXPECT_FALSE(at.contains("inputMode")); // two ends that are no numbers
    EXPECT_EQ(centreOf(at), (plat::Point { 80, 50 }));
    // The angle follows the centre (it replaces the equal ends' value).
    struct Row {
        // The expected angle points from the centre back to (50, 50), the middle of a 100 × 100
        // frame: from (0, 50) that is to the right, 0, and from (50, 0) it is π/2. To the left it
        // is −π and not +π, and a centre in the very middle gives −π too, so the sign is part of
        // the contract.
        plat::Point centre;
        double angle;
    } rows[] = { { { 50, 50 }, -M_PI }, { { 100, 50 }, -M_PI }, { { 0, 50 }, 0 }, { { 50, 100 }, -M_PI / 2 },
        { { 50, 0 }, M_PI / 2 } };
    for (const Row& row : rows) {
        // At intensity 0 the angle would be 1, the value of both ends, if the centre did not
        // replace it.
        Dictionary made = settings()->defaultSettingsForNameCategoryCenterIntencityIdentifier(
            "Swirl", KXCIEffectsCategory, row.centre, 0, nullptr);
        EXPECT_NEAR(made["inputAngle"].asDouble(), row.angle, 1e-12) << row.centre.x << " " << row.centre.y;
    }
    const std::string tool = "Tool", other = "Other";
    // An identifier with an entry under "Extensions" overrides the mixed value: 99 instead of
    // Min's 10. The unknown identifier checked next changes nothing.
    EXPECT_EQ(
        settings()
            ->defaultSettingsForNameCategoryCenterIntencityIdentifier("Swirl", "", { 0, 0 }, 0, &tool)["inputRadius"]
            .asDouble(),
        99);
    EXPECT_EQ(
        settings()
            ->defaultSettingsForNameCategoryCenterIntencityIdentifier("Swirl", "", { 0, 0 }, 0, &other)["inputRadius"]
            .asDouble(),
        10);
    // An effect the list does not know gets no settings at all, not even a centre.
    EXPECT_TRUE(
        settings()->defaultSettingsForNameCategoryCenterIntencityIdentifier("Plain", "", { 0, 0 }, 1, nullptr).empty());
}

TEST_F(EffectSettings, AnIntensityStepStartsFromAtMostTheTop)
{
    Dictionary stored { { "inputRadius", Value(50) }, { "inputAngle", Value(7) }, { "inputOther", Value("x") } };
    Dictionary up = settings()->adjustedSettingsForNameCategoryAdditionalIntencity(stored, "Swirl", "", 0.5f);
    // On the range 10 to 30 the stored 50 lies at position (50 − 10) / 20 = 2, which is held to 1.
    // The step gives 1.5, and 10 + 1.5 × 20 = 40: the start is limited, the result is not.
    EXPECT_FLOAT_EQ(up["inputRadius"].asFloat(), 40); // from position 1, not 2
    // Both ends are 1, so there is no span to work out a position from.
    EXPECT_EQ(up["inputAngle"].asDouble(), 7); // no range: kept
    EXPECT_EQ(up["inputOther"].asString(), "x");
    Dictionary down = settings()->adjustedSettingsForNameCategoryAdditionalIntencity(
        Dictionary { { "inputRadius", Value("wide") } }, "Swirl", "", -0.25f);
    // Counting as 0, the value lies at (0 − 10) / 20 = −0.5; the step takes it to −0.75, and 10 −
    // 0.75 × 20 = −5.
    EXPECT_FLOAT_EQ(down["inputRadius"].asFloat(), -5); // not a number: from 0; nothing clamped below
}

TEST_F(EffectSettings, FrameLengthsAndCentreFollowTheFrame)
{
    Dictionary stored { { "inputRadius", Value(15) }, { "inputMode", Value("soft") }, { "inputWidth", Value(7) },
        { "inputCenter", Value(extraDictionaryWithPoint({ 40, 60 })) }, { "inputDepth", Value(30) } };
    // Lengths scale by the shorter side over 100, here 50 / 100 = 0.5, and are rounded up.
    std::optional<Dictionary> fitted
        = settings()->adjustedSettingsForNameCategoryFrameSize(&stored, "Swirl", "", { 200, 50 });
    ASSERT_TRUE(fitted);
    EXPECT_EQ((*fitted)["inputRadius"].asDouble(), 8); // ceil(15 × 0.5)
    EXPECT_EQ((*fitted)["inputMode"].asString(), "soft"); // no number: skipped, the walk goes on
    // 7 × 0.5 = 3.5, rounded up to 4.
    EXPECT_EQ((*fitted)["inputWidth"].asDouble(), 4);
    EXPECT_EQ((*fitted)["inputDepth"].asDouble(), 15);
    // The centre scales on each axis by itself, unlike the lengths: 40 × 200 / 100 = 80 and 60 ×
    // 50 / 100 = 30.
    EXPECT_EQ(centreOf(*fitted), (plat::Point { 80, 30 }));

    // A length missing from the settings ends the walk.
    stored.remove("inputWidth");
    fitted = settings()->adjustedSettingsForNameCategoryFrameSize(&stored, "Swirl", "", { 200, 50 });
    EXPECT_EQ((*fitted)["inputRadius"].asDouble(), 8);
    // "inputDepth" comes after the missing "inputWidth" in the list's frame array, so it keeps its
    // 30, while "inputRadius", ahead of it, has been scaled already. The order of that array
    // therefore matters.
    EXPECT_EQ((*fitted)["inputDepth"].asDouble(), 30);

    // Null settings give no value, which differs from the unchanged copy returned for an effect
    // without dependants.
    EXPECT_FALSE(settings()->adjustedSettingsForNameCategoryFrameSize(nullptr, "Swirl", "", { 200, 50 }));
    EXPECT_EQ(*settings()->adjustedSettingsForNameCategoryFrameSize(&stored, "Plain", "", { 200, 50 }), stored);

    EXPECT_EQ(settings()->centerPointForSettingsCategory(stored, ""), (plat::Point { 40, 60 }));
    plat::Point none = settings()->centerPointForSettingsCategory({}, "");
    // A missing centre is reported as positive infinity on both axes, so it can't be mistaken for
    // a real point such as (0, 0). Callers have to test for it before calculating with it.
    EXPECT_TRUE(std::isinf(none.x) && none.x > 0 && std::isinf(none.y) && none.y > 0);
}

TEST(EffectSettingsMissing, WithoutTheListLookupsAreEmptyAndSettingsCopied)
{
    KXEffectSettings* settings = KXEffectSettings::sharedSettings();
    {
        // Hides the list only within this block. The reset must follow it, or a list read earlier
        // in the process would still answer.
        CoreResourceOverride hidden({ "EffectsSettings" });
        settings->resetForTesting();
        EXPECT_FALSE(settings->settings());
        EXPECT_FALSE(settings->dependants());
        EXPECT_FALSE(settings->isIntencitySupportedForName("CIGaussianBlur"));
        EXPECT_TRUE(
            settings->defaultSettingsForNameCategoryCenterIntencityIdentifier("CIGaussianBlur", "", {}, 1, nullptr)
                .empty());
        Dictionary stored { { "inputRadius", Value(20) } };
        EXPECT_EQ(
            *settings->adjustedSettingsForNameCategoryFrameSize(&stored, "CIGaussianBlur", "", { 50, 50 }), stored);
    }
    // Has to come after the block: reset while the list was still hidden, the settings could
    // remember that it is missing.
    settings->resetForTesting();
    ASSERT_TRUE(settings->settings()); // the shipped list
    EXPECT_TRUE(settings->isIntencitySupportedForName("CIGaussianBlur"));
}

TEST(EffectSettingsOnTheRenderRoad, ACardObjectsOwnEffectIsFittedToItsContent)
{
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<KXImageObject>();
    ASSERT_TRUE(object && object->cardObjectData());
    // Stores the effect as a name with settings on the object's data; the effect object itself is
    // made when it is asked for below.
    object->cardObjectData()->setEffectNameSettings("CIGaussianBlur", Dictionary { { "inputRadius", Value(10) } });
    auto* accessing
        = plat::query<KXCoreImageEffectAccessing>(object->queryQuorInterface(KXCoreImageEffectAccessing::protocol()));
    ASSERT_TRUE(accessing);
    plat::Ref<KXCIEffect> fitted = accessing->coreImageEffectAdjustedToSize({ 50, 80 });
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->valueForKey("inputRadius").asDouble(), 5); // authored for 100 × 100
    // The shorter side gives 200 / 100 = 2, so 10 becomes 20. The answer also shows that each call
    // starts from the stored 10: going on from the fitted 5 would give 10.
    EXPECT_EQ(accessing->coreImageEffectAdjustedToSize({ 300, 200 })->valueForKey("inputRadius").asDouble(), 20);
}
