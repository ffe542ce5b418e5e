// The time source of the transition players: seconds since the reference date, as the players
// compare them against their start. Ticks still come from the thread timers (KXThreadTimers.h); a
// tick reads this clock, so a test that overrides it decides what time each tick sees and waits for
// the next tick on the main loop instead of sleeping.
//
//   KXPlaybackClock::Override clock([&] { return now; });
//   player->start();
//   now += 0.5;   // the next tick reads half a second later
//
// Overrides nest: each restores the one before it when it goes. Main thread only.
#pragma once

#include <functional>

class KXPlaybackClock {
public:
    KXPlaybackClock() = delete;

    // Seconds since the reference date: the override's answer while one is set, else the process
    // clock's (plat::Clock, the real time unless a test installed another).
    static double now();

    // While alive, `now` answers `source` (tests).
    class Override {
    public:
        explicit Override(std::function<double()> source);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        std::function<double()> previous_;
    };

    // While alive, the time is set by hand and timed playback ticks only when `advance` is called
    // (declared in KXPlaybackTicker.h).
    class ManualTicks;
};
