// The volume and its fades: fade-in and fade-out at the ends of the play range and the fade-out
// of a stop, applied by a 0.05-second timer from the volume curve.

#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXVolumeCurve.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/Movie.h"

#include <cmath>

// Turns the fade times of a movie into a volume curve over movie time and plays it back by setting
// the volume at each timer tick. `updateFade` builds the curve for the play range and
// `startSoundFadeOut` replaces it with one falling to silence. In both cases the timer reads the
// curve at the current position and sets the volume without rebuilding it. Setting a volume with
// `update` true does rebuild it, around the new level.
void KXMovie::setVolumeUpdateFade(float newVolume, bool update)
{
    const float product = newVolume * 256.0f;
    // Volume moves in steps of 1/256: 0.3 gives 76.8, cut to 76, and so 0.296875. Values below 0
    // are kept in `movieVolume_` but played as 0. NaN is caught first because it cannot be
    // converted to int.
    const int fixed = std::isnan(product) ? 0 : int(std::clamp(std::trunc(product), -256.0f, 256.0f));
    // Compared after rounding, so 0.298 following 0.3 is also 76 and changes nothing.
    if (fixed == movieVolume_) return;
    movieVolume_ = int16_t(fixed);
    if (player_) player_->setVolume(std::max(0, fixed) / 256.0);
    volume_ = float(std::max(0, fixed)) / 256.0f;
    // The timer passes false: a rebuild would take the momentary faded level as the full volume
    // and spoil the fade under way.
    if (update) updateFade();
}

void KXMovie::updateFade()
{
    if (!info_) return;
    const int64_t scale = timeScale();
    const auto start = int32_t(std::clamp<int64_t>(rangeStart_, INT32_MIN, INT32_MAX));
    const auto stop = int32_t(std::clamp<int64_t>(rangeStop_, INT32_MIN, INT32_MAX));
    volumeCurve_->resetRange();
    // The cap of 2.0e9 keeps the product within int32_t.
    const auto in = int32_t(std::clamp(std::trunc(soundFadeInTime_ * double(scale)), 0.0, 2.0e9));
    const int32_t fadeInEnd = start + in;
    if (in != 0) volumeCurve_->addRange(start, fadeInEnd, 0, volume_);
    const auto out = int32_t(std::clamp(std::trunc(double(scale) * soundFadeOutTime_), 0.0, 2.0e9));
    const int32_t fadeOutStart = stop - out;
    // With a scale of 600, a range of 0 to 6000, fades of 1 s in and 2 s out and volume 0.5, the
    // curve rises from 0 to 600, stays level to 4800 and falls to 0 at 6000.
    volumeCurve_->addRange(fadeInEnd, fadeOutStart, volume_, volume_);
    if (out != 0) volumeCurve_->addRange(fadeOutStart, stop, volume_, 0);
}

void KXMovie::installPlaybackTimer()
{
    currentPlayCount_ = 0;
    // The old timer goes first, so two never drive the volume together; it also goes when no fade
    // is set and no new one is made.
    uninstallPlaybackTimer();
    if (!(soundFadeInTime_ > 0) && !(soundFadeOutTime_ > 0) && !(soundFadeOutStopTime_ > 0)) return;
    initialVolume_ = volume_;
    // The movie holds the timer and the timer holds the handler, so a strong reference here would
    // keep the movie alive for good.
    plat::WeakRef<KXMovie> weak(this);
    playbackTimer_
        = plat::Timer::make(plat::Date { plat::Clock::now().sinceReferenceDate + 0.05 }, 0.05, [weak](plat::Timer*) {
              if (plat::Ref<KXMovie> movie = weak.lock()) movie->correctPlayback();
          });
    // Fades go on while the mouse is tracked and while a modal panel is up.
    plat::RunLoop* loop = plat::RunLoop::current();
    loop->addTimer(playbackTimer_.get(), plat::DefaultRunLoopMode);
    loop->addTimer(playbackTimer_.get(), plat::EventTrackingRunLoopMode);
    loop->addTimer(playbackTimer_.get(), plat::ModalPanelRunLoopMode);
}

void KXMovie::uninstallPlaybackTimer()
{
    if (!playbackTimer_) return;
    // Invalidated before the reference is dropped, because the run loop was given the timer too.
    playbackTimer_->invalidate();
    playbackTimer_ = nullptr;
}

void KXMovie::correctPlayback()
{
    if (!isPlaying()) return;
    const int64_t now = std::clamp<int64_t>(currentTimeValue(), INT32_MIN, INT32_MAX);
    setVolumeUpdateFade(float(volumeCurve_->convertRawToDB(int32_t(now))), false);
}

void KXMovie::startSoundFadeOut()
{
    plat::Movie* movie = player();
    if (!movie) return;
    const double now = currentTime();
    const int64_t nowValue = std::lround(now * double(timeScale()));
    const double rangeEnd = KXMaxTimeRange(playRange());
    // A fade longer than what is left is shortened: 3 s asked at 9 s of a range ending at 10
    // becomes 1 s.
    if (soundFadeOutStopTime_ + now > rangeEnd) soundFadeOutStopTime_ = rangeEnd - now;
    const int64_t endValue = std::lround(soundFadeOutStopTime_ * double(timeScale())) + nowValue;
    if (nowValue >= endValue) {
        // No time is left to fade in (the range's end is reached): stop at once rather than
        // play on with nothing left to stop the movie.
        stopAtOnce();
        return;
    }
    plat::WeakRef<KXMovie> weak(this);
    // The stop is scheduled before the curve is touched, so when no call can be made the present
    // curve and timer stay as they are.
    const unsigned call = movie->callAtTime(seconds(endValue), [weak](plat::Movie&) {
        if (plat::Ref<KXMovie> self = weak.lock()) {
            // The call has been made, so its number is forgotten before stopping.
            self->stopFadeCall_ = 0;
            self->stopAtOnce();
        }
    });
    if (!call) return;
    stopFadeCall_ = call;
    volumeCurve_->resetRange();
    // The fall starts from the present volume, which may already be partway through another fade,
    // so there is no jump.
    volumeCurve_->addRange(int32_t(std::clamp<int64_t>(nowValue, INT32_MIN, INT32_MAX)),
        int32_t(std::clamp<int64_t>(endValue, INT32_MIN, INT32_MAX)), volume_, 0);
    // The timer applies the new curve; a movie with no fades at its ends had none running until
    // now.
    installPlaybackTimer();
}

double KXMovie::appliedVolume() const { return player_ ? player_->appliedVolume() : volume_; }

std::string KXMovie::setDefaultAudioSink(std::string elementName)
{
    return plat::Movie::setDefaultAudioSink(std::move(elementName));
}
