/*
 * Checks the geometry of a rectangular shape selection as free functions, without a tool or
 * events. Two picked points become a start and an end corner, the corners give a transform that
 * places a prototype path, and the transformed prototype becomes the outline shown as feedback.
 * The first two tests compare with numbers worked out by hand. The last one strokes the same
 * outline again through Cairo and compares the two bitmaps pixel by pixel.
 */
#include "paintkit/core/BTShapeSelectionGeometry.h"
#include "tests/support/NativeCanvas.h"

#include <cairo.h>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace plat;

namespace {

Point apply(const AffineTransform& t, Point p)
{
    return { t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty };
}

} // namespace

TEST(ShapeSelectionGeometry, CornersCoverBothPickedPixelsWhicheverWayTheDragGoes)
{
    struct Case {
        Point offset; // of the view in its window
        Point first, second, start, end;
    };
    // Each point lies in the middle of a pixel, and the corners take in the whole of both pixels:
    // 10.5 and 20.5 give 10 and 21. A reversed drag swaps start and end instead of sorting them.
    const Case cases[] = {
        { { 0, 0 }, { 10.5, 10.5 }, { 20.5, 15.5 }, { 10, 10 }, { 21, 16 } },
        { { 0, 0 }, { 20.5, 15.5 }, { 10.5, 10.5 }, { 21, 16 }, { 10, 10 } },
        { { 7, 3 }, { 10.5, 10.5 }, { 20.5, 15.5 }, { 10, 10 }, { 21, 16 } },
        // One pixel picked twice: the first point takes the low side.
        { { 0, 0 }, { 4.5, 4.5 }, { 4.5, 4.5 }, { 4, 4 }, { 5, 5 } },
    };
    for (const Case& c : cases) {
        Point start, end;
        // The two conversions must be inverses of each other. A whole-number offset such as 7, 3
        // therefore leaves the corners as they are without it.
        BTShapeSelectionCorners(
            c.first, c.second, [&](Point p) { return Point(p.x + c.offset.x, p.y + c.offset.y); },
            [&](Point p) { return Point(p.x - c.offset.x, p.y - c.offset.y); }, &start, &end);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST(ShapeSelectionGeometry, ThePrototypeLandsOnTheRectangleAndCentringMirrorsTheStart)
{
    Rect unit(0, 0, 1, 1);
    AffineTransform t = BTShapeSelectionTransform(unit, Point(10, 10), Point(21, 16));
    EXPECT_EQ(apply(t, Point(0, 0)), Point(10, 10));
    EXPECT_EQ(apply(t, Point(1, 1)), Point(21, 16));

    // Mirroring the end through the start gives 2 * 10 - 21 = -1 and 2 * 10 - 16 = 4.
    Point centred = BTShapeSelectionEffectiveStart(Point(10, 10), Point(21, 16), true);
    EXPECT_EQ(centred, Point(-1, 4));
    EXPECT_EQ(BTShapeSelectionEffectiveStart(Point(10, 10), Point(21, 16), false), Point(10, 10));

    // A prototype without width (a vertical line) keeps its x extent and follows the drag's
    // direction.
    AffineTransform line = BTShapeSelectionTransform(Rect(3, 0, 0, 2), Point(10, 10), Point(4, 16));
    // A zero width gives no x scale, so a is just the sign of 4 - 10, while y scales by 6 / 2 = 3.
    EXPECT_EQ(apply(line, Point(3, 0)), Point(10, 10));
    EXPECT_EQ(line.a, -1);
    EXPECT_EQ(apply(line, Point(3, 2)), Point(10, 16));

    // The 11 by 6 rectangle grows by 1.05 on each side, whichever corner comes first: 10 - 1.05 =
    // 8.95 and 11 + 2.1 = 13.1.
    Rect area = BTShapeSelectionDisplayRect(Point(21, 16), Point(10, 10));
    EXPECT_NEAR(area.origin.x, 8.95, 1e-12);
    EXPECT_NEAR(area.size.width, 13.1, 1e-12);
    EXPECT_NEAR(area.size.height, 8.1, 1e-12);
}

TEST(ShapeSelectionGeometry, FeedbackLiesInsideTheRectangleAndMatchesCairoStrokingIt)
{
    Ref<Path> unit = Path::createWithRect(Rect(0, 0, 1, 1));
    AffineTransform zoom { 2, 0, 0, 2, 0, 0 };
    Ref<Path> outline = BTShapeSelectionFeedbackPath(*unit, Rect(0, 0, 1, 1), Point(10, 10), Point(21, 16), zoom);
    ASSERT_TRUE(outline);
    Rect box = outline->pathBoundingBox();
    // Zoomed by 2, the rectangle runs from 20 to 42 and from 20 to 32; the outline lies 0.475
    // inside each edge.
    EXPECT_NEAR(box.origin.x, 20.475, 1e-9);
    EXPECT_NEAR(box.origin.y, 20.475, 1e-9);
    EXPECT_NEAR(box.size.width, 22 - 0.95, 1e-9);
    EXPECT_NEAR(box.size.height, 12 - 0.95, 1e-9);
    // Too small for an inset: nothing to draw.
    EXPECT_FALSE(BTShapeSelectionFeedbackPath(*unit, Rect(0, 0, 1, 1), Point(1, 1), Point(1.5, 3), {}));

    const int w = 64, h = 48;
    testsupport::NativeCanvas ours(w, h);
    BTDrawShapeSelectionFeedback(*ours.ctx, *outline);

    std::vector<uint32_t> theirs(size_t(w) * h, 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(theirs.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_matrix_t flip;
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, h);
    cairo_set_matrix(cr, &flip);
    // Called before each stroke, because cairo_stroke clears the current path.
    auto trace = [&] {
        for (const PathElement& e : outline->elements()) {
            if (e.type == PathElementType::MoveToPoint) cairo_move_to(cr, e.points[0].x, e.points[0].y);
            if (e.type == PathElementType::AddLineToPoint) cairo_line_to(cr, e.points[0].x, e.points[0].y);
            if (e.type == PathElementType::CloseSubpath) cairo_close_path(cr);
        }
    };
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    // Both patterns repeat every 8 units. Red starts at phase 5, in its gap of 3, which falls on
    // the white dash, so the two colours alternate without overlapping.
    double white[] = { 3, 5 }, red[] = { 5, 3 };
    trace();
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_dash(cr, white, 2, 0);
    cairo_stroke(cr);
    trace();
    cairo_set_source_rgba(cr, 1, 0, 0, 1);
    cairo_set_dash(cr, red, 2, 5);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    int differing = 0, painted = 0, reddish = 0;
    for (size_t i = 0; i < theirs.size(); ++i) {
        uint32_t a = ours.px[i], b = theirs[i];
        painted += b != 0;
        reddish += ((b >> 16) & 0xFF) > 100 && ((b >> 8) & 0xFF) < 50;
        // One level of rounding is allowed per channel, and a pixel counts once however many
        // channels differ.
        for (int shift = 0; shift < 32; shift += 8) {
            int da = int((a >> shift) & 0xFF), db = int((b >> shift) & 0xFF);
            if (std::abs(da - db) > 1) {
                ++differing;
                break;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // Two blank bitmaps would also match, so some paint, and some red, must be there.
    EXPECT_GT(painted, 100);
    EXPECT_GT(reddish, 10);
}
