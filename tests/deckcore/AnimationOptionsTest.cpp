/*
 * Checks the animation options on their own: what a new object answers, how setters bring odd
 * numbers into range, how an older stored key yields to a newer one, and what storing and copying
 * carry along. Objects are filled through setters or made from a dictionary by a small helper. The
 * setters keep more than the plain value, such as whether a layer was given explicitly, and the
 * tests on key order rest on that.
 */
#include "deckcore/animation/KXAnimationOptions.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/Color.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

plat::Ref<KXAnimationOptions> loaded(const plat::Dictionary& stored)
{
    // Works on a copy, so the caller's dictionary stays as it was, and adds the class name here so
    // that the tests list just the keys they are about.
    plat::Dictionary dictionary = stored;
    dictionary.set(EXClassNameKey, plat::Value("KXAnimationOptions"));
    return objectWithExtraDictionary<KXAnimationOptions>(plat::Value(std::move(dictionary)));
}

} // namespace

TEST(AnimationOptions, NewOptionsAnswerTheirInitialValues)
{
    auto o = plat::make<KXAnimationOptions>();
    EXPECT_TRUE(o->allowRestart());
    EXPECT_FALSE(o->useClones());
    EXPECT_FALSE(o->wasMovieSpeedSet());
    EXPECT_FALSE(o->wasTimesPerSecondSet());
    EXPECT_EQ(o->goingAbsoluteLayer(), 1);
    EXPECT_EQ(o->returningAbsoluteLayer(), 1);
    EXPECT_EQ(o->layer(), 1);
    EXPECT_EQ(o->oldFormatHideMode(), 0);
    EXPECT_EQ(o->loopPathRepeats(), 1);
    EXPECT_EQ(o->loopFrameRepeats(), 1);
    EXPECT_DOUBLE_EQ(o->loopSeconds(), 1.0);
    EXPECT_FLOAT_EQ(o->speedMultiplier(), 1.0f);
    EXPECT_DOUBLE_EQ(o->clampedDuration(), 1.0);

    // Turning clones off takes restart mode 2 down to 1 but leaves 0 at 0, so it is not a plain
    // reset to 1.
    o->setRestartMode(2);
    o->setUseClones(false);
    EXPECT_EQ(o->restartMode(), 1);
    o->setRestartMode(0);
    o->setUseClones(false);
    EXPECT_EQ(o->restartMode(), 0);
}

TEST(AnimationOptions, NumbersOutsideTheirRangeReadAsUnsetOrDefault)
{
    auto o = plat::make<KXAnimationOptions>();
    struct Case {
        double speed;
        double stored;
    };
    // Finite speeds below 1 are raised to 1 (0.5, 0 and -3 alike), while -1 is kept as the mark
    // for unset. NaN and both infinities also read as -1.
    for (Case c : { Case { 0.5, 1.0 }, Case { -1, -1 }, Case { 2.5, 2.5 }, Case { 0, 1.0 }, Case { -3, 1.0 },
             Case { NAN, -1 }, Case { INFINITY, -1 }, Case { -INFINITY, -1 } }) {
        o->setMovieSpeed(c.speed);
        EXPECT_DOUBLE_EQ(o->movieSpeed(), c.stored) << c.speed;
    }
    o->setSpeedMultiplier(NAN);
    o->setClampedDuration(INFINITY);
    o->setLoopSeconds(NAN);
    EXPECT_FLOAT_EQ(o->speedMultiplier(), 1.0f);
    EXPECT_DOUBLE_EQ(o->clampedDuration(), 1.0);
    EXPECT_DOUBLE_EQ(o->loopSeconds(), 1.0);

    o->setOldFormatHideMode(3);
    EXPECT_EQ(o->hideMode(), 3);
    // 7 is refused: the hide mode keeps the 3 set just before and does not fall back to 0.
    o->setOldFormatHideMode(7);
    EXPECT_EQ(o->hideMode(), 3);
    o->setHideMode(2);
    EXPECT_FALSE(o->hideOnFirstFrame());
    EXPECT_TRUE(o->hideOnLastFrame());

    // 6 is 110 in binary; the low two bits are 10, which gives 2.
    o->setGoingAbsoluteLayer(6); // two bits
    EXPECT_EQ(o->goingAbsoluteLayer(), 2);
}

TEST(AnimationOptions, AnExplicitAbsoluteLayerWinsOverTheOlderFloatOverKeyInEitherOrder)
{
    // The setters in both orders, as a loader may apply the keys, then stored dictionaries.
    auto layerThenFloat = plat::make<KXAnimationOptions>();
    // 0 tells the two keys apart: float over set to true would give 1, which is also the initial
    // value, so a final 0 has to come from the explicit layer.
    layerThenFloat->setGoingAbsoluteLayer(0);
    layerThenFloat->setFloatOverGoing(true);
    auto floatThenLayer = plat::make<KXAnimationOptions>();
    floatThenLayer->setFloatOverGoing(true);
    floatThenLayer->setGoingAbsoluteLayer(0);
    EXPECT_EQ(layerThenFloat->goingAbsoluteLayer(), 0);
    EXPECT_EQ(floatThenLayer->goingAbsoluteLayer(), 0);

    plat::Dictionary layerFirst;
    layerFirst.set("goingAbsoluteLayer", plat::Value(0));
    layerFirst.set("floatOverGoing", plat::Value(true));
    plat::Dictionary floatFirst;
    floatFirst.set("floatOverGoing", plat::Value(true));
    floatFirst.set("goingAbsoluteLayer", plat::Value(0));
    for (const plat::Dictionary& stored : { layerFirst, floatFirst }) {
        auto o = loaded(stored);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->goingAbsoluteLayer(), 0);
    }

    plat::Dictionary floatOnly;
    floatOnly.set("floatOverGoing", plat::Value(true));
    // False is the telling case, since the initial layer is already 1. The older key sets the
    // layer without marking it as read.
    floatOnly.set("floatOverReturning", plat::Value(false));
    auto o = loaded(floatOnly);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->goingAbsoluteLayer(), 1);
    EXPECT_EQ(o->returningAbsoluteLayer(), 0);
    EXPECT_FALSE(o->isReturningAbsoluteLayerRead());

    // Loading again in place starts with clear read flags.
    o->setReturningAbsoluteLayer(2);
    plat::Dictionary again;
    again.set("floatOverReturning", plat::Value(false));
    // The setter above counts as an explicit layer. If its flag outlived the reload, the older key
    // would be ignored and the layer would stay 2.
    loadExtraDictionaryRepresentation(o.get(), plat::Value(again));
    EXPECT_EQ(o->returningAbsoluteLayer(), 0);
}

TEST(AnimationOptions, StoredFormRoundTripsAndLeavesTheLegacyColourBehind)
{
    auto o = plat::make<KXAnimationOptions>();
    o->setLoopMode(2);
    o->setLoopPathRepeats(3);
    o->setPlayBackAndForth(true);
    o->setSpeedMode(1);
    o->setClampedDuration(4.5);
    o->setMovieSpeed(24);
    // 0 still counts as set, which differs from no rate having been given.
    o->setTimesPerSecond(0);
    o->setHideMode(1);
    o->setReturningAbsoluteLayer(2);
    o->setDontEraseGoing(true);

    plat::Value stored = extraDictionaryRepresentation(o.get());
    ASSERT_TRUE(stored.isDictionary());
    for (const char* key : { "usesTransparentColor", "tolerance", "transparentColor-EXMultiRepresentations" })
        EXPECT_FALSE(stored.asDictionary().find(key)) << key;
    auto back = objectWithExtraDictionary<KXAnimationOptions>(stored);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(o.get()));
    EXPECT_EQ(back->returningAbsoluteLayer(), 2);
    EXPECT_TRUE(back->wasTimesPerSecondSet());
    EXPECT_DOUBLE_EQ(back->movieSpeed(), 24);

    // A legacy colour is read from older files but is neither copied nor written.
    plat::Dictionary legacy;
    legacy.set("usesTransparentColor", plat::Value(true));
    legacy.set("tolerance", plat::Value(0.25));
    auto old = loaded(legacy);
    ASSERT_TRUE(old);
    old->setTransparentColor(plat::Color::createDeviceRGB(1, 0, 0).get());
    EXPECT_TRUE(old->usesTransparentColor());
    EXPECT_DOUBLE_EQ(old->tolerance(), 0.25);
    auto copy = plat::objectCast<KXAnimationOptions>(old->copyObject());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->transparentColor());
    EXPECT_FALSE(copy->usesTransparentColor());
    // Equality leaves the legacy colour out: the copy lacks it and still equals its source.
    EXPECT_TRUE(copy->isEqual(old.get()));
}
