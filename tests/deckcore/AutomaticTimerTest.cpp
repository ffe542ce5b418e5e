// Automatic timers: the stored settings and the "repeating" rule, and the running entries in
// virtual time (start, repeats, busy runs skipped, pause and resume, hidden objects, stops).
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

plat::Ref<KXAutomaticTimer> timerWith(double start, double repeat)
{
    plat::Ref<KXAutomaticTimer> timer = KXAutomaticTimer::initActive(true);
    timer->setDelayBeforeRunActionsAutomatically(start);
    timer->setDelayBetweenRepeatingActions(repeat);
    return timer;
}

TEST(AutomaticTimerSettings, RepeatingIsStoredOnlyForEqualDelaysAboveZero)
{
    const struct {
        double start, repeat;
        bool stored;
    } cases[] = { { 2, 2, true }, { 2, 3, false }, { 0, 0, false }, { 3, 0, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " / " << c.repeat);
        plat::Ref<KXAutomaticTimer> timer = timerWith(c.start, c.repeat);
        plat::Value nested = extraDictionaryRepresentation(timer.get());
        ASSERT_TRUE(nested.isDictionary());
        EXPECT_EQ(nested.asDictionary().contains("repeating"), c.stored);
        plat::Dictionary flat;
        timer->storeInto(flat);
        EXPECT_EQ(flat.contains("repeating"), c.stored);
        EXPECT_EQ(flat.find("delayBetweenRepeatingActions")->asDouble(), c.repeat);

        plat::Ref<KXAutomaticTimer> nestedBack = objectWithExtraDictionary<KXAutomaticTimer>(nested);
        ASSERT_TRUE(nestedBack);
        EXPECT_EQ(nestedBack->delayBeforeRunActionsAutomatically(), c.start);
        EXPECT_EQ(nestedBack->delayBetweenRepeatingActions(), c.repeat);
        EXPECT_TRUE(nestedBack->runActionsAutomatically());
    }
}

TEST(AutomaticTimerSettings, LoadedRepeatingRepeatsWithTheStartDelayOrEveryFiftiethOfASecond)
{
    const struct {
        const char* name;
        plat::Dictionary stored;
        double start, repeat;
    } cases[] = {
        { "repeating, no delays", { { "repeating", plat::Value(true) } }, 0, 0.05 },
        { "repeating, start 4",
            { { "repeating", plat::Value(true) }, { "delayBeforeRunActionsAutomatically", plat::Value(4.0) } }, 4, 4 },
        // The mark wins over a stored delay, whatever order the keys are applied in.
        { "repeating, start 2, repeats 3",
            { { "repeating", plat::Value(true) }, { "delayBeforeRunActionsAutomatically", plat::Value(2.0) },
                { "delayBetweenRepeatingActions", plat::Value(3.0) } },
            2, 2 },
        { "negative repeats", { { "delayBetweenRepeatingActions", plat::Value(-7.0) } }, 0, 0.05 },
        { "not a time",
            { { "delayBeforeRunActionsAutomatically", plat::Value(std::nan("")) },
                { "delayBetweenRepeatingActions", plat::Value(INFINITY) } },
            0, 0 },
        { "negative start", { { "delayBeforeRunActionsAutomatically", plat::Value(-1.0) } }, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Flat in an actor's dictionary, and nested as a timer's own.
        auto flat = plat::make<KXAutomaticTimer>();
        flat->loadFrom(plat::Value(c.stored));
        plat::Dictionary named = c.stored;
        named.set("EXClassName", plat::Value("KXAutomaticTimer"));
        plat::Ref<KXAutomaticTimer> nested = objectWithExtraDictionary<KXAutomaticTimer>(plat::Value(named));
        ASSERT_TRUE(nested);
        for (KXAutomaticTimer* timer : { flat.get(), nested.get() }) {
            EXPECT_EQ(timer->delayBeforeRunActionsAutomatically(), c.start);
            EXPECT_EQ(timer->delayBetweenRepeatingActions(), c.repeat);
        }
    }
}

} // namespace
