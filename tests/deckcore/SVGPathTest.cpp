// SVG path data, number lists, transform lists and shapes into bezier paths. The outlines of a
// table of path data are checked against what librsvg's rsvg-convert draws for the same data.
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/KXSVGPathParser.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "deckcore/util/text/NSString+SVGParsing.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "tests/deckcore/FolderFixture.h"
#include "tests/support/RunProgram.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <unistd.h>

using plat::Point;
using plat::Ref;
using plat::Value;
using Kind = plat::BezierPathElement;
namespace fs = std::filesystem;

namespace {

// MARK: Helpers

struct Element {
    Kind kind;
    std::vector<Point> points; // uniform order: end point first
};

std::vector<Element> elementsOf(const plat::BezierPath& path)
{
    std::vector<Element> out;
    for (size_t i = 0; i < path.elementCount(); ++i) {
        Point p[3];
        Kind kind = quorElementAtIndexAssociatedPoints(path, i, p);
        int count = kind == Kind::CurveTo ? 3 : kind == Kind::ClosePath ? 0 : 1;
        out.push_back({ kind, std::vector<Point>(p, p + count) });
    }
    return out;
}

Ref<plat::BezierPath> pathFromData(std::string_view data, bool* ok = nullptr, plat::Error* error = nullptr)
{
    auto path = plat::BezierPath::bezierPath();
    bool result = addSVGPathString(*path, data, error);
    if (ok) *ok = result;
    return path;
}

void expectNear(Point actual, Point expected, double tolerance = 1e-4)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// MARK: Rasterised comparison with rsvg-convert

constexpr int kCanvas = 100;

const char* rsvgConvert() { return "/usr/bin/rsvg-convert"; }
bool rsvgAvailable() { return access(rsvgConvert(), X_OK) == 0; }

std::string xmlEscaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Runs rsvg-convert on an SVG file holding the shape markup alone (filled black, no stroke) and
// answers the coverage (alpha) of each pixel, rows top first; empty when it could not run.
std::vector<uint8_t> rsvgCoverage(const fs::path& folder, const std::string& markup)
{
    fs::path svg = folder / "shape.svg", png = folder / "shape.png";
    {
        std::ofstream out(svg);
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kCanvas << "\" height=\"" << kCanvas
            << "\" viewBox=\"0 0 " << kCanvas << ' ' << kCanvas << "\"><g fill=\"black\" stroke=\"none\">" << markup
            << "</g></svg>\n";
    }
    fs::remove(png);
    if (!testsupport::runProgram({ rsvgConvert(), "--format", "png", "--output", png.string(), svg.string() }))
        return {};
    auto image = plat::Image::createWithFile(png.string());
    if (!image || image->width() != kCanvas || image->height() != kCanvas) return {};
    std::vector<uint8_t> coverage;
    for (uint32_t pixel : image->copyPremultipliedPixels()) coverage.push_back(uint8_t(pixel >> 24));
    return coverage;
}

// The outline filled black through the graphics layer, in SVG's y-down canvas.
std::vector<uint8_t> ourCoverage(const plat::BezierPath& path)
{
    auto context = plat::BitmapContext::create(
        nullptr, kCanvas, kCanvas, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!context) return {};
    context->translateCTM(0, kCanvas);
    context->scaleCTM(1, -1);
    if (auto cgPath = quorCGPath(path)) {
        context->setRGBFillColor(0, 0, 0, 1);
        context->addPath(*cgPath);
        context->fillPath();
    }
    std::vector<uint8_t> coverage;
    auto* rows = static_cast<const uint8_t*>(context->data());
    for (int y = 0; y < kCanvas; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(rows + y * context->bytesPerRow());
        for (int x = 0; x < kCanvas; ++x) coverage.push_back(uint8_t(row[x] >> 24));
    }
    return coverage;
}

// Pixels whose coverage differs clearly (antialiasing aside).
int differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int differing = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 64) ++differing;
    return differing;
}

int coveredPixels(const std::vector<uint8_t>& coverage)
{
    int covered = 0;
    for (uint8_t c : coverage) covered += c > 128;
    return covered;
}

TEST(SVGPathData, OutlinesMatchWhatRsvgDraws)
{
    if (!rsvgAvailable()) GTEST_SKIP() << "rsvg-convert is not installed";
    folder_fixture::TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const char* cases[] = {
        // Absolute and relative lines, implicit repetition after a move and after a line.
        "M10 10 L90 10 L90 90 Z",
        "M10,10 90,10 90,90 10,90z",
        "m10 10 80 0 0 80 -80 0z",
        "M10 10 L90 10 90 90 10 90Z",
        "M10 10 H90 V90 H10 Z",
        "M10 10 h80 v80 h-80 z",
        "M10 10 h40 40 v40 40 h-80z",
        // Numbers written together, signs as separators, exponents.
        "M.5.5L99.5.5 99.5 99.5.5 99.5z",
        "M10 10l40 80-80 0z",
        "M10-0L90-0 90 90z",
        "M1e1 1e1L9e1 1e1 9E1 9e+1 1e+1 90z",
        "M10 10 L1000e-2 90 L 9000e-2 90 L .9e2 100e-1Z",
        // Several contours; commands after a close start at the contour's start.
        "M10 10 h30 v30 h-30 z m50 50 h30 v30 h-30z",
        "M10 10 L40 10 L40 40 Z L 10 90 L 40 90 Z",
        "M10 10 L50 10 L10 50 Z M90 90 L50 90 L90 50Z",
        // Non-zero winding: the star's middle is filled.
        "M50 5 L79 95 L2 39 L98 39 L21 95 Z",
        // Cubic curves, smooth cubic curves (absolute and relative, repeated).
        "M10 80 C30 10 50 10 60 50 S90 90 95 20 Z",
        "M10 50 c20-40 40-40 60 0 s20 40 30 30z",
        "M5 50 C15 10 25 10 35 50 35 90 45 90 55 50 S75 10 95 50z",
        "M10 90 S50 0 90 90z",
        // Quadratic and smooth quadratic curves.
        "M10 80 Q52.5 10 95 80Z",
        "M10 50 Q25 10 40 50 T70 50 T95 50 Z",
        "M10 50 q15-40 30 0t30 0 25 0z",
        "M10 50 T50 10 90 50z",
        "M10 60 Q30 10 50 60 S80 90 90 30z",
        // Arcs: large and small, both sweeps, rotated, compact flags, radii too small, zero radius.
        "M50 10 A40 40 0 1 1 49.9 10 Z",
        "M10 50 a40 40 0 0 1 80 0z",
        "M10 50 a40 40 0 0 0 80 0z",
        "M25 50 a25 25 0 1050 0 z",
        "M20 80 A30 15 30 0 1 80 20 L80 80 Z",
        "M20 80 A30 15 -45 1 0 80 20 Z",
        "M10 50 A10 10 0 0 0 90 50 Z",
        "M10 10 A0 20 0 0 1 90 10 L90 90 Z",
        "M10 30 a20,10 0,1,1 40,0 20 10 0 1 1 40 0 v40 h-80z",
        // White space of every kind.
        "\tM 10 10\nL 90 10\r\n L 50 90\tz  ",
        // Numbers beyond a float's range, or too small for one, are still numbers.
        "M20 20L100 20L100 1e39L20 100z",
        "M20 20L100 20L100 -1e39L20 100z",
        "M20 20L100 20L100 1e300L20 100z",
        "M20 20L100 20L100 1e-50L20 100z",
        // Errors: everything before the error is drawn.
        "M10 10 L90 10 L90 90 X 10 90 Z",
        "M10 10 L90 10 L90 90 L10",
        "M10 10 L90 10 L90 90 C 10 90 10",
        "M10 10 L90 10 L90 90 Z 5 5",
        "M10 10 L90 10 L90 90 L10 90,",
        "M10 10 L90 10 L90 90 L10 90 L1e",
        "M10 10 L90 10 L90 90 A 10 10 0 2 1 10 90 Z",
        "L10 10 L90 10 L90 90 Z",
    };
    for (const char* data : cases) {
        SCOPED_TRACE(data);
        std::vector<uint8_t> theirs = rsvgCoverage(folder.path, "<path d=\"" + xmlEscaped(data) + "\"/>");
        ASSERT_EQ(theirs.size(), size_t(kCanvas * kCanvas)) << "rsvg-convert failed";
        std::vector<uint8_t> ours = ourCoverage(*pathFromData(data));
        ASSERT_EQ(ours.size(), theirs.size());
        // A few edge pixels may differ where curves are approximated differently.
        EXPECT_LE(differingPixels(ours, theirs), 4)
            << "covered by rsvg: " << coveredPixels(theirs) << " ours " << coveredPixels(ours);
    }
}

// Shapes with their attributes, transforms among them, drawn by rsvg-convert and by us.
TEST(SVGShapes, OutlinesWithTransformsMatchWhatRsvgDraws)
{
    if (!rsvgAvailable()) GTEST_SKIP() << "rsvg-convert is not installed";
    folder_fixture::TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    struct Case {
        const char* element;
        plat::Dictionary attributes;
    } cases[] = {
        { "rect",
            { { "x", "10" }, { "y", "20" }, { "width", "60" }, { "height", "40" },
                { "transform", "rotate(30 50 50)" } } },
        { "rect", { { "x", "10" }, { "y", "10" }, { "width", "80" }, { "height", "60" }, { "rx", "15" } } },
        { "rect",
            { { "x", "10" }, { "y", "10" }, { "width", "80" }, { "height", "60" }, { "rx", "10" }, { "ry", "25" } } },
        { "rect", { { "x", "20" }, { "y", "10" }, { "width", "60" }, { "height", "80" }, { "ry", "100" } } },
        { "circle",
            { { "cx", "50" }, { "cy", "50" }, { "r", "30" }, { "transform", "scale(1.2,0.6) translate(-5 20)" } } },
        { "ellipse", { { "cx", "50" }, { "cy", "50" }, { "rx", "35" }, { "ry", "20" }, { "transform", "skewX(20)" } } },
        { "ellipse",
            { { "cx", "40" }, { "cy", "50" }, { "rx", "35" }, { "ry", "20" }, { "transform", "skewY(-15)" } } },
        { "polygon", { { "points", "10,10 90,20 50,90" }, { "transform", "matrix(0.8 0.2 -0.2 0.8 15 5)" } } },
        { "polyline", { { "points", "10,10 90,10 90,90 10,90" }, { "transform", "rotate(-45,50,50)skewX(10)" } } },
        { "path", { { "d", "M10 10 h50 q30 0 30 30 v50 h-80z" }, { "transform", "translate(10) scale(0.8)" } } },
        { "path", { { "d", "M10 10 h80 v80 h-80z" }, { "transform", "rotate(20, 50 50) translate(" } } },
        { "path", { { "d", "M10 10 h80 v80 h-80z" }, { "transform", " translate( 5 , -5 ) , rotate(10) " } } },
    };
    for (const Case& c : cases) {
        std::string markup = std::string("<") + c.element;
        for (const auto& [name, value] : c.attributes)
            markup += " " + name + "=\"" + xmlEscaped(value.asString()) + "\"";
        markup += "/>";
        SCOPED_TRACE(markup);
        std::vector<uint8_t> theirs = rsvgCoverage(folder.path, markup);
        ASSERT_EQ(theirs.size(), size_t(kCanvas * kCanvas)) << "rsvg-convert failed";
        auto path = plat::BezierPath::bezierPath();
        auto representation = Value::array({ Value::dict({ { c.element, c.attributes } }) });
        // Through the shape's own adder (the representation as a whole is moved to the origin).
        using Adder = bool (*)(plat::BezierPath&, const plat::Dictionary&, plat::Error*);
        std::string element = c.element;
        Adder adder = element == "rect" ? addSVGRect
            : element == "circle"       ? addSVGCircle
            : element == "ellipse"      ? addSVGEllipse
            : element == "polygon"      ? addSVGPolygon
            : element == "polyline"     ? addSVGPolyline
                                        : addSVGPath;
        adder(*path, c.attributes, nullptr);
        std::vector<uint8_t> ours = ourCoverage(*path);
        EXPECT_GT(coveredPixels(theirs), 100);
        EXPECT_LE(differingPixels(ours, theirs), 4)
            << "covered by rsvg: " << coveredPixels(theirs) << " ours " << coveredPixels(ours);
    }
}

// MARK: Path data, element by element

TEST(SVGPathData, CommandsGiveTheirElements)
{
    struct Case {
        const char* data;
        std::vector<Element> elements;
    } cases[] = {
        { "M10,10 L20-5", { { Kind::MoveTo, { { 10, 10 } } }, { Kind::LineTo, { { 20, -5 } } } } },
        // Implicit repetition; the close carries the explicit line back and a move to the start.
        { "M 0 0 L 10 0 10 10 Z",
            { { Kind::MoveTo, { { 0, 0 } } }, { Kind::LineTo, { { 10, 0 } } }, { Kind::LineTo, { { 10, 10 } } },
                { Kind::LineTo, { { 0, 0 } } }, { Kind::ClosePath, {} }, { Kind::MoveTo, { { 0, 0 } } } } },
        { "M 5 5 h 10 v 10 H 0",
            { { Kind::MoveTo, { { 5, 5 } } }, { Kind::LineTo, { { 15, 5 } } }, { Kind::LineTo, { { 15, 15 } } },
                { Kind::LineTo, { { 0, 15 } } } } },
        // After a close, a relative move starts from the closed contour's start.
        { "M 1 1 zm 3 3 l 1 0",
            { { Kind::MoveTo, { { 1, 1 } } }, { Kind::ClosePath, {} }, { Kind::MoveTo, { { 4, 4 } } },
                { Kind::LineTo, { { 5, 4 } } } } },
        // A smooth curve reflects the previous curve's second control point.
        { "M 0 0 C 0 10 10 10 10 0 S 20 -10 20 0",
            { { Kind::MoveTo, { { 0, 0 } } }, { Kind::CurveTo, { { 10, 0 }, { 0, 10 }, { 10, 10 } } },
                { Kind::CurveTo, { { 20, 0 }, { 10, -10 }, { 20, -10 } } } } },
        // A quadratic curve becomes the cubic curve that draws it; T reflects its control point.
        { "M0 0 Q3 3 6 0 T12 0",
            { { Kind::MoveTo, { { 0, 0 } } }, { Kind::CurveTo, { { 6, 0 }, { 2, 2 }, { 4, 2 } } },
                { Kind::CurveTo, { { 12, 0 }, { 8, -2 }, { 10, -2 } } } } },
        // Numbers written together and exponents.
        { "M.5.5l1e1-2E-1", { { Kind::MoveTo, { { 0.5, 0.5 } } }, { Kind::LineTo, { { 10.5, 0.3 } } } } },
        // Arcs with a zero radius are lines; arcs to their own start draw nothing.
        { "M0 0 A0 5 0 0 1 10 0 A5 5 0 1 1 10 0", { { Kind::MoveTo, { { 0, 0 } } }, { Kind::LineTo, { { 10, 0 } } } } },
        // Numbers are read in double precision; the outline keeps the nearest float it holds.
        { "M0 0 L1 1e39 L-1e300 1e-50",
            { { Kind::MoveTo, { { 0, 0 } } }, { Kind::LineTo, { { 1, double(std::numeric_limits<float>::max()) } } },
                { Kind::LineTo, { { -double(std::numeric_limits<float>::max()), 0 } } } } },
        // An empty text draws nothing and is no error.
        { "  ", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        bool ok = false;
        auto path = pathFromData(c.data, &ok);
        EXPECT_TRUE(ok);
        std::vector<Element> actual = elementsOf(*path);
        ASSERT_EQ(actual.size(), c.elements.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_EQ(actual[i].kind, c.elements[i].kind) << "element " << i;
            ASSERT_EQ(actual[i].points.size(), c.elements[i].points.size());
            for (size_t k = 0; k < actual[i].points.size(); ++k)
                expectNear(actual[i].points[k], c.elements[i].points[k]);
        }
    }
}

TEST(SVGPathData, ArcsBecomeQuarterTurnCurvesOnTheEllipse)
{
    // A half circle of radius 10 from (0, 0) to (20, 0): sweeping towards negative y here.
    auto path = pathFromData("M0 0 A10 10 0 0 1 20 0");
    path->setFlatness(0.001);
    ASSERT_EQ(path->elementCount(), 3u);
    expectNear(quorBasePointOfElementAtIndex(*path, 2), { 20, 0 });
    plat::Rect bounds = path->bounds();
    EXPECT_NEAR(bounds.minX(), 0, 1e-4);
    EXPECT_NEAR(bounds.maxX(), 20, 1e-4);
    EXPECT_NEAR(bounds.minY(), -10, 1e-3);
    EXPECT_NEAR(bounds.maxY(), 0, 1e-4);
    // Every point along the curves stays on the circle.
    for (double length = 0; length < quorLength(*path); length += 1.7) {
        Point p = quorPointAtLength(*path, length);
        EXPECT_NEAR(std::hypot(p.x - 10, p.y), 10, 0.01) << length;
    }
    // The other sweep goes the other way round; radii too small to reach are scaled up.
    EXPECT_NEAR(pathFromData("M0 0 A10 10 0 0 0 20 0")->bounds().maxY(), 10, 1e-3);
    EXPECT_NEAR(pathFromData("M0 0 A1 1 0 0 0 20 0")->bounds().maxY(), 10, 1e-3);
}

TEST(SVGPathData, ErrorsKeepWhatCameBeforeAndSayWhere)
{
    struct Case {
        const char* data;
        size_t elements; // kept before the error
        const char* mentions;
    } cases[] = {
        { "M10 10 L20 20 X 30 30", 2, "\"X\" at offset 14" },
        { "M 1 2 L 3", 1, "ends" },
        { "M 1 2 L 3,", 1, "ends" },
        { "M0 0 L1 1 Z 5 5", 5, "close takes no numbers" },
        { "M0 0 L1 1, L 2 2", 2, "comma" },
        { "M0 0 A5 5 0 2 0 10 10", 1, "flag" },
        { "L 5 5", 0, "begin with a move" },
        { "M0 0 L 1e99999 0", 1, "at offset 7" },
        { "M0 0 L 5 5 \xC3\xA9", 2, "0xC3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        bool ok = true;
        plat::Error error;
        auto path = pathFromData(c.data, &ok, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(path->elementCount(), c.elements);
        EXPECT_EQ(error.domain, plat::CocoaErrorDomain);
        EXPECT_EQ(error.code, KXSVGFormattingErrorCode);
        EXPECT_NE(error.description().find(c.mentions), std::string::npos) << error.description();
    }
}

TEST(SVGPathData, ArbitraryTextNeverBreaksTheReader)
{
    // Deterministic noise from the grammar's own characters: any outcome but a crash or a point
    // that is not a number.
    const std::string alphabet = "MmLlHhVvCcSsQqTtAaZz0123456789.-+eE, \n";
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        std::string data;
        size_t length = next() % 48;
        for (size_t i = 0; i < length; ++i) data += alphabet[(next() >> 8) % alphabet.size()];
        plat::Error error;
        auto path = pathFromData(data, nullptr, &error);
        for (const Element& e : elementsOf(*path))
            for (Point p : e.points) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << data;
    }
}

TEST(SVGNumberList, ReadsSVGNumbersSeparatedByCommasAndWhiteSpace)
{
    std::vector<double> numbers;
    EXPECT_TRUE(KXSVGPathParser::parseNumberList(" 1e-3 .5.5,-2 +3\n1.e2, 7 ", numbers));
    EXPECT_EQ(numbers, (std::vector<double> { 0.001, 0.5, 0.5, -2, 3, 100, 7 }));
    for (const char* bad : { "1,,2", "1 2,", "1 x 2", "1 2 e3" }) {
        numbers.clear();
        EXPECT_FALSE(KXSVGPathParser::parseNumberList(bad, numbers)) << bad;
        EXPECT_FALSE(numbers.empty()) << bad; // the numbers before the error stay
    }
}

TEST(SVGTransformList, ReadsEveryFunctionAndComposesThemAsSVGDoes)
{
    struct Case {
        const char* text;
        Point from, to;
    } cases[] = {
        { "translate(5)", { 1, 1 }, { 6, 1 } },
        { "translate(5 6)", { 1, 1 }, { 6, 7 } },
        { "scale(2)", { 1, 3 }, { 2, 6 } },
        { "scale(2,-3)", { 1, 3 }, { 2, -9 } },
        { "rotate(90)", { 1, 0 }, { 0, 1 } },
        { "rotate(90 10 10)", { 20, 10 }, { 10, 20 } },
        { "skewX(45)", { 0, 2 }, { 2, 2 } },
        { "skewY(45)", { 2, 0 }, { 2, 2 } },
        { "matrix(1 2 3 4 5 6)", { 1, 1 }, { 9, 12 } },
        // The last function applies first.
        { "translate(10) scale(2)", { 1, 1 }, { 12, 2 } },
        { "scale(2),translate(10)", { 1, 1 }, { 22, 2 } },
        { "  rotate( -90 ) translate(1e1,0)", { 0, 0 }, { 0, -10 } },
        { "", { 3, 4 }, { 3, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        plat::AffineTransform t;
        EXPECT_TRUE(KXSVGPathParser::parseTransformList(c.text, t));
        expectNear(plat::pointApplyTransform(c.from, t), c.to, 1e-9);
    }
    for (const char* bad :
        { "translate(1 2 3)", "rotate(", "bogus(1)", "matrix(1 2 3 4 5)", "scale 2", "translate(1)x" }) {
        plat::AffineTransform t { 2, 0, 0, 2, 0, 0 };
        plat::Error error;
        EXPECT_FALSE(KXSVGPathParser::parseTransformList(bad, t, &error)) << bad;
        EXPECT_TRUE(plat::transformIsIdentity(t)) << bad;
        EXPECT_FALSE(error.description().empty());
    }
}

// MARK: The representation

Value shape(const char* element, plat::Dictionary attributes) { return Value::dict({ { element, attributes } }); }

TEST(SVGRepresentation, BuildsShapesThenMovesThemToTheOrigin)
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 500, 500 }); // replaced
    EXPECT_TRUE(setExtraSVGRep(*path,
        Value::array({ shape("circle", { { "cx", "50" }, { "cy", "50" }, { "r", "10" }, { "stroke-width", "3" } }) })));
    plat::Rect bounds = path->bounds();
    EXPECT_NEAR(bounds.origin.x, 0, 1e-4);
    EXPECT_NEAR(bounds.origin.y, 0, 1e-4);
    EXPECT_NEAR(bounds.size.width, 20, 1e-4);
    EXPECT_NEAR(bounds.size.height, 20, 1e-4);
    EXPECT_EQ(path->lineWidth(), 3);
    EXPECT_TRUE(isQuorLastContourClosed(*path));

    // Several shapes: drawn in order, the stroke settings of the last one win; unknown elements
    // and entries that are not shapes are passed over.
    EXPECT_TRUE(setExtraSVGRep(*path,
        Value::array({
            shape("rect",
                { { "x", "10" }, { "y", "10" }, { "width", "20" }, { "height", "10" }, { "stroke-width", "2" } }),
            shape("text", { { "x", "0" } }),
            Value("not a shape"),
            shape("polyline", { { "points", "40,10 60,30" }, { "stroke-width", "5" }, { "stroke-dasharray", "4 2" } }),
        })));
    EXPECT_EQ(path->lineWidth(), 5);
    EXPECT_EQ(path->lineDashPattern(), (std::vector<double> { 4, 2 }));
    bounds = path->bounds();
    EXPECT_NEAR(bounds.origin.x, 0, 1e-4);
    EXPECT_NEAR(bounds.size.width, 50, 1e-4);
    EXPECT_NEAR(bounds.size.height, 20, 1e-4);

    // A value that is no list of shapes leaves an empty path.
    EXPECT_TRUE(setExtraSVGRep(*path, Value("M 0 0")));
    EXPECT_TRUE(path->isEmpty());
}

TEST(SVGRepresentation, ShapesFollowSVGsAttributeRules)
{
    auto count
        = [](bool (*adder)(plat::BezierPath&, const plat::Dictionary&, plat::Error*), plat::Dictionary attributes) {
              auto path = plat::BezierPath::bezierPath();
              adder(*path, attributes, nullptr);
              return path->elementCount();
          };
    // Shapes without their size add nothing.
    EXPECT_EQ(count(addSVGRect, { { "x", "1" }, { "width", "0" }, { "height", "5" } }), 0u);
    EXPECT_EQ(count(addSVGCircle, { { "cx", "1" } }), 0u);
    EXPECT_EQ(count(addSVGEllipse, { { "rx", "5" }, { "ry", "-1" } }), 0u);
    EXPECT_EQ(count(addSVGPolygon, { { "fill", "red" } }), 0u);
    EXPECT_EQ(count(addSVGPath, { { "fill", "red" } }), 0u);
    // A polyline is a move and lines; a polygon closes (line back, close, move).
    EXPECT_EQ(count(addSVGPolyline, { { "points", "0,0 10,0 10,10" } }), 3u);
    EXPECT_EQ(count(addSVGPolygon, { { "points", "0,0 10,0 10,10" } }), 6u);
    // An odd last value is left out (and reported).
    EXPECT_EQ(count(addSVGPolygon, { { "points", "0,0 10,0 10,10 7" } }), 6u);
    EXPECT_FALSE(addSVGPolyline(*plat::BezierPath::bezierPath(), { { "points", "0,0 10,0 10" } }, nullptr));
    // A line reads absent coordinates as 0, as SVG does.
    EXPECT_EQ(count(addSVGLine, { { "x2", "10" } }), 2u);
    // A rectangle without corner radii: the corners in the stored order, closed.
    auto rect = plat::BezierPath::bezierPath();
    EXPECT_TRUE(addSVGRect(*rect,
        { { "x", "1" }, { "y", "2" }, { "width", "3" }, { "height", "4" }, { "transform", "matrix(1 0 0 1 5 5)" } }));
    std::vector<Element> e = elementsOf(*rect);
    ASSERT_EQ(e.size(), 7u);
    expectNear(e[0].points[0], { 6, 7 });
    expectNear(e[1].points[0], { 6, 11 });
    expectNear(e[2].points[0], { 9, 11 });
    expectNear(e[3].points[0], { 9, 7 });
    expectNear(e[4].points[0], { 6, 7 });
    EXPECT_EQ(e[5].kind, Kind::ClosePath);
    // Numbers given as numbers are read too.
    EXPECT_EQ(count(addSVGCircle, { { "r", 4.5 } }), 7u);
}

TEST(SVGRepresentation, ReportsUnreadableAttributesAndKeepsWhatItCould)
{
    auto path = plat::BezierPath::bezierPath();
    plat::Error error;
    EXPECT_FALSE(setExtraSVGRep(*path,
        Value::array({ shape("path", { { "d", "M0 0 L10 0 L10 10 Q" }, { "stroke-width", "2" } }),
            shape("rect", { { "width", "5" }, { "height", "5" }, { "transform", "spin(3)" } }) }),
        &error));
    EXPECT_NE(error.description().find("ends"), std::string::npos) << error.description(); // the first problem
    EXPECT_EQ(path->elementCount(), 3u + 7u);
    EXPECT_EQ(path->lineWidth(), 2);

    // Stroke attributes: SVG's dash lists; a bad value leaves the setting as it was.
    auto p = plat::BezierPath::bezierPath();
    EXPECT_TRUE(setExtraSVGAttributes(*p, { { "stroke-dasharray", "5, 3 2" }, { "stroke-width", "4px" } }));
    EXPECT_EQ(p->lineDashPattern(), (std::vector<double> { 5, 3, 2, 5, 3, 2 }));
    EXPECT_EQ(p->lineWidth(), 4);
    EXPECT_FALSE(setExtraSVGAttributes(*p, { { "stroke-dasharray", "4 -2" }, { "stroke-width", "wide" } }));
    EXPECT_EQ(p->lineDashPattern(), (std::vector<double> { 5, 3, 2, 5, 3, 2 }));
    EXPECT_EQ(p->lineWidth(), 4);
    EXPECT_TRUE(setExtraSVGAttributes(*p, { { "stroke-dasharray", "none" } }));
    EXPECT_TRUE(p->lineDashPattern().empty());
}

TEST(SVGRepresentation, AFillEntryOfAnyShapeMeansFilled)
{
    bool mixed = true;
    auto stored = [](Value rep) { return Value::dict({ { "extraSVGRep", rep } }); };
    EXPECT_TRUE(isExtraSVGRepFilledIsMixed(
        stored(Value::array({ shape("line", {}), shape("circle", { { "fill", "none" } }) })), &mixed));
    EXPECT_FALSE(isExtraSVGRepFilledIsMixed(stored(Value::array({ shape("line", { { "stroke", "red" } }) })), &mixed));
    EXPECT_FALSE(isExtraSVGRepFilledIsMixed(Value::dict({}), &mixed));
    EXPECT_TRUE(mixed); // never written
}

TEST(SVGRepresentation, LoadsFromAStoredDictionary)
{
    Value stored = Value::dict({
        { EXClassNameKey, "NSBezierPath" },
        { "extraSVGRep",
            Value::array({ shape("polygon", { { "points", "10 10 30 10 30 40" }, { "stroke-width", "2" } }) }) },
        { "lineJoinStyle", 1 },
    });
    auto path = objectWithExtraDictionary<plat::BezierPath>(stored);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->elementCount(), 6u);
    EXPECT_EQ(path->lineWidth(), 2);
    EXPECT_EQ(path->lineJoinStyle(), plat::LineJoin::Round);
    EXPECT_TRUE(plat::rectEqualToRect(path->bounds(), { 0, 0, 20, 30 }));
    // Never stored.
    EXPECT_FALSE(extraDictionaryRepresentation(path.get()).asDictionary().contains("extraSVGRep"));
}

// MARK: Token trees

TEST(SVGParsingTokens, SplitsByLevelsOfCharacterSets)
{
    plat::CharacterSet sets[] = { plat::CharacterSet::characterSetWithCharactersInString("MmLlHhVvCcSsZz"),
        plat::CharacterSet::characterSetWithCharactersInString("0123456789.") };
    EXPECT_EQ(nodeTreeWithCurrentRecurseLevelCharacterSets("  M10,10 L20-5", 0, sets),
        Value::array({ Value::array({ "10", "10", "M" }), Value::array({ "20", "-5", "L" }) }));
    EXPECT_EQ(nodeTreeWithCurrentRecurseLevelCharacterSets("M 1 1 zm 3 3 Z", 0, sets),
        Value::array({ Value::array({ "1", "1", "M" }), Value::array({ "3", "3", "zm" }), "Z" }));
    EXPECT_EQ(nodeTreeWithCurrentRecurseLevelCharacterSets("a-1.5b", 1, sets), Value::array({ "-1.5" }));
    EXPECT_TRUE(nodeTreeWithCurrentRecurseLevelCharacterSets("", 0, sets).isNull());
    EXPECT_TRUE(nodeTreeWithCurrentRecurseLevelCharacterSets("12 34", 0, sets).isNull());
    EXPECT_TRUE(nodeTreeWithCurrentRecurseLevelCharacterSets("M1", 2, sets).isNull());

    EXPECT_EQ(rangeOfCharacterSequenceFromSet("ab123cd4", sets[1]), (plat::Range { 2, 3 }));
    EXPECT_EQ(rangeOfCharacterSequenceFromSet("abc", sets[1]).location, KXNotFound);
}

} // namespace
