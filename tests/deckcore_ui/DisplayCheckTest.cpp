// The display check against a screen the test describes: which screens raise the alert, the
// blocked state after the user went on, a screen change ending the alert that is up, unknown
// screens, checkers that run once or only by hand, and "MinimumRequirements.plist" files that are wrong.
#include "deckcore/app/KXDisplayChecker.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/app/KXSystemChecker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"
#include "tests/support/TemporaryFolder.h"

#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Runs display checkers against a screen held in the fixture, so that no result depends on the
// real display's size. The checkers get their facts through a provider that reads the fixture's
// member, and a test changes that member either directly before a check or together with the
// notification that announces a screen change. Alerts go either to a scripted presenter that
// records and answers them, or to the real modal panel, worked by a timer. The later tests build
// checkers from property lists, first from values in memory and then from a file in a temporary
// main bundle.
class DisplayCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startToolkit()) << "no display";
        // The provider captures the fixture and reads its screen at each call, so a later
        // assignment counts without installing it again. TearDown has to remove it, since the
        // captured pointer would outlive the fixture.
        KXDisplayChecker::setScreenFactsProvider([this] { return screen; });
    }
    void TearDown() override
    {
        KXDisplayChecker::setScreenFactsProvider(nullptr);
        // Only script() sets this pointer. In the tests that use the real panel it stays null and
        // the presenter is left alone.
        if (previousPresenter) KXAlert::setPresenter(previousPresenter);
    }
    // Alerts are recorded and answered by the script from here on.
    void script(std::vector<int> answers = {})
    {
        previousPresenter = KXAlert::setPresenter(&presenter);
        presenter.scriptModalAnswers(std::move(answers));
    }
    void changeScreen(KXScreenFacts facts)
    {
        // The facts must be in place before the notification goes out, because checkers that
        // observe it ask the provider for the new screen while it is being posted.
        screen = facts;
        NotificationCenter::defaultCenter().postNotificationName(ApplicationDidChangeScreenParametersNotification);
    }
    // The default minimums equal the fixture's starting screen exactly, so a test has to lower a
    // measure to get an alert.
    static Ref<KXDisplayChecker> checker(int width = 1024, int height = 768, int bits = 32)
    {
        auto made = make<KXDisplayChecker>();
        made->setMinWidth(width);
        made->setMinHeight(height);
        made->setMinBitsPerPixel(bits);
        return made;
    }

    KXScreenFacts screen { true, 1024, 768, 32 };
    KXScriptedAlertPresenter presenter;
    KXAlertPresenter* previousPresenter = nullptr;
};

constexpr KXScreenFacts Adequate { true, 1024, 768, 32 };
constexpr KXScreenFacts Short { true, 800, 600, 32 };

TEST_F(DisplayCheck, AnEqualScreenPassesAndEachShortMeasureAlerts)
{
    script();
    struct Case {
        KXScreenFacts screen;
        bool alerts;
    };
    const Case cases[] = {
        { { true, 1024, 768, 32 }, false },
        { { true, 2560, 1440, 32 }, false },
        { { true, 1023, 768, 32 }, true },
        { { true, 1024, 767, 32 }, true },
        { { true, 1024, 768, 16 }, true },
    };
    // Each short case misses one minimum by the least or a plain step, such as 1023 against 1024,
    // while the other two measures are met. One short measure is therefore enough for an alert,
    // and equality is not short.
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.screen.width << " x " << c.screen.height << " x " << c.screen.bitsPerPixel);
        // The presenter keeps its alerts across the cases, so only the growth belongs to this one:
        // the fourth case goes from 1 to 2 and counts as 1.
        const size_t before = presenter.shown().size();
        screen = c.screen;
        Ref<KXDisplayChecker> display = checker();
        display->checkMinSpec();
        EXPECT_EQ(presenter.shown().size() - before, c.alerts ? 1u : 0u);
        EXPECT_EQ(display->isBlocked(), c.alerts);
        // The measured width is recorded whether or not the screen passes.
        EXPECT_EQ(display->currentWidth(), float(c.screen.width));
    }
    // The alert names the program and offers its two buttons.
    ASSERT_FALSE(presenter.shown().empty());
    EXPECT_EQ(presenter.shown().back().buttons.size(), 2u);
}

TEST_F(DisplayCheck, AfterTheUserWentOnShortScreensRaiseNothingUntilAnAdequateOneCame)
{
    script({ KXAlert::SecondButtonReturn });
    screen = Short;
    Ref<KXDisplayChecker> display = checker();
    display->checkMinSpec();
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_TRUE(display->isBlocked());

    // 900 by 700 is a real change but still below 1024 by 768. The checker is already blocked, so
    // the count stays at 1.
    changeScreen({ true, 900, 700, 32 });
    EXPECT_EQ(presenter.shown().size(), 1u);
    // Meeting the minimums clears the blocked state without an alert, and this is what lets the
    // next short screen raise the second one.
    changeScreen(Adequate);
    EXPECT_FALSE(display->isBlocked());
    EXPECT_EQ(presenter.shown().size(), 1u);
    changeScreen(Short);
    EXPECT_EQ(presenter.shown().size(), 2u);
}

TEST_F(DisplayCheck, UnknownScreensAreLoggedAndRaiseNothing)
{
    script();
    // A zero would be below any of these minimums if it were compared, so the missing alert shows
    // that unknown facts are sorted out before the comparison. One zero measure is enough, as the
    // last two cases show.
    for (KXScreenFacts unknown : { KXScreenFacts {}, KXScreenFacts { true, 0, 0, 0 },
             KXScreenFacts { true, 0, 768, 32 }, KXScreenFacts { true, 1024, 768, 0 } }) {
        screen = unknown;
        Ref<KXDisplayChecker> display = checker();
        testing::internal::CaptureStderr();
        display->checkMinSpec();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("unknown"), std::string::npos) << log;
        EXPECT_FALSE(display->isBlocked());
    }
    EXPECT_TRUE(presenter.shown().empty());
}

TEST_F(DisplayCheck, OnceCheckersAreDroppedAndManualOnesWaitForAScreenChange)
{
    // The system check raises one alert, from the once checker, and skips the manual one, which is
    // why that is not blocked yet. The screen change then raises the second alert, from the manual
    // checker.
    script({ KXAlert::SecondButtonReturn, KXAlert::SecondButtonReturn, KXAlert::SecondButtonReturn });
    auto system = make<KXSystemChecker>();
    Ref<KXDisplayChecker> once = checker();
    once->setIsOnce(true);
    Ref<KXDisplayChecker> manual = checker();
    manual->setIsManually(true);
    system->setCheckers({ once, manual });
    // Kept only to compare addresses. The test gives up its own reference on the next line, so the
    // object may be gone after the check and this pointer must not be followed.
    KXDisplayChecker* onceSeen = once.get();
    once = nullptr;

    screen = Short;
    system->checkMinSpec();
    EXPECT_EQ(presenter.shown().size(), 1u);
    ASSERT_EQ(system->checkers().size(), 1u);
    EXPECT_EQ(system->checkers()[0].get(), manual.get());
    EXPECT_NE(system->checkers()[0].get(), onceSeen);
    EXPECT_FALSE(manual->isBlocked());

    // Only the manual checker is still watching.
    changeScreen({ true, 1000, 700, 32 });
    EXPECT_EQ(presenter.shown().size(), 2u);
    EXPECT_TRUE(manual->isBlocked());
}

TEST_F(DisplayCheck, TheChainChecksItsNextCheckerAndLetsAOnceCheckerGo)
{
    script({ KXAlert::SecondButtonReturn });
    Ref<KXDisplayChecker> next = checker();
    next->setIsOnce(true);
    // The head has no minimums of its own and hands the check to its next checker. That one runs
    // once, so the head drops its link afterwards, although the test's own reference still keeps
    // the object alive.
    Ref<KXAbstractChecker> head = KXAbstractChecker::initWithNextChecker(next.get());
    screen = Short;
    head->checkMinSpec();
    EXPECT_EQ(presenter.shown().size(), 1u);
    EXPECT_FALSE(head->nextInstance());
}

// MARK: The real panel, driven by a timer of the modal mode

// Runs `check` while a timer of the modal mode performs `steps`, one a firing; a run that outlives
// its steps by long is aborted, so that a fault fails instead of hanging.
void runDriven(const std::function<void()>& check, std::deque<std::function<void()>> steps)
{
    int idle = 0;
    // Only firings after the last step count as idle. At an interval of 0.01, more than 1000 of
    // them take about ten seconds before the modal run is aborted.
    Ref<Timer> timer = Timer::make(Date::now(), 0.01, [&](Timer*) {
        if (!steps.empty()) {
            // The step leaves the queue before it runs, so a firing nested inside it would take
            // the next step and not repeat this one.
            auto step = std::move(steps.front());
            steps.pop_front();
            step();
        } else if (++idle > 1000) {
            Application::shared()->abortModal();
        }
    });
    // Added for the modal mode alone, the timer fires only while a panel is up. The check blocks
    // inside that panel, and the steps act on it from within. If no alert comes up, no step runs.
    RunLoop::main()->addTimer(timer.get(), ModalPanelRunLoopMode);
    check();
    // The timer's block refers to this function's counter and queue, so it must be stopped before
    // they go out of scope.
    timer->invalidate();
}

TEST_F(DisplayCheck, AnAdequateScreenClosesTheAlertThatIsUp)
{
    screen = Short;
    Ref<KXDisplayChecker> display = checker();
    // Starts false so that a step that never ran fails the test.
    bool upFirst = false;
    runDriven([&] { display->checkMinSpec(); },
        {
            [&] {
                upFirst = display->alert() && display->alert()->window() && display->alert()->window()->isVisible();
                // The change is posted from inside the modal run, and no button is pressed. The
                // checker has to end its own alert, and since the user did not choose to go on, it
                // is left unblocked.
                changeScreen(Adequate);
            },
        });
    EXPECT_TRUE(upFirst);
    EXPECT_FALSE(display->isBlocked());
    EXPECT_FALSE(display->alert());
}

TEST_F(DisplayCheck, TheFirstButtonKeepsTheAlertUpAndTheSecondGoesOn)
{
    screen = Short;
    Ref<KXDisplayChecker> display = checker();
    bool upAfterFirst = false;
    runDriven([&] { display->checkMinSpec(); },
        {
            [&] { display->alert()->buttons()[0]->performClick(); },
            [&] {
                upAfterFirst = display->alert() && display->alert()->isRunningModal();
                display->alert()->buttons()[1]->performClick();
            },
        });
    EXPECT_TRUE(upAfterFirst);
    EXPECT_TRUE(display->isBlocked());
    EXPECT_FALSE(display->alert());
}

// MARK: "MinimumRequirements.plist"

TEST(MinimumRequirements, TheUsualFileGivesASystemCheckerOfDisplayCheckers)
{
    // The class name key selects the class at each level, and the remaining keys fill that
    // object's properties.
    const Value plist = Value::dict({ { "EXClassName", "KXSystemChecker" },
        { "checkers",
            Value::array({ Value::dict({ { "EXClassName", "KXDisplayChecker" }, { "minWidth", 800 },
                { "minHeight", 600 }, { "minBitsPerPixel", 24 }, { "isManually", true } }) }) } });
    Ref<KXAbstractChecker> made = KXAbstractChecker::checkerWithPropertyList(plist);
    auto* system = objectCast<KXSystemChecker>(made.get());
    ASSERT_TRUE(system);
    ASSERT_EQ(system->checkers().size(), 1u);
    auto* display = objectCast<KXDisplayChecker>(system->checkers()[0].get());
    ASSERT_TRUE(display);
    EXPECT_EQ(display->minWidth(), 800);
    EXPECT_EQ(display->minHeight(), 600);
    EXPECT_EQ(display->minBitsPerPixel(), 24);
    EXPECT_TRUE(display->isManually());
}

TEST(MinimumRequirements, WhatIsNoCheckerIsDroppedAndWrongValuesIgnored)
{
    struct Case {
        const char* name;
        Value plist;
        // Compared by exact class, since a cast to the abstract checker would also accept a system
        // checker. Input that names no checker still gives a plain abstract checker, never null.
        const Class* top; // the class made
        size_t checkers; // when a system checker
    };
    const Value display = Value::dict({ { "EXClassName", "KXDisplayChecker" }, { "minWidth", 640 } });
    const Case cases[] = {
        { "not a dictionary", Value::array({ display }), &KXAbstractChecker::classObject(), 0 },
        { "another class", Value::dict({ { "EXClassName", "KXStack" } }), &KXAbstractChecker::classObject(), 0 },
        { "an unknown class", Value::dict({ { "EXClassName", "NoSuchChecker" } }), &KXAbstractChecker::classObject(),
            0 },
        { "a string among the checkers",
            Value::dict({ { "EXClassName", "KXSystemChecker" },
                { "checkers", Value::array({ "KXDisplayChecker", display }) } }),
            &KXSystemChecker::classObject(), 1 },
        { "a stack among the checkers",
            Value::dict({ { "EXClassName", "KXSystemChecker" },
                { "checkers", Value::array({ Value::dict({ { "EXClassName", "KXStack" } }), display }) } }),
            &KXSystemChecker::classObject(), 1 },
        { "checkers a number", Value::dict({ { "EXClassName", "KXSystemChecker" }, { "checkers", 3 } }),
            &KXSystemChecker::classObject(), 0 },
        { "as a conformed collection",
            Value::dict({ { "EXClassName", "KXSystemChecker" },
                { "checkers-EXConformedCollection", Value::array({ display }) } }),
            &KXSystemChecker::classObject(), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        Ref<KXAbstractChecker> made = KXAbstractChecker::checkerWithPropertyList(c.plist);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(made);
        EXPECT_EQ(&made->isa(), c.top);
        if (auto* system = objectCast<KXSystemChecker>(made.get())) {
            ASSERT_EQ(system->checkers().size(), c.checkers);
            if (c.checkers) {
                // The width of 640 shows that the surviving checker is the valid entry and that
                // its values were read. Where a wrong entry stood first, the valid one has moved
                // up to index 0.
                EXPECT_EQ(objectCast<KXDisplayChecker>(system->checkers()[0].get())->minWidth(), 640);
            }
        }
    }

    // A minimum that is no number leaves the minimum as it was.
    testing::internal::CaptureStderr();
    // Each key is judged by itself: the text for the width leaves it at 0, the height of 600 is
    // still taken, and the text for the flag leaves it false. The log has to name the rejected
    // width key.
    Ref<KXAbstractChecker> made = KXAbstractChecker::checkerWithPropertyList(Value::dict(
        { { "EXClassName", "KXDisplayChecker" }, { "minWidth", "wide" }, { "minHeight", 600 }, { "isOnce", "yes" } }));
    const std::string log = testing::internal::GetCapturedStderr();
    auto* checker = objectCast<KXDisplayChecker>(made.get());
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->minWidth(), 0);
    EXPECT_EQ(checker->minHeight(), 600);
    EXPECT_FALSE(checker->isOnce());
    EXPECT_NE(log.find("minWidth"), std::string::npos) << log;
}

TEST(MinimumRequirements, TheSharedCheckerReadsTheMainBundlesFile)
{
    struct Case {
        const char* contents; // null: no file
        const Class* top;
    };
    const Case cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          "<key>EXClassName</key><string>KXSystemChecker</string><key>checkers</key><array><dict>"
          "<key>EXClassName</key><string>KXDisplayChecker</string><key>minWidth</key><integer>800</integer>"
          "</dict></array></dict></plist>\n",
            &KXSystemChecker::classObject() },
        { "this is no property list <<<", &KXAbstractChecker::classObject() },
        { nullptr, &KXAbstractChecker::classObject() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents ? c.contents : "no file");
        testsupport::TemporaryFolder folder("minspec");
        // The folder is made in every case, so the last one tests a missing file in an existing
        // folder.
        std::filesystem::create_directories(folder.path / "Resources");
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the checker reads it.
        if (c.contents) std::ofstream(folder.path / "Resources" / "MinimumRequirements.plist") << c.contents;
        Bundle::setMainBundle(Bundle::bundleWithPath(folder.path.string()));
        // The shared checker is kept once made. Without this reset, a case could get the checker
        // built from an earlier bundle, so the bundle is set first and the instance made after.
        KXSystemChecker::resetSharedInstanceForTesting();
        testing::internal::CaptureStderr();
        KXAbstractChecker* shared = KXSystemChecker::sharedInstance();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(shared);
        EXPECT_EQ(&shared->isa(), c.top);
        // A second call gives the same object, also when the file was bad or absent and the plain
        // checker took its place.
        EXPECT_EQ(KXSystemChecker::sharedInstance(), shared);
        // The bundle is unset while its folder still exists, and the instance built from it is
        // dropped, so neither reaches the next case or a later test.
        Bundle::setMainBundle(nullptr);
        KXSystemChecker::resetSharedInstanceForTesting();
    }
}

} // namespace
