// The core's test of "the same number" for values that went through float precision (stored
// geometry, angles, colour-fill centres, time ranges): equal within a tolerance relative to the
// larger magnitude, where a value of exactly 0 counts as 1, so that near zero the tolerance is
// absolute.
#pragma once

#include <algorithm>
#include <cmath>

// |a − b| ≤ tolerance · max(A, B), A being |a| (1 when a is 0) and B likewise, computed in the
// precision of T. NaN is never within the tolerance, nor are two equal infinities.
template <class T> bool KXWithinRelativeTolerance(T a, T b, T tolerance)
{
    T magnitudeA = a == 0 ? T(1) : std::fabs(a);
    T magnitudeB = b == 0 ? T(1) : std::fabs(b);
    return std::fabs(a - b) <= tolerance * std::max(magnitudeA, magnitudeB);
}
