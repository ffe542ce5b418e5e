/*
 * Checks the small helpers the painting tools share: turning setting values into colours and
 * dashes and back, working out which area a change or a stroke covers, and the seeded brush random
 * numbers. The converters write through a pointer and answer true or false, and the tests follow
 * the old value through each refusal. The last test is for the timed events of the test support
 * itself, which run on a virtual clock.
 */
#include "PaintToolTestSupport.h"
#include "paintkit/core/BTPointer.h"
#include "paintkit/paint/BTPaintToolSupport.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace plat;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(PaintToolSupport, ColourSettingsTakePlatformColoursAndPointersAndRefuseAnythingElse)
{
    AutoreleasePool pool;
    BTOwnedColor colour;
    ASSERT_TRUE(BTPaintColorFromValue(Value(Color::createDeviceRGB(0.2, 0.4, 0.6, 1)), &colour));
    ASSERT_TRUE(colour);
    EXPECT_TRUE(CGEColorIsSolid(colour.get()));
    EXPECT_DOUBLE_EQ(CGEColorGetBaseColorsComponents(colour.get())[1], 0.4);

    // Read back as a pointer that holds a retain of its own: the colour outlives the setting.
    Value handed = BTPaintValueFromColor(colour.get());
    auto* pointer = handed.asObject<BTPointer>();
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->pointer(), colour.get());
    BTOwnedColor again;
    ASSERT_TRUE(BTPaintColorFromValue(handed, &again));
    EXPECT_EQ(again.get(), colour.get());
    // Gives up the first owner; the colour read next has to stay alive without it.
    colour = BTOwnedColor();
    EXPECT_TRUE(CGEColorIsSolid(again.get()));

    // A mistyped value is refused and leaves the colour; null clears it.
    for (const Value& wrong : { Value("red"), Value(3.0), Value(Array { Value(1.0) }) }) {
        EXPECT_FALSE(BTPaintColorFromValue(wrong, &again));
        EXPECT_TRUE(again);
    }
    // Clearing counts as success, so a true answer alone does not mean that there is a colour.
    EXPECT_TRUE(BTPaintColorFromValue(Value(), &again));
    EXPECT_FALSE(again);
    EXPECT_TRUE(BTPaintValueFromColor(nullptr).isNull());

    BTOwnedColor black = BTPaintCreateOpaqueBlack();
    EXPECT_TRUE(BTPaintColorsAreEqual(black.get(), BTPaintCreateOpaqueBlack().get()));
    EXPECT_FALSE(BTPaintColorsAreEqual(black.get(), nullptr));
    EXPECT_TRUE(BTPaintColorsAreEqual(nullptr, nullptr));
}

TEST(PaintToolSupport, DashesAreArraysOfFiniteNumbers)
{
    // Starts at 9 so that the first conversion has something to replace. The integer 2 in the
    // array is accepted too and comes back as 2.0.
    std::optional<std::vector<double>> dash = std::vector<double> { 9 };
    EXPECT_TRUE(BTPaintDashFromValue(Value(Array { Value(4.0), Value(2) }), &dash));
    EXPECT_EQ(dash, (std::vector<double> { 4, 2 }));
    EXPECT_EQ(BTPaintValueFromDash(dash), Value(Array { Value(4.0), Value(2.0) }));
    for (const Value& wrong : { Value("4 2"), Value(Array { Value("4") }), Value(Array { Value(kNaN) }) })
        EXPECT_FALSE(BTPaintDashFromValue(wrong, &dash));
    EXPECT_EQ(dash, (std::vector<double> { 4, 2 }));
    EXPECT_TRUE(BTPaintDashFromValue(Value(), &dash));
    EXPECT_FALSE(dash);
}

TEST(PaintToolSupport, ChangedRectanglesAreIntegralCutAndFinite)
{
    const Size image(100, 50);
    // The rectangle grows by the outset, is rounded outwards and then cut to the image. In the
    // first case 10.15 to 15.25 by 20.65 to 25.75 becomes 10 to 16 by 20 to 26. In the second,
    // -3.55 to 7.55 by 44.45 to 55.55 becomes -4 to 8 by 44 to 56, and the cut leaves 0 to 8 by 44
    // to 50.
    struct Case {
        Rect rect;
        double outset;
        Rect expected;
    } cases[] = {
        { Rect(10.2, 20.7, 5, 5), 0.05, Rect(10, 20, 6, 6) },
        { Rect(-3, 45, 10, 10), 0.55, Rect(0, 44, 8, 6) },
        { Rect(200, 10, 5, 5), 0.05, rectNull() },
        { Rect(kNaN, 10, 5, 5), 0.05, rectNull() },
        { Rect(10, 10, 5, 5), kNaN, rectNull() },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(rectEqualToRect(BTPaintChangedRect(c.rect, c.outset, image), c.expected))
            << c.rect.origin.x << " " << c.outset;
}

TEST(PaintToolSupport, TheStrokedBoxCountsAHairlineAsOneUnitAndTakesInMiterSpikes)
{
    Ref<Path> square = Path::createWithRect(Rect(0, 0, 10, 10));
    // Half the width is added on each side: width 2 gives -1 to 11, which is 12 across. Width 0 is
    // taken as 1 and gives -0.5 to 10.5, which is 11 across.
    EXPECT_EQ(BTPaintStrokedBox(square.get(), 2, LineCap::Butt, LineJoin::Miter, 10, 0, {}), Rect(-1, -1, 12, 12));
    EXPECT_EQ(BTPaintStrokedBox(square.get(), 0, LineCap::Butt, LineJoin::Miter, 10, 0, {}), Rect(-0.5, -0.5, 11, 11));
    // A sharp corner's miter reaches far beyond half the width.
    auto spike = MutablePath::create();
    spike->moveToPoint(Point(0, 0));
    spike->addLineToPoint(Point(40, 3));
    spike->addLineToPoint(Point(0, 6));
    // Half the tip's angle has a sine of 3 / 40.1, so with a half width of 1 the miter runs about
    // 13.4 past x = 40, to about 53. The limit of 100 lets it through; a limit of 10 would cut the
    // corner off near 41.
    const Rect box = BTPaintStrokedBox(spike.get(), 2, LineCap::Butt, LineJoin::Miter, 100, 0, {});
    EXPECT_GT(box.origin.x + box.size.width, 45);
    EXPECT_TRUE(rectIsNull(BTPaintStrokedBox(nullptr, 1, LineCap::Butt, LineJoin::Miter, 10, 0, {})));
}

TEST(PaintToolSupport, ASeededBrushRandomRepeatsAndLeavesTheProcessGeneratorAlone)
{
    srandom(7);
    // The first number after seeding with 7. The generator is then seeded with 7 again, so the
    // last check holds only if no brush number was drawn from it or reseeded it in between.
    const long expected = random();
    srandom(7);
    std::vector<long> first, second;
    {
        BTScopedBrushRandom seeded(42);
        for (int i = 0; i < 3; ++i) first.push_back(BTBrushRandom());
        {
            BTScopedBrushRandom inner(42);
            for (int i = 0; i < 3; ++i) second.push_back(BTBrushRandom());
        }
        // The outer sequence goes on where it was.
        EXPECT_NE(BTBrushRandom(), first[0]);
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(random(), expected);
}

TEST(PaintToolSupport, TimedEventsArriveOneByOneAtTheirTimes)
{
    painttest::TimedEvents events;
    events.at(0.25, painttest::pen(EventType::LeftMouseDragged, Point(3, 4), 0.5));
    events.at(0.5, painttest::mouse(EventType::LeftMouseUp, Point(5, 6)));
    Ref<Event> drag
        = EventQueue::nextEventMatchingMask(EventMask::Any, RunLoop::distantFuture(), EventTrackingRunLoopMode, true);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->type(), EventType::LeftMouseDragged);
    EXPECT_DOUBLE_EQ(drag->pressure(), 0.5);
    // Waiting for the drag moved the virtual clock to that event's timer and no further.
    EXPECT_DOUBLE_EQ(events.elapsed(), 0.25);
    // The release is not queued before its time.
    EXPECT_FALSE(EventQueue::nextEventMatchingMask(EventMask::Any, Date {}, EventTrackingRunLoopMode, false));
    Ref<Event> up
        = EventQueue::nextEventMatchingMask(EventMask::Any, RunLoop::distantFuture(), EventTrackingRunLoopMode, true);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->type(), EventType::LeftMouseUp);
    EXPECT_DOUBLE_EQ(up->timestamp(), 1000.5);
}
