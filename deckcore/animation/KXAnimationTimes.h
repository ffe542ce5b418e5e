// The time mapping of one animation: playback time (seconds since start) → time within a loop →
// path time and leg. With d the path duration (the structure's), by speed mode the path playback
// duration e is d / multiplier (0), the clamped duration (1) or (normal ÷ requested times per
// second) × d (2); a loop L is e, or 2e back and forth; the whole run D by loop mode is L (0),
// endless −1 (1 and 4), repeats × L (2) or the loop seconds (3). A finite run rests at the end of
// its last loop. Values outside the lists answer 0.
//
// An e that is not a finite number above 0 (multiplier 0, clamped duration 0, a path of no
// duration, times per second ≤ 0) makes D 0: such an animation ends as soon as it starts.
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>

class KXAnimationOptions;
class KXAnimationStructure;
class KXAnimationTimes;

// The animation answers it (not retained).
class KXAnimationTimesDataSource {
public:
    virtual KXAnimationStructure* structureForAnimationTimes(KXAnimationTimes* times) = 0;
    virtual KXAnimationOptions* optionsForAnimationTimes(KXAnimationTimes* times) = 0;
    virtual int32_t timesPerSecondForAnimationTimes(KXAnimationTimes* times) = 0;
    virtual int32_t normalTimesPerSecondForAnimationTimes(KXAnimationTimes* times) = 0;

protected:
    ~KXAnimationTimesDataSource() = default;
};

class KXAnimationTimes : public plat::Object {
    QUOR_OBJECT(KXAnimationTimes, plat::Object)
public:
    KXAnimationTimes() = default;

    KXAnimationTimesDataSource* dataSource() const { return dataSource_; }
    void setDataSource(KXAnimationTimesDataSource* dataSource) { dataSource_ = dataSource; }

    // D: −1 without end.
    double playbackDuration() const;
    // e.
    double pathPlaybackDuration() const;
    // L.
    double loopPlaybackDuration() const;
    double loopPlaybackTimeForPlaybackTime(double time) const;
    double pathTimeForLoopPlaybackTime(double time) const;
    double pathTimeForPlaybackTime(double time) const;
    // The loop time lies past e (only back and forth).
    bool isReturningAtPlaybackTime(double time) const;

protected:
    ~KXAnimationTimes() override = default;

private:
    KXAnimationStructure* structure() const;
    KXAnimationOptions* options() const;

    KXAnimationTimesDataSource* dataSource_ = nullptr;
};
