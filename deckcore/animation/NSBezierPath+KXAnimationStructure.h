// What an animation path needs of a bezier path: how many key frames it takes (one per element,
// two fewer when its last contour is closed), the length travelled at a time for a list of key
// frames (key frame i is the time the object reaches the end of element i), and the key frames a
// path gets by default (60 points a second, at least 0.01 s an element; the first move has length
// 0, so the first key frame is 0.01).
//
// A time before the first key frame counts as length 0 (the path's first point), and an empty
// key-frame list answers 0 without any segment lookup.
#pragma once

#include "platform/graphics/BezierPath.h"

#include <cstddef>
#include <vector>

inline constexpr double kAnimationPathDefaultPointsPerSecondCount = 60.0;
inline constexpr double kAnimationMinTimeIntervalBetweenKeyFrames = 0.01;

size_t quorKeyFrameCount(const plat::BezierPath& path);
// The sum of the lengths of elements 0 to `index` inclusive (element 0 has length 0), in single
// precision.
double quorLengthOfElementsUpToIndex(const plat::BezierPath& path, size_t index);
// The length along the path at `time`, in single precision; never below 0.
double quorLengthAtTimeForKeyFrames(const plat::BezierPath& path, double time, const std::vector<double>& keyFrames);
std::vector<double> defaultKeyFramesForPath(const plat::BezierPath& path);
