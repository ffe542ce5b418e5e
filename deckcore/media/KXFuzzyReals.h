// The fuzzy comparison of reals the movie classes use, in 32-bit floats: with m(x) = |x| (1 for
// 0), a and b lie within 0.0005 × max(m(a), m(b)) of each other when they are fuzzily equal.
#pragma once

#include <algorithm>
#include <cmath>

inline float KXFuzzyTolerance(float a, float b)
{
    auto magnitude = [](float x) { return x == 0 ? 1.0f : std::fabs(x); };
    return 0.0005f * std::max(magnitude(a), magnitude(b));
}
inline bool KXFuzzyGreater(float a, float b) { return a > b + KXFuzzyTolerance(a, b); }
inline bool KXFuzzyLess(float a, float b) { return a < b - KXFuzzyTolerance(a, b); }
inline bool KXFuzzyAtLeast(float a, float b) { return a >= b - KXFuzzyTolerance(a, b); }
inline bool KXFuzzyPositive(float x) { return KXFuzzyGreater(x, 0); }
inline bool KXFuzzyNegative(float x) { return KXFuzzyLess(x, 0); }
inline bool KXFuzzyZero(float x) { return !KXFuzzyPositive(x) && !KXFuzzyNegative(x); }
