// The show/hide transition of card objects: a transition ends after its duration, at once when
// cut, within the set when it cannot run.
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXShowHideTransitionUnit.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/transition/KXTransition.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

class ShowHideTransition : public ::testing::Test {
protected:
    void SetUp() override
    {
        watch = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) {
                const bool transition
                    = n->attributeProtocolSet()->containsProtocol(&KXShowHideTransitionAttribute::protocol());
                heard.push_back(
                    std::string(transition ? "transition " : "frame ") + std::to_string(n->attributeChange()));
            },
            KXAllAttributeChanges, nullptr, object.get(), 0);
    }
    void TearDown() override { watch->invalidate(); }

    KXMutableShowHideTransitionAttributes* attributes()
    {
        return plat::query<KXMutableShowHideTransitionAttributes>(object.get());
    }
    plat::Ref<KXTransition> fade(double seconds)
    {
        auto transition = KXTransition::transitionWithName("Fade");
        transition->setDuration(seconds);
        return transition;
    }

    plat::AutoreleasePool pool;
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>();
    plat::ScopedClock useClock { clock };
    plat::Ref<KXConcreteCardObject> object = KXUserObject::defaultObject<KXConcreteCardObject>();
    plat::Ref<KXAttributeCallbackObserver> watch;
    std::vector<std::string> heard;
};

} // namespace

TEST_F(ShowHideTransition, RunsForItsDurationThenEnds)
{
    plat::Ref<KXShowHideTransitionUnit> unit(dynamic_cast<KXShowHideTransitionUnit*>(attributes()));
    ASSERT_TRUE(unit);
    unit->setTransition(fade(1).get());
    EXPECT_TRUE(unit->transition());
    // Asked again while it runs, the object answers the same transition.
    EXPECT_EQ(attributes()->transition(), unit->transition());
    EXPECT_EQ(heard, (std::vector<std::string> { "transition 1", "transition 2", "frame 64", "frame 1", "frame 2" }));
    heard.clear();
    const double start = plat::Clock::now().sinceReferenceDate;
    plat::RunLoop::main()->runUntilDate(plat::Date { start + 10 });
    EXPECT_FALSE(unit->transition());
    EXPECT_NEAR(plat::Clock::now().sinceReferenceDate - start, 1, 1e-6);
    EXPECT_EQ(heard, (std::vector<std::string> { "frame 128", "transition 1", "transition 2" }));
    EXPECT_EQ(unit->transitionTime(), 1);
}

TEST_F(ShowHideTransition, CutEndsAtOnceAndUnusableDurationsNeverRun)
{
    attributes()->setTransition(fade(5).get());
    heard.clear();
    attributes()->setTransition(nullptr);
    EXPECT_FALSE(attributes()->transition());
    EXPECT_EQ(heard, (std::vector<std::string> { "frame 128", "transition 1", "transition 2" }));

    for (double seconds : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() }) {
        SCOPED_TRACE(seconds);
        heard.clear();
        attributes()->setTransition(fade(seconds).get());
        EXPECT_FALSE(attributes()->transition());
        EXPECT_EQ(heard, (std::vector<std::string> { "transition 1", "transition 2", "transition 1", "transition 2" }));
    }
}

TEST_F(ShowHideTransition, AnObjectGoneWhileItsTransitionRunsEndsQuietly)
{
    plat::WeakRef<KXShowHideTransitionUnit> unit;
    {
        plat::AutoreleasePool inner;
        plat::Ref<KXShowHideTransitionUnit> running = KXShowHideTransitionUnit::unitForObject(object.get());
        running->setTransition(fade(1).get());
        unit = running;
    }
    watch->invalidate();
    object = nullptr;
    pool.drain();
    // The end still comes, finds nothing to tell and lets the unit go.
    EXPECT_TRUE(unit);
    plat::RunLoop::main()->runUntilDate(plat::Date { plat::Clock::now().sinceReferenceDate + 10 });
    EXPECT_FALSE(unit);
}
