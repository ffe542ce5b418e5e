/*
 * Checks the structure that drives an animation: a path with key frame times, plus named tracks of
 * values over time. Key frames are either given or worked out from the path's lengths; lengths,
 * points and the duration are then read back by time. Tracks are tested alone, by type, and then
 * inside a structure, where they give the duration when there is no path. Copying and two ways of
 * storing come last.
 */
#include "deckcore/animation/KXAnimationKeyFrames.h"
#include "deckcore/animation/KXAnimationStructure.h"
#include "deckcore/animation/NSBezierPath+KXAnimationStructure.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// A move and two lines of lengths 30 and 120.
plat::Ref<plat::BezierPath> headlinePath()
{
    auto path = plat::make<plat::BezierPath>();
    path->moveToPoint({ 100, 100 });
    path->lineToPoint({ 130, 100 });
    path->lineToPoint({ 130, 220 });
    return path;
}

// A failed ASSERT returns from this helper alone: it keeps the loop from reading past the end on a
// size mismatch, and the calling test goes on.
void expectTimes(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;
}

plat::Ref<KXAnimationStructureAttribute> track(int32_t type, plat::Value first, plat::Value second)
{
    // Key frames at 0 and 2 put time 1 halfway and time 3 half a span past the end. The type is a
    // plain number, so a test can pass one outside the list.
    auto t = plat::make<KXAnimationStructureAttribute>(type);
    t->setKeyFramesValues({ 0, 2 }, { std::move(first), std::move(second) });
    return t;
}

} // namespace

TEST(AnimationStructure, DefaultKeyFramesTravelSixtyPointsASecondAndAtLeastAHundredthAnElement)
{
    expectTimes(defaultKeyFramesForPath(*headlinePath()), { 0.01, 0.51, 2.51 });

    auto shortLine = plat::make<plat::BezierPath>();
    shortLine->moveToPoint({ 0, 0 });
    // 0.3 points would take 0.005 s, so the line is raised to 0.01 s and ends at 0.02.
    shortLine->lineToPoint({ 0.3, 0 });
    expectTimes(defaultKeyFramesForPath(*shortLine), { 0.01, 0.02 });

    auto rectangle = plat::make<plat::BezierPath>();
    rectangle->moveToPoint({ 0, 0 });
    rectangle->lineToPoint({ 10, 0 });
    rectangle->lineToPoint({ 10, 10 });
    rectangle->lineToPoint({ 0, 10 });
    // Closing the path gets no key frame: the move and three lines make 4.
    rectangle->closePath();
    EXPECT_EQ(quorKeyFrameCount(*rectangle), 4u);
    EXPECT_EQ(defaultKeyFramesForPath(*rectangle).size(), 4u);
}

TEST(AnimationStructure, LengthsAndPointsFollowTheKeyFrames)
{
    auto structure = plat::make<KXAnimationStructure>();
    structure->setPathKeyFrames(headlinePath().get(), { 0, 1, 2 });
    // Halfway through the second span: 30 + 120 / 2 = 90.
    EXPECT_NEAR(structure->pathLengthAtTime(1.5), 90, 1e-4);
    // Past the last key frame the length keeps growing at the last span's speed, 30 + 120 × 4 =
    // 510 on a path of 150, while the point stops at the path's end.
    EXPECT_NEAR(structure->pathLengthAtTime(5), 510, 1e-3);
    EXPECT_EQ(structure->pathPointAtTime(5), plat::Point(130, 220));
    // The search is strict: time 2 equals the last key frame and still answers index 1, so a span
    // follows the index. A time before the first key frame gives 0.
    EXPECT_EQ(indexOfMaxKeyFrameLessThanTimeInterval({ 0, 1, 2 }, 2), 1u);
    EXPECT_EQ(indexOfMaxKeyFrameLessThanTimeInterval({ 0, 1, 2 }, -3), 0u);
    EXPECT_DOUBLE_EQ(structure->duration(), 2);

    // Generated key frames start at 0.01: before it the object waits at the first point.
    structure->setPathAndGenerateKeyFrames(headlinePath().get());
    struct Case {
        double time;
        plat::Point point;
    };
    // At 0.26 half of the first 0.5 s span is gone, so x is 115; at 1.51 half of the 2 s span is
    // gone, so y is 160. A negative time and NaN both give the first point.
    for (Case c : { Case { 0, { 100, 100 } }, Case { 0.26, { 115, 100 } }, Case { 0.51, { 130, 100 } },
             Case { 1.51, { 130, 160 } }, Case { 2.51, { 130, 220 } }, Case { -1, { 100, 100 } },
             Case { NAN, { 100, 100 } } }) {
        plat::Point p = structure->pathPointAtTime(c.time);
        EXPECT_NEAR(p.x, c.point.x, 1e-3) << c.time;
        EXPECT_NEAR(p.y, c.point.y, 1e-3) << c.time;
    }

    // No key frames (an exchange element without usable points): the path's first point.
    structure->setPathKeyFrames(headlinePath().get(), {});
    EXPECT_EQ(structure->pathLengthAtTime(1), 0);
    EXPECT_EQ(structure->pathPointAtTime(1), plat::Point(100, 100));
    EXPECT_DOUBLE_EQ(structure->duration(), 0);
}

TEST(AnimationStructure, TracksInterpolateByType)
{
    auto integer = track(KXAnimationStructureAttribute::Integer, plat::Value(0), plat::Value(10));
    EXPECT_EQ(integer->valueAtTime(1).asInt(), 5);
    // Times past the last key frame extrapolate: 5 a second for 3 s gives 15.
    EXPECT_EQ(integer->valueAtTime(3).asInt(), 15);
    auto boolean = track(KXAnimationStructureAttribute::Boolean, plat::Value(false), plat::Value(true));
    // Booleans do not blend; the first value holds until the second key frame is reached.
    EXPECT_FALSE(boolean->valueAtTime(1.9).asBool());
    EXPECT_TRUE(boolean->valueAtTime(2).asBool());
    auto real = track(KXAnimationStructureAttribute::Float, plat::Value(1.0), plat::Value(2.0));
    EXPECT_NEAR(real->valueAtTime(1).asDouble(), 1.5, 1e-6);
    auto size = track(
        KXAnimationStructureAttribute::Size, plat::Value(plat::Size { 10, 20 }), plat::Value(plat::Size { 30, 40 }));
    EXPECT_EQ(size->valueAtTime(1).asSize(), (plat::Size { 20, 30 }));
    auto calibrated = plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB);
    const double black[] { 0, 0, 0, 0.5 }, white[] { 1, 1, 1, 1 };
    auto colour = track(KXAnimationStructureAttribute::Color, plat::Value(plat::Color::create(calibrated, black)),
        plat::Value(plat::Color::create(calibrated, white)));
    plat::Value middleValue = colour->valueAtTime(1);
    auto* middle = middleValue.asObject<plat::Color>();
    ASSERT_TRUE(middle);
    EXPECT_NEAR(middle->components()[0], 0.5, 1e-6);
    // Alpha does not follow the blend: 0.5 and 1 would average 0.75.
    EXPECT_DOUBLE_EQ(middle->alpha(), 1.0);

    // Nothing to answer: no key frames, or a type outside the list.
    EXPECT_TRUE(plat::make<KXAnimationStructureAttribute>(1)->valueAtTime(0).isNull());
    EXPECT_TRUE(track(9, plat::Value(0), plat::Value(1))->valueAtTime(1).isNull());
    EXPECT_EQ(track(1, plat::Value(7), plat::Value(9))->valueAtTime(NAN).asInt(), 7);

    // Within 5 ms a value replaces the key frame's; beyond, it makes a key frame of its own.
    integer->setValueAtTime(plat::Value(4), 0.004);
    EXPECT_EQ(integer->keyFrames().size(), 2u);
    EXPECT_EQ(integer->values()[0].asInt(), 4);
    integer->setValueAtTime(plat::Value(6), 0.006);
    // The new key frame goes in by time, at index 1 between 0 and 2, and its value at the same
    // index, so the two lists stay parallel.
    ASSERT_EQ(integer->keyFrames().size(), 3u);
    EXPECT_DOUBLE_EQ(integer->keyFrames()[1], 0.006);
    EXPECT_EQ(integer->values()[1].asInt(), 6);
}

TEST(AnimationStructure, TracksAloneSetTheDurationAndStoredFormsRoundTrip)
{
    auto structure = plat::make<KXAnimationStructure>();
    EXPECT_TRUE(structure->isEmpty());
    structure->addAttributeWithName(
        track(KXAnimationStructureAttribute::Float, plat::Value(0.0), plat::Value(1.0)).get(), "quorOpacity");
    EXPECT_FALSE(structure->isEmpty());
    EXPECT_DOUBLE_EQ(structure->duration(), 2);
    EXPECT_EQ(structure->pathPointAtTime(1), plat::Point());

    structure->setPathKeyFrames(headlinePath().get(), { 0.5, 1, 4.5 });
    auto back = objectWithExtraDictionary<KXAnimationStructure>(extraDictionaryRepresentation(structure.get()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(structure.get()));
    expectTimes(back->pathKeyFrames(), { 0.5, 1, 4.5 });
    ASSERT_TRUE(back->attributes().count("quorOpacity"));
    auto copy = plat::objectCast<KXAnimationStructure>(structure->copyObject());
    EXPECT_TRUE(copy->isEqual(structure.get()));
    // The copy has a track object of its own, so the two structures do not share one that either
    // could change.
    EXPECT_NE(copy->attributes().at("quorOpacity").get(), structure->attributes().at("quorOpacity").get());

    // In a keyed archive a size track writes its sizes as text and reads them back.
    auto sizes = track(
        KXAnimationStructureAttribute::Size, plat::Value(plat::Size { 1, 2 }), plat::Value(plat::Size { 3, 4 }));
    plat::Value archive = plat::KeyedArchiver::archivedPropertyList(plat::Value(sizes));
    ASSERT_FALSE(archive.isNull());
    plat::Value read = plat::KeyedUnarchiver::unarchivedValueFromPropertyList(
        archive, plat::KeyedUnarchiver::ClassNames { "KXAnimationStructureAttribute" });
    auto* readTrack = read.asObject<KXAnimationStructureAttribute>();
    ASSERT_TRUE(readTrack);
    EXPECT_EQ(readTrack->type(), KXAnimationStructureAttribute::Size);
    ASSERT_EQ(readTrack->values().size(), 2u);
    EXPECT_EQ(readTrack->values()[1].asSize(), (plat::Size { 3, 4 }));
}
