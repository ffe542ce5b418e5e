/*
 * Constrains a dragged point to a straight or diagonal direction and lets a layout-guiding context
 * snap it along that direction. Two entry points share one scheme: BTGuidePoints works from a
 * movement and a numeric mode that the caller can keep between calls, BTGuideCorrectedPoint from
 * an anchor, a slope and a named mode. Both send candidate lines through BTSnapPoints, keep the
 * nearest usable snap and display its rules, and fall back to plain geometry when nothing snaps.
 * The functions hold no state of their own; a chosen direction persists only through the caller's
 * mode variable.
 */
#include "paintkit/core/BTToolGuiding.h"

#include "platform/graphics/Geometry.h"

#include <cmath>
#include <limits>

QUOR_DEFINE_PROTOCOL(BTLayoutGuidingContext, "BTLayoutGuidingContext")

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Zero yields 0, so a correction scaled by it leaves a point that is level with its anchor on that
// axis where it is.
double sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Both comparisons are strict: a value exactly `e` from the centre still counts as not having
// moved.
bool outsideBand(double value, double centre, double e) { return value < centre - e || value > centre + e; }

// The line and bounds that hold a movement from `from` to one direction.
BTSnapRequest requestForMode(uint8_t mode, plat::Point from, bool asDevicePixelCenter, plat::Event* event)
{
    // A line { a, b, c } holds the points where a*x + b*y + c = 0; through (2, 5) the diagonal is
    // { 1, -1, 3 }, that is y = x + 3. The horizontal and vertical modes also pin the fixed
    // coordinate through equal bounds, while the diagonals rely on the line alone. Other modes add
    // no constraint.
    BTSnapRequest r;
    r.asDevicePixelCenter = asDevicePixelCenter;
    r.event = event;
    switch (mode) {
    case BTGuidingModeHorizontal:
        r.line = { 0, 1, -from.y };
        r.minY = r.maxY = from.y;
        break;
    case BTGuidingModeVertical:
        r.line = { 1, 0, -from.x };
        r.minX = r.maxX = from.x;
        break;
    case BTGuidingModeDiagonal:
        r.line = { 1, -1, from.y - from.x };
        break;
    case BTGuidingModeAntidiagonal:
        r.line = { -1, -1, from.x + from.y };
        break;
    default:
        break;
    }
    return r;
}

} // namespace

// Measures a tiny window distance in view units, so the threshold follows the view's scale.
// Without a converter it is hypot(0.001, 0.001), about 0.0014.
double BTGuidingEnvironment::tolerance() const
{
    plat::Size s = windowSizeToView ? windowSizeToView(plat::Size(0.001, 0.001)) : plat::Size(0.001, 0.001);
    return std::hypot(s.width, s.height);
}

void BTShowAppliedRules(BTLayoutGuidingContext* context, plat::Object* rules, plat::Point snappedPoint)
{
    if (!context) return;
    if (context->showsAppliedRulesForSnappedPoint())
        context->showAppliedRulesForSnappedPoint(rules, snappedPoint);
    else
        context->showAppliedRules(rules);
}

// Returns false, leaving the outputs untouched, without a context, without points or without a
// finite snap. Each output pointer may be null. Callers comparing several directions pass false
// for `showRules` and display the winner themselves, so that rejected candidates never show.
bool BTSnapPoints(const BTGuidingEnvironment& env, std::span<const plat::Point> points,
    std::span<const plat::AffineTransform> transforms, const BTSnapRequest& request, bool showRules,
    plat::Point* snappedPoint, double* snapDistance, plat::Ref<plat::Object>* appliedRules)
{
    BTLayoutGuidingContext* context = env.context;
    if (!context || points.empty()) return false;
    plat::Value sourceOptions;
    if (request.asDevicePixelCenter)
        sourceOptions = plat::Value::dict({ { BTPointSnapSourceOptionSnapAsDevicePixelCenter, true } });
    std::vector<plat::Ref<BTPointSnapSource>> sources;
    sources.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // `transforms` may be shorter than `points`, even empty; the remaining points get a
        // default transform.
        plat::AffineTransform reflecting = i < transforms.size() ? transforms[i] : plat::AffineTransform();
        auto source = BTPointToPointSnapSource::source(
            points[i], request.minX, request.maxX, request.minY, request.maxY, request.line, sourceOptions, reflecting);
        if (source) sources.push_back(std::move(source));
    }
    // The context writes into locals: the caller's values change only on a snap it can use.
    plat::Point point(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    double distance = kInfinity;
    plat::Ref<plat::Object> rules;
    if (!context->snapPoints(sources, nullptr, request.event, request.options, &point, &distance, &rules)) return false;
    if (!plat::pointIsFinite(point)) return false;
    if (snappedPoint) *snappedPoint = point;
    if (snapDistance) *snapDistance = distance;
    if (appliedRules) *appliedRules = rules;
    if (showRules) BTShowAppliedRules(context, rules.get(), point);
    return true;
}

// An axis wins once its travel is at least twice the other's: (10, 4) is horizontal, (10, 6)
// diagonal and (10, -6) antidiagonal. No movement at all counts as horizontal.
uint8_t BTGuidingModeForMovement(plat::Point from, plat::Point to)
{
    double dx = to.x - from.x, dy = to.y - from.y;
    uint8_t diagonal = dx * dy >= 0 ? BTGuidingModeDiagonal : BTGuidingModeAntidiagonal;
    if (std::fabs(dy) > std::fabs(dx)) return std::fabs(dy) >= 2 * std::fabs(dx) ? BTGuidingModeVertical : diagonal;
    return std::fabs(dx) >= 2 * std::fabs(dy) ? BTGuidingModeHorizontal : diagonal;
}

plat::Point BTCorrectMovement(uint8_t mode, plat::Point from, plat::Point to)
{
    switch (mode) {
    case BTGuidingModeHorizontal:
        return { to.x, from.y };
    case BTGuidingModeVertical:
        return { from.x, to.y };
    case BTGuidingModeDiagonal: {
        // The foot of the perpendicular from `to` on the line of slope +1 through `from`.
        double k = from.y - from.x;
        // From (2, 5) to (10, 9), k is 3 and the foot is (8, 11), which keeps y - x = 3.
        return { (to.x + to.y - k) / 2, (to.x + to.y + k) / 2 };
    }
    case BTGuidingModeAntidiagonal: {
        double s = from.x + from.y;
        return { (s - (to.y - to.x)) / 2, (s + (to.y - to.x)) / 2 };
    }
    default:
        return to;
    }
}

// A null `mode` means snap freely or return `to`. A mode up to BTGuidingModeAntidiagonal is kept
// as given; a larger value means undecided, and the direction picked here is written back, so
// passing the same variable again holds the drag to it.
plat::Point BTGuidePoints(const BTGuidingEnvironment& env, std::span<const plat::Point> points,
    std::span<const plat::AffineTransform> transforms, bool asDevicePixelCenters, plat::Point from, plat::Point to,
    bool centeringOnDevicePixel, uint8_t* mode, plat::Event* event)
{
    // Without movement there is no direction to judge, so an undecided mode stays undecided.
    if (from == to || points.empty()) return to;
    plat::Point result = to;
    plat::Point snapped;
    uint8_t corrected = BTGuidingModeFree;

    if (!mode || *mode <= BTGuidingModeAntidiagonal) {
        uint8_t m = mode ? *mode : BTGuidingModeFree;
        if (BTSnapPoints(env, points, transforms, requestForMode(m, from, asDevicePixelCenters, event), true, &snapped,
                nullptr, nullptr))
            return snapped;
        if (!mode) return result;
        corrected = m;
    } else {
        if (env.context) {
            double e = env.tolerance();
            double bestDistance = kInfinity;
            uint8_t chosen = BTGuidingModeFree;
            plat::Point bestPoint;
            plat::Ref<plat::Object> bestRules;
            for (uint8_t m = BTGuidingModeHorizontal; m <= BTGuidingModeAntidiagonal; ++m) {
                double distance = kInfinity;
                plat::Ref<plat::Object> rules;
                if (!BTSnapPoints(env, points, transforms, requestForMode(m, from, asDevicePixelCenters, event), false,
                        &snapped, &distance, &rules))
                    continue;
                // A vertical move keeps x, so its progress shows only in y; the other directions
                // all show it in x. A snap that lands back on the start is no candidate.
                bool away = m == BTGuidingModeVertical ? outsideBand(snapped.y, from.y, e)
                                                       : outsideBand(snapped.x, from.x, e);
                // The first direction only has to move; later ones must also be nearer by more
                // than the tolerance, so that a tie keeps the earlier, simpler direction.
                bool accepted = m == BTGuidingModeHorizontal ? away : away && distance + e < bestDistance;
                if (!accepted) continue;
                chosen = m;
                bestPoint = snapped;
                bestDistance = distance;
                bestRules = rules;
                *mode = m;
            }
            if (chosen != BTGuidingModeFree) {
                BTShowAppliedRules(env.context, bestRules.get(), bestPoint);
                return bestPoint;
            }
        }
        // No snap decided, so the movement's own proportions do.
        corrected = BTGuidingModeForMovement(from, to);
        *mode = corrected;
    }

    result = BTCorrectMovement(corrected, from, to);
    if (corrected != BTGuidingModeDiagonal && corrected != BTGuidingModeAntidiagonal) return result;

    // A diagonal seldom passes through pixel centres: move along it to the nearest pixel column
    // where it does, so that the guided point stays on a centre as well as on the diagonal.
    plat::Point p0 = points[0];
    plat::Point s, n;
    // Either the first point, carried along by the movement, or the guided point itself must land
    // on a pixel centre; the first case takes precedence.
    if (asDevicePixelCenters) {
        s = env.toWindow(p0);
        n = env.toWindow(plat::Point(p0.x + result.x - from.x, p0.y + result.y - from.y));
    } else if (centeringOnDevicePixel) {
        s = env.toWindow(from);
        n = env.toWindow(result);
    } else {
        return result;
    }
    // The slope below divides by this difference.
    if (s.x == n.x) return result;
    // Centres lie at half-integers in window coordinates: n.x = 7.3 gives 7.5. With s = (0.5, 0.5)
    // and n = (7.3, 7.3), y also becomes 7.5 and the point is taken; with s.y = 0.2 and n.y = 7.0
    // it becomes 7.2, and the uncentred result stands.
    double x = std::round(n.x + 0.5) - 0.5;
    double y = n.y + (x - n.x) * (n.y - s.y) / (n.x - s.x);
    // fmod keeps the sign of y, hence the fabs: -3.5 also yields 0.5. The narrow band around one
    // half absorbs rounding.
    double fraction = std::fabs(std::fmod(y, 1.0));
    if (fraction < 0.499 || fraction > 0.501) return result;
    plat::Point v = env.toView(plat::Point(x, y));
    // Turns the aligned position of the first point back into a displacement of `from`.
    if (asDevicePixelCenters) return { from.x + v.x - p0.x, from.y + v.y - p0.y };
    return v;
}

// Moves `p` relative to the anchor `q`, with diagonals of slope t and -t. Unlike BTCorrectMovement
// it changes one coordinate and keeps the other: for q = (0, 0) and t = 1, (10, 6) becomes (6, 6),
// not (8, 8). An empty or unknown mode returns `p` unchanged.
plat::Point BTCorrectPointGeometrically(std::string_view mode, double t, plat::Point p, plat::Point q)
{
    double dx = p.x - q.x, dy = p.y - q.y;
    // Scaling dx by t makes the diagonal itself the border between the cases: with t = 2 and q at
    // the origin, (4, 6) compares 6 with 8 and counts as horizontal.
    double h = std::fabs(dy), l = std::fabs(t * dx);
    if (mode == BTCorrectionModeDiagonal) {
        // The larger excess is pulled in towards `q`. The division by t is reached only when h <
        // l, which rules out t = 0.
        if (h >= l)
            p.y = q.y + sign(dy) * l;
        else
            p.x = q.x + sign(dx) * h / std::fabs(t);
    } else if (mode == BTCorrectionModeHorizontalVertical) {
        if (h >= l)
            p.x = q.x;
        else
            p.y = q.y;
    } else if (mode == BTCorrectionModeHorizontalVerticalDiagonal) {
        // The straight directions take over at a ratio of two: with t = 1 and q at the origin,
        // (10, 4) becomes (10, 0) while (10, 6) becomes (6, 6).
        if (h >= l) {
            if (2 * l <= h)
                p.x = q.x;
            else
                p.y = q.y + sign(dy) * l;
        } else {
            if (2 * h <= l)
                p.y = q.y;
            else
                p.x = q.x + sign(dx) * h / std::fabs(t);
        }
    } else if (mode == BTCorrectionModeHorizontal) {
        p.y = q.y;
    } else if (mode == BTCorrectionModeVertical) {
        p.x = q.x;
    }
    return p;
}

plat::Point BTGuideCorrectedPoint(
    const BTGuidingEnvironment& env, plat::Point p, plat::Point q, std::string_view mode, double t, plat::Event* event)
{
    BTSnapRequest request;
    request.asDevicePixelCenter = true;
    request.event = event;
    plat::Point snapped;
    bool horizontal = mode == BTCorrectionModeHorizontal, vertical = mode == BTCorrectionModeVertical;
    // At most one line applies here, so no candidates compete and the snap can show its rules at
    // once.
    if (mode.empty() || horizontal || vertical) {
        if (horizontal) {
            request.line = { 0, 1, -q.y };
            request.minY = request.maxY = q.y;
        } else if (vertical) {
            request.line = { 1, 0, -q.x };
            request.minX = request.maxX = q.x;
        }
        if (BTSnapPoints(env, std::span(&p, 1), {}, request, true, &snapped, nullptr, nullptr)) return snapped;
        return BTCorrectPointGeometrically(mode, t, p, q);
    }

    bool straight = mode == BTCorrectionModeHorizontalVertical || mode == BTCorrectionModeHorizontalVerticalDiagonal;
    bool diagonal = mode == BTCorrectionModeDiagonal || mode == BTCorrectionModeHorizontalVerticalDiagonal;
    if (env.context && (straight || diagonal)) {
        double e = env.tolerance();
        bool accepted = false;
        double bestDistance = kInfinity;
        plat::Point bestPoint;
        plat::Ref<plat::Object> bestRules;
        // Only the line changes between candidates; the bounds stay at their defaults. `first`
        // waives the distance comparison, and `onY` selects the coordinate in which the candidate
        // can move away from `q`.
        auto consider = [&](CGELine line, bool onY, bool first) {
            request.line = line;
            double distance = kInfinity;
            plat::Ref<plat::Object> rules;
            if (!BTSnapPoints(env, std::span(&p, 1), {}, request, false, &snapped, &distance, &rules)) return;
            bool away = onY ? outsideBand(snapped.y, q.y, e) : outsideBand(snapped.x, q.x, e);
            if (!away || (!first && !(distance + e < bestDistance))) return;
            accepted = true;
            bestDistance = distance;
            bestPoint = snapped;
            bestRules = rules;
        };
        if (straight) {
            consider({ 0, 1, -q.y }, false, true);
            consider({ 1, 0, -q.x }, true, false);
        }
        // In the combined mode the diagonals come after the straight lines and must be nearer by
        // more than the tolerance to replace them. Alone, they start against an infinite best
        // distance, so the first with a finite distance that leaves `q` is accepted.
        if (diagonal) {
            consider({ t, -1, q.y - t * q.x }, false, false);
            consider({ -t, -1, q.y + t * q.x }, false, false);
        }
        if (accepted) {
            BTShowAppliedRules(env.context, bestRules.get(), bestPoint);
            return bestPoint;
        }
    }
    // Reached without a context, without an acceptable snap or with an unrecognised mode.
    return BTCorrectPointGeometrically(mode, t, p, q);
}
