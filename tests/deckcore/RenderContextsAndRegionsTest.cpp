// Presentation contexts, regions and the hit-test functions.
#include "deckcore/render/KXHitTest.h"
#include "deckcore/render/KXPresentationContext.h"
#include "deckcore/render/KXRegion.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The expected answers for one context. The rows are filled by position, so a field moved or
// inserted here shifts the columns of the whole table, and the compiler accepts it while the
// values are still bools.
struct ContextRow {
    plat::Ref<KXPresentationContext> context;
    bool interactive, userActions, ownActions, editing, printing;
    int quality;
    bool uiObjects;
};

} // namespace

TEST(PresentationContexts, AnswerTheirKindsCapabilities)
{
    // Each row holds a reference to its context, which keeps the context alive through the loop
    // below.
    const ContextRow rows[] = {
        { KXPresentationContext::presentationContext(), false, false, false, false, false, 0, false },
        { KXEditingContext::presentationContext(), false, false, false, true, false, 2, false },
        { KXPlaybackContext::presentationContext(), true, true, true, false, false, 2, false },
        { KXPrintingContext::presentationContext(), false, false, false, false, true, 2, false },
        { KXSlideshowContext::presentationContext(), false, false, true, false, false, 2, false },
        { KXPreviewContext::presentationContext(), false, false, false, true, false, 2, false },
        { KXThumbnailContext::presentationContext(), false, false, false, true, false, 1, false },
        { KXPlayerPreviewContext::presentationContext(), false, false, false, false, false, 1, false },
        { KXUIObjectsPreviewContext::presentationContext(), false, false, false, true, false, 2, true },
    };
    for (const ContextRow& row : rows) {
        // The identifier names the failing row, since the expectations themselves are the same for
        // each context.
        SCOPED_TRACE(row.context->contextIdentifier());
        EXPECT_EQ(row.context->isInteractive(), row.interactive);
        EXPECT_EQ(row.context->supportsUserActions(), row.userActions);
        EXPECT_EQ(row.context->supportsOwnActions(), row.ownActions);
        EXPECT_EQ(row.context->allowsEditing(), row.editing);
        EXPECT_EQ(row.context->isPrinting(), row.printing);
        EXPECT_EQ(row.context->renderQuality(), row.quality);
        EXPECT_EQ(row.context->isUIObjectsContext(), row.uiObjects);
    }
    // Both references are held at once, so the second context cannot be given the first one's
    // address and the inequality below is meaningful. Instances are separate while the identifier
    // belongs to the class.
    auto first = KXPlaybackContext::presentationContext(), second = KXPlaybackContext::presentationContext();
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->contextIdentifier(), "KXPlaybackContext");
    EXPECT_EQ(second->contextIdentifier(), first->contextIdentifier());
}

TEST(Regions, EmptyRegionsOwnNothingAndStayEmptyUnderIntersection)
{
    auto empty = KXRegion::region();
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_TRUE(plat::rectEqualToRect(empty->boundingRect(), plat::Rect {}));
    // An empty region has no approximation at all, which differs from having an empty rectangle as
    // one.
    EXPECT_FALSE(empty->rectApproximation().has_value());

    auto growing = KXMutableRegion::region();
    // Intersecting nothing with a rectangle must not bring that rectangle in; the region can still
    // grow through addRect afterwards.
    growing->intersectRect({ 0, 0, 10, 10 });
    EXPECT_TRUE(growing->isEmpty());
    growing->addRect({ 1, 2, 3, 4 });
    EXPECT_FALSE(growing->isEmpty());
}

TEST(Regions, LinesAndOutlinesGrowByTheirThickness)
{
    // The points run from the larger to the smaller, and the bounds still come out with a positive
    // size. Each side grows by the full thickness, not half of it: 0 - 2 = -2 and 10 + 2 = 12,
    // hence a width of 14.
    auto line = KXRegion::regionWithLineFromPointToPointStrokeThickness({ 10, 10 }, { 0, 0 }, 2);
    EXPECT_TRUE(plat::rectEqualToRect(line->boundingRect(), { -2, -2, 14, 14 }));

    auto outline = KXRegion::regionWithRectOutlineStrokeThickness({ 0, 0, 10, 10 }, 1);
    // Probes with a tiny square in place of a point. At (5, 10.9) it ends at 10.91, still inside
    // the band that reaches 11 for a thickness of 1, while (5, 5) falls in the hollow middle.
    auto holds = [&](double x, double y) { return outline->intersectsRect({ x, y, 0.01, 0.01 }); };
    EXPECT_TRUE(holds(-1, 5));
    EXPECT_TRUE(holds(5, 10.9));
    EXPECT_FALSE(holds(5, 5));
}

TEST(Regions, CopiesOfImmutableRegionsAreTheRegionAndCopiesOfMutableOnesAreSnapshots)
{
    auto fixed = KXRegion::regionWithRect({ 0, 0, 5, 5 });
    // A region that cannot change can be shared, so the copy is the same object.
    EXPECT_EQ(fixed->copyRegion().get(), fixed.get());

    auto changing = KXMutableRegion::regionWithRect({ 0, 0, 5, 5 });
    auto snapshot = changing->copyRegion();
    EXPECT_FALSE(snapshot->isKindOf<KXMutableRegion>());
    // Equality is checked before the region changes, because it compares the areas as they are
    // now. A snapshot sharing its area with the original would afterwards reach to 21.
    EXPECT_TRUE(snapshot->isEqualToRegion(changing.get()));
    changing->addRect({ 20, 20, 1, 1 });
    EXPECT_TRUE(plat::rectEqualToRect(snapshot->boundingRect(), { 0, 0, 5, 5 }));
}

TEST(Regions, UnusableNumbersLeaveNoArea)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto region = KXMutableRegion::regionWithRect({ nan, 0, 10, 10 });
    EXPECT_TRUE(region->isEmpty());
    // addRect returns the region, so calls can be chained. The second rectangle is finite but far
    // too large, and it is dropped just like the infinite one.
    region->addRect({ 0, 0, inf, 10 })->addRect({ 0, 0, 1e300, 1 });
    EXPECT_TRUE(region->isEmpty());
    // A usable rectangle goes in first, so the region has an area that the NaN transform must
    // remove.
    region->addRect({ 0, 0, 10, 10 })->applyAffineTransform({ nan, 0, 0, 1, 0, 0 });
    EXPECT_TRUE(region->isEmpty());
    // The all-zero transform sends every point to the origin. Only a probe far from there is
    // checked, so the test leaves open whether the region counts as empty.
    region->addRect({ 0, 0, 10, 10 })->applyAffineTransform({ 0, 0, 0, 0, 0, 0 });
    region->intersectRect({ 0, 0, inf, inf });
    EXPECT_FALSE(region->intersectsRect({ 50, 50, 1, 1 }));
}

namespace {

struct HitRow {
    const char* what;
    // A plain function pointer, so the lambdas used in the rows must not capture anything.
    bool (*test)(float x, float y);
    float x, y;
    bool hit;
};

} // namespace

TEST(HitTests, ToleranceEllipsesAroundPointsSegmentsAndRectangles)
{
    // With tolerances 2 and 1 the area is x²/4 + y² ≤ 1. The point (2, 0) gives exactly 1 and
    // hits; (2, 1) gives 2 and misses, though a box of the same extent would include it.
    auto point = [](float x, float y) { return KXHitTestPoint(0, 0, x, y, 2, 1); };
    auto segment = [](float x, float y) { return KXHitTestLineSegment(0, 0, 10, 0, x, y, 1, 1); };
    // Corners are rounded by the tolerance: at 10.7 the distance squared is 0.49 + 0.49 = 0.98, a
    // hit, and at 10.8 it is 0.64 + 0.64 = 1.28, a miss.
    auto rectangle = [](float x, float y) { return KXHitTestRectangle({ 0, 0, 10, 10 }, { x, y }, { 1, 1 }); };
    auto exact = [](float x, float y) { return KXHitTestPoint(3, 4, x, y, 0, 0); };
    // (5, 6) lies about 0.71 from the diagonal, within the tolerance of 1; (12, 12) lies on its
    // extension but about 2.83 past the end.
    auto sloped = [](float x, float y) { return KXHitTestLineSegment(0, 0, 10, 10, x, y, 1, 1); };
    auto line = [](float x, float y) { return KXHitTestLine(0, 0, 10, 10, x, y, 1, 1); };
    const HitRow rows[] = {
        { "point on the ellipse", point, 2, 0, true },
        { "point outside the ellipse", point, 2, 1, false },
        { "exact point within the relative tolerance", exact, 3.001f, 4, true },
        { "exact point beyond it", exact, 3.01f, 4, false },
        { "segment side", segment, 5, 0.9f, true },
        { "segment end ellipse", segment, 10.5f, 0, true },
        { "past the segment end", segment, 11.5f, 0, false },
        { "sloped segment middle", sloped, 5, 6, true },
        { "sloped segment past its end", sloped, 12, 12, false },
        { "the infinite line goes on", line, 12, 12, true },
        { "rounded corner", rectangle, 10.7f, 10.7f, true },
        { "beyond the rounded corner", rectangle, 10.8f, 10.8f, false },
        { "inside", rectangle, 5, 5, true },
    };
    for (const HitRow& row : rows) EXPECT_EQ(row.test(row.x, row.y), row.hit) << row.what;
}

TEST(HitTests, ParallelogramsFollowTheirTransform)
{
    // An axis-aligned image is a rectangle; a sheared one is tested against its slanted edges.
    EXPECT_TRUE(KXHitTestParallelogram({ 10, 10 }, { 2, 0, 0, 1, 5, 5 }, { 24, 10 }, { 0.5, 0.5 }));
    // The transform maps the 10 by 10 size to x from 5 to 25 and y from 5 to 15, so 26 is 1
    // outside, more than the 0.5 allowed.
    EXPECT_FALSE(KXHitTestParallelogram({ 10, 10 }, { 2, 0, 0, 1, 5, 5 }, { 26, 10 }, { 0.5, 0.5 }));
    const plat::AffineTransform shear { 1, 0, 1, 1, 0, 0 }; // (0,0) (10,0) (20,10) (10,10)
    EXPECT_TRUE(KXHitTestParallelogram({ 10, 10 }, shear, { 15, 8 }, { 0.1f, 0.1f }));
    // At y = 8 the slanted shape covers x from 8 to 18. The point at 2 is inside the bounding box
    // but outside the shape.
    EXPECT_FALSE(KXHitTestParallelogram({ 10, 10 }, shear, { 2, 8 }, { 0.1f, 0.1f }));
    EXPECT_TRUE(KXHitTestParallelogram({ 10, 10 }, shear, { 5.3, 5 }, { 0.5, 0.5 }));
    // Degenerate and broken transforms and tolerances answer without failing.
    EXPECT_FALSE(KXHitTestPoint(0, 0, 1, 1, NAN, NAN));
    (void)KXHitTestLineSegment(0, 0, INFINITY, 0, 5, 0, 1, 1); // any answer, no fault
    EXPECT_FALSE(KXHitTestRectangle({ 0, 0, 10, 10 }, { 20, 20 }, { NAN, 1 }));
    // The square of 1e30 is beyond the range of a float, yet a point well inside must still hit.
    EXPECT_TRUE(KXHitTestRectangle({ 0, 0, 1e30, 1e30 }, { 5, 5 }, { 1, 1 }));
    // This transform gives x + y for both coordinates, which flattens the square to the diagonal
    // from (0, 0) to (20, 20). The point lies on it and hits although the shape has no area.
    EXPECT_TRUE(KXHitTestParallelogram({ 10, 10 }, { 1, 1, 1, 1, 0, 0 }, { 10, 10 }, { 0.5, 0.5 }));
    EXPECT_FALSE(KXHitTestParallelogram({ 10, 10 }, { NAN, 0, 0, 1, 0, 0 }, { 0, 0 }, { 1, 1 }));
}
