#include "deckcore/animation/KXAnimationTimes.h"

QUOR_DEFINE_CLASS(KXAnimationTimes, "KXAnimationTimes")

double KXAnimationTimes::playbackDuration() const { return 0; }
double KXAnimationTimes::pathPlaybackDuration() const { return 0; }
double KXAnimationTimes::loopPlaybackDuration() const { return 0; }
double KXAnimationTimes::loopPlaybackTimeForPlaybackTime(double) const { return 0; }
double KXAnimationTimes::pathTimeForLoopPlaybackTime(double) const { return 0; }
double KXAnimationTimes::pathTimeForPlaybackTime(double) const { return 0; }
bool KXAnimationTimes::isReturningAtPlaybackTime(double) const { return false; }
KXAnimationStructure* KXAnimationTimes::structure() const { return nullptr; }
KXAnimationOptions* KXAnimationTimes::options() const { return nullptr; }
