// The editor's snapping: drop-off snap options of objects (stored with them), pixel alignment,
// the stack's grid and guideline settings (in the user defaults), the grid's drawing and the
// place a dragged frame snaps to.
#include "DocumentTestSupport.h"
#include "FolderFixture.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/editor/KXLayoutSnapping.h"
#include "deckcore/editor/KXRenderGrid.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXGridSettings.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXNodePackage.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/text/KXTextObject.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXPixelAlignment.h"
#include "deckcore/util/undo/KXUndoManager.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cairo.h>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

using plat::Point;
using plat::Rect;
using plat::Ref;
using plat::Size;

namespace {

// One store for the whole process, so what one test writes the next one would read.
plat::UserDefaults* defaults() { return plat::UserDefaults::standardUserDefaults(); }

// Leaves the user defaults of the editor's settings as it found them (none).
class EditorDefaults : public ::testing::Test {
protected:
    // Cleared before the test as well, because settings objects read the defaults when they are
    // made, and a leftover value would change the starting state that the tests expect.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Removes only the three keys that these settings are stored under. A setting stored under a
    // new key has to be added here, or it leaks from one test into the next.
    static void clear()
    {
        for (const char* key :
            { KXGridSettingsDefaultsKey, KXSmartUntitledWindowLayoutDefaultsKey, KXGuidelinesColorDefaultsKey })
            defaults()->removeObjectForKey(key);
    }
    plat::AutoreleasePool pool;
};

// Asks the node for the interface and does not look for the unit directly, so the tests reach the
// options the way other code can. The pointer comes back raw: keep the node alive while using it.
KXMutableSnapOptionsAttributes* snapOptionsOf(KXNode* node)
{
    return plat::query<KXMutableSnapOptionsAttributes>(
        node->queryQuorInterface(KXMutableSnapOptionsAttributes::protocol()));
}

// Counts the notifications of one name that arrive while the step runs. Posts that came later,
// after the step returned, would not be counted.
int countPosts(const char* name, const std::function<void()>& step)
{
    int posted = 0;
    // The address of the local counter doubles as the observer's identity, which keeps nested or
    // repeated calls apart.
    plat::NotificationCenter::defaultCenter().addObserver(
        &posted, [&](const plat::Notification&) { ++posted; }, name);
    step();
    // Must happen before returning: the block refers to the local counter, which is gone
    // afterwards.
    plat::NotificationCenter::defaultCenter().removeObserver(&posted);
    return posted;
}

} // namespace

// MARK: - Snap options

TEST(SnapOptions, EveryKindThatDragsListsTheUnitAndTheOptionsGoAndComeAsOneDictionary)
{
    plat::AutoreleasePool pool;
    // Text and picture objects go through the same checks, each starting from a fresh default
    // object.
    for (Ref<KXUserObject> object : { Ref<KXUserObject>(KXUserObject::defaultObject<KXTextObject>()),
             Ref<KXUserObject>(KXUserObject::defaultObject<KXImageObject>()) }) {
        SCOPED_TRACE(object->className());
        EXPECT_EQ(object->defaultUnitClassNames()[KXSnapOptionsUnitRole].asString(), "KXMutableSnapOptionsNodeUnit");
        KXMutableSnapOptionsAttributes* options = snapOptionsOf(object.get());
        ASSERT_NE(options, nullptr);
        // No media: the null value, never a missing key.
        plat::Dictionary none = options->snappingOptions();
        ASSERT_TRUE(none.contains(KXDropOffRewardSoundMediaKey));
        EXPECT_TRUE(none[KXDropOffRewardSoundMediaKey].isNull());

        // Sixteen filler bytes are enough here, since the test only cares which media object comes
        // back.
        Ref<KXNewMedia> ding
            = KXNewMedia::initWithDataNameType(plat::Data(std::string(16, '\x01')), std::string("ding.aiff"), "aiff");
        ASSERT_TRUE(ding);
        // Everything is set through the dictionary and then read through the single accessors,
        // which shows that both ways reach the same state. The range is read back through the
        // dictionary too.
        options->setSnappingOptions(plat::Dictionary { { KXDropOffRewardSoundMediaKey, plat::Value(ding) },
            { KXPlayDropOffRewardSoundKey, plat::Value(true) }, { KXIsDropOffTargetKey, plat::Value(true) },
            { KXDropOffSnappingRangeKey, plat::Value(int64_t(25)) },
            { KXIsDropOffSnappingEnabledKey, plat::Value(true) } });
        // Compares pointers: the option hands back this very media object, not an equal copy.
        EXPECT_EQ(options->dropOffRewardSoundMedia(), ding.get());
        EXPECT_TRUE(
            options->playDropOffRewardSound() && options->isDropOffTarget() && options->isDropOffSnappingEnabled());
        EXPECT_EQ(options->dropOffSnappingRange(), 25u);
        EXPECT_EQ(options->snappingOptions()[KXDropOffSnappingRangeKey].asInt(), 25);

        // An empty dictionary clears them all.
        options->setSnappingOptions({});
        // A key missing from the dictionary means back to the default, not leave as it is: the
        // media becomes null, the switches go off and the range is 0.
        EXPECT_EQ(options->dropOffRewardSoundMedia(), nullptr);
        EXPECT_FALSE(
            options->playDropOffRewardSound() || options->isDropOffTarget() || options->isDropOffSnappingEnabled());
        EXPECT_EQ(options->dropOffSnappingRange(), 0u);
    }
}

TEST(SnapOptions, StoredValuesOfTheWrongKindOrOutOfRangeKeepTheDefaults)
{
    plat::AutoreleasePool pool;
    struct Case {
        const char* name;
        plat::Value range;
        uint32_t expected;
    };
    // The range must come out as a whole number from 0 to 2147483647. So 12.9 is cut to 12, -3 and
    // NaN give 0, and 1e30 stops at the upper end, which is the signed 32-bit maximum although the
    // accessor is unsigned. Text and lists are not converted and leave the default of 0.
    const Case cases[] = {
        { "whole", plat::Value(int64_t(40)), 40 },
        { "fraction cut off", plat::Value(12.9), 12 },
        { "negative reads as 0", plat::Value(int64_t(-3)), 0 },
        { "not a number", plat::Value(std::numeric_limits<double>::quiet_NaN()), 0 },
        { "huge", plat::Value(1e30), 2147483647u },
        { "text", plat::Value("many"), 0 },
        { "a list", plat::Value(plat::Array { plat::Value(int64_t(5)) }), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the range changes from row to row. The other entries are of the wrong kind each
        // time: text and a dictionary for the switches, a number for the target's UID, and a media
        // UID that leads to no media.
        Ref<KXMutableSnapOptionsNodeUnit> unit = objectWithExtraDictionary<KXMutableSnapOptionsNodeUnit>(
            plat::Value(plat::Dictionary { { "EXClassName", plat::Value("KXMutableSnapOptionsNodeUnit") },
                { "dropOffSnappingRange", c.range }, { "isDropOffTarget", plat::Value("yes") },
                { "isDropOffSnappingEnabled", plat::Value(plat::Dictionary {}) },
                { "dropOffTargetUID", plat::Value(int64_t(7)) },
                { "dropOffRewardSoundMediaUID", plat::Value("00000000-0000-0000-0000-00000000BEEF") } }));
        // One bad entry must not cost the whole unit, or a damaged file would lose the object's
        // other options with it.
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->dropOffSnappingRange(), c.expected);
        // The text "yes" is not taken for true; a switch needs a real boolean.
        EXPECT_FALSE(unit->isDropOffTarget());
        EXPECT_FALSE(unit->isDropOffSnappingEnabled());
        EXPECT_EQ(unit->dropOffTargetUID(), nullptr);
        // Media the accessor does not know: none.
        EXPECT_EQ(unit->dropOffRewardSoundMedia(), nullptr);
        // The UID that could not be resolved is dropped from this list as well, not just from the
        // accessor.
        EXPECT_TRUE(unit->mediaUIDs().empty());
    }
}

TEST(SnapOptions, SurviveSavingAndReopening)
{
    plat::AutoreleasePool pool;
    folder_fixture::TemporaryFolder folder;
    auto document = documenttest::makeDocument();
    auto card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    Ref<KXImageObject> target = KXUserObject::defaultObject<KXImageObject>();
    Ref<KXImageObject> dragged = KXUserObject::defaultObject<KXImageObject>();
    // The order matters: after reopening, the objects are told apart by position, the target first
    // and the dragged one second.
    card->addChild(target.get());
    card->addChild(dragged.get());
    snapOptionsOf(target.get())->setIsDropOffTarget(true);
    snapOptionsOf(target.get())->setIsDropOffSnappingEnabled(true);
    snapOptionsOf(target.get())->setDropOffSnappingRange(18);
    snapOptionsOf(target.get())->setPlayDropOffRewardSound(true);
    // The dragged object remembers its target by UID and not by pointer, which is what lets the
    // link be written to a file and found again.
    plat::query<KXMutableSnappingTargetUIDIdentification>(
        dragged->queryQuorInterface(KXMutableSnappingTargetUIDIdentification::protocol()))
        ->setDropOffTargetUID(target->UID());

    const std::filesystem::path path = folder.path / "Snaps.stack";
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();
    Ref<KXDocumentStoring> reopened = documenttest::openDocument(path, &error);
    ASSERT_TRUE(reopened) << error.description();
    KXNode* reopenedCard = reopened->stack()->quorChildAtIndex(0);
    // Both the index access below and the telling apart by position rely on exactly two children.
    ASSERT_EQ(reopenedCard->quorChildren().size(), 2u);
    KXNode* loadedTarget = reopenedCard->quorChildren()[0].get();
    KXNode* loadedDragged = reopenedCard->quorChildren()[1].get();
    KXMutableSnapOptionsAttributes* options = snapOptionsOf(loadedTarget);
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->isDropOffTarget());
    EXPECT_TRUE(options->isDropOffSnappingEnabled());
    EXPECT_TRUE(options->playDropOffRewardSound());
    EXPECT_EQ(options->dropOffSnappingRange(), 18u);
    auto* identification = plat::query<KXMutableSnappingTargetUIDIdentification>(
        loadedDragged->queryQuorInterface(KXMutableSnappingTargetUIDIdentification::protocol()));
    ASSERT_NE(identification, nullptr);
    ASSERT_NE(identification->dropOffTargetUID(), nullptr);
    // Compared with the UID of the reopened target, not of the object in memory: the link has to
    // hold within the loaded document.
    EXPECT_TRUE(identification->dropOffTargetUID()->isEqual(plat::objectCast<KXUserObject>(loadedTarget)->UID()));
    reopened->close();
    document->close();
}

TEST(SnapOptions, ACopiedCardCarriesThem)
{
    plat::AutoreleasePool pool;
    folder_fixture::TemporaryFolder folder;
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto card = KXUserObject::defaultObject<KXCard>();
    Ref<KXImageObject> picture = KXUserObject::defaultObject<KXImageObject>();
    card->addChild(picture.get());
    stack->addChild(card.get());
    snapOptionsOf(picture.get())->setIsDropOffTarget(true);
    snapOptionsOf(picture.get())->setDropOffSnappingRange(12);
    const std::string path = (folder.path / "Stack.kxstack").string();
    plat::Error error;
    // A copied card is imitated here by saving the stack as a package, reading the card's folder
    // back as a file wrapper and serialising that. These bytes are then given to the card as
    // pasteboard data, so the options pass through the stored form and not through a copy in
    // memory.
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stack.get(), path, &error)) << error.description();
    // The path relies on the name that a default card gets inside the package.
    plat::Ref<plat::FileWrapper> tree = plat::FileWrapper::readFromPath(path + "/Card.kxcard");
    ASSERT_TRUE(tree);
    const plat::Data copied = tree->serializedRepresentation().value_or(plat::Data());
    Ref<KXCard> pasted = KXCard::cardWithDataPasteboard(copied.span());
    ASSERT_TRUE(pasted);
    // Checked before the child at index 0 is asked for.
    ASSERT_EQ(pasted->quorCount(), 1u);
    KXMutableSnapOptionsAttributes* options = snapOptionsOf(pasted->quorChildAtIndex(0));
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->isDropOffTarget());
    EXPECT_EQ(options->dropOffSnappingRange(), 12u);
}

TEST(PixelAlignment, RoundsThroughDeviceSpace)
{
    auto context
        = plat::BitmapContext::create(nullptr, 20, 20, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    // One point is now two pixels, so aligned values are multiples of 0.5.
    context->scaleCTM(2, 2);
    // Going to device space and back can leave a tiny rounding error, so the comparison allows
    // 1e-9.
    auto near = [](Rect a, Rect b) {
        return std::fabs(a.origin.x - b.origin.x) < 1e-9 && std::fabs(a.origin.y - b.origin.y) < 1e-9
            && std::fabs(a.size.width - b.size.width) < 1e-9 && std::fabs(a.size.height - b.size.height) < 1e-9;
    };
    // In pixels the rectangle is (0.6, 0.6, 2.2, 2.2). The origin goes to the nearest pixel, 1,
    // while the size is rounded up to 3, so the result in points is 0.5 and 1.5.
    EXPECT_TRUE(near(KXPixelAlignment_rectAlignPixel(context.get(), { 0.3, 0.3, 1.1, 1.1 }), { 0.5, 0.5, 1.5, 1.5 }));
    // 0.25 and 0.75 are 0.5 and 1.5 in pixels; both halves go up, to 1 and 2, which are 0.5 and
    // 1.0 in points.
    const Point p = KXPixelAlignment_pointAlignPixel(context.get(), { 0.25, 0.75 });
    EXPECT_DOUBLE_EQ(p.x, 0.5);
    EXPECT_DOUBLE_EQ(p.y, 1.0);
    // A device coordinate of 2.5: a point goes to 3 (halves away from zero), a rectangle's
    // origin to 2 (halves to even).
    EXPECT_DOUBLE_EQ(KXPixelAlignment_pointAlignPixel(context.get(), { 1.25, 1.25 }).x, 1.5);
    EXPECT_DOUBLE_EQ(KXPixelAlignment_rectAlignPixel(context.get(), { 1.25, 1.25, 1, 1 }).origin.x, 1.0);
    // A size on its own goes to the nearest pixel, unlike the size of a rectangle: 2.4 pixels
    // become 2 and 2.5 become 3, so 1.0 and 1.5 points.
    const Size s = KXPixelAlignment_sizeAlignPixel(context.get(), { 1.2, 1.25 });
    EXPECT_DOUBLE_EQ(s.width, 1.0);
    EXPECT_DOUBLE_EQ(s.height, 1.5);
    // Once rotated, the axes no longer run along the pixel rows, so there is nothing to align to
    // and the rectangle comes back unchanged.
    context->rotateCTM(0.3);
    EXPECT_TRUE(near(KXPixelAlignment_rectAlignPixel(context.get(), { 0.3, 0.3, 1.1, 1.1 }), { 0.3, 0.3, 1.1, 1.1 }));
}

// MARK: - Grid settings

TEST_F(EditorDefaults, GridChangesAreUndoableStepsThatAnnounceThemselves)
{
    auto undo = plat::make<KXUndoManager>();
    // No event loop runs here to open and close groups, so the test brackets each step by hand.
    undo->setGroupsByEvent(false);
    auto settings = plat::make<KXGridSettings>();
    settings->setUndoManager(undo.get());
    Ref<KXLayoutGrid> grid = settings->layoutGrid();
    EXPECT_EQ(grid->gridSpacing(), Size(30, 30));
    // The settings pass their undo manager on to the grid, so a spacing set directly on the grid
    // is recorded as well.
    EXPECT_EQ(grid->undoManager(), undo.get());

    // The number of steps is also the number of notifications expected: a change that records
    // nothing must not announce itself either.
    struct Case {
        const char* name;
        std::function<void()> change;
        int steps; // undo steps recorded
        const char* actionName;
    };
    // The rows share one settings object and build on each other, so their order matters. "visible
    // again", for instance, is no change only because the row before it switched the grid on.
    const Case cases[] = {
        { "spacing beyond the tolerance",
            [&] {
                // A difference of 0.1 from the default of 30 is enough to count as a change.
                grid->setGridSpacing({ 30.1, 30 });
            },
            1, "Grid Spacing Change" },
        { "spacing within it",
            [&] {
                // Only 0.01 away from the current 30.1, so it is taken as the same spacing.
                grid->setGridSpacing({ 30.1 + 0.01, 30 });
            },
            0, nullptr },
        { "spacing of 0",
            [&] {
                // Refused outright, and the spacing stays at 30.1. A grid with no distance between
                // its lines could not be stepped through.
                grid->setGridSpacing({ 0, 30 });
            },
            0, nullptr },
        { "visible", [&] { settings->setGridVisible(true); }, 1, "Grid Visibility Change" },
        { "visible again", [&] { settings->setGridVisible(true); }, 0, nullptr },
        { "offset",
            [&] {
                settings->setGridOffset({ 10, 0 });
            },
            1, "Grid Offset Change" },
        { "snapping", [&] { settings->setIsSnapToGridEnabled(true); }, 1, "Snap To Grid Change" },
        { "mark style", [&] { settings->setMarkStyle(KXGridSettings::MarkStyleDots); }, 1, "Mark Style Change" },
        { "colour", [&] { settings->setGridColor(plat::Color::createDeviceRGB(1, 0, 0).get()); }, 1,
            "Grid Color Change" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = undo->undoGroupCount();
        const int posted = countPosts(KXGridSettingsWasChangeNotification, [&] {
            // The group is opened for rows without a change too; a group left empty does not add
            // to the count.
            undo->beginUndoGrouping();
            c.change();
            undo->endUndoGrouping();
        });
        EXPECT_EQ(undo->undoGroupCount() - before, size_t(c.steps));
        EXPECT_EQ(posted, c.steps);
        // After a row without a change, the manager would still name an earlier step, so the name
        // is checked only where a step was recorded.
        if (c.actionName) {
            EXPECT_EQ(undo->undoActionName(), c.actionName);
        }
    }
    // Undone step by step, back to the start.
    while (undo->canUndo()) undo->undo();
    settings->setUndoManager(nullptr);
    // The 30.1 is back at 30 and every switch is off again, so undoing went through all the
    // recorded steps and not just the last one.
    EXPECT_EQ(grid->gridSpacing(), Size(30, 30));
    EXPECT_FALSE(settings->isGridVisible());
    EXPECT_EQ(settings->gridOffset(), Size(0, 0));
    EXPECT_FALSE(settings->isSnapToGridEnabled());
    EXPECT_EQ(settings->markStyle(), KXGridSettings::MarkStyleLines);

    // A replaced grid's changes are no longer the settings'; the new one's are.
    auto other = plat::make<KXLayoutGrid>();
    // The test still holds the old grid, so it can go on changing it and show that the settings
    // have stopped listening.
    settings->setLayoutGrid(other.get());
    EXPECT_EQ(countPosts(KXGridSettingsWasChangeNotification, [&] { grid->setGridSpacing({ 40, 40 }); }), 0);
    EXPECT_EQ(countPosts(KXGridSettingsWasChangeNotification, [&] { other->setGridSpacing({ 40, 40 }); }), 1);
}

TEST_F(EditorDefaults, MarkStyleZeroReadsAsLinesAndResetPostsOnceWithoutAStep)
{
    auto undo = plat::make<KXUndoManager>();
    undo->setGroupsByEvent(false);
    auto settings = plat::make<KXGridSettings>();
    settings->setUndoManager(undo.get());
    undo->beginUndoGrouping();
    // Zero is accepted by the setter but is not a style of its own; reading turns it into 3.
    settings->setMarkStyle(0);
    undo->endUndoGrouping();
    EXPECT_EQ(settings->markStyle(), 3);
    // Read a second time on purpose: the answer must be stable, and after reading the stored value
    // is 3 as well.
    EXPECT_EQ(settings->markStyle(), 3);
    EXPECT_EQ(settings->storedMarkStyle(), 3);

    // Two changes away from the defaults, so that the reset below has more than one thing to put
    // back.
    undo->beginUndoGrouping();
    settings->setGridVisible(true);
    settings->layoutGrid()->setGridSpacing({ 12, 12 });
    undo->endUndoGrouping();
    const size_t steps = undo->undoGroupCount();
    // Visibility and spacing both change, yet only one notification goes out. No undo group is
    // open either, and the count below shows that the reset is not recorded as a step.
    EXPECT_EQ(countPosts(KXGridSettingsWasChangeNotification, [&] { settings->resetToDefaults(); }), 1);
    EXPECT_EQ(undo->undoGroupCount(), steps);
    EXPECT_FALSE(settings->isGridVisible());
    // The grid is asked for again after the reset, as nothing says that it is still the same
    // object.
    EXPECT_EQ(settings->layoutGrid()->gridSpacing(), Size(30, 30));
    // Saved at once.
    EXPECT_TRUE(defaults()->objectForKey(KXGridSettingsDefaultsKey).isDictionary());
}

TEST_F(EditorDefaults, SettingsComeBackFromTheUserDefaultsAndBadValuesKeepTheDefaults)
{
    auto settings = plat::make<KXGridSettings>();
    settings->setGridVisible(true);
    settings->setIsSnapToGridEnabled(true);
    settings->setMarkStyle(KXGridSettings::MarkStyleCrosses);
    // Width and height differ, so swapping them on the way in or out would show.
    settings->layoutGrid()->setGridSpacing({ 24, 16 });
    settings->setGridColor(plat::Color::createDeviceRGB(1, 0, 0).get());
    settings->saveToUserDefaults();
    // Nothing is loaded by hand: making the object is what reads the defaults.
    auto loaded = plat::make<KXGridSettings>();
    EXPECT_TRUE(loaded->isGridVisible());
    EXPECT_TRUE(loaded->isSnapToGridEnabled());
    EXPECT_EQ(loaded->markStyle(), KXGridSettings::MarkStyleCrosses);
    EXPECT_EQ(loaded->layoutGrid()->gridSpacing(), Size(24, 16));
    ASSERT_NE(loaded->gridColor(), nullptr);
    EXPECT_DOUBLE_EQ(loaded->gridColor()->components().front(), 1);

    // Stored spacings that must all be refused: zero, negative, not a number, far too large, only
    // one of the two numbers, and a plain number in place of the text.
    const plat::Value spacings[] = { plat::Value("{0, 30}"), plat::Value("{-30, 30}"), plat::Value("{nan, 30}"),
        plat::Value("{1e30, 30}"), plat::Value("{30}"), plat::Value(int64_t(30)) };
    for (const plat::Value& spacing : spacings) {
        SCOPED_TRACE(spacing.description());
        // The other entries are wrong in every pass as well: text and a list for the switches, a
        // style that is not known, and text for the colour. No bad entry may spoil the rest or
        // keep the object from being made.
        defaults()->setObjectForKey(
            plat::Value(plat::Dictionary { { "isGridVisible", plat::Value("yes") },
                { "isSnapToGridEnabled", plat::Value(plat::Array {}) }, { "markStyle", plat::Value(int64_t(7)) },
                { "gridColor-EXMultiRepresentations", plat::Value("blue") },
                { "layoutGrid",
                    plat::Value(plat::Dictionary {
                        { "EXClassName", plat::Value("KXLayoutGrid") }, { "gridSpacingAsString", spacing } }) } }),
            KXGridSettingsDefaultsKey);
        auto bad = plat::make<KXGridSettings>();
        EXPECT_FALSE(bad->isGridVisible());
        EXPECT_FALSE(bad->isSnapToGridEnabled());
        EXPECT_EQ(bad->markStyle(), KXGridSettings::MarkStyleLines);
        EXPECT_EQ(bad->layoutGrid()->gridSpacing(), Size(30, 30));
        // A colour that cannot be read falls back to a usable one, so drawing code still gets a
        // colour.
        EXPECT_NE(bad->gridColor(), nullptr);
    }
    // Not a dictionary at all.
    defaults()->setObjectForKey(plat::Value("grid"), KXGridSettingsDefaultsKey);
    EXPECT_EQ(plat::make<KXGridSettings>()->layoutGrid()->gridSpacing(), Size(30, 30));
}

TEST_F(EditorDefaults, GuidelinesKeepTheirSwitchAndColourInTheUserDefaults)
{
    auto undo = plat::make<KXUndoManager>();
    undo->setGroupsByEvent(false);
    auto guidelines = plat::make<KXSmartGuidelinesSettings>();
    EXPECT_FALSE(guidelines->isSnapToObjectsEnabled());
    guidelines->setUndoManager(undo.get());
    undo->beginUndoGrouping();
    // The setter announces the change once. It runs inside an open group because the manager does
    // not open one by itself here.
    EXPECT_EQ(countPosts(KXSnapToObjectsDidChangeNotification, [&] { guidelines->setSnapToObjectsEnabled(true); }), 1);
    undo->endUndoGrouping();
    EXPECT_EQ(undo->undoActionName(), "Smart Guideline Visibility Change");
    undo->beginUndoGrouping();
    guidelines->setSmartGuidelineColor(plat::Color::createDeviceRGB(1, 0, 1).get());
    undo->endUndoGrouping();
    // Written out explicitly, since the stack and the second settings object below are to find the
    // values in the user defaults.
    guidelines->saveToUserDefaults();

    auto stack = KXUserObject::defaultObject<KXStack>();
    EXPECT_TRUE(stack->isSnapToObjectsEnabled());
    // The stack's own setter has no effect on the answer, which follows the user defaults: it
    // stays on here and goes off only after the reset further down.
    stack->setSnapToObjectsEnabled(false);
    EXPECT_TRUE(stack->isSnapToObjectsEnabled());
    auto loaded = plat::make<KXSmartGuidelinesSettings>();
    EXPECT_TRUE(loaded->isSnapToObjectsEnabled());
    // The saved colour is red and blue. The blue part tells it from the default green, which is
    // checked at the end.
    EXPECT_DOUBLE_EQ(loaded->smartGuidelineColor()->components()[2], 1);

    loaded->resetToDefaults();
    // The reset leaves no stored boolean behind, not even a false one, so "off" is simply the
    // absence of a choice.
    EXPECT_FALSE(defaults()->objectForKey(KXSmartUntitledWindowLayoutDefaultsKey).isBool());
    EXPECT_FALSE(stack->isSnapToObjectsEnabled());
    EXPECT_DOUBLE_EQ(loaded->smartGuidelineColor()->components()[1], 1); // green
}

TEST_F(EditorDefaults, TheStackHandsOutItsSettingsWithItsUndoManager)
{
    auto document = documenttest::makeDocument();
    KXStack* stack = document->stack();
    KXGridSettings* grid = stack->gridSettings();
    ASSERT_NE(grid, nullptr);
    // Asked twice, the stack gives the same object, so changes made through one pointer are seen
    // through the other.
    EXPECT_EQ(stack->gridSettings(), grid);
    // Sharing the document's manager puts grid changes in the same undo history as edits to the
    // cards.
    EXPECT_EQ(grid->undoManager(), document->undoManager());
    EXPECT_EQ(stack->guidelinesSettings()->undoManager(), document->undoManager());
    // Keeps the replaced settings alive after the stack lets go of them; the raw pointer alone
    // might dangle when it is checked below.
    Ref<KXGridSettings> replaced = grid;
    auto mine = plat::make<KXGridSettings>();
    stack->setGridSettings(mine.get());
    // Settings that were replaced must be cut off from the manager, or changing them later would
    // still add steps to the document's history.
    EXPECT_EQ(replaced->undoManager(), nullptr);
    EXPECT_EQ(mine->undoManager(), document->undoManager());
    document->close();
}

// MARK: - Drawing and snapping

TEST_F(EditorDefaults, ColumnsFollowTheOffsetAndBadSpacingsEndTheLoop)
{
    struct Case {
        Size offset;
        std::vector<double> columns;
    };
    // The offset counts modulo the spacing of 30: 65 starts at 65 - 60 = 5, and -10 gives the same
    // columns as 20. Both ends of the interval are included, as the columns at 0 and at 100 show.
    const Case cases[] = {
        { { 10, 0 }, { 10, 40, 70, 100 } },
        { { -10, 0 }, { 20, 50, 80 } },
        { { 20, 0 }, { 20, 50, 80 } },
        { { 0, 0 }, { 0, 30, 60, 90 } },
        { { 65, 0 }, { 5, 35, 65, 95 } },
    };
    auto settings = plat::make<KXGridSettings>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset.width);
        settings->setGridOffset(c.offset);
        EXPECT_EQ(settings->columnsBetween(0, 100), c.columns);
    }
}

namespace {

// The grid drawn into a white bitmap of `width` x `height`, ARGB words, rows from the top.
std::vector<uint32_t> drawnGrid(KXGridSettings* settings, int width, int height, std::optional<Rect> area = {})
{
    auto context = plat::BitmapContext::create(
        nullptr, size_t(width), size_t(height), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    // A white ground makes each pixel the grid does not touch a known value to compare with.
    context->setFillColorWithColor(plat::Color::white().get());
    context->fillRect({ 0, 0, double(width), double(height) });
    // The grid is drawn into the current context and not into one passed along, so ours is made
    // current just for the call. The old one is put back because ours ends with this function.
    plat::GraphicsContext* previous = plat::currentGraphicsContext();
    plat::setCurrentGraphicsContext(context.get());
    KXRenderGrid(settings, nullptr, area.value_or(Rect { 0, 0, double(width), double(height) }));
    plat::setCurrentGraphicsContext(previous);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    const auto* data = static_cast<const uint8_t*>(context->data());
    // Copied row by row, because the context may pad its rows. The result has no padding, so pixel
    // (x, y) is at y * width + x.
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[size_t(y) * size_t(width)], data + size_t(y) * context->bytesPerRow(), size_t(width) * 4);
    return pixels;
}

} // namespace

TEST_F(EditorDefaults, LinesAreOnePixelWideOnTheGridAndEqualCairosStroke)
{
    auto settings = plat::make<KXGridSettings>();
    // An opaque colour that cairo can be given exactly; the comparison below allows no difference
    // at all.
    settings->setGridColor(plat::Color::createDeviceRGB(0, 0, 1).get());
    const int width = 100, height = 70;
    const std::vector<uint32_t> drawn = drawnGrid(settings.get(), width, height);

    // Cairo: white, then one-pixel lines on the pixel centres every 30 points (y up in card
    // points, so a row at card y lies at bitmap row height - 1 - y).
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    // A line one unit wide and centred on a half coordinate covers exactly one pixel column.
    // Centred on a whole number it would spread over two columns at half strength.
    cairo_set_line_width(cr, 1);
    for (int x = 0; x <= width; x += 30) {
        cairo_move_to(cr, x + 0.5, 0);
        cairo_line_to(cr, x + 0.5, height);
    }
    // Lines at 0, 30 and 60. The one at y = 30 is drawn at 70 - 30 - 0.5 = 39.5, which fills
    // bitmap row 39.
    for (int y = 0; y <= height; y += 30) {
        cairo_move_to(cr, 0, height - y - 0.5);
        cairo_line_to(cr, width, height - y - 0.5);
    }
    cairo_stroke(cr);
    // Cairo requires a flush before the surface's memory is read directly, since drawing may still
    // be pending.
    cairo_surface_flush(surface);
    int differing = 0;
    const unsigned char* reference = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t want;
            // Both bitmaps hold whole 32-bit words in the machine's byte order, so they can be
            // compared as numbers.
            std::memcpy(&want, reference + y * stride + x * 4, 4);
            // Counts the differences and reports them once, instead of failing anew for each of up
            // to 7000 pixels.
            if (drawn[size_t(y) * size_t(width) + size_t(x)] != want) ++differing;
        }
    cairo_destroy(cr);
    // The reference pointer leads into the surface's memory, so the surface is let go only after
    // the last comparison.
    cairo_surface_destroy(surface);
    EXPECT_EQ(differing, 0);
}

TEST_F(EditorDefaults, AGridFinerThanAPixelDrawsNothingAndMarksStayInsideTheRectangle)
{
    // The reference for "nothing drawn": with a mark style that does not exist, the grid leaves
    // the bitmap white.
    const std::vector<uint32_t> blank = [] {
        auto none = plat::make<KXGridSettings>();
        none->setMarkStyle(99);
        return drawnGrid(none.get(), 40, 40);
    }();
    auto settings = plat::make<KXGridSettings>();
    settings->layoutGrid()->setGridSpacing({ 0.5, 0.5 });
    // Makes sure the small spacing was accepted. Had it been refused, the grid would still be at
    // 30 and the next check would be about something else.
    ASSERT_EQ(settings->layoutGrid()->gridSpacing(), Size(0.5, 0.5));
    EXPECT_EQ(drawnGrid(settings.get(), 40, 40), blank);

    // Crosses and dots at the crossing (30, 30) of the rectangle (0, 0, 32, 32): nothing beyond
    // x = 32 on its row, nor above y = 32 in its column (bitmap rows count from the top).
    settings->layoutGrid()->setGridSpacing({ 30, 30 });
    const int size = 40;
    // Takes y in card points, counted from the bottom: y = 30 is bitmap row 40 - 1 - 30 = 9.
    auto at = [&](const std::vector<uint32_t>& pixels, int x, int cardY) {
        return pixels[size_t(size - 1 - cardY) * size_t(size) + size_t(x)];
    };
    const uint32_t white = blank[0];
    for (int style : { int(KXGridSettings::MarkStyleCrosses), int(KXGridSettings::MarkStyleDots) }) {
        SCOPED_TRACE(style);
        settings->setMarkStyle(style);
        // The rectangle ends only 2 points past the crossing at (30, 30), so a mark that was not
        // cut off could reach across its edge.
        const std::vector<uint32_t> marks = drawnGrid(settings.get(), size, size, Rect { 0, 0, 32, 32 });
        // Without any mark at all, the checks for white pixels below would pass for the wrong
        // reason.
        EXPECT_NE(marks, blank);
        // Starts at 33 and so leaves the pixel right at the edge out of the judgement.
        for (int beyond = 33; beyond < size; ++beyond) {
            EXPECT_EQ(at(marks, beyond, 30), white) << beyond;
            EXPECT_EQ(at(marks, 30, beyond), white) << beyond;
        }
    }
    // Lines stop at the rectangle too.
    settings->setMarkStyle(KXGridSettings::MarkStyleLines);
    const std::vector<uint32_t> lines = drawnGrid(settings.get(), size, size, Rect { 0, 0, 32, 32 });
    // Column 30 carries a vertical line. At y = 20 no horizontal line is near, so the colour comes
    // from the vertical one; y = 36 is above the rectangle and must stay white.
    EXPECT_NE(at(lines, 30, 20), white);
    EXPECT_EQ(at(lines, 30, 36), white);
}

TEST_F(EditorDefaults, ADraggedFrameSnapsToTheGridOrToAnotherObjectsEdge)
{
    auto settings = plat::make<KXGridSettings>();
    KXLayoutSnapping snapping;
    snapping.grid = settings.get();
    // Each axis goes to its own nearest grid line: with the default spacing of 30, 147 moves up to
    // 150 and 122 down to 120.
    snapping.snapToGrid = true;
    // A dragged by (47, 22) from (100, 100).
    EXPECT_EQ(snapping.snappedOrigin({ 147, 122, 60, 40 }), Point(150, 120));
    // Grid off, objects on: B's left edge 3 points from A's right edge lands on it.
    snapping.snapToGrid = false;
    snapping.snapToObjects = true;
    // The other object covers 150 to 210 across and 120 to 160 up. Vertically the dragged frame at
    // 200 is 40 points away from it, so only x can snap.
    snapping.others = { { 150, 120, 60, 40 } };
    // 213 is 3 points from the edge at 210 and snaps, while 216 in the next check is 6 points away
    // and stays. The tolerance therefore lies somewhere between the two.
    EXPECT_EQ(snapping.snappedOrigin({ 213, 200, 80, 60 }), Point(210, 200));
    // Beyond the tolerance: where it was dropped.
    EXPECT_EQ(snapping.snappedOrigin({ 216, 200, 80, 60 }), Point(216, 200));
    // Nothing to snap to at all, or a place that is not a number.
    snapping.snapToObjects = false;
    EXPECT_EQ(snapping.snappedOrigin({ 213, 200, 80, 60 }), Point(213, 200));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The grid is switched on again so that the NaN really meets the snapping arithmetic; it must
    // come out as NaN and not as some grid line.
    snapping.snapToGrid = true;
    EXPECT_TRUE(std::isnan(snapping.snappedOrigin({ nan, 0, 1, 1 }).x));
}
