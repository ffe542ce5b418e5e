#include "deckcore/animation/KXAnimationPlaybackState.h"

#include "deckcore/animation/KXAnimationPlaybackTimer.h"
#include "deckcore/util/threads/KXPlaybackClock.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXAnimationPlaybackState, "KXAnimationPlaybackState")

namespace {

// The clock's run: −1 without end; 0 for one that cannot play.
double durationOf(KXAnimationPlaybackStateOwner* owner, KXAnimationPlaybackState* state)
{
    if (!owner) return 0;
    const double duration = owner->playbackDurationForAnimationPlaybackState(state);
    if (duration == -1) return -1;
    return std::isfinite(duration) && duration > 0 ? duration : 0;
}

} // namespace

KXAnimationPlaybackState::KXAnimationPlaybackState() = default;

KXAnimationPlaybackState::~KXAnimationPlaybackState()
{
    if (playbackTimer_) playbackTimer_->removeDelegate(this);
}

bool KXAnimationPlaybackState::isPlaying() const { return playbackTimer_ && !paused_; }

void KXAnimationPlaybackState::start()
{
    plat::Ref<KXAnimationPlaybackState> keep(this);
    stop();
    if (owner_) owner_->playbackWillStartForAnimationPlaybackState(this);
    startTime_ = KXPlaybackClock::now();
    playbackTime_ = 0;
    paused_ = false;
    // A run that cannot last (a zero or unusable duration) ends as it starts: one end report, no
    // tick and no timer with an unusable interval.
    if (durationOf(owner_, this) == 0) {
        if (owner_) owner_->playbackDidEndForAnimationPlaybackState(this);
        return;
    }
    if (!owner_ || owner_->usesNormalTimesPerSecondForAnimationPlaybackState(this)) {
        playbackTimer_ = KXAnimationPlaybackTimer::sharedPlaybackTimer();
    } else {
        const int32_t rate = owner_->timesPerSecondForAnimationPlaybackState(this);
        if (rate <= 0) {
            owner_->playbackDidEndForAnimationPlaybackState(this);
            return;
        }
        playbackTimer_ = plat::make<KXAnimationPlaybackTimer>(rate);
    }
    playbackTimer_->addDelegate(this);
}

void KXAnimationPlaybackState::playbackTimerDidFired(KXAnimationPlaybackTimer*)
{
    // A clock stopped earlier in the same tick holds no timer: it is not moved again.
    if (!playbackTimer_ || paused_) return;
    plat::Ref<KXAnimationPlaybackState> keep(this);
    updatePlaybackTime();
    if (owner_) owner_->playbackTimeDidChangeForAnimationPlaybackState(this);
    if (!playbackTimer_) return; // the owner stopped it
    const double duration = durationOf(owner_, this);
    if (duration != -1 && playbackTime_ == duration) stop();
}

void KXAnimationPlaybackState::updatePlaybackTime()
{
    // While paused the time stays where it paused.
    if (paused_) return;
    double time = KXPlaybackClock::now() - startTime_;
    if (!(time > 0)) time = 0;
    const double duration = durationOf(owner_, this);
    if (duration != -1 && time >= duration) time = duration;
    playbackTime_ = time;
}

void KXAnimationPlaybackState::pause()
{
    if (!playbackTimer_ || paused_) return;
    updatePlaybackTime();
    paused_ = true;
}

void KXAnimationPlaybackState::resume()
{
    if (!playbackTimer_ || !paused_) return;
    paused_ = false;
    startTime_ = KXPlaybackClock::now() - playbackTime_;
    plat::Ref<KXAnimationPlaybackTimer> timer = playbackTimer_;
    timer->touchDelegate(this);
}

void KXAnimationPlaybackState::stop()
{
    if (!playbackTimer_) return;
    plat::Ref<KXAnimationPlaybackState> keep(this);
    updatePlaybackTime();
    plat::Ref<KXAnimationPlaybackTimer> timer = std::move(playbackTimer_);
    timer->removeDelegate(this);
    paused_ = false;
    if (owner_) owner_->playbackDidEndForAnimationPlaybackState(this);
    playbackTime_ = 0;
}
