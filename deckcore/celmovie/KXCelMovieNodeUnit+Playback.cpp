// A cel movie playing: start, the looped and single-pass ticks, stop, and moving the current
// time from outside.
#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/celmovie/KXCelMovieNodeUnit.h"
#include "deckcore/model/KXEditableImageAttributes.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXNode.h"

#include <cmath>

namespace {

// Start and stop announce the beginning and the end of the continuous change with this same pair,
// so observers can match them. The ticks in between report the image alone.
plat::Ref<NSEProtocolSet> imageAttributeSet()
{
    return plat::make<NSEProtocolSet>(
        NSEProtocolList { &KXImageAttribute::protocol(), &KXImageRectAttribute::protocol() });
}

} // namespace

void KXCelMovieNodeUnit::startCelMovieAtRateStarterStartupMode(float rate, plat::Object* starter, int32_t startupMode)
{
    // Stopping a running movie calls its starter and frees the implementation that started it,
    // which itself holds this unit.
    plat::Ref<KXCelMovieNodeUnit> keep(this);
    if (isPlaying_) stopCelMovie();
    // Frames made up on first use (animated pictures) must exist before the range is read.
    framesMedia();
    const double f = oneFrameTime_;
    // The negated comparison also turns away a frame time that is not a number.
    if (!(f > 0) || rate == 0 || !std::isfinite(rate)) return;
    // This is the time at which the range ends, not its length, because the ticks compare the
    // current time with it: a range starting at 1 with length 2 gives 3.
    playbackDuration_ = KXMaxTimeRange(playTimeRange_);
    // A range that ends before the end of the second frame does not play.
    if (!(2 * f <= playbackDuration_)) {
        playbackDuration_ = 0;
        return;
    }
    KXCelMovieNodeUnit_setCurrentFrameForTime(playTimeRange_.location);
    playbackRepeatsCount_ = 0;
    movieStarter_ = starter;
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillBeginChangeContinuously, imageAttributeSet().get());
    isPlaying_ = true;
    // Outside mode 0 the movie is now playing without a timer, and its time moves only when it is
    // set.
    if (startupMode != 0 || playbackTimer_) return;
    // Read once here, so changing the loop mode during playback does not change which tick the
    // running timer calls.
    const bool looped = playLoopMode_ == 1;
    // The rate changes how often ticks come, not how far they go: each advances one frame, so 12
    // frames per second at rate 2 tick every 1/24 s.
    playbackTimer_ = KXPlaybackTicker::repeating(1.0 / (std::fabs(double(rate)) * framesPerSecond_), [this, looped] {
        if (looped)
            KXCelMovieNodeUnit_incrementLoopedCelMovieTime();
        else
            KXCelMovieNodeUnit_incrementCelMovieTime();
    });
}

void KXCelMovieNodeUnit::stopCelMovie()
{
    plat::Ref<KXCelMovieNodeUnit> keep(this);
    if (playbackTimer_) {
        playbackTimer_->invalidate();
        playbackTimer_ = nullptr;
    }
    if (!isPlaying_) return;
    // The state is cleared before anyone is told, so a starter that calls stopCelMovie again from
    // its callback returns early and is not told twice.
    isPlaying_ = false;
    plat::Object* starter = movieStarter_;
    movieStarter_ = nullptr;
    playbackDuration_ = 0;
    tellStarterDidStop(starter);
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidEndChangeContinuously, imageAttributeSet().get());
    // The implementation that started the movie goes back to its users (freed here when none).
    plat::Ref<plat::Object> released = std::move(startingImplementation_);
}

void KXCelMovieNodeUnit::tellStarterDidStop(plat::Object* starter)
{
    auto* listener = plat::query<KXPlayableObjectStarter>(starter);
    if (!listener) return;
    // A local list, so a callback that changes the unit's hosts does not disturb the loop.
    const std::vector<KXNode*> hosts = hostNodes();
    for (KXNode* node : hosts)
        if (plat::Object* playable = node->queryQuorInterface(KXPlayableObjectAttributes::protocol()))
            listener->quorPlayableObjectDidStop(playable);
}

void KXCelMovieNodeUnit::tellStarterDidPlayOnce(uint32_t count)
{
    auto* listener = plat::query<KXPlayableObjectStarter>(movieStarter_);
    if (!listener) return;
    const std::vector<KXNode*> hosts = hostNodes();
    for (KXNode* node : hosts)
        if (plat::Object* playable = node->queryQuorInterface(KXPlayableObjectAttributes::protocol()))
            listener->quorPlayableObjectDidPlayOnce(playable, count);
}

void KXCelMovieNodeUnit::KXCelMovieNodeUnit_incrementLoopedCelMovieTime()
{
    plat::Ref<KXCelMovieNodeUnit> keep(this);
    // With 0.5 s frames and an end at 2, the times run 0.25, 0.75, 1.25, 1.75; the next sum, 2.25,
    // completes a pass, reports it and returns to the first frame.
    double x = currentTime_ + oneFrameTime_;
    if (x >= playbackDuration_) {
        ++playbackRepeatsCount_;
        tellStarterDidPlayOnce(playbackRepeatsCount_);
        x = 0;
    }
    // The starter may have stopped the movie when told.
    if (isPlaying_) KXCelMovieNodeUnit_setCurrentTime(x);
}

void KXCelMovieNodeUnit::KXCelMovieNodeUnit_incrementCelMovieTime()
{
    plat::Ref<KXCelMovieNodeUnit> keep(this);
    const double x = currentTime_ + oneFrameTime_;
    // The last frame stays up for its full interval, because the stop comes on the tick after it
    // was shown, and the current time is left on it.
    if (x >= playbackDuration_)
        stopCelMovie();
    else
        KXCelMovieNodeUnit_setCurrentTime(x);
}

void KXCelMovieNodeUnit::KXCelMovieNodeUnit_setCurrentFrameForTime(double seconds)
{
    const double f = oneFrameTime_;
    const uint32_t count = movieFramesCount();
    // Frame numbers stay within the frames whatever the time (no number: the first frame).
    const double frame = f > 0 ? std::floor(seconds / f) : 0;
    // The test for zero frames also keeps count - 1 below from wrapping around.
    if (!(frame > 0) || count == 0)
        currentFrame_ = 0;
    else if (frame >= double(count - 1))
        currentFrame_ = count - 1;
    else
        currentFrame_ = uint32_t(frame);
    // The stored time is the middle of the frame, so dividing by the frame time gives the same
    // frame back despite rounding, and adding one frame time lands in the middle of the next. With
    // 0.5 s frames, 1.2 becomes frame 2 at 1.25.
    currentTime_ = (double(currentFrame_) + 0.5) * f;
}

void KXCelMovieNodeUnit::KXCelMovieNodeUnit_setCurrentTime(double seconds)
{
    KXCelMovieNodeUnit_setCurrentFrameForTime(seconds);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXImageAttribute::protocol());
}

void KXCelMovieNodeUnit::setCurrentTime(double seconds)
{
    const double d = duration();
    double x = seconds;
    if (playLoopMode_ == 1) {
        // fmod keeps the sign of its argument, hence the correction below: with a duration of 2,
        // 2.25 becomes 0.25 and -0.5 becomes 1.5. A duration of 0 yields no number, which selects
        // the first frame.
        x = std::fmod(x, d);
        if (x < 0) x += d;
    } else if (x < 0) {
        x = 0;
    } else if (x >= d) {
        // One frame back from the end is the start of the last frame: 1.5 for a duration of 2 with
        // 0.5 s frames.
        x = d - oneFrameTime_;
    }
    KXCelMovieNodeUnit_setCurrentTime(x);
}

double KXCelMovieNodeUnit::previousInterestingTime() const
{
    const double f = oneFrameTime_;
    if (!(f > 0)) return 0;
    const double k = std::floor(currentTime_ / f);
    if (k - 1 >= 0) return (k - 1) * f;
    // Before the first frame, mode 0 stays at the start, while other modes wrap to the start of
    // the last frame.
    return playLoopMode_ == 0 ? 0 : duration() - f;
}

double KXCelMovieNodeUnit::nextInterestingTime() const
{
    const double f = oneFrameTime_;
    if (!(f > 0)) return currentTime_;
    const double k = std::floor(currentTime_ / f);
    if (k + 1 < double(movieFramesCount())) return (k + 1) * f;
    // After the last frame, mode 0 returns the current time, so stepping forward stays on that
    // frame; other modes wrap to the first.
    return playLoopMode_ != 0 ? 0 : currentTime_;
}
