#include "deckcore/animation/KXAnimationKeyFrames.h"
#include "deckcore/animation/NSBezierPath+KXAnimationStructure.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"

#include <cmath>

size_t quorKeyFrameCount(const plat::BezierPath& path)
{
    const size_t count = path.elementCount();
    // A closed last contour ends with a close and the move back to its start; neither is a stretch
    // the object travels along on its own.
    if (count >= 4 && path.elementAtIndex(count - 2) == plat::BezierPathElement::ClosePath) return count - 2;
    return count;
}

double quorLengthOfElementsUpToIndex(const plat::BezierPath& path, size_t index)
{
    float sum = 0;
    for (size_t i = 0; i <= index && i < path.elementCount(); ++i) sum += float(quorLengthOfElementAtIndex(path, i));
    return sum;
}

double quorLengthAtTimeForKeyFrames(const plat::BezierPath& path, double time, const std::vector<double>& keyFrames)
{
    if (keyFrames.empty()) return 0;
    const size_t index = indexOfMaxKeyFrameLessThanTimeInterval(keyFrames, time);
    float length = float(quorLengthOfElementsUpToIndex(path, index));
    if (index + 1 < quorKeyFrameCount(path))
        length += float(intervalBetweenKeyFrameAtIndexAndTimeInterval(keyFrames, index, time))
            * float(quorLengthOfElementAtIndex(path, index + 1));
    // Before the first key frame the fraction is negative: the object waits at the path's first
    // point instead of jumping to the card's corner (and a time that is not a number counts as 0).
    return length > 0 ? length : 0;
}

std::vector<double> defaultKeyFramesForPath(const plat::BezierPath& path)
{
    std::vector<double> keyFrames;
    const size_t count = quorKeyFrameCount(path);
    keyFrames.reserve(count);
    double time = 0;
    for (size_t i = 0; i < count; ++i) {
        double interval = quorLengthOfElementAtIndex(path, i) / kAnimationPathDefaultPointsPerSecondCount;
        if (std::isnan(interval) || KXAnimationTimeIsBefore(interval, kAnimationMinTimeIntervalBetweenKeyFrames))
            interval = kAnimationMinTimeIntervalBetweenKeyFrames;
        time += interval;
        keyFrames.push_back(time);
    }
    return keyFrames;
}
