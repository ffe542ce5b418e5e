// The draw-selection tool: a selection shows as a pending fill in the colour its chord picks, is
// stamped by the next selection (its own undo step), finalize: or leaving the tool, dropped by
// delete:, picks colours only outside the pending fill, and is made again when the tolerance
// changes enough for a magic fill.
#include "SelectionTestSupport.h"
#include "SubtoolTestSupport.h"
#include "paintkit/core/NSColor+BTCGExtensions.h"
#include "paintkit/selection/BTDrawSelectionTool.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

namespace Mod = EventModifier;

using namespace seltest::blocks;

// Pixel components run alpha, red, green, blue, so { 255, 0, 255, 0 } is opaque green.
const seltest::Pixel kBlack { 255, 0, 0, 0 };
const seltest::Pixel kGreen { 255, 0, 255, 0 };
const Point kOnWhite(30.5, 35.5);

// A press of the eraser end, the kind carried by the event itself.
Ref<Event> eraserEvent(EventType type, Point at)
{
    // No modifier flags are set, so it is the pointing device alone that asks for the alternate
    // colour.
    Event::Fields f;
    f.type = type;
    f.locationInWindow = at;
    f.subtype = EventSubtype::TabletProximity;
    f.pointingDeviceType = PointingDevice::Eraser;
    f.clickCount = 1;
    return Event::create(f);
}

// The caller owns the result. The setters are handed the bare pointer from get(), so the owner has
// to live at least until that call returns.
BTOwnedColor colorOf(double r, double g, double b)
{
    BTOwnedColor color;
    EXPECT_TRUE(BTPaintColorFromValue(Value(Color::createDeviceRGB(r, g, b, 1)), &color));
    return color;
}

// Every test starts with an active tool, the scene as its work image and an empty log. Expected
// fills are computed from the picture by the helpers, then compared with the tool's path or with
// the pixels it stamped.
struct DrawSelection : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    Ref<BTDrawSelectionTool> tool = make<BTDrawSelectionTool>();
    Ref<BTCGBitmapLayer> image = scene();
    // Copied from image, so it must be declared after it; members are initialised in order of
    // declaration.
    std::vector<uint8_t> original = bytes(*image);
    seltest::RecordingHost host;

    void SetUp() override
    {
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        tool->setDefaults();
        host.tool = tool.get();
        // With grouping by event off, a change is undoable as one step only if the test wraps it
        // in step().
        host.undo->setGroupsByEvent(false);
        ASSERT_TRUE(tool->setWorkImage(image.get()));
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
        host.clear();
    }
    void TearDown() override
    {
        // Deactivating stamps a pending fill, which registers undo, so it needs an open group even
        // here.
        step([&] { tool->deactivate(); });
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    // Copies whole rows, any padding included. Equal vectors therefore mean that not a byte of the
    // bitmap has changed.
    static std::vector<uint8_t> bytes(const BTRawImage& raw)
    {
        const uint8_t* p = raw.imageBytes();
        return { p, p + raw.imageBytesPerRow() * size_t(raw.imageSize().height) };
    }
    // Asks the tool each time instead of keeping a reference, because finalizing can put another
    // image in place of the one that was set.
    BTRawImage& work() const { return *query<BTRawImage>(tool->workImage()); }
    // Whatever is registered during the change falls into one group, so a single undo() takes it
    // all back.
    void step(const std::function<void()>& change)
    {
        host.undo->beginUndoGrouping();
        change();
        host.undo->endUndoGrouping();
    }
    // A wand click (Shift: the outline keeps the pixels' staircase).
    void click(Point at, uint64_t flags = Mod::Shift)
    {
        step([&] { tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, at, flags).get()); });
    }
    void draw(const std::vector<Point>& line)
    {
        // The later points are queued as drags and the release goes back to line[0], which closes
        // the outline. The press comes last because mouseDown takes the queued events while it
        // tracks.
        step([&] {
            for (size_t i = 1; i < line.size(); ++i)
                EventQueue::postEvent(subtooltest::event(EventType::LeftMouseDragged, line[i]).get(), false);
            EventQueue::postEvent(subtooltest::event(EventType::LeftMouseUp, line[0]).get(), false);
            tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, line[0]).get());
        });
    }
    // Turns the pending path into pixels by the even-odd rule, which leaves holes in the selection
    // empty, so that it can be compared with a flood mask.
    seltest::Mask pending() const
    {
        return seltest::maskOfPath(tool->drawingPath(), kWidth, kHeight, FillRule::EvenOdd);
    }
    // Floods the picture as it is at the time of the call. After a stamp those pixels may differ,
    // so a mask of an area about to be filled is best taken beforehand.
    seltest::Mask flood(Point at, double tolerance) const { return seltest::floodMask(*image, at, tolerance); }
    // The pixels of the work image equal to `pixel`.
    seltest::Mask painted(seltest::Pixel pixel) const
    {
        // Only exact matches count; a pixel blended at a smoothed edge is left out.
        seltest::Mask mask { kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight, 0) };
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                mask.bits[size_t(y) * kWidth + size_t(x)] = seltest::pixelAt(work(), size_t(x), size_t(y)) == pixel;
        return mask;
    }
};

} // namespace

TEST_F(DrawSelection, TheChordOrTheEraserFillsWithTheAlternateColourOnlyWhenOneIsSet)
{
    BTOwnedColor green = colorOf(0, 1, 0);
    // How the press is made, whether an alternate colour is set, and the colour the stamped fill
    // must have.
    struct Row {
        const char* name;
        uint64_t flags;
        bool eraser, alternateSet;
        seltest::Pixel expected;
    };
    // Green needs both a request, by Option or the eraser, and an alternate colour to use. If
    // either is missing the fill is the default black.
    const Row rows[] = {
        { "plain", Mod::Shift, false, true, kBlack },
        { "Option", Mod::Shift | Mod::Option, false, true, kGreen },
        { "Option, no alternate", Mod::Shift | Mod::Option, false, false, kBlack },
        { "eraser", 0, true, true, kGreen },
        { "eraser, no alternate", 0, true, false, kBlack },
    };
    // The eraser gives no Shift: its outline is smoothed, so only whole inner pixels are compared.
    const seltest::Mask red = flood(kOnRed, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tool->setAlternateFillColor(row.alternateSet ? green.get() : nullptr);
        host.clear();
        if (row.eraser)
            step([&] { tool->mouseDown(eraserEvent(EventType::LeftMouseDown, kOnRed).get()); });
        else
            click(kOnRed, row.flags);
        ASSERT_TRUE(tool->drawingPath());
        EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
        EXPECT_EQ(tool->isUsingAlternateFillColor(), row.expected == kGreen);
        if (!row.eraser) {
            EXPECT_EQ(pending(), red) << testing::PrintToString(seltest::differences(pending(), red));
        }
        // Shown first, above the subtool's feedback; nothing stamped yet.
        EXPECT_EQ(tool->activeFeedbackLayersForDrawing().front(), BTDrawingFeedbackLayer);
        // The fill is still only a path shown over the picture; the work image changes when it is
        // finalized.
        EXPECT_EQ(bytes(work()), original);
        EXPECT_EQ(host.count("name Create Magic Wand Selection"), 1u);

        // Return is bound to finalize: while the fill is pending.
        EXPECT_EQ(tool->keyBindings()["\r"].asString(), "finalize:");
        step([&] { tool->finalize(nullptr); });
        EXPECT_EQ(host.undo->undoActionName(), "Draw Selection");
        EXPECT_FALSE(tool->drawingPath());
        EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
        seltest::Mask filled = painted(row.expected);
        EXPECT_EQ(seltest::pixelAt(work(), 11, 20), row.expected);
        // These 18 by 18 pixels lie inside the red area, away from its edge, so they are fully
        // covered even by the eraser's smoothed outline.
        for (int y = 11; y < 29; ++y)
            for (int x = 3; x < 21; ++x) ASSERT_TRUE(filled.at(x, y)) << x << ", " << y;
        EXPECT_EQ(seltest::pixelAt(work(), 30, 35), kWhite);
        // The colour close to red is not taken in at tolerance 0, so this pixel must survive the
        // stamp.
        EXPECT_EQ(seltest::pixelAt(work(), 23, 20), kNearRed);

        // Undo brings back the picture and the pending fill; delete: drops it, picture untouched.
        host.undo->undo();
        EXPECT_EQ(bytes(work()), original);
        ASSERT_TRUE(tool->drawingPath());
        EXPECT_TRUE(tool->validateAction(Sel("delete:")));
        // Dropping the fill is a step of its own, with its own action name, and it also readies
        // the tool for the next row.
        step([&] { tool->doCommandBySelector(Sel("delete:")); });
        EXPECT_EQ(host.undo->undoActionName(), "Delete Selection");
        EXPECT_FALSE(tool->drawingPath());
        EXPECT_FALSE(tool->validateAction(Sel("finalize:")));
        // The undo and the deletion together leave the starting picture, which lets the rows share
        // one fixture and one expected mask.
        EXPECT_EQ(bytes(work()), original);
    }
}

TEST_F(DrawSelection, ASecondSelectionStampsTheFirstAsAStepOfItsOwn)
{
    // Replaces the manager from SetUp, whose automatic grouping is off. Here the tool itself must
    // separate the stamp from the new selection, with no step() to draw the line.
    host.undo = make<UndoManager>(); // grouping by event, as in the application
    click(kOnRed);
    // The pass of the main loop ends the event's undo group; without it the next press could fall
    // into the same group as this one.
    ASSERT_TRUE(quortest::runMainPass());
    const seltest::Mask red = pending();

    // One press does two things, stamping the red fill and selecting the blue area. The two undo()
    // calls below show that they are separate steps.
    tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, kOnBlue, Mod::Shift).get());
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(painted(kBlack), red);
    EXPECT_EQ(pending(), flood(kOnBlue, 0));
    EXPECT_EQ(host.undo->undoActionName(), "Create Magic Wand Selection");

    host.undo->undo(); // the new selection
    // After the first undo nothing is pending, because the red fill is already in the picture; it
    // becomes pending again only when its stamp is undone.
    EXPECT_FALSE(tool->drawingPath());
    EXPECT_EQ(painted(kBlack), red);
    EXPECT_EQ(host.undo->undoActionName(), "Draw Selection");
    host.undo->undo(); // the stamp: the first fill pending again over the untouched picture
    EXPECT_EQ(bytes(work()), original);
    EXPECT_EQ(pending(), red);
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
}

TEST_F(DrawSelection, ACommandDragPicksOnlyOutsideThePendingFill)
{
    click(kOnRed);
    host.clear();
    // Pressed on the fill, dragged over the blue and back, released on the fill (a modifier
    // change keeps the tracking loop from merging the two drags).
    subtooltest::queue({ subtooltest::event(EventType::LeftMouseDragged, kOnBlue, Mod::Command),
        subtooltest::event(EventType::FlagsChanged, kOnBlue, Mod::Command),
        subtooltest::event(EventType::LeftMouseDragged, Point(12.5, 21.5), Mod::Command),
        subtooltest::event(EventType::LeftMouseUp, Point(12.5, 21.5), Mod::Command) });
    EXPECT_TRUE(tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, kOnRed, Mod::Command).get()));
    // Picking is reported as leaving and re-entering the plain waiting stage although a fill is
    // pending. currentStage() still answers the modify stage afterwards.
    EXPECT_EQ(host.callsStartingWith("stage "),
        (std::vector<std::string> { "stage BTWaitingToolStage -> BTPickingColorToolStage",
            "stage BTPickingColorToolStage -> BTWaitingToolStage" }));
    // Of the press, the two drags and the release, only the drag over blue lies outside the fill,
    // so there is exactly one change of colour.
    EXPECT_EQ(host.count("did fillColor"), 1u);
    // The expected colour is read from the picture by the same kind of lookup, which avoids
    // rounding differences against a colour built from numbers.
    BTOwnedColor blue = BTPaintColorOfImageAtPoint(image.get(), kOnBlue);
    EXPECT_TRUE(BTPaintColorsAreEqual(tool->fillColor(), blue.get()));
    // The pending fill keeps its colour and stays pending.
    BTOwnedColor black = BTPaintCreateOpaqueBlack();
    // The colour of the pending fill is kept apart from fillColor, so picking affects the next
    // fill and not this one.
    EXPECT_TRUE(BTPaintColorsAreEqual(tool->selectionFillColor(), black.get()));
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);

    // With the alternate chord as well, the alternate colour is picked.
    subtooltest::queue({ subtooltest::event(EventType::LeftMouseUp, kOnWhite, Mod::Command | Mod::Option) });
    // The release is at the same point as the press, so a plain click is enough to pick. The first
    // colour must stay blue.
    tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, kOnWhite, Mod::Command | Mod::Option).get());
    BTOwnedColor white = BTPaintColorOfImageAtPoint(image.get(), kOnWhite);
    EXPECT_TRUE(BTPaintColorsAreEqual(tool->alternateFillColor(), white.get()));
    EXPECT_TRUE(BTPaintColorsAreEqual(tool->fillColor(), blue.get()));
    EXPECT_EQ(bytes(work()), original);
}

TEST_F(DrawSelection, AToleranceChangeMakesAMagicFillAgainAndOnlyStoresItOtherwise)
{
    tool->setSelectionTolerance(0.11);
    click(kOnRed);
    ASSERT_EQ(pending(), flood(kOnRed, 0.11));
    // Guards the test itself: if both tolerances selected the same pixels, the later comparison
    // could not show that the fill had been made again.
    ASSERT_NE(flood(kOnRed, 0.11), flood(kOnRed, 0.12));
    host.clear();

    // A difference of 0.001 is too small to act on. The new value is not even stored, so the
    // tolerance still reads 0.11.
    step([&] { tool->setSelectionTolerance(0.111); });
    EXPECT_TRUE(host.calls.empty());
    EXPECT_DOUBLE_EQ(tool->selectionTolerance(), 0.11);

    // A difference of 0.01 is enough. The fill is made again from the same starting point, as one
    // named undo step and without passing through another stage at the end.
    step([&] { tool->setSelectionTolerance(0.12); });
    EXPECT_EQ(pending(), flood(kOnRed, 0.12));
    EXPECT_EQ(host.callsStartingWith("name "), (std::vector<std::string> { "name Set Selection Tolerance" }));
    EXPECT_EQ(host.undo->undoActionName(), "Set Selection Tolerance");
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
    host.undo->undo();
    EXPECT_EQ(pending(), flood(kOnRed, 0.11));

    // A free-hand fill keeps its outline: the tolerance is only stored.
    step([&] { tool->finalize(nullptr); });
    // The magic fill was stamped just before, so the outline drawn next is a new selection and the
    // mode change has no pending fill to deal with.
    tool->setValueForInputKey(Value(BTFreeHandCreateSelectionMode), "initialCreateSelectionMode");
    draw({ { 30.5, 20.5 }, { 50.5, 20.5 }, { 50.5, 35.5 }, { 30.5, 35.5 } });
    ASSERT_TRUE(tool->drawingPath());
    const seltest::Mask drawn = pending();
    host.clear();
    // Earlier steps are already on the undo stack, so canUndo() alone could not reveal an extra
    // one. The action name would change if the tolerance had registered something.
    bool couldUndo = host.undo->canUndo();
    std::string lastName = host.undo->undoActionName();
    step([&] { tool->setSelectionTolerance(0.5); });
    EXPECT_DOUBLE_EQ(tool->selectionTolerance(), 0.5);
    EXPECT_EQ(pending(), drawn);
    EXPECT_TRUE(host.callsStartingWith("name ").empty());
    EXPECT_EQ(host.undo->canUndo(), couldUndo);
    EXPECT_EQ(host.undo->undoActionName(), lastName);
}

TEST_F(DrawSelection, AWorkImageThatIsNotAnEditableBitmapIsReplacedByAFilledCopy)
{
    // The layer is made from the scene's context but with a generic RGB colour space. Its bytes
    // equal the scene's, which is why the scene's flood mask and the original bytes still serve as
    // expectations.
    auto profiled = BTCGBitmapLayer::bitmapLayerWithCGContext(
        image->CGContext(), nullptr, BTUndefinedValue, NSColor_BTCGExtensions_coreGraphicsGenericRGBColorSpace());
    step([&] { ASSERT_TRUE(tool->setWorkImage(profiled.get())); });
    click(kOnRed);
    host.clear();
    step([&] { tool->finalize(nullptr); });
    // The stamp goes into another image that takes the place of the one set, so the caller's
    // bitmap keeps its bytes and the host hears of one replacement.
    EXPECT_NE(tool->workImage(), profiled.get());
    EXPECT_EQ(painted(kBlack), flood(kOnRed, 0));
    EXPECT_EQ(host.callsStartingWith("did-replace").size(), 1u);
    EXPECT_EQ(bytes(*profiled), original);
    // Undo must bring back the very same image object, not just equal pixels, along with the
    // pending fill.
    host.undo->undo();
    EXPECT_EQ(tool->workImage(), profiled.get());
    EXPECT_TRUE(tool->drawingPath());
}

TEST_F(DrawSelection, LeavingTheToolStampsThePendingFill)
{
    click(kOnBlue);
    // The stamp happens inside deactivate(), so the group has to be open around that call.
    // TearDown then deactivates a second time, with nothing left to stamp.
    step([&] { tool->deactivate(); });
    EXPECT_EQ(painted(kBlack), flood(kOnBlue, 0));
    EXPECT_EQ(host.undo->undoActionName(), "Draw Selection");
}

TEST_F(DrawSelection, CursorsFollowTheChords)
{
    Cursor* normal = tool->cursorForKey("willCreateMagicWandSelectionCursor");
    Cursor* alternate = Cursor::pointingHandCursor();
    // If the two cursors were the same object, the checks below would pass whichever one was
    // shown.
    ASSERT_NE(normal, alternate);
    // Command picks a colour while no selection is being made.
    EXPECT_EQ(tool->cursorForPointModifierFlags(kOnRed, Mod::Command).get(), Cursor::crosshairCursor());
    // Without an alternate cursor the chord shows the normal one; with one, the chord shows it.
    EXPECT_EQ(tool->cursorForPointModifierFlags(kOnRed, Mod::Option).get(), normal);
    tool->setValueForKey(Value(static_cast<const Object*>(alternate)), "alternateWillCreateMagicWandSelectionCursor");
    EXPECT_EQ(tool->cursorForPointModifierFlags(kOnRed, Mod::Option).get(), alternate);
    EXPECT_EQ(tool->cursorForPointModifierFlags(kOnRed, 0).get(), normal);
    // A set normal cursor replaces the subtool's default.
    tool->setValueForKey(
        Value(static_cast<const Object*>(Cursor::openHandCursor())), "willCreateMagicWandSelectionCursor");
    EXPECT_EQ(tool->cursorForPointModifierFlags(kOnRed, 0).get(), Cursor::openHandCursor());
}

TEST_F(DrawSelection, ThePendingFillIsDrawnFirstInItsColour)
{
    tool->setAlternateFillColor(colorOf(0, 1, 0).get());
    click(kOnRed, Mod::Shift | Mod::Option);
    // The canvas starts fully transparent, so a pixel that nothing draws on stays all zero.
    auto canvas = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(kWidth, kHeight));
    canvas->beginCGEditing();
    {
        // drawRect draws into the current context, which is the canvas only while this scope
        // lives. The inner block ends it before editing of the canvas is closed.
        CurrentGraphicsContextScope scope(canvas->imageCGContext());
        tool->drawRect(Rect(0, 0, kWidth, kHeight));
    }
    canvas->endCGEditing();
    const seltest::Mask red = flood(kOnRed, 0);
    // Each pixel is checked: opaque green inside the flood mask, untouched outside it. Drawing any
    // part of the picture itself, or a blended edge, would fail.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(seltest::pixelAt(*canvas, size_t(x), size_t(y)), red.at(x, y) ? kGreen : seltest::Pixel {})
                << x << ", " << y;
}
