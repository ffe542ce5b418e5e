/*
 * Turns SVG attribute texts into calls on a sink, lists of numbers or an affine transform. The
 * readers share one kind of cursor, which moves past what it has read and stays put when a number
 * or flag is refused, so its position at a failure is the offset reported. Path data is read one
 * parameter group at a time, and each group goes to the sink in absolute coordinates before the
 * next is read, which is why the outline up to an error is already delivered. Transform lists are
 * instead collected in a local total that the caller sees only once the whole text has been read.
 */
#include "deckcore/util/geometry/KXSVGPathParser.h"

#include "platform/graphics/Geometry.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>

using plat::AffineTransform;
using plat::Point;

namespace {

constexpr int64_t kFormattingError = 2048;

bool isWsp(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over an attribute text with SVG's lexical pieces.
struct SVGPathParserScanner {
    // The text is borrowed: its characters have to outlive the scanner, and no terminating zero is
    // expected.
    std::string_view text;
    size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    // Past the end this answers '\0', which is no digit, letter, comma or bracket, so callers can
    // compare the result without testing for the end first.
    char peek(size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }
    void skipWsp()
    {
        while (!atEnd() && isWsp(text[pos])) ++pos;
    }
    // comma-wsp: white space, at most one comma, white space. Answers whether a comma was met.
    bool skipCommaWsp()
    {
        skipWsp();
        bool comma = false;
        // Only one comma is taken: in "1,,2" the second one is left where a number should start,
        // and readNumber() refuses it.
        if (peek() == ',') {
            comma = true;
            ++pos;
            skipWsp();
        }
        return comma;
    }
    // Looks at the first character only. A "-" followed by a letter passes here and is refused by
    // readNumber() afterwards, so it is reported as a missing number and not as an unknown
    // command.
    bool atNumberStart() const
    {
        char c = peek();
        return isDigit(c) || c == '.' || c == '-' || c == '+';
    }
    // sign? (digits ("." digits?)? | "." digits) (("e" | "E") sign? digits)?
    bool readNumber(double& value)
    {
        // The grammar is matched by hand first, and the conversion then has to consume exactly the
        // matched text. pos and value change only on success. "1.5.25" reads as 1.5 and leaves
        // ".25" for the next call.
        size_t start = pos;
        size_t p = pos;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
        size_t intDigits = 0, fracDigits = 0;
        while (p < text.size() && isDigit(text[p])) ++p, ++intDigits;
        if (p < text.size() && text[p] == '.') {
            size_t q = p + 1;
            while (q < text.size() && isDigit(text[q])) ++q, ++fracDigits;
            // Digits on one side of the point are enough, so "5." and ".5" are both taken whole,
            // while a lone "." has no digits and is refused below.
            if (intDigits > 0 || fracDigits > 0) p = q;
        }
        if (intDigits + fracDigits == 0) return false;
        if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
            size_t q = p + 1;
            if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
            // The exponent counts only when a digit follows: "2e-3" is read whole, but "2em" reads
            // as 2 and leaves "em".
            if (q < text.size() && isDigit(text[q])) {
                while (q < text.size() && isDigit(text[q])) ++q;
                p = q;
            }
        }
        std::string_view number = text.substr(start, p - start);
        // std::from_chars accepts a leading "-" but not a leading "+".
        if (!number.empty() && number.front() == '+') number.remove_prefix(1);
        double v = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
        // Numbers are read in double precision, as SVG renderers read them: one beyond a
        // float's range is still a number (the outline that receives it keeps the nearest float
        // it can hold); only one beyond a double's range is an error.
        if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(v)) return false;
        value = v;
        pos = p;
        return true;
    }
    // A flag is a single character and not a number, so it may run into what follows: from "1050"
    // two calls take the flags 1 and 0, and 50 is left as the next coordinate.
    bool readFlag(bool& flag)
    {
        char c = peek();
        if (c != '0' && c != '1') return false;
        flag = c == '1';
        ++pos;
        return true;
    }
};

// The answer is false in every case, so a reader can report and leave in one return statement. The
// offset counts bytes from the start of the attribute text.
bool fail(plat::Error* error, const std::string& what, size_t offset)
{
    plat::setError(error,
        plat::Error(plat::CocoaErrorDomain, kFormattingError, what + " at offset " + std::to_string(offset) + "."));
    return false;
}

bool isCommandLetter(char c)
{
    switch (c) {
    case 'M':
    case 'm':
    case 'L':
    case 'l':
    case 'H':
    case 'h':
    case 'V':
    case 'v':
    case 'C':
    case 'c':
    case 'S':
    case 's':
    case 'Q':
    case 'q':
    case 'T':
    case 't':
    case 'A':
    case 'a':
    case 'Z':
    case 'z':
        return true;
    default:
        return false;
    }
}

std::string describeChar(char c)
{
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would print
    // sign-extended. They and the control characters are shown in hex, so the message stays
    // printable.
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) return std::string("\"") + c + "\"";
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", unsigned(u));
    return buf;
}

Point add(Point a, Point b) { return { a.x + b.x, a.y + b.y }; }
// The mirror image of control through about: (1, 2) mirrored in (4, 4) gives (7, 6).
Point reflect(Point control, Point about) { return { 2 * about.x - control.x, 2 * about.y - control.y }; }

} // namespace

double KXSVGPathParser::leadingNumber(std::string_view text, bool* found)
{
    SVGPathParserScanner s { text };
    s.skipWsp();
    double v = 0;
    // A number beyond a double's range counts as not found, just like text without a number.
    bool ok = s.readNumber(v);
    if (found) *found = ok;
    return ok ? v : 0;
}

bool KXSVGPathParser::parseNumberList(std::string_view text, std::vector<double>& numbers, plat::Error* error)
{
    SVGPathParserScanner s { text };
    s.skipWsp();
    // Empty text is a valid list without numbers; from here on the loop demands one at each turn.
    if (s.atEnd()) return true;
    while (true) {
        double v;
        if (!s.readNumber(v)) return fail(error, "Expected a number", s.pos);
        numbers.push_back(v);
        // The separator may be missing altogether when a sign or point marks the start of the next
        // number, so "10-5" gives two values.
        bool comma = s.skipCommaWsp();
        if (s.atEnd()) {
            if (comma) return fail(error, "Expected a number after the comma", s.pos);
            return true;
        }
    }
}

// The arc is solved on a unit circle: the end points are turned into the ellipse's axes and
// divided by the radii, centre and angles are found there, and map() carries each piece back. From
// (1, 0) to (0, 1) with radii 1, no rotation, largeArc off and sweep on, coef is 1, the centre (0,
// 0), theta1 0 and delta a quarter turn, drawn as one curve.
void KXSVGPathParser::addArc(
    Sink& sink, Point from, double rx, double ry, double xAxisRotation, bool largeArc, bool sweep, Point to)
{
    if (from == to) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
        sink.lineTo(to);
        return;
    }
    double phi = std::fmod(xAxisRotation, 360) * std::numbers::pi / 180;
    double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // The end points in the ellipse's own axes, relative to the chord's middle.
    double dx2 = (from.x - to.x) / 2, dy2 = (from.y - to.y) / 2;
    double x1p = cosPhi * dx2 + sinPhi * dy2;
    double y1p = -sinPhi * dx2 + cosPhi * dy2;
    // Radii too small to join the points grow until they just do.
    double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // With end points 4 apart on the x axis and radii of 1, lambda is 4, so both radii double to 2
    // and the chord becomes a diameter. One factor for both keeps the ellipse's proportions.
    if (lambda > 1) {
        double grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
    }
    double rx2 = rx * rx, ry2 = ry * ry;
    double num = rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p;
    double den = rx2 * y1p * y1p + ry2 * x1p * x1p;
    // After the radii have grown, num is 0 up to rounding and can come out slightly negative; the
    // clamp keeps the square root from giving NaN.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Two ellipses with these radii pass through both points, and the sign picks the centre. In
    // the example above, turning sweep off makes coef -1 and puts the centre at (1, 1).
    if (largeArc == sweep) coef = -coef;
    double cxp = coef * rx * y1p / ry;
    double cyp = -coef * ry * x1p / rx;
    double cx = cosPhi * cxp - sinPhi * cyp + (from.x + to.x) / 2;
    double cy = sinPhi * cxp + cosPhi * cyp + (from.y + to.y) / 2;
    double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    double theta1 = std::atan2(uy, ux);
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // atan2 gives a turn between -pi and pi. When its sign disagrees with sweep, a full turn is
    // added or taken away, which gives the same end point reached the other way round.
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;
    // Extreme radii can overflow the arithmetic above. This test has to stand before the
    // conversion to int, which is undefined for a value that is not finite; the straight line
    // keeps the outline connected.
    if (!std::isfinite(theta1) || !std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) {
        sink.lineTo(to);
        return;
    }
    // The small subtraction keeps rounding from adding a piece: a half turn computed as 2.00000001
    // quarters still gives 2.
    int pieces = std::max(1, int(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-7)));
    double step = delta / pieces;
    // The handle length with which a cubic curve follows a circular arc of this step, about 0.5523
    // of the radius for a quarter turn. A negative step gives a negative k, which turns the
    // handles round with it.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    auto map = [&](double x, double y) -> Point {
        return { cx + rx * cosPhi * x - ry * sinPhi * y, cy + rx * sinPhi * x + ry * cosPhi * y };
    };
    for (int i = 0; i < pieces; ++i) {
        double t0 = theta1 + step * i, t1 = theta1 + step * (i + 1);
        double c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
        Point control1 = map(c0 - k * s0, s0 + k * c0);
        Point control2 = map(c1 + k * s1, s1 - k * c1);
        // The last piece ends on the given point itself, so rounding in the angles cannot leave a
        // gap before the next segment.
        Point end = i == pieces - 1 ? to : map(c1, s1);
        sink.curveTo(control1, control2, end);
    }
}

bool KXSVGPathParser::parsePathData(std::string_view data, Sink& sink, plat::Error* error)
{
    SVGPathParserScanner s { data };
    // Both are absolute, whatever the case of the command; subpathStart is where a close returns
    // to.
    Point current, subpathStart;
    // The control point that S and T reflect, and the kind of the previous segment.
    Point lastCubicControl, lastQuadControl;
    // Holds 'L', 'C', 'Q', 'A' or 'Z', and 0 before the first segment. It decides whether a stored
    // control point still applies: S uses one only straight after a cubic curve, T only straight
    // after a quadratic one.
    char previous = 0;
    bool first = true;

    s.skipWsp();
    while (!s.atEnd()) {
        char command = s.peek();
        if (!isCommandLetter(command)) {
            if (first) return fail(error, "Path data must begin with a move, not " + describeChar(command), s.pos);
            return fail(error, "Unknown path command " + describeChar(command), s.pos);
        }
        if (first && command != 'M' && command != 'm')
            return fail(error, "Path data must begin with a move, not " + describeChar(command), s.pos);
        first = false;
        ++s.pos;
        s.skipWsp();

        if (command == 'Z' || command == 'z') {
            sink.closePath();
            // What follows the close starts from the subpath's first point: after "M1 1 L5 1 Z" an
            // "l2 0" runs to (3, 1).
            current = subpathStart;
            previous = 'Z';
            if (!s.atEnd() && !isCommandLetter(s.peek())) {
                if (s.atNumberStart()) return fail(error, "A close takes no numbers", s.pos);
                return fail(error, "Unknown path command " + describeChar(s.peek()), s.pos);
            }
            continue;
        }

        // The case is kept apart from the kind because the kind can change within one command: "m1
        // 1 2 3" at the start moves to (1, 1) and then draws a relative line to (3, 4).
        bool relative = command >= 'a' && command <= 'z';
        char kind = char(relative ? command - 'a' + 'A' : command);
        while (true) {
            // One parameter group; nothing of it is drawn unless it is complete.
            size_t groupStart = s.pos;
            auto number = [&](double& v, bool separated) {
                if (separated) s.skipCommaWsp();
                return s.readNumber(v);
            };
            auto missing = [&](const char* what) {
                if (s.atEnd()) return fail(error, std::string("Path data ends where ") + what + " is expected", s.pos);
                return fail(error, std::string("Expected ") + what + ", found " + describeChar(s.peek()), s.pos);
            };
            // Taken anew for each group, since the group before has moved the current point.
            // Within a group it is shared: the controls and the end of a relative curve all count
            // from where the curve starts.
            Point base = relative ? current : Point();
            switch (kind) {
            case 'M':
            case 'L': {
                double x, y;
                if (!number(x, false) || !number(y, true)) return missing("a coordinate");
                Point p = add(base, { x, y });
                if (kind == 'M') {
                    sink.moveTo(p);
                    subpathStart = p;
                    // Further pairs after a move are lines.
                    kind = 'L';
                } else {
                    sink.lineTo(p);
                }
                current = p;
                previous = 'L';
                break;
            }
            case 'H': {
                double x;
                if (!number(x, false)) return missing("a coordinate");
                current = { relative ? current.x + x : x, current.y };
                sink.lineTo(current);
                previous = 'L';
                break;
            }
            case 'V': {
                double y;
                if (!number(y, false)) return missing("a coordinate");
                current = { current.x, relative ? current.y + y : y };
                sink.lineTo(current);
                previous = 'L';
                break;
            }
            case 'C': {
                double v[6];
                for (int i = 0; i < 6; ++i)
                    if (!number(v[i], i > 0)) return missing("a coordinate");
                Point c1 = add(base, { v[0], v[1] }), c2 = add(base, { v[2], v[3] }), end = add(base, { v[4], v[5] });
                sink.curveTo(c1, c2, end);
                lastCubicControl = c2;
                current = end;
                previous = 'C';
                break;
            }
            case 'S': {
                double v[4];
                for (int i = 0; i < 4; ++i)
                    if (!number(v[i], i > 0)) return missing("a coordinate");
                // After a curve that ended in (4, 4) with its second control at (3, 2), the first
                // control here is (5, 6). After any other segment it is the current point itself.
                Point c1 = previous == 'C' ? reflect(lastCubicControl, current) : current;
                Point c2 = add(base, { v[0], v[1] }), end = add(base, { v[2], v[3] });
                sink.curveTo(c1, c2, end);
                lastCubicControl = c2;
                current = end;
                previous = 'C';
                break;
            }
            case 'Q':
            case 'T': {
                Point control, end;
                if (kind == 'Q') {
                    double v[4];
                    for (int i = 0; i < 4; ++i)
                        if (!number(v[i], i > 0)) return missing("a coordinate");
                    control = add(base, { v[0], v[1] });
                    end = add(base, { v[2], v[3] });
                } else {
                    double v[2];
                    for (int i = 0; i < 2; ++i)
                        if (!number(v[i], i > 0)) return missing("a coordinate");
                    control = previous == 'Q' ? reflect(lastQuadControl, current) : current;
                    end = add(base, { v[0], v[1] });
                }
                // The cubic curve that draws the same quadratic one.
                Point c1 { current.x + 2.0 / 3.0 * (control.x - current.x),
                    current.y + 2.0 / 3.0 * (control.y - current.y) };
                // From (0, 0) to (6, 0) with the control (3, 3), the cubic controls are (2, 2) and
                // (4, 2): each lies two thirds of the way from its end point to the quadratic
                // control.
                Point c2 { end.x + 2.0 / 3.0 * (control.x - end.x), end.y + 2.0 / 3.0 * (control.y - end.y) };
                sink.curveTo(c1, c2, end);
                // T stores the control it derived as well, so a run of T commands keeps mirroring
                // from one curve to the next.
                lastQuadControl = control;
                current = end;
                previous = 'Q';
                break;
            }
            case 'A': {
                double rx, ry, rotation, x, y;
                bool large, sweep;
                if (!number(rx, false) || !number(ry, true) || !number(rotation, true)) return missing("an arc value");
                s.skipCommaWsp();
                if (!s.readFlag(large)) return missing("an arc flag (0 or 1)");
                s.skipCommaWsp();
                if (!s.readFlag(sweep)) return missing("an arc flag (0 or 1)");
                if (!number(x, true) || !number(y, true)) return missing("a coordinate");
                Point end = add(base, { x, y });
                addArc(sink, current, rx, ry, rotation, large, sweep, end);
                // Set from the text even when addArc() drew a line or nothing, so the commands
                // that follow do not depend on how the arc was drawn.
                current = end;
                previous = 'A';
                break;
            }
            default:
                return fail(error, "Unknown path command", groupStart);
            }
            // Another group of the same command follows when a number does.
            bool comma = s.skipCommaWsp();
            if (s.atNumberStart()) continue;
            // A command letter may end the run of groups, but not straight after a comma, which
            // has to be followed by a number.
            if (comma) return fail(error, "Expected a number after the comma", s.pos);
            break;
        }
    }
    return true;
}

bool KXSVGPathParser::parseTransformList(std::string_view text, AffineTransform& transform, plat::Error* error)
{
    transform = AffineTransform();
    // Each function read is applied before those already collected: in "scale(2) translate(5)" a
    // point's x of 1 first becomes 6 and then 12.
    AffineTransform total;
    SVGPathParserScanner s { text };
    auto failAndReset = [&](const std::string& what, size_t offset) {
        transform = AffineTransform();
        return fail(error, what, offset);
    };
    s.skipWsp();
    while (!s.atEnd()) {
        size_t nameStart = s.pos;
        while (!s.atEnd() && ((s.peek() >= 'a' && s.peek() <= 'z') || (s.peek() >= 'A' && s.peek() <= 'Z'))) ++s.pos;
        std::string_view name = text.substr(nameStart, s.pos - nameStart);
        if (name.empty()) return failAndReset("Expected a transform function", s.pos);
        s.skipWsp();
        if (s.peek() != '(') return failAndReset("Expected \"(\" after " + std::string(name), s.pos);
        ++s.pos;
        s.skipWsp();
        std::vector<double> v;
        // At the end of the text peek() differs from ")" too; readNumber() then fails, and the
        // loop is left through the error.
        while (s.peek() != ')') {
            // A comma is allowed only between values: "(,1)" and "(1,)" both fail in readNumber().
            if (!v.empty()) s.skipCommaWsp();
            double number;
            if (!s.readNumber(number)) {
                if (s.atEnd()) return failAndReset("Transform list ends inside " + std::string(name), s.pos);
                return failAndReset("Expected a number or \")\" in " + std::string(name), s.pos);
            }
            v.push_back(number);
            s.skipWsp();
        }
        ++s.pos;
        constexpr double toRadians = std::numbers::pi / 180;
        AffineTransform f;
        size_t n = v.size();
        // Names are matched with their case, and a count of values that the function does not take
        // is refused like an unknown name.
        if (name == "matrix" && n == 6) {
            f = { v[0], v[1], v[2], v[3], v[4], v[5] };
        } else if (name == "translate" && (n == 1 || n == 2)) {
            f = plat::transformMakeTranslation(v[0], n == 2 ? v[1] : 0);
        } else if (name == "scale" && (n == 1 || n == 2)) {
            f = plat::transformMakeScale(v[0], n == 2 ? v[1] : v[0]);
        } else if (name == "rotate" && (n == 1 || n == 3)) {
            double a = v[0] * toRadians;
            double c = std::cos(a), si = std::sin(a);
            // The values are a, b, c, d, tx and ty, with x' = a·x + c·y + tx and y' = b·x + d·y +
            // ty, so 90 degrees carries (1, 0) to (0, 1).
            f = { c, si, -si, c, 0, 0 };
            if (n == 3) {
                // About (cx, cy): move it to the origin, turn, move it back.
                f = plat::transformConcat(plat::transformMakeTranslation(-v[1], -v[2]),
                    plat::transformConcat(f, plat::transformMakeTranslation(v[1], v[2])));
            }
        } else if (name == "skewX" && n == 1) {
            f = { 1, 0, std::tan(v[0] * toRadians), 1, 0, 0 };
        } else if (name == "skewY" && n == 1) {
            f = { 1, std::tan(v[0] * toRadians), 0, 1, 0, 0 };
        } else {
            return failAndReset("Unknown transform function or wrong number of values: " + std::string(name) + " with "
                    + std::to_string(n),
                nameStart);
        }
        // "A B" applies B to the points first.
        total = plat::transformConcat(f, total);
        s.skipCommaWsp();
    }
    transform = total;
    return true;
}
