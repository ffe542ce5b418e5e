// The exchange element of a path animation: what is written, what reads back, the string tables
// with their fallbacks, and elements with missing parts or numbers that are not finite.
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/pictures/KXImageObject.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using plat::Point;
using plat::Ref;

namespace {

// Round trips need both contexts tied to one document: the exporter learns the card size from it
// and the importer from its stack. The tests either write an animation and read it back, or
// hand-build an element to reach values that the writer would not produce.
class AnimationExchangeTest : public ::testing::Test {
protected:
    // The height of 480 matters most here, as points are written with y counted from the top: y =
    // 80 becomes 480 − 80 = 400. Changing this size changes the expected strings and points below.
    void SetUp() override
    {
        document->stack()->setQuorCardSize({ 640, 480 });
        exporting->setDocument(document.get());
        importing->setStack(document->stack());
    }

    // Reads into a new animation, so whatever the tests find in it comes from the element or from
    // a fallback. The new animation has no animated object; the transparency test needs one and
    // therefore calls the import itself.
    Ref<KXAnimation> readBack(const KXXMLElement& element)
    {
        auto animation = plat::make<KXAnimation>();
        animation->importFromXMLElementRepresentationInContext(element, importing.get());
        return animation;
    }
    // A missing child or a missing attribute gives "(none)" instead of a null dereference, so a
    // part that was not written shows up as a plain string mismatch.
    static std::string attribute(const KXXMLElement& element, const char* child, const char* key)
    {
        const KXXMLElement* c = element.firstChild(child);
        const std::string* value = c ? c->attribute(key) : nullptr;
        return value ? *value : "(none)";
    }

    // Declared first, so it exists before the document and the contexts and is destroyed after
    // them.
    plat::AutoreleasePool pool;
    Ref<KXDocument> document = plat::make<KXDocument>();
    Ref<KXiPadExportContext> exporting = plat::make<KXiPadExportContext>();
    Ref<KXExchangeImportContext> importing = plat::make<KXExchangeImportContext>();
};

// A path of two points, to be paired with two key-frame times.
Ref<plat::BezierPath> line(Point from, Point to)
{
    auto path = plat::make<plat::BezierPath>();
    path->moveToPoint(from);
    path->lineToPoint(to);
    return path;
}

KXXMLElement element(std::string name, std::vector<std::pair<std::string, std::string>> attributes = {},
    std::vector<KXXMLElement> children = {})
{
    return KXXMLElement { std::move(name), std::move(attributes), std::move(children) };
}

// Compares whole trees, and strictly: attributes and children must also come in the same order.
// The child counts are compared first, so the loop cannot run past the end of b.children.
bool sameElement(const KXXMLElement& a, const KXXMLElement& b)
{
    if (a.name != b.name || a.attributes != b.attributes || a.children.size() != b.children.size()) return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!sameElement(a.children[i], b.children[i])) return false;
    return true;
}

// Writes a level line whose times start at 0.5 rather than 0. The times must come back as they
// were, not shifted to begin at zero, and y must survive being flipped twice: 80 to 400 and back
// to 80.
TEST_F(AnimationExchangeTest, PointsAreWrittenFromTheTopOfTheCardAndReadBack)
{
    auto animation = plat::make<KXAnimation>();
    animation->setPathKeyFrames(line({ 100, 80 }, { 300, 80 }).get(), { 0.5, 1.25 });
    const KXXMLElement written = animation->XMLElementRepresentationInContext(exporting.get());
    EXPECT_EQ(written.name, "animation");
    EXPECT_TRUE(written.attributes.empty());
    std::vector<std::string> names;
    for (const KXXMLElement& child : written.children) names.push_back(child.name);
    EXPECT_EQ(names, (std::vector<std::string> { "path", "behavior", "loop", "playback", "layer", "transparency" }));
    // The at() call throws if the path was written without points, where an index would be
    // undefined behaviour.
    const KXXMLElement& first = written.children[0].children.at(0);
    EXPECT_EQ(*first.attribute("point"), "100.0,400.0");
    EXPECT_EQ(*first.attribute("timestamp"), "0.50000000");
    EXPECT_EQ(attribute(written, "behavior", "movieSpeed"), "-1.00") << "not set";
    EXPECT_EQ(attribute(written, "playback", "timesPerSecond"), "1") << "the normal rate: 2 key frames over 1.25 s";
    EXPECT_EQ(attribute(written, "transparency", "color"), "0.00000000,0.00000000,0.00000000");

    Ref<KXAnimation> read = readBack(written);
    ASSERT_TRUE(read->structure()->path());
    EXPECT_EQ(read->structure()->pathKeyFrames(), (std::vector<double> { 0.5, 1.25 }));
    EXPECT_EQ(read->pathPointAtTime(0.5), (Point { 100, 80 }));
    EXPECT_EQ(read->pathPointAtTime(1.25), (Point { 300, 80 }));
    // The "-1.00" written for an unset speed must be understood as "not set" on reading, not kept
    // as a speed of −1.
    EXPECT_FALSE(read->options()->wasMovieSpeedSet());
    EXPECT_DOUBLE_EQ(read->options()->clampedDuration(), 1.25) << "from its own attribute";

    // Without a context the card is 480 high.
    const KXXMLElement plain = animation->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(*plain.children[0].children[0].attribute("point"), "100.0,400.0");
}

// The options that are easily mixed up get different values, such as 2 path repeats against 3
// frame repeats, or 0 for the going layer against 2 for the returning one. A swap between two
// attributes would therefore break the comparison.
TEST_F(AnimationExchangeTest, EveryOptionReadsBackAndACurveBecomesLinesThroughItsKeyFrames)
{
    auto animation = plat::make<KXAnimation>();
    auto curve = plat::make<plat::BezierPath>();
    curve->moveToPoint({ 0, 0 });
    curve->curveToPoint({ 100, 100 }, { 100, 0 }, { 0, 100 });
    curve->lineToPoint({ 200, 100 });
    // One time for each end point: the start, the end of the curve and the end of the line. The
    // element holds points and times but no control points, so these three positions are what
    // remains of the shape.
    animation->setPathKeyFrames(curve.get(), { 0, 1, 2 });
    KXAnimationOptions* o = animation->options();
    o->setUseClones(true);
    o->setHideOnFirstFrame(true);
    o->setDontEraseReturning(true);
    o->setHorizontalFlipAtFinish(true);
    o->setVerticalFlipAtStart(true);
    o->setPlayMovie(true);
    o->setMovieSpeed(24);
    o->setLoopMode(3);
    o->setLoopPathRepeats(2);
    o->setLoopFrameRepeats(3);
    o->setLoopSeconds(2.5);
    o->setPlaybackDirection(1);
    o->setPlayBackAndForth(true);
    o->setMatchToMovement(true);
    o->setTimesPerSecond(5);
    o->setSpeedMode(2);
    o->setSpeedMultiplier(1.5f);
    o->setClampedDuration(3.25);
    o->setLayer(2);
    o->setGoingAbsoluteLayer(0);
    o->setReturningAbsoluteLayer(2);

    Ref<KXAnimation> read = readBack(animation->XMLElementRepresentationInContext(exporting.get()));
    EXPECT_TRUE(read->options()->isEqual(o));
    EXPECT_EQ(read->options()->loopPathRepeats(), 2);
    EXPECT_EQ(read->options()->loopFrameRepeats(), 3);
    EXPECT_EQ(read->structure()->pathKeyFrames(), (std::vector<double> { 0, 1, 2 }));
    // Straight from (0, 0) to the curve's end: half-way lies on the chord, not on the curve.
    const Point half = read->pathPointAtTime(0.5);
    EXPECT_NEAR(half.x, 50, 1e-6);
    EXPECT_NEAR(half.y, 50, 1e-6);
    const Point end = read->pathPointAtTime(2);
    EXPECT_NEAR(end.x, 200, 1e-3);
    EXPECT_NEAR(end.y, 100, 1e-3);
}

// Covers reading when nothing is given, then each string table in both directions.
TEST_F(AnimationExchangeTest, MissingPartsAndUnknownStringsReadAsTheFallbacks)
{
    Ref<KXAnimation> read = readBack(element("animation"));
    const KXAnimationOptions* o = read->options();
    EXPECT_EQ(read->structure()->path(), nullptr);
    EXPECT_TRUE(read->structure()->pathKeyFrames().empty());
    EXPECT_EQ(o->loopMode(), 0);
    EXPECT_EQ(o->speedMode(), 0);
    EXPECT_EQ(o->layer(), 1);
    EXPECT_EQ(o->goingAbsoluteLayer(), 2);
    EXPECT_EQ(o->returningAbsoluteLayer(), 2);
    EXPECT_EQ(o->playbackDirection(), 0);
    // A missing speed reads as 1.0, unlike a written −1 or a NaN, which both leave the speed
    // unset.
    EXPECT_EQ(o->movieSpeed(), 1.0);
    // The absent rate is stored as 0 and still counts as set, so a caller must not take "set" to
    // mean that there is a usable rate.
    EXPECT_TRUE(o->wasTimesPerSecondSet());
    EXPECT_EQ(o->timesPerSecond(), 0);
    EXPECT_FALSE(read->isPlaying());
    // Without a path, start must leave the animation stopped instead of entering a playback that
    // has no points to follow.
    read->start();
    EXPECT_FALSE(read->isPlaying()) << "nothing to play";

    // One row for a pair of conversion functions. The position of a string in the list is the
    // number it stands for, so the order of the strings is part of what is tested.
    struct Table {
        std::string (*write)(int32_t);
        int32_t (*read)(const std::string&);
        std::vector<std::string> strings;
        std::string fallbackString;
        int32_t fallbackValue;
    };
    const Table tables[] = {
        { &KXAnimation::XMLAnimationLoopModeStingForLoopMode, &KXAnimation::animationLoopModeFromXMLLoopModeString,
            { "none", "forever", "pathRepeats", "seconds", "frameRepeats" }, "none", 0 },
        { &KXAnimation::XMLAnimationSpeedModeStringForSpeedMode, &KXAnimation::animationSpeedModeFromXMLSpeedModeString,
            { "multiplier", "clampDuration", "timesPerSecond" }, "multiplier", 0 },
        { &KXAnimation::XMLAnimationLayerStringForLayer, &KXAnimation::animationLayerFromXMLAnimationLayerString,
            { "bottom", "dontcare", "top" }, "dontcare", 1 },
        { &KXAnimation::XMLAnimationLayerStringForAbsoluteLayer,
            &KXAnimation::animationAbsoluteLayerFromXMLAnimationAbsoluteLayerString, { "bottom", "top", "starter" },
            "starter", 2 },
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.fallbackString);
        for (size_t i = 0; i < t.strings.size(); ++i) {
            EXPECT_EQ(t.write(int32_t(i)), t.strings[i]);
            EXPECT_EQ(t.read(t.strings[i]), int32_t(i));
        }
        // Tries the numbers just outside both ends of the table. With five loop modes these are −1
        // and 5, and both are written as "none".
        EXPECT_EQ(t.write(-1), t.fallbackString);
        EXPECT_EQ(t.write(int32_t(t.strings.size())), t.fallbackString);
        // Matching is case-sensitive: "Top" is not "top", so the layer table gives 1 and the
        // absolute-layer table gives 2.
        EXPECT_EQ(t.read("Top"), t.fallbackValue);
        EXPECT_EQ(t.read(""), t.fallbackValue);
    }
}

// Mixes good and bad points in one path to show that a bad point is dropped by itself, without
// ending the path or disturbing its neighbours. The bad numbers in the other elements each fall
// back separately.
TEST_F(AnimationExchangeTest, PointsThatAreNotFiniteOrFallBackAndNumbersThatAreNotFiniteAreSkipped)
{
    // Takes both values as raw text, so that malformed numbers can reach the parser. A value of
    // 1e400 is too large for a double and counts as infinite.
    auto point = [](std::string xy, std::string time) {
        return element("pathPoint", { { "point", std::move(xy) }, { "timestamp", std::move(time) } });
    };
    const KXXMLElement path = element("path", {},
        {
            point("nan,1e400", "0"), point("10,470", "0.5"), // kept: (10, 10)
            point("20", "0.6"), // one coordinate
            element("pathPoint", { { "point", "20,470" } }), // no time
            point("30,470", "0.25"), // falls below the previous time
            point("inf,470", "0.7"), point("40,470", "nan"), point("50,-1e400", "0.8"),
            point("60,460", "1.5"), // kept: (60, 20)
            point("70,450", "1.5"), // kept: an equal time
        });
    const KXXMLElement animation = element("animation", {},
        {
            path,
            element("behavior", { { "movieSpeed", "nan" } }),
            element("loop", { { "seconds", "inf" }, { "pathRepeats", "1e300" }, { "frameRepeats", "-nan" } }),
            element("playback",
                { { "timesPerSecond", "nan" }, { "speedMultiplier", "nan" }, { "clampedDuration", "-inf" } }),
            element("transparency", { { "hueTolerance", "nan" }, { "color", "nan,1,1e400" } }),
        });
    Ref<KXAnimation> read = readBack(animation);
    // The time 0.25 is dropped because it lies below the 0.5 already kept, while the second 1.5
    // stays: times may repeat but not decrease.
    EXPECT_EQ(read->structure()->pathKeyFrames(), (std::vector<double> { 0.5, 1.5, 1.5 }));
    EXPECT_EQ(read->pathPointAtTime(0.5), (Point { 10, 10 }));
    // A time past the last key frame gives the last point. Its y of 450 from the top is 480 − 450
    // = 30.
    EXPECT_EQ(read->pathPointAtTime(2), (Point { 70, 30 }));
    const KXAnimationOptions* o = read->options();
    EXPECT_FALSE(o->wasMovieSpeedSet());
    EXPECT_EQ(o->loopSeconds(), 1.0);
    // 1e300 is finite but far beyond 32 bits, so it is limited to the largest int32_t. The frame
    // repeats hold a NaN and become 0. Both cases must be handled before the conversion, since
    // converting such a double to an integer is undefined in C++.
    EXPECT_EQ(o->loopPathRepeats(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(o->loopFrameRepeats(), 0);
    EXPECT_EQ(o->timesPerSecond(), 0);
    EXPECT_EQ(o->speedMultiplier(), 1.0f);
    EXPECT_EQ(o->clampedDuration(), 1.0);

    // Nothing kept: no path.
    Ref<KXAnimation> none
        = readBack(element("animation", {}, { element("path", {}, { point("nan,1", "0"), point("1,1", "x") }) }));
    // When no point survives there must be no path object at all, rather than an empty one, and no
    // times left over.
    EXPECT_EQ(none->structure()->path(), nullptr);
    EXPECT_TRUE(none->structure()->pathKeyFrames().empty());
}

// Uses two image objects on the same card, one to write from and one to read into, so the values
// found at the end cannot simply be left from the first.
TEST_F(AnimationExchangeTest, TheTransparencyTravelsThroughTheAnimatedObject)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    document->stack()->addChild(card.get());
    auto picture = KXUserObject::defaultObject<KXImageObject>();
    card->addChild(picture.get());
    auto animation = plat::make<KXAnimation>();
    animation->setAnimatedObject(picture.get());
    animation->setUsesTransparentColor(true);
    animation->setTransparentColorHueTolerance(0.25);
    animation->setTransparentColorChromaTolerance(0.5);
    animation->setTransparentColorLightnessTolerance(0.75);
    // Red, green, blue and alpha. The written colour has three numbers, so the alpha is not part
    // of the element.
    const double rgb[4] = { 0.25, 0.5, 1, 1 };
    animation->setTransparentColor(
        plat::Color::create(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB), rgb).get());
    const KXXMLElement written = animation->XMLElementRepresentationInContext(exporting.get());
    EXPECT_EQ(attribute(written, "transparency", "enabled"), "1");
    EXPECT_EQ(attribute(written, "transparency", "hueTolerance"), "0.25");
    EXPECT_EQ(attribute(written, "transparency", "color"), "0.25000000,0.50000000,1.00000000");

    auto other = KXUserObject::defaultObject<KXImageObject>();
    card->addChild(other.get());
    auto read = plat::make<KXAnimation>();
    // The object has to be attached before the import, so that the transparency values have
    // somewhere to go.
    read->setAnimatedObject(other.get());
    read->importFromXMLElementRepresentationInContext(written, importing.get());
    EXPECT_TRUE(read->usesTransparentColor());
    EXPECT_EQ(read->transparentColorChromaTolerance(), 0.5);
    EXPECT_EQ(read->transparentColorLightnessTolerance(), 0.75);
    ASSERT_TRUE(read->transparentColor());
    // Writing the result again covers what was not compared singly, such as the hue tolerance and
    // the colour. The chosen fractions are exact in binary, so rounding cannot upset the
    // comparison.
    EXPECT_TRUE(sameElement(read->XMLElementRepresentationInContext(exporting.get()), written));
}

} // namespace
