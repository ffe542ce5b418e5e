#include "deckcore/animation/KXAnimationPlaybackTimer.h"

#include "deckcore/animation/KXAnimationPlaybackState.h"

QUOR_DEFINE_CLASS(KXAnimationPlaybackTimer, "KXAnimationPlaybackTimer")

KXAnimationPlaybackTimer::KXAnimationPlaybackTimer(int32_t) { }
KXAnimationPlaybackTimer::~KXAnimationPlaybackTimer() = default;

KXAnimationPlaybackTimer* KXAnimationPlaybackTimer::sharedPlaybackTimer() { return nullptr; }
void KXAnimationPlaybackTimer::addDelegate(KXAnimationPlaybackState*) { }
void KXAnimationPlaybackTimer::removeDelegate(KXAnimationPlaybackState*) { }
void KXAnimationPlaybackTimer::touchDelegate(KXAnimationPlaybackState*) { }
bool KXAnimationPlaybackTimer::hasDelegate(const KXAnimationPlaybackState*) const { return false; }
void KXAnimationPlaybackTimer::startTimerIfNeeded() { }
void KXAnimationPlaybackTimer::stopTimerIfNeeded() { }
void KXAnimationPlaybackTimer::stopTimer() { }
bool KXAnimationPlaybackTimer::isTimerRunning() const { return false; }
void KXAnimationPlaybackTimer::KXAnimationPlaybackTimer_timerFired() { }
