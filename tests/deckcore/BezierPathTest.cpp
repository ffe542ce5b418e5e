// Bezier path elements, the closing convention, and the stored forms (property list, path text,
// binary records), graphics-path conversion, canonizing and mask tracing.
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Exception.h"

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

using plat::Point;
using plat::Ref;
using plat::Value;
using Kind = plat::BezierPathElement;

namespace {

// Reduces a path to its sequence of element kinds, so a test can compare structure in one
// expectation. Coordinates are lost here and need checks of their own.
std::vector<Kind> kindsOf(const plat::BezierPath& path)
{
    std::vector<Kind> kinds;
    for (size_t i = 0; i < path.elementCount(); ++i) kinds.push_back(path.elementAtIndex(i));
    return kinds;
}

// Gives three points and a close, which comes out as six elements: M L L L Z M. Tests below rely
// on these places, with the close at index 4 and the trailing move at index 5.
Ref<plat::BezierPath> closedTriangle()
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 0, 0 });
    path->lineToPoint({ 10, 0 });
    path->lineToPoint({ 10, 10 });
    quorClosePath(*path);
    return path;
}

// MARK: Elements and closing

TEST(BezierPathElements, ClosingAddsTheLineBackAndAMoveToTheStart)
{
    auto path = closedTriangle();
    EXPECT_EQ(kindsOf(*path),
        (std::vector<Kind> { Kind::MoveTo, Kind::LineTo, Kind::LineTo, Kind::LineTo, Kind::ClosePath, Kind::MoveTo }));
    // Index 3 is the line that closing added from (10,10) back to the start, and index 5 is the
    // move that follows the close.
    EXPECT_EQ(quorBasePointOfElementAtIndex(*path, 3), (Point { 0, 0 }));
    EXPECT_EQ(quorBasePointOfElementAtIndex(*path, 5), (Point { 0, 0 }));
    EXPECT_TRUE(isQuorLastContourClosed(*path));
    // Closing again changes nothing; a new move replaces the closing move.
    quorClosePath(*path);
    EXPECT_EQ(path->elementCount(), 6u);
    // The last element is already a move, so the new one takes its place and the count stays at 6
    // instead of growing to 7.
    path->moveToPoint({ 20, 20 });
    EXPECT_EQ(path->elementCount(), 6u);
    EXPECT_EQ(quorBasePointOfElementAtIndex(*path, 5), (Point { 20, 20 }));
    // An empty path has no contour, which counts as not closed.
    EXPECT_FALSE(isQuorLastContourClosed(*plat::BezierPath::bezierPath()));

    // A contour that already ends at its start gets the close alone; the start is the last
    // contour's move.
    path->lineToPoint({ 30, 20 });
    path->lineToPoint({ 20, 20 });
    quorClosePath(*path);
    // The six elements, with the last now M(20,20), plus two lines make 8. The second line already
    // ends at the start, so closing adds just Z and M, giving 10 with the close at index 8.
    EXPECT_EQ(path->elementCount(), 10u);
    EXPECT_EQ(path->elementAtIndex(8), Kind::ClosePath);
    EXPECT_EQ(path->currentPoint(), (Point { 20, 20 }));

    // A line on an empty path has nowhere to start from: its point starts the path.
    auto lone = plat::BezierPath::bezierPath();
    lone->lineToPoint({ 3, 4 });
    EXPECT_EQ(kindsOf(*lone), (std::vector<Kind> { Kind::MoveTo }));
    // Unlike the platform call, this one drops a line to the current point: (3,4) leaves the count
    // at 1, while (5,4) adds the second element.
    quorLineToPoint(*lone, { 3, 4 });
    EXPECT_EQ(lone->elementCount(), 1u);
    quorLineToPoint(*lone, { 5, 4 });
    EXPECT_EQ(lone->elementCount(), 2u);
}

TEST(BezierPathElements, CurvePointsInTheUniformOrderEndPointFirst)
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 0, 0 });
    // The arguments run end point, first control, second control. The platform's own element
    // reader returns the controls first and the end last, so the two orders must not be mixed up
    // when points are copied by index.
    path->curveToPoint({ 30, 0 }, { 10, 10 }, { 20, 10 });
    Point p[3];
    EXPECT_EQ(quorElementAtIndexAssociatedPoints(*path, 1, p), Kind::CurveTo);
    EXPECT_EQ(p[0], (Point { 30, 0 }));
    EXPECT_EQ(p[1], (Point { 10, 10 }));
    EXPECT_EQ(p[2], (Point { 20, 10 }));
    Point platformOrder[3];
    path->elementAtIndex(1, platformOrder);
    EXPECT_EQ(platformOrder[2], (Point { 30, 0 }));

    // Given with the end point first, so (40,0) has to land in the platform's last slot and the
    // two controls in slots 0 and 1.
    Point changed[3] = { { 40, 0 }, { 11, 11 }, { 22, 11 } };
    setQuorAssociatedPointsAtIndex(*path, changed, 1);
    path->elementAtIndex(1, platformOrder);
    EXPECT_EQ(platformOrder[0], (Point { 11, 11 }));
    EXPECT_EQ(platformOrder[1], (Point { 22, 11 }));
    EXPECT_EQ(platformOrder[2], (Point { 40, 0 }));

    // Appending in the uniform order, a close with its explicit line.
    auto copy = plat::BezierPath::bezierPath();
    // A move uses the first point; the other two are zero-filled by the initializer.
    Point start[3] = { { 0, 0 } };
    quorAppendElementAssociatedPoints(*copy, Kind::MoveTo, start);
    quorAppendElementAssociatedPoints(*copy, Kind::CurveTo, changed);
    // A close has no points of its own, so null is accepted. It also draws the line from (40,0)
    // back to (0,0) and appends the move, which is how three calls give five elements.
    quorAppendElementAssociatedPoints(*copy, Kind::ClosePath, nullptr);
    EXPECT_EQ(kindsOf(*copy),
        (std::vector<Kind> { Kind::MoveTo, Kind::CurveTo, Kind::LineTo, Kind::ClosePath, Kind::MoveTo }));
    // The range is a start and a length, so this takes the move and the curve. They match because
    // the path's curve was changed to the same three points above.
    EXPECT_TRUE(path->hasSameElementsAs(*quorSubpathForElementRange(*copy, { 0, 2 })));

    // Points are the core's 32-bit floats.
    auto rounded = plat::BezierPath::bezierPath();
    // Neither 0.1 nor 1/3 is exact in binary, so comparing with the plain double would fail. The
    // expected values are rounded to float first and then widened.
    rounded->moveToPoint({ 0.1, 1.0 / 3 });
    EXPECT_EQ(rounded->currentPoint(), (Point { double(0.1f), double(1.0f / 3) }));

    // The path holds two elements, so index 2 is one past the end and raises an exception instead
    // of returning a kind.
    EXPECT_THROW(path->elementAtIndex(2), plat::Exception);
    EXPECT_EQ(quorBasePointOfElementAtIndex(*closedTriangle(), 4), (Point { 0, 0 })); // a close's base point
}

TEST(BezierPathElements, SubpathsOfElementRanges)
{
    auto path = closedTriangle(); // M(0,0) L(10,0) L(10,10) L(0,0) Z M(0,0)
    // Start 1 and length 3 cover L(10,0), L(10,10) and L(0,0). The first of them turns into a
    // move, because a path has to begin with one.
    auto sub = quorSubpathForElementRange(*path, { 1, 3 });
    ASSERT_EQ(kindsOf(*sub), (std::vector<Kind> { Kind::MoveTo, Kind::LineTo, Kind::LineTo }));
    EXPECT_EQ(quorBasePointOfElementAtIndex(*sub, 0), (Point { 10, 0 }));
    EXPECT_EQ(quorBasePointOfElementAtIndex(*sub, 2), (Point { 0, 0 }));
    // Lengths 0 and 1 give the same result: the single move to the point of the element at the
    // range's start.
    EXPECT_EQ(quorSubpathForElementRange(*path, { 2, 0 })->elementCount(), 1u);
    EXPECT_EQ(quorSubpathForElementRange(*path, { 2, 1 })->elementCount(), 1u);
    // From a close: a move to its zero base point, which the following move replaces.
    auto fromClose = quorSubpathForElementRange(*path, { 4, 100 });
    EXPECT_EQ(kindsOf(*fromClose), (std::vector<Kind> { Kind::MoveTo }));
    // Index 6 lies just past the last element, so there is no starting point and the result is
    // empty.
    EXPECT_TRUE(quorSubpathForElementRange(*path, { 6, 1 })->isEmpty());
}

TEST(BezierPathElements, VisualAttributesAndRoundedBorders)
{
    auto source = plat::BezierPath::bezierPath();
    source->setLineWidth(3);
    source->setLineCapStyle(plat::LineCap::Round);
    source->setLineJoinStyle(plat::LineJoin::Bevel);
    source->setMiterLimit(4);
    source->setFlatness(0.2);
    source->setWindingRule(plat::FillRule::EvenOdd);
    std::vector<double> dash { 4, 2 };
    source->setLineDash(dash, 1);
    auto path = closedTriangle();
    quorCopyVisualAttributesFrom(*path, source.get());
    // A null source changes nothing: the values copied by the call before must still be there in
    // the checks below.
    quorCopyVisualAttributesFrom(*path, nullptr);
    EXPECT_EQ(path->lineWidth(), 3);
    EXPECT_EQ(path->lineCapStyle(), plat::LineCap::Round);
    EXPECT_EQ(path->lineJoinStyle(), plat::LineJoin::Bevel);
    EXPECT_EQ(path->miterLimit(), 4);
    EXPECT_EQ(path->flatness(), 0.2);
    EXPECT_EQ(path->lineDashPattern(), dash);
    EXPECT_EQ(path->lineDashPhase(), 1);
    // The fill rule is not among the copied attributes. The source uses even-odd, yet the path
    // keeps its winding rule.
    EXPECT_EQ(path->windingRule(), plat::FillRule::Winding);

    auto border = quorRoundedBorderPathWithRectCornerRadius({ 0, 0, 100, 50 }, 10);
    EXPECT_TRUE(isQuorLastContourClosed(*border));
    // The outline starts on the left edge, one radius up from the corner at (0,0), where the
    // rounding meets the straight side.
    EXPECT_EQ(quorBasePointOfElementAtIndex(*border, 0), (Point { 0, 10 }));
    plat::Rect b = border->bounds();
    EXPECT_NEAR(b.origin.x, 0, 1e-4);
    EXPECT_NEAR(b.origin.y, 0, 1e-4);
    EXPECT_NEAR(b.size.width, 100, 1e-4);
    EXPECT_NEAR(b.size.height, 50, 1e-4);
    // The corner arc is centred on (10,10). The point (1,1) is about 12.7 away from it, more than
    // the radius of 10, so it falls outside the outline though inside the rectangle.
    EXPECT_FALSE(border->containsPoint({ 1, 1 }));
    EXPECT_TRUE(border->containsPoint({ 4, 25 }));
    EXPECT_TRUE(border->containsPoint({ 50, 1 }));
    // A radius beyond half the smaller side makes round ends, never an inside-out outline.
    auto stadium = quorRoundedBorderPathWithRectCornerRadius({ 0, 0, 100, 50 }, 80);
    EXPECT_NEAR(stadium->bounds().size.width, 100, 1e-4);
    EXPECT_TRUE(stadium->containsPoint({ 50, 25 }));
    EXPECT_FALSE(stadium->containsPoint({ 2, 2 }));
}

// MARK: Stored forms

struct Sample {
    // Shown in the trace of a failing expectation, to tell which sample it came from.
    const char* name;
    Ref<plat::BezierPath> path;
};

// Builds new paths on each call, so a test may change their attributes freely. The samples cover
// closed and open contours, curves, several contours in one path and a path with no elements.
std::vector<Sample> samples()
{
    std::vector<Sample> out;
    out.push_back({ "closed triangle", closedTriangle() });
    auto curve = plat::BezierPath::bezierPath();
    // Several of these coordinates, such as -0.1 and 99.9, have no exact binary form, so a stored
    // form that loses digits would show up as a different element.
    curve->moveToPoint({ -3.5, 0.25 });
    curve->curveToPoint({ 1234.5, -0.1 }, { 10.125, 20 }, { -7.3, 99.9 });
    curve->lineToPoint({ 0.001, -250 });
    out.push_back({ "open curve", curve });
    auto contours = closedTriangle();
    // This move replaces the one left by closing the triangle. The last contour stays open, so the
    // path has both kinds after one another.
    contours->moveToPoint({ 50, 50 });
    contours->curveToPoint({ 60, 50 }, { 50, 60 }, { 60, 60 });
    quorClosePath(*contours);
    contours->moveToPoint({ -1, -1 });
    contours->lineToPoint({ -2, -2 });
    out.push_back({ "several contours", contours });
    out.push_back({ "rounded border", quorRoundedBorderPathWithRectCornerRadius({ 5, 5, 40, 30 }, 8) });
    out.push_back({ "empty", plat::BezierPath::bezierPath() });
    return out;
}

TEST(BezierPathStoring, EveryStoredFormComesBackEqual)
{
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        // The const of the sample covers its reference, not the path behind it, so the attributes
        // can still be set here.
        plat::BezierPath& path = *s.path;
        path.setLineWidth(2.5);
        path.setLineCapStyle(plat::LineCap::Square);
        path.setLineJoinStyle(plat::LineJoin::Bevel);
        path.setMiterLimit(4);
        path.setFlatness(0.3);
        std::vector<double> dash { 4, 2.5 };
        // The dash text written below holds just the lengths. A phase has no place in it, and the
        // phase here is 0.
        path.setLineDash(dash, 0);

        // Property list, through the core's coding.
        Value stored = extraDictionaryRepresentation(&path);
        ASSERT_TRUE(stored.isDictionary());
        EXPECT_EQ(stored[EXClassNameKey], Value("NSBezierPath"));
        EXPECT_EQ(stored["extraLineDashString"], Value("4 2.5"));
        auto fromPlist = objectWithExtraDictionary<plat::BezierPath>(stored);
        ASSERT_TRUE(fromPlist);
        // The property list carries line attributes as well as elements, so full equality is
        // expected. The path text and the binary records hold elements alone and are compared by
        // elements.
        EXPECT_TRUE(fromPlist->isEqual(&path)) << fromPlist->description() << " / " << path.description();

        // Path text.
        EXPECT_TRUE(quorBezierPathWithString(extraPathString(path))->hasSameElementsAs(path)) << extraPathString(path);

        // Binary records, through both readers.
        plat::Data data = quorDataForBinaryStoring(path);
        // Each element takes one record of the same size, however many points it uses; the empty
        // sample therefore gives no bytes.
        EXPECT_EQ(data.size(), path.elementCount() * KXBinaryStoredElementSize);
        EXPECT_TRUE(quorBezierPathWithBinaryStoredData(data)->hasSameElementsAs(path));
        auto cgPath = CGQuorPathCreateFromBinaryStoredData(data);
        EXPECT_TRUE(quorBezierPathWithCGPath(*cgPath)->hasSameElementsAs(path));
        // An empty path converts to no graphics path at all, so the direct conversion is compared
        // just when there is one.
        if (auto direct = quorCGPath(path)) {
            EXPECT_TRUE(quorBezierPathWithCGPath(*direct)->hasSameElementsAs(path));
        }
    }
}

TEST(BezierPathStoring, KeysAndTolerantLoading)
{
    auto path = closedTriangle();
    // The style operation selects drawing attributes: the line width is stored, the path text is
    // left out.
    auto style = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    Value styleOnly = extraDictionaryRepresentationWithCodingContext(path.get(), style.get());
    EXPECT_FALSE(styleOnly.asDictionary().contains("extraPathString"));
    EXPECT_TRUE(styleOnly.asDictionary().contains("lineWidth"));
    Value full = extraDictionaryRepresentation(path.get());
    for (const char* key : { "extraPathString", "extraLineDashString", "lineWidth", "lineCapStyle", "lineJoinStyle",
             "miterLimit", "flatness" })
        EXPECT_TRUE(full.asDictionary().contains(key)) << key;
    // The fill rule is not stored, so a loaded path does not get it back from the dictionary.
    EXPECT_FALSE(full.asDictionary().contains("windingRule"));

    // Values of the wrong kind or out of range are passed over.
    auto odd = objectWithExtraDictionary<plat::BezierPath>(Value::dict({
        { EXClassNameKey, "NSBezierPath" },
        { "extraPathString", 5 },
        { "lineWidth", "thick" },
        { "lineCapStyle", 7 },
        { "flatness", Value::array({ 1 }) },
        { "extraLineDashString", "3 x 1" },
    }));
    ASSERT_TRUE(odd);
    // The path text was a number, so no elements were read. Loading still succeeds, and each
    // refused value leaves the default of its attribute.
    EXPECT_TRUE(odd->isEmpty());
    EXPECT_EQ(odd->lineWidth(), plat::BezierPath::DefaultLineWidth);
    EXPECT_EQ(odd->lineCapStyle(), plat::LineCap::Butt);
    EXPECT_EQ(odd->flatness(), plat::BezierPath::DefaultFlatness);
    // The unreadable word in "3 x 1" counts as 0 and keeps its place, so the lengths after it do
    // not shift.
    EXPECT_EQ(odd->lineDashPattern(), (std::vector<double> { 3, 0, 1 }));
}

// A stored object that holds a path, as vector graphics do.
class Outlined : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(Outlined, plat::Object)
public:
    // Names the outline whatever the context is. In a style operation the holder still stores the
    // key, and the nested path decides which of its own keys go in.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "outline" };
    }
    Ref<plat::BezierPath> outline;
};
// Registers the class with a getter and a setter for its one key. The coding reaches the member
// through these, by the name that keysForExtraStoringWithCodingContext returns.
QUOR_DEFINE_CLASS(Outlined, "BezierPathTestOutlined", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<Outlined>(
        "outline", [](const Outlined& o) { return o.outline; },
        [](Outlined& o, Ref<plat::BezierPath> path) { o.outline = std::move(path); });
})

// The path class lies below the core: its coding is registered, and must behave as that of a
// class deriving from the interface, nested and in place included.
TEST(BezierPathStoring, NestedPathsLoadInPlaceAndStoreTheirStyleOnly)
{
    auto holder = plat::make<Outlined>();
    holder->outline = closedTriangle();
    Value full = extraDictionaryRepresentation(holder.get());
    // A nested path is stored just as it would be by itself, class name included.
    EXPECT_EQ(full["outline"], extraDictionaryRepresentation(holder->outline.get()));
    EXPECT_EQ(full["outline"][EXClassNameKey], Value("NSBezierPath"));

    // A style carries no elements: loaded onto an existing path, it keeps that path's outline.
    auto thick = plat::BezierPath::bezierPathWithRect({ 0, 0, 5, 5 });
    thick->setLineWidth(7);
    auto styleContext = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    auto thickHolder = plat::make<Outlined>();
    thickHolder->outline = thick;
    Value style = extraDictionaryRepresentationWithCodingContext(thickHolder.get(), styleContext.get());
    // Kept to compare addresses: loading must update the path the holder already has, not put a
    // new one in its place.
    plat::BezierPath* before = holder->outline.get();
    loadExtraDictionaryRepresentation(holder.get(), style);
    EXPECT_EQ(holder->outline.get(), before);
    EXPECT_EQ(holder->outline->lineWidth(), 7);
    // The width has become 7 while the elements are still those of the triangle, because the style
    // held no path text to read.
    EXPECT_TRUE(holder->outline->hasSameElementsAs(*closedTriangle()));

    // Keys the path does not load are passed over, as for any stored object.
    Value extra = Value::dict({ { EXClassNameKey, "NSBezierPath" }, { "lineWidth", 3 }, { "shadow", 1 } });
    auto loaded = objectWithExtraDictionary<plat::BezierPath>(extra);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->lineWidth(), 3);
}

TEST(BezierPathStoring, PathTextFormatAndLenientReading)
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 1, 2 });
    path->lineToPoint({ 3, 4 });
    // Each element is its letter followed by its numbers with six decimals, all separated by
    // single spaces.
    EXPECT_EQ(extraPathString(*path), "M 1.000000 2.000000 L 3.000000 4.000000");
    path->curveToPoint({ 5, 6 }, { -1, -2 }, { 0.5, 0.25 });
    quorClosePath(*path);
    // In the text a curve has its controls first and its end point last, unlike the call above and
    // the binary records. The line, close and move that closing adds are written out as elements
    // too.
    EXPECT_EQ(extraPathString(*path),
        "M 1.000000 2.000000 L 3.000000 4.000000 C -1.000000 -2.000000 0.500000 "
        "0.250000 5.000000 6.000000 L 1.000000 2.000000 Z M 1.000000 2.000000");

    // Missing or unreadable numbers count as 0, so "L 3" ends at (3,0), while "4abc" still gives
    // 4. Unknown words such as "foo" are passed over, and "Zed" is taken as a close by its first
    // letter. A curve on an empty path becomes a move to its end point, (5,6).
    struct Case {
        const char* text;
        std::vector<Kind> kinds;
        Point last;
    } cases[] = {
        { "M 1 2 L 3", { Kind::MoveTo, Kind::LineTo }, { 3, 0 } },
        { "M 1 2 foo L 3 4abc", { Kind::MoveTo, Kind::LineTo }, { 3, 4 } },
        { "  M 1e1   2\n L\t3 4 Zed", { Kind::MoveTo, Kind::LineTo, Kind::LineTo, Kind::ClosePath, Kind::MoveTo },
            { 10, 2 } },
        { "M x y", { Kind::MoveTo }, { 0, 0 } },
        { "C 1 2 3 4 5 6", { Kind::MoveTo }, { 5, 6 } },
        { "", {}, { 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = quorBezierPathWithString(c.text);
        EXPECT_EQ(kindsOf(*read), c.kinds);
        EXPECT_EQ(read->currentPoint(), c.last);
    }
    // Nothing given changes nothing; an empty text empties.
    setExtraPathString(*path, nullptr);
    EXPECT_EQ(path->elementCount(), 6u);
    std::string empty;
    setExtraPathString(*path, &empty);
    EXPECT_TRUE(path->isEmpty());
}

TEST(BezierPathStoring, DashText)
{
    auto path = plat::BezierPath::bezierPath();
    std::string text = "4 2";
    // Each length is multiplied by the factor, so "4 2" becomes 8 and 4, and the scaled lengths
    // are what is written back.
    setExtraLineDashStringScaleFactor(*path, &text, 2);
    EXPECT_EQ(path->lineDashPattern(), (std::vector<double> { 8, 4 }));
    EXPECT_EQ(path->lineDashPhase(), 0);
    EXPECT_EQ(extraLineDashString(*path), "8 4");
    path->setLineWidth(3);
    text = "1 0.5";
    // Here the factor is the path's own line width: with 3, "1 0.5" becomes 3 and 1.5. The width
    // must therefore be set before the call.
    setAndScaleExtraLineDashString(*path, &text);
    EXPECT_EQ(path->lineDashPattern(), (std::vector<double> { 3, 1.5 }));
    // Text without any word, be it empty or just spaces, leaves a solid line.
    for (const std::string& clearing : { std::string(), std::string("   ") }) {
        setExtraLineDashString(*path, &clearing);
        EXPECT_TRUE(path->lineDashPattern().empty());
    }
    std::vector<double> pattern { 2.5, 10, 0.1 };
    // Lengths are written without padding zeros, in contrast to the six decimals of the path text.
    // The float nearest 0.1 comes out as plain "0.1".
    EXPECT_EQ(extraStringRepresentationOfLineDashStyleRepresentationOfPattern(pattern, 3), "2.5 10 0.1");

    // One precision both ways: lengths are the floats the text is written from, so text that
    // needs more digits than a float holds is read as the float it is written back as.
    struct Case {
        const char* text;
        std::vector<double> lengths;
        const char* written;
    } cases[] = {
        { "210003333 7", { 210003328, 7 }, "210003328 7" },
        { "0.1 1e-3", { double(0.1f), double(1e-3f) }, "0.1 0.001" },
        { "1e39 2", { double(std::numeric_limits<float>::max()), 2 }, "3.4028235e+38 2" },
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        setExtraLineDashString(*path, &text);
        EXPECT_EQ(path->lineDashPattern(), c.lengths) << c.text;
        // What has been written once must read back to the same pattern, so storing and loading
        // again and again cannot make the lengths drift.
        std::string written = extraLineDashString(*path);
        EXPECT_EQ(written, c.written);
        auto again = plat::BezierPath::bezierPath();
        setExtraLineDashString(*again, &written);
        EXPECT_EQ(again->lineDashPattern(), path->lineDashPattern()) << c.text;
    }
    // Set in double precision, a pattern is kept as floats too.
    std::vector<double> precise { 0.1, 1.0 / 3 };
    path->setLineDash(precise, 0.7);
    EXPECT_EQ(path->lineDashPattern(), (std::vector<double> { double(0.1f), double(1.0f / 3) }));
    EXPECT_EQ(path->lineDashPhase(), double(0.7f));
}

TEST(BezierPathStoring, BinaryRecords)
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 1, 2 });
    path->curveToPoint({ 3, 4 }, { 5, 6 }, { 7, 8 });
    plat::Data data = quorDataForBinaryStoring(*path);
    // Two elements of 28 bytes each. A record is a code byte, three zero bytes and room for three
    // points, each as two 4-byte floats.
    ASSERT_EQ(data.size(), 56u);
    // The second record starts at byte 28, after the move.
    const uint8_t* curve = data.bytes() + 28;
    EXPECT_EQ(curve[0], 'C');
    // Joined with OR, the three bytes give 0 just when each of them is 0.
    EXPECT_EQ(curve[1] | curve[2] | curve[3], 0);
    // Big-endian floats, end point first: 3.0f is 40 40 00 00.
    EXPECT_EQ(std::vector<uint8_t>(curve + 4, curve + 8), (std::vector<uint8_t> { 0x40, 0x40, 0x00, 0x00 }));
    // Bytes 12 to 15 hold the x of the first control point, right after the end point: 5.0f is 40
    // A0 00 00.
    EXPECT_EQ(std::vector<uint8_t>(curve + 12, curve + 16), (std::vector<uint8_t> { 0x40, 0xA0, 0x00, 0x00 }));

    // A record with another code byte is a move for the bezier reader and skipped by the
    // graphics-path reader; an incomplete last record is ignored.
    std::vector<uint8_t> bytes(data.bytes(), data.bytes() + data.size());
    // Byte 28 is the code of the second record, so the curve now has a code neither reader knows.
    // The byte appended next starts a third record that is never completed.
    bytes[28] = 'Q';
    bytes.push_back(0x4C);
    auto odd = quorBezierPathWithBinaryStoredData(plat::Data(bytes));
    EXPECT_EQ(kindsOf(*odd), (std::vector<Kind> { Kind::MoveTo }));
    // The unknown record is read as a move to its first point, (3,4), and replaces the move to
    // (1,2) before it. That is why a single element is left.
    EXPECT_EQ(odd->currentPoint(), (Point { 3, 4 }));
    EXPECT_EQ(CGQuorPathCreateFromBinaryStoredData(plat::Data(bytes))->elements().size(), 1u);
    // 57 bytes make two whole records and one spare byte. The first line has no start and becomes
    // a move; the second is kept as a line although it ends at the same point.
    EXPECT_EQ(quorBezierPathWithBinaryStoredData(plat::Data(std::vector<uint8_t>(57, 'L')))->elementCount(), 2u);
    // One byte short of a record, so nothing is read.
    EXPECT_TRUE(quorBezierPathWithBinaryStoredData(plat::Data(std::vector<uint8_t>(27, 'M')))->isEmpty());

    // Coordinates that are no numbers read as 0.
    std::vector<uint8_t> nan(28, 0);
    nan[0] = 'M';
    // 7F C0 00 00 is a NaN for x, and 7F 80 00 00 below is infinity for y; both have to be
    // replaced by 0.
    nan[4] = 0x7F, nan[5] = 0xC0;
    nan[8] = 0x7F, nan[9] = 0x80;
    EXPECT_EQ(quorBezierPathWithBinaryStoredData(plat::Data(nan))->currentPoint(), (Point { 0, 0 }));

    // From a file; a file that cannot be read is empty data.
    std::string file
        = (std::filesystem::temp_directory_path() / ("bezier-" + std::to_string(getpid()) + ".bin")).string();
    {
        // The inner block closes the stream, which writes out its buffer before the file is read
        // back. The process id in the name keeps test runs going on at the same time apart.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.bytes()), std::streamsize(data.size()));
    }
    EXPECT_TRUE(quorBezierPathWithContentsOfBinaryFile(file)->hasSameElementsAs(*path));
    std::filesystem::remove(file);
    EXPECT_TRUE(quorBezierPathWithContentsOfBinaryFile(file)->isEmpty());
}

TEST(BezierPathStoring, DamagedStoredFormsNeverBreakTheReaders)
{
    // A fixed seed gives the same bytes in each run, so a failing round can be repeated. The
    // unsigned arithmetic wraps around by definition.
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 500; ++round) {
        // Lengths run from 0 to 199, which takes in empty data and incomplete last records.
        std::vector<uint8_t> bytes(next() % 200);
        for (uint8_t& b : bytes) b = uint8_t(next() >> 24);
        // Code bytes from the four letters half the time, so that records are read as elements.
        for (size_t i = 0; i < bytes.size(); i += KXBinaryStoredElementSize)
            if (next() & 1) bytes[i] = "MLCZ"[(next() >> 8) % 4];
        plat::Data data(bytes);
        auto path = quorBezierPathWithBinaryStoredData(data);
        auto cgPath = CGQuorPathCreateFromBinaryStoredData(data);
        // Allows two elements for each whole record and one more: 60 bytes hold two records, so
        // the path may have at most 5 elements.
        EXPECT_LE(path->elementCount(), 2 * (bytes.size() / KXBinaryStoredElementSize) + 1);
        // The same bytes serve as path text. Built from a range, the string keeps zero bytes
        // instead of ending at the first.
        std::string text(bytes.begin(), bytes.end());
        quorBezierPathWithString(text);
        // The results are not compared with anything; measuring must simply cope with whatever
        // elements the damaged data gave.
        quorVisualBounds(*path);
        quorLength(*path);
    }
}

TEST(BezierPathStoring, ArraysOfGraphicsPaths)
{
    // An empty list gives no value in both directions, not a list without entries, so callers have
    // to test before using the result.
    EXPECT_FALSE(quorBinaryDataArrayForStoringFromCGPaths({}).has_value());
    EXPECT_FALSE(quorCGPathsFromBinaryStoredDataArray({}).has_value());
    auto square = plat::MutablePath::create();
    square->addRect({ 0, 0, 10, 10 });
    auto wave = plat::MutablePath::create();
    wave->moveToPoint({ 0, 0 });
    wave->addCurveToPoint({ 1, 2 }, { 3, 4 }, { 5, 0 });
    std::vector<Ref<plat::Path>> paths { square->copy(), wave->copy() };
    auto stored = quorBinaryDataArrayForStoringFromCGPaths(paths);
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 2u);
    auto back = quorCGPathsFromBinaryStoredDataArray(*stored);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 2u);
    // Each path has to come back at its own place in the list, so the order is checked along with
    // the elements.
    EXPECT_TRUE((*back)[0]->equalToPath(*paths[0]));
    EXPECT_TRUE((*back)[1]->equalToPath(*paths[1]));
}

TEST(BezierPathStoring, RecordsThroughAGraphicsPathKeepEveryElement)
{
    // Records read into a graphics path, written back and read again: the same elements. The
    // stored form puts a move back to the contour's start after each close, which the reader
    // takes as part of the close; what follows a close in the graphics path must survive that.
    struct Record {
        char code;
        Point point;
    };
    // Puts the bytes together by hand instead of using the writer, so the expected records do not
    // depend on the code being tested. Just the first point is filled in, which is enough for the
    // moves, lines and closes used here.
    auto recordsOf = [](std::initializer_list<Record> records) {
        std::vector<uint8_t> bytes;
        for (const Record& r : records) {
            // Sets the code byte and zeroes the rest, which covers the padding and the unused
            // points.
            uint8_t record[KXBinaryStoredElementSize] = { uint8_t(r.code) };
            for (int k = 0; k < 2; ++k) {
                uint32_t bits = std::bit_cast<uint32_t>(float(k == 0 ? r.point.x : r.point.y));
                // Stores the highest byte first: for b = 0 the shift is 24. The x goes to bytes 4
                // to 7 and the y to bytes 8 to 11.
                for (int b = 0; b < 4; ++b) record[4 + 4 * k + b] = uint8_t(bits >> (24 - 8 * b));
            }
            bytes.insert(bytes.end(), record, record + KXBinaryStoredElementSize);
        }
        return plat::Data(std::move(bytes));
    };
    // Each coordinate is exact as a float, so results can be compared for equality without a
    // tolerance.
    Point a { 1, 2 }, b { 5, 2 }, c { 5, 6 }, d { -3, 0.5 };
    // The element counts follow from one rule: a single move to the contour's start right after a
    // close belongs to that close. M a, L b, Z, M a, M a, L c is six records but 5 elements, as
    // the first M a is absorbed and the second stays. A move to another point after a close is
    // always counted.
    struct Case {
        const char* name;
        plat::Data records;
        size_t elements; // of the graphics path read from them
        bool writtenTheSame = false; // stored the core's way: written back byte for byte
    } cases[] = {
        { "closed contours", recordsOf({ { 'M', a }, { 'L', b }, { 'L', c }, { 'Z', {} }, { 'M', a } }), 4, true },
        { "next contour elsewhere", recordsOf({ { 'M', a }, { 'L', b }, { 'Z', {} }, { 'M', c }, { 'L', d } }), 5,
            true },
        { "move after a move", recordsOf({ { 'M', a }, { 'M', b }, { 'L', c } }), 3 },
        { "moves after a close", recordsOf({ { 'M', a }, { 'L', b }, { 'Z', {} }, { 'M', c }, { 'M', d }, { 'L', a } }),
            6 },
        { "move to the start after a close",
            recordsOf({ { 'M', a }, { 'L', b }, { 'Z', {} }, { 'M', a }, { 'M', a }, { 'L', c } }), 5 },
        { "one-point contour closed after a close",
            recordsOf({ { 'M', a }, { 'L', b }, { 'Z', {} }, { 'M', c }, { 'Z', {} }, { 'M', c } }), 5 },
        { "line after a close", recordsOf({ { 'M', a }, { 'L', b }, { 'Z', {} }, { 'M', a }, { 'L', c } }), 4 },
        { "close right after a move", recordsOf({ { 'M', a }, { 'Z', {} }, { 'M', a }, { 'M', b }, { 'Z', {} } }), 4 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto read = CGQuorPathCreateFromBinaryStoredData(k.records);
        EXPECT_EQ(read->elements().size(), k.elements);
        plat::Data written = quorDataForBinaryStoringOfCGPath(*read);
        auto again = CGQuorPathCreateFromBinaryStoredData(written);
        // Compares the paths and not the bytes, since records in another style may be written back
        // differently and still mean the same elements.
        EXPECT_TRUE(again->equalToPath(*read)) << read->description() << " / " << again->description();
        if (k.writtenTheSame) {
            // Holds because the writer puts a move to the start after a final close, and adds no
            // line back before a close as quorClosePath does.
            EXPECT_TRUE(written == k.records);
        }
    }

    // Built as a graphics path, through the array form.
    auto built = plat::MutablePath::create();
    built->moveToPoint(a);
    built->moveToPoint(b);
    built->addLineToPoint(c);
    built->closeSubpath();
    // The contour just closed began at b, so this move looks exactly like the one the stored form
    // puts after a close, yet it has to come back as an element of its own.
    built->moveToPoint(b);
    built->addLineToPoint(d);
    built->closeSubpath();
    // A contour of one point, closed at once. The line after it has no move before it and starts
    // from d, where that contour began.
    built->moveToPoint(d);
    built->closeSubpath();
    built->addLineToPoint(a);
    std::vector<Ref<plat::Path>> paths { built->copy() };
    auto back = quorCGPathsFromBinaryStoredDataArray(*quorBinaryDataArrayForStoringFromCGPaths(paths));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE((*back)[0]->equalToPath(*paths[0])) << (*back)[0]->description();
}

// MARK: Graphics paths

TEST(BezierPathConversion, GraphicsPathsConvertBothWays)
{
    // A path without elements gives no graphics path, so callers must check before using the
    // result.
    EXPECT_FALSE(quorCGPath(*plat::BezierPath::bezierPath()));
    auto cg = quorCGPath(*closedTriangle());
    ASSERT_TRUE(cg);
    // The trailing move after the close is carried over too, so the six elements keep their
    // indexes and the close is at 4.
    ASSERT_EQ(cg->elements().size(), 6u);
    EXPECT_EQ(cg->elements()[4].type, plat::PathElementType::CloseSubpath);
    EXPECT_FALSE(cg->isMutable());

    // Transformed points, and a quadratic curve kept as the cubic curve that draws it.
    auto source = plat::MutablePath::create();
    source->moveToPoint({ 0, 0 });
    source->addQuadCurveToPoint({ 3, 3 }, { 6, 0 });
    source->addLineToPoint({ 6, -1 });
    source->closeSubpath();
    // Drawn right after the close without a move. The bezier path gets an explicit move to the
    // start between the two, but no line back before the close.
    source->addLineToPoint({ 1, 1 });
    auto path = quorBezierPathWithCGPathAffineTransform(*source, plat::transformMakeTranslation(1, 0.1));
    ASSERT_EQ(kindsOf(*path),
        (std::vector<Kind> { Kind::MoveTo, Kind::CurveTo, Kind::LineTo, Kind::ClosePath, Kind::MoveTo, Kind::LineTo }));
    Point p[3];
    // The cubic controls lie two thirds of the way from each end to the quadratic control (3,3):
    // (2,2) and (4,2). Moved by (1, 0.1) they become (3, 2.1) and (5, 2.1), and the end (6,0)
    // becomes (7, 0.1).
    quorElementAtIndexAssociatedPoints(*path, 1, p);
    EXPECT_EQ(p[0], (Point { 7, double(0.1f) }));
    EXPECT_EQ(p[1], (Point { 3, double(float(2.1)) }));
    EXPECT_EQ(p[2], (Point { 5, double(float(2.1)) }));
    EXPECT_EQ(quorBasePointOfElementAtIndex(*path, 4), (Point { 1, double(0.1f) }));
    EXPECT_EQ(source->elements().size(), 5u); // the source is left alone
}

// MARK: Canonizing

TEST(BezierPathCanonizing, MovesAndScalesTheBoundsRecordingEveryStep)
{
    // Canonizing changes the path in place, so each run needs a new one.
    auto make = [] {
        auto path = plat::BezierPath::bezierPath();
        path->appendBezierPathWithRect({ 10, 10, 50, 25 });
        return path;
    };
    plat::AffineTransform applied;
    auto scaled = make();
    extraCanonizeWithScalingAppliedTransform(*scaled, true, &applied);
    EXPECT_TRUE(plat::rectEqualToRect(scaled->bounds(), { 0, 0, 100, 100 }));
    EXPECT_EQ(plat::pointApplyTransform({ 10, 10 }, applied), (Point { 0, 0 }));
    // The corner (60,35) is first moved to (50,25), then scaled by 2 across and 4 up to reach
    // (100,100). The two directions are scaled separately, so proportions are not kept.
    EXPECT_EQ(plat::pointApplyTransform({ 60, 35 }, applied), (Point { 100, 100 }));

    // The given transform's own steps come first.
    plat::AffineTransform given = plat::transformMakeTranslation(-1, -1);
    auto moved = make();
    // Without scaling the bounds move to the origin and keep their size of 50 by 25.
    extraCanonizeWithScalingAppliedTransform(*moved, false, &given);
    EXPECT_TRUE(plat::rectEqualToRect(moved->bounds(), { 0, 0, 50, 25 }));
    // The given step takes (11,11) to (10,10), and the recorded move then takes it to the origin.
    // In the other order the scaling case would give different results.
    EXPECT_EQ(plat::pointApplyTransform({ 11, 11 }, given), (Point { 0, 0 }));

    // A flat path is only moved along its flat axis; tiny paths are left as they are.
    auto flat = plat::BezierPath::bezierPath();
    flat->moveToPoint({ 5, 7 });
    flat->lineToPoint({ 25, 7 });
    extraCanonizeWithScalingAppliedTransform(*flat, true, nullptr);
    // The width of 20 is scaled by 5 to 100. The height is 0, so no factor could bring it to 100.
    // A null transform means that the steps are not recorded.
    EXPECT_TRUE(plat::rectEqualToRect(flat->bounds(), { 0, 0, 100, 0 }));
    auto single = plat::BezierPath::bezierPath();
    single->moveToPoint({ 5, 7 });
    extraCanonizeWithScalingAppliedTransform(*single, true, nullptr);
    // A single point has no extent in either direction, and it is not even moved to the origin.
    EXPECT_EQ(single->currentPoint(), (Point { 5, 7 }));
}

// MARK: One-bit masks

TEST(BezierPathMasks, TracesThePixelsOfTheColour)
{
    // 8 × 4, rows top first: a 4 × 2 block in the middle rows.
    const uint8_t block[] = { 0x00, 0x3C, 0x3C, 0x00 };
    // The last argument is the bit value to trace. 0x3C is 00111100, so columns 2 to 5 are set in
    // rows 1 and 2, which gives the bounds (2, 1, 4, 2).
    auto path = quorBezierPathFromOneBitMask(block, 8, 4, 1, 1);
    ASSERT_TRUE(path);
    EXPECT_TRUE(plat::rectEqualToRect(path->bounds(), { 2, 1, 4, 2 }));
    EXPECT_TRUE(path->containsPoint({ 3, 2 }));
    auto background = quorBezierPathFromOneBitMask(block, 8, 4, 1, 0);
    ASSERT_TRUE(background);
    EXPECT_TRUE(background->containsPoint({ 0.5, 0.5 }));
    // Tracing the zeros leaves the block as a hole in the background.
    EXPECT_FALSE(background->containsPoint({ 3, 2 }));

    // A ring: its hole stays empty.
    const uint8_t ring[] = { 0xF8, 0x88, 0x88, 0x88, 0xF8 };
    // The leftmost pixel is the highest bit: 0xF8 is 11111000 and 0x88 is 10001000, so the five
    // columns come from the top five bits. The middle pixel, around (2.5, 2.5), is clear.
    auto traced = quorBezierPathFromOneBitMask(ring, 5, 5, 1, 1);
    ASSERT_TRUE(traced);
    EXPECT_TRUE(traced->containsPoint({ 0.5, 0.5 }));
    EXPECT_FALSE(traced->containsPoint({ 2.5, 2.5 }));

    // Without mask data there is no path, which is not the same as an empty one.
    EXPECT_FALSE(quorBezierPathFromOneBitMask(nullptr, 8, 4, 1, 1));
}

} // namespace
