#include "deckcore/animation/KXAnimationKeyFrames.h"

bool KXAnimationTimeIsBefore(double, double) { return false; }
bool KXAnimationTimeReaches(double, double) { return false; }
bool KXAnimationTimeIsAfter(double, double) { return false; }

size_t indexOfMaxKeyFrameLessThanTimeInterval(const std::vector<double>&, double) { return 0; }

double intervalBetweenKeyFrameAtIndexAndTimeInterval(const std::vector<double>&, size_t, double) { return 0; }
