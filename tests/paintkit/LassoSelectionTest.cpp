// The lasso subtool: the free-hand, magic-lasso and magic-wand modes switched by two modifier
// options, and the magic-lasso outline (what differs from the start colour inside the line, or
// the non-transparent content of a line started outside the image).
#include "SelectionTestSupport.h"
#include "SubtoolTestSupport.h"
#include "paintkit/selection/BTCreateLassoSelectionTool.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <utility>

using namespace plat;
using seltest::Pixel;

namespace {

namespace Mod = EventModifier;

const Pixel kBackground { 255, 200, 220, 240 };
const Pixel kNearBackground { 255, 206, 224, 236 }; // within 0.1 of the background, not within 0
const Pixel kLassoSelectionRed { 255, 230, 20, 20 };
const Pixel kLassoSelectionGreen { 255, 20, 160, 40 };

// 40 × 40: a red disc in the middle, a green one top left, a patch close to the background.
Ref<BTCGBitmapLayer> scene(bool transparentCorner = false)
{
    return seltest::bitmap(40, 40, [=](int x, int y) {
        double cx = x + 0.5, cy = y + 0.5;
        if (std::hypot(cx - 20, cy - 20) < 6) return kLassoSelectionRed;
        if (std::hypot(cx - 10, cy - 29) < 4) return kLassoSelectionGreen;
        if (x >= 26 && x < 31 && y >= 8 && y < 13) return kNearBackground;
        if (transparentCorner && x < 20 && y < 20) return Pixel {};
        return kBackground;
    });
}

// A five-pointed star drawn as one line: its centre is wound twice (inside by the non-zero rule).
std::vector<Point> star(Point centre, double radius)
{
    std::vector<Point> points;
    for (int i = 0; i < 5; ++i) {
        double angle = M_PI / 2 + i * 4 * M_PI / 5;
        points.emplace_back(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    }
    return points;
}

// Hears the drags of a press and runs `onDrag` at the first.
struct DragWatcher : BTMouseTracker {
    std::function<void()> onDrag;
    void trackMouseDownInView(Event*, View*) override { }
    void trackMouseDraggedInView(Event*, View*) override
    {
        if (onDrag) std::exchange(onDrag, nullptr)();
    }
    void trackMouseUpInView(Event*, View*) override { }
    void trackFlagsChangedInView(Event*, View*) override { }
    void haltWithMouseUpInView(Event*, View*) override { }
    bool trackingViewShouldAutoscrollWithMouseEvent(View*, Event*) override { return false; }
    void trackingViewDidAutoscrollWithMouseEvent(View*, bool, Event*) override { }
};

struct LassoFixture : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    Ref<BTCreateLassoSelectionTool> tool = make<BTCreateLassoSelectionTool>();
    Ref<BTCGBitmapLayer> image = scene();
    seltest::RecordingHost host;
    // Image points are view points less (0.363, 0.209), so that no line passes through a pixel
    // centre and a click lands at (k + 0.137, k + 0.291).
    seltest::AffineTransformer transformer { transformMakeTranslation(0.363, 0.209) };
    Ref<Path> result; // the outline the host could read when the creation ended
    Ref<Path> initial;

    void SetUp() override
    {
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        tool->setDefaults();
        host.tool = tool.get();
        host.transformer = &transformer;
        host.stageAnswer = [this](const std::string&, const std::string& next) {
            if (next.empty()) {
                result = tool->selectionPath();
                initial = tool->initialSelectionPath();
            }
            return false;
        };
    }
    void TearDown() override
    {
        tool->deactivate();
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    void activate(const std::string& mode)
    {
        tool->setInitialCreateSelectionMode(mode);
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
        ASSERT_TRUE(tool->setWorkImage(image.get()));
        host.clear();
    }
    // A line through the image points given, pressed at the first with `flags` and released there.
    void draw(const std::vector<Point>& line, uint64_t flags = 0)
    {
        auto inView = [this](Point p) { return transformer.convertImagePointToViewPoint(p); };
        for (size_t i = 1; i < line.size(); ++i) {
            EventQueue::postEvent(subtooltest::event(EventType::LeftMouseDragged, inView(line[i]), flags).get(), false);
            EventQueue::postEvent(subtooltest::event(EventType::FlagsChanged, inView(line[i]), flags).get(), false);
        }
        EventQueue::postEvent(subtooltest::event(EventType::LeftMouseUp, inView(line[0]), flags).get(), false);
        result = initial = nullptr;
        tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, inView(line[0]), flags).get());
    }
    // The pixels the line encloses (pixel centres, by the rule) that `keep` accepts.
    seltest::Mask expected(const std::vector<Point>& line, const std::function<bool(int x, int y)>& keep)
    {
        // The line as the tool drew it: each point at its device pixel's centre.
        auto outline = MutablePath::create();
        for (size_t i = 0; i < line.size(); ++i) {
            Point v = transformer.convertImagePointToViewPoint(line[i]);
            Point p = transformer.convertViewPointToImagePoint(Point(std::floor(v.x) + 0.5, std::floor(v.y) + 0.5));
            i ? outline->addLineToPoint(p) : outline->moveToPoint(p);
        }
        outline->closeSubpath();
        seltest::Mask mask = seltest::maskOfPath(outline.get(), 40, 40, FillRule::Winding);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (!keep(x, y)) mask.bits[size_t(y) * 40 + size_t(x)] = 0;
        return mask;
    }
    seltest::Mask maskOf(const Path* path) { return seltest::maskOfPath(path, 40, 40, FillRule::EvenOdd); }
};

} // namespace

TEST_F(LassoFixture, TheSwitchingOptionsGiveTheModesOfTheTable)
{
    const char* lasso = BTMagicLassoCreateSelectionMode;
    const char* hand = BTFreeHandCreateSelectionMode;
    const char* wand = BTMagicWandCreateSelectionMode;
    struct Row {
        const char* initial;
        uint64_t flags;
        const char* mode;
    };
    const Row rows[] = {
        { lasso, 0, lasso },
        { lasso, Mod::Command, hand },
        { lasso, Mod::Option, wand },
        { lasso, Mod::Command | Mod::Option, wand },
        { hand, 0, hand },
        { hand, Mod::Command, lasso },
        { hand, Mod::Option, hand },
        { hand, Mod::Command | Mod::Option, lasso },
        { wand, 0, wand },
        { wand, Mod::Command, wand },
        { wand, Mod::Option, lasso },
        { wand, Mod::Command | Mod::Option, hand },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.initial) + " " + std::to_string(row.flags));
        activate(row.initial);
        EXPECT_EQ(tool->currentCreateSelectionMode(), row.initial);
        tool->flagsChanged(subtooltest::event(EventType::FlagsChanged, Point(), row.flags).get());
        EXPECT_EQ(tool->currentCreateSelectionMode(), row.mode);
        size_t changes = std::string(row.mode) == row.initial ? 0 : 1;
        EXPECT_EQ(host.count("will currentCreateSelectionMode"), changes);
        EXPECT_EQ(host.count("did currentCreateSelectionMode"), changes);
        EXPECT_EQ(host.count("cursor"), changes);
        // Letting go of the keys goes back, reported once again.
        host.clear();
        tool->flagsChanged(subtooltest::event(EventType::FlagsChanged, Point(), 0).get());
        EXPECT_EQ(tool->currentCreateSelectionMode(), row.initial);
        EXPECT_EQ(host.count("will currentCreateSelectionMode"), changes);
        tool->deactivate();
    }
}

TEST_F(LassoFixture, AModeGivenWhileDrawingWaitsForTheEndOfTheStage)
{
    activate(BTMagicLassoCreateSelectionMode);
    std::string during;
    DragWatcher watcher;
    watcher.onDrag = [&] {
        tool->setInitialCreateSelectionMode(BTMagicWandCreateSelectionMode);
        during = tool->initialCreateSelectionMode() + " " + tool->currentCreateSelectionMode();
    };
    host.tracker = &watcher;
    draw({ Point(5.137, 5.291), Point(15.137, 5.291), Point(15.137, 15.291) });
    EXPECT_EQ(during, std::string(BTMagicWandCreateSelectionMode) + " " + BTMagicLassoCreateSelectionMode);
    EXPECT_EQ(host.count("will currentCreateSelectionMode"), 1u);
    EXPECT_EQ(tool->currentCreateSelectionMode(), BTMagicWandCreateSelectionMode);
}

TEST_F(LassoFixture, InsideTheImageTheLassoKeepsWhatDiffersFromTheStartColourWithinTheLine)
{
    activate(BTMagicLassoCreateSelectionMode);
    std::vector<Point> line = star(Point(20, 20), 17);
    // The star's first point (top) lies on the background.
    for (double tolerance : { 0.0, 0.1 }) {
        SCOPED_TRACE(tolerance);
        tool->setTolerance(tolerance);
        draw(line);
        ASSERT_TRUE(result);
        seltest::Mask want = expected(line, [&](int x, int y) {
            return !seltest::matches(seltest::pixelAt(*image, size_t(x), size_t(y)), kBackground, tolerance, 8);
        });
        EXPECT_TRUE(want.at(20, 20)); // the twice-wound centre is inside
        EXPECT_EQ(want.at(27, 10), tolerance == 0.0);
        EXPECT_EQ(maskOf(result.get()), want)
            << testing::PrintToString(seltest::differences(maskOf(result.get()), want));
        EXPECT_EQ(host.count("name Create Magic Lasso Selection"), 1u);
        host.clear();
    }
    // A line around nothing but the start colour selects nothing.
    draw({ Point(33.137, 30.291), Point(38.137, 30.291), Point(38.137, 36.291), Point(33.137, 36.291) });
    EXPECT_FALSE(result);
    EXPECT_EQ(host.count("final selectionPath"), 1u);
}

TEST_F(LassoFixture, AStartOnTheBoxsRightOrTopEdgeWidensTheBitmapToHoldTheSeed)
{
    // Points on pixel corners: the start is the line's rightmost (then topmost) point.
    transformer.toView = transformMakeTranslation(0.5, 0.5);
    activate(BTMagicLassoCreateSelectionMode);
    for (auto line : { std::vector<Point> { Point(30, 20), Point(8, 8), Point(8, 30) },
             std::vector<Point> { Point(20, 32), Point(8, 8), Point(32, 8) } }) {
        draw(line);
        ASSERT_TRUE(result);
        seltest::Mask want = expected(line, [&](int x, int y) {
            return !seltest::matches(seltest::pixelAt(*image, size_t(x), size_t(y)), kBackground, 0, 8);
        });
        EXPECT_TRUE(want.at(20, 20));
        EXPECT_EQ(maskOf(result.get()), want);
    }
}

TEST_F(LassoFixture, StartedOutsideTheImageTheLassoKeepsTheNonTransparentContent)
{
    image = scene(true);
    activate(BTMagicLassoCreateSelectionMode);
    std::vector<Point> line
        = { Point(-5.863, 2.291), Point(30.137, 2.291), Point(30.137, 35.291), Point(2.137, 35.291) };
    draw(line);
    ASSERT_TRUE(result);
    seltest::Mask want
        = expected(line, [&](int x, int y) { return seltest::pixelAt(*image, size_t(x), size_t(y)).a != 0; });
    EXPECT_FALSE(want.at(5, 5));
    EXPECT_TRUE(want.at(25, 25));
    EXPECT_EQ(maskOf(result.get()), want);
}

TEST_F(LassoFixture, FreeHandModeReportsTheLineItselfUnderItsOwnName)
{
    activate(BTFreeHandCreateSelectionMode);
    draw({ Point(5.137, 5.291), Point(15.137, 5.291), Point(15.137, 15.291) });
    ASSERT_TRUE(result);
    EXPECT_EQ(result.get(), initial.get());
    EXPECT_EQ(host.count("name Create Free Hand Selection"), 1u);
    EXPECT_EQ(host.count("final initialSelectionPath"), 1u);
    // After the stage the result is gone, the start point stays.
    EXPECT_FALSE(tool->selectionPath());
    EXPECT_FALSE(tool->selectionStartPoint().isNull());
}

TEST_F(LassoFixture, TheWandModeHandsOnTheWandsOutline)
{
    activate(BTMagicWandCreateSelectionMode);
    tool->setTolerance(0);
    Point at = transformer.convertImagePointToViewPoint(Point(20.137, 20.291));
    tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, at, Mod::Shift).get());
    ASSERT_TRUE(result);
    EXPECT_EQ(maskOf(result.get()), seltest::floodMask(*image, Point(20.137, 20.291), 0));
    EXPECT_EQ(tool->selectionStartPoint().asPoint(), Point(20.137, 20.291));
    EXPECT_EQ(host.count("name Create Magic Wand Selection"), 1u);
}

TEST_F(LassoFixture, SelectAllAndRebuildsFollowTheMode)
{
    activate(BTMagicLassoCreateSelectionMode);
    tool->selectAllArea(nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(host.count("name Create All Area Magic Lasso Selection"), 1u);
    // The whole image is the line and the top-left pixel the start colour.
    seltest::Mask differs { 40, 40, std::vector<uint8_t>(1600, 0) };
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            differs.bits[size_t(y) * 40 + size_t(x)]
                = !seltest::matches(seltest::pixelAt(*image, size_t(x), size_t(y)), kBackground, 0, 8);
    EXPECT_EQ(maskOf(result.get()), differs);

    // A rebuild at a larger tolerance leaves out the patch close to the background.
    tool->setFinalizingCreateSelectionMode(BTMagicLassoCreateSelectionMode);
    tool->setInitialSelectionPath(Path::createWithRect(Rect(0, 0, 40, 40)).get());
    tool->setSelectionStartPoint(Value(Point(0.5, 39.5)));
    tool->setTolerance(0.1);
    host.clear();
    tool->finalizeSelectionPath(nullptr);
    EXPECT_EQ(host.count("name Change Magic Lasso Selection"), 1u);
    EXPECT_EQ(host.count("stage BTWaitingToolStage -> none"), 1u);
    ASSERT_TRUE(tool->selectionPath());
    seltest::Mask rebuilt = maskOf(tool->selectionPath());
    EXPECT_FALSE(rebuilt.at(27, 10));
    EXPECT_TRUE(rebuilt.at(20, 20));

    // The wand's rebuild goes through the wand.
    tool->setFinalizingCreateSelectionMode(BTMagicWandCreateSelectionMode);
    tool->setSelectionStartPoint(Value(Point(20.5, 20.5)));
    host.clear();
    tool->finalizeSelectionPath(nullptr);
    EXPECT_EQ(host.count("name Change Magic Wand Selection"), 1u);
    ASSERT_TRUE(result);
    EXPECT_EQ(maskOf(result.get()), seltest::floodMask(*image, Point(20.5, 20.5), 0.1));
    EXPECT_EQ(tool->currentCreateSelectionMode(), BTMagicLassoCreateSelectionMode);
}

TEST_F(LassoFixture, PointsThatAreNotNumbersAndOddTolerancesFinishQuietly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    activate(BTMagicLassoCreateSelectionMode);
    for (double tolerance : { -1.0, 2.0, nan }) {
        SCOPED_TRACE(tolerance);
        tool->setTolerance(tolerance);
        draw({ Point(5.137, 5.291), Point(nan, 15.291), Point(15.137, 15.291) });
        EXPECT_FALSE(result);
        draw({ Point(nan, nan), Point(15.137, 5.291), Point(15.137, 15.291) });
        EXPECT_FALSE(result);
        // A good line still works at the clamped tolerance (2 matches everything: nothing differs).
        draw(star(Point(20, 20), 17));
        EXPECT_EQ(result == nullptr, tolerance == 2.0);
    }
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
}
