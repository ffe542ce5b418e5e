#include "deckcore/animation/KXAnimationPlaybackState.h"

#include "deckcore/animation/KXAnimationPlaybackTimer.h"

QUOR_DEFINE_CLASS(KXAnimationPlaybackState, "KXAnimationPlaybackState")

KXAnimationPlaybackState::KXAnimationPlaybackState() = default;
KXAnimationPlaybackState::~KXAnimationPlaybackState() = default;

void KXAnimationPlaybackState::start() { }
void KXAnimationPlaybackState::stop() { }
void KXAnimationPlaybackState::pause() { }
void KXAnimationPlaybackState::resume() { }
bool KXAnimationPlaybackState::isPlaying() const { return false; }
void KXAnimationPlaybackState::updatePlaybackTime() { }
void KXAnimationPlaybackState::playbackTimerDidFired(KXAnimationPlaybackTimer*) { }
