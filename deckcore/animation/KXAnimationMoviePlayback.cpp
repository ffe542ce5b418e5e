/*
 * Plays an animated object's movie along with its movement. The start keeps the movie and the loop
 * settings that later calls work from; the movie then either runs at a rate of its own or stands
 * still while playbackTimeDidChange sets its time from the distance travelled. Options, path,
 * object and playing state are asked of the owner each time and are null or false without one. In
 * loop mode 4 the movie's progress ends the animation, through the distance check or the movie's
 * callbacks.
 */
#include "deckcore/animation/KXAnimationMoviePlayback.h"

#include "deckcore/animation/KXAnimationOptions.h"
#include "deckcore/animation/KXAnimationStructure.h"
#include "deckcore/model/KXCelMovieObjectAttributes.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "platform/foundation/UndoManager.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXAnimationMoviePlayback, "KXAnimationMoviePlayback",
    [](plat::Class& c) { c.adopt(KXPlayableObjectStarter::protocol()); })

namespace {

// Every 60 points travelled move a followed movie on by one second.
constexpr double PointsPerMovieSecond = 60;

KXExtendedPlayableObjectAttributes* playableOf(plat::Object* implementation)
{
    return plat::query<KXExtendedPlayableObjectAttributes>(implementation);
}

// The object's frames per second; 0 without a rate or with one that is not a positive number.
double framesPerSecondOf(KXConcreteCardObject* object)
{
    auto* rate = object
        ? plat::query<KXFramesPerSecondAttributes>(object->queryQuorInterface(KXFramesPerSecondAttributes::protocol()))
        : nullptr;
    const double fps = rate ? rate->quorFramesPerSecond() : 0;
    return std::isfinite(fps) && fps > 0 ? fps : 0;
}

} // namespace

KXAnimationStructure* KXAnimationMoviePlayback::structure() const
{
    // The owner's methods take a non-const playback, so the const getters cast for the call.
    auto* self = const_cast<KXAnimationMoviePlayback*>(this);
    return owner_ ? owner_->structureForAnimationMoviePlayback(self) : nullptr;
}

KXAnimationOptions* KXAnimationMoviePlayback::options() const
{
    auto* self = const_cast<KXAnimationMoviePlayback*>(this);
    return owner_ ? owner_->optionsForAnimationMoviePlayback(self) : nullptr;
}

KXConcreteCardObject* KXAnimationMoviePlayback::objectToAnimate() const
{
    auto* self = const_cast<KXAnimationMoviePlayback*>(this);
    return owner_ ? owner_->objectToAnimateForAnimationMoviePlayback(self) : nullptr;
}

bool KXAnimationMoviePlayback::isPlaying() const
{
    auto* self = const_cast<KXAnimationMoviePlayback*>(this);
    return owner_ && owner_->isPlayingForAnimationMoviePlayback(self);
}

void KXAnimationMoviePlayback::stop()
{
    if (owner_) owner_->stopFromAnimationMoviePlayback(this);
}

void KXAnimationMoviePlayback::startMovieIfNecessary()
{
    KXAnimationOptions* o = options();
    if (!o || !o->playMovie()) return;
    plat::Ref<KXConcreteCardObject> object(objectToAnimate());
    if (!object) return;
    plat::Ref<plat::Object> implementation(object->queryQuorInterface(KXExtendedPlayableObjectAttributes::protocol()));
    KXExtendedPlayableObjectAttributes* movie = playableOf(implementation.get());
    if (!movie) return;
    plat::Ref<KXAnimationMoviePlayback> keep(this);
    // Held so that later time changes and the stop reach the very movie that was started.
    playTimeAttributes_ = implementation;
    const double fps = framesPerSecondOf(object.get());
    // Copied at the start, so options edited during playback do not change how this run loops or
    // ends.
    playTimeIsMatchToMovement_ = o->matchToMovement();
    playTimeLoopFrameRepeats_ = o->loopFrameRepeats();
    playTimeLoopMode_ = o->loopMode();
    {
        plat::Ref<plat::UndoManager> undo(object->undoManager());
        // Resetting the play count is part of playback and must not become an undo step; the pause
        // has to be balanced by the enable below.
        if (undo) undo->disableUndoRegistration();
        movie->setQuorPlayCount(0);
        if (undo) undo->enableUndoRegistration();
    }
    // Only loop mode 4 passes a starter, so in the other modes the movie has nobody to report its
    // plays and stops to.
    plat::Object* starter = playTimeLoopMode_ == 4 ? this : nullptr;
    if (!o->wasMovieSpeedSet() || playTimeIsMatchToMovement_) {
        // The movie stands still by itself; the movement (if followed) sets its time.
        playbackCompletionTime_ = 0;
        // Three repeats of a range from 0 to 8 give 24 movie seconds, which a followed movement
        // reaches after 1440 points, less the one-frame head start.
        playTimeLoopFrameRepeatsStopTime_ = double(playTimeLoopFrameRepeats_) * KXMaxTimeRange(movie->quorPlayRange());
        movie->quorStartStartupMode(starter, 1);
    } else {
        playTimeLoopFrameRepeatsStopTime_ = 0;
        // A speed of 12 on an object of 24 frames per second gives the rate 0.5; without a known
        // frame rate the movie runs at 1.
        const double rate = fps == 0 ? 1.0 : o->movieSpeed() / fps;
        movie->quorStartAtRateStartupMode(starter, float(rate), 0);
    }
}

void KXAnimationMoviePlayback::stopMovieIfNecessary()
{
    KXAnimationOptions* o = options();
    if (!o || !o->playMovie()) return;
    // The field is emptied before the movie stops, so a stop reached again from the movie's
    // callback finds no movie left here.
    plat::Ref<plat::Object> implementation = std::move(playTimeAttributes_);
    if (KXExtendedPlayableObjectAttributes* movie = playableOf(implementation.get())) {
        plat::Ref<KXAnimationMoviePlayback> keep(this);
        movie->quorStop();
    }
}

void KXAnimationMoviePlayback::playbackTimeDidChange(double playbackTime)
{
    if (!playTimeIsMatchToMovement_ || !isPlaying()) return;
    KXAnimationOptions* o = options();
    if (!o || !o->playMovie()) return;
    plat::Ref<plat::Object> implementation = playTimeAttributes_;
    KXExtendedPlayableObjectAttributes* movie = playableOf(implementation.get());
    KXAnimationStructure* path = structure();
    if (!movie || !path) return;
    plat::Ref<KXAnimationMoviePlayback> keep(this);
    const double fps = framesPerSecondOf(objectToAnimate());
    // `owner_` needs no check, because isPlaying is true only with an owner.
    const double travelled = path->pathLengthAtTime(owner_->pathTimeForAnimationMoviePlayback(this));
    const KXTimeRange range = movie->quorPlayRange();
    // One frame in at the start of the way.
    const double m = travelled / PointsPerMovieSecond + (fps > 0 ? 1 / fps : 0);
    if (!std::isfinite(m)) return;
    if (playTimeLoopMode_ == 4 && m >= playTimeLoopFrameRepeatsStopTime_) {
        // Set before stop(), since end handling that runs inside it may ask movieDuration, which
        // then answers this time.
        playbackCompletionTime_ = playbackTime;
        movie->setQuorCurrentTime(KXMaxTimeRange(range));
        stop();
        return;
    }
    const bool wraps = std::isfinite(range.length) && range.length > 0;
    // The movie time wraps inside its range: with a range starting at 2 and 4 long, an `m` of 5
    // leaves 1 and sets the time to 3. An empty or endless range keeps the movie at its start.
    movie->setQuorCurrentTime(range.location + (wraps ? std::fmod(m, range.length) : 0));
}

double KXAnimationMoviePlayback::movieDuration() const
{
    // 0 stands for a followed movie that has not completed; once it has, the recorded time takes
    // the place of the computed one.
    if (playbackCompletionTime_ != 0) return playbackCompletionTime_;
    KXConcreteCardObject* object = objectToAnimate();
    plat::Ref<plat::Object> implementation = playTimeAttributes_;
    if (!implementation && object)
        implementation = object->queryQuorInterface(KXExtendedPlayableObjectAttributes::protocol());
    KXExtendedPlayableObjectAttributes* movie = playableOf(implementation.get());
    KXAnimationOptions* o = options();
    if (!movie || !o) return 0;
    const double fps = framesPerSecondOf(object);
    // With no speed of its own the movie plays at its own rate.
    const double speed = o->wasMovieSpeedSet() ? o->movieSpeed() : fps;
    // A movie of 10 seconds at 24 frames per second played at speed 12 lasts 240 / 12 = 20
    // seconds. A speed of 0 divides to a value that is not finite, which the next line turns into
    // 0.
    const double duration = std::trunc(fps) * movie->quorDuration() / speed;
    return std::isfinite(duration) && duration > 0 ? duration : 0;
}

double KXAnimationMoviePlayback::movieRelativeSpeed() const
{
    KXAnimationOptions* o = options();
    KXConcreteCardObject* object = objectToAnimate();
    // A movie that follows the movement has no speed of its own, so it answers 1 even when a speed
    // was set.
    if (!o || !o->playMovie() || !o->wasMovieSpeedSet() || !object || o->matchToMovement()) return 1.0;
    const double fps = framesPerSecondOf(object);
    return fps == 0 ? 1.0 : o->movieSpeed() / fps;
}

void KXAnimationMoviePlayback::quorPlayableObjectDidPlayOnce(plat::Object*, uint32_t count)
{
    // Both counts are widened to 64 bits, so a signed and an unsigned value compare correctly.
    // With 3 repeats the animation stops after the third play.
    if (playTimeLoopMode_ == 4 && int64_t(count) == int64_t(playTimeLoopFrameRepeats_)) stop();
}

void KXAnimationMoviePlayback::quorPlayableObjectDidStop(plat::Object*)
{
    // With a single repeat, the movie coming to a stop ends the animation too, whether or not a
    // completed play was reported.
    if (playTimeLoopMode_ == 4 && playTimeLoopFrameRepeats_ == 1) stop();
}
