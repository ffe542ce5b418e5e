#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <deque>
#include <exception>
#include <glib.h>
#include <mutex>

namespace plat {

QUOR_DEFINE_CLASS(RunLoop, "NSRunLoop")

namespace {

template <class T> struct Item {
    Ref<T> object;
    std::vector<std::string> modes;
    uint64_t sequence = 0; // keeps the order of addition among equal orders
};

struct Block {
    std::function<void()> work;
    std::vector<std::string> modes;
    bool keepsAlive = true;
};

// Every run loop of the process, so that a moved virtual clock can wake them all.
struct Registry {
    std::mutex mutex;
    std::vector<RunLoop*> loops;
    std::vector<GMainContext*> contexts;
};
Registry& registry()
{
    static Registry* r = new Registry; // never freed: threads may outlive static destruction
    return *r;
}

// Work called out of the loop must not unwind through it: an exception is logged and the loop
// goes on, as the event loop of the original did.
template <class F> void callOutSafely(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        log(format("*** %@ raised an exception: %@", { what, e.what() }));
    } catch (...) {
        log(format("*** %@ raised an unknown exception", { what }));
    }
}

} // namespace

// The current thread's run loop (secondary threads only; the main thread uses RunLoop::main).
struct CurrentRunLoopHolder {
    Ref<RunLoop> loop;
    ~CurrentRunLoopHolder()
    {
        if (loop) loop->threadEnded();
    }
};
static thread_local CurrentRunLoopHolder currentLoop;

struct RunLoop::State {
    GMainContext* context = nullptr;
    bool pushedAsThreadDefault = false;

    mutable std::mutex mutex;
    std::vector<std::string> commonModes { DefaultRunLoopMode, EventTrackingRunLoopMode, ModalPanelRunLoopMode };
    std::vector<Item<Timer>> timers;
    std::vector<Item<RunLoopObserver>> observers;
    std::vector<Item<RunLoopSource>> sources;
    std::deque<Block> blocks;
    std::vector<std::string> modeStack;
    uint64_t sequence = 0;
    bool finished = false; // the thread of a secondary loop ended

    std::atomic<bool> stopRequested { false };
    std::atomic<bool> waiting { false };

    bool isCommon(const std::string& mode) const
    {
        return std::find(commonModes.begin(), commonModes.end(), mode) != commonModes.end();
    }
    bool includes(const std::vector<std::string>& modes, const std::string& mode) const
    {
        for (const std::string& m : modes)
            if (m == mode || (m == CommonRunLoopModes && isCommon(mode))) return true;
        return false;
    }

    template <class T> void add(std::vector<Item<T>>& items, T* object, const std::string& mode)
    {
        for (Item<T>& item : items) {
            if (item.object.get() != object) continue;
            if (std::find(item.modes.begin(), item.modes.end(), mode) == item.modes.end()) item.modes.push_back(mode);
            return;
        }
        items.push_back(Item<T> { Ref<T>(object), { mode }, ++sequence });
    }
    // Answers the object when it left its last mode (to be released outside the lock).
    template <class T> Ref<T> remove(std::vector<Item<T>>& items, const T* object, const std::string& mode)
    {
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->object.get() != object) continue;
            std::erase(it->modes, mode);
            if (!it->modes.empty()) return {};
            Ref<T> gone = std::move(it->object);
            items.erase(it);
            return gone;
        }
        return {};
    }
    template <class T> bool contains(const std::vector<Item<T>>& items, const T* object, const std::string& mode) const
    {
        for (const Item<T>& item : items)
            if (item.object.get() == object) return includes(item.modes, mode);
        return false;
    }
    // The valid items of `mode` that `wanted` picks; invalid items are taken out of `items`
    // into `dropped` (for the caller to release outside the lock).
    template <class T, class Wanted>
    std::vector<Item<T>> collect(
        std::vector<Item<T>>& items, const std::string& mode, Wanted wanted, std::vector<Ref<T>>& dropped)
    {
        std::vector<Item<T>> picked;
        for (auto it = items.begin(); it != items.end();) {
            if (!it->object->isValid()) {
                dropped.push_back(std::move(it->object));
                it = items.erase(it);
                continue;
            }
            if (wanted(*it->object) && includes(it->modes, mode)) picked.push_back(*it);
            ++it;
        }
        return picked;
    }

    // Whether the timer takes part in `mode` now: valid, and not running its work (a nested
    // run inside that work does not fire it again meanwhile).
    bool isActive(const Item<Timer>& item, const std::string& mode) const
    {
        const Timer& t = *item.object;
        return t.isValid() && !t.firing_.load(std::memory_order_acquire) && includes(item.modes, mode);
    }
    bool isDue(const Item<Timer>& item, const std::string& mode, Date now) const
    {
        return isActive(item, mode) && item.object->fireDate() <= now;
    }
};

namespace {

// Observers and sources run in order of `order()`, equal orders in the order they were added.
template <class T> void sortByOrder(std::vector<Item<T>>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const Item<T>& a, const Item<T>& b) {
        if (a.object->order() != b.object->order()) return a.object->order() < b.object->order();
        return a.sequence < b.sequence;
    });
}

} // namespace

// MARK: Making and finding run loops

RunLoop::RunLoop(bool isMain)
    : isMain_(isMain)
    , state_(std::make_unique<State>())
{
    if (isMain) {
        state_->context = g_main_context_ref(g_main_context_default());
    } else {
        // A secondary thread gets a context of its own, also made its thread-default context so
        // that GLib work started on the thread reports back to it.
        state_->context = g_main_context_new();
        g_main_context_push_thread_default(state_->context);
        state_->pushedAsThreadDefault = true;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.loops.push_back(this);
    r.contexts.push_back(state_->context);
}

RunLoop::~RunLoop()
{
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = std::find(r.loops.begin(), r.loops.end(), this);
        if (it != r.loops.end()) {
            r.contexts.erase(r.contexts.begin() + (it - r.loops.begin()));
            r.loops.erase(it);
        }
    }
    g_main_context_unref(state_->context);
}

RunLoop* RunLoop::main()
{
    static RunLoop* loop = new RunLoop(true);
    return loop;
}

RunLoop* RunLoop::current()
{
    if (Thread::isMainThread()) return main();
    if (!currentLoop.loop) currentLoop.loop = adopt(new RunLoop(false));
    return currentLoop.loop.get();
}

bool RunLoop::isOnOwnThread() const
{
    if (isMain_) return Thread::isMainThread();
    return !Thread::isMainThread() && currentLoop.loop.get() == this;
}

void RunLoop::threadEnded()
{
    std::vector<Item<Timer>> timers;
    std::vector<Item<RunLoopObserver>> observers;
    std::vector<Item<RunLoopSource>> sources;
    std::deque<Block> blocks;
    {
        std::lock_guard lock(state_->mutex);
        state_->finished = true;
        timers.swap(state_->timers);
        observers.swap(state_->observers);
        sources.swap(state_->sources);
        blocks.swap(state_->blocks);
    }
    for (Item<Timer>& item : timers) item.object->detachFrom(this);
    // Blocks that never ran are dropped here, on the ending thread, with what they hold.
    blocks.clear();
    if (state_->pushedAsThreadDefault) {
        g_main_context_pop_thread_default(state_->context);
        state_->pushedAsThreadDefault = false;
    }
}

void RunLoop::wakeUpAll()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (GMainContext* context : r.contexts) g_main_context_wakeup(context);
}

// MARK: Timers, observers, sources

void RunLoop::addTimer(Timer* timer, const std::string& mode)
{
    if (!timer || !timer->isValid() || !timer->attachTo(this)) return;
    bool added;
    {
        std::lock_guard lock(state_->mutex);
        added = !state_->finished;
        if (added) state_->add(state_->timers, timer, mode);
    }
    if (!added) {
        // The loop's thread has ended: the timer stays free to go on another loop.
        timer->detachFrom(this);
        return;
    }
    if (!timer->isValid()) forgetTimer(timer); // invalidated while it was being added
    if (!isOnOwnThread()) wakeUp(); // the loop may be waiting for a later date
}

void RunLoop::removeTimer(Timer* timer, const std::string& mode)
{
    Ref<Timer> gone;
    {
        std::lock_guard lock(state_->mutex);
        gone = state_->remove(state_->timers, timer, mode);
    }
    if (gone) gone->detachFrom(this);
}

void RunLoop::forgetTimer(Timer* timer)
{
    Ref<Timer> gone;
    {
        std::lock_guard lock(state_->mutex);
        auto& timers = state_->timers;
        auto it
            = std::find_if(timers.begin(), timers.end(), [&](const Item<Timer>& i) { return i.object.get() == timer; });
        if (it != timers.end()) {
            gone = std::move(it->object);
            timers.erase(it);
        }
    }
    if (gone) gone->detachFrom(this);
}

bool RunLoop::containsTimer(const Timer* timer, const std::string& mode) const
{
    std::lock_guard lock(state_->mutex);
    return state_->contains(state_->timers, timer, mode);
}

void RunLoop::addObserver(RunLoopObserver* observer, const std::string& mode)
{
    if (!observer || !observer->isValid()) return;
    std::lock_guard lock(state_->mutex);
    if (!state_->finished) state_->add(state_->observers, observer, mode);
}

void RunLoop::removeObserver(RunLoopObserver* observer, const std::string& mode)
{
    Ref<RunLoopObserver> gone;
    std::lock_guard lock(state_->mutex);
    gone = state_->remove(state_->observers, observer, mode);
}

bool RunLoop::containsObserver(const RunLoopObserver* observer, const std::string& mode) const
{
    std::lock_guard lock(state_->mutex);
    return state_->contains(state_->observers, observer, mode);
}

void RunLoop::addSource(RunLoopSource* source, const std::string& mode)
{
    if (!source || !source->isValid()) return;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->finished) state_->add(state_->sources, source, mode);
    }
    if (!isOnOwnThread()) wakeUp();
}

void RunLoop::removeSource(RunLoopSource* source, const std::string& mode)
{
    Ref<RunLoopSource> gone;
    std::lock_guard lock(state_->mutex);
    gone = state_->remove(state_->sources, source, mode);
}

void RunLoop::addCommonMode(const std::string& mode)
{
    {
        std::lock_guard lock(state_->mutex);
        if (mode.empty() || mode == CommonRunLoopModes || state_->isCommon(mode)) return;
        state_->commonModes.push_back(mode);
    }
    if (!isOnOwnThread()) wakeUp();
}

std::vector<std::string> RunLoop::commonModes() const
{
    std::lock_guard lock(state_->mutex);
    return state_->commonModes;
}

bool RunLoop::modesInclude(const std::vector<std::string>& modes, const std::string& mode) const
{
    std::lock_guard lock(state_->mutex);
    return state_->includes(modes, mode);
}

Date RunLoop::nextTimerDate(const std::string& mode) const
{
    double next = distantFuture().sinceReferenceDate;
    std::lock_guard lock(state_->mutex);
    for (const Item<Timer>& item : state_->timers)
        if (state_->isActive(item, mode)) next = std::min(next, item.object->fireDate().sinceReferenceDate);
    return Date { next };
}

// MARK: Handing work over

void RunLoop::performBlock(std::function<void()> block, std::vector<std::string> modes, bool keepsAlive)
{
    if (!block) return;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished) return; // `block` goes with this frame
        state_->blocks.push_back(Block { std::move(block), std::move(modes), keepsAlive });
    }
    wakeUp();
}

// MARK: Running

void RunLoop::stop()
{
    state_->stopRequested.store(true, std::memory_order_release);
    wakeUp();
}

void RunLoop::wakeUp() { g_main_context_wakeup(state_->context); }

std::string RunLoop::currentMode() const
{
    std::lock_guard lock(state_->mutex);
    return state_->modeStack.empty() ? std::string() : state_->modeStack.back();
}

bool RunLoop::isWaiting() const { return state_->waiting.load(std::memory_order_acquire); }

bool RunLoop::isModeEmpty(const std::string& mode)
{
    std::lock_guard lock(state_->mutex);
    for (const Item<Timer>& item : state_->timers)
        if (item.object->isValid() && state_->includes(item.modes, mode)) return false;
    for (const Item<RunLoopSource>& item : state_->sources)
        if (item.object->isValid() && state_->includes(item.modes, mode)) return false;
    for (const Block& block : state_->blocks)
        if (block.keepsAlive && state_->includes(block.modes, mode)) return false;
    return true;
}

bool RunLoop::hasReadyWork(const std::string& mode, Date now)
{
    if (state_->stopRequested.load(std::memory_order_acquire)) return true;
    std::lock_guard lock(state_->mutex);
    for (const Block& block : state_->blocks)
        if (state_->includes(block.modes, mode)) return true;
    for (const Item<RunLoopSource>& item : state_->sources)
        if (item.object->isValid() && item.object->isSignalled() && state_->includes(item.modes, mode)) return true;
    for (const Item<Timer>& item : state_->timers)
        if (state_->isDue(item, mode, now)) return true;
    return false;
}

void RunLoop::notifyObservers(const std::string& mode, uint32_t activity)
{
    std::vector<Item<RunLoopObserver>> due;
    std::vector<Ref<RunLoopObserver>> dropped; // released outside the lock
    {
        std::lock_guard lock(state_->mutex);
        auto watches = [&](const RunLoopObserver& o) { return (o.activities() & activity) != 0; };
        due = state_->collect(state_->observers, mode, watches, dropped);
    }
    sortByOrder(due);
    for (Item<RunLoopObserver>& item : due) {
        RunLoopObserver* observer = item.object.get();
        if (!observer->isValid()) continue;
        if (!observer->repeats()) observer->invalidate();
        callOutSafely("a run-loop observer", [&] { observer->callOut(activity); });
    }
}

void RunLoop::fireDueTimers(const std::string& mode, Date now)
{
    std::vector<Ref<Timer>> due;
    {
        std::lock_guard lock(state_->mutex);
        for (const Item<Timer>& item : state_->timers)
            if (state_->isDue(item, mode, now)) due.push_back(item.object);
    }
    std::stable_sort(
        due.begin(), due.end(), [](const Ref<Timer>& a, const Ref<Timer>& b) { return a->fireDate() < b->fireDate(); });
    for (Ref<Timer>& timer : due) {
        // An earlier timer's work may have taken this one off the mode or invalidated it.
        if (!timer->isValid() || !containsTimer(timer.get(), mode)) continue;
        if (timer->firing_.exchange(true, std::memory_order_acq_rel)) continue;
        double scheduled = timer->fireDate_.load(std::memory_order_acquire);
        callOutSafely("a timer", [&] { timer->callOut(); });
        timer->firing_.store(false, std::memory_order_release);
        // A timer whose work moved its fire date keeps the new date.
        if (timer->fireDate_.load(std::memory_order_acquire) == scheduled) timer->didFireAt(Clock::now());
    }
}

bool RunLoop::performSources(const std::string& mode)
{
    std::vector<Item<RunLoopSource>> signalled;
    std::vector<Ref<RunLoopSource>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        signalled = state_->collect(
            state_->sources, mode, [](const RunLoopSource& s) { return s.isSignalled(); }, dropped);
    }
    sortByOrder(signalled);
    bool handled = false;
    for (Item<RunLoopSource>& item : signalled)
        callOutSafely("a run-loop source", [&] { handled |= item.object->performIfSignalled(); });
    return handled;
}

bool RunLoop::performBlocks(const std::string& mode)
{
    // Blocks handed over while these run wait for the next pass.
    std::vector<Block> ready;
    {
        std::lock_guard lock(state_->mutex);
        auto& blocks = state_->blocks;
        for (auto it = blocks.begin(); it != blocks.end();) {
            if (state_->includes(it->modes, mode)) {
                ready.push_back(std::move(*it));
                it = blocks.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Block& block : ready) {
        callOutSafely("work handed to a run loop", [&] { block.work(); });
        block.work = nullptr; // what the work holds goes now, inside the pass's pool
    }
    return !ready.empty();
}

void RunLoop::waitForWork(const std::string& mode, Date limit)
{
    std::shared_ptr<Clock> clock = Clock::shared();
    Date now = clock->date();
    Date next = nextTimerDate(mode);
    int timeoutMs = -1;
    if (clock->isVirtual()) {
        // Virtual time: a wait for a timer costs nothing, the clock jumps to it (or to the limit
        // date when that comes first). A loop with no timer ahead waits for a source, or for
        // someone to move the clock (which wakes every loop).
        if (clock->advancesToTimers() && next < distantFuture()) {
            clock->advanceTo(std::min(next, limit));
            timeoutMs = 0;
        }
    } else {
        Date wake = std::min(next, limit);
        if (wake < distantFuture()) {
            double seconds = wake.sinceReferenceDate - now.sinceReferenceDate;
            timeoutMs = seconds <= 0 ? 0 : int(std::min(std::ceil(seconds * 1000.0), double(INT_MAX / 2)));
        }
    }
    state_->waiting.store(true, std::memory_order_release);
    iterateContext(timeoutMs);
    state_->waiting.store(false, std::memory_order_release);
}

void RunLoop::iterateContext(int timeoutMs)
{
    GMainContext* context = state_->context;
    if (!g_main_context_acquire(context)) {
        // Another thread owns the context (someone runs a GLib loop on it): wait a little.
        g_usleep(gulong(timeoutMs < 0 || timeoutMs > 5 ? 5000 : timeoutMs * 1000));
        return;
    }
    gint maxPriority = 0;
    g_main_context_prepare(context, &maxPriority);
    std::vector<GPollFD> fds(8);
    gint contextTimeout = -1;
    gint count;
    while ((count = g_main_context_query(context, maxPriority, &contextTimeout, fds.data(), gint(fds.size())))
        > gint(fds.size()))
        fds.resize(size_t(count));
    // The context's own sources may need to run sooner than our next timer.
    if (contextTimeout >= 0 && (timeoutMs < 0 || contextTimeout < timeoutMs)) timeoutMs = contextTimeout;
    GPollFunc poll = g_main_context_get_poll_func(context);
    poll(fds.data(), guint(count), timeoutMs);
    if (g_main_context_check(context, maxPriority, fds.data(), count)) g_main_context_dispatch(context);
    g_main_context_release(context);
}

RunLoop::RunResult RunLoop::runInMode(const std::string& mode, double seconds, bool returnAfterSourceHandled)
{
    if (!isOnOwnThread()) {
        log(format("*** run loop %@ asked to run from another thread; ignored", { this }));
        return RunResult::Finished;
    }
    Ref<RunLoop> keep(this);
    Date start = Clock::now();
    Date limit = distantFuture();
    if (seconds < limit.sinceReferenceDate - start.sinceReferenceDate)
        limit = Date { start.sinceReferenceDate + std::max(0.0, seconds) };
    if (isModeEmpty(mode)) return RunResult::Finished;

    {
        std::lock_guard lock(state_->mutex);
        state_->modeStack.push_back(mode);
    }
    notifyObservers(mode, RunLoopActivity::Entry);
    RunResult result = RunResult::Finished;
    for (;;) {
        AutoreleasePool pool;
        if (state_->stopRequested.exchange(false, std::memory_order_acq_rel)) {
            result = RunResult::Stopped;
            break;
        }
        notifyObservers(mode, RunLoopActivity::BeforeTimers);
        fireDueTimers(mode, Clock::now());
        notifyObservers(mode, RunLoopActivity::BeforeSources);
        bool handled = performSources(mode);
        handled |= performBlocks(mode);

        if (handled && returnAfterSourceHandled) {
            result = RunResult::HandledSource;
            break;
        }
        if (state_->stopRequested.exchange(false, std::memory_order_acq_rel)) {
            result = RunResult::Stopped;
            break;
        }
        Date now = Clock::now();
        if (now >= limit) {
            result = RunResult::TimedOut;
            break;
        }
        if (isModeEmpty(mode)) {
            result = RunResult::Finished;
            break;
        }
        if (hasReadyWork(mode, now)) {
            iterateContext(0); // serve the context's own sources without sleeping
            continue;
        }
        notifyObservers(mode, RunLoopActivity::BeforeWaiting);
        pool.drain();
        // An observer told of the wait may have handed work over or stopped the loop.
        if (!hasReadyWork(mode, Clock::now())) waitForWork(mode, limit);
        notifyObservers(mode, RunLoopActivity::AfterWaiting);
    }
    notifyObservers(mode, RunLoopActivity::Exit);
    {
        std::lock_guard lock(state_->mutex);
        state_->modeStack.pop_back();
    }
    return result;
}

bool RunLoop::runModeBeforeDate(const std::string& mode, Date limit)
{
    if (isModeEmpty(mode)) return false;
    double seconds = limit.sinceReferenceDate - Clock::now().sinceReferenceDate;
    runInMode(mode, std::max(0.0, seconds), true);
    return true;
}

void RunLoop::runUntilDate(Date limit)
{
    double seconds = limit.sinceReferenceDate - Clock::now().sinceReferenceDate;
    runInMode(DefaultRunLoopMode, std::max(0.0, seconds), false);
}

void RunLoop::run()
{
    for (;;) {
        RunResult r = runInMode(DefaultRunLoopMode, distantFuture().sinceReferenceDate, false);
        if (r == RunResult::Finished || r == RunResult::Stopped) return;
    }
}

// MARK: Observers and sources

void RunLoopObserver::callOut(uint32_t activity)
{
    if (callback_) callback_(this, activity);
}

QUOR_DEFINE_CLASS(RunLoopObserver, "__NSRunLoopObserver")

bool RunLoopSource::performIfSignalled()
{
    if (!isValid() || !signalled_.exchange(false, std::memory_order_acq_rel)) return false;
    if (perform_) perform_(this);
    return true;
}

QUOR_DEFINE_CLASS(RunLoopSource, "__NSRunLoopSource")

} // namespace plat
