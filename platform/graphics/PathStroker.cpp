/*
 * Builds a stroke as many small overlapping shapes rather than as one computed contour.
 * strokeOutline flattens the path to polylines, dash may cut these into open pieces, and
 * Stroker::piece then appends quadrilaterals, joins and caps to a single output path. Dashing has
 * to come before stroking, because piece chooses between caps and a closing join from the polyline
 * it is given. The corner flags run parallel to the points through all these steps and tell join
 * whether the style's join or the smooth-curve rule applies.
 */
#include "platform/graphics/PathStroker.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

struct Vec {
    double x = 0, y = 0;
};
Vec operator-(Point a, Point b) { return { a.x - b.x, a.y - b.y }; }
Point operator+(Point p, Vec v) { return { p.x + v.x, p.y + v.y }; }
Vec operator*(Vec v, double s) { return { v.x * s, v.y * s }; }
Vec operator+(Vec a, Vec b) { return { a.x + b.x, a.y + b.y }; }
Vec operator-(Vec v) { return { -v.x, -v.y }; }
double length(Vec v) { return std::hypot(v.x, v.y); }
// A zero vector answers the x direction instead of dividing by zero, so callers always get a
// usable direction.
Vec unit(Vec v)
{
    double l = length(v);
    return l > 0 ? Vec { v.x / l, v.y / l } : Vec { 1, 0 };
}
// Expects d of unit length; the result is d turned a quarter and scaled, so (1, 0) with hw 2 gives
// (0, 2).
Vec leftNormal(Vec d, double hw) { return { -d.y * hw, d.x * hw }; }

// A subpath of the outline with positive orientation.
void addPolygon(MutablePath& out, std::initializer_list<Point> pts)
{
    std::vector<Point> p(pts);
    double area = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % p.size()];
        // The shoelace sum is twice the signed area: (0,0), (1,0), (1,1), (0,1) gives 2, and the
        // same points reversed give -2.
        area += a.x * b.y - b.x * a.y;
    }
    // A degenerate shape covers nothing and has no orientation to correct.
    if (area == 0) return;
    if (area < 0) std::reverse(p.begin(), p.end());
    out.moveToPoint(p[0]);
    for (size_t i = 1; i < p.size(); ++i) out.addLineToPoint(p[i]);
    out.closeSubpath();
}

void addCircle(MutablePath& out, Point c, double r) { out.addEllipseInRect(Rect(c.x - r, c.y - r, 2 * r, 2 * r)); }

struct Stroker {
    MutablePath& out;
    const StrokeStyle& style;
    double hw;

    void cap(Point p, Vec outward)
    {
        switch (style.lineCap) {
        case LineCap::Butt:
            // The segment's quadrilateral already ends flush at the point.
            break;
        case LineCap::Round:
            addCircle(out, p, hw);
            break;
        case LineCap::Square: {
            // The square reaches half a line width beyond the end point; outward must be a unit
            // vector.
            Vec n = leftNormal(outward, hw), e = outward * hw;
            addPolygon(out, { p + n, p + (-n), p + (-n) + e, p + n + e });
            break;
        }
        }
    }

    // d0 and d1 are the unit directions into and out of v, so cross and dot are the sine and
    // cosine of the turn.
    void join(Point v, Vec d0, Vec d1, bool corner)
    {
        double cross = d0.x * d1.y - d0.y * d1.x;
        double dot = d0.x * d1.x + d0.y * d1.y;
        // Going straight on leaves no gap between the two quadrilaterals. An exact reversal also
        // has a zero cross but a negative dot, and still gets its join.
        if (std::fabs(cross) < 1e-12 && dot > 0) return;
        LineJoin kind = style.lineJoin;
        double limit = style.miterLimit;
        if (!corner) {
            // Inside a flattened curve: the offset curve is smooth; small turns are mitred
            // without limit, sharp ones rounded.
            kind = dot > 0.966 ? LineJoin::Miter : LineJoin::Round;
            limit = INFINITY;
        }
        // Only the outer side has a gap to fill; on the inner side the segments overlap.
        Vec o0 = leftNormal(d0, hw), o1 = leftNormal(d1, hw);
        if (cross > 0) o0 = -o0, o1 = -o1; // a left turn: the outer side is the right one
        switch (kind) {
        case LineJoin::Round:
            addCircle(out, v, hw);
            return;
        case LineJoin::Miter:
            // The miter ratio is 1 / cos(half the turn): a right-angle turn has dot 0 and ratio
            // 1.414. The first test keeps a reversal, where 1 + dot reaches 0, from dividing by
            // zero; it falls through to the bevel.
            if (1 + dot > 1e-12 && 1 / std::sqrt((1 + dot) / 2) <= limit) {
                // o0 + o1 has length 2·hw·cos(half) and 1 + dot is 2·cos²(half), so the tip lies
                // hw / cos(half) from v.
                Point tip = v + (o0 + o1) * (1 / (1 + dot));
                addPolygon(out, { v, v + o0, tip, v + o1 });
                return;
            }
            [[fallthrough]];
        case LineJoin::Bevel:
            addPolygon(out, { v, v + o0, v + o1 });
            return;
        }
    }

    void segment(Point a, Point b)
    {
        Vec d = unit(b - a), n = leftNormal(d, hw);
        addPolygon(out, { a + n, a + (-n), b + (-n), b + n });
    }

    void piece(const Path::Polyline& poly)
    {
        // Consecutive repeated points carry no direction.
        std::vector<Point> pts;
        std::vector<bool> corner;
        for (size_t i = 0; i < poly.points.size(); ++i) {
            if (!pts.empty() && pts.back() == poly.points[i]) {
                // Merged points stay a corner if one of the copies was, so the style's join is not
                // lost.
                corner.back() = corner.back() || poly.corner[i];
                continue;
            }
            pts.push_back(poly.points[i]);
            corner.push_back(poly.corner[i]);
        }
        bool closed = poly.closed;
        // Without this the wrap-around segment would have no length and a made-up direction.
        if (closed && pts.size() > 1 && pts.back() == pts.front()) {
            pts.pop_back();
            corner.pop_back();
        }
        // Taken from the unmerged points: a lone move draws nothing, while a line back to its own
        // start or a closed point draws a dot.
        bool hadSegment = poly.points.size() > 1 || poly.closed;
        if (pts.size() == 1) {
            // A zero-length subpath: round and square caps show as a dot, oriented along x.
            if (!hadSegment) return;
            // Two opposite square caps make one full square; two round ones coincide, which the
            // non-zero fill does not show.
            cap(pts[0], { 1, 0 });
            cap(pts[0], { -1, 0 });
            return;
        }
        size_t n = pts.size();
        // A closed polyline has one more segment, from the last point back to the first.
        size_t segments = closed ? n : n - 1;
        for (size_t i = 0; i < segments; ++i) segment(pts[i], pts[(i + 1) % n]);
        auto dir = [&](size_t i) { return unit(pts[(i + 1) % n] - pts[i]); };
        for (size_t i = 1; i < n - 1; ++i) join(pts[i], dir(i - 1), dir(i), corner[i]);
        if (closed) {
            // The loop above covers the inner points; these are the two vertices touching the
            // closing segment.
            join(pts[n - 1], dir(n - 2), dir(n - 1), corner[n - 1]);
            join(pts[0], dir(n - 1), dir(0), corner[0]);
        } else {
            // Caps point away from the line, hence the reversed direction at the start.
            cap(pts[0], -dir(0));
            cap(pts[n - 1], dir(n - 2));
        }
    }
};

} // namespace

bool PathStroker::dashIsValid(std::span<const double> lengths)
{
    if (lengths.empty()) return false;
    double sum = 0;
    for (double l : lengths) {
        // The finiteness test also catches NaN, which the comparison with 0 lets through.
        if (l < 0 || !std::isfinite(l)) return false;
        sum += l;
    }
    // A positive sum is what lets dash take a remainder by the period and its loops move forward.
    return sum > 0;
}

std::vector<Path::Polyline> PathStroker::dash(
    const std::vector<Path::Polyline>& polylines, double phase, std::span<const double> lengths)
{
    if (!dashIsValid(lengths)) return polylines;
    // An odd count repeats: [3] is 3 on, 3 off.
    std::vector<double> pattern(lengths.begin(), lengths.end());
    // An even count also keeps the parity of the index meaningful across the wrap: even entries
    // are on, odd ones off.
    if (pattern.size() % 2) pattern.insert(pattern.end(), lengths.begin(), lengths.end());
    double period = 0;
    for (double l : pattern) period += l;

    std::vector<Path::Polyline> out;
    for (const auto& poly : polylines) {
        std::vector<Point> pts = poly.points;
        std::vector<bool> corners = poly.corner;
        // Repeating the first point makes the closing edge an ordinary segment for the dashes to
        // run along.
        if (poly.closed && !pts.empty()) {
            pts.push_back(pts.front());
            corners.push_back(corners.front());
        }
        if (pts.size() < 2) {
            // A dot is "on" when the pattern is on at the phase.
            out.push_back(poly);
            continue;
        }
        // Where the pattern stands at the start of this subpath.
        double offset = std::fmod(phase, period);
        // fmod keeps the sign of the phase: -1 with a period of 6 becomes 5.
        if (offset < 0) offset += period;
        size_t index = 0;
        // With [4, 2] and offset 5 this stops at index 1 with offset 1, so the subpath starts in a
        // gap with 1 remaining.
        while (offset >= pattern[index]) {
            offset -= pattern[index];
            index = (index + 1) % pattern.size();
        }
        double remaining = pattern[index] - offset;
        bool on = index % 2 == 0;

        std::vector<Path::Polyline> pieces;
        bool firstStartsAtZero = on;
        Path::Polyline current;
        if (on) {
            current.points.push_back(pts[0]);
            current.corner.push_back(true);
        }
        double total = 0;
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            Point a = pts[i], b = pts[i + 1];
            double segLength = std::hypot(b.x - a.x, b.y - a.y);
            double pos = 0;
            Vec d = unit(b - a);
            // Strictly greater, so a dash ending exactly on a vertex is cut at the start of the
            // next segment; the repeated point this leaves is merged in piece.
            while (segLength - pos > remaining) {
                pos += remaining;
                Point p { a.x + d.x * pos, a.y + d.y * pos };
                if (on) {
                    current.points.push_back(p);
                    current.corner.push_back(true);
                    if (current.points.size() >= 2 && current.points.front() == current.points.back()
                        && current.points.size() == 2) {
                        // A zero-length dash: keep its direction for the caps.
                        current.points.back() = p + d * 1e-9;
                    }
                    pieces.push_back(std::move(current));
                    current = {};
                } else {
                    // The end of a gap is the first point of the next dash.
                    current.points.push_back(p);
                    current.corner.push_back(true);
                }
                on = !on;
                index = (index + 1) % pattern.size();
                remaining = pattern[index];
            }
            remaining -= segLength - pos;
            total += segLength;
            if (on) {
                current.points.push_back(b);
                // Original vertices keep their flag, so curves stay smooth inside a dash.
                current.corner.push_back(corners[i + 1]);
            }
        }
        bool lastEndsAtEnd = on;
        if (on && !current.points.empty()) pieces.push_back(std::move(current));
        if (poly.closed && firstStartsAtZero && lastEndsAtEnd) {
            if (pieces.size() == 1) {
                // Keeping the closed polyline gives it a join at the start instead of two caps.
                out.push_back(poly); // the loop is "on" all the way round
                continue;
            }
            // The dash that runs through the start joins up with the one that began there.
            auto& last = pieces.back();
            auto& first = pieces.front();
            // The first point is skipped because the last dash already ends there, with the start
            // vertex's own corner flag.
            last.points.insert(last.points.end(), first.points.begin() + 1, first.points.end());
            last.corner.insert(last.corner.end(), first.corner.begin() + 1, first.corner.end());
            pieces.erase(pieces.begin());
        }
        (void)total;
        for (auto& p : pieces)
            if (!p.points.empty()) out.push_back(std::move(p));
    }
    return out;
}

Ref<MutablePath> PathStroker::strokeOutline(const Path& path, const StrokeStyle& style, double flatness)
{
    auto out = MutablePath::create();
    double hw = style.lineWidth / 2;
    // Written as a negation so that a NaN width also gives an empty path, as zero and negative
    // widths do.
    if (!(hw > 0) || !std::isfinite(hw)) return out;
    // The floor keeps a zero or negative flatness from reaching flatten.
    auto polylines = path.flatten(std::max(flatness, 1e-6));
    if (dashIsValid(style.dashLengths)) polylines = dash(polylines, style.dashPhase, style.dashLengths);
    Stroker s { *out, style, hw };
    for (const auto& poly : polylines) s.piece(poly);
    return out;
}

} // namespace plat
