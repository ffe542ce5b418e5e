#include "deckcore/animation/NSBezierPath+KXAnimationStructure.h"

size_t quorKeyFrameCount(const plat::BezierPath&) { return 0; }
double quorLengthOfElementsUpToIndex(const plat::BezierPath&, size_t) { return 0; }
double quorLengthAtTimeForKeyFrames(const plat::BezierPath&, double, const std::vector<double>&) { return 0; }
std::vector<double> defaultKeyFramesForPath(const plat::BezierPath&) { return {}; }
