/*
 * Checks how a brush turns segments, polylines and mouse or stylus drags into touches, and what
 * those touches do to the canvas. The first tests call the recording methods directly and compare
 * the touches and the changed rectangle with figures worked out by hand. The later ones go through
 * the view: timed events are scheduled first, the press then starts the drag they belong to, and
 * afterwards the touches heard, the bitmap's bytes and the undo manager are read. Random
 * oscillations repeat only while a BTScopedBrushRandom with the same seed is in scope.
 */
#include "PaintToolTestSupport.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using namespace plat;
using painttest::RecordingConsumer;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The touches of one segment recorded into a fresh consumer (registered consumers not told).
std::vector<BTBrushTouch> segment(
    BTBrushTool* brush, Point from, Point to, double pressure = 1, Rect* changed = nullptr)
{
    // A new consumer for each call keeps the touches of earlier segments out of the result.
    auto consumer = make<RecordingConsumer>();
    const Rect r = brush->BTBrushTool_recordTouchesFromPointToPointWithAlternateColorWithPressureToStorageConsumers(
        from, to, false, pressure, consumer.get(), false);
    if (changed) *changed = r;
    // Returns a copy, since the consumer goes away with this scope.
    return consumer->touches;
}

// Raises on every touch, either the system's exception or a standard one.
class RaisingConsumer : public Object, public BTBrushTouchConsumer {
public:
    // True throws std::runtime_error, false goes through Exception::raise, so one class covers
    // both kinds the brush has to catch.
    explicit RaisingConsumer(bool standard)
        : standard_(standard)
    {
    }
    int calls = 0;
    void
    addTouchAtPointWithSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviation(
        Point, Size, double, double, bool, const Data*, const Data*, const Data*, const Data*) override
    {
        // Counted before raising, because both paths leave by an exception and nothing after them
        // would run.
        ++calls;
        if (standard_) throw std::runtime_error("no room left");
        Exception::raise("BTTestException", "consumer is full");
    }

private:
    bool standard_;
};

} // namespace

TEST(BrushRecording, SteppingPlacesTouchesBySpacing)
{
    BTScopedBrushRandom seeded(7);
    auto brush = make<BTBrushTool>();

    // Spacing 0: one touch, at the segment's end.
    std::vector<BTBrushTouch> touches = segment(brush.get(), { 0, 0 }, { 3, 4 });
    // The start is not recorded, so segments that follow one another do not stamp their shared
    // point twice.
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].position, Point(3, 4));

    // Spacing 5 over 12: at 5, 10 and the end.
    brush->setSpacing(5);
    touches = segment(brush.get(), { 0, 0 }, { 12, 0 });
    // The end is recorded although it lies only 2 past the touch at 10; without it the stroke
    // would stop short of the segment's end.
    ASSERT_EQ(touches.size(), 3u);
    EXPECT_DOUBLE_EQ(touches[0].position.x, 5);
    EXPECT_DOUBLE_EQ(touches[1].position.x, 10);
    EXPECT_DOUBLE_EQ(touches[2].position.x, 12);
    // A segment of no length gives one touch at its point.
    touches = segment(brush.get(), { 4, 4 }, { 4, 4 });
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].position, Point(4, 4));

    // A fixed spacing far below any pixel is raised to 0.01 (a stored brush may hold anything).
    brush->setSpacing(1e-12);
    touches = segment(brush.get(), { 0, 0 }, { 100, 0 });
    // 100 / 0.01 is 10000 steps; the tolerance of 1 is for rounding, which can add or lose a touch
    // near the end.
    ASSERT_NEAR(double(touches.size()), 10000, 1);
    EXPECT_EQ(touches.back().position, Point(100, 0));
    EXPECT_NEAR(touches[0].position.x, 0.01, 1e-9);

    // An oscillated spacing never goes below 0.01 either.
    brush->setSpacing(0.001);
    // Swinging 0.001 by 0.0005 stays far below 0.01, so it is the lower limit that decides each
    // gap.
    brush->setSpacingOscillation(0.0005);
    touches = segment(brush.get(), { 0, 0 }, { 1, 0 });
    ASSERT_GT(touches.size(), 1u);
    double previous = 0;
    // The last touch is left out, because it sits at the segment's end and its gap is whatever
    // remains.
    for (size_t i = 0; i + 1 < touches.size(); ++i) {
        EXPECT_GE(touches[i].position.x - previous, 0.01 - 1e-12) << i;
        previous = touches[i].position.x;
    }
    EXPECT_EQ(touches.back().position, Point(1, 0));

    // A segment whose records would pass 1 GiB records nothing.
    brush->setSpacing(0.01);
    brush->setSpacingOscillation(0);
    // Starts as a non-zero rectangle, so the comparison with Rect() below shows that the call
    // really answered the zero one.
    Rect changed(1, 1, 1, 1);
    EXPECT_TRUE(segment(brush.get(), { 0, 0 }, { 2e6, 0 }, 1, &changed).empty());
    EXPECT_EQ(changed, Rect());
}

TEST(BrushRecording, PressureAndOscillationsMakeTheDeviations)
{
    BTScopedBrushRandom seeded(11);
    auto brush = make<BTBrushTool>();
    // The figures follow from the clamped pressure p: the size deviation is -0.45 * (1 - p) and
    // the opacity deviation -sqrt(1 - p). At 0.75 that gives -0.45 * 0.25 for the size and
    // -sqrt(0.25) = -0.5 for the opacity.
    struct {
        double pressure, width, opacity;
    } const pressures[] = {
        { 1, 0, 0 }, { 0, -0.45, -1 }, { 0.75, -0.45 * 0.25, -0.5 }, { 7, 0, 0 }, // clamped to 1
        { -3, -0.45, -1 }, // clamped to 0
    };
    for (const auto& c : pressures) {
        std::vector<BTBrushTouch> touches = segment(brush.get(), { 0, 0 }, { 1, 0 }, c.pressure);
        ASSERT_EQ(touches.size(), 1u);
        EXPECT_DOUBLE_EQ(touches[0].sizeDeviation.width, c.width) << c.pressure;
        EXPECT_DOUBLE_EQ(touches[0].sizeDeviation.height, c.width) << c.pressure;
        EXPECT_DOUBLE_EQ(touches[0].opacityDeviation, c.opacity) << c.pressure;
        // No amplitudes are set yet, and that gives an empty list rather than one filled with
        // zeros.
        EXPECT_TRUE(touches[0].colorHSVADeviation.empty());
    }
    // A pressure that is not a number records nothing, as do ends that are not finite.
    EXPECT_TRUE(segment(brush.get(), { 0, 0 }, { 1, 0 }, kNaN).empty());
    EXPECT_TRUE(segment(brush.get(), { 0, 0 }, { kNaN, 0 }).empty());
    EXPECT_TRUE(segment(brush.get(), { -INFINITY, 0 }, { 1, 0 }).empty());

    // HSVA deviations only from exactly four amplitudes; native ones from any count.
    brush->setColorHSVAOscillation(std::vector<double> { 0.1, 0.2, 0.3 });
    brush->setColorNativeOscillation(std::vector<double> { 0.5, 0.5, 0.5 });
    brush->setShadowColorHSVAOscillation(std::vector<double> { 0.1, 0.2, 0.3, 0.4 });
    // The pressure is 1 here and shrinks nothing, so the width deviation checked below comes from
    // this amplitude alone.
    brush->setSizeOscillation({ 0.5, 0 });
    brush->setPositionOscillation({ 2, 0 });
    for (const BTBrushTouch& touch : segment(brush.get(), { 0, 0 }, { 10, 0 })) {
        EXPECT_TRUE(touch.colorHSVADeviation.empty());
        ASSERT_EQ(touch.colorNativeDeviation.size(), 3u);
        // An amplitude bounds the deviation on both sides: 0.5 allows -0.5 to 0.5.
        for (double v : touch.colorNativeDeviation) EXPECT_LE(std::fabs(v), 0.5);
        ASSERT_EQ(touch.shadowColorHSVADeviation.size(), 4u);
        EXPECT_LE(std::fabs(touch.shadowColorHSVADeviation[3]), 0.4);
        EXPECT_TRUE(touch.shadowColorNativeDeviation.empty());
        EXPECT_LE(std::fabs(touch.sizeDeviation.width), 0.5);
        // An amplitude of 0 must give exactly 0, hence no tolerance.
        EXPECT_EQ(touch.sizeDeviation.height, 0);
        // The touch belongs at the segment's end, x = 10, and the amplitude of 2 lets it land
        // between 8 and 12.
        EXPECT_LE(std::fabs(touch.position.x - 10), 2);
        EXPECT_EQ(touch.position.y, 0);
    }
}

TEST(BrushRecording, SameSeedSameTouches)
{
    auto brush = make<BTBrushTool>();
    brush->setSpacing(2);
    // With the spacing oscillated, even the number of touches depends on the random numbers, so
    // equal counts are part of the proof.
    brush->setSpacingOscillation(1);
    brush->setRotationAngleOscillation(0.5);
    brush->setOpacityOscillation(0.3);
    std::vector<BTBrushTouch> first, second;
    {
        // Each recording has a seeded scope of its own, so the second starts the sequence again
        // instead of carrying on from the first.
        BTScopedBrushRandom seeded(3);
        first = segment(brush.get(), { 0, 0 }, { 40, 30 });
    }
    {
        BTScopedBrushRandom seeded(3);
        second = segment(brush.get(), { 0, 0 }, { 40, 30 });
    }
    // Stops here on different counts, as the loop would otherwise index past the end of the
    // shorter list.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].position, second[i].position);
        EXPECT_EQ(first[i].rotationAngleDeviation, second[i].rotationAngleDeviation);
    }
}

TEST(BrushRecording, PolylinesAnswerTheRectangleTheirPadsCover)
{
    BTScopedBrushRandom seeded(5);
    auto brush = make<BTBrushTool>();
    brush->setSize({ 4, 2 });
    auto consumer = make<RecordingConsumer>();
    auto registered = make<RecordingConsumer>();
    // Registered only to show that a polyline's touches go to the consumer passed in and to nobody
    // else.
    brush->startRecordTouchesWithConsumer(registered.get());

    // No point: the zero rectangle, nobody told.
    const Point points[] = { { 10, 10 }, { 20, 10 }, { 20, 30 } };
    // The count decides, not the pointer: points is valid here, yet a count of 0 must record
    // nothing.
    EXPECT_EQ(
        brush->recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(points, 0, false, 1, consumer.get()),
        Rect());
    EXPECT_TRUE(consumer->touches.empty());

    // One point: a segment to itself.
    EXPECT_EQ(
        brush->recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(points, 1, true, 1, consumer.get()),
        Rect(8, 9, 4, 2));
    // The 4 x 2 pad centred on (10, 10) covers x 8 to 12 and y 9 to 11, which is the rectangle
    // expected above.
    ASSERT_EQ(consumer->touches.size(), 1u);
    EXPECT_TRUE(consumer->touches[0].isAlternate());

    // Three points: the two segments' touches (at their ends, spacing 0) and their union.
    consumer->touches.clear();
    // The touches lie at (20, 10) and (20, 30), with pads (18, 9, 4, 2) and (18, 29, 4, 2).
    // Together they reach from y 9 to 31, a height of 22. The first point adds nothing, as a
    // segment does not record its start.
    EXPECT_EQ(
        brush->recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(points, 3, false, 1, consumer.get()),
        Rect(18, 9, 4, 22));
    ASSERT_EQ(consumer->touches.size(), 2u);
    EXPECT_EQ(consumer->touches[1].position, Point(20, 30));
    EXPECT_TRUE(registered->touches.empty());

    // A turned pad and a blurred shadow widen the rectangle; a shadow mask takes an unblurred copy.
    brush->setRotationAngle(std::acos(-1.0) / 2);
    // The quarter turn makes the 4 x 2 pad 2 wide and 4 high, from (-1, -2) to (1, 2). Its shadow,
    // moved by 3 and grown by the blur of 1 on each side, runs from (1, -3) to (5, 3). The union
    // is (-1, -3, 6, 6).
    brush->setShadowColor(Color::createDeviceRGB(0, 0, 0, 1).get());
    brush->setShadowOffset({ 3, 0 });
    brush->setShadowBlurRadius(1);
    Rect changed;
    segment(brush.get(), { 0, 0 }, { 0, 0 }, 1, &changed);
    // Compared with a tolerance, because the cosine of a quarter turn is not exactly 0 in doubles.
    EXPECT_NEAR(changed.origin.x, -1, 1e-9);
    EXPECT_NEAR(changed.origin.y, -3, 1e-9);
    EXPECT_NEAR(changed.size.width, 6, 1e-9);
    EXPECT_NEAR(changed.size.height, 6, 1e-9);
    brush->stopRecordTouchesWithConsumer(registered.get());
}

TEST(BrushRecording, RegisteredConsumersAreCountedAndARaisingOneIsSkipped)
{
    AutoreleasePool pool;
    auto brush = make<BTBrushTool>();
    auto kept = make<RecordingConsumer>();
    // Records a single touch with the last argument true, which passes it on to the registered
    // consumers too. The storage must receive it whatever those consumers do.
    auto record = [&] {
        auto storage = make<BTBrushTouchStorage>();
        brush->BTBrushTool_recordTouchesFromPointToPointWithAlternateColorWithPressureToStorageConsumers(
            { 0, 0 }, { 1, 1 }, false, 1, storage.get(), true);
        EXPECT_EQ(storage->numberOfTouches(), 1u);
    };

    // Two starts need two stops; an unknown consumer's stop does nothing; an object that is no
    // consumer is not registered.
    brush->startRecordTouchesWithConsumer(kept.get());
    brush->startRecordTouchesWithConsumer(kept.get());
    brush->stopRecordTouchesWithConsumer(make<RecordingConsumer>().get());
    brush->startRecordTouchesWithConsumer(make<Object>().get());
    // The two starts brought the count to 2 and this stop takes it to 1, so the next recording is
    // still heard.
    brush->stopRecordTouchesWithConsumer(kept.get());
    record();
    EXPECT_EQ(kept->touches.size(), 1u);
    // The count reaches 0 here, and the touch recorded next must not arrive.
    brush->stopRecordTouchesWithConsumer(kept.get());
    record();
    EXPECT_EQ(kept->touches.size(), 1u);

    // Consumers that raise are logged, and the ones after them still hear the touch.
    auto system = make<RaisingConsumer>(false);
    auto standard = make<RaisingConsumer>(true);
    // Both raising consumers are registered ahead of kept, so kept hears the touch only if the
    // brush goes on after each exception.
    brush->startRecordTouchesWithConsumer(system.get());
    brush->startRecordTouchesWithConsumer(standard.get());
    brush->startRecordTouchesWithConsumer(kept.get());
    testing::internal::CaptureStderr();
    record();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(system->calls, 1);
    EXPECT_EQ(standard->calls, 1);
    // One touch from the first recording and one from this.
    EXPECT_EQ(kept->touches.size(), 2u);
    // The log holds the fixed message, a line break and the exception's reason in brackets; the
    // standard exception's what() appears in the same brackets.
    EXPECT_NE(logged.find(std::string(BTBrushConsumerExceptionMessage) + "\n(consumer is full)"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("(no room left)"), std::string::npos) << logged;
    // The casts give the list one element type, without which it could not be deduced.
    for (Object* consumer : { (Object*)system.get(), (Object*)standard.get(), (Object*)kept.get() })
        brush->stopRecordTouchesWithConsumer(consumer);
}

// MARK: The mouse flow

namespace {

// A red brush with a blue alternate colour on a 64 x 48 canvas, with a consumer listening. The
// constructor makes the brush the current tool and the destructor takes it out again, so a test
// only schedules events and presses.
struct Painting {
    painttest::TimedEvents events;
    painttest::Canvas canvas { 64, 48 };
    Ref<BTBrushTool> brush = make<BTBrushTool>();
    Ref<RecordingConsumer> heard = make<RecordingConsumer>();
    std::vector<uint8_t> white;

    Painting()
    {
        brush->setSize({ 6, 6 });
        brush->setColor(Color::createDeviceRGB(1, 0, 0, 1).get());
        brush->setAlternateColor(Color::createDeviceRGB(0, 0, 1, 1).get());
        brush->startRecordTouchesWithConsumer(heard.get());
        EXPECT_TRUE(canvas.use(brush.get()));
        // Taken before the first event, as the reference for finding painted pixels and for
        // checking that an undo restores the picture.
        white = painttest::workBytes(*canvas.workBitmap());
    }
    ~Painting()
    {
        // Balances the start in the constructor. Brush and consumer are still alive here, since
        // members are destroyed only after this body.
        brush->stopRecordTouchesWithConsumer(heard.get());
        canvas.view->setCurrentToolForceSwitch(nullptr, true);
    }
    std::vector<uint8_t> bytes() const { return painttest::workBytes(*canvas.workBitmap()); }
    UndoManager* undo() const { return canvas.view->undoManager(); }
};

// The share of changed pixels whose red is at least their blue (red paint) and the reverse.
std::pair<size_t, size_t> redAndBlue(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& white)
{
    size_t red = 0, blue = 0;
    // Comparing red with blue also sorts edge pixels mixed with white: half red is 255, 127, 127
    // and counts as red, half blue is 127, 127, 255 and counts as blue.
    for (const Point& p : painttest::changedPixels(white, bytes, 64)) {
        // Four bytes a pixel in the order A, R, G, B, and 64 pixels a row: pixel (10, 20) starts
        // at (20 * 64 + 10) * 4 = 5160.
        const uint8_t* px = &bytes[(size_t(p.y) * 64 + size_t(p.x)) * 4];
        (px[1] >= px[3] ? red : blue) += 1;
    }
    return { red, blue };
}

} // namespace

TEST(BrushRecording, ADragPaintsOneTouchPerEventAndUndoesAsOneStep)
{
    AutoreleasePool pool;
    BTScopedBrushRandom seeded(1);
    Painting p;
    // The rest of the drag is scheduled before the press, because the checks straight after the
    // press expect the whole stroke to be over.
    p.events.at(0.02, painttest::mouse(EventType::LeftMouseDragged, { 20.5, 20.5 }));
    p.events.at(0.04, painttest::mouse(EventType::LeftMouseDragged, { 30.5, 20.5 }));
    p.events.at(0.06, painttest::mouse(EventType::LeftMouseUp, { 30.5, 20.5 }));
    p.canvas.press(p.events.now(painttest::mouse(EventType::LeftMouseDown, { 10.5, 20.5 })));

    // The press and each drag: one touch each; a mouse's pressure 0 paints at full strength.
    ASSERT_EQ(p.heard->touches.size(), 3u);
    // Distances are compared rather than positions, so the check holds whatever shift lies between
    // the event's coordinates and the touches'.
    EXPECT_DOUBLE_EQ(distance(p.heard->touches[0].position, p.heard->touches[1].position), 10);
    EXPECT_DOUBLE_EQ(distance(p.heard->touches[1].position, p.heard->touches[2].position), 10);
    for (const BTBrushTouch& touch : p.heard->touches) {
        EXPECT_EQ(touch.sizeDeviation, Size(0, 0));
        EXPECT_EQ(touch.opacityDeviation, 0);
        EXPECT_FALSE(touch.isAlternate());
    }
    EXPECT_EQ(p.brush->currentStage(), BTWaitingToolStage);
    EXPECT_FALSE(p.brush->isTracking());

    const std::vector<uint8_t> painted = p.bytes();
    auto [red, blue] = redAndBlue(painted, p.white);
    EXPECT_GT(red, 0u);
    EXPECT_EQ(blue, 0u);
    ASSERT_TRUE(p.undo()->canUndo());
    EXPECT_EQ(p.undo()->undoActionName(), "Paint");
    p.undo()->undo();
    EXPECT_EQ(p.bytes(), p.white);
    // One undo emptied the stack, so the three touches were grouped into a single step.
    EXPECT_FALSE(p.undo()->canUndo());
    p.undo()->redo();
    EXPECT_EQ(p.bytes(), painted);
}

TEST(BrushRecording, TheEraserEndPaintsTheAlternateColourAndAPenAtZeroIsFaint)
{
    AutoreleasePool pool;
    BTScopedBrushRandom seeded(2);
    Painting p;
    // This drag needs its full pressure: the press at 0 loses its whole opacity, so the blue
    // pixels counted below have to come from here.
    p.events.at(0.02, painttest::eraser(EventType::LeftMouseDragged, { 30.5, 20.5 }, 1));
    p.events.at(0.04, painttest::eraser(EventType::LeftMouseUp, { 30.5, 20.5 }, 0));
    p.canvas.press(p.events.now(painttest::eraser(EventType::LeftMouseDown, { 20.5, 20.5 }, 0)));

    ASSERT_EQ(p.heard->touches.size(), 2u);
    for (const BTBrushTouch& touch : p.heard->touches) EXPECT_TRUE(touch.isAlternate());
    // The press: a stylus at pressure 0 shrinks the pad by 0.45 and takes its whole opacity.
    EXPECT_DOUBLE_EQ(p.heard->touches[0].sizeDeviation.width, -0.45);
    EXPECT_DOUBLE_EQ(p.heard->touches[0].opacityDeviation, -1);
    auto [red, blue] = redAndBlue(p.bytes(), p.white);
    EXPECT_EQ(red, 0u);
    EXPECT_GT(blue, 0u);
}

TEST(BrushRecording, TheAirbrushStampsWhileTheStylusRests)
{
    AutoreleasePool pool;
    BTScopedBrushRandom seeded(3);
    Painting p;
    p.brush->setTouchInterval(0.1);
    // Released between the fifth stamp at 0.5 s and a sixth at 0.6 s, so small timer delays do not
    // change the count: 1 + 5 = 6 touches.
    p.events.at(0.552, painttest::pen(EventType::LeftMouseUp, { 20.5, 20.5 }, 0.5));
    p.canvas.press(p.events.now(painttest::pen(EventType::LeftMouseDown, { 20.5, 20.5 }, 0.5)));

    // The press's own touch, then one at full pressure every 0.1 s of the hold; none after.
    ASSERT_EQ(p.heard->touches.size(), 6u);
    EXPECT_NEAR(p.heard->touches[0].opacityDeviation, -std::sqrt(0.5), 1e-12);
    for (size_t i = 1; i < 6; ++i) {
        // The stylus does not move, so the timed stamps land exactly on the press's touch.
        EXPECT_EQ(p.heard->touches[i].position, p.heard->touches[0].position);
        EXPECT_EQ(p.heard->touches[i].opacityDeviation, 0);
    }
    EXPECT_EQ(p.undo()->undoActionName(), "Paint");
}

TEST(BrushRecording, DeactivatedMidDragTheStrokeStillUndoes)
{
    AutoreleasePool pool;
    BTScopedBrushRandom seeded(4);
    Painting p;
    p.events.at(0.02, painttest::mouse(EventType::LeftMouseDragged, { 20.5, 20.5 }));
    p.events.at(0.04, painttest::mouse(EventType::LeftMouseDragged, { 30.5, 20.5 }));
    // Another tool takes over before the release arrives.
    auto deactivate = Timer::make(Date { Clock::now().sinceReferenceDate + 0.05 }, 0,
        [&](Timer*) { p.canvas.view->setCurrentToolForceSwitch(nullptr, true); });
    // The common modes let the timer fire while the run loop is busy tracking the drag.
    RunLoop::main()->addTimer(deactivate.get(), CommonRunLoopModes);
    p.events.at(0.06, painttest::mouse(EventType::LeftMouseDragged, { 40.5, 20.5 }));
    // Held from before the press, so the same bitmap can be read after the view has lost its tool.
    Ref<BTCGBitmapLayer> bitmap = p.canvas.workBitmap();
    p.canvas.press(p.events.now(painttest::mouse(EventType::LeftMouseDown, { 10.5, 20.5 })));
    // No release was scheduled and the last drag may be left over; clearing keeps such events out
    // of the next test.
    painttest::TimedEvents::clear();

    EXPECT_FALSE(p.brush->isActive());
    EXPECT_EQ(p.heard->touches.size(), 3u);
    ASSERT_TRUE(p.undo()->canUndo());
    EXPECT_EQ(p.undo()->undoActionName(), "Paint");
    EXPECT_NE(painttest::workBytes(*bitmap), p.white);
    p.undo()->undo();
    EXPECT_EQ(painttest::workBytes(*bitmap), p.white);
}

TEST(BrushRecording, PickingTakesTheColourUntilTheChordIsLetGo)
{
    AutoreleasePool pool;
    BTScopedBrushRandom seeded(5);
    // Painting is not used here, because the picture has to be green before the brush becomes the
    // current tool.
    painttest::TimedEvents events;
    painttest::Canvas canvas(64, 48);
    // A green picture (A, R, G, B).
    for (size_t i = 0; i < size_t(canvas.bitmap->imageBytesPerRow()) * 48; i += 4) {
        uint8_t* px = canvas.bitmap->mutableImageBytes() + i;
        px[0] = 0xFF, px[1] = 0, px[2] = 0xFF, px[3] = 0;
    }
    auto brush = make<BTBrushTool>();
    brush->setColor(Color::createDeviceRGB(1, 0, 0, 1).get());
    auto heard = make<RecordingConsumer>();
    brush->startRecordTouchesWithConsumer(heard.get());
    ASSERT_TRUE(canvas.use(brush.get()));
    const uint64_t command = EventModifier::Command;

    events.at(0.02, painttest::mouse(EventType::LeftMouseDragged, { 20.5, 20.5 }, command));
    // The same point without the modifier: this event alone ends the picking, and the next drag is
    // an ordinary painting one.
    events.at(0.03, painttest::mouse(EventType::FlagsChanged, { 20.5, 20.5 }));
    events.at(0.04, painttest::mouse(EventType::LeftMouseDragged, { 30.5, 20.5 }));
    events.at(0.06, painttest::mouse(EventType::LeftMouseUp, { 30.5, 20.5 }));
    canvas.press(events.now(painttest::mouse(EventType::LeftMouseDown, { 10.5, 20.5 }, command)));

    // The picked green became the colour; only the drag after the chord was let go painted.
    ASSERT_TRUE(brush->color());
    // Checked before the components are indexed below.
    ASSERT_EQ(brush->color()->numberOfComponents(), 4u);
    EXPECT_NEAR(brush->color()->components()[0], 0, 0.01);
    EXPECT_NEAR(brush->color()->components()[1], 1, 0.01);
    ASSERT_EQ(heard->touches.size(), 1u);
    EXPECT_EQ(canvas.view->undoManager()->undoActionName(), "Paint");
    brush->stopRecordTouchesWithConsumer(heard.get());
    canvas.view->setCurrentToolForceSwitch(nullptr, true);
}

TEST(BrushRecording, ABrushWithoutImageOrColourNamesItsStepErase)
{
    AutoreleasePool pool;
    BTScopedBrushRandom seeded(6);
    Painting p;
    p.brush->setColor(nullptr);
    // A click without a drag is enough: the press's own touch makes the undo step.
    p.events.at(0.02, painttest::mouse(EventType::LeftMouseUp, { 10.5, 20.5 }));
    p.canvas.press(p.events.now(painttest::mouse(EventType::LeftMouseDown, { 10.5, 20.5 })));
    ASSERT_TRUE(p.undo()->canUndo());
    EXPECT_EQ(p.undo()->undoActionName(), "Erase");
}
