#include "ColoursTestSupport.h"
#include "basekit/graphics/CGEPathUtilities.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plat;
using colourtest::DebugDisplayFolder;

namespace {

void expectRect(const Rect& r, double x, double y, double w, double h, double tolerance = 1e-9)
{
    EXPECT_NEAR(r.origin.x, x, tolerance);
    EXPECT_NEAR(r.origin.y, y, tolerance);
    EXPECT_NEAR(r.size.width, w, tolerance);
    EXPECT_NEAR(r.size.height, h, tolerance);
}

struct Reported {
    unsigned type;
    double x, y;
};

std::vector<Reported> pixelize(unsigned start, unsigned end, double x0, double y0, double x1, double y1, double gw = 1,
    double gh = 1, Point given = {})
{
    std::vector<Reported> out;
    CGEPolylinePixelizeLine(
        start, end, &out,
        [](void* context, unsigned type, double x, double y) {
            static_cast<std::vector<Reported>*>(context)->push_back({ type, x, y });
        },
        x0, y0, x1, y1, gw, gh, given.x, given.y);
    return out;
}

} // namespace

TEST(PathUtilities, BoundingBoxUnderATransformTakesEveryPoint)
{
    auto empty = MutablePath::create();
    AffineTransform scale = transformMakeScale(2, 3);
    EXPECT_TRUE(rectIsNull(CGEPathGetBoundingBox(empty.get(), &scale)));
    EXPECT_TRUE(rectIsNull(CGEPathGetBoundingBox(nullptr, nullptr)));

    // A curve whose control points stand far outside the curve itself.
    auto curve = MutablePath::create();
    curve->moveToPoint({ 0, 0 });
    curve->addCurveToPoint({ 0, 100 }, { 10, 100 }, { 10, 0 });
    AffineTransform identity;
    EXPECT_TRUE(rectEqualToRect(CGEPathGetBoundingBox(curve.get(), &identity), curve->boundingBox()));
    expectRect(CGEPathGetBoundingBox(curve.get(), nullptr), 0, 0, 10, 100);
    Rect tight = CGEPathGetPathBoundingBox(curve.get());
    EXPECT_NEAR(tight.size.height, 75, 1e-6); // the curve's top is at three quarters of the control height
    // The transformed control polygon, not the transformed box: a quarter turn of the points.
    AffineTransform turn = transformMakeRotation(M_PI / 2);
    expectRect(CGEPathGetBoundingBox(curve.get(), &turn), -100, 0, 100, 10, 1e-9);
    // 45 degrees: the box of the turned points is narrower than the turned box.
    auto peak = MutablePath::create();
    peak->moveToPoint({ 0, 0 });
    peak->addQuadCurveToPoint({ 5, 100 }, { 10, 0 });
    AffineTransform eighth = transformMakeRotation(M_PI / 4);
    Rect turned = CGEPathGetBoundingBox(peak.get(), &eighth);
    EXPECT_LT(turned.size.width, rectApplyTransform(peak->boundingBox(), eighth).size.width - 1);
    EXPECT_NEAR(turned.size.width, (100 - 5 + 10) / std::sqrt(2.0), 1e-9);
}

TEST(PathUtilities, StrokeBoundsHonourWidthCapsDashesAndBothTransforms)
{
    auto line = MutablePath::create();
    line->moveToPoint({ 0, 0 });
    line->addLineToPoint({ 10, 0 });
    auto bounds = [&](const AffineTransform* pathTransform, LineCap cap, std::vector<double> dashes, double width,
                      const AffineTransform* transform) {
        return CGEPathGetStrokedPathBoundingBox(line.get(), pathTransform, cap, LineJoin::Miter,
            dashes.empty() ? nullptr : dashes.data(), width, 10, 0, dashes.size(), transform);
    };
    expectRect(bounds(nullptr, LineCap::Butt, {}, 2, nullptr), 0, -1, 10, 2, 1e-6);
    expectRect(bounds(nullptr, LineCap::Square, {}, 2, nullptr), -1, -1, 12, 2, 1e-6);
    // Only the first dash of (2 on, 8 off) lies on the line.
    expectRect(bounds(nullptr, LineCap::Butt, { 2, 8 }, 2, nullptr), 0, -1, 2, 2, 1e-6);
    // The path transform places the path; the width stays in the outer space.
    AffineTransform twice = transformMakeScale(2, 2);
    expectRect(bounds(&twice, LineCap::Butt, {}, 2, nullptr), 0, -1, 20, 2, 1e-6);
    // The outer transform scales the width too.
    expectRect(bounds(nullptr, LineCap::Butt, {}, 2, &twice), 0, -2, 20, 4, 1e-6);
    // Zero width: one unit of the destination.
    expectRect(bounds(nullptr, LineCap::Butt, {}, 0, &twice), 0, -0.5, 20, 1, 1e-6);
    AffineTransform flat = transformMakeScale(1, 0);
    EXPECT_TRUE(rectIsNull(bounds(nullptr, LineCap::Butt, {}, 2, &flat)));

    // A round join's outline has curves: with control points the box is no smaller.
    auto corner = MutablePath::create();
    corner->moveToPoint({ 0, 0 });
    corner->addLineToPoint({ 10, 0 });
    corner->addLineToPoint({ 10, 10 });
    Rect tight = CGEPathGetStrokedPathBoundingBox(
        corner.get(), nullptr, LineCap::Round, LineJoin::Round, nullptr, 4, 10, 0, 0, nullptr);
    Rect loose = CGEPathGetStrokeBoundingBox(
        corner.get(), nullptr, LineCap::Round, LineJoin::Round, nullptr, 4, 10, 0, 0, nullptr);
    expectRect(tight, -2, -2, 14, 14, 0.05);
    EXPECT_TRUE(rectContainsRect(loose, tight));
    EXPECT_TRUE(rectIsNull(
        CGEPathGetStrokeBoundingBox(nullptr, nullptr, LineCap::Butt, LineJoin::Miter, nullptr, 1, 10, 0, 0, nullptr)));
}

TEST(PathUtilities, ContainsPointCarriesThePointThroughTheTransform)
{
    auto ring = MutablePath::create();
    ring->addRect({ 0, 0, 10, 10 });
    ring->addRect({ 3, 3, 4, 4 });
    EXPECT_TRUE(CGEPathContainsPoint(ring.get(), nullptr, { 5, 5 }, false));
    EXPECT_FALSE(CGEPathContainsPoint(ring.get(), nullptr, { 5, 5 }, true));
    AffineTransform moved = transformMakeTranslation(100, 0);
    EXPECT_FALSE(CGEPathContainsPoint(ring.get(), &moved, { 1, 1 }, false));
    EXPECT_TRUE(CGEPathContainsPoint(ring.get(), &moved, { -99, 1 }, false));
    EXPECT_FALSE(CGEPathContainsPoint(nullptr, nullptr, { 0, 0 }, false));
}

TEST(PathUtilities, PixelizedLinesSnapTheirEndsByKind)
{
    // Both ends to the nearest grid corner: a horizontal run needs no inner point.
    auto straight = pixelize(0, 0, 0.2, 0.2, 3.7, 0.4);
    ASSERT_EQ(straight.size(), 2u);
    EXPECT_EQ(straight[0].type, 0u);
    EXPECT_EQ(straight[0].x, 0);
    EXPECT_EQ(straight[0].y, 0);
    EXPECT_EQ(straight[1].type, 2u);
    EXPECT_EQ(straight[1].x, 4);
    EXPECT_EQ(straight[1].y, 0);

    struct Case {
        unsigned start, end;
        double x0, y0, x1, y1;
        double sx, sy, ex, ey;
    } cases[] = {
        { 1, 1, 0.5, 0.5, 3.5, 2.5, 1, 1, 3, 2 }, // towards each other
        { 1, 1, 3.5, 2.5, 0.5, 0.5, 3, 2, 1, 1 }, { 2, 2, 0.5, 0.5, 3.5, 2.5, 0, 0, 4, 3 }, // away from each other
        { 2, 2, 3.5, 2.5, 0.5, 0.5, 4, 3, 0, 0 }, { 3, 3, 0.5, 0.5, 3.5, 2.5, 7, 8, 3.5, 2.5 }, // as given
    };
    for (const auto& c : cases) {
        auto points = pixelize(c.start, c.end, c.x0, c.y0, c.x1, c.y1, 1, 1, { 7, 8 });
        ASSERT_GE(points.size(), 2u);
        EXPECT_EQ(points.front().x, c.sx) << c.start;
        EXPECT_EQ(points.front().y, c.sy) << c.start;
        EXPECT_EQ(points.back().x, c.ex) << c.end;
        EXPECT_EQ(points.back().y, c.ey) << c.end;
    }
    // A grid of 2 × 4 snaps to its own lines.
    auto coarse = pixelize(0, 0, 2.9, 1.9, 9.2, 1.9, 2, 4);
    EXPECT_EQ(coarse.front().x, 2);
    EXPECT_EQ(coarse.front().y, 0);
    EXPECT_EQ(coarse.back().x, 10);

    testing::internal::CaptureStderr();
    auto unknown = pixelize(9, 0, 0.5, 0.5, 3, 3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid / unsupported pixelization point position."),
        std::string::npos);
    EXPECT_EQ(unknown.front().x, 0.5);
}

TEST(PathUtilities, PixelizedDiagonalIsAStaircaseOfCorners)
{
    for (auto [x1, y1] : { std::pair { 3.0, 2.0 }, { -5.0, 3.0 }, { 7.0, -11.0 }, { -4.0, -4.0 } }) {
        auto points = pixelize(0, 0, 0, 0, x1, y1);
        ASSERT_GE(points.size(), 3u);
        EXPECT_EQ(points.front().type, 0u);
        EXPECT_EQ(points.back().type, 2u);
        for (size_t i = 1; i + 1 < points.size(); ++i) EXPECT_EQ(points[i].type, 1u);
        // Every step is horizontal or vertical, by whole pixels, and runs alternate (apart from
        // the point where one axis runs out).
        int horizontalRuns = 0, verticalRuns = 0;
        for (size_t i = 1; i < points.size(); ++i) {
            double dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y;
            EXPECT_TRUE(dx == 0 || dy == 0) << i;
            EXPECT_EQ(dx, std::round(dx));
            EXPECT_EQ(dy, std::round(dy));
            EXPECT_LE(std::fabs(dx), std::fabs(x1));
            if (dx != 0) ++horizontalRuns;
            if (dy != 0) ++verticalRuns;
            if (i >= 2 && i + 1 < points.size()) {
                double pdx = points[i - 1].x - points[i - 2].x;
                EXPECT_TRUE((pdx == 0) != (dx == 0)) << "runs must alternate at " << i;
            }
        }
        EXPECT_GT(horizontalRuns, 0);
        EXPECT_GT(verticalRuns, 0);
        // Each corner stays within a pixel of the ideal line.
        for (const auto& p : points) {
            double distance = std::fabs(y1 * p.x - x1 * p.y) / std::hypot(x1, y1);
            EXPECT_LT(distance, 1.0) << p.x << "," << p.y;
        }
    }
    // (0, 0) to (3, 2), corner by corner.
    auto points = pixelize(0, 0, 0, 0, 3, 2);
    std::vector<std::pair<double, double>> got;
    for (const auto& p : points) got.push_back({ p.x, p.y });
    std::vector<std::pair<double, double>> want { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 2, 1 }, { 2, 2 }, { 3, 2 } };
    EXPECT_EQ(got, want);
    // Axis-parallel, but snapping moved the ends apart in both axes: one corner joins them.
    auto bent = pixelize(2, 0, 0.5, 0.5, 3.2, 0.5);
    ASSERT_EQ(bent.size(), 3u);
    EXPECT_EQ(bent[1].x, 3);
    EXPECT_EQ(bent[1].y, 0);
    EXPECT_EQ(bent[2].y, 1);
}

TEST(PathUtilities, PixelizedLineInAPath)
{
    auto path = MutablePath::create();
    CGEPathAddPixelizedLine(path.get(), nullptr, 0, 0, 0, 0, 2, 1, 1, 1);
    ASSERT_FALSE(path->isEmpty());
    EXPECT_EQ(path->elements().front().type, PathElementType::MoveToPoint);

    // The given start: the staircase continues the path with a line, not a move, from its
    // current point carried back through the transform.
    auto continued = MutablePath::create();
    AffineTransform doubled = transformMakeScale(2, 2);
    continued->moveToPoint({ 10, 10 });
    CGEPathAddPixelizedLine(continued.get(), &doubled, CGEPixelizationPointAsGiven, 0, 0, 0, 8, 5, 1, 1);
    const auto& elements = continued->elements();
    ASSERT_GE(elements.size(), 3u);
    for (size_t i = 1; i < elements.size(); ++i) EXPECT_EQ(elements[i].type, PathElementType::AddLineToPoint) << i;
    EXPECT_EQ(elements[1].points[0], (Point { 10, 10 })); // (5, 5) through the transform
    EXPECT_EQ(elements.back().points[0], (Point { 16, 10 }));
}

TEST(PathUtilities, TemporaryFilesAreUniqueAndPrivate)
{
    DebugDisplayFolder tmp;
    int a = 0, b = 0;
    auto first = CFEURLCreateTemporaryFileURLForObject(CFETypeIdentifier::PDF, "CGPathRef", &a);
    auto second = CFEURLCreateTemporaryFileURLForObject(CFETypeIdentifier::PDF, "CGPathRef", &b);
    auto same = CFEURLCreateTemporaryFileURLForObject(CFETypeIdentifier::PDF, "CGPathRef", &a);
    ASSERT_TRUE(first && second && same);
    EXPECT_NE(*first, *second);
    EXPECT_NE(*first, *same); // the same object in the same millisecond still gets its own file
    for (const auto& path : { *first, *second, *same }) {
        EXPECT_EQ(std::filesystem::path(path).parent_path(), tmp.folder);
        EXPECT_EQ(std::filesystem::path(path).extension(), ".pdf");
        EXPECT_NE(path.find(" CGPathRef-0x"), std::string::npos) << path;
        struct stat info { };
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // A name cannot lead out of the folder; an unknown type has no extension, hence no file.
    auto sneaky = CFEURLCreateTemporaryFileURLForObject(CFETypeIdentifier::PNG, "../../etc/x", &a);
    ASSERT_TRUE(sneaky);
    EXPECT_EQ(std::filesystem::path(*sneaky).parent_path(), tmp.folder);
    EXPECT_FALSE(CFEURLCreateTemporaryFileURLForObject("com.example.nothing", "x", &a));
    // A link put in place of the file is not followed.
    std::filesystem::remove(*second);
    std::filesystem::create_symlink(*first, *second);
    EXPECT_FALSE(CFEWriteTemporaryFile(*second, "x", 1));
    EXPECT_EQ(std::filesystem::file_size(*first), 0u);
}

TEST(PathUtilities, ShowWritesThreePagesAndHandsTheFileOver)
{
    DebugDisplayFolder tmp;
    auto path = MutablePath::create();
    path->addEllipseInRect({ 0, 0, 40, 20 });
    AffineTransform moved = transformMakeTranslation(5, 5);
    CGEPathShow(path.get(), &moved);
    CGEPathShow(nullptr, nullptr);
    ASSERT_EQ(tmp.opened.size(), 1u);
    std::ifstream in(tmp.opened[0], std::ios::binary);
    std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
    EXPECT_NE(pdf.find("/Count 3"), std::string::npos);
    EXPECT_EQ(tmp.files().size(), 1u);
}
