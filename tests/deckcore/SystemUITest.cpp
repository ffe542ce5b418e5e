// The presentation's UI mode kept through a backend: what reaches the backend, when the change is
// announced, what a revert puts back (the pair from before our first mode, also after two modes
// of ours), a refused change; and the borderless settings read from the defaults.
#include "deckcore/model/KXBorderlessAttributes.h"
#include "deckcore/player/KXSystemUI.h"
#include "deckcore/util/ui/KXWindow.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <array>
#include <gtest/gtest.h>

namespace {

// Keeps the pair, records every change asked, and refuses when told.
class RecordingBackend : public KXSystemUIBackend {
public:
    KXSystemUIMode systemUIMode() const override { return mode; }
    bool setSystemUIMode(KXSystemUIMode wanted) override
    {
        asked.push_back(wanted);
        if (refuses) return false;
        mode = wanted;
        return true;
    }
    KXSystemUIMode mode;
    std::vector<KXSystemUIMode> asked;
    bool refuses = false;
};

class SystemUI : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<RecordingBackend>();
        ui().setBackend(backend);
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification&) { ++notices; }, KXSystemUIModeDidChangeNotificationName, &ui());
    }
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        ui().setBackend(nullptr);
    }
    static KXSystemUI& ui() { return KXSystemUI::sharedSystemUI(); }

    std::shared_ptr<RecordingBackend> backend;
    int notices = 0;
};

TEST_F(SystemUI, HidingAndShowingTheMenuBarReachTheBackendAndAreAnnounced)
{
    EXPECT_EQ(&KXSystemUI::sharedSystemUI(), &ui());
    ui().setupWithModeOptions(3, 1);
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 3, 1 }));
    EXPECT_TRUE(ui().isUIModeSet());
    EXPECT_FALSE(ui().menuBarVisible());
    EXPECT_EQ(notices, 1);

    ui().setupWithModeOptions(0, 0);
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 0, 0 }));
    EXPECT_TRUE(ui().menuBarVisible());
    EXPECT_EQ(notices, 2);
}

TEST_F(SystemUI, TheModeInForceAgainAsksNothingAndPostsNothing)
{
    ui().setupWithModeOptions(0, 0);
    EXPECT_TRUE(backend->asked.empty());
    EXPECT_FALSE(ui().isUIModeSet());

    ui().setupWithModeOptions(3, 1);
    ui().setupWithModeOptions(3, 1);
    EXPECT_EQ(backend->asked.size(), 1u);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(ui().isUIModeSet());
}

// Saving the pair in force at every call would save our own first mode at the second call, and
// the revert would leave the menu bar hidden.
TEST_F(SystemUI, RevertPutsBackThePairFromBeforeOurFirstModeOnce)
{
    ui().setupWithModeOptions(3, 1);
    ui().setupWithModeOptions(3, 1);
    ui().setupWithModeOptions(3, 0);
    ui().revertChanges();
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 0, 0 }));
    EXPECT_TRUE(ui().menuBarVisible());
    EXPECT_FALSE(ui().isUIModeSet());
    EXPECT_EQ(notices, 3);

    ui().revertChanges();
    EXPECT_EQ(backend->asked.size(), 3u);
    EXPECT_EQ(notices, 3);
}

TEST_F(SystemUI, ARefusedChangeLeavesThePairAndOurRevertableMode)
{
    backend->refuses = true;
    ui().setupWithModeOptions(3, 1);
    EXPECT_FALSE(ui().isUIModeSet());
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 0, 0 }));
    EXPECT_EQ(notices, 0);
    ui().revertChanges();
    EXPECT_EQ(backend->asked.size(), 1u);

    // A mode of ours in force stays revertable when the next change is refused.
    backend->refuses = false;
    ui().setupWithModeOptions(3, 1);
    backend->refuses = true;
    ui().setupWithModeOptions(3, 0);
    EXPECT_TRUE(ui().isUIModeSet());
    backend->refuses = false;
    ui().revertChanges();
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 0, 0 }));

    // A refused revert keeps everything for a later one.
    ui().setupWithModeOptions(3, 1);
    backend->refuses = true;
    ui().revertChanges();
    EXPECT_TRUE(ui().isUIModeSet());
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 3, 1 }));
}

TEST_F(SystemUI, TheMenuBarShowsOnlyInTheNormalModeWithoutOptions)
{
    struct Case {
        KXSystemUIMode mode;
        bool visible;
    };
    for (const Case& c : { Case { { 0, 0 }, true }, Case { { 3, 1 }, false }, Case { { 3, 0 }, false },
             Case { { 0, 1 }, false }, Case { { 0, 4 }, false } }) {
        backend->mode = c.mode;
        EXPECT_EQ(ui().menuBarVisible(), c.visible) << c.mode.mode << "," << c.mode.options;
        // Windows offer miniaturizing by the same answer.
        EXPECT_EQ(KXWindow::menuBarVisible(), c.visible);
    }
}

// MARK: Borderless settings

class BorderlessSettings : public ::testing::Test {
protected:
    void TearDown() override { defaults()->removeObjectForKey(KXBorderlessAttributesKeyString); }
    static plat::UserDefaults* defaults() { return plat::UserDefaults::standardUserDefaults(); }
};

TEST_F(BorderlessSettings, AreReadFromTheDefaultsAndAnythingElseGivesNeither)
{
    defaults()->removeObjectForKey(KXBorderlessAttributesKeyString);
    auto none = KXBorderlessAttributes::defaultBorderlessAttributes();
    EXPECT_FALSE(none->needShadow());
    EXPECT_FALSE(none->isOnTop());

    plat::Dictionary stored;
    stored.set("isOnTop", plat::Value(true));
    defaults()->setObjectForKey(plat::Value(stored), KXBorderlessAttributesKeyString);
    auto onTop = KXBorderlessAttributes::defaultBorderlessAttributes();
    EXPECT_FALSE(onTop->needShadow());
    EXPECT_TRUE(onTop->isOnTop());

    // A dictionary naming another class, or no dictionary, is no setting.
    plat::Dictionary other;
    other.set("EXClassName", plat::Value("KXFullScreenAttributes"));
    other.set("needShadow", plat::Value(true));
    for (const plat::Value& bad : { plat::Value(other), plat::Value("YES") }) {
        defaults()->setObjectForKey(bad, KXBorderlessAttributesKeyString);
        auto attributes = KXBorderlessAttributes::defaultBorderlessAttributes();
        ASSERT_TRUE(attributes);
        EXPECT_FALSE(attributes->needShadow());
    }
}

TEST_F(BorderlessSettings, StoreTheirKeysAndComeBackFromThem)
{
    auto attributes = plat::make<KXBorderlessAttributes>();
    attributes->setNeedShadow(true);
    plat::Value stored = extraDictionaryRepresentation(attributes.get());
    ASSERT_TRUE(stored.isDictionary());
    auto back = objectWithExtraDictionary<KXBorderlessAttributes>(stored);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->needShadow());
    EXPECT_FALSE(back->isOnTop());

    auto fullScreen = plat::make<KXFullScreenAttributes>();
    fullScreen->setBackGroundColor(plat::Color::createSRGB(0.2, 0.4, 0.6, 1).get());
    plat::Value colour = extraDictionaryRepresentation(fullScreen.get());
    auto fullBack = objectWithExtraDictionary<KXFullScreenAttributes>(colour);
    ASSERT_TRUE(fullBack && fullBack->backGroundColor());
    auto components = fullBack->backGroundColor()->components();
    ASSERT_GE(components.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(components[i], (std::array { 0.2, 0.4, 0.6, 1.0 })[i], 1e-6);
}

} // namespace
