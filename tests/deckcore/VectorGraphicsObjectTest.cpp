// The vector graphics object and the path model's undoable side: named steps that announce their
// attributes and undo, element edits in card coordinates that keep the drawing in place, the stored
// form with its dash keys, sizes that scale the path, the solid colour, the fill thumbnail, the
// interfaces handed out per shape or line, and the exchange settings.
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObjectProvider.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Three elements, never closed, so an object made from it counts as a line and not a shape. The
// bounds are 40 × 20 and element 2 is the far corner (40, 20), which the tests read back by that
// index.
plat::Ref<plat::BezierPath> openLine()
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 0, 0 });
    path->lineToPoint({ 40, 0 });
    path->lineToPoint({ 40, 20 });
    return path;
}

// A 100 × 50 rectangle closed as the editors close a path: the line back to the start, the close
// and the trailing move.
plat::Ref<plat::BezierPath> closedRectangle()
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 0, 0 });
    path->lineToPoint({ 100, 0 });
    path->lineToPoint({ 100, 50 });
    path->lineToPoint({ 0, 50 });
    // The rectangle has to end in the editors' own form, because the tests edit and delete its
    // elements by index and expect it to count as a shape.
    quorClosePath(*path);
    return path;
}

// Holds one open line and one closed shape in the same document and records the notices they post.
// Tests make their changes through act(), then read the undo manager and the posted list to see
// what a change left behind.
class VectorGraphicsObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Groups are opened and closed by act() alone, so one change is one group and a single
        // undo() takes it back whole.
        document->undoManager()->setGroupsByEvent(false);
        adopt(line.get());
        adopt(shape.get());
    }
    // The observers go first: their callbacks append to the posted list, which is declared last
    // and so destroyed before the objects. The objects then let go of the document while it is
    // still alive.
    void TearDown() override
    {
        for (auto& observer : watches) observer->invalidate();
        line->setSupport(nullptr);
        shape->setSupport(nullptr);
    }
    // The document has to be set as support before a setter can register its undo there. A failed
    // assertion here leaves this helper but not SetUp.
    void adopt(KXVectorGraphicsObject* object)
    {
        ASSERT_TRUE(object);
        object->setSupport(document.get());
        // One observer per object, both writing to the same list, so a test sees the notices of
        // line and shape in the order they arrive.
        watches.push_back(KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) {
                // A notice can carry several protocols and gives one entry for each, written as
                // the change number and the protocol name, such as "1 KXGeometryAttribute". The
                // style steps show 1 ahead of the change and 2 after it.
                for (const plat::Protocol* p : *n->attributeProtocolSet())
                    posted.push_back(std::to_string(n->attributeChange()) + " " + p->name());
            },
            KXActualAttributeChanges, nullptr, object, 0));
    }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Runs one change as its own undo group; whether it left a step.
    bool act(const std::function<void()>& change)
    {
        // Earlier history is thrown away so that canUndo() at the end speaks for this change
        // alone. A test that wants to undo must therefore do so before its next act().
        undo()->removeAllActions();
        posted.clear();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        // The group is closed by now. One in which nothing was registered has to count as no step,
        // which is how the tests recognise a change that was skipped.
        return undo()->canUndo();
    }
    // Gives the first associated point of an element in card coordinates. That is the end point
    // for a move or a line; for a curve it would be a control point. The array has three places
    // because a curve fills three.
    plat::Point cardPoint(KXVectorGraphicsObject* object, uint32_t index)
    {
        plat::Point points[3] {};
        object->vg()->quorElementAtIndexAssociatedPoints(index, points);
        return points[0];
    }
    // Asks through the geometry interface, so the rectangle is in card coordinates, unlike the
    // bounds of the path itself, which start at (0, 0).
    plat::Rect frame(KXVectorGraphicsObject* object)
    {
        return plat::query<KXGeometryAttributes>(object)->frameBoundingRect();
    }

    // Declared first and so destroyed last, after the document and the objects that may have left
    // autoreleased values in it.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    // On the card its points are (20, 30), (60, 30) and (60, 50).
    plat::Ref<KXVectorGraphicsObject> line
        = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(openLine().get(), { 20, 30 });
    // On the card its corners run from (200, 100) to (300, 150); the expected points further down
    // are worked out from these.
    plat::Ref<KXVectorGraphicsObject> shape
        = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(closedRectangle().get(), { 200, 100 });
    std::vector<plat::Ref<KXAttributeCallbackObserver>> watches;
    // Cleared by act() only. Notices from undo() and redo() are added to it as well, so a test
    // compares the list before it undoes.
    std::vector<std::string> posted;
};

} // namespace

TEST_F(VectorGraphicsObject, NewObjectsStrokeSolidInBlackAtTheirOrigin)
{
    KXVectorGraphics* model = line->vg();
    ASSERT_TRUE(model->quorLineDashInfo());
    EXPECT_EQ(model->lineDashInfoKey(), "Solid");
    ASSERT_TRUE(model->quorStrokeColor());
    EXPECT_EQ(model->quorStrokeColor()->rgba(), (plat::RGBA { 0, 0, 0, 1 }));
    // The frame is the path's 40 × 20 bounds moved to the origin; the stroke adds nothing to it.
    EXPECT_EQ(frame(line.get()), (plat::Rect { 20, 30, 40, 20 }));
    // Path point (40, 20) plus the origin (20, 30).
    EXPECT_EQ(cardPoint(line.get(), 2), (plat::Point { 60, 50 }));
    EXPECT_EQ(line->size(), (plat::Size { 40, 20 }));
}

// One table drives all setters through the same round: change, undo, redo, then the same value
// again. The rows share one model and leave their new value in place, so a row starts from what
// the rows before it left and their order matters.
TEST_F(VectorGraphicsObject, StyleSettersAreNamedStepsThatUndoAndSkipUnchangedValues)
{
    KXVectorGraphics* model = line->vg();
    auto red = plat::Color::createSRGB(1, 0, 0);
    // The second change sets an equal or nearly equal value and must leave neither a step nor a
    // notice. The value is read as text so that numbers, colours and a missing dash can all be
    // compared in one way.
    struct Case {
        const char* actionName;
        std::function<void()> change, again;
        std::function<std::string()> value;
        std::vector<std::string> notices;
    };
    // Six decimals, which is fine enough to tell the values in the table apart.
    auto number = [](double v) { return std::to_string(v); };
    // The repeated values need not be identical: a width of 3.0012 counts as unchanged against 3,
    // and a miter limit of 4.001 against 4. The smooth style row announces both cap and join
    // because the rows before it left cap 1 and join 2, and both differ from the new 2 and 0.
    const std::vector<Case> cases {
        { "Change Line Width", [&] { model->setQuorLineWidth(3); }, [&] { model->setQuorLineWidth(3.0012); },
            [&] { return number(model->quorLineWidth()); },
            { "1 KXVectorGraphicsLineWidthAttribute", "2 KXVectorGraphicsLineWidthAttribute" } },
        { "Change Line Cap Style", [&] { model->setQuorLineCapStyle(1); }, [&] { model->setQuorLineCapStyle(1); },
            [&] { return number(model->quorLineCapStyle()); },
            { "1 KXVectorGraphicsLineCapStyleAttribute", "2 KXVectorGraphicsLineCapStyleAttribute" } },
        { "Change Line Join Style", [&] { model->setQuorLineJoinStyle(2); }, [&] { model->setQuorLineJoinStyle(2); },
            [&] { return number(model->quorLineJoinStyle()); },
            { "1 KXVectorGraphicsLineJoinStyleAttribute", "2 KXVectorGraphicsLineJoinStyleAttribute" } },
        // Smooth style 0: cap 2 and join 0, cap announced first and last.
        { "Change Line Smooth Style", [&] { model->setQuorLineSmoothStyle(0); },
            [&] { model->setQuorLineSmoothStyle(0); },
            [&] { return number(model->quorLineCapStyle()) + number(model->quorLineJoinStyle()); },
            { "1 KXVectorGraphicsLineCapStyleAttribute", "1 KXVectorGraphicsLineJoinStyleAttribute",
                "2 KXVectorGraphicsLineJoinStyleAttribute", "2 KXVectorGraphicsLineCapStyleAttribute" } },
        { "Change Winding Rule", [&] { model->setQuorWindingRule(1); }, [&] { model->setQuorWindingRule(1); },
            [&] { return number(model->quorWindingRule()); },
            { "1 KXVectorGraphicsWindingRuleAttribute", "2 KXVectorGraphicsWindingRuleAttribute" } },
        { "Change Miter Limit", [&] { model->setQuorMiterLimit(4); }, [&] { model->setQuorMiterLimit(4.001); },
            [&] { return number(model->quorMiterLimit()); },
            { "1 KXVectorGraphicsMiterLimitAttribute", "2 KXVectorGraphicsMiterLimitAttribute" } },
        { "Change Flatness", [&] { model->setQuorFlatness(2); }, [&] { model->setQuorFlatness(2); },
            [&] { return number(model->quorFlatness()); },
            { "1 KXVectorGraphicsFlatnessAttribute", "2 KXVectorGraphicsFlatnessAttribute" } },
        { "Change Line Dash", [&] { model->setExtraLineDashInfo(nullptr); },
            [&] { model->setExtraLineDashInfo(nullptr); },
            [&] { return std::string(model->quorLineDashInfo() ? "dash" : "none"); },
            { "1 KXVectorGraphicsLineDashInfoAttribute", "2 KXVectorGraphicsLineDashInfoAttribute" } },
        { "Set Stroke Color", [&] { model->setQuorStrokeColor(red.get()); },
            [&] { model->setQuorStrokeColor(plat::Color::createSRGB(1, 0, 0).get()); },
            [&] { return model->quorStrokeColor() ? std::to_string(model->quorStrokeColor()->rgba().red) : "-"; },
            { "1 KXVectorGraphicsStrokeColorAttribute", "2 KXVectorGraphicsStrokeColorAttribute" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actionName);
        // Must be read before the change, as undo is measured against it.
        const std::string before = c.value();
        ASSERT_TRUE(act(c.change));
        EXPECT_EQ(undo()->undoActionName(), c.actionName);
        // Compared ahead of undo(), which would append notices of its own.
        EXPECT_EQ(posted, c.notices);
        const std::string after = c.value();
        EXPECT_NE(after, before);
        undo()->undo();
        EXPECT_EQ(c.value(), before);
        undo()->redo();
        EXPECT_EQ(c.value(), after);
        // act() clears the list and the history first, so both checks concern the repeated value
        // and not the redo just before it.
        EXPECT_FALSE(act(c.again));
        EXPECT_TRUE(posted.empty());
    }
    // Smooth style 1: round caps and joins.
    act([&] { model->setQuorLineSmoothStyle(1); });
    EXPECT_EQ(model->quorLineCapStyle(), 1u);
    EXPECT_EQ(model->quorLineJoinStyle(), 1u);
}

TEST_F(VectorGraphicsObject, ElementEditsTakeCardPointsAndKeepTheDrawingInPlace)
{
    KXVectorGraphics* model = shape->vg();
    // The whole path as text, so that undo can be held to restoring all of it and not just the
    // corner that moved.
    const std::string before = extraPathString(*model->path());
    // The square's corner 0 pulled out to the card's (190, 90): the path stays canonical, the
    // frame moves, the far corner stays where it was on the card.
    ASSERT_TRUE(act([&] {
        // Card point (190, 90) is (-10, -10) in the path's own coordinates. To start at (0, 0)
        // again the path shifts by (10, 10), and the frame's origin moves to (190, 90) to make up
        // for it. The far corner becomes (110, 60) in the path and 190 + 110, 90 + 60 = (300, 150)
        // on the card, where it was before.
        model->setQuorPointAtIndexEditingMode({ 190, 90 }, 0, KXVectorGraphicsStraightEditingMode);
    }));
    EXPECT_EQ(undo()->undoActionName(), "Change Control Point Position");
    // The frame moves as part of the edit, so the geometry is announced ahead of anything else.
    EXPECT_EQ(posted.front(), "1 KXGeometryAttribute");
    EXPECT_EQ(model->path()->bounds().origin, (plat::Point { 0, 0 }));
    EXPECT_EQ(frame(shape.get()).origin, (plat::Point { 190, 90 }));
    EXPECT_EQ(cardPoint(shape.get(), 0), (plat::Point { 190, 90 }));
    EXPECT_EQ(cardPoint(shape.get(), 2), (plat::Point { 300, 150 }));
    // The geometry moved with registration off: one step, which undoes the point.
    undo()->undo();
    // A second step here would mean that the frame's move had registered itself apart from the
    // point, and that one undo leaves the path and its frame out of step.
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_EQ(cardPoint(shape.get(), 0), (plat::Point { 200, 100 }));
    EXPECT_EQ(cardPoint(shape.get(), 2), (plat::Point { 300, 150 }));
    EXPECT_EQ(extraPathString(*model->path()), before);

    // Insertion and deletion undo each other.
    const auto count = model->quorElementCount();
    // The point lies above the frame, y 80 against 100, so inserting it also changes the frame.
    // Undo has to take back both, which shows in corner 2 being at (300, 150) again.
    const plat::Point mid[3] = { { 250, 80 }, { 250, 80 }, { 250, 80 } };
    ASSERT_TRUE(act([&] { model->insertQuorElementAssociatedPointsAtIndex(1, mid, 1); }));
    EXPECT_EQ(undo()->undoActionName(), "Insert Element");
    EXPECT_EQ(model->quorElementCount(), count + 1);
    EXPECT_EQ(cardPoint(shape.get(), 1), (plat::Point { 250, 80 }));
    undo()->undo();
    EXPECT_EQ(model->quorElementCount(), count);
    EXPECT_EQ(cardPoint(shape.get(), 2), (plat::Point { 300, 150 }));
    // Removes the corner at (300, 100); the undo must put it back at the same index and the same
    // card point.
    ASSERT_TRUE(act([&] { model->deleteQuorElementAtIndexGlueWithEditingMode(1, 0); }));
    EXPECT_EQ(undo()->undoActionName(), "Delete Element");
    undo()->undo();
    EXPECT_EQ(model->quorElementCount(), count);
    EXPECT_EQ(cardPoint(shape.get(), 1), (plat::Point { 300, 100 }));

    // Indexes that name no element, and unchanged points, leave no step and post nothing.
    const plat::Point points[3] = { { 1, 1 }, { 1, 1 }, { 1, 1 } };
    // The element count itself is the first index past the end. The three setters run inside one
    // group, so a step left by any of them fails the check.
    for (uint32_t index : { count, count + 1, KXVectorGraphics::notFound }) {
        EXPECT_FALSE(act([&] {
            model->setQuorElementAtIndexAssociatedPoints(index, points);
            model->setQuorPointAtIndexEditingMode({ 1, 1 }, index, 1);
            model->deleteQuorElementAtIndexGlueWithEditingMode(index, 0);
        })) << index;
        EXPECT_TRUE(posted.empty());
    }
    // The point goes from card to path coordinates and is compared there with the one already
    // stored; setting a corner to where it stands must come out as no change.
    EXPECT_FALSE(act([&] { model->setQuorPointAtIndexEditingMode(cardPoint(shape.get(), 2), 2, 0); }));
}

TEST_F(VectorGraphicsObject, AppendingAPathLeavesAPureTranslation)
{
    auto more = plat::BezierPath::bezierPath();
    more->moveToPoint({ 0, 0 });
    more->lineToPoint({ 10, 200 });
    // Starts from a frame that doubles the path, so that there is a scale to be lost: path point
    // (40, 20) lies at 2 × 40 + 20, 2 × 20 + 30 = (100, 70) on the card.
    act([&] { plat::query<KXMutableGeometryAttributes>(line.get())->setAffineTransform({ 2, 0, 0, 2, 20, 30 }); });
    // Read before the append, which rewrites both the path and the transform.
    const plat::Point far = cardPoint(line.get(), 2);
    act([&] { line->vg()->appendQuorBezierPath(more.get()); });
    const plat::AffineTransform t = plat::query<KXGeometryAttributes>(line.get())->affineTransform();
    // The offsets are set to 0 so that only the linear part is compared with the default
    // transform: the scale must have gone into the path's points.
    EXPECT_EQ((plat::AffineTransform { t.a, t.b, t.c, t.d, 0, 0 }), plat::AffineTransform {});
    EXPECT_EQ(cardPoint(line.get(), 2), far);
    // The line has elements 0 to 2, so the appended ones are 3 and 4. Their points are taken as
    // card points and arrive unscaled and unmoved.
    EXPECT_EQ(cardPoint(line.get(), 4), (plat::Point { 10, 200 }));
}

TEST_F(VectorGraphicsObject, ChangingThePathTakesItsStrokeAndAnnouncesTheShape)
{
    KXVectorGraphics* model = line->vg();
    // Set outside act() with the plain setter, as the starting state. The rectangle set next comes
    // with a stroke of its own, and the model's 6 has to win over it.
    model->setLineWidth(6);
    ASSERT_TRUE(act([&] { model->setQuorBezierPath(plat::BezierPath::bezierPathWithRect({ 5, 5, 30, 30 }).get()); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Vector Path");
    EXPECT_EQ(model->quorLineWidth(), 6);
    EXPECT_EQ(model->quorDynamicStrokeWidthAdjustmentFactor(), 2u);
    EXPECT_TRUE(line->isQuorShape());
    // The interface follows the path of the moment: the closed rectangle has a background, and
    // after the undo the object is an open line again.
    EXPECT_TRUE(line->queryQuorInterface(KXBackgroundAttributes::protocol()));
    undo()->undo();
    EXPECT_FALSE(line->isQuorShape());
    EXPECT_EQ(model->quorElementCount(), 3u);
    // Paths with points that are not numbers are refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One coordinate that is not a number is enough for refusal. This path has two elements, so
    // the count of 3 below shows that the old path was kept.
    auto bad = plat::BezierPath::bezierPath();
    bad->moveToPoint({ 0, 0 });
    bad->lineToPoint({ nan, 1 });
    EXPECT_FALSE(act([&] { model->setQuorBezierPath(bad.get()); }));
    // The plain setter refuses as well, so the check does not depend on going through the undoable
    // one.
    model->setBezierPath(bad.get());
    EXPECT_EQ(model->quorElementCount(), 3u);
    EXPECT_FALSE(KXVectorGraphics::initWithBezierPath(bad.get()));
    // An empty path gives no model either, so callers of the initialiser must expect null.
    EXPECT_FALSE(KXVectorGraphics::initWithBezierPath(plat::BezierPath::bezierPath().get()));
    // A copy edits a path of its own.
    auto copy = plat::objectCast<KXVectorGraphics>(model->copyObject());
    // Moves a point in the copy, then looks at the same element in the original, in path
    // coordinates. The dash entry, in contrast, is the same object in both.
    copy->setPointAtIndexEditingMode({ 500, 500 }, 2, 0);
    EXPECT_EQ(quorBasePointOfElementAtIndex(*model->path(), 2), (plat::Point { 40, 20 }));
    EXPECT_EQ(copy->lineDashInfo(), model->lineDashInfo());
}

TEST_F(VectorGraphicsObject, TheModelStoresItsDashByCatalogueNameOrWhole)
{
    // Encodes afresh on each call, so a dictionary taken earlier does not follow later changes to
    // the model.
    auto storedModel = [](KXVectorGraphics* model, const EXCodingContext* context = nullptr) {
        return extraDictionaryRepresentationWithCodingContext(model, context).asDictionary();
    };
    KXVectorGraphics* model = line->vg();
    plat::Dictionary d = storedModel(model);
    EXPECT_EQ(d["lineDashInfoKey"], plat::Value("Solid"));
    for (const char* key : { "bezierPath", "dynamicStrokeWidthAdjustmentFactor", "strokeColor-EXMultiRepresentations",
             "canonizingTransform" })
        EXPECT_TRUE(d.contains(key)) << key;
    model->setLineDashInfo(nullptr);
    // No dash is written out as "none" and not left out, because a missing key means something
    // else on loading: the older form without it comes back as "Solid".
    EXPECT_EQ(storedModel(model)["lineDashInfoKey"], plat::Value("none"));
    auto loaded = objectWithExtraDictionary<KXVectorGraphics>(plat::Value(storedModel(model)));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->lineDashInfo());
    EXPECT_EQ(extraPathString(*loaded->path()), extraPathString(*model->path()));

    // A pattern the catalogue lacks is stored whole.
    auto pattern = plat::make<KXVectorGraphicsLineDashInfoObject>();
    // This path is never drawn; it is just the means of handing the dash string to the entry.
    auto carrier = plat::BezierPath::bezierPath();
    const std::string dashes = "5 1";
    setExtraLineDashString(*carrier, &dashes);
    pattern->setPath(carrier.get());
    model->setLineDashInfo(pattern.get());
    d = storedModel(model);
    // The two keys exclude each other: a name if the catalogue knows the entry, the whole entry if
    // not.
    EXPECT_FALSE(d.contains("lineDashInfoKey"));
    EXPECT_TRUE(d.contains("lineDashInfo"));
    // Both forms read back: the whole entry with its lengths, a name as the catalogue's own entry.
    auto reread = objectWithExtraDictionary<KXVectorGraphics>(plat::Value(d));
    ASSERT_TRUE(reread && reread->lineDashInfo());
    EXPECT_EQ(reread->lineDashInfo()->lineDashString(), dashes);
    reread = nullptr;
    auto* named = plat::objectCast<KXVectorGraphicsLineDashInfoObject>(
        KXVectorGraphicsLineDashInfoObjectProvider::sharedProvider()->namedObject("Dash"));
    ASSERT_TRUE(named);
    model->setLineDashInfo(named);
    d = storedModel(model);
    EXPECT_EQ(d["lineDashInfoKey"], plat::Value("Dash"));
    reread = objectWithExtraDictionary<KXVectorGraphics>(plat::Value(d));
    ASSERT_TRUE(reread);
    // Compares the objects and not their lengths: loading by name must give the catalogue's entry
    // itself, not an equal one.
    EXPECT_EQ(reread->lineDashInfo(), named);
    reread = nullptr;
    model->setLineDashInfo(nullptr);

    // Copying a style: the width and the colour only.
    plat::Dictionary style
        = storedModel(model, EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false).get());
    // The class name is written along with the attributes and would make the count three.
    style.remove(EXClassNameKey);
    EXPECT_EQ(style.size(), 2u);
    EXPECT_TRUE(style.contains("quorLineWidth"));

    // The older form ("path", "strokeColor", no dash key) strokes solid.
    plat::Dictionary older;
    older.set(EXClassNameKey, plat::Value("KXVectorGraphics"));
    older.set("isQuorShape", plat::Value(false));
    older.set("path", extraDictionaryRepresentation(openLine().get()));
    loaded = objectWithExtraDictionary<KXVectorGraphics>(plat::Value(older));
    ASSERT_TRUE(loaded && loaded->path());
    // Without a dash key the loader falls back to "Solid", whereas "none" gave no dash above.
    EXPECT_EQ(loaded->lineDashInfoKey(), "Solid");
    EXPECT_EQ(loaded->quorElementCount(), 3u);
}

// Resizing rewrites the path's points. The tolerance is relative: 100.005 against 100 differs by
// 0.00005 of the width, which is below 0.0001, so no step is left.
TEST_F(VectorGraphicsObject, SizeScalesThePathAndNeverCollapsesIt)
{
    const std::string before = extraPathString(*shape->vg()->path());
    auto* size = plat::query<KXMutableSizeAttributes>(shape.get());
    ASSERT_TRUE(size);
    ASSERT_TRUE(act([&] { size->setSize({ 200, 50 }); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Size");
    // The width is doubled and the height stays, so the two directions scale independently.
    EXPECT_EQ(shape->vg()->path()->bounds().size, (plat::Size { 200, 50 }));
    EXPECT_EQ(posted.front(), "1 KXWidthAttribute");
    undo()->undo();
    EXPECT_EQ(extraPathString(*shape->vg()->path()), before);
    // Within 0.0001 of the width: nothing.
    EXPECT_FALSE(act([&] { shape->setSize({ 100.005, 50 }); }));
    // A dimension is never taken to 0 (undo could not bring it back); the other one still changes.
    EXPECT_FALSE(act([&] { shape->setSize({ 0, 50 }); }));
    // The width of 0 is passed over and stays 100, while the height goes from 50 to 100, all in
    // one step.
    ASSERT_TRUE(act([&] { shape->setSize({ 0, 100 }); }));
    EXPECT_EQ(shape->size(), (plat::Size { 100, 100 }));
    undo()->undo();
    EXPECT_EQ(extraPathString(*shape->vg()->path()), before);
}

// A query to the object may be answered by the object or by its model, and some answers depend on
// whether the path is closed. Background and line endings exclude each other: a shape has the
// first, a line the second.
TEST_F(VectorGraphicsObject, InterfacesFollowTheShape)
{
    // The path model answers its own family.
    EXPECT_EQ(line->queryQuorInterface(KXMutableVectorGraphicsAttributes::protocol()), line->vg());
    EXPECT_EQ(line->queryQuorInterface(KXVectorGraphicsAttributes::protocol()), line->vg());
    EXPECT_FALSE(line->queryQuorInterface(KXBackgroundAttributes::protocol()));
    EXPECT_EQ(line->queryQuorInterface(KXLineEndingContainer::protocol()), line.get());
    EXPECT_EQ(shape->queryQuorInterface(KXBackgroundAttributes::protocol()), shape.get());
    EXPECT_FALSE(shape->queryQuorInterface(KXLineEndingContainer::protocol()));
    EXPECT_TRUE(shape->queryQuorInterface(KXStandaloneMutableSizeAttributes::protocol()));
}

TEST_F(VectorGraphicsObject, SolidColourIsTheShapesFillElseTheStroke)
{
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(plat::Color::createSRGB(0, 1, 0));
    // An open line can be given a fill, but it does not count: the solid colour is still the black
    // of the stroke.
    act([&] { line->setBackgroundGraphics(fill.get()); });
    EXPECT_EQ(line->quorSolidColor()->rgba(), (plat::RGBA { 0, 0, 0, 1 }));
    auto blue = plat::Color::createSRGB(0, 0, 1);
    // On a shape this sets fill and stroke together as one named step, so a single undo brings
    // back the black stroke.
    ASSERT_TRUE(act([&] { shape->setQuorSolidColor(blue.get()); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Stroke and Fill Color");
    EXPECT_EQ(shape->quorSolidColor()->rgba(), blue->rgba());
    EXPECT_EQ(shape->strokeColor()->rgba(), blue->rgba());
    undo()->undo();
    EXPECT_EQ(shape->strokeColor()->rgba(), (plat::RGBA { 0, 0, 0, 1 }));
}

TEST_F(VectorGraphicsObject, AFlatShapeLeavesItsThumbnailEmpty)
{
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(plat::Color::createSRGB(1, 0, 0));
    // All points have y 0, so the path has no height, yet it is closed and still counts as a shape
    // with a background.
    auto flat = plat::BezierPath::bezierPath();
    flat->moveToPoint({ 0, 0 });
    flat->lineToPoint({ 50, 0 });
    flat->lineToPoint({ 80, 0 });
    quorClosePath(*flat);
    // The first round uses the normal rectangle and shows that a thumbnail does get drawn; without
    // it the empty result of the second round would prove little.
    for (bool isFlat : { false, true }) {
        SCOPED_TRACE(isFlat);
        if (isFlat) shape->vg()->setBezierPath(flat.get());
        act([&] { shape->setBackgroundGraphics(fill.get()); });
        // Drops a thumbnail kept from before, so the next call has to make one for the current
        // path and fill.
        shape->setBackgroundThumbnail(nullptr);
        plat::Ref<plat::PlatformImage> thumbnail = shape->quorBackgroundThumbnailForSize({ 16, 8 });
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->size(), (plat::Size { 16, 8 }));
        // Even the flat path gives an image of the requested size, not null; it just has no
        // representation in it.
        EXPECT_EQ(thumbnail->bestRepresentation() == nullptr, isFlat);
    }
}

TEST_F(VectorGraphicsObject, CurvesAndShapesStoreAsVectorGraphicsObjects)
{
    // Both subclasses are written under the base class's name, so reading them back gives a plain
    // vector graphics object and their own class is not kept.
    for (const plat::Class* cls : { &KXCurveObject::classObject(), &KXShapeObject::classObject() }) {
        auto object = plat::objectCast<KXVectorGraphicsObject>(KXNode::rootNodeWithChildrenSupport(*cls, {}, nullptr));
        ASSERT_TRUE(object);
        object->setBezierPath(openLine().get());
        plat::Value stored = extraDictionaryRepresentation(object.get());
        EXPECT_EQ(stored.asDictionary()[EXClassNameKey], plat::Value("KXVectorGraphicsObject"));
        // Asks for the general node class, so the stored class name decides what is created.
        plat::Ref<plat::Object> read = objectWithExtraDictionary(KXNode::classObject(), stored);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->className(), "KXVectorGraphicsObject");
    }
}

TEST_F(VectorGraphicsObject, ExchangeSettingsWriteTheColourAndReadOnlySoundValues)
{
    act([&] { line->vg()->setQuorLineWidth(2.25); });
    const double red[4] = { 1, 0, 0, 1 };
    line->setStrokeColor(
        plat::Color::create(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB), red).get());
    KXXMLElement element { "objImage", {}, {} };
    line->storeLocalPropertiesInXMLElementRepresentation(element, nullptr);
    // The element name has to match letter for letter, here and in the elements built by hand
    // below.
    const KXXMLElement* settings = element.firstChild("vectorGrpahicsSettings");
    ASSERT_TRUE(settings);
    // One decimal is written. 2.25 is exactly halfway and exact in binary, so it rounds to the
    // even digit, 2.2 and not 2.3; a width can lose precision on its way through the exchange.
    EXPECT_EQ(*settings->attribute("lineWidth"), "2.2");
    ASSERT_TRUE(settings->firstChild("outlineColor"));
    const std::string* color = settings->firstChild("outlineColor")->attribute("color");
    ASSERT_TRUE(color);
    EXPECT_EQ(*color, "1.00000000,0.00000000,0.00000000,1.00000000");
    EXPECT_TRUE(settings->firstChild("borderPath"));

    // Read back through the undoable setters; unsound values are not set.
    struct Case {
        const char *width, *color;
        double expectedWidth;
        bool colourKept, colourNone;
    };
    // The first row is sound and both values are taken. In the others the width is infinite, not a
    // number or negative, and 2.25 stays. Their colours end in three ways: "1e9,nan,0" leaves the
    // red in place, "0,0" leaves no stroke colour, and the 2 in "2,0.5,0,1" must not come through
    // above 1.
    for (const Case& c : { Case { "4.0", "0.00000000,0.00000000,1.00000000,1.00000000", 4, false, false },
             Case { "-inf", "1e9,nan,0", 2.25, true, false }, Case { "nan", "0,0", 2.25, false, true },
             Case { "-3", "2,0.5,0,1", 2.25, false, false } }) {
        SCOPED_TRACE(c.width);
        // Each round starts again from 2.25 and red, since the row before may have changed either.
        line->vg()->setLineWidth(2.25);
        line->setStrokeColor(plat::Color::createSRGB(1, 0, 0).get());
        KXXMLElement read { "objImage", {}, {} };
        KXXMLElement readSettings { "vectorGrpahicsSettings", { { "lineWidth", c.width } }, {} };
        readSettings.children.push_back({ "outlineColor", { { "color", c.color } }, {} });
        read.children.push_back(readSettings);
        act([&] { line->importLocalPropertiesFromXMLElementRepresentation(read, nullptr); });
        EXPECT_EQ(line->vg()->quorLineWidth(), c.expectedWidth);
        plat::Color* now = line->strokeColor();
        if (c.colourNone) {
            EXPECT_FALSE(now);
        } else {
            ASSERT_TRUE(now);
            const plat::RGBA rgba = now->rgba();
            // Holds for any colour that is left, whether it was kept or read: no component outside
            // the range may reach the model.
            EXPECT_TRUE(std::isfinite(rgba.red) && rgba.red <= 1 && rgba.green <= 1);
            if (c.colourKept) {
                EXPECT_EQ(rgba.red, 1);
            }
        }
    }
}

TEST_F(VectorGraphicsObject, ExportedPathsAreSharedMediaThatImportsBack)
{
    // The same path as the line's but at another origin, so that the two objects differ in
    // position alone.
    auto twin = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(openLine().get(), { 0, 0 });
    ASSERT_TRUE(twin);
    // One context serves all three exports, so equal paths can be recognised across objects.
    auto context = plat::make<KXiPadExportContext>();
    auto refIdOf = [&](KXVectorGraphicsObject* object) {
        KXXMLElement element { "objImage", {}, {} };
        object->storeLocalPropertiesInXMLElementRepresentation(element, context.get());
        const KXXMLElement* border = element.firstChild("vectorGrpahicsSettings")->firstChild("borderPath");
        // Gives an empty string when the path was not written as a reference, so the check for a
        // non-empty id covers that case too.
        return border && border->attribute("refId") ? *border->attribute("refId") : std::string();
    };
    const std::string first = refIdOf(line.get());
    EXPECT_FALSE(first.empty());
    // The position is no part of the stored path: the line at (20, 30) and its twin at (0, 0)
    // share one media item.
    EXPECT_EQ(refIdOf(twin.get()), first);
    EXPECT_NE(refIdOf(shape.get()), first);

    // The shape takes the line's path from the media item.
    KXXMLElement read { "objImage", {}, {} };
    // Holds nothing but the reference. No context is passed to the import either, so the path has
    // to be found by its id.
    read.children.push_back({ "vectorGrpahicsSettings", {}, { { "borderPath", { { "refId", first } }, {} } } });
    act([&] { shape->importLocalPropertiesFromXMLElementRepresentation(read, nullptr); });
    EXPECT_EQ(extraPathString(*shape->vg()->path()), extraPathString(*line->vg()->path()));
    // The imported path is open, so the object stops being a shape.
    EXPECT_FALSE(shape->isQuorShape());
}

// A catalogue entry is stored by its name and read back as the same entry; its lengths are
// multiples of the line width, also after the width changes.
TEST_F(VectorGraphicsObject, CatalogueDashesAreStoredByNameAndScaledByTheWidth)
{
    auto provider = plat::make<KXVectorGraphicsLineDashInfoObjectProvider>();
    auto dash = plat::make<KXVectorGraphicsLineDashInfoObject>();
    auto carrier = plat::BezierPath::bezierPath();
    const std::string lengths = "3 2";
    setExtraLineDashString(*carrier, &lengths);
    dash->setPath(carrier.get());
    provider->addNamedInfoObject("Dash", dash.get());
    // Has to stay in scope for the whole test, as saving and loading both look the entry up in the
    // shared provider.
    KXInfoObjectProvider::ScopedSharedProvider scoped(
        KXVectorGraphicsLineDashInfoObjectProvider::classObject(), provider.get());

    KXVectorGraphics* model = line->vg();
    act([&] { model->setQuorLineWidth(4); });
    ASSERT_TRUE(act([&] { model->setExtraLineDashInfo(dash.get()); }));
    // The lengths 3 and 2 times the width 4.
    EXPECT_EQ(model->path()->lineDashPattern(), (std::vector<double> { 12, 8 }));
    act([&] { model->setQuorLineWidth(2); });
    // Worked out anew from the entry's own 3 and 2, giving 6 and 4; scaling the old 12 and 8 by
    // the new width would give 24 and 16.
    EXPECT_EQ(model->path()->lineDashPattern(), (std::vector<double> { 6, 4 }));

    plat::Value stored = extraDictionaryRepresentation(model);
    EXPECT_EQ(stored.asDictionary()["lineDashInfoKey"], plat::Value("Dash"));
    auto loaded = objectWithExtraDictionary<KXVectorGraphics>(stored);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->lineDashInfo(), dash.get());
    // The loaded path has its lengths already multiplied by the stored width of 2, without a
    // setter being called after loading.
    EXPECT_EQ(loaded->path()->lineDashPattern(), (std::vector<double> { 6, 4 }));
    // A name the catalogue lacks leaves no pattern.
    plat::Dictionary unknown = stored.asDictionary();
    unknown.set("lineDashInfoKey", plat::Value("NoSuchDash"));
    loaded = objectWithExtraDictionary<KXVectorGraphics>(plat::Value(unknown));
    ASSERT_TRUE(loaded);
    // An unknown name ends up like "none", not like a missing key, which would have given "Solid".
    EXPECT_FALSE(loaded->lineDashInfo());
    loaded = nullptr;
    // The model lets go of the entry while the provider that holds it is still the shared one.
    act([&] { model->setExtraLineDashInfo(nullptr); });
}
