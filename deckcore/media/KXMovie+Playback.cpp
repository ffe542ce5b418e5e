// Starting and stopping, the rate, steps and jumps, times, the play range, looping and passes.

#include "deckcore/media/KXFuzzyReals.h"
#include "deckcore/media/KXMovie.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Movie.h"
#include "platform/media/MovieInfo.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <limits>

namespace {

// NaN counts as 0; what lies beyond the movie is cut to it.
double sane(double seconds, double upper)
{
    if (std::isnan(seconds)) return 0;
    return std::clamp(seconds, 0.0, std::max(0.0, upper));
}

void post(const char* name, KXMovie* movie, plat::Value userInfo = {})
{
    plat::NotificationCenter::defaultCenter().postNotificationName(name, movie, std::move(userInfo));
}

} // namespace

// MARK: - Time values

int64_t KXMovie::timeScale() const { return info_ && info_->timeScale ? info_->timeScale : 600; }

int64_t KXMovie::timeValue(double secondsValue) const
{
    if (std::isnan(secondsValue)) return 0;
    const double value = std::round(secondsValue * double(timeScale()));
    return int64_t(std::clamp(value, -9.0e15, 9.0e15));
}

double KXMovie::seconds(int64_t value) const { return double(value) / double(timeScale()); }

int64_t KXMovie::currentTimeValue() const
{
    if (!player_) return rangeStart_;
    return timeValue(player_->currentTime());
}

double KXMovie::currentTime() const { return double(float(currentTimeValue()) / float(timeScale())); }

double KXMovie::duration() const
{
    if (!info_) return 0;
    return double(float(info_->duration) / float(timeScale()));
}

void KXMovie::setCurrentTime(double secondsValue)
{
    if (!info_) return;
    // Truncated toward zero onto the movie's grid, as time values are set.
    const double t = sane(secondsValue, seconds(info_->duration));
    const int64_t value = int64_t(std::trunc(t * double(timeScale())));
    if (plat::Movie* movie = player()) movie->setCurrentTime(seconds(value));
    redraw();
}

// MARK: - Play range

KXTimeRange KXMovie::playRange() const
{
    if (!info_) return KXMakeTimeRange(0, 0);
    const float scale = float(timeScale());
    return KXMakeTimeRange(double(float(rangeStart_) / scale), double(float(rangeStop_ - rangeStart_) / scale));
}

void KXMovie::setPlayRange(KXTimeRange range)
{
    if (!info_) return;
    const double movieDuration = seconds(info_->duration);
    // A start before the movie is its beginning and one after it its end (a range that began past
    // the end would end before it starts); NaN counts as 0.
    double start = sane(range.location, movieDuration);
    double length = std::isnan(range.length) ? 0 : std::max(0.0, range.length);
    if (start + length > movieDuration) length = movieDuration - start;
    const double end = start + length;
    rangeStart_ = int64_t(std::trunc(start * double(timeScale())));
    rangeStop_ = std::max(rangeStart_, int64_t(std::lround(double(timeScale()) * end)));
    if (player_) player_->setRange(seconds(rangeStart_), seconds(rangeStop_));
    startTime_ = start;
}

// MARK: - Looping

int32_t KXMovie::loopMode() const { return loopMode_; }

void KXMovie::setLoopMode(int32_t mode)
{
    const int32_t m = (mode == Loop || mode == BackAndForth) ? mode : NoLoop;
    if (m == loopMode_) return;
    loopMode_ = m;
    if (player_) player_->setLoopMode(plat::Movie::LoopMode(m));
}

void KXMovie::setPlayCount(uint32_t count)
{
    playCount_ = count;
    previousLoopMode_ = count != 1 ? Loop : NoLoop;
    setLoopMode(count != 1 ? Loop : NoLoop);
}

// MARK: - Playing

bool KXMovie::isPlaying() const { return !KXFuzzyZero(rate()); }

float KXMovie::rate() const { return player_ ? float(player_->rate()) : 0.0f; }

void KXMovie::play()
{
    if (isPlaying()) return;
    plat::Movie* movie = player();
    if (!movie) {
        reportCannotPlay(playerFailure_);
        return;
    }
    updateFade();
    adjustCurrentTimeForSetRate(1);
    makeSureWeHaveMovieRendererIfPossible();
    installPlaybackTimer();
    keepAliveWhilePlaying();
    movie->setRate(1);
    // The fade's first level at once: waiting for the timer's first tick would play the first
    // 0.05 s of a fade-in at full volume.
    if (playbackTimer_) correctPlayback();
    post(KXMovieDidStartNotification, this);
}

void KXMovie::setRate(float newRate)
{
    plat::Movie* movie = player();
    if (!movie) return;
    if (!KXFuzzyZero(newRate)) updateFade();
    adjustCurrentTimeForSetRate(newRate);
    makeSureWeHaveMovieRendererIfPossible();
    // The rate travels as 16.16 fixed point, cut at the largest such number.
    const double product = 65536.0 * double(newRate);
    const int32_t fixed = std::isnan(product) ? 0
        : product >= 2147483648.0             ? 0x7FFFFFFF
        : product <= -2147483648.0            ? int32_t(-0x7FFFFFFF)
                                              : int32_t(std::trunc(product));
    movie->setRate(double(fixed) / 65536.0);
    if (fixed != 0)
        keepAliveWhilePlaying();
    else
        keepAlive_ = nullptr;
    post(KXMovieRateDidChangeNotification, this,
        plat::Value(plat::Dictionary { { KXMovieRateDidChangeNotificationParameter, plat::Value(double(newRate)) } }));
    installPlaybackTimer();
    if (playbackTimer_) correctPlayback();
}

void KXMovie::adjustCurrentTimeForSetRate(float newRate)
{
    const double now = currentTime();
    const KXTimeRange range = playRange();
    // A movie standing outside its play range (before its start, or after its end) plays the
    // range from its start, as one standing at its end does: the range is all that plays.
    if (KXFuzzyPositive(newRate) && (now >= KXMaxTimeRange(range) - 0.1 || now < range.location))
        gotoBeginning();
    else if (KXFuzzyNegative(newRate) && (now <= range.location + 0.1 || now > KXMaxTimeRange(range)))
        gotoEnd();
}

void KXMovie::stop()
{
    if (isFadingOut()) return;
    if (soundFadeOutStopTime_ > 0)
        startSoundFadeOut();
    else
        stopAtOnce();
}

void KXMovie::stopAtOnce()
{
    if (stopFadeCall_) {
        if (player_) player_->cancelCall(stopFadeCall_);
        stopFadeCall_ = 0;
    }
    if (!isPlaying()) return;
    plat::Ref<KXMovie> alive = std::move(keepAlive_);
    if (playbackTimer_) {
        uninstallPlaybackTimer();
        setVolume(initialVolume_);
    }
    player_->setRate(0);
    if (KXMovieDelegate* listener = delegate_) listener->movieDidStop(this);
    post(KXMovieDidStopNotification, this);
}

void KXMovie::makeStepWithRate(int32_t count)
{
    if (plat::Movie* movie = player()) movie->step(count);
    redraw();
}

void KXMovie::gotoBeginning()
{
    if (plat::Movie* movie = player()) movie->setCurrentTime(seconds(rangeStart_));
    redraw();
}

void KXMovie::gotoEnd()
{
    if (plat::Movie* movie = player()) movie->setCurrentTime(seconds(rangeStop_));
    redraw();
}

// MARK: - Ends of the range

void KXMovie::playbackDidFinish(bool)
{
    plat::Ref<KXMovie> alive(this);
    ++currentPlayCount_;
    if (loopMode_ == NoLoop) {
        stop();
        post(KXMovieDidEndNotification, this);
        if (KXMovieDelegate* listener = delegate_) listener->movieDidEnd(this);
        if (playCount_ == currentPlayCount_ && previousLoopMode_ != NoLoop) setLoopMode(previousLoopMode_);
    } else {
        if (currentPlayCount_ + 1 == playCount_) {
            // The coming pass is the last.
            previousLoopMode_ = loopMode_;
            setLoopMode(NoLoop);
        }
        post(KXMovieDidPlayOnceNotification, this);
        if (KXMovieDelegate* listener = delegate_) listener->movieDidPlayOnce(this);
        if (startTime_ && *startTime_ > 0 && loopMode_ == Loop && player_)
            player_->setCurrentTime(seconds(timeValue(*startTime_)));
    }
    if (soundFadeInTime_ > 0 || soundFadeOutTime_ > 0 || soundFadeOutStopTime_ > 0) setVolume(initialVolume_);
}

void KXMovie::playerFailed(const std::string& message)
{
    plat::log(plat::format("The movie %@ stopped playing: %@", { url_, message }));
    plat::Ref<KXMovie> alive(this);
    stopAtOnce();
    keepAlive_ = nullptr;
    post(KXMovieDidEndNotification, this);
    if (KXMovieDelegate* listener = delegate_) listener->movieDidEnd(this);
}

void KXMovie::reportCannotPlay(const std::string& why)
{
    // Whoever started the movie waits for its end: a movie that cannot play ends at once.
    plat::log(plat::format("The movie %@ cannot be played: %@", { url_, why }));
    plat::RunLoop::main()->performBlock([self = plat::Ref<KXMovie>(this)] {
        post(KXMovieDidEndNotification, self.get());
        if (KXMovieDelegate* listener = self->delegate_) listener->movieDidEnd(self.get());
    });
}

void KXMovie::keepAliveWhilePlaying() { keepAlive_ = this; }
