/*
 * Calls a client's callback once per frame period from a thread of its own, timed on the steady
 * clock. The link and the thread share one State through a shared pointer, so the loop can finish
 * after the link is gone. The mutex is released while the callback runs; inCallback and the
 * condition variable let stop and setOutputCallback wait for that call to end.
 */
#include "platform/ui/DisplayLink.h"

#include "platform/ui/Screen.h"

#include <chrono>

namespace plat {

QUOR_DEFINE_CLASS(DisplayLink, "CVDisplayLink")

namespace {

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double periodOfScreen(uint32_t number)
{
    // Number 0 stands for no screen and skips the lookup.
    Ref<Screen> screen = number ? Screen::screenWithNumber(number) : nullptr;
    double rate = screen ? screen->refreshRate() : 60;
    // A rate of zero or less falls back to 60, so the division is sound: 144 Hz gives about 0.0069
    // seconds.
    return 1.0 / (rate > 0 ? rate : 60);
}

} // namespace

Ref<DisplayLink> DisplayLink::createWithScreenNumber(uint32_t screenNumber)
{
    auto link = make<DisplayLink>();
    link->state_->screenNumber = screenNumber;
    link->state_->period = periodOfScreen(screenNumber);
    return link;
}

DisplayLink::~DisplayLink()
{
    stop();
    // Freed from its own callback: the thread ends by itself once the callback returns.
    if (state_->thread.joinable()) state_->thread.detach();
}

void DisplayLink::waitForCallback(State& state, std::unique_lock<std::mutex>& lock)
{
    // Waiting here on the callback's own thread would never end, as inCallback is cleared only
    // after the callback returns.
    if (state.callbackThread == std::this_thread::get_id()) return;
    state.changed.wait(lock, [&] { return !state.inCallback; });
}

void DisplayLink::setOutputCallback(Callback callback)
{
    Callback old;
    {
        std::unique_lock lock(state_->mutex);
        waitForCallback(*state_, lock);
        old = std::exchange(state_->callback, std::move(callback));
    }
    // What the old callback holds is released outside the lock: it may own the link's owner.
}

void DisplayLink::setCurrentScreenNumber(uint32_t screenNumber)
{
    // The screen is looked up before locking, so the link's thread is not held up by it.
    double period = periodOfScreen(screenNumber);
    std::lock_guard lock(state_->mutex);
    state_->screenNumber = screenNumber;
    state_->period = period;
}

uint32_t DisplayLink::currentScreenNumber() const
{
    std::lock_guard lock(state_->mutex);
    return state_->screenNumber;
}

double DisplayLink::refreshPeriod() const
{
    std::lock_guard lock(state_->mutex);
    return state_->period;
}

bool DisplayLink::start()
{
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    if (s.running) return false;
    // A thread that ended by a stop from its own callback has not been joined yet.
    if (s.thread.joinable()) {
        if (s.thread.get_id() == std::this_thread::get_id()) return false;
        std::thread old = std::move(s.thread);
        // The old thread needs the mutex to leave its loop, so joining it with the lock held would
        // deadlock.
        lock.unlock();
        old.join();
        lock.lock();
        // Another caller may have started the link while the lock was open.
        if (s.running || s.thread.joinable()) return false;
    }
    s.running = true;
    s.thread = std::thread(run, state_);
    return true;
}

void DisplayLink::stop()
{
    State& s = *state_;
    std::thread thread;
    {
        std::unique_lock lock(s.mutex);
        s.running = false;
        s.changed.notify_all();
        waitForCallback(s, lock);
        // Moved out under the lock, so two callers of stop cannot join the same thread. From the
        // callback the thread stays in the state, for a later start to join or the destructor to
        // detach.
        if (s.thread.joinable() && s.thread.get_id() != std::this_thread::get_id()) thread = std::move(s.thread);
    }
    if (thread.joinable()) thread.join();
}

bool DisplayLink::isRunning() const
{
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

void DisplayLink::run(std::shared_ptr<State> state)
{
    State& s = *state;
    std::unique_lock lock(s.mutex);
    s.callbackThread = std::this_thread::get_id();
    uint64_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    while (s.running) {
        next
            += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s.period));
        // A late frame is dropped rather than called twice in a row.
        auto now = std::chrono::steady_clock::now();
        // With a 16 ms period and a callback that took 40 ms, the due time is 24 ms past: the next
        // call comes at once and later ones are paced from there.
        if (next < now) next = now;
        if (s.changed.wait_until(lock, next, [&] { return !s.running; })) break;
        if (!s.callback) continue;
        DisplayLinkTime time { secondsNow(), secondsNow() + s.period, frame++ };
        // The copy keeps the running function alive when the callback replaces or clears itself.
        Callback callback = s.callback;
        s.inCallback = true;
        lock.unlock();
        callback(time);
        // Dropped while unlocked: it may hold the link's last reference, and the destructor's stop
        // takes this mutex.
        callback = nullptr;
        lock.lock();
        s.inCallback = false;
        s.changed.notify_all();
    }
    s.callbackThread = {};
}

} // namespace plat
