// The magic wand: one click selects the 4-connected area of the clicked pixel's colour, holes
// kept, as an outline whose pixels (by their centres, even-odd) are exactly that area.
#include "SelectionTestSupport.h"
#include "SubtoolTestSupport.h"
#include "paintkit/core/BTLayoutGuidingContext.h"
#include "paintkit/selection/BTCreateMagicWandSelectionTool.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>
#include <limits>

using namespace plat;
using seltest::Pixel;

namespace {

const Pixel kMagicWandRed { 255, 255, 0, 0 };

// A ring with an island in its hole, and two pixels that touch only at a corner.
const std::vector<std::string> kRing = {
    "..........",
    ".RRRRRRR..",
    ".R.....R..",
    ".R..R..R..",
    ".R.....R.R",
    ".RRRRRRR.R",
    "........R.",
};

// Guides that would take any point to the origin.
struct EverythingSnaps : Object, BTLayoutGuidingContext {
    size_t asked = 0;
    bool snapPoints(const std::vector<Ref<BTPointSnapSource>>&, const std::vector<Ref<BTSizeSnapSource>>*, Event*,
        const Value&, Point* reflected, double*, Ref<Object>*) override
    {
        ++asked;
        *reflected = Point();
        return true;
    }
    void showAppliedRules(Object*) override { }
};

struct Captured {
    Ref<Path> path;
    Value start;
};

struct WandFixture : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    Ref<BTCreateMagicWandSelectionTool> tool = make<BTCreateMagicWandSelectionTool>();
    Ref<BTCGBitmapLayer> image = seltest::picture(kRing, { { 'R', kMagicWandRed } });
    seltest::RecordingHost host;
    Captured captured;

    void SetUp() override
    {
        tool->setDefaults();
        host.tool = tool.get();
        // What the tool holds when it tells that the outline changed, before the stage ends.
        host.onDidUpdate = [this](const std::string& key) {
            if (key == "selectionPath") captured = { tool->selectionPath(), tool->selectionStartPoint() };
        };
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
        ASSERT_TRUE(tool->setWorkImage(image.get()));
        host.clear();
    }
    void TearDown() override { tool->deactivate(); }

    Captured click(Point at, uint64_t flags = 0)
    {
        captured = {};
        EXPECT_TRUE(tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, at, flags).get()));
        return captured;
    }
    seltest::Mask mask(const Captured& c) const
    {
        return seltest::maskOfPath(
            c.path.get(), int(image->imageSize().width), int(image->imageSize().height), FillRule::EvenOdd);
    }
};

} // namespace

TEST_F(WandFixture, AClickReportsAroundOneOutlineThenForgetsIt)
{
    Captured c = click(Point(1.2, 1.7), EventModifier::Shift);
    const std::vector<std::string> expected = { "will selectionPath", "will selectionStartPoint",
        "did selectionStartPoint", "did selectionPath", "final selectionStartPoint", "final selectionPath",
        "name Create Magic Wand Selection", "stage BTWaitingToolStage -> none" };
    EXPECT_EQ(host.calls, expected);
    ASSERT_EQ(host.stageEvents.size(), 1u);
    EXPECT_TRUE(host.stageEvents[0]);
    ASSERT_TRUE(c.path);
    // The seed is the centre of the clicked device pixel, unsnapped.
    EXPECT_EQ(c.start.asPoint(), Point(1.5, 1.5));
    EXPECT_FALSE(tool->selectionPath());
    EXPECT_TRUE(tool->selectionStartPoint().isNull());
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
}

TEST_F(WandFixture, TheSeedIsTheClickedPixelWhateverTheGuides)
{
    auto guides = make<EverythingSnaps>();
    host.guidingContext = guides.get();
    Captured c = click(Point(4.2, 3.9));
    EXPECT_EQ(c.start.asPoint(), Point(4.5, 3.5));
    EXPECT_EQ(guides->asked, 0u);
}

TEST_F(WandFixture, TheRingKeepsItsHoleAndLeavesTheIslandAndCornerNeighboursOut)
{
    // Shift keeps the pixel staircase; without it the corners are cut, which no pixel centre
    // notices: both cover exactly the flood fill of the ring.
    seltest::Mask flood = seltest::floodMask(*image, Point(1.5, 1.5), 0);
    EXPECT_EQ(flood.count(), 20u);
    EXPECT_FALSE(flood.at(4, 3)); // the island
    EXPECT_FALSE(flood.at(3, 3)); // the hole
    Captured staircase = click(Point(1.5, 1.5), EventModifier::Shift);
    EXPECT_EQ(mask(staircase), flood) << testing::PrintToString(seltest::differences(mask(staircase), flood));
    Captured smoothed = click(Point(1.5, 1.5));
    EXPECT_EQ(mask(smoothed), flood) << testing::PrintToString(seltest::differences(mask(smoothed), flood));

    auto axisAligned = [](const Path& path) {
        Point last;
        for (const auto& e : path.elements()) {
            if (e.type == PathElementType::AddLineToPoint && e.points[0].x != last.x && e.points[0].y != last.y)
                return false;
            if (e.pointCount()) last = e.points[e.pointCount() - 1];
        }
        return true;
    };
    EXPECT_TRUE(axisAligned(*staircase.path));
    EXPECT_FALSE(axisAligned(*smoothed.path));

    // Two red pixels that touch only at a corner are two areas.
    Captured corner = click(Point(9.5, 1.5), EventModifier::Shift);
    seltest::Mask single = mask(corner);
    EXPECT_EQ(single.count(), 2u);
    EXPECT_TRUE(single.at(9, 1) && single.at(9, 2));
    EXPECT_FALSE(single.at(8, 0));
}

TEST_F(WandFixture, SeedsOutsideTheImageMakeNothingAndItsFarEdgesAnEmptyOutline)
{
    // Image point = view point - 0.5, so that a click lands exactly on pixel corners.
    seltest::AffineTransformer shifted(transformMakeTranslation(0.5, 0.5));
    host.transformer = &shifted;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        Point window; // its device pixel's centre minus 0.5 is the seed
        bool defined;
        bool empty;
    };
    const Row rows[] = {
        { "left of the image", Point(-1, 2), false, true },
        { "below the image", Point(2, -1), false, true },
        { "beyond the width", Point(11, 2), false, true },
        { "beyond the height", Point(2, 8), false, true },
        { "not a number", Point(nan, 2), false, true },
        { "on the right edge", Point(10, 2), true, true },
        { "on the top edge", Point(2, 7), true, true },
        { "the bottom-left corner", Point(0, 0), true, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        host.clear();
        Captured c = click(row.window);
        EXPECT_EQ(host.count("final selectionPath"), 1u);
        EXPECT_EQ(host.count("stage BTWaitingToolStage -> none"), 1u);
        EXPECT_EQ(!c.start.isNull(), row.defined);
        EXPECT_EQ(!c.path || c.path->isEmpty(), row.empty);
        if (!row.defined) {
            EXPECT_FALSE(c.path);
        }
    }
}

TEST_F(WandFixture, OnAPhotoTheOutlineCoversExactlyTheFloodFill)
{
    image = seltest::photo(96, 64, 7);
    ASSERT_TRUE(tool->setWorkImage(image.get()));
    for (double tolerance : { 0.0, 0.05, 0.1 }) {
        SCOPED_TRACE(tolerance);
        tool->setTolerance(tolerance);
        seltest::Mask flood = seltest::floodMask(*image, Point(40.5, 30.5), tolerance);
        Captured c = click(Point(40.5, 30.5), EventModifier::Shift);
        EXPECT_EQ(mask(c), flood) << testing::PrintToString(seltest::differences(mask(c), flood));
        if (tolerance == 0.1) {
            EXPECT_GT(flood.count(), 30u);
        }
    }
}

TEST_F(WandFixture, SelectAllTakesTheTopLeftColourAndRebuildsNeedAStartPoint)
{
    tool->selectAllArea(nullptr);
    EXPECT_EQ(host.count("name Create All Area Magic Wand Selection"), 1u);
    ASSERT_EQ(host.stageEvents.size(), 1u);
    EXPECT_FALSE(host.stageEvents[0]);
    EXPECT_EQ(captured.start.asPoint(), Point(0.5, 6.5));
    seltest::Mask background = seltest::floodMask(*image, Point(0.5, 6.5), 0);
    EXPECT_EQ(mask(captured), background);
    EXPECT_FALSE(background.at(3, 3)); // the hole is not reached from outside

    // A rebuild without a start point does nothing at all.
    host.clear();
    tool->finalizeSelectionPath(nullptr);
    EXPECT_TRUE(host.calls.empty());

    // With one, the area again at the stored point: smoothed, as its own step, no event.
    tool->setSelectionStartPoint(Value(Point(1.5, 1.5)));
    tool->finalizeSelectionPath(nullptr);
    EXPECT_EQ(host.count("name Change Magic Wand Selection"), 1u);
    EXPECT_EQ(mask(captured), seltest::floodMask(*image, Point(1.5, 1.5), 0));
    EXPECT_FALSE(host.stageEvents.back());
    EXPECT_TRUE(tool->selectionStartPoint().isNull());
}

TEST_F(WandFixture, AnImageTheTracerCannotReadInPlaceIsTracedFromACopy)
{
    auto coded = BTCGBitmapLayer::bitmapLayerWithCGContext(image->CGContext(), nullptr, 5, nullptr);
    ASSERT_TRUE(tool->setWorkImage(coded.get()));
    Captured c = click(Point(1.5, 1.5), EventModifier::Shift);
    EXPECT_EQ(mask(c), seltest::floodMask(*image, Point(1.5, 1.5), 0));
}
