// Cut, copy and paste of the region-editing tool: what a copy declares for each create mode, that
// nothing is encoded by a copy or by a paste in the same process (which takes the region object
// itself), that the region lives while it owns the pasteboard, that a paste through the archive
// brings back outline, flip and placement, where pasted regions and plain pictures land, and
// that unreadable region data pastes nothing.
#include "SelectionTestSupport.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/View.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

namespace {

using Region = BTRegionEditingTool_BTImageRegion;

// The shifts and the centred position expected further down are worked out from this size.
constexpr int kWidth = 60, kHeight = 40;

// Draws the image into a fresh working bitmap and reads it back as a, r, g, b per pixel, row by
// row from y = 0. Images with different storage can thus be compared byte for byte. The object
// must answer the BTCGImage query, as the result is used unchecked.
std::vector<uint8_t> pixelsOf(Object* image, Size size)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(size);
    layer->beginCGEditing();
    query<BTCGImage>(image)->drawInCGContextInRect(*layer->imageCGContext(), Rect(Point(0, 0), size));
    layer->endCGEditing();
    std::vector<uint8_t> bytes;
    for (int y = 0; y < int(size.height); ++y)
        for (int x = 0; x < int(size.width); ++x) {
            seltest::Pixel p = seltest::pixelAt(*layer, size_t(x), size_t(y));
            bytes.insert(bytes.end(), { p.a, p.r, p.g, p.b });
        }
    return bytes;
}

// Wires a region tool to a recording host and a pasteboard of its own. Tests call activate()
// first, then make their changes through step(), directly or by way of select() and perform(), so
// that each change is one undo group.
struct RegionClipboardFixture : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, kWidth, kHeight));
    Ref<BTRegionEditingTool> tool = make<BTRegionEditingTool>();
    Ref<BTCGBitmapLayer> image = seltest::photo(kWidth, kHeight, 5);
    Pasteboard* pasteboard = Pasteboard::pasteboardWithUniqueName();
    seltest::RecordingHost host;

    void SetUp() override
    {
        tool->setDefaults();
        host.tool = tool.get();
        // With grouping by event off, the groups are just those that step() opens, and one undo()
        // takes back exactly one step.
        host.undo->setGroupsByEvent(false);
    }
    void TearDown() override
    {
        // Ending the tool can still stamp a floating region, which is an undoable change and so
        // needs a group.
        step([&] { tool->deactivate(); });
        pasteboard->releaseGlobally();
    }
    // A mode of "" leaves selection creation off.
    void activate(const std::string& mode)
    {
        tool->setValueForInputKey(mode.empty() ? Value() : Value(mode), "initialCreateSelectionMode");
        ASSERT_TRUE(tool->setWorkImage(image.get()));
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
        tool->setWorkPasteboard(pasteboard);
        // Drops the reports of the activation itself, so tests see only what they cause.
        host.clear();
    }
    void step(const std::function<void()>& change)
    {
        host.undo->beginUndoGrouping();
        change();
        host.undo->endUndoGrouping();
    }
    void perform(const char* action)
    {
        step([&] { tool->doCommandBySelector(Sel(action)); });
    }
    void select(const Rect& rect)
    {
        step([&] { tool->setSelectionPath(Path::createWithRect(rect).get()); });
    }
    // Reads the work image alone: a region that still floats does not show here until it is
    // stamped.
    std::vector<uint8_t> workBytes() const { return pixelsOf(tool->workImage(), Size(kWidth, kHeight)); }
    // A region of a 10 × 10 picture over `bounds`, owning the pasteboard.
    Ref<Object> offerRegion(const Rect& bounds)
    {
        // The picture is returned so that a test can check that the paste took this very object
        // and not a copy. The region has no other holder after this call than the pasteboard it
        // was declared to.
        Ref<Object> picture = seltest::photo(10, 10, 9);
        Ref<Region> region = Region::create(picture.get(), bounds, {}, Path::createWithRect(bounds).get(), {}, false);
        pasteboard->declareTypes(Region::providedPasteboardTypes(), region);
        return picture;
    }
};

} // namespace

TEST_F(RegionClipboardFixture, CopyDeclaresItsTypesByModeAndEncodesNothing)
{
    struct Case {
        const char* mode;
        size_t types;
    };
    // The number of declared types depends on the mode, and the shape mode has the most because it
    // also offers its prototype rectangle.
    const Case cases[] = { { BTShapeCreateSelectionMode, 6 }, { BTFreeHandCreateSelectionMode, 5 }, { "", 4 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        step([&] { tool->deactivate(); });
        // Set for every mode, though only the shape mode is expected to put it on the pasteboard.
        tool->setValueForInputKey(Value(Path::createWithRect(Rect(0, 0, 1, 2))), "selectionShapePrototypePath");
        activate(c.mode);
        select(Rect(10, 10, 20, 20));
        if (!*c.mode) {
            // Without creation the region comes from outside.
            step([&] {
                tool->setImageSelection(seltest::photo(20, 20, 4).get());
                tool->setImageSelectionBounds(Value(Rect(10, 10, 20, 20)));
            });
        }
        const std::vector<uint8_t> before = workBytes();
        // The counter belongs to the class and runs on from case to case, so only its difference
        // means anything.
        const uint64_t provided = Region::providerCallCount();
        perform("copy:");
        EXPECT_EQ(pasteboard->types().size(), c.types);
        EXPECT_EQ(Region::providerCallCount(), provided);
        EXPECT_EQ(host.callsStartingWith("name ").back(), "name Copy Image Selection");
        EXPECT_EQ(workBytes(), before); // a copy lifts without deleting
        EXPECT_TRUE(tool->imageSelection());
        if (c.types == 6) {
            EXPECT_EQ(pasteboard->stringForType(BTCreateSelectionModePboardType), BTShapeCreateSelectionMode);
            const uint8_t rect[32] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
                0x40, 0, 0, 0, 0, 0, 0, 0 };
            // The whole block is compared, length included, so a change in how the rectangle is
            // written shows up here.
            EXPECT_EQ(pasteboard->dataForType(BTSelectionRectPrototypePboardType), Data(rect, sizeof rect));
        }
    }
}

TEST_F(RegionClipboardFixture, SameProcessPasteTakesTheRegionItselfWhichLivesWhileItOwnsThePasteboard)
{
    activate(BTFreeHandCreateSelectionMode);
    select(Rect(10, 10, 20, 20));
    perform("copy:");
    // Holding the object keeps it alive through the paste, so the pointer comparison below cannot
    // match a new object at a reused address.
    Ref<Object> copied(tool->imageSelection());
    const uint64_t provided = Region::providerCallCount();
    // Moves the floating region away first: without this, the identity transform expected after
    // the paste would prove nothing.
    step([&] { tool->moveSelectionBy(Size(7, 3)); });
    host.clear();
    perform("paste:");
    EXPECT_EQ(host.callsStartingWith("name ").back(), "name Paste Image Selection");
    EXPECT_EQ(tool->imageSelection(), copied.get());
    EXPECT_EQ(tool->imageSelectionTransform(), AffineTransform());
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
    // Only the token was asked for: no picture, PDF or archive was made.
    EXPECT_EQ(Region::providerCallCount(), provided + 1);

    // Read only after the count was checked, since asking for the data may itself call the
    // provider.
    std::optional<Data> token = pasteboard->dataForType(Region::imageRegionPasteboardType());
    ASSERT_TRUE(token);
    EXPECT_TRUE(Region::regionForToken(*token));
    // Declaring other types takes the pasteboard from the region. The token's bytes are still in
    // hand, but they no longer lead to a region.
    pasteboard->declareTypes({ StringPasteboardType });
    EXPECT_FALSE(Region::regionForToken(*token));
}

TEST_F(RegionClipboardFixture, CutTakesThePixelsAndTheOutlineAwayAndUndoBringsThemBack)
{
    activate(BTFreeHandCreateSelectionMode);
    // No background colour is given, so the hole is left fully clear and the test can look for an
    // empty pixel.
    tool->setBackgroundMode(BTExternalColorBackgroundMode);
    const std::vector<uint8_t> before = workBytes();
    select(Rect(10, 10, 20, 20));
    host.clear();
    perform("cut:");
    EXPECT_EQ(host.callsStartingWith("name ").back(), "name Cut Image Selection");
    EXPECT_EQ(seltest::pixelAt(*image, 15, 15), seltest::Pixel {});
    EXPECT_FALSE(tool->imageSelection());
    EXPECT_FALSE(tool->selectionPath());
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
    EXPECT_EQ(pasteboard->types().size(), 5u);

    // One undo is enough because perform() put the whole cut into one group. The outline was set
    // in an earlier group, so it comes back and stays.
    host.undo->undo();
    EXPECT_EQ(workBytes(), before);
    EXPECT_TRUE(tool->selectionPath());
}

// The archive brings back what another program (or this one, after the region is gone) pastes.
TEST_F(RegionClipboardFixture, PasteThroughTheArchiveBringsBackOutlineFlipAndPlacement)
{
    activate(BTFreeHandCreateSelectionMode);
    // The sides differ, so a result with width and height swapped could not pass for the right
    // one.
    select(Rect(10, 10, 20, 12));
    step([&] { tool->rotateSelectionAboutCenterBy(M_PI / 5); });
    step([&] { tool->flipSelectionHorizontally(); });
    perform("copy:");
    // Taken while the region still owns the pasteboard, because the archive is made on request.
    std::optional<Data> archive = pasteboard->dataForType(BTArchivedImageRegionPboardType);
    ASSERT_TRUE(archive);
    // The outline, transforms, bounds and pixels are recorded before anything moves, as the paste
    // must return to this state and not to the later one.
    Ref<Path> outline = tool->selectionPath();
    const AffineTransform placed = tool->imageSelectionTransform();
    const AffineTransform outlineTransform = tool->selectionPathTransform().asTransform();
    const Rect bounds = tool->imageSelectionBounds();
    const std::vector<uint8_t> pixels = pixelsOf(tool->imageSelection(), bounds.size);

    // Only the archive is offered from here on. With the token type gone, the paste cannot take
    // the live region and has to read the data.
    pasteboard->declareTypes({ BTArchivedImageRegionPboardType });
    pasteboard->setDataForType(*archive, BTArchivedImageRegionPboardType);
    // Shifts the floating region off the place it was lifted from, so that stamping it visibly
    // changes the work image.
    step([&] { tool->moveSelectionBy(Size(4, 4)); });
    const std::vector<uint8_t> beforePaste = workBytes();
    perform("paste:");
    EXPECT_NE(workBytes(), beforePaste); // the region that floated was stamped first
    ASSERT_TRUE(tool->selectionPath());
    EXPECT_TRUE(tool->selectionPath()->equalToPath(*outline));
    EXPECT_TRUE(tool->isSelectionPathFlippedHorizontally());
    EXPECT_EQ(tool->selectionPathTransform().asTransform(), outlineTransform);
    EXPECT_EQ(tool->imageSelectionBounds(), bounds);
    const AffineTransform pasted = tool->imageSelectionTransform();
    // The transform may pick up rounding on its way through the archive, so its six numbers get a
    // tolerance, while bounds, outline and pixels must match exactly.
    for (double d : { pasted.a - placed.a, pasted.b - placed.b, pasted.c - placed.c, pasted.d - placed.d,
             pasted.tx - placed.tx, pasted.ty - placed.ty })
        EXPECT_NEAR(d, 0, 1e-9);
    EXPECT_EQ(pixelsOf(tool->imageSelection(), bounds.size), pixels);

    // The stamp and the paste share the group made by perform(), so a single undo removes both.
    host.undo->undo();
    EXPECT_EQ(workBytes(), beforePaste);
}

TEST_F(RegionClipboardFixture, RegionWhollyOutsideTheImageMovesUntilItJustReachesIt)
{
    struct Case {
        Rect bounds;
        Point shift;
    };
    // The image spans x 0–60 and y 0–40. The first region covers x 70–80 and moves by −20 to
    // 50–60; the last covers y −25 to −15 and moves by 25 to 0–10.
    const Case cases[] = {
        { Rect(70, 10, 10, 10), Point(-20, 0) }, // right of the image: its right edge meets the image's
        { Rect(59, 10, 10, 10), Point(0, 0) }, // overlapping by one pixel: stays
        { Rect(10, -25, 10, 10), Point(0, 25) }, // below: up until it stands on the bottom edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds.origin.x);
        // Ends the region pasted in the previous round, so that each case starts with nothing
        // floating.
        step([&] { tool->deactivate(); });
        activate(BTFreeHandCreateSelectionMode);
        Ref<Object> picture = offerRegion(c.bounds);
        perform("paste:");
        EXPECT_EQ(tool->imageSelection(), picture.get());
        // The bounds stay as they were copied. The shift is carried by the transforms of the
        // region and the outline, which must agree or the two would part.
        EXPECT_EQ(tool->imageSelectionBounds(), c.bounds);
        EXPECT_EQ(tool->imageSelectionTransform(), transformMakeTranslation(c.shift.x, c.shift.y));
        EXPECT_EQ(tool->selectionPathTransform().asTransform(), transformMakeTranslation(c.shift.x, c.shift.y));
    }
}

TEST_F(RegionClipboardFixture, PlainPictureIsCentredInTheVisibleRectangleWithARectangularOutline)
{
    activate(BTFreeHandCreateSelectionMode);
    Ref<BTCGBitmapLayer> picture = seltest::photo(8, 6, 2);
    // No region type is declared, so the paste has to build a region from the picture alone.
    pasteboard->declareTypes({ PNGPasteboardType });
    pasteboard->setDataForType(picture->coreGraphicsImage()->encode(ImageFileType::PNG), PNGPasteboardType);
    EXPECT_TRUE(tool->validateAction(Sel("paste:")));
    perform("paste:");
    // Centred in 60 × 40: (60 − 8) / 2 = 26 and (40 − 6) / 2 = 17. The position goes into the
    // bounds, which is why the transform below is the identity.
    EXPECT_EQ(tool->imageSelectionBounds(), Rect(26, 17, 8, 6));
    Rect outline;
    ASSERT_TRUE(tool->selectionPath() && tool->selectionPath()->isRect(&outline));
    EXPECT_EQ(outline, Rect(26, 17, 8, 6));
    EXPECT_EQ(tool->imageSelectionTransform(), AffineTransform());
    // PNG keeps pixels without loss, so the comparison can be exact.
    EXPECT_EQ(pixelsOf(tool->imageSelection(), Size(8, 6)), pixelsOf(picture.get(), Size(8, 6)));
}

// Region data that does not read pastes nothing, though a picture is offered beside it.
TEST_F(RegionClipboardFixture, UnreadableRegionDataPastesNothing)
{
    activate(BTFreeHandCreateSelectionMode);
    Ref<BTCGBitmapLayer> picture = seltest::photo(8, 6, 2);
    const Data png = picture->coreGraphicsImage()->encode(ImageFileType::PNG);
    // The archive's length is given as 28 because the text holds a zero byte after its first 24
    // characters, where a plain C string would end.
    const std::vector<std::pair<std::string, Data>> offers = {
        { BTArchivedImageRegionPboardType, Data(std::string_view("BTImageRegionArchive-1.0\0cut", 28)) },
        { Region::imageRegionPasteboardType(), Data(std::string_view("12345678")) }, // names no live region
    };
    for (const auto& [type, bytes] : offers) {
        SCOPED_TRACE(type);
        pasteboard->declareTypes({ type, PNGPasteboardType });
        pasteboard->setDataForType(bytes, type);
        // The picture is readable on its own, so a tool that fell back to it would show a
        // selection below.
        pasteboard->setDataForType(png, PNGPasteboardType);
        host.clear();
        perform("paste:");
        EXPECT_FALSE(tool->imageSelection());
        // No action name may be reported either: a refused paste must not look like a step the
        // user can undo.
        EXPECT_TRUE(host.callsStartingWith("name ").empty());
        EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
    }
}
