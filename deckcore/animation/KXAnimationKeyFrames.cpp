/*
 * Finds the key-frame segment a time falls in and how far into it the time lies, using comparisons
 * whose tolerance grows with the size of the times.
 */
#include "deckcore/animation/KXAnimationKeyFrames.h"

#include <algorithm>
#include <cmath>

namespace {

double magnitude(double x) { return x == 0 ? 1 : std::fabs(x); }
// For 100 and 100.0005 the tolerance is about 0.001, so neither time is before the other and each
// reaches the other.
double tolerance(double a, double b) { return 1e-5 * std::max(magnitude(a), magnitude(b)); }

} // namespace

bool KXAnimationTimeIsBefore(double a, double b) { return a < b - tolerance(a, b); }
bool KXAnimationTimeReaches(double a, double b) { return a >= b - tolerance(a, b); }
bool KXAnimationTimeIsAfter(double a, double b) { return a > b + tolerance(a, b); }

size_t indexOfMaxKeyFrameLessThanTimeInterval(const std::vector<double>& keyFrames, double time)
{
    const size_t n = keyFrames.size();
    if (n < 2) return 0;
    double t = KXAnimationTimeIsBefore(time, keyFrames.front()) ? keyFrames.front() : time;
    if (KXAnimationTimeIsAfter(t, keyFrames.back())) t = keyFrames.back();
    for (size_t i = 0; i + 1 < n; ++i)
        if (KXAnimationTimeReaches(t, keyFrames[i]) && KXAnimationTimeIsBefore(t, keyFrames[i + 1])) return i;
    // A time on the last key frame ends here too: with key frames 0, 1 and 3, the time 3 is not
    // before 3, no segment matches, and the answer is 1.
    return n - 2;
}

double intervalBetweenKeyFrameAtIndexAndTimeInterval(const std::vector<double>& keyFrames, size_t index, double time)
{
    const size_t n = keyFrames.size();
    if (n < 2) return 0;
    index = std::min(index, n - 2);
    const double width = keyFrames[index + 1] - keyFrames[index];
    // Two key frames at one time (a stored or exchanged list may hold them): the segment is
    // passed at once, not divided by zero.
    if (width == 0) return time >= keyFrames[index] ? 1 : 0;
    return (time - keyFrames[index]) / width;
}
