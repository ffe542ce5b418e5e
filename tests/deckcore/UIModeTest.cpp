// The UI mode settings kept in "KXUISettings": defaults without an entry, mode 1 (announced, never
// stored, true everywhere), equal values that change nothing, the one notification name both kinds
// of change share, the cover graphics' stored form, and stored values of the wrong kinds.
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXUI.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

// Walked twice, once to find null without stored settings and once to find true in mode 1, so a
// key missing from this list is covered by neither check.
const char* const kModeKeys[] = { KXUIModeIsCardIndexShown, KXUIModeIsToolbarShown, KXUIModeIsBottomToolbarShown,
    KXUIModeIsCoverDesktopEnabled, KXUIModeIsFullScreenEnabled, KXUIModeIsTitlebarDisabled };

// The shared UI object and the standard user defaults outlive a single test, so the fixture clears
// both before and after each one. What the UI object posts in between is collected in notices.
class UIMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults()->removeObjectForKey(KXUIUserDefaultsEntryKey);
        // The reset comes after the entry is removed, and the UI object then reads the defaults
        // afresh: a test can store mode 2 right after this and find it without another reset.
        ui()->resetForTesting();
        // No name is given, only the sender, so this one observer collects the mode notification
        // as well as the cover one. It is added after the reset, so notices holds only what the
        // test body causes.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { notices.emplace_back(n.name(), n.userInfo()); }, {}, ui());
    }
    void TearDown() override
    {
        // The callback holds the fixture's address, so it has to go before the fixture does.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        defaults()->removeObjectForKey(KXUIUserDefaultsEntryKey);
        ui()->resetForTesting();
    }
    static plat::UserDefaults* defaults() { return plat::UserDefaults::standardUserDefaults(); }
    static KXUI* ui() { return KXUI::sharedUI(); }
    // What the defaults hold now for "KXUISettings".
    static plat::Value stored() { return defaults()->objectForKey(KXUIUserDefaultsEntryKey); }
    // Writes straight to the defaults, past the UI object: values it has already read stay as they
    // are until resetForTesting.
    static void store(plat::Value settings) { defaults()->setObjectForKey(settings, KXUIUserDefaultsEntryKey); }

    // Name and user info of each notification, in the order posted.
    std::vector<std::pair<std::string, plat::Value>> notices;
};

TEST_F(UIMode, WithoutStoredSettingsTheModeIsZeroAndEverySettingIsNil)
{
    EXPECT_EQ(ui()->currentMode(), 0);
    for (const char* key : kModeKeys) EXPECT_TRUE(ui()->settingsForKey(key).isNull()) << key;
    EXPECT_TRUE(ui()->settings().empty());
    EXPECT_EQ(ui()->backgroundGraphics(), nullptr);
    EXPECT_TRUE(notices.empty());
}

TEST_F(UIMode, ModeOneIsAnnouncedNeverStoredAndAnswersTrueForEveryKey)
{
    // A stored mode 2 gives the check below something that a wrongly written mode 1 would replace.
    store(plat::Value::dict({ { KXUICurrentModeKey, plat::Value(int64_t(2)) } }));
    ASSERT_EQ(ui()->currentMode(), 2);

    ui()->setCurrentMode(1);
    EXPECT_EQ(ui()->currentMode(), 1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, KXUIModeDidChangeNotification);
    // A change of mode carries no user info, which is how a listener tells it from a change of a
    // setting.
    EXPECT_TRUE(notices[0].second.isNull());
    EXPECT_EQ(stored()[KXUICurrentModeKey].asInt(), 2) << "mode 1 is not written";
    // No setting was stored for any mode here, so these answers come from mode 1 itself.
    for (const char* key : kModeKeys) EXPECT_EQ(ui()->settingsForKey(key), plat::Value(true)) << key;

    // Another mode is written and announced; the same mode again does nothing.
    ui()->setCurrentMode(3);
    // The stored mode goes from 2 straight to 3, while two notices were posted: one for mode 1 and
    // one for mode 3.
    EXPECT_EQ(stored()[KXUICurrentModeKey].asInt(), 3);
    EXPECT_EQ(notices.size(), 2u);
    ui()->setCurrentMode(3);
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(UIMode, SettingsAreKeptPerModeAndAnEqualValueChangesNothing)
{
    ui()->setSettingsForKeyMode(plat::Value(true), KXUIModeIsCoverDesktopEnabled, 0);
    // The current mode is still 0, so this changes a mode that is not showing. It is announced all
    // the same, which makes two notices below.
    ui()->setSettingsForKeyMode(plat::Value(false), KXUIModeIsCoverDesktopEnabled, 4);
    EXPECT_EQ(ui()->settingsForKeyMode(KXUIModeIsCoverDesktopEnabled, 0), plat::Value(true));
    EXPECT_EQ(ui()->settingsForKeyMode(KXUIModeIsCoverDesktopEnabled, 4), plat::Value(false));
    // A mode's settings sit under its number written as text, here "4".
    EXPECT_EQ(stored()[KXUIModeSettingsKey]["4"][KXUIModeIsCoverDesktopEnabled], plat::Value(false));
    ASSERT_EQ(notices.size(), 2u);

    // Write something else behind the store's back: an equal value must not write over it.
    const plat::Value sentinel = plat::Value::dict({ { "sentinel", plat::Value(true) } });
    // The UI object still remembers true for mode 0 and compares with that, not with the defaults.
    // If it wrote anyway, the sentinel would be gone.
    store(sentinel);
    notices.clear();
    ui()->setSettingsForKey(plat::Value(true), KXUIModeIsCoverDesktopEnabled);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(stored(), sentinel);
}

TEST_F(UIMode, OneObserverOfTheModeNameHearsModeAndSettingChanges)
{
    std::vector<plat::Value> heard;
    // Only its address matters: it identifies this observer, so that removing it leaves the
    // fixture's own observer in place.
    int marker = 0;
    plat::NotificationCenter::defaultCenter().addObserver(
        &marker, [&](const plat::Notification& n) { heard.push_back(n.userInfo()); }, KXUIModeDidChangeNotification);
    ui()->setCurrentMode(5);
    ui()->setSettingsForKey(plat::Value(true), KXUIModeIsToolbarShown);
    // Removed here because the callback refers to locals of this test.
    plat::NotificationCenter::defaultCenter().removeObserver(&marker);

    ASSERT_EQ(heard.size(), 2u);
    EXPECT_TRUE(heard[0].isNull());
    // The setting was changed without naming a mode, so it belongs to the current one, which had
    // just become 5.
    EXPECT_EQ(heard[1][KXUIModeModeIDKey].asInt(), 5);
    EXPECT_EQ(heard[1][KXUIModeModeSettingsKeyKey].asString(), KXUIModeIsToolbarShown);
}

TEST_F(UIMode, CoverGraphicsAreStoredAndComeBackAsANewValueEachTime)
{
    // There is no cover yet, so setting none is no change and posts nothing.
    ui()->setBackgroundGraphics(nullptr);
    EXPECT_TRUE(notices.empty());

    auto red = plat::make<KXColor>();
    red->setStartColor(plat::Color::createDeviceRGB(1, 0, 0, 1));
    ui()->setBackgroundGraphics(red.get());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, KXUICoverDesktopBackgroundDidChangeNotification);
    EXPECT_TRUE(stored()[KXUIModeCoverDesktopBackgroundKey].isDictionary());

    plat::Ref<KXGraphics> first = ui()->backgroundGraphics();
    plat::Ref<KXGraphics> second = ui()->backgroundGraphics();
    ASSERT_TRUE(plat::objectCast<KXColor>(first.get()));
    // Both references are still held, so different addresses do mean two objects; a freed one
    // could have passed its address on to the next.
    EXPECT_NE(first.get(), second.get());
    const auto shown = plat::objectCast<KXColor>(first.get())->quorSolidColor()->rgba();
    // The colour has been through its stored form, so its parts are compared with a tolerance.
    EXPECT_NEAR(shown.red, 1, 1e-3);
    EXPECT_NEAR(shown.green, 0, 1e-3);
}

TEST_F(UIMode, StoredValuesOfTheWrongKindCountAsAbsent)
{
    const plat::Value colour = extraDictionaryRepresentation(plat::make<KXColor>().get());
    // A well-formed stored object whose class is no graphics class, so only the class can be the
    // reason to turn it down.
    const plat::Value stack = extraDictionaryRepresentation(KXUserObject::defaultObject<KXStack>().get());
    // Each row is a whole stored entry with what must be read from it. Two rows are sound, "a
    // stored setting" and "cover a colour", and show that the reader does not simply answer with
    // defaults. A mode of 2.5 counts as 0 and is not cut to 2.
    const struct {
        const char* what;
        plat::Value settings;
        int32_t mode;
        bool coverEnabled;
        bool hasGraphics;
    } cases[] = {
        { "not a dictionary", plat::Value("mode 3"), 0, false, false },
        { "mode as text", plat::Value::dict({ { KXUICurrentModeKey, plat::Value("3") } }), 0, false, false },
        { "mode as a real", plat::Value::dict({ { KXUICurrentModeKey, plat::Value(2.5) } }), 0, false, false },
        { "mode beyond 32 bits", plat::Value::dict({ { KXUICurrentModeKey, plat::Value(int64_t(1) << 40) } }), 0, false,
            false },
        { "mode settings an array",
            plat::Value::dict({ { KXUIModeSettingsKey, plat::Value::array({ plat::Value(true) }) } }), 0, false,
            false },
        { "mode entry a number", plat::Value::dict({ { KXUIModeSettingsKey, plat::Value::dict({ { "0", 7 } }) } }), 0,
            false, false },
        { "a stored setting",
            plat::Value::dict({ { KXUIModeSettingsKey,
                plat::Value::dict({ { "0", plat::Value::dict({ { KXUIModeIsCoverDesktopEnabled, true } }) } }) } }),
            0, true, false },
        { "cover of another class", plat::Value::dict({ { KXUIModeCoverDesktopBackgroundKey, stack } }), 0, false,
            false },
        { "cover of an unknown class",
            plat::Value::dict({ { KXUIModeCoverDesktopBackgroundKey,
                plat::Value::dict({ { EXClassNameKey, plat::Value("NoSuchGraphics") } }) } }),
            0, false, false },
        { "cover without a class",
            plat::Value::dict({ { KXUIModeCoverDesktopBackgroundKey, plat::Value::dict({ { "isSolid", true } }) } }), 0,
            false, false },
        { "cover a colour", plat::Value::dict({ { KXUIModeCoverDesktopBackgroundKey, colour } }), 0, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.settings);
        // Without the reset the UI object would go on answering from the row before.
        ui()->resetForTesting();
        EXPECT_EQ(ui()->currentMode(), c.mode);
        // The only cover setting in the table is true, so being present is enough to tell the rows
        // apart.
        EXPECT_EQ(ui()->settingsForKey(KXUIModeIsCoverDesktopEnabled).isNull(), !c.coverEnabled);
        EXPECT_EQ(ui()->backgroundGraphics() != nullptr, c.hasGraphics);
        // Writing over a damaged level replaces it.
        ui()->setSettingsForKey(plat::Value(false), KXUIModeIsBottomToolbarShown);
        EXPECT_EQ(ui()->settingsForKey(KXUIModeIsBottomToolbarShown), plat::Value(false));
    }
}

TEST_F(UIMode, TheCardIndexSettingIsReadFromADefaultsDictionary)
{
    // Builds a defaults dictionary in which only mode 2 has settings, whatever the current mode
    // is.
    auto defaultsWith = [](plat::Value mode, plat::Value shown) {
        plat::Dictionary settings;
        settings.set(KXUICurrentModeKey, mode);
        settings.set(KXUIModeSettingsKey,
            plat::Value::dict({ { "2", plat::Value::dict({ { KXUIModeIsCardIndexShown, shown } }) } }));
        plat::Dictionary d;
        d.set(KXUIUserDefaultsEntryKey, plat::Value(settings));
        return d;
    };
    EXPECT_TRUE(KXUI::isCardIndexOpenedInApplicationDefaults(defaultsWith(int64_t(2), true)));
    EXPECT_FALSE(KXUI::isCardIndexOpenedInApplicationDefaults(defaultsWith(int64_t(2), false)));
    // Current mode 3 has no settings here, and the true kept under "2" must not count for it.
    EXPECT_FALSE(KXUI::isCardIndexOpenedInApplicationDefaults(defaultsWith(int64_t(3), true)));
    // Text is not taken for a boolean, even if it reads like a yes.
    EXPECT_FALSE(KXUI::isCardIndexOpenedInApplicationDefaults(defaultsWith(int64_t(2), "YES!")));
    EXPECT_FALSE(KXUI::isCardIndexOpenedInApplicationDefaults({}));
}

} // namespace
