// The clock of a graphic composition (KXGraphicComposition.h). It ticks at most `maxFPS` times
// a second (60 when 0, above 60 or not a number) and at least once within a duration shorter
// than a frame, keeps the play time (seconds from the start, never past the duration), asks the
// composition whether each tick's time gives a new picture, and tells its delegate of new frames
// and of the end.
//
//   player->setGraphicComposition(composition);
//   player->setDuration(5);
//   player->setDelegate(this);
//   if (!player->start()) ...   // a duration of 0: nothing plays
//
// Ticks come from the playback ticker (KXPlaybackTicker.h: a thread timer whose work runs on the
// main thread; a test drives them by hand) and read the playback clock; the first comes one
// interval after `start`. The tick at which the play time reaches the duration finishes: the
// timer goes, then the delegate hears `graphicCompositionPlayerDidFinish` (once). `stop` ends
// silently. A duration that is negative or not a number counts as 0; an infinite one never ends.
// Main thread only.
#pragma once

#include "deckcore/model/KXGraphicComposition.h"
#include "deckcore/util/objects/KXObject.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"

class KXGraphicCompositionPlayer;

class KXGraphicCompositionPlayerDelegate {
public:
    virtual void graphicCompositionPlayerDidPlayNewFrame(KXGraphicCompositionPlayer*) { }
    virtual void graphicCompositionPlayerDidFinish(KXGraphicCompositionPlayer*) { }

protected:
    ~KXGraphicCompositionPlayerDelegate() = default;
};

class KXGraphicCompositionPlayer : public KXObject {
    QUOR_OBJECT(KXGraphicCompositionPlayer, KXObject)
public:
    KXGraphicCompositionPlayer() = default;

    // Asked from the next tick; without one no tick is a new frame, but the end still comes.
    KXGraphicComposition* graphicComposition() const { return composition_.get(); }
    void setGraphicComposition(KXGraphicComposition* composition) { composition_ = composition; }
    // Seconds. Changed while playing to one not above the play time: finishes at once.
    double duration() const { return duration_; }
    void setDuration(double seconds);
    // 0: the ceiling of 60. Changed while playing to a new interval (by more than 5e-7 s): the
    // timer is replaced.
    double maxFPS() const { return maxFPS_; }
    void setMaxFPS(double fps);
    // Not retained.
    KXGraphicCompositionPlayerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXGraphicCompositionPlayerDelegate* delegate) { delegate_ = delegate; }

    bool isPlaying() const { return tick_ != nullptr; }
    // Stopped: stores the time. Playing: continues from there, with a tick at once.
    double playTime() const { return playTime_; }
    void setPlayTime(double seconds);
    // False for a duration of 0 or when no timer can be made; otherwise the play time goes to 0
    // and ticks begin. A start while playing begins again on one timer.
    bool start();
    void stop();
    // Tells the delegate of a new frame.
    void playNewFrame();

    // The seconds between ticks: min(duration, 1 / fps).
    double KXGraphicComposition_timeInterval() const;
    // One tick (the timer's work).
    void KXGraphicComposition_play();

protected:
    ~KXGraphicCompositionPlayer() override;

private:
    bool KXGraphicComposition_createAndScheduleTimerWithTimeInterval(double interval);
    void KXGraphicComposition_finish();
    // The duration as playing uses it: 0 unless positive.
    double playingDuration() const;

    plat::Ref<KXGraphicComposition> composition_;
    double duration_ = 0;
    double maxFPS_ = 0;
    KXGraphicCompositionPlayerDelegate* delegate_ = nullptr;
    double startTime_ = 0;
    double playTime_ = 0;
    plat::Ref<KXPlaybackTick> tick_;
};
