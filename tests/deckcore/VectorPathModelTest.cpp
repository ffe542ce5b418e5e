// The vector path model's geometry helpers: smoothing handles, connections and resizing.
#include "deckcore/pictures/KXVectorGraphics.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

plat::Ref<KXVectorGraphics> modelWithRect(plat::Rect rect)
{
    auto model = plat::make<KXVectorGraphics>();
    model->setBezierPath(plat::BezierPath::bezierPathWithRect(rect).get());
    return model;
}

} // namespace

TEST(VectorPathModel, SmoothingHandlesRunAlongTheChordOfTheNeighbours)
{
    struct Case {
        plat::Point a, b, c;
    };
    for (const Case& k : { Case { { 0, 0 }, { 100, 0 }, { 50, 50 } }, Case { { 3, 7 }, { 41, -12 }, { 10, 30 } },
             Case { { -20, 5 }, { 60, 90 }, { 70, 10 } } }) {
        plat::Point h1, h2;
        KXVectorGraphics::tangentPoint1Point2ForThreePoints(&h1, &h2, k.a, k.b, k.c);
        const double cross = (h2.x - h1.x) * (k.b.y - k.a.y) - (h2.y - h1.y) * (k.b.x - k.a.x);
        EXPECT_NEAR(cross, 0, 1e-3 * std::hypot(k.b.x - k.a.x, k.b.y - k.a.y)) << k.c.x << "," << k.c.y;
        // The incoming handle lies on A's side of the anchor, the outgoing one on B's.
        EXPECT_LE((h1.x - k.c.x) * (k.b.x - k.a.x) + (h1.y - k.c.y) * (k.b.y - k.a.y), 0);
        EXPECT_GE((h2.x - k.c.x) * (k.b.x - k.a.x) + (h2.y - k.c.y) * (k.b.y - k.a.y), 0);
    }
    // The chord of 100 shared equally, each handle 0.4 of its share.
    plat::Point h1, h2;
    KXVectorGraphics::tangentPoint1Point2ForThreePoints(&h1, &h2, { 0, 0 }, { 100, 0 }, { 50, 50 });
    EXPECT_NEAR(h1.x, 30, 1e-4);
    EXPECT_NEAR(h1.y, 50, 1e-4);
    EXPECT_NEAR(h2.x, 70, 1e-4);
    EXPECT_NEAR(h2.y, 50, 1e-4);
    // Coincident anchors: both handles at the anchor, finite.
    KXVectorGraphics::tangentPoint1Point2ForThreePoints(&h1, &h2, { 5, 5 }, { 5, 5 }, { 5, 5 });
    EXPECT_EQ(h1, (plat::Point { 5, 5 }));
    EXPECT_EQ(h2, (plat::Point { 5, 5 }));
    // Either out-pointer may be missing.
    KXVectorGraphics::tangentPoint1Point2ForThreePoints(nullptr, &h2, { 0, 0 }, { 100, 0 }, { 50, 50 });
    EXPECT_NEAR(h2.x, 70, 1e-4);
}

TEST(VectorPathModel, ConnectionsFollowInsertedAndRemovedElements)
{
    plat::AutoreleasePool pool;
    auto model = plat::make<KXVectorGraphics>();
    EXPECT_EQ(model->connectedIndexesForElementIndex(2), nullptr);
    model->connectElementIndexToElemenAtIndex(5, 2);
    model->connectElementIndexToElemenAtIndex(6, 2);
    model->connectElementIndexToElemenAtIndex(1, 4);
    // An element inserted at 3 moves every index from 3 on.
    model->shiftConnectedElementsFromIndexWithOffset(3, 1);
    ASSERT_NE(model->connectedIndexesForElementIndex(2), nullptr);
    EXPECT_EQ(*model->connectedIndexesForElementIndex(2), (KXVectorGraphics::IndexSet { 6, 7 }));
    ASSERT_NE(model->connectedIndexesForElementIndex(5), nullptr);
    EXPECT_EQ(*model->connectedIndexesForElementIndex(5), (KXVectorGraphics::IndexSet { 1 }));
    EXPECT_EQ(model->connectedIndexesForElementIndex(4), nullptr);
    EXPECT_EQ(model->connectedChildElementIndexes(), (KXVectorGraphics::IndexSet { 1, 6, 7 }));
    // Disconnected from one master, or from every master.
    model->disconnectElementIndexFromElementAtIndex(6, 5);
    EXPECT_EQ(*model->connectedIndexesForElementIndex(2), (KXVectorGraphics::IndexSet { 6, 7 }));
    model->connectElementIndexToElemenAtIndex(6, 5);
    model->disconnectElementIndexFromElementAtIndex(6, KXVectorGraphics::notFound);
    EXPECT_EQ(*model->connectedIndexesForElementIndex(2), (KXVectorGraphics::IndexSet { 7 }));
    EXPECT_EQ(*model->connectedIndexesForElementIndex(5), (KXVectorGraphics::IndexSet { 1 }));
    EXPECT_EQ(model->connectedChildElementIndexes(), (KXVectorGraphics::IndexSet { 1, 7 }));

    // A shape's closing segment, close and trailing move; nothing for fewer than three elements.
    auto shape = modelWithRect({ 0, 0, 10, 10 });
    const auto count = uint32_t(shape->path()->elementCount());
    EXPECT_EQ(shape->staticallyConnectedElementIndexes(), (std::pair { count - 3, uint32_t(3) }));
    auto line = plat::BezierPath::bezierPath();
    line->moveToPoint({ 0, 0 });
    line->lineToPoint({ 10, 0 });
    model->setBezierPath(line.get());
    EXPECT_FALSE(model->staticallyConnectedElementIndexes());
}

TEST(VectorPathModel, ResizingScalesAboutTheOriginAndNeverCollapsesADimension)
{
    plat::AutoreleasePool pool;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        plat::Size wanted, expected;
    };
    for (const Case& k : {
             Case { { 200, 100 }, { 200, 100 } },
             Case { { 100.04, 50 }, { 100, 50 } }, // within the fuzzy tolerance: unchanged
             Case { { 0, 50 }, { 100, 50 } }, // a dimension is never set to 0
             Case { { 0, 100 }, { 100, 100 } }, // …but the other one still changes
             Case { { -5, 50 }, { 100, 50 } },
             Case { { nan, 25 }, { 100, 25 } },
             Case { { inf, inf }, { 100, 50 } },
         }) {
        auto model = modelWithRect({ 0, 0, 100, 50 });
        model->setSize(k.wanted);
        const plat::Rect bounds = model->path()->bounds();
        EXPECT_NEAR(bounds.size.width, k.expected.width, 1e-9) << k.wanted.width << " × " << k.wanted.height;
        EXPECT_NEAR(bounds.size.height, k.expected.height, 1e-9) << k.wanted.width << " × " << k.wanted.height;
        EXPECT_EQ(bounds.origin, (plat::Point { 0, 0 }));
    }
    // An empty model has no size and keeps none.
    auto empty = plat::make<KXVectorGraphics>();
    EXPECT_EQ(empty->size(), (plat::Size { 0, 0 }));
    empty->setSize({ 10, 10 });
    EXPECT_EQ(empty->size(), (plat::Size { 0, 0 }));
}

namespace {

// A closed square drawn as the editors close a path: the last line back to the start, the close
// and the trailing move.
plat::Ref<KXVectorGraphics> closedSquare()
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 0, 0 });
    path->lineToPoint({ 10, 0 });
    path->lineToPoint({ 10, 10 });
    path->lineToPoint({ 0, 10 });
    quorClosePath(*path);
    auto model = plat::make<KXVectorGraphics>();
    model->setBezierPath(path.get());
    return model;
}

plat::Point basePoint(KXVectorGraphics* model, size_t index)
{
    return quorBasePointOfElementAtIndex(*model->path(), index);
}

} // namespace

TEST(VectorPathModel, MovingAShapesFirstPointMovesItsClosingSegmentAndTrailingMove)
{
    plat::AutoreleasePool pool;
    auto model = closedSquare();
    ASSERT_TRUE(isQuorLastContourClosed(*model->path()));
    const size_t count = model->path()->elementCount();
    plat::Point points[3] = { { -5, -5 }, { -5, -5 }, { -5, -5 } };
    model->setElementAtIndexAssociatedPoints(0, points);
    EXPECT_EQ(model->path()->elementCount(), count);
    EXPECT_EQ(basePoint(model.get(), count - 3), basePoint(model.get(), 0));
    EXPECT_EQ(basePoint(model.get(), count - 1), basePoint(model.get(), 0));
    // Canonized: the moved corner is the new origin, the square's far corner 15 away.
    EXPECT_EQ(basePoint(model.get(), 0), (plat::Point { 0, 0 }));
    EXPECT_EQ(basePoint(model.get(), 2), (plat::Point { 15, 15 }));
}

TEST(VectorPathModel, SmoothingAMovedPointCurvesItsNeighboursWithHandlesAlongTheChord)
{
    plat::AutoreleasePool pool;
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 0, 0 });
    for (plat::Point p :
        { plat::Point { 20, 0 }, plat::Point { 40, 10 }, plat::Point { 60, 0 }, plat::Point { 80, 0 } })
        path->lineToPoint(p);
    auto model = plat::make<KXVectorGraphics>();
    model->setBezierPath(path.get());
    model->setPointAtIndexEditingMode({ 40, 30 }, 2, KXVectorGraphicsSmoothEditingMode);
    for (size_t i = 1; i <= 4; ++i)
        EXPECT_EQ(model->path()->elementAtIndex(i), plat::BezierPathElement::CurveTo) << "element " << i;
    plat::Point incoming[3], outgoing[3];
    quorElementAtIndexAssociatedPoints(*model->path(), 2, incoming);
    quorElementAtIndexAssociatedPoints(*model->path(), 3, outgoing);
    const plat::Point a = basePoint(model.get(), 1), b = basePoint(model.get(), 3);
    const plat::Point h1 = incoming[2], h2 = outgoing[1];
    EXPECT_NEAR((h2.x - h1.x) * (b.y - a.y) - (h2.y - h1.y) * (b.x - a.x), 0, 1e-3);
    EXPECT_NE(h1, h2);
    // Straight mode turns them back into lines.
    model->applyEditingModeToElementsInRange(KXVectorGraphicsStraightEditingMode, 1, 3);
    for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(model->path()->elementAtIndex(i), plat::BezierPathElement::LineTo);
}

// Element setters given an index that names no element change nothing.
TEST(VectorPathModel, IndexesPastTheElementsChangeNothing)
{
    plat::AutoreleasePool pool;
    auto model = closedSquare();
    const std::string before = extraPathString(*model->path());
    const auto count = uint32_t(model->path()->elementCount());
    for (uint32_t index : { count, count + 1, KXVectorGraphics::notFound }) {
        plat::Point points[3] = { { 3, 3 }, { 3, 3 }, { 3, 3 } };
        model->setElementAtIndexAssociatedPoints(index, points);
        model->setPointAtIndexEditingMode({ 3, 3 }, index, KXVectorGraphicsSmoothEditingMode);
        model->setElementTypeAtIndex(2, index);
        plat::Point read[3] = { { 7, 7 } };
        EXPECT_EQ(model->quorElementAtIndexAssociatedPoints(index, read), KXVectorGraphicsNoElement);
        EXPECT_EQ(read[0], (plat::Point { 7, 7 }));
        EXPECT_EQ(extraPathString(*model->path()), before) << "index " << index;
    }
}

TEST(VectorPathModel, InsertingAndDeletingElements)
{
    plat::AutoreleasePool pool;
    // Points inserted into a path without elements: a move first, then segments after it.
    auto model = plat::make<KXVectorGraphics>();
    model->setBezierPath(plat::BezierPath::bezierPath().get());
    model->insertPointAtIndexEditingMode({ 0, 0 }, 0, KXVectorGraphicsStraightEditingMode);
    model->insertPointAtIndexEditingMode({ 10, 0 }, 1, KXVectorGraphicsStraightEditingMode);
    model->insertPointAtIndexEditingMode({ 20, 0 }, 2, KXVectorGraphicsStraightEditingMode);
    EXPECT_EQ(extraPathString(*model->path()), "M 0.000000 0.000000 L 10.000000 0.000000 L 20.000000 0.000000");
    // Inserting before element 1 shifts the connections from 1 on.
    model->connectElementIndexToElemenAtIndex(2, 1);
    const plat::Point points[3] = { { 5, 5 }, { 5, 5 }, { 5, 5 } };
    model->insertElementAssociatedPointsAtIndex(1, points, 1);
    EXPECT_EQ(extraPathString(*model->path()),
        "M 0.000000 0.000000 L 5.000000 5.000000 L 10.000000 0.000000 L 20.000000 0.000000");
    ASSERT_NE(model->connectedIndexesForElementIndex(2), nullptr);
    EXPECT_EQ(*model->connectedIndexesForElementIndex(2), (KXVectorGraphics::IndexSet { 3 }));
    // Past the count nothing is inserted; the first move is never deleted.
    model->insertElementAssociatedPointsAtIndex(1, points, 9);
    model->deleteElementAtIndexGlueWithEditingMode(0, KXVectorGraphicsStraightEditingMode);
    model->deleteElementAtIndexGlueWithEditingMode(9, KXVectorGraphicsStraightEditingMode);
    EXPECT_EQ(extraPathString(*model->path()),
        "M 0.000000 0.000000 L 5.000000 5.000000 L 10.000000 0.000000 L 20.000000 0.000000");
    // Deleting glues the next element to the previous anchor and forgets the deleted child.
    model->deleteElementAtIndexGlueWithEditingMode(3, KXVectorGraphicsStraightEditingMode);
    EXPECT_EQ(extraPathString(*model->path()), "M 0.000000 0.000000 L 5.000000 5.000000 L 10.000000 0.000000");
    EXPECT_EQ(model->connectedChildElementIndexes(), (KXVectorGraphics::IndexSet {}));
    // A two-element path loses its last element and keeps its move.
    model->deleteElementAtIndexGlueWithEditingMode(2, KXVectorGraphicsStraightEditingMode);
    model->deleteElementAtIndexGlueWithEditingMode(1, KXVectorGraphicsStraightEditingMode);
    EXPECT_EQ(extraPathString(*model->path()), "M 0.000000 0.000000");
    // A model without a path ignores point insertion.
    auto pathless = plat::make<KXVectorGraphics>();
    pathless->insertPointAtIndexEditingMode({ 1, 1 }, 0, KXVectorGraphicsStraightEditingMode);
    EXPECT_EQ(pathless->path(), nullptr);
}
