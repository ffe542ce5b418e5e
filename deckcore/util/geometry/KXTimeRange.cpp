/*
 * Builds, compares and merges play ranges kept as a start and a length; an end is computed from
 * the two whenever it is needed.
 */
#include "deckcore/util/geometry/KXTimeRange.h"

#include "deckcore/util/geometry/KXRelativeTolerance.h"

#include <algorithm>

namespace {

bool equalWithTolerance(double a, double b)
{
    float fa = float(a), fb = float(b);
    return fa == fb || KXWithinRelativeTolerance(fa, fb, 5e-4f); // equal infinities too
}

} // namespace

KXTimeRange KXMakeTimeRange(double location, double length) { return { location, length > 0 ? length : 0 }; }

double KXMaxTimeRange(KXTimeRange range) { return range.location + range.length; }

bool KXLocationInTimeRange(double time, KXTimeRange range)
{
    return range.location <= time && time - range.location < range.length;
}

bool KXEqualTimeRanges(KXTimeRange a, KXTimeRange b)
{
    return equalWithTolerance(a.location, b.location) && equalWithTolerance(a.length, b.length);
}

bool KXTimeRangeInsideRange(KXTimeRange inner, KXTimeRange outer)
{
    return inner.location >= outer.location && KXMaxTimeRange(inner) <= KXMaxTimeRange(outer);
}

KXTimeRange KXMergeTimeRanges(KXTimeRange a, KXTimeRange b)
{
    if (a.length == 0 && b.length == 0) return { 0, 0 };
    // An empty range adds nothing, so its location must not stretch the result.
    if (a.length == 0) return b;
    if (!(b.length > 0)) return a;
    // A gap between the ranges is included: (2, 3) and (10, 1) give start 2 and end 11, hence (2,
    // 9).
    double start = std::min(a.location, b.location);
    double end = std::max(KXMaxTimeRange(a), KXMaxTimeRange(b));
    return { start, end - start };
}
