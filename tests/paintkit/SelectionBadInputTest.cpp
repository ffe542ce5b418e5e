// Values no user means, given to the selection tools through their events, commands and inputs:
// points that are not numbers, scales of zero, transforms that cannot be inverted, empty
// outlines, a selection without width, tolerances outside 0…1. Each finishes, keeps the
// selection placeable (a finite, invertible transform and a finite outline) and changes no pixel.
#include "SelectionTestSupport.h"
#include "SubtoolTestSupport.h"
#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/selection/BTDrawSelectionTool.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegionArchive.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "paintkit/selection/BTSelectionTool.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/View.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <type_traits>

using namespace plat;

namespace {

namespace Mod = EventModifier;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The scene is 60 by 40 pixels. maskOf uses the same two numbers, so masks and image stay the same
// size.
constexpr int kSelectionBadInputWidth = 60, kSelectionBadInputHeight = 40;

// Alpha comes first in a pixel, so 255, 255, 0, 0 is opaque red.
const seltest::Pixel kSelectionBadInputRed { 255, 255, 0, 0 };
const seltest::Pixel kPink { 255, 255, 150, 150 };
// The centre of pixel (11, 20), well inside the red block of scene(). The block's rows 10 to 29
// mirror onto themselves in a height of 40, so the point is on red whichever way y counts.
const Point kOnRed(11.5, 20.5);

// White ground with a red block of 20 by 20 pixels and a pink strip of 8 by 20 touching its right
// edge. The strip gives a flood from the red a neighbour of a near colour, so tolerance matters at
// that edge.
Ref<BTCGBitmapLayer> scene()
{
    return seltest::bitmap(kSelectionBadInputWidth, kSelectionBadInputHeight, [](int x, int y) {
        if (x >= 2 && x < 22 && y >= 10 && y < 30) return kSelectionBadInputRed;
        if (x >= 22 && x < 30 && y >= 10 && y < 30) return kPink;
        return seltest::Pixel { 255, 255, 255, 255 };
    });
}

// Copies whole rows, padding included, so two results compare equal only when the images also
// share the same row length. The copy stays as it was when the image is changed later.
std::vector<uint8_t> bytesOf(const BTRawImage& raw)
{
    const uint8_t* p = raw.imageBytes();
    return { p, p + raw.imageBytesPerRow() * size_t(raw.imageSize().height) };
}

// A host, a view and the scene for one tool; events go through the tool's own entry points.
template <class Tool> struct Bench {
    // Members are built in this order, and original is read from image, so image has to stand
    // before it.
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    Ref<Tool> tool = make<Tool>();
    Ref<BTCGBitmapLayer> image = scene();
    std::vector<uint8_t> original = bytesOf(*image);
    seltest::RecordingHost host;

    Bench()
    {
        // The queue is shared by the whole process. Events left by an earlier test would otherwise
        // be taken for this tool's drags or releases.
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        tool->setDefaults();
        // The selection tool starts in the magic lasso; both start here with the wand.
        if constexpr (std::is_same_v<Tool, BTSelectionTool>)
            tool->setInitialCreateSelectionMode(BTMagicWandCreateSelectionMode);
        host.tool = tool.get();
        // With grouping by event off, undo groups are the ones step() opens, so one step is one
        // undo.
        host.undo->setGroupsByEvent(false);
        EXPECT_TRUE(tool->setWorkImage(image.get()));
        EXPECT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
    }
    ~Bench()
    {
        // Deactivating may still change the selection, so it runs inside an undo group like any
        // other change. It happens in the destructor's body, while the host, the view and the
        // image are all still alive.
        step([&] { tool->deactivate(); });
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    // Runs one change as one undo group and leaves the event queue empty for the next. Calls that
    // can register undo belong in here, since no group is opened for them elsewhere.
    void step(const std::function<void()>& change)
    {
        host.undo->beginUndoGrouping();
        change();
        host.undo->endUndoGrouping();
        // A press no tracking followed leaves its release behind.
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    void click(Point at, uint64_t flags = Mod::Shift)
    {
        // The release is queued before the press is delivered: mouseDown can follow the mouse by
        // taking events from the queue, and does not return to this code until that ends.
        step([&] {
            subtooltest::queue({ subtooltest::event(EventType::LeftMouseUp, at, flags) });
            tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, at, flags).get());
        });
    }
    // Press, drags through `points`, release at the last.
    void drag(Point from, const std::vector<Point>& points, uint64_t flags = 0)
    {
        // The whole gesture is queued first and mouseDown comes last, for the same reason as in
        // click(). Three points make seven queued events: a drag and a flags change for each, then
        // one release.
        step([&] {
            for (Point p : points) {
                // The false appends the event at the end of the queue, which keeps the gesture in
                // order.
                EventQueue::postEvent(subtooltest::event(EventType::LeftMouseDragged, p, flags).get(), false);
                EventQueue::postEvent(subtooltest::event(EventType::FlagsChanged, p, flags).get(), false);
            }
            // The release repeats the last point, so points must not be empty.
            EventQueue::postEvent(subtooltest::event(EventType::LeftMouseUp, points.back(), flags).get(), false);
            tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, from, flags).get());
        });
    }
    // Fills the path by the even-odd rule on a grid the size of the scene, so that an outline can
    // be compared pixel by pixel with a flood fill instead of point by point with another path.
    seltest::Mask maskOf(const Path* path) const
    {
        return seltest::maskOfPath(path, kSelectionBadInputWidth, kSelectionBadInputHeight, FillRule::EvenOdd);
    }
};

// An outline is usable when it is absent or finite.
bool finiteOutline(const Path* path)
{
    // Absence and emptiness are asked first: an empty path has the null rectangle as its box,
    // whose origin is infinite, and would fail the finite test although it is allowed.
    return !path || path->isEmpty() || rectIsFinite(CGEPathGetPathBoundingBox(path));
}

using Region = BTRegionEditingTool_BTImageRegion;

// Encodes the region and copies the result out, because the bytes belong to data that ends with
// this function.
std::vector<uint8_t> archiveOf(Region& region)
{
    auto archiver = BTRegionEditingTool_BTImageRegionArchiver::create();
    region.encodeWithCoder(*archiver);
    Data data = archiver->data();
    return { data.bytes(), data.bytes() + data.size() };
}

// Writes the eight bytes of a double, most significant first: 1.0 is 3FF0000000000000 in hex, so
// 3F lands at offset and F0 at offset + 1. There is no bounds check; offset + 7 must lie inside
// bytes.
void putBigEndianDouble(std::vector<uint8_t>& bytes, size_t offset, double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) bytes[offset + size_t(i)] = uint8_t(bits >> (56 - 8 * i));
}

} // namespace

// Each row acts on its own bench, then the same checks run for all: outline, transform, pixels,
// and the transform once more after everything is undone. A row may end with no selection at all;
// that counts as placeable.
TEST(SelectionBadInput, TheSelectionToolStaysPlaceableAndLeavesThePixels)
{
    using Fixture = Bench<BTSelectionTool>;
    // A vertical line from (10, 10) to (10, 30). Its box is 0 wide and 20 high, so a horizontal
    // scale taken as new width over old width would divide by zero.
    auto line = MutablePath::create();
    line->moveToPoint(Point(10, 10));
    line->addLineToPoint(Point(10, 30));
    struct Row {
        const char* name;
        bool selectsFirst; // a wand selection of the red block is made before
        std::function<void(Fixture&)> act;
    };
    const std::vector<Row> rows {
        { "press at a point that is no number", false, [](Fixture& f) { f.click(Point(kNaN, kNaN)); } },
        { "press at infinity", false, [](Fixture& f) { f.click(Point(kInf, 3)); } },
        { "press beside at no number", true, [](Fixture& f) { f.click(Point(kNaN, 5)); } },
        { "drag to no number", true, [](Fixture& f) { f.drag(kOnRed, { Point(kNaN, kNaN) }); } },
        { "drag a corner to infinity", true, [](Fixture& f) { f.drag(Point(2, 10), { Point(-kInf, kInf) }); } },
        { "free hand through no number", false,
            [](Fixture& f) {
                // The first and last points are good and only the third of the four is not, so the
                // bad value arrives in the middle of an outline already begun.
                f.tool->setInitialCreateSelectionMode(BTFreeHandCreateSelectionMode);
                f.drag(Point(30.5, 5.5), { Point(50.5, 5.5), Point(kNaN, 20), Point(30.5, 35.5) });
            } },
        { "shape from an empty prototype", false,
            [](Fixture& f) {
                f.tool->setInitialCreateSelectionMode(BTShapeCreateSelectionMode);
                // An empty prototype has no box of its own that could be fitted to the dragged
                // square of 20 by 20.
                f.tool->setSelectionShapePrototypePath(MutablePath::create().get());
                f.drag(Point(5, 5), { Point(25, 25) });
            } },
        { "start point that is no number", false,
            [](Fixture& f) {
                // Goes past the mouse: the start point is put straight into the create tool, and
                // the command is sent by its selector.
                BTCreateSelectionTool* create = f.tool->createSelectionTool();
                create->setFinalizingCreateSelectionMode(BTMagicWandCreateSelectionMode);
                create->setSelectionStartPoint(Value(Point(kNaN, 1)));
                f.step([&] { create->doCommandBySelector(Sel("finalizeSelectionPath:")); });
            } },
        { "commands by no number and zero", true,
            [](Fixture& f) {
                // The five calls share one undo group and run in sequence, so each meets whatever
                // the one before it left behind.
                f.step([&] {
                    f.tool->moveSelectionBy(Size(kNaN, 0));
                    f.tool->scaleSelectionAboutCenterBy(Size(0, 0));
                    f.tool->scaleSelectionAboutCenterBy(Size(kNaN, 1));
                    f.tool->rotateSelectionAboutCenterBy(kNaN);
                    // Finite but singular: 1 * 4 - 2 * 2 = 0. A test for finite numbers alone
                    // would let it through.
                    f.tool->setSelectionAffineTransformFlippedHorizontally(AffineTransform { 1, 2, 2, 4, 0, 0 }, true);
                });
            } },
        { "singular and infinite transform inputs", true,
            [](Fixture& f) {
                f.step([&] {
                    // This one maps every point to (1, 1). The next is refused for its infinite
                    // entry, so the two cover both halves of what makes a transform usable.
                    f.tool->setValueForInputKey(
                        Value(AffineTransform { 0, 0, 0, 0, 1, 1 }), BTSelectionAffineTransformKey);
                    f.tool->setValueForInputKey(
                        Value(AffineTransform { kInf, 0, 0, 1, 0, 0 }), BTSelectionAffineTransformKey);
                });
            } },
        { "empty outline as input", true,
            [](Fixture& f) {
                // The drag that follows starts where the red block was selected, so it shows how a
                // gesture copes with a selection whose outline has just been emptied.
                f.step([&] { f.tool->setValueForInputKey(Value(MutablePath::create()), BTSelectionPathKey); });
                f.drag(kOnRed, { Point(20, 20) });
            } },
        { "a line dragged by every handle", false,
            [&line](Fixture& f) {
                f.step([&] { f.tool->setSelectionPath(line.get()); });
                // Eight starts: the ends and the middle of the line, points half a unit beside it,
                // and one 27.5 to its right. All run on one bench, so each drag begins with the
                // selection the last one left. Each goes first down and right, then well back past
                // its start, which can turn a box inside out.
                for (Point from : { Point(10, 10), Point(10, 20), Point(10, 30), Point(10.5, 30), Point(9.5, 10),
                         Point(10.5, 20), Point(9.5, 20), Point(10 + 27.5, 20) })
                    f.drag(from, { Point(from.x + 7, from.y + 9), Point(from.x - 20, from.y - 30) }, Mod::Shift);
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        if (row.selectsFirst) {
            f.click(kOnRed);
            // Without this selection the row would test nothing, so the test stops here instead of
            // passing for the wrong reason.
            ASSERT_TRUE(f.tool->selectionPath());
        }
        row.act(f);
        Ref<Path> outline = f.tool->selectionPath();
        EXPECT_TRUE(finiteOutline(outline.get()));
        Value transform = f.tool->selectionAffineTransform();
        EXPECT_TRUE(transform.isNull() || BTIsUsableTransform(transform.asTransform()));
        // Selecting and transforming a selection must not paint, so the comparison is exact, byte
        // for byte.
        EXPECT_EQ(bytesOf(*f.image), f.original);
        // Undo takes back every step the row made without leaving anything unplaceable.
        while (f.host.undo->canUndo()) f.host.undo->undo();
        // Undo puts back transforms stored along the way; a bad one kept there would only show
        // now.
        Value undone = f.tool->selectionAffineTransform();
        EXPECT_TRUE(undone.isNull() || BTIsUsableTransform(undone.asTransform()));
    }
}

TEST(SelectionBadInput, TolerancesOutsideTheirRangeActAsTheNearestEndAndNoNumberIsIgnored)
{
    // given is what the setter receives, stored what the getter returns afterwards, and matched
    // the tolerance the flood fill really works with.
    struct Row {
        double given, stored, matched;
    };
    // Values out of range are kept as given and limited only in use: -1 reads back as -1 but
    // floods like 0, and 2 floods like 1. NaN must not be stored; the tolerance then reads 0.
    const Row rows[] = { { -1, -1, 0 }, { 2, 2, 1 }, { kNaN, 0, 0 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        {
            Bench<BTSelectionTool> f;
            f.tool->setTolerance(row.given);
            // NaN equals nothing, itself included, so this also fails if NaN was stored.
            EXPECT_DOUBLE_EQ(f.tool->tolerance(), row.stored);
            f.click(kOnRed);
            Ref<Path> outline = f.tool->selectionPath();
            EXPECT_EQ(f.maskOf(outline.get()), seltest::floodMask(*f.image, kOnRed, row.matched));
        }
        {
            Bench<BTDrawSelectionTool> f;
            // The draw tool has its own setter and keeps its result in drawingPath, but must
            // follow the same table.
            f.tool->setSelectionTolerance(row.given);
            EXPECT_DOUBLE_EQ(f.tool->selectionTolerance(), row.stored);
            f.click(kOnRed);
            ASSERT_TRUE(f.tool->drawingPath());
            seltest::Mask expected = seltest::floodMask(*f.image, kOnRed, row.matched);
            EXPECT_EQ(f.maskOf(f.tool->drawingPath()), expected);
            // A change of the same kind again, with the fill pending: remade or stored, never lost.
            f.step([&] { f.tool->setSelectionTolerance(row.given); });
            // The negated value jumps to the far side of the range, -1 to 1 and 2 to -2, while NaN
            // stays NaN. The pending outline has to survive each of them.
            f.step([&] { f.tool->setSelectionTolerance(-row.given); });
            ASSERT_TRUE(f.tool->drawingPath());
        }
    }
}

TEST(SelectionBadInput, TheDrawSelectionToolIgnoresPointsThatAreNoNumbers)
{
    // One bench serves all three points, so the checks after the loop cover whatever any of the
    // clicks, finalizes or picks left behind.
    Bench<BTDrawSelectionTool> f;
    for (Point at : { Point(kNaN, kNaN), Point(kInf, 5), Point(5, -kInf) }) {
        f.click(at);
        // Passes for no path as well as for an empty one.
        EXPECT_FALSE(f.tool->drawingPath() && !f.tool->drawingPath()->isEmpty());
        // Finalizing with nothing drawn must paint nothing, which the pixel comparison at the end
        // confirms.
        f.step([&] { f.tool->finalize(nullptr); });
        // Picking at such a point picks nothing.
        f.click(at, Mod::Command);
    }
    // Its outline is read only: handed one, it keeps its own.
    EXPECT_NO_THROW(f.tool->setValueForInputKey(Value(Path::createWithRect(Rect(1, 1, 5, 5))), BTSelectionPathKey));
    EXPECT_FALSE(f.tool->drawingPath() && !f.tool->drawingPath()->isEmpty());
    EXPECT_EQ(bytesOf(*f.image), f.original);
    // The Command clicks above could have picked a colour. The fill is still opaque black and
    // there is still no alternate.
    BTOwnedColor black = BTPaintCreateOpaqueBlack();
    EXPECT_TRUE(BTPaintColorsAreEqual(f.tool->fillColor(), black.get()));
    EXPECT_FALSE(f.tool->alternateFillColor());
}

TEST(SelectionBadInput, WhatCannotBeReadAsARegionPastesNothing)
{
    Ref<BTCGBitmapLayer> pixels = seltest::photo(5, 4, 11);
    // Bounds and outline are the same 5 by 4 rectangle, matching the picture, and the transform is
    // the identity, so the archive is good until a row damages it.
    Ref<Region> region = Region::create(
        pixels.get(), Rect(1, 2, 5, 4), AffineTransform(), Path::createWithRect(Rect(1, 2, 5, 4)).get(), {}, false);
    ASSERT_TRUE(region);
    const std::vector<uint8_t> whole = archiveOf(*region);
    // Magic 0-24, bounds 25-56, image transform 57-104, outline transform 105-152, flag 153, then
    // the picture's type and the picture (its length at 172), then the outline.
    auto spoiled = [&](const std::function<void(std::vector<uint8_t>&)>& spoil) {
        // Works on a copy, so rows cannot spoil each other or the good archive.
        std::vector<uint8_t> bytes = whole;
        spoil(bytes);
        return bytes;
    };
    auto cut = [&](size_t length) { return std::vector<uint8_t>(whole.begin(), whole.begin() + long(length)); };
    // Eight bytes long, unlike the three of the short token, so the two rows fail for different
    // reasons.
    std::vector<uint8_t> absentToken(8, 0x5A);
    struct Row {
        const char* name;
        std::string type;
        std::vector<uint8_t> bytes;
        bool pastes;
    };
    // The first row is the control: the undamaged archive pastes, so the others are refused for
    // their damage alone. The cuts fall inside the magic (10), right after it (25), three bytes
    // into the image transform (60) and one byte before the end. Offset 97 is 57 + 5 * 8, the last
    // of the six numbers of the image transform.
    const std::vector<Row> rows {
        { "the whole archive", BTArchivedImageRegionPboardType, whole, true },
        { "short magic", BTArchivedImageRegionPboardType, cut(10), false },
        { "the magic alone", BTArchivedImageRegionPboardType, cut(25), false },
        { "a value cut short", BTArchivedImageRegionPboardType, cut(60), false },
        { "no end marker", BTArchivedImageRegionPboardType, cut(whole.size() - 1), false },
        { "picture length beyond the end", BTArchivedImageRegionPboardType, spoiled([](auto& b) { b[179] = 0x40; }),
            false },
        { "bounds that are no number", BTArchivedImageRegionPboardType,
            spoiled([](auto& b) { putBigEndianDouble(b, 25, kNaN); }), false },
        { "infinite image transform", BTArchivedImageRegionPboardType,
            spoiled([](auto& b) { putBigEndianDouble(b, 97, kInf); }), false },
        { "singular outline transform", BTArchivedImageRegionPboardType, spoiled([](auto& b) {
             // Four finite numbers with determinant 1 * 1 - 2 * 0.5 = 0, written over the first
             // four of the outline transform.
             putBigEndianDouble(b, 105, 1);
             putBigEndianDouble(b, 113, 2);
             putBigEndianDouble(b, 121, 0.5);
             putBigEndianDouble(b, 129, 1);
         }),
            false },
        { "a token naming no live region", Region::imageRegionPasteboardType(), absentToken, false },
        { "a short token", Region::imageRegionPasteboardType(), std::vector<uint8_t>(3, 1), false },
        { "a picture that is none", PNGPasteboardType, std::vector<uint8_t>(40, 0x89), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench<BTRegionEditingTool> f;
        // A board of its own keeps the test away from the user's clipboard. It is released at the
        // end of each round, which a failed EXPECT does not skip.
        Pasteboard* board = Pasteboard::pasteboardWithUniqueName();
        f.tool->setWorkPasteboard(board);
        // The token stands beside a good archive: a token that names nothing must not fall back.
        std::vector<std::string> types { row.type };
        if (row.type == Region::imageRegionPasteboardType()) types.push_back(BTArchivedImageRegionPboardType);
        // Types are declared before their data is set, as a pasteboard requires; the row's own
        // type comes first.
        board->declareTypes(types);
        board->setDataForType(Data(row.bytes.data(), row.bytes.size()), row.type);
        if (types.size() > 1) board->setDataForType(Data(whole.data(), whole.size()), BTArchivedImageRegionPboardType);
        // Forgets the calls recorded during setup, so the check for names below sees only what the
        // paste caused.
        f.host.clear();
        f.step([&] { f.tool->paste(nullptr); });
        EXPECT_EQ(f.tool->imageSelection() != nullptr, row.pastes);
        Ref<Path> outline = f.tool->selectionPath();
        EXPECT_EQ(outline != nullptr, row.pastes);
        // Asked for refused rows too: with nothing floating the tool must still answer with a
        // usable transform.
        EXPECT_TRUE(BTIsUsableTransform(f.tool->imageSelectionTransform()));
        if (!row.pastes) {
            EXPECT_TRUE(f.host.callsStartingWith("name ").empty());
        }
        // Holds for the good archive as well: a pasted region floats above the image and is not
        // yet drawn into it.
        EXPECT_EQ(bytesOf(*f.image), f.original);
        board->releaseGlobally();
    }
}

TEST(SelectionBadInput, AFloatingRegionIgnoresTransformsThatCannotPlaceIt)
{
    Ref<BTCGBitmapLayer> pixels = seltest::photo(5, 4, 11);
    Ref<Region> region = Region::create(
        pixels.get(), Rect(1, 2, 5, 4), AffineTransform(), Path::createWithRect(Rect(1, 2, 5, 4)).get(), {}, false);
    const std::vector<uint8_t> archive = archiveOf(*region);
    // Pastes the archive, moves it by (7, 3), runs `act` and flattens: the picture that leaves.
    auto pasteAndFlatten = [&](const std::function<void(BTRegionEditingTool&)>& act) {
        // A fresh bench for each run, so the two results differ only by what act does.
        Bench<BTRegionEditingTool> f;
        Pasteboard* board = Pasteboard::pasteboardWithUniqueName();
        f.tool->setWorkPasteboard(board);
        board->declareTypes({ BTArchivedImageRegionPboardType });
        board->setDataForType(Data(archive.data(), archive.size()), BTArchivedImageRegionPboardType);
        f.step([&] { f.tool->paste(nullptr); });
        // Moves the region off its pasted place, so a bad call that reset the transform would show
        // in the flattened picture.
        f.step([&] { f.tool->moveSelectionBy(Size(7, 3)); });
        EXPECT_TRUE(f.tool->imageSelection());
        f.step([&] { act(*f.tool); });
        EXPECT_TRUE(BTIsUsableTransform(f.tool->imageSelectionTransform()));
        f.step([&] { f.tool->finalizeSelection(nullptr); });
        board->releaseGlobally();
        // Reads the image from the tool and not from the bench, since flattening may leave the
        // tool with another work image.
        return bytesOf(*query<BTRawImage>(f.tool->workImage()));
    };
    // The reference run, in which act does nothing.
    const std::vector<uint8_t> clean = pasteAndFlatten([](BTRegionEditingTool&) {});
    // Zero scale, NaN, infinity and singular matrices, all in one undo step. Each call must leave
    // the region exactly where the move by (7, 3) put it.
    const std::vector<uint8_t> spoilt = pasteAndFlatten([](BTRegionEditingTool& tool) {
        tool.scaleSelectionAboutCenterBy(Size(0, 0));
        tool.scaleSelectionAboutCenterBy(Size(kNaN, 1));
        tool.moveSelectionBy(Size(kNaN, kInf));
        tool.rotateSelectionAboutCenterBy(kNaN);
        tool.setSelectionPathTransform(Value(AffineTransform { 0, 0, 0, 0, 1, 1 }));
        tool.setImageSelectionTransform(Value(AffineTransform { 1, 2, 2, 4, 0, 0 }));
        tool.setImageSelectionTransform(Value(AffineTransform { kNaN, 0, 0, 1, 0, 0 }));
        tool.setImageSelectionBounds(Value(Rect(kNaN, 0, kInf, 4)));
    });
    // Compares the final pixels, so it also catches a bad value that was stored quietly and only
    // used when flattening.
    EXPECT_EQ(spoilt, clean);
}
