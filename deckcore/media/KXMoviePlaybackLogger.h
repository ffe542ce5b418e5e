// A record of movie playback in the process: each stretch a movie played, when it started (wall
// clock, seconds since the reference date), how long it lasted, at what volume and from which
// position in the movie.
//
// The logger hears the movie wrapper's notifications for every movie. A stretch starts when a
// movie starts, when its rate rises above a near-zero tolerance, and at each loop of a looping
// movie; it ends at the movie's stop (and at each loop). Movie proxies post their movie's
// notifications again with themselves as object: those copies are skipped, so a movie played
// through a proxy is logged once, under the real movie. Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <string>
#include <vector>

class KXMovie;
namespace plat {
class Notification;
}

class KXMoviePlaybackLogItem : public plat::Object {
    QUOR_OBJECT(KXMoviePlaybackLogItem, plat::Object)
public:
    KXMoviePlaybackLogItem() = default;
    static plat::Ref<KXMoviePlaybackLogItem> itemWithMovie(
        KXMovie* movie, double startTime, double duration, float volume, double currentPlaybackTime);

    // Seconds since the reference date.
    double startTime() const { return startTime_; }
    void setStartTime(double seconds) { startTime_ = seconds; }
    // Seconds; negative while the playback still runs.
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    float volume() const { return volume_; }
    void setVolume(float volume) { volume_ = volume; }
    // Where the movie stood when the playback started, in seconds.
    double currentPlaybackTime() const { return currentPlaybackTime_; }
    void setCurrentPlaybackTime(double seconds) { currentPlaybackTime_ = seconds; }
    KXMovie* movie() const { return movie_.get(); }
    void setMovie(KXMovie* movie);

    // The same movie, duration, volume and position, started at `startTime`.
    plat::Ref<KXMoviePlaybackLogItem> copyWithStartTime(double startTime) const;

    std::string description() const override;

protected:
    ~KXMoviePlaybackLogItem() override;

private:
    double startTime_ = 0;
    double duration_ = 0;
    double currentPlaybackTime_ = 0;
    plat::Ref<KXMovie> movie_;
    float volume_ = 0;
};

class KXMoviePlaybackLogger : public plat::Object {
    QUOR_OBJECT(KXMoviePlaybackLogger, plat::Object)
public:
    // A rate change starts a playback when the new rate is fuzzily positive (KXFuzzyReals.h).
    KXMoviePlaybackLogger() = default;

    // Both do nothing when the logger already is in that state; the log is kept across them.
    void startLogging();
    void stopLogging();
    bool isLogging() const { return logging_; }

    // The items so far, oldest first.
    std::vector<plat::Ref<KXMoviePlaybackLogItem>> log() const { return log_; }
    // Appends an item (null is ignored).
    void logItem(KXMoviePlaybackLogItem* item);

    void movieDidStart(const plat::Notification& notification);
    void movieDidStop(const plat::Notification& notification);
    void movieRateDidChange(const plat::Notification& notification);
    void movieDidPlayOnce(const plat::Notification& notification);

protected:
    ~KXMoviePlaybackLogger() override;

private:
    std::vector<plat::Ref<KXMoviePlaybackLogItem>> log_;
    bool logging_ = false;
};
