// The clip-paths unit ("Border Unit"): its two undoable lists, the initial count, conversion from
// object coordinates, the stored form and its loading rules; and the group layer that clips to it.
#include "MediaTestSupport.h"
#include "NodeTestDoubles.h"
#include "RenderTestSupport.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/node/KXMutableSizeAttributesImplementation.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXImageRenderLayers.h"
#include "deckcore/pictures/KXMutableClipPathsAttributesImplementation.h"
#include "deckcore/pictures/KXMutableClipPathsNodeUnit.h"
#include "deckcore/pictures/KXMutableClipPathsRenderLayer.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "platform/graphics/Geometry.h"

#include <limits>

namespace {

using Paths = KXMutableClipPathsNodeUnit::Paths;

// The tests use rectangles only, so a path is fully described by its bounds and the lists can be
// compared as rectangles.
plat::Ref<plat::BezierPath> rectPath(double x, double y, double w, double h)
{
    return plat::BezierPath::bezierPathWithRect({ x, y, w, h });
}

std::vector<plat::Rect> boundsOf(const Paths& paths)
{
    std::vector<plat::Rect> rects;
    for (const auto& path : paths) rects.push_back(path->bounds());
    return rects;
}

// A missing list and an empty one look the same here; where the difference matters, the optional
// itself has to be checked.
std::vector<plat::Rect> boundsOf(const std::optional<Paths>& paths)
{
    return paths ? boundsOf(*paths) : std::vector<plat::Rect> {};
}

// A sized node in a document (undo grouped by hand) with a clip-paths unit under "Border Unit",
// its interface, and a recorder of the changes of KXClipPathsAttribute.
class ClipPathsUnitTest : public NodeTestBase {
protected:
    // The order counts: the unit must be in its role before its interface is asked for, and the
    // observer comes after the size is set, so the recorder starts out empty.
    void SetUp() override
    {
        node = KXNode::rootNodeWithChildrenSupport<NodeTestSized>({}, support.get());
        node->injectUnitForRole(unit.get(), KXBorderUnitRole);
        // Undo groups are opened by hand in these tests, so even this preparing change needs a
        // group around it.
        inGroup([&] {
            plat::query<KXMutableSizeAttributes>(node->queryQuorInterface(KXMutableSizeAttributes::protocol()))
                ->setSize({ 200, 100 });
        });
        // `clipPaths` is a plain pointer to this object's interface; the reference held here keeps
        // it valid for the whole test.
        implementation = node->queryQuorInterface(KXMutableClipPathsAttributes::protocol());
        clipPaths = plat::query<KXMutableClipPathsAttributes>(implementation.get());
        const plat::Protocol* watched[] = { &KXClipPathsAttribute::protocol() };
        node->addObserverSelectorOfChangesOfAttributesWithPriority(
            recorder.get(), NodeTestRecorder::selector(), KXAttributeWillChange | KXAttributeDidChange, watched, 0);
        // Forgets the size change, so the first undo in a test takes back the test's own change
        // and canUndo() speaks of that alone.
        support->undo->removeAllActions();
    }
    void TearDown() override
    {
        // The observer goes while node and recorder both still exist; the base class takes down
        // its part afterwards.
        node->removeAttributeObserver(recorder.get());
        NodeTestBase::TearDown();
    }

    // Everything done inside one call becomes one undo step, which is how the tests count steps.
    template <class F> void inGroup(F&& change)
    {
        support->undo->beginUndoGrouping();
        change();
        support->undo->endUndoGrouping();
    }
    // Keeps just the kind of each recorded change, in order, so a will/did pair can be compared in
    // one go.
    std::vector<uint32_t> kinds() const
    {
        std::vector<uint32_t> found;
        for (const auto& e : recorder->entries) found.push_back(e.change);
        return found;
    }
    // Two clip paths, the first initial, and one crop path.
    void fillTwoClipOneCrop()
    {
        inGroup([&] {
            clipPaths->addRelativeClipPath(rectPath(0, 0, 0.5, 0.5).get());
            clipPaths->addRelativeClipPath(rectPath(0.5, 0, 0.5, 0.5).get());
            clipPaths->addRelativeCropPathTransform(rectPath(0, 0.5, 1, 0.5).get(), nullptr);
            // The count comes after the paths it refers to: it marks the first clip paths of the
            // list as initial, here one of two.
            unit->setInitialClipPathsCount(1);
        });
        // The filling is no part of what is tested, so its undo step and its notices are dropped.
        support->undo->removeAllActions();
        recorder->clear();
    }

    // Declared before the node, which is made with a plain pointer to it, and so destroyed after
    // it.
    plat::Ref<NodeTestSupport> support = plat::make<NodeTestSupport>();
    plat::Ref<KXMutableClipPathsNodeUnit> unit = plat::make<KXMutableClipPathsNodeUnit>();
    plat::Ref<KXNode> node;
    plat::Ref<plat::Object> implementation;
    KXMutableClipPathsAttributes* clipPaths = nullptr;
    plat::Ref<NodeTestRecorder> recorder = plat::make<NodeTestRecorder>();
};

// Dictionaries put together by hand lack the class name that goes with a stored unit; it is added
// here.
plat::Value storedUnit(plat::Dictionary keys)
{
    keys.set(EXClassNameKey, plat::Value("KXMutableClipPathsNodeUnit"));
    return plat::Value(std::move(keys));
}

} // namespace

// Relative paths use the object's size as their unit, so they stay right when the object is
// resized.
TEST_F(ClipPathsUnitTest, AnObjectPathIsStoredRelativeToTheSizeUndoablyAndAnnounced)
{
    ASSERT_TRUE(clipPaths);
    EXPECT_TRUE(clipPaths->clipPaths().empty());
    inGroup([&] { clipPaths->addObjectClipPath(rectPath(0, 0, 100, 100).get()); });
    // The object is 200 × 100, so a box of 100 × 100 becomes 100 / 200 = 0.5 wide and 100 / 100 =
    // 1 high.
    EXPECT_EQ(boundsOf(clipPaths->clipPaths()), (std::vector<plat::Rect> { { 0, 0, 0.5, 1 } }));
    EXPECT_EQ(kinds(), (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));

    // The same path again, an empty path, no path and a path with a point that is not a number add
    // nothing and register nothing.
    recorder->clear();
    // The duplicate is given in relative form although the first path came in object coordinates,
    // so equality is judged on what is stored.
    inGroup([&] {
        clipPaths->addRelativeClipPath(rectPath(0, 0, 0.5, 1).get());
        clipPaths->addRelativeClipPath(plat::BezierPath::bezierPath().get());
        clipPaths->addObjectClipPath(nullptr);
        auto notANumber = plat::BezierPath::bezierPath();
        notANumber->moveToPoint({ 0, 0 });
        // The first point is valid and only the second is not, so looking at the start of the path
        // would not be enough to refuse it.
        notANumber->lineToPoint({ std::numeric_limits<double>::quiet_NaN(), 1 });
        clipPaths->addRelativeClipPath(notANumber.get());
    });
    EXPECT_TRUE(recorder->entries.empty());
    EXPECT_EQ(unit->clipPathsContainer()->pathsCount(), 1u);

    // A transform applies before the conversion; crop paths go to the other list.
    const plat::AffineTransform shift = plat::transformMakeTranslation(100, 0);
    // The box moves to x = 100 and is then divided by the size, which gives (0.5, 0, 0.5, 0.5).
    // Converting first would add 100 to a relative x, far outside the object. allPaths() lists
    // clip paths before crop paths.
    inGroup([&] { clipPaths->addObjectCropPathTransform(rectPath(0, 0, 100, 50).get(), &shift); });
    EXPECT_EQ(boundsOf(unit->allPaths()), (std::vector<plat::Rect> { { 0, 0, 0.5, 1 }, { 0.5, 0, 0.5, 0.5 } }));

    support->undo->undo();
    EXPECT_EQ(unit->cropPathsCount(), 0u);
    // The group of refused paths left no step behind, so the second undo already reaches the first
    // clip path.
    support->undo->undo();
    EXPECT_TRUE(clipPaths->clipPaths().empty());
    support->undo->redo();
    EXPECT_EQ(boundsOf(clipPaths->clipPaths()), (std::vector<plat::Rect> { { 0, 0, 0.5, 1 } }));
}

// Crop paths are moved over to the end of the clip list, and the initial count then covers the
// whole list: 2 + 1 = 3.
TEST_F(ClipPathsUnitTest, AllPathsBecomeInitialInOneUndoableStep)
{
    fillTwoClipOneCrop();
    inGroup([&] { clipPaths->setAllClipPathsAsInitial(); });
    EXPECT_EQ(unit->clipPathsContainer()->pathsCount(), 3u);
    EXPECT_EQ(unit->initialClipPathsCount(), 3u);
    EXPECT_EQ(unit->cropPathsCount(), 0u);
    EXPECT_EQ(boundsOf(unit->initialClipPaths()),
        (std::vector<plat::Rect> { { 0, 0, 0.5, 0.5 }, { 0.5, 0, 0.5, 0.5 }, { 0, 0.5, 1, 0.5 } }));

    support->undo->undo();
    EXPECT_EQ(unit->clipPathsContainer()->pathsCount(), 2u);
    EXPECT_EQ(unit->cropPathsCount(), 1u);
    EXPECT_EQ(unit->initialClipPathsCount(), 1u);
    // One undo brought back both lists and the count, and nothing is left to undo, so the change
    // was a single step.
    EXPECT_FALSE(support->undo->canUndo());
}

// Removal works on the clip list by the initial count: paths from that index on go, and those
// before it stay.
TEST_F(ClipPathsUnitTest, RemovingGoesBackToTheInitialPathsOrToNone)
{
    fillTwoClipOneCrop();
    inGroup([&] { clipPaths->removeNonInitialClipPaths(); });
    // The second clip path is gone; the crop path is not counted among the non-initial ones and
    // stays.
    EXPECT_EQ(boundsOf(unit->allPaths()), (std::vector<plat::Rect> { { 0, 0, 0.5, 0.5 }, { 0, 0.5, 1, 0.5 } }));

    // Only initial clip paths left: nothing to do, nothing registered.
    support->undo->removeAllActions();
    recorder->clear();
    inGroup([&] { clipPaths->removeNonInitialClipPaths(); });
    EXPECT_FALSE(support->undo->canUndo());
    EXPECT_TRUE(recorder->entries.empty());

    inGroup([&] { clipPaths->removeAllClipPaths(); });
    EXPECT_TRUE(clipPaths->clipPaths().empty());
    // The count falls to 0 along with the list, since it may never exceed the number of clip
    // paths. Undo has to restore both together.
    EXPECT_EQ(unit->initialClipPathsCount(), 0u);
    support->undo->undo();
    EXPECT_EQ(unit->allPaths().size(), 2u);
    EXPECT_EQ(unit->initialClipPathsCount(), 1u);

    // An index past the list removes nothing.
    unit->clipPathsContainer()->removePathAtIndex(5);
    EXPECT_EQ(unit->allPaths().size(), 2u);
}

// The transform works on the relative coordinates themselves, and the results are not held to the
// range 0 to 1: the crop path ends up 2 wide, twice the object's width.
TEST_F(ClipPathsUnitTest, ATransformMovesBothListsUndoably)
{
    fillTwoClipOneCrop();
    inGroup([&] { clipPaths->applyPathsAffineTransform(plat::transformMakeScale(2, 1)); });
    EXPECT_EQ(boundsOf(unit->allPaths()),
        (std::vector<plat::Rect> { { 0, 0, 1, 0.5 }, { 1, 0, 1, 0.5 }, { 0, 0.5, 2, 0.5 } }));
    support->undo->undo();
    EXPECT_EQ(boundsOf(unit->allPaths()),
        (std::vector<plat::Rect> { { 0, 0, 0.5, 0.5 }, { 0.5, 0, 0.5, 0.5 }, { 0, 0.5, 1, 0.5 } }));
}

// Both lists are written into one array, clip paths first, and the crop count tells how many at
// its end are crop paths: 3 stored with 1 crop gives 2 clip paths.
TEST_F(ClipPathsUnitTest, StoredFormKeepsClipAndCropPathsApart)
{
    fillTwoClipOneCrop();
    plat::Value stored = extraDictionaryRepresentation(unit.get());
    const plat::Dictionary& keys = stored.asDictionary();
    ASSERT_TRUE(keys["binaryClipPaths"].isArray());
    EXPECT_EQ(keys["binaryClipPaths"].asArray().size(), 3u);
    EXPECT_EQ(keys["initialClipPathsCount"].asInt(), 1);
    EXPECT_EQ(keys["cropPathsCount"].asInt(), 1);

    auto back = objectWithExtraDictionary<KXMutableClipPathsNodeUnit>(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(boundsOf(back->allPaths()), boundsOf(unit->allPaths()));
    EXPECT_EQ(back->clipPathsContainer()->pathsCount(), 2u);
    EXPECT_EQ(back->cropPathsCount(), 1u);
    EXPECT_EQ(back->initialClipPathsCount(), 1u);

    // A copy has the same lists and count.
    auto copy = plat::objectCast<KXMutableClipPathsNodeUnit>(unit->copyObject());
    // The copy is made directly from the unit, apart from the stored form, so it needs its own
    // check of lists and counts.
    EXPECT_EQ(boundsOf(copy->allPaths()), boundsOf(unit->allPaths()));
    EXPECT_EQ(copy->cropPathsCount(), 1u);
    EXPECT_EQ(copy->initialClipPathsCount(), 1u);

    // Without paths nothing is written for them.
    auto empty = plat::make<KXMutableClipPathsNodeUnit>();
    EXPECT_FALSE(extraDictionaryRepresentation(empty.get()).asDictionary().contains("binaryClipPaths"));
}

// Stored counts may disagree with the array, so loading bounds them. The clip paths are the stored
// ones less the crop paths, and the initial count is cut to that: 3 stored, 1 crop and 5 initial
// give 2 clip paths, both initial.
TEST(ClipPathsUnitLoading, CountsThatDoNotFitThePathsAreHeldToThem)
{
    struct Case {
        const char* name;
        int stored, crop, initial;
        size_t clip, cropped;
        uint32_t initialAfter;
    } cases[] = {
        { "as written", 3, 1, 2, 2, 1, 2 },
        { "more crop paths than stored: all stay clip paths", 2, 3, 1, 2, 0, 1 },
        { "more initial paths than clip paths", 3, 1, 5, 2, 1, 2 },
        { "initial count without paths", 0, 0, 4, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Dictionary keys;
        // With no paths the key is left out altogether, the way the unit itself writes an empty
        // list.
        if (c.stored > 0) {
            plat::Array array;
            for (int i = 0; i < c.stored; ++i)
                array.push_back(plat::Value(quorDataForBinaryStoring(*rectPath(i, 0, 1, 1))));
            keys.set("binaryClipPaths", plat::Value(std::move(array)));
        }
        // Both counts are written in every case, so the last one has an initial count of 4 with no
        // array to go with it; it must load as 0.
        keys.set("cropPathsCount", plat::Value(c.crop));
        keys.set("initialClipPathsCount", plat::Value(c.initial));
        // A wrong count does not make loading fail: the unit still comes back, with its numbers
        // corrected.
        auto unit = objectWithExtraDictionary<KXMutableClipPathsNodeUnit>(storedUnit(std::move(keys)));
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->clipPathsContainer()->pathsCount(), c.clip);
        EXPECT_EQ(unit->cropPathsCount(), c.cropped);
        EXPECT_EQ(unit->initialClipPathsCount(), c.initialAfter);
    }
}

// Several clip paths narrow each other: a point shows only if it lies inside all of them. The
// layer's bounds must agree with what it draws.
TEST(ClipPathsLayer, TwoOverlappingPathsShowOnlyTheOverlapAndBoundTheLayer)
{
    plat::AutoreleasePool pool;
    auto object = KXImageObject::initWithMedia(
        KXNewMedia::initWithDataNameType(mediatest::pngBytes(40, 20), std::string("red.png"), "png").get());
    ASSERT_TRUE(object);
    KXMutableClipPathsAttributes* clip = object->clipPathsAttributes();
    // On the 40 × 20 picture this path covers x 0 to 30 over the full height, and the next one x
    // 10 to 40 over y 0 to 10. They share x 10 to 30 and y 0 to 10.
    clip->addRelativeClipPath(rectPath(0, 0, 0.75, 1).get());
    clip->addRelativeClipPath(rectPath(0.25, 0, 0.75, 0.5).get());

    auto layer = KXMutableClipPathsRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    auto image = KXGenericImageRenderLayer::make(object.get());
    ASSERT_TRUE(image);
    layer->addRenderSublayer(image.get(), "KXImageRenderLayerRole", false, false);
    // The frame (0, 0, 40, 20) narrowed by both boxes.
    EXPECT_EQ(layer->boundingRegion()->boundingRect(), (plat::Rect { 10, 0, 20, 10 }));

    // As large as the frame, so a pixel's position is also a point of the object.
    auto bitmap = renderTestBitmap(40, 20);
    {
        // Makes the bitmap the current context while the block runs; the drawing has to happen
        // inside it, and the pixels are read once it has ended.
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        layer->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 40, 20 }).get(), nullptr);
    }
    // Only (10…30) × (0…10) in the object's space shows: inside it, opaque; outside, nothing.
    auto alphaAt = [&](size_t x, size_t y) { return renderTestPixelAtPoint(bitmap.get(), x, y)[3]; };
    EXPECT_EQ(alphaAt(20, 5), 255);
    // This point and the two after it each lie in exactly one of the paths, so they would show if
    // the paths were joined instead of intersected.
    EXPECT_EQ(alphaAt(5, 5), 0);
    EXPECT_EQ(alphaAt(35, 5), 0);
    EXPECT_EQ(alphaAt(20, 15), 0);

    // Without paths the layer's bounds are the frame.
    clip->removeAllClipPaths();
    // A new layer is made after the paths are removed, so this checks a layer that starts without
    // clipping, not how an existing one takes the change.
    auto plain = KXMutableClipPathsRenderLayer::make(object.get());
    plain->addRenderSublayer(image.get(), "KXImageRenderLayerRole", false, false);
    EXPECT_EQ(plain->boundingRegion()->boundingRect(), (plat::Rect { 0, 0, 40, 20 }));
}
