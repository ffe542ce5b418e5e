// The region-editing tool: the first drag lifts the pixels under a new outline into a floating
// region ("Cut and …", with Option "Copy and …"), the hole takes the background, the region
// follows the handles, and ending the selection stamps it back; a region put back where it was
// lifted restores the snapshot byte for byte, and undo takes every step back exactly.
#include "SelectionTestSupport.h"
#include "SubtoolTestSupport.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

namespace {

namespace Mod = EventModifier;

constexpr int kRegionEditingWidth = 60, kRegionEditingHeight = 40;
const seltest::Pixel kWhite { 255, 255, 255, 255 };
const seltest::Pixel kRed { 255, 255, 0, 0 };
const seltest::Pixel kGreen { 255, 0, 255, 0 };

std::vector<uint8_t> bytesOf(const BTCGBitmapLayer& layer)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < kRegionEditingHeight; ++y)
        for (int x = 0; x < kRegionEditingWidth; ++x) {
            seltest::Pixel p = seltest::pixelAt(layer, size_t(x), size_t(y));
            bytes.insert(bytes.end(), { p.a, p.r, p.g, p.b });
        }
    return bytes;
}

Ref<Path> triangle(Point a, Point b, Point c)
{
    auto path = MutablePath::create();
    path->moveToPoint(a);
    path->addLineToPoint(b);
    path->addLineToPoint(c);
    path->closeSubpath();
    return path;
}

struct RegionEditingFixture : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    Ref<BTRegionEditingTool> tool = make<BTRegionEditingTool>();
    Ref<BTCGBitmapLayer> image = seltest::photo(kRegionEditingWidth, kRegionEditingHeight, 11);
    seltest::RecordingHost host;

    void SetUp() override
    {
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        tool->setDefaults();
        host.tool = tool.get();
        host.undo->setGroupsByEvent(false);
    }
    void TearDown() override
    {
        step([&] { tool->deactivate(); });
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    void activate(const std::string& mode = BTFreeHandCreateSelectionMode)
    {
        tool->setValueForInputKey(Value(mode), "initialCreateSelectionMode");
        ASSERT_TRUE(tool->setWorkImage(image.get()));
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
        host.clear();
    }
    void step(const std::function<void()>& change)
    {
        host.undo->beginUndoGrouping();
        change();
        host.undo->endUndoGrouping();
    }
    void select(Path* path)
    {
        step([&] { tool->setSelectionPath(path); });
    }
    void drag(Point from, Point to, uint64_t flags = 0)
    {
        step([&] {
            subtooltest::queue({ subtooltest::event(EventType::LeftMouseDragged, to, flags),
                subtooltest::event(EventType::LeftMouseUp, to, flags) });
            tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, from, flags).get());
        });
    }
    // A press beside the selection ends it.
    void clickBeside(Point at)
    {
        step([&] {
            subtooltest::queue({ subtooltest::event(EventType::LeftMouseUp, at) });
            tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, at).get());
        });
    }
    void perform(const char* action)
    {
        step([&] { tool->doCommandBySelector(Sel(action)); });
    }
    std::vector<std::string> names() const { return host.callsStartingWith("name "); }
    BTCGBitmapLayer* work() const { return plat::objectCast<BTCGBitmapLayer>(tool->workImage()); }
    seltest::Pixel at(int x, int y) const { return seltest::pixelAt(*work(), size_t(x), size_t(y)); }
    void undoAll()
    {
        while (host.undo->canUndo()) host.undo->undo();
    }
};

} // namespace

TEST_F(RegionEditingFixture, FirstDragLiftsAndMovesTheRegionAndUndoPutsEveryPixelBack)
{
    activate();
    const std::vector<uint8_t> original = bytesOf(*image);
    const seltest::Pixel lifted = at(15, 15), start = at(10, 10);
    // A free-hand line around (10, 10)–(30, 30), closed where it began.
    step([&] {
        for (Point p : { Point(30, 10), Point(30, 30), Point(10, 30) }) {
            EventQueue::postEvent(subtooltest::event(EventType::LeftMouseDragged, p).get(), false);
            EventQueue::postEvent(subtooltest::event(EventType::FlagsChanged, p).get(), false);
        }
        EventQueue::postEvent(subtooltest::event(EventType::LeftMouseUp, Point(10, 10)).get(), false);
        tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, Point(10, 10)).get());
    });
    EXPECT_EQ(tool->currentStage(), BTWaitingToPositionSelectionPathToolStage);
    EXPECT_FALSE(tool->imageSelection());
    EXPECT_EQ(bytesOf(*work()), original);

    host.clear();
    drag(Point(16, 16), Point(21, 16));
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
    EXPECT_EQ(names(), std::vector<std::string> { "name Cut and Move Image Selection" });
    EXPECT_EQ(host.callsStartingWith("stage ").front(),
        "stage BTWaitingToPositionSelectionPathToolStage -> BTModifyingSelectionToolStage");
    ASSERT_TRUE(tool->imageSelection());
    EXPECT_EQ(tool->imageSelectionTransform(), transformMakeTranslation(5, 0));
    // The hole takes the colour under the start point (clear background mode).
    EXPECT_EQ(at(15, 15), start);

    // A later drag is a plain move of the floating region.
    host.clear();
    drag(Point(21, 16), Point(21, 19));
    EXPECT_EQ(names(), std::vector<std::string> { "name Move Image Selection" });

    // A press beside ends the selection: the region is stamped where it is shown.
    host.clear();
    clickBeside(Point(55, 5));
    EXPECT_EQ(host.count("name Flatten Image Selection"), 1u);
    EXPECT_FALSE(tool->imageSelection());
    EXPECT_EQ(at(20, 18), lifted);

    undoAll();
    EXPECT_EQ(bytesOf(*work()), original);
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
}

TEST_F(RegionEditingFixture, OptionDragCopiesAndOptionDragOfAFloatingRegionStampsACopy)
{
    activate();
    tool->setBackgroundMode(BTExternalColorBackgroundMode);
    const std::vector<uint8_t> original = bytesOf(*image);
    const seltest::Pixel corner = at(10, 10);
    select(Path::createWithRect(Rect(10, 10, 20, 20)).get());
    host.clear();
    drag(Point(16, 16), Point(36, 16), Mod::Option);
    EXPECT_EQ(names(), std::vector<std::string> { "name Copy and Move Image Selection" });
    EXPECT_EQ(bytesOf(*work()), original); // the pixels stayed

    drag(Point(36, 16), Point(36, 26), Mod::Option);
    EXPECT_EQ(at(30, 10), corner); // a copy stamped where the region was
    EXPECT_EQ(at(10, 10), corner);
    EXPECT_EQ(tool->imageSelectionTransform(), transformMakeTranslation(20, 10));
}

// Put back where it was lifted, the region restores its snapshot: not a pixel differs, though the
// hole was filled and the outline's diagonal edges would blend if drawn.
TEST_F(RegionEditingFixture, RegionDraggedBackToWhereItWasRestoresTheImageExactly)
{
    activate();
    const std::vector<uint8_t> original = bytesOf(*image);
    select(triangle(Point(8, 6), Point(40, 12), Point(20, 34)).get());
    drag(Point(22, 18), Point(29, 21));
    EXPECT_NE(bytesOf(*work()), original);
    EXPECT_FALSE(tool->shouldRestoreWorkImage());
    drag(Point(29, 21), Point(22, 18));
    EXPECT_TRUE(tool->shouldRestoreWorkImage());
    clickBeside(Point(55, 38));
    EXPECT_EQ(bytesOf(*work()), original);
}

// S alone back at the identity is not enough: a region lifted under a rotation shows rotated back
// after a reset, and stamping draws it there.
TEST_F(RegionEditingFixture, RegionLiftedUnderARotationAndResetIsDrawnWhereShown)
{
    activate();
    select(Path::createWithRect(Rect(10, 10, 16, 10)).get());
    step([&] { tool->rotateSelectionAboutCenterBy(M_PI / 6); });
    perform("finalizeSelection:");
    ASSERT_TRUE(tool->imageSelection());
    EXPECT_TRUE(tool->shouldRestoreWorkImage());
    step([&] { tool->selectionTool()->modifySelectionTool()->reset(nullptr); });
    EXPECT_EQ(tool->selectionTool()->modifySelectionTool()->selectionAffineTransform(), AffineTransform());
    EXPECT_FALSE(tool->shouldRestoreWorkImage());

    // What the stamp must give: the region drawn by its image-selection transform.
    Ref<BTCGBitmapLayer> expected
        = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(kRegionEditingWidth, kRegionEditingHeight));
    expected->beginCGEditing();
    expected->imageCGContext()->drawImage(
        Rect(0, 0, kRegionEditingWidth, kRegionEditingHeight), *work()->coreGraphicsImage());
    expected->imageCGContext()->concatCTM(tool->imageSelectionTransform());
    query<BTCGImage>(tool->imageSelection())
        ->drawInCGContextInRect(*expected->imageCGContext(), tool->imageSelectionBounds());
    expected->endCGEditing();
    perform("stamp:");
    EXPECT_EQ(bytesOf(*work()), bytesOf(*expected));
}

TEST_F(RegionEditingFixture, StampEditsOnlyTheMovedBoundsGrownAndMadeIntegral)
{
    activate();
    select(Path::createWithRect(Rect(10, 10, 20, 20)).get());
    host.clear();
    perform("finalizeSelection:");
    EXPECT_EQ(names(), std::vector<std::string> { "name Cut Image Selection" });
    step([&] { tool->moveSelectionBy(Size(5, 0)); });
    host.clear();
    perform("stamp:");
    EXPECT_EQ(host.callsStartingWith("will-change "), std::vector<std::string> { "will-change 14 9 22 22" });
    EXPECT_EQ(names(), std::vector<std::string> { "name Flatten Image Selection" });
    EXPECT_TRUE(tool->imageSelection()); // it floats on
}

// The hole of a triangle lifted from a white square on green: the rectangle it came from keeps
// its pixels outside the outline.
TEST_F(RegionEditingFixture, HoleTakesTheBackgroundOfItsMode)
{
    struct Case {
        const char* mode;
        Ref<Color> color;
        seltest::Pixel hole;
    };
    const Case cases[] = {
        { BTClearBackgroundMode, nullptr, kWhite }, // the colour under the start point
        { BTExternalColorBackgroundMode, Color::createDeviceRGB(1, 0, 0, 1), kRed },
        { BTExternalColorBackgroundMode, nullptr, seltest::Pixel {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.color ? " with a colour" : ""));
        step([&] { tool->deactivate(); });
        host.undo->removeAllActions();
        image = seltest::bitmap(kRegionEditingWidth, kRegionEditingHeight,
            [](int x, int y) { return x >= 20 && x < 40 && y >= 10 && y < 30 ? kWhite : kGreen; });
        tool->setBackgroundMode(c.mode);
        tool->setBackgroundColor(c.color.get());
        activate(BTMagicWandCreateSelectionMode);
        // The wand's click selects the white square, and the same press lifts it.
        step([&] {
            subtooltest::queue({ subtooltest::event(EventType::LeftMouseUp, Point(30, 20), Mod::Shift) });
            tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, Point(30, 20), Mod::Shift).get());
        });
        EXPECT_EQ(names(),
            (std::vector<std::string> { "name Create Magic Wand Selection", "name Cut and Move Image Selection" }));
        EXPECT_EQ(at(30, 20), c.hole);
        EXPECT_EQ(at(19, 20), kGreen);
        EXPECT_EQ(at(40, 20), kGreen);
        step([&] { tool->deactivate(); }); // flattens it back
        EXPECT_EQ(at(30, 20), kWhite);
    }
}

// An outline wholly outside the image has no pixels to lift: the drag moves the outline alone.
TEST_F(RegionEditingFixture, OutlineOutsideTheImageMovesAlone)
{
    activate();
    const std::vector<uint8_t> original = bytesOf(*image);
    select(Path::createWithRect(Rect(70, 10, 20, 20)).get());
    host.clear();
    drag(Point(76, 16), Point(79, 16));
    EXPECT_FALSE(tool->imageSelection());
    EXPECT_EQ(names(), std::vector<std::string> { "name Move Selection" });
    EXPECT_EQ(tool->currentStage(), BTWaitingToPositionSelectionPathToolStage);
    EXPECT_EQ(bytesOf(*work()), original);
}

TEST_F(RegionEditingFixture, DeleteCutsTheOutlineOutAndRemovesTheSelection)
{
    activate();
    tool->setBackgroundMode(BTExternalColorBackgroundMode);
    const std::vector<uint8_t> original = bytesOf(*image);
    select(Path::createWithRect(Rect(10, 10, 10, 10)).get());
    EXPECT_TRUE(tool->validateAction(Sel("delete:")));
    host.clear();
    perform("delete:");
    EXPECT_EQ(names().back(), "name Delete Image Selection");
    EXPECT_EQ(at(15, 15), seltest::Pixel {});
    EXPECT_EQ(at(25, 15), seltest::pixelAt(*image, 25, 15));
    EXPECT_FALSE(tool->selectionPath());
    EXPECT_FALSE(tool->imageSelection());
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
    host.undo->undo();
    EXPECT_EQ(bytesOf(*work()), original);
    EXPECT_EQ(tool->currentStage(), BTWaitingToPositionSelectionPathToolStage);
}

// Nothing floats, so the image-to-path transform says nothing of where the outline is: the hole
// is cut where the outline is shown.
TEST_F(RegionEditingFixture, DeleteOfAMovedOutlineCutsWhereItIsShown)
{
    activate();
    tool->setBackgroundMode(BTExternalColorBackgroundMode);
    const seltest::Pixel kept = at(15, 15);
    select(Path::createWithRect(Rect(10, 10, 10, 10)).get());
    step([&] { tool->moveSelectionBy(Size(30, 0)); });
    perform("delete:");
    EXPECT_EQ(at(45, 15), seltest::Pixel {});
    EXPECT_EQ(at(15, 15), kept);
}

TEST_F(RegionEditingFixture, CopyIntoSelectionRefillsTheFloatingRegionFromUnderIt)
{
    activate();
    select(Path::createWithRect(Rect(10, 10, 10, 10)).get());
    perform("copyIntoSelection:");
    EXPECT_EQ(names().back(), "name Copy Image Selection");
    const std::vector<uint8_t> original = bytesOf(*image);
    EXPECT_EQ(bytesOf(*work()), original); // a copy: the pixels stay
    step([&] { tool->moveSelectionBy(Size(30, 0)); });
    host.clear();
    perform("copyIntoSelection:");
    EXPECT_EQ(names().back(), "name Copy Image Into Selection");
    EXPECT_EQ(tool->imageSelectionBounds(), Rect(40, 10, 10, 10));
    EXPECT_EQ(tool->imageSelectionTransform(), AffineTransform());
    // The region now holds what lies under it: stamped there, nothing changes.
    perform("stamp:");
    EXPECT_EQ(bytesOf(*work()), original);
    host.undo->undo();
    host.undo->undo();
    EXPECT_EQ(tool->imageSelectionBounds(), Rect(10, 10, 10, 10));
}

TEST_F(RegionEditingFixture, ActionsAreEnabledOnlyInTheirStages)
{
    activate();
    for (const char* action : { "finalizeSelection:", "copyIntoSelection:", "stamp:", "delete:", "cut:", "copy:" })
        EXPECT_FALSE(tool->validateAction(Sel(action))) << action;
    select(Path::createWithRect(Rect(10, 10, 10, 10)).get());
    EXPECT_TRUE(tool->validateAction(Sel("finalizeSelection:")));
    EXPECT_FALSE(tool->validateAction(Sel("stamp:")));
    perform("finalizeSelection:");
    EXPECT_FALSE(tool->validateAction(Sel("finalizeSelection:")));
    EXPECT_TRUE(tool->validateAction(Sel("stamp:")));
    EXPECT_TRUE(tool->validateAction(Sel("copyIntoSelection:")));

    // Without creation the outline counts as positioned from the start; stamping draws nothing
    // until a region is given.
    step([&] { tool->deactivate(); });
    tool->setValueForInputKey(Value(), "initialCreateSelectionMode");
    ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
    select(Path::createWithRect(Rect(10, 10, 10, 10)).get());
    EXPECT_FALSE(tool->validateAction(Sel("finalizeSelection:")));
    EXPECT_TRUE(tool->validateAction(Sel("stamp:")));
    const std::vector<uint8_t> before = bytesOf(*work());
    perform("stamp:");
    EXPECT_EQ(bytesOf(*work()), before);
    // An empty region rectangle leaves nothing floating.
    step([&] { tool->setImageSelectionBounds(Value(Rect(0, 0, 0, 0))); });
    EXPECT_FALSE(tool->validateAction(Sel("stamp:")));
    EXPECT_TRUE(tool->validateAction(Sel("finalizeSelection:")));
}

TEST_F(RegionEditingFixture, ReportsPassOnUnderTheToolsOwnNames)
{
    activate();
    EXPECT_EQ(tool->outputKeys(),
        (std::vector<std::string> { "currentCreateSelectionMode", "imageSelection", "imageSelectionBounds",
            "imageSelectionTransform", "selectionPath", "selectionPathTransform",
            "selectionPathFlippedHorizontally" }));
    select(Path::createWithRect(Rect(10, 10, 10, 10)).get());
    perform("finalizeSelection:");
    host.clear();
    step([&] { tool->moveSelectionBy(Size(3, 4)); });
    EXPECT_EQ(host.count("did selectionPathTransform"), 1u);
    EXPECT_EQ(host.count("did imageSelectionTransform"), 1u);
    EXPECT_EQ(host.count("did selectionAffineTransform"), 0u);
    EXPECT_EQ(tool->valueForOutputKey("imageSelectionTransform").asTransform(), transformMakeTranslation(3, 4));

    // A new outline transform given from outside moves the outline, not the pixels.
    step([&] { tool->setValueForInputKey(Value(transformMakeTranslation(-2, 1)), "selectionPathTransform"); });
    EXPECT_EQ(tool->selectionPathTransform().asTransform(), transformMakeTranslation(-2, 1));
    EXPECT_EQ(tool->imageSelectionTransform(), transformMakeTranslation(3, 4));

    // The floating region is drawn first, under the outline and its handles.
    EXPECT_EQ(tool->activeFeedbackLayersForDrawing(),
        (std::vector<std::string> { BTImageRegionFeedbackLayer, BTSelectionFeedbackLayer }));
}

TEST_F(RegionEditingFixture, FloatingRegionIsDrawnWhereShownUnderTheOutline)
{
    activate();
    const seltest::Pixel lifted = at(15, 20);
    select(Path::createWithRect(Rect(10, 10, 20, 20)).get());
    perform("finalizeSelection:");
    step([&] { tool->moveSelectionBy(Size(5, 0)); });

    Ref<BTCGBitmapLayer> canvas
        = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(kRegionEditingWidth, kRegionEditingHeight));
    canvas->beginCGEditing();
    GraphicsContext* previous = currentGraphicsContext();
    setCurrentGraphicsContext(canvas->imageCGContext());
    tool->drawRect(Rect(0, 0, kRegionEditingWidth, kRegionEditingHeight));
    setCurrentGraphicsContext(previous);
    canvas->endCGEditing();

    EXPECT_EQ(seltest::pixelAt(*canvas, 20, 20), lifted);
    EXPECT_EQ(seltest::pixelAt(*canvas, 11, 25), seltest::Pixel {}); // nothing where it was lifted
    // The ants run over the region's edge, half a unit inside the outline.
    bool ants = false;
    for (size_t y = 23; y < 28; ++y) { // between the handles
        seltest::Pixel p = seltest::pixelAt(*canvas, 15, y);
        ants = ants || p == kRed || p == kWhite;
    }
    EXPECT_TRUE(ants);
}

TEST_F(RegionEditingFixture, InputsReachTheSelectionToolAndModifyBindingsApplyWhileModifying)
{
    activate();
    EXPECT_TRUE(tool->valueForInputKey("willMoveSelectionCursor").isObject());
    EXPECT_EQ(tool->valueForInputKey("alternateProportion"), tool->selectionTool()->valueForKey("alternateProportion"));
    tool->setValueForInputKey(Value(0.3), "selectionTolerance");
    EXPECT_DOUBLE_EQ(tool->selectionTool()->tolerance(), 0.3);

    EXPECT_FALSE(tool->keyBindings()["\r"].isString());
    select(Path::createWithRect(Rect(10, 10, 20, 20)).get());
    EXPECT_EQ(tool->keyBindings()["\r"].asString(), "finalizeSelection:");
    EXPECT_EQ(tool->keyBindings()["~\r"].asString(), "stamp:");
}
