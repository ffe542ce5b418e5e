/*
 * Gives bezier paths their stored form and reads SVG shapes into them. An initializer registers
 * key accessors and key lists with the path class, and the accessors lead to the functions below
 * for path text, dash text and SVG. An SVG representation is read shape by shape: each adder
 * builds an outline in a path of its own, applies the shape's transform to that alone and appends
 * it; stroke attributes go onto the whole path, and the result is moved to the origin. Errors do
 * not stop the reading: the first one is kept and the answer becomes false.
 */
#include "basekit/graphics/CGEBitmapContour.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/KXSVGPathParser.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

using plat::Point;
using plat::Rect;
using Kind = plat::BezierPathElement;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The tokens are views into the text, which has to stay alive and unchanged while they are used.
// Runs of blanks give no empty tokens, so a caller may take the first character of any token.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view text)
{
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

// The leading number of a token, 0 when there is none (the platform's float reading).
double floatValue(std::string_view token) { return KXSVGPathParser::leadingNumber(token); }

// MARK: SVG helpers

// The outline handed over by the path-data reader goes into a bezier path; closes carry the
// explicit closing line of the core's outlines.
class BezierPathSink : public KXSVGPathParser::Sink {
public:
    // The path is held by reference and has to outlive the sink.
    explicit BezierPathSink(plat::BezierPath& path)
        : path_(path)
    {
    }
    void moveTo(Point p) override { path_.moveToPoint(p); }
    void lineTo(Point p) override { path_.lineToPoint(p); }
    // The path takes the end point first, whereas the reader hands it over last.
    void curveTo(Point c1, Point c2, Point end) override { path_.curveToPoint(end, c1, c2); }
    void closePath() override { quorClosePath(path_); }

private:
    plat::BezierPath& path_;
};

// Keeps the first error of several readings.
struct Outcome {
    plat::Error* out;
    bool ok = true;
    // The error has to come by reference: in note(read(&e), e) the reading fills e before this
    // body runs, whatever order the arguments are evaluated in. The result is handed through
    // unchanged.
    bool note(bool result, const plat::Error& error)
    {
        if (!result && ok) {
            ok = false;
            plat::setError(out, error);
        }
        return result;
    }
};

plat::Error svgError(const std::string& what)
{
    return plat::Error(plat::CocoaErrorDomain, KXSVGFormattingErrorCode, what);
}

const std::string* attributeText(const plat::Dictionary& attributes, std::string_view name)
{
    // Null stands both for a missing attribute and for one that is not a string, so callers treat
    // the two alike.
    const plat::Value* v = attributes.find(name);
    return v && v->isString() ? &v->asString() : nullptr;
}

// A length attribute: its leading number (units are not interpreted). Answers whether the
// attribute is present with a number.
bool attributeNumber(const plat::Dictionary& attributes, std::string_view name, double& value)
{
    const plat::Value* v = attributes.find(name);
    if (!v) return false;
    if (v->isNumber()) {
        value = v->asDouble();
        return std::isfinite(value);
    }
    if (!v->isString()) return false;
    bool found = false;
    value = KXSVGPathParser::leadingNumber(v->asString(), &found);
    return found;
}

double attributeNumberOrZero(const plat::Dictionary& attributes, std::string_view name)
{
    double v = 0;
    // Goes by the answer and not by v, which a number that is not finite has already overwritten.
    return attributeNumber(attributes, name, v) ? v : 0;
}

// Adds a shape built in its own path, carried through the shape's "transform" when it has one.
bool appendShape(
    plat::BezierPath& path, plat::BezierPath& shape, const plat::Dictionary& attributes, plat::Error* error)
{
    // A transform that cannot be read is reported, but the shape is still appended, untransformed.
    // The transform acts on the shape before it joins the path, so outlines already there do not
    // move.
    bool ok = true;
    if (const std::string* text = attributeText(attributes, "transform")) {
        plat::AffineTransform t;
        if (KXSVGPathParser::parseTransformList(*text, t, error))
            shape.transformUsingAffineTransform(t);
        else
            ok = false;
    }
    path.appendBezierPath(shape);
    return ok;
}

// The hooks of the interface for every path: the path class lies below the core and cannot
// derive from it.
class BezierPathCoding : public EXKeyValueCoding {
public:
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        return keysForExtraStoringOfBezierPath(context);
    }
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override
    {
        return keysForExtraLoadingOfBezierPath(context);
    }
};

// The stored keys. The getters answer plain values so that the setters see what was stored and
// pass over values of the wrong kind (loading is tolerant).
void addStoredKeys(plat::Class& c)
{
    using plat::BezierPath;
    // A value that is not a string, null included, leaves the outline as it is.
    c.key<BezierPath>(
        "extraPathString", [](const BezierPath& p) { return plat::Value(extraPathString(p)); },
        [](BezierPath& p, const plat::Value& v) {
            if (v.isString()) setExtraPathString(p, &v.asString());
        });
    // Here null has a meaning of its own: it clears the dash pattern.
    c.key<BezierPath>(
        "extraLineDashString", [](const BezierPath& p) { return plat::Value(extraLineDashString(p)); },
        [](BezierPath& p, const plat::Value& v) {
            if (v.isString())
                setExtraLineDashString(p, &v.asString());
            else if (v.isNull())
                setExtraLineDashString(p, nullptr);
        });
    c.key<BezierPath>(
        "lineWidth", [](const BezierPath& p) { return plat::Value(p.lineWidth()); },
        [](BezierPath& p, const plat::Value& v) {
            if (v.isNumber()) p.setLineWidth(v.asDouble());
        });
    c.key<BezierPath>(
        "lineCapStyle", [](const BezierPath& p) { return plat::Value(int(p.lineCapStyle())); },
        [](BezierPath& p, const plat::Value& v) {
            // The range is tested before the cast, so a stored number outside 0 to 2 does not
            // become a line cap; the path keeps the one it has.
            if (v.isNumber() && v.asInt() >= 0 && v.asInt() <= 2) p.setLineCapStyle(plat::LineCap(v.asInt()));
        });
    c.key<BezierPath>(
        "lineJoinStyle", [](const BezierPath& p) { return plat::Value(int(p.lineJoinStyle())); },
        [](BezierPath& p, const plat::Value& v) {
            if (v.isNumber() && v.asInt() >= 0 && v.asInt() <= 2) p.setLineJoinStyle(plat::LineJoin(v.asInt()));
        });
    c.key<BezierPath>(
        "miterLimit", [](const BezierPath& p) { return plat::Value(p.miterLimit()); },
        [](BezierPath& p, const plat::Value& v) {
            if (v.isNumber()) p.setMiterLimit(v.asDouble());
        });
    c.key<BezierPath>(
        "flatness", [](const BezierPath& p) { return plat::Value(p.flatness()); },
        [](BezierPath& p, const plat::Value& v) {
            if (v.isNumber()) p.setFlatness(v.asDouble());
        });
    // Accepted when loading, never stored.
    c.key<BezierPath>(
        "extraSVGRep", [](const BezierPath& p) { return extraSVGRep(p); },
        [](BezierPath& p, const plat::Value& v) { setExtraSVGRep(p, v); });
}

// Paths are stored once the core's library is loaded, before any document is read.
[[maybe_unused]] const bool kBezierPathCodingRegistered = [] {
    // Both registrations are needed: this one teaches the class how to get and set each key, while
    // the coding object below names the keys to store and to load.
    plat::Class::extend(plat::BezierPath::classObject(), addStoredKeys);
    // Static, so that the object outlives this initializer and can still be asked for keys
    // afterwards.
    static BezierPathCoding coding;
    EXRegisterPlatformClassCoding(plat::BezierPath::classObject(), coding);
    return true;
}();

} // namespace

// MARK: Stored keys

std::vector<std::string> keysForExtraStoringOfBezierPath(const EXCodingContext* context)
{
    std::vector<std::string> keys;
    // For a style operation the outline is left out and the stroke settings alone remain. Without
    // a context the outline is included.
    if (!context || context->codingOperation() != KXObjectStyleCodingOperation) keys.push_back("extraPathString");
    for (const char* k :
        { "extraLineDashString", "lineWidth", "lineCapStyle", "lineJoinStyle", "miterLimit", "flatness" })
        keys.push_back(k);
    return keys;
}

std::vector<std::string> keysForExtraLoadingOfBezierPath(const EXCodingContext* context)
{
    // Starting from the storing list means that a key added there is loaded as well, and that a
    // style operation does not ask for the outline text here either.
    std::vector<std::string> keys = keysForExtraStoringOfBezierPath(context);
    keys.push_back("extraSVGRep");
    return keys;
}

// MARK: Path text

std::string extraPathString(const plat::BezierPath& path) { return path.elementsText(); }

void setExtraPathString(plat::BezierPath& path, const std::string* text)
{
    // Null leaves the path untouched, whereas empty text empties it.
    if (!text) return;
    path.removeAllPoints();
    std::vector<std::string_view> tokens = splitAtWhiteSpace(*text);
    size_t i = 0;
    // Past the last token each number is 0, so "M 3" moves to (3, 0). A token without a leading
    // number reads as 0 too.
    auto next = [&]() { return i < tokens.size() ? floatValue(tokens[i++]) : 0.0; };
    while (i < tokens.size()) {
        // The first character alone selects the command. A token that starts none of the four is
        // passed over, and reading goes on with the next.
        std::string_view token = tokens[i++];
        switch (token.front()) {
        case 'C': {
            // Separate declarators are evaluated from left to right, which keeps the numbers in
            // the order of the text; as arguments of one call their order would be unspecified.
            // The text has the end point last, the path takes it first.
            double x1 = next(), y1 = next(), x2 = next(), y2 = next(), x = next(), y = next();
            path.curveToPoint({ x, y }, { x1, y1 }, { x2, y2 });
            break;
        }
        case 'L': {
            double x = next(), y = next();
            path.lineToPoint({ x, y });
            break;
        }
        case 'M': {
            double x = next(), y = next();
            path.moveToPoint({ x, y });
            break;
        }
        case 'Z':
            quorClosePath(path);
            break;
        default:
            break;
        }
    }
}

plat::Ref<plat::BezierPath> quorBezierPathWithString(std::string_view text)
{
    auto path = plat::BezierPath::bezierPath();
    // The setter takes a pointer to a std::string, so the view has to be copied into one.
    std::string copy(text);
    setExtraPathString(*path, &copy);
    return path;
}

// MARK: Dash text

std::string extraStringRepresentationOfLineDashStyleRepresentationOfPattern(std::span<const double> pattern, double)
{
    // A pattern of 4 and 2.5 becomes "4 2.5". An empty pattern becomes empty text, which the
    // setter reads back as no dashes.
    std::string out;
    for (double v : pattern) {
        if (!out.empty()) out += ' ';
        char buf[64];
        // Lengths are floats, as a path keeps them: text written here reads back the same.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, float(plat::bezierPathCoordinate(v)));
        if (ec == std::errc()) out.append(buf, end);
    }
    return out;
}

std::string extraLineDashString(const plat::BezierPath& path)
{
    return extraStringRepresentationOfLineDashStyleRepresentationOfPattern(
        path.lineDashPattern(), path.lineDashPhase());
}

void setExtraLineDashStringScaleFactor(plat::BezierPath& path, const std::string* text, double scaleFactor)
{
    // Null text leaves the pattern empty and so removes the dashes, as empty text does. With a
    // factor of 3, "2 1" becomes 6 and 3. The phase is set to 0, since the text carries none.
    std::vector<double> pattern;
    if (text)
        for (std::string_view component : splitAtWhiteSpace(*text))
            pattern.push_back(floatValue(component) * scaleFactor);
    path.setLineDash(pattern, 0);
}

void setExtraLineDashString(plat::BezierPath& path, const std::string* text)
{
    setExtraLineDashStringScaleFactor(path, text, 1);
}

void setAndScaleExtraLineDashString(plat::BezierPath& path, const std::string* text)
{
    // Uses the line width that the path has at this moment, so the width has to be set before this
    // call.
    setExtraLineDashStringScaleFactor(path, text, path.lineWidth());
}

// MARK: Canonizing

plat::BezierPath& extraCanonizeWithScalingAppliedTransform(
    plat::BezierPath& path, bool scaling, plat::AffineTransform* appliedTransform)
{
    auto near = [](double v, double target) { return std::fabs(v - target) <= 0.001; };
    // Scaling settles in three passes (scale, then move, then nothing left to do); the bound
    // only guards against bounds that floating point keeps from settling.
    for (int pass = 0; pass < 8; ++pass) {
        // A path with fewer than two elements is left where it is.
        if (path.elementCount() < 2) break;
        Rect b = path.bounds();
        if (!std::isfinite(b.origin.x) || !std::isfinite(b.origin.y) || !std::isfinite(b.size.width)
            || !std::isfinite(b.size.height))
            break;
        // An axis without extent cannot be stretched: it counts as done once at the origin.
        auto sizeDone = [&](double v) { return near(v, 100) || (scaling && v == 0); };
        if (near(b.origin.x, 0) && near(b.origin.y, 0) && sizeDone(b.size.width) && sizeDone(b.size.height)) break;
        // Testing for an extent above 0 avoids a division by zero when the path is a horizontal or
        // vertical line.
        double sx = scaling && b.size.width > 0 ? 100 / b.size.width : 1;
        double sy = scaling && b.size.height > 0 ? 100 / b.size.height : 1;
        // The scale acts before the move, yet the move uses the unscaled origin, hence the
        // repeated passes. With x from 20 to 70, the first pass doubles to 40 to 140 and moves to
        // 20 to 120; the second finds a width of 100 and moves to 0 to 100; the third finds
        // nothing to do.
        plat::AffineTransform step { sx, 0, 0, sy, -b.origin.x, -b.origin.y };
        path.transformUsingAffineTransform(step);
        // Each step is added after what the caller's transform already holds, so that has to be
        // initialized before the call. Starting from the identity, it ends as the map from the old
        // coordinates to the new ones.
        if (appliedTransform) *appliedTransform = plat::transformConcat(*appliedTransform, step);
        // Without scaling, the first move already brings the bounds to the origin.
        if (!scaling) break;
    }
    return path;
}

// MARK: One-bit masks

plat::Ref<plat::BezierPath> quorBezierPathFromOneBitMask(
    const uint8_t* mask, size_t width, size_t height, size_t bytesPerRow, uint8_t pathColor)
{
    // When the tracing fails the answer is null, so callers have to test for it.
    auto traced = plat::MutablePath::create();
    if (!CGEPathAddColoredPathsFromGrayscale1Bitmap(
            traced.get(), nullptr, mask, width, height, bytesPerRow, pathColor, 0, SIZE_MAX, 0, nullptr))
        return nullptr;
    auto path = quorBezierPathWithCGPath(*traced);
    // The tracer's contours cover the pixels when filled by the even-odd rule.
    path->setWindingRule(plat::FillRule::EvenOdd);
    return path;
}

// MARK: SVG representation

plat::Value extraSVGRep(const plat::BezierPath&) { return plat::Value(); }

bool addSVGPathString(plat::BezierPath& path, std::string_view data, plat::Error* error)
{
    // Elements are added to what the path already holds, and those read before an error stay in
    // it.
    BezierPathSink sink(path);
    return KXSVGPathParser::parsePathData(data, sink, error);
}

bool addSVGPath(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error)
{
    const std::string* data = attributeText(attributes, "d");
    // An element without path data draws nothing and is no error.
    if (!data) return true;
    auto shape = plat::BezierPath::bezierPath();
    Outcome outcome { error };
    plat::Error e;
    // A failure here does not end the function: the outline read up to the error is still
    // transformed and appended.
    outcome.note(addSVGPathString(*shape, *data, &e), e);
    outcome.note(appendShape(path, *shape, attributes, &e), e);
    return outcome.ok;
}

bool addSVGPolylineClosePath(
    plat::BezierPath& path, const plat::Dictionary& attributes, bool closePath, plat::Error* error)
{
    const std::string* text = attributeText(attributes, "points");
    if (!text) return true;
    Outcome outcome { error };
    plat::Error e;
    std::vector<double> values;
    outcome.note(KXSVGPathParser::parseNumberList(*text, values, &e), e);
    // An odd count can also come from a list cut short by an error; the error noted above is then
    // the one that is kept.
    if (values.size() % 2 != 0)
        outcome.note(false, svgError("The points of a polyline or polygon come in pairs; the last value is ignored."));
    // Less than one pair draws nothing. A lone value still answers false, through the note above.
    if (values.size() < 2) return outcome.ok;
    auto shape = plat::BezierPath::bezierPath();
    shape->moveToPoint({ values[0], values[1] });
    // Testing i + 1 keeps the loop within complete pairs: for "0,0 10,0 5" one line goes to (10,
    // 0) and the 5 is not used.
    for (size_t i = 2; i + 1 < values.size(); i += 2) shape->lineToPoint({ values[i], values[i + 1] });
    if (closePath) quorClosePath(*shape);
    outcome.note(appendShape(path, *shape, attributes, &e), e);
    return outcome.ok;
}

bool addSVGPolygon(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error)
{
    return addSVGPolylineClosePath(path, attributes, true, error);
}

bool addSVGPolyline(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error)
{
    return addSVGPolylineClosePath(path, attributes, false, error);
}

bool addSVGRect(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error)
{
    double x = attributeNumberOrZero(attributes, "x"), y = attributeNumberOrZero(attributes, "y");
    double w = attributeNumberOrZero(attributes, "width"), h = attributeNumberOrZero(attributes, "height");
    // A missing, zero or negative size draws nothing and is no error.
    if (!(w > 0) || !(h > 0)) return true;
    // Corner radii as SVG gives them: one of them stands for both, at most half of each side.
    double rx = 0, ry = 0;
    // A negative or unreadable radius counts as absent, so rx = -3 with ry = 4 gives 4 for both.
    bool hasRx = attributeNumber(attributes, "rx", rx) && rx >= 0;
    bool hasRy = attributeNumber(attributes, "ry", ry) && ry >= 0;
    if (!hasRx) rx = hasRy ? ry : 0;
    if (!hasRy) ry = hasRx ? rx : 0;
    // The limits have to come after one radius has stood in for the other: a rectangle of 100 by
    // 20 with rx = 30 alone gets the radii 30 and 10.
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    auto shape = plat::BezierPath::bezierPath();
    if (rx > 0 && ry > 0) {
        // The same k that KXSVGPathParser::addArc() computes for a quarter turn: the share of the
        // radius by which a corner's control points stand off from its ends.
        constexpr double k = 0.55228474983079339840;
        shape->moveToPoint({ x + rx, y });
        quorLineToPoint(*shape, { x + w - rx, y });
        shape->curveToPoint({ x + w, y + ry }, { x + w - rx + k * rx, y }, { x + w, y + ry - k * ry });
        quorLineToPoint(*shape, { x + w, y + h - ry });
        shape->curveToPoint({ x + w - rx, y + h }, { x + w, y + h - ry + k * ry }, { x + w - rx + k * rx, y + h });
        quorLineToPoint(*shape, { x + rx, y + h });
        shape->curveToPoint({ x, y + h - ry }, { x + rx - k * rx, y + h }, { x, y + h - ry + k * ry });
        quorLineToPoint(*shape, { x, y + ry });
        shape->curveToPoint({ x + rx, y }, { x, y + ry - k * ry }, { x + rx - k * rx, y });
    } else {
        shape->moveToPoint({ x, y });
        shape->lineToPoint({ x, y + h });
        shape->lineToPoint({ x + w, y + h });
        shape->lineToPoint({ x + w, y });
        shape->lineToPoint({ x, y });
    }
    quorClosePath(*shape);
    return appendShape(path, *shape, attributes, error);
}

bool addSVGLine(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error)
{
    auto shape = plat::BezierPath::bezierPath();
    // Missing coordinates count as 0. The outline stays open, unlike that of the rectangle, circle
    // and ellipse.
    shape->moveToPoint({ attributeNumberOrZero(attributes, "x1"), attributeNumberOrZero(attributes, "y1") });
    shape->lineToPoint({ attributeNumberOrZero(attributes, "x2"), attributeNumberOrZero(attributes, "y2") });
    return appendShape(path, *shape, attributes, error);
}

bool addSVGCircle(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error)
{
    double r = attributeNumberOrZero(attributes, "r");
    if (!(r > 0)) return true;
    double cx = attributeNumberOrZero(attributes, "cx"), cy = attributeNumberOrZero(attributes, "cy");
    auto shape = plat::BezierPath::bezierPath();
    // The oval fills the square around the centre: cx = 5, cy = 5 and r = 2 give the square from
    // (3, 3) with sides of 4.
    shape->appendBezierPathWithOvalInRect({ cx - r, cy - r, 2 * r, 2 * r });
    quorClosePath(*shape);
    return appendShape(path, *shape, attributes, error);
}

bool addSVGEllipse(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error)
{
    double rx = attributeNumberOrZero(attributes, "rx"), ry = attributeNumberOrZero(attributes, "ry");
    // Both radii are needed here; unlike the corner radii of a rectangle, one does not stand in
    // for the other.
    if (!(rx > 0) || !(ry > 0)) return true;
    double cx = attributeNumberOrZero(attributes, "cx"), cy = attributeNumberOrZero(attributes, "cy");
    auto shape = plat::BezierPath::bezierPath();
    shape->appendBezierPathWithOvalInRect({ cx - rx, cy - ry, 2 * rx, 2 * ry });
    quorClosePath(*shape);
    return appendShape(path, *shape, attributes, error);
}

bool setExtraSVGAttributes(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error)
{
    Outcome outcome { error };
    // Looking the attribute up first tells an absent width, which is no error, from one that
    // cannot be used, which is reported. In both cases the path keeps its line width.
    if (const plat::Value* v = attributes.find("stroke-width")) {
        double width = 0;
        bool found = attributeNumber(attributes, "stroke-width", width);
        if (found && width >= 0)
            path.setLineWidth(width);
        else
            outcome.note(false, svgError("The stroke width \"" + plat::describeValue(*v) + "\" is not a length."));
    }
    if (const plat::Value* v = attributes.find("stroke-dasharray")) {
        // A value that is not a string is turned into text first, so that a plain number takes the
        // same way as a list.
        std::string text = v->isString() ? v->asString() : plat::describeValue(*v);
        std::vector<double> pattern;
        bool valid = true;
        // Values separated by commas and/or white space; units after a number are not read.
        std::string spaced = text;
        // Done on a copy, because the message below quotes the text as it was given. The tokens
        // are views into this copy, so it must not change while they are in use.
        std::replace(spaced.begin(), spaced.end(), ',', ' ');
        std::vector<std::string_view> tokens = splitAtWhiteSpace(spaced);
        if (!(tokens.size() == 1 && tokens[0] == "none")) {
            for (std::string_view token : tokens) {
                bool found = false;
                double value = KXSVGPathParser::leadingNumber(token, &found);
                // One bad value refuses the whole list: the loop goes on, but the path keeps its
                // former pattern.
                if (!found || value < 0) valid = false;
                pattern.push_back(value);
            }
        }
        if (valid) {
            // An odd list is repeated to give an even one; a pattern of zeros is a solid line.
            if (pattern.size() % 2 != 0) pattern.insert(pattern.end(), pattern.begin(), pattern.end());
            // "none" and blank text arrive here without values. std::all_of is true for an empty
            // list as well, so they also end as a solid line.
            if (std::all_of(pattern.begin(), pattern.end(), [](double d) { return d == 0; })) pattern.clear();
            path.setLineDash(pattern, 0);
        } else {
            outcome.note(false, svgError("The dash array \"" + text + "\" is not a list of non-negative lengths."));
        }
    }
    return outcome.ok;
}

bool setExtraSVGRep(plat::BezierPath& path, const plat::Value& representation, plat::Error* error)
{
    // The two tables run in step: the function at an index reads the element named at that index,
    // so a new element needs an entry at the same place in both.
    static constexpr const char* kElementNames[]
        = { "path", "polygon", "ellipse", "circle", "rect", "line", "polyline" };
    using Adder = bool (*)(plat::BezierPath&, const plat::Dictionary&, plat::Error*);
    static constexpr Adder kAdders[]
        = { addSVGPath, addSVGPolygon, addSVGEllipse, addSVGCircle, addSVGRect, addSVGLine, addSVGPolyline };
    // Done before the value is looked at, so a value that is not an array leaves an empty path.
    path.removeAllPoints();
    Outcome outcome { error };
    if (representation.isArray()) {
        for (const plat::Value& shape : representation.asArray()) {
            if (!shape.isDictionary()) continue;
            for (size_t i = 0; i < std::size(kElementNames); ++i) {
                const plat::Value* attributes = shape.asDictionary().find(kElementNames[i]);
                if (!attributes) continue;
                // Stands in for attributes that are not a dictionary, so that each of them counts
                // as absent. It is declared here to live as long as the reference bound to it
                // below.
                plat::Dictionary empty;
                const plat::Dictionary& attrs = attributes->isDictionary() ? attributes->asDictionary() : empty;
                plat::Error e;
                outcome.note(kAdders[i](path, attrs, &e), e);
                // The stroke settings belong to the path as a whole, so with several shapes the
                // last one that gives a valid setting decides.
                outcome.note(setExtraSVGAttributes(path, attrs, &e), e);
                // One dictionary gives one shape: the first name found in the order of the table
                // wins, and the others are not read.
                break;
            }
        }
    }
    // Moves the finished outline to the origin and keeps its size. This comes after the loop, so
    // that the shapes keep their places relative to each other.
    extraCanonizeWithScalingAppliedTransform(path, false, nullptr);
    return outcome.ok;
}

bool isExtraSVGRepFilledIsMixed(const plat::Value& storedDictionary, bool*)
{
    if (!storedDictionary.isDictionary()) return false;
    const plat::Value& representation = storedDictionary["extraSVGRep"];
    if (!representation.isArray()) return false;
    for (const plat::Value& shape : representation.asArray()) {
        if (!shape.isDictionary()) continue;
        for (const auto& entry : shape.asDictionary()) {
            const plat::Value& attributes = entry.second;
            // The presence of the key decides, under whatever element name it stands; its value is
            // not read.
            if (attributes.isDictionary() && attributes.asDictionary().contains("fill")) return true;
        }
    }
    return false;
}
