/*
 * Maps a playback time to a time within one loop, then to a time on the path, from values it asks
 * of the data source afresh on each call, so a changed option counts at the next question. The
 * durations build on one another: path pass, loop, whole run. The time mappings divide by these
 * durations and therefore handle a zero one first. Without a data source, structure or options the
 * durations and times are 0.
 */
#include "deckcore/animation/KXAnimationTimes.h"

#include "deckcore/animation/KXAnimationOptions.h"
#include "deckcore/animation/KXAnimationStructure.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXAnimationTimes, "KXAnimationTimes")

KXAnimationStructure* KXAnimationTimes::structure() const
{
    return dataSource_ ? dataSource_->structureForAnimationTimes(const_cast<KXAnimationTimes*>(this)) : nullptr;
}

KXAnimationOptions* KXAnimationTimes::options() const
{
    return dataSource_ ? dataSource_->optionsForAnimationTimes(const_cast<KXAnimationTimes*>(this)) : nullptr;
}

double KXAnimationTimes::pathPlaybackDuration() const
{
    KXAnimationStructure* s = structure();
    KXAnimationOptions* o = options();
    if (!s || !o) return 0;
    const double d = s->duration();
    double e = 0;
    switch (o->speedMode()) {
    case 0:
        e = d / double(o->speedMultiplier());
        break;
    case 1:
        e = o->clampedDuration();
        break;
    // With 30 normal and 60 requested times per second, a path of 4 s plays in 30 / 60 × 4 = 2 s.
    case 2: {
        if (!s->path()) return 0;
        auto* self = const_cast<KXAnimationTimes*>(this);
        const int32_t normal = dataSource_->normalTimesPerSecondForAnimationTimes(self);
        const int32_t requested = dataSource_->timesPerSecondForAnimationTimes(self);
        e = double(normal) / double(requested) * d;
        break;
    }
    default:
        return 0;
    }
    // A multiplier or rate of 0, a duration of 0 or one that is not a number: such a pass takes
    // no time, and the run it makes ends at once.
    return std::isfinite(e) && e > 0 ? e : 0;
}

double KXAnimationTimes::loopPlaybackDuration() const
{
    KXAnimationOptions* o = options();
    const double e = pathPlaybackDuration();
    return o && o->playBackAndForth() ? 2 * e : e;
}

double KXAnimationTimes::playbackDuration() const
{
    KXAnimationOptions* o = options();
    if (!o) return 0;
    const double loop = loopPlaybackDuration();
    if (loop == 0) return 0;
    switch (o->loopMode()) {
    case 0:
        return loop;
    case 1:
    case 4:
        // The −1 is a mark, not a length, so a caller must test for it before comparing or adding.
        return -1;
    case 2:
        return std::max(0.0, double(o->loopPathRepeats()) * loop);
    case 3:
        return std::max(0.0, o->loopSeconds());
    default:
        return 0;
    }
}

double KXAnimationTimes::loopPlaybackTimeForPlaybackTime(double time) const
{
    KXAnimationOptions* o = options();
    if (!o) return 0;
    const double loop = loopPlaybackDuration();
    if (loop == 0) return 0;
    switch (o->loopMode()) {
    case 1:
    case 3:
    case 4:
        return std::fmod(time, loop);
    case 0:
    case 2:
        // From the end on, the answer is the full loop. The remainder alone would jump back to the
        // start: with three loops of 2 s, fmod(6, 2) is 0, while the run has to rest at 2.
        return time < playbackDuration() ? std::fmod(time, loop) : loop;
    default:
        return 0;
    }
}

double KXAnimationTimes::pathTimeForLoopPlaybackTime(double time) const
{
    KXAnimationStructure* s = structure();
    KXAnimationOptions* o = options();
    if (!s || !o) return 0;
    const double d = s->duration();
    const double e = pathPlaybackDuration();
    const int32_t direction = o->playbackDirection();
    if (direction != 0 && direction != 1) return 0;
    // Answered before the divisions by e below: a pass that takes no time is already at its end,
    // which is d forwards and 0 backwards.
    if (e == 0) return direction == 0 ? d : 0;
    if (o->playBackAndForth()) {
        // With d = 4, e = 2 and direction 0, loop time 1.5 lies on the way out at path time 3, and
        // loop time 3 on the way back at 4 − 2 = 2.
        if (time <= e) {
            const double r = time * d / e;
            return direction == 0 ? r : d - r;
        }
        const double r = (time - e) * d / e;
        return direction == 0 ? d - r : r;
    }
    const double r = time * d / loopPlaybackDuration();
    return direction == 0 ? r : d - r;
}

double KXAnimationTimes::pathTimeForPlaybackTime(double time) const
{
    return pathTimeForLoopPlaybackTime(loopPlaybackTimeForPlaybackTime(time));
}

bool KXAnimationTimes::isReturningAtPlaybackTime(double time) const
{
    KXAnimationOptions* o = options();
    if (!o || !o->playBackAndForth()) return false;
    // The comparison is strict, so the turning point itself still belongs to the way out, as in
    // pathTimeForLoopPlaybackTime.
    return loopPlaybackTimeForPlaybackTime(time) > pathPlaybackDuration();
}
