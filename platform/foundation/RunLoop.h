// One run loop per thread: the place where a thread waits for and performs its work (timers,
// sources, blocks handed over from other threads) and tells observers about its phases.
//
// A run loop runs in one mode at a time (a name); timers, sources, observers and handed-over
// blocks are added to modes and only take part while the loop runs in one of theirs. The
// common modes (default, event tracking, modal panel, plus any added with addCommonMode) form a
// set: what is added to CommonRunLoopModes takes part in each of them. Mode names are interned
// once per process, so a pass compares numbers; the timers of a mode are kept in date order, so
// a pass looks only at those due.
//
// The loop stands on a GLib main context (the main thread's on the default context), so GLib
// sources attached there are served while it waits. Time comes from plat::Clock: under a
// virtual clock the loop moves the clock to its next timer instead of sleeping.
//
// A pass of the loop: tell BeforeTimers, fire the due timers, tell BeforeSources, perform the
// signalled sources and handed-over blocks; then, with nothing ready, tell BeforeWaiting, wait
// for the next timer, a source or the limit date, and tell AfterWaiting. Each pass has its own
// autorelease pool, drained before the loop waits and when the pass ends the run.
#pragma once

#include "platform/foundation/RunLoopObserver.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

inline constexpr const char* DefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline constexpr const char* CommonRunLoopModes = "kCFRunLoopCommonModes";
inline constexpr const char* EventTrackingRunLoopMode = "NSEventTrackingRunLoopMode";
inline constexpr const char* ModalPanelRunLoopMode = "NSModalPanelRunLoopMode";

class RunLoop : public Object {
    QUOR_OBJECT(RunLoop, Object)
public:
    // Why a run returned.
    enum class RunResult {
        Finished = 1, // the mode had nothing to run (no timers, sources or blocks)
        Stopped = 2, // stop() was called
        TimedOut = 3, // the limit date came
        HandledSource = 4, // a source or block was performed (when asked to return then)
    };

    // The run loop of the calling thread (made on first use; lives as long as the thread).
    static RunLoop* current();
    // The main thread's run loop (made on first use from any thread; never freed).
    static RunLoop* main();
    bool isMain() const { return isMain_; }
    // A date later than any timer's: waiting for it means waiting for work only.
    static Date distantFuture() { return Date { 63113904000.0 }; }

    // MARK: Timers, observers and sources (safe from any thread)
    // A timer is on at most one run loop; adding it to another, or an invalid one, does nothing.
    void addTimer(Timer* timer, std::string_view mode);
    void removeTimer(Timer* timer, std::string_view mode);
    bool containsTimer(const Timer* timer, std::string_view mode) const;
    void addObserver(RunLoopObserver* observer, std::string_view mode);
    void removeObserver(RunLoopObserver* observer, std::string_view mode);
    bool containsObserver(const RunLoopObserver* observer, std::string_view mode) const;
    void addSource(RunLoopSource* source, std::string_view mode);
    void removeSource(RunLoopSource* source, std::string_view mode);

    // Makes `mode` one of the common modes (items already added to the common modes join it).
    void addCommonMode(std::string_view mode);
    std::vector<std::string> commonModes() const;
    // Whether `modes` names `mode`, directly or through CommonRunLoopModes.
    bool modesInclude(const std::vector<std::string>& modes, std::string_view mode) const;

    // The date of the next valid timer of `mode`, or distantFuture() when it has none.
    Date nextTimerDate(std::string_view mode) const;

    // MARK: Handing work over (safe from any thread)
    // Queues `block` to run on this loop's thread, in order, during the next pass in one of
    // `modes`, and wakes the loop. A queued block keeps its modes from being empty, unless
    // `keepsAlive` is false: such a block runs if the loop runs, but does not make it run (it
    // is dropped, unrun, when the thread ends). Blocks handed to a loop whose thread has ended
    // are dropped at once.
    void performBlock(std::function<void()> block, const std::vector<std::string>& modes, bool keepsAlive = true);
    // The same in the common modes.
    void performBlock(std::function<void()> block);

    // MARK: Running (on the loop's own thread)
    // Runs in `mode` for at most `seconds` (clock seconds). Returns Finished at once when the
    // mode has nothing to run, and later when the last timer, source or block of the mode is
    // gone; HandledSource after the first pass that performed a source or block, when
    // `returnAfterSourceHandled`. Runs may nest (a modal loop inside a timer's work).
    RunResult runInMode(std::string_view mode, double seconds, bool returnAfterSourceHandled);
    // Runs `mode` once: until a source or block was performed, `limit` came, or the mode has
    // nothing left to run (timers fire meanwhile). Answers false, without running, when the
    // mode has nothing to run.
    bool runModeBeforeDate(std::string_view mode, Date limit);
    // Runs the default mode until `limit`, stop(), or until it has nothing left to run.
    void runUntilDate(Date limit);
    // Runs the default mode until stop() or until it has nothing left to run.
    void run();
    // Makes the innermost run return (Stopped). A stop while the loop is not running makes its
    // next run return at once. Safe from any thread.
    void stop();
    // Makes a waiting loop look again at its timers and work. Safe from any thread.
    void wakeUp();
    // The mode of the innermost run in progress, empty when the loop is not running.
    std::string currentMode() const;
    // Whether the loop is blocked waiting for work (for diagnostics and tests).
    bool isWaiting() const;

    // Wakes every run loop of the process (a virtual clock moved).
    static void wakeUpAll();

    struct State; // the loop's tables and its GLib context; defined in RunLoop.cpp

protected:
    ~RunLoop() override;

private:
    friend class Timer;
    friend struct CurrentRunLoopHolder;
    explicit RunLoop(bool isMain);
    // Takes an invalidated timer off every mode.
    void forgetTimer(Timer* timer);
    // The thread of a secondary loop ends: drops everything the loop holds.
    void threadEnded();
    bool isOnOwnThread() const;
    // The steps of a run (RunLoop.cpp); modes by their interned number.
    using ModeId = uint32_t;
    bool isModeEmpty(ModeId mode);
    bool hasReadyWork(ModeId mode, Date now);
    void notifyObservers(ModeId mode, uint32_t activity);
    void fireDueTimers(ModeId mode, Date now);
    bool performSources(ModeId mode);
    bool performBlocks(ModeId mode);
    void waitForWork(ModeId mode, Date limit);
    void iterateContext(int timeoutMs);
    // A timer of this loop has a new fire date: its place among the timers follows.
    void timerMoved(Timer* timer);
    Date nextTimerDateIn(ModeId mode) const;

    const bool isMain_;
    std::unique_ptr<State> state_;
};

} // namespace plat
