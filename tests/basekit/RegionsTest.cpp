#include "ColoursTestSupport.h"
#include "basekit/graphics/CGERegion.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>

using namespace plat;

namespace {

// An owned region released at the end of the test.
struct RegionHolder {
    CGERegionRef r;
    RegionHolder(CGERegionRef region)
        : r(region)
    {
    }
    ~RegionHolder() { CGERegionRelease(r); }
    RegionHolder(const RegionHolder&) = delete;
    operator CGERegionRef() const { return r; }
};

std::vector<Rect> rectsOf(CGERegionRef region)
{
    auto rects = CGERegionCopyRectApproximation(region);
    return rects ? *rects : std::vector<Rect> {};
}

bool sameRect(const Rect& a, const Rect& b, double tolerance = 1e-9)
{
    return std::fabs(a.origin.x - b.origin.x) <= tolerance && std::fabs(a.origin.y - b.origin.y) <= tolerance
        && std::fabs(a.size.width - b.size.width) <= tolerance && std::fabs(a.size.height - b.size.height) <= tolerance;
}

#define EXPECT_RECT(actual, x, y, w, h, ...)                                                                           \
    EXPECT_TRUE(sameRect((actual), Rect(x, y, w, h) __VA_OPT__(, ) __VA_ARGS__)) << #actual

// The two-rectangle region of the examples: (0,0,10,10) and (5,5,10,10).
CGERegionRef twoRects()
{
    CGERegionRef r = CGERegionCreateMutable();
    CGERegionAddRect(r, { 0, 0, 10, 10 });
    CGERegionAddRect(r, { 5, 5, 10, 10 });
    return r;
}

} // namespace

TEST(Regions, NullAndEmptyRegions)
{
    RegionHolder fresh(CGERegionCreateMutable());
    RegionHolder one(CGERegionCreateWithRect({ 1, 1, 2, 2 }));
    EXPECT_TRUE(CGERegionIsEmpty(nullptr));
    EXPECT_TRUE(CGERegionIsEmpty(fresh));
    EXPECT_TRUE(CGERegionEqualToRegion(nullptr, fresh));
    EXPECT_FALSE(CGERegionEqualToRegion(nullptr, one));
    EXPECT_RECT(CGERegionGetBoundingRect(nullptr), 0, 0, 0, 0);
    EXPECT_FALSE(CGERegionCopyRectApproximation(nullptr));
    auto none = CGERegionCopyRectApproximation(fresh);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(CGERegionIntersectsRect(fresh, { -100, -100, 200, 200 }));
    EXPECT_FALSE(CGERegionIntersectsRegion(nullptr, one));
    EXPECT_EQ(CGERegionRetain(nullptr), nullptr);
    CGERegionRelease(nullptr);
    CGERegionAddRect(nullptr, { 0, 0, 1, 1 }); // writes to NULL do nothing

    // One shared, immutable empty region.
    CGERegionRef e1 = CGERegionCreateEmpty();
    CGERegionRef e2 = CGERegionCreateEmpty();
    EXPECT_EQ(e1, e2);
    EXPECT_TRUE(CGERegionIsEmpty(e1));
    EXPECT_EQ(CGERegionCreateCopy(e1), e1);
    CGERegionRelease(e1);
    CGERegionRelease(e1);
    CGERegionRelease(e2);
    // An empty rectangle makes no area.
    RegionHolder flat(CGERegionCreateWithRect({ 0, 0, 0, 5 }));
    EXPECT_TRUE(CGERegionIsEmpty(flat));
    // Negative sizes are the same rectangle, measured from the other corner.
    RegionHolder backwards(CGERegionCreateWithRect({ 10, 10, -5, -5 }));
    EXPECT_RECT(CGERegionGetBoundingRect(backwards), 5, 5, 5, 5);
    EXPECT_TRUE(CGERegionEqualToRegion(backwards, RegionHolder(CGERegionCreateWithRect({ 5, 5, 5, 5 }))));
}

TEST(Regions, UnionsAppendRectanglesWithoutMerging)
{
    RegionHolder r(CGERegionCreateMutable());
    CGERegionAddRect(r, { 0, 0, 10, 10 });
    CGERegionAddRect(r, { 3, 3, 0, 5 }); // zero width: nothing
    CGERegionAddRect(r, { 2, 2, 3, 3 }); // inside the single rectangle: nothing
    EXPECT_EQ(rectsOf(r).size(), 1u);
    CGERegionAddRect(r, { 5, 5, 10, 10 });
    auto rects = rectsOf(r);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_RECT(rects[0], 0, 0, 10, 10);
    EXPECT_RECT(rects[1], 5, 5, 10, 10);
    EXPECT_RECT(CGERegionGetBoundingRect(r), 0, 0, 15, 15);
    // Once a path, a rectangle inside the area is still appended.
    CGERegionAddRect(r, { 2, 2, 3, 3 });
    EXPECT_EQ(rectsOf(r).size(), 3u);
    // A larger rectangle replaces a single one.
    RegionHolder grow(CGERegionCreateMutable());
    CGERegionAddRect(grow, { 2, 2, 3, 3 });
    CGERegionAddRect(grow, { 0, 0, 10, 10 });
    ASSERT_EQ(rectsOf(grow).size(), 1u);
    EXPECT_RECT(rectsOf(grow)[0], 0, 0, 10, 10);

    // Adding regions: an empty region takes the other's storage; paths append.
    RegionHolder sum(CGERegionCreateMutable());
    CGERegionAddRegion(sum, r);
    EXPECT_TRUE(CGERegionEqualToRegion(sum, r));
    RegionHolder other(twoRects());
    CGERegionAddRegion(sum, other);
    EXPECT_EQ(rectsOf(sum).size(), 5u);
    EXPECT_EQ(rectsOf(r).size(), 3u); // shared storage was copied before the write
    // A region added to itself doubles its list.
    CGERegionAddRegion(other, other);
    EXPECT_EQ(rectsOf(other).size(), 4u);
    EXPECT_RECT(CGERegionGetBoundingRect(other), 0, 0, 15, 15);
    // Order matters to equality: the same rectangles in another order are not equal.
    RegionHolder reversed(CGERegionCreateMutable());
    CGERegionAddRect(reversed, { 5, 5, 10, 10 });
    CGERegionAddRect(reversed, { 0, 0, 10, 10 });
    RegionHolder forward(twoRects());
    EXPECT_FALSE(CGERegionEqualToRegion(reversed, forward));
    EXPECT_RECT(CGERegionGetBoundingRect(reversed), 0, 0, 15, 15);
}

TEST(Regions, IntersectionsWorkOnBoundingRectangles)
{
    {
        RegionHolder r(twoRects());
        CGERegionIntersectRect(r, { -5, -5, 30, 30 });
        EXPECT_EQ(rectsOf(r).size(), 2u); // contains the bounds: unchanged
        CGERegionIntersectRect(r, { 10, 0, 5, 5 }); // meets neither rectangle, only the bounds
        ASSERT_EQ(rectsOf(r).size(), 1u);
        EXPECT_RECT(rectsOf(r)[0], 10, 0, 5, 5);
        CGERegionIntersectRect(r, { 100, 100, 1, 1 });
        EXPECT_TRUE(CGERegionIsEmpty(r));
    }
    {
        RegionHolder r(twoRects());
        RegionHolder copy(CGERegionCreateCopyIntersectingRect(r, { -5, -5, 30, 30 }));
        ASSERT_EQ(rectsOf(copy).size(), 1u);
        EXPECT_RECT(rectsOf(copy)[0], 0, 0, 15, 15);
        EXPECT_EQ(rectsOf(r).size(), 2u);
        RegionHolder nothing(CGERegionCreateCopyIntersectingRect(r, { 50, 50, 1, 1 }));
        EXPECT_TRUE(CGERegionIsEmpty(nothing));
        EXPECT_FALSE(CGERegionCreateCopyIntersectingRect(nullptr, { 0, 0, 1, 1 }));
    }
    {
        // Overlap tests use bounds: two far-apart rectangles meet a rectangle between them.
        RegionHolder corners(CGERegionCreateMutable());
        CGERegionAddRect(corners, { 0, 0, 1, 1 });
        CGERegionAddRect(corners, { 9, 9, 1, 1 });
        RegionHolder middle(CGERegionCreateWithRect({ 4, 4, 2, 2 }));
        EXPECT_TRUE(CGERegionIntersectsRegion(corners, middle));
        EXPECT_TRUE(CGERegionIntersectsRect(corners, { 4, 4, 2, 2 }));
        EXPECT_FALSE(CGERegionIntersectsRect(corners, { 10, 0, 5, 5 })); // touching edges do not count

        // A single rectangle holding the other's bounds takes the other region exactly.
        RegionHolder big(CGERegionCreateMutableCopy(RegionHolder(CGERegionCreateWithRect({ -1, -1, 20, 20 }))));
        CGERegionIntersectRegion(big, corners);
        EXPECT_TRUE(CGERegionEqualToRegion(big, corners));
        EXPECT_EQ(rectsOf(big).size(), 2u);
        // Two paths: one rectangle, the common part of the bounds.
        RegionHolder paths(twoRects());
        CGERegionIntersectRegion(paths, corners);
        ASSERT_EQ(rectsOf(paths).size(), 1u);
        EXPECT_RECT(rectsOf(paths)[0], 0, 0, 10, 10);
        CGERegionIntersectRegion(paths, nullptr);
        EXPECT_TRUE(CGERegionIsEmpty(paths));

        RegionHolder both(CGERegionCreateIntersection(middle, corners));
        EXPECT_RECT(CGERegionGetBoundingRect(both), 4, 4, 2, 2);
        EXPECT_FALSE(CGERegionCreateIntersection(middle, nullptr));
        RegionHolder mutableBoth(CGERegionCreateMutableIntersection(corners, middle));
        CGERegionAddRect(mutableBoth, { 100, 100, 1, 1 });
        EXPECT_RECT(CGERegionGetBoundingRect(mutableBoth), 4, 4, 97, 97);
    }
}

TEST(Regions, TransformsKeepSingleRectanglesWhenTheyCan)
{
    // A quarter turn keeps one rectangle.
    RegionHolder r(CGERegionCreateMutableCopy(RegionHolder(CGERegionCreateWithRect({ 0, 0, 10, 20 }))));
    CGERegionApplyAffineTransform(r, transformMakeRotation(M_PI / 2));
    auto rects = rectsOf(r);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_RECT(rects[0], -20, 0, 20, 10, 1e-9);
    RegionHolder sameShape(CGERegionCreateWithRect(rects[0]));
    EXPECT_TRUE(CGERegionEqualToRegion(r, sameShape));

    // 45 degrees makes a path whose approximation is the rotated rectangle's bounding box.
    RegionHolder turned(CGERegionCreateMutableCopy(RegionHolder(CGERegionCreateWithRect({ 0, 0, 10, 10 }))));
    CGERegionApplyAffineTransform(turned, transformMakeRotation(M_PI / 4));
    rects = rectsOf(turned);
    ASSERT_EQ(rects.size(), 1u);
    double half = 10 / std::sqrt(2.0);
    EXPECT_RECT(rects[0], -half, 0, 2 * half, 2 * half, 1e-9);
    RegionHolder box(CGERegionCreateWithRect(rects[0]));
    EXPECT_FALSE(CGERegionEqualToRegion(turned, box)); // a diamond is not its box

    // Shear into a path, shear back (pending): equal to the plain rectangle.
    RegionHolder sheared(CGERegionCreateMutableCopy(RegionHolder(CGERegionCreateWithRect({ 1, 2, 3, 4 }))));
    CGERegionApplyAffineTransform(sheared, { 1, 0, 1, 1, 0, 0 });
    CGERegionApplyAffineTransform(sheared, { 1, 0, -1, 1, 0, 0 });
    RegionHolder plain(CGERegionCreateWithRect({ 1, 2, 3, 4 }));
    EXPECT_TRUE(CGERegionEqualToRegion(sheared, plain));

    // Two transforms on a path region apply once, as their concatenation (scale, then move).
    RegionHolder path(twoRects());
    CGERegionApplyAffineTransform(path, transformMakeScale(2, 2));
    CGERegionApplyAffineTransform(path, transformMakeTranslation(1, 0));
    rects = rectsOf(path);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_RECT(rects[0], 1, 0, 20, 20);
    EXPECT_RECT(rects[1], 11, 10, 20, 20);
    EXPECT_RECT(CGERegionGetBoundingRect(path), 1, 0, 30, 30);

    // Collapsing a rectangle leaves nothing.
    RegionHolder squashed(CGERegionCreateMutableCopy(RegionHolder(CGERegionCreateWithRect({ 0, 0, 5, 5 }))));
    CGERegionApplyAffineTransform(squashed, transformMakeScale(1, 0));
    EXPECT_TRUE(CGERegionIsEmpty(squashed));
}

TEST(Regions, CopiesShareStorageUntilWritten)
{
    RegionHolder fixed(CGERegionCreateWithRect({ 0, 0, 4, 4 }));
    RegionHolder fixedCopy(CGERegionCreateCopy(fixed));
    EXPECT_EQ(fixedCopy.r, fixed.r);

    RegionHolder live(twoRects());
    CGERegionApplyAffineTransform(live, transformMakeTranslation(100, 0));
    RegionHolder snapshot(CGERegionCreateCopy(live));
    EXPECT_NE(snapshot.r, live.r);
    EXPECT_TRUE(CGERegionEqualToRegion(snapshot, live));
    // The pending transform of the shared storage is applied before the writer separates.
    CGERegionAddRect(live, { 0, 0, 1, 1 });
    EXPECT_EQ(rectsOf(snapshot).size(), 2u);
    EXPECT_RECT(CGERegionGetBoundingRect(snapshot), 100, 0, 15, 15);
    EXPECT_EQ(rectsOf(live).size(), 3u);
    EXPECT_RECT(CGERegionGetBoundingRect(live), 0, 0, 115, 15);

    RegionHolder writable(CGERegionCreateMutableCopy(snapshot));
    CGERegionIntersectRect(writable, { 0, 0, 1, 1 }); // misses the moved bounds
    EXPECT_RECT(CGERegionGetBoundingRect(snapshot), 100, 0, 15, 15);
    EXPECT_TRUE(CGERegionIsEmpty(writable));
    EXPECT_FALSE(CGERegionCreateCopy(nullptr));
    EXPECT_FALSE(CGERegionCreateMutableCopy(nullptr));
}

TEST(Regions, ShowFillsTheRegionOnAPDFPage)
{
    colourtest::DebugDisplayFolder tmp;
    RegionHolder r(twoRects());
    CGERegionShow(r);
    CGERegionShow(nullptr);
    ASSERT_EQ(tmp.opened.size(), 1u);
    EXPECT_NE(tmp.opened[0].find("CGERegionRef-0x"), std::string::npos);
    std::ifstream in(tmp.opened[0], std::ios::binary);
    std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
}
