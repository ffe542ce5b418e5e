// Arithmetic on sorted key-frame times (seconds, ascending), as the path and the attribute
// tracks of an animation use them, and the tolerant comparisons of animation times: with m(x) =
// |x| (1 for 0) and tol(a, b) = 1e-5 × max(m(a), m(b)), a is before b when a < b − tol, reaches b
// when a ≥ b − tol, and is after b when a > b + tol.
#pragma once

#include <cstddef>
#include <vector>

bool KXAnimationTimeIsBefore(double a, double b);
bool KXAnimationTimeReaches(double a, double b);
bool KXAnimationTimeIsAfter(double a, double b);

// The segment that holds `time`: the index i of the last key frame that `time` (clamped into the
// key frames) reaches while being before key frame i + 1; the last segment's start (n − 2) past
// the end; 0 with fewer than two key frames. Not for an empty list (answers 0).
size_t indexOfMaxKeyFrameLessThanTimeInterval(const std::vector<double>& keyFrames, double time);
// (time − k[i]) / (k[i + 1] − k[i]) with i lowered to n − 2 when larger: unclamped (negative
// before the first key frame, above 1 past the last); 0 with fewer than two key frames.
double intervalBetweenKeyFrameAtIndexAndTimeInterval(const std::vector<double>& keyFrames, size_t index, double time);
