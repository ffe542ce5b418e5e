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
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace plat {

QUOR_DEFINE_CLASS(RunLoop, "NSRunLoop")

namespace {

using ModeId = uint32_t;
using ModeList = std::vector<ModeId>;

// Mode names are interned once per process: the loop's tables and every pass compare small
// numbers, never strings. The four names the system defines have fixed numbers.
constexpr ModeId kCommonModes = 0, kDefaultMode = 1, kEventTrackingMode = 2, kModalPanelMode = 3;

struct ModeNames {
    std::mutex mutex;
    std::map<std::string, ModeId, std::less<>> ids;
    std::deque<std::string> names; // by number; never shrinks, so references stay valid
    ModeNames()
    {
        for (const char* name :
            { CommonRunLoopModes, DefaultRunLoopMode, EventTrackingRunLoopMode, ModalPanelRunLoopMode }) {
            ids.emplace(name, ModeId(names.size()));
            names.emplace_back(name);
        }
    }
};
ModeNames& modeNames()
{
    static ModeNames* names = new ModeNames; // never freed: threads may outlive static destruction
    return *names;
}

// The well-known names passed as the constants themselves are found without a lookup.
bool knownMode(std::string_view name, ModeId& id)
{
    const char* data = name.data();
    if (data == DefaultRunLoopMode)
        id = kDefaultMode;
    else if (data == CommonRunLoopModes)
        id = kCommonModes;
    else if (data == EventTrackingRunLoopMode)
        id = kEventTrackingMode;
    else if (data == ModalPanelRunLoopMode)
        id = kModalPanelMode;
    else
        return false;
    return name.size() == std::char_traits<char>::length(data);
}

ModeId internMode(std::string_view name)
{
    ModeId id;
    if (knownMode(name, id)) return id;
    ModeNames& m = modeNames();
    std::lock_guard lock(m.mutex);
    auto it = m.ids.find(name);
    if (it != m.ids.end()) return it->second;
    id = ModeId(m.names.size());
    m.names.emplace_back(name);
    m.ids.emplace(std::string(name), id);
    return id;
}

// The number of a name already interned; false for a name no one has used (nothing can be in
// such a mode), which leaves the table as it was.
bool findMode(std::string_view name, ModeId& id)
{
    if (knownMode(name, id)) return true;
    ModeNames& m = modeNames();
    std::lock_guard lock(m.mutex);
    auto it = m.ids.find(name);
    if (it == m.ids.end()) return false;
    id = it->second;
    return true;
}

std::string modeName(ModeId id)
{
    ModeNames& m = modeNames();
    std::lock_guard lock(m.mutex);
    return id < m.names.size() ? m.names[id] : std::string();
}

bool listsMode(const ModeList& modes, ModeId mode)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// Observers and sources, kept in the order they are called in: by `order()`, equal orders in the
// order they were added.
template <class T> struct Item {
    Ref<T> object;
    ModeList modes;
    uint64_t sequence = 0;
};

// A timer of the loop: its modes, its place among equal dates, and the date it is filed under
// (its fire date, or +infinity for a date that never comes).
struct TimerEntry {
    Ref<Timer> timer;
    ModeList modes;
    uint64_t sequence = 0;
    double filedDate = 0;
};

// The timers of one mode, earliest first; equal dates in the order the timers were added.
struct TimerKey {
    double date;
    uint64_t sequence;
    TimerEntry* entry;
    bool operator<(const TimerKey& other) const
    {
        return date < other.date || (date == other.date && sequence < other.sequence);
    }
};
using TimerIndex = std::set<TimerKey>;

double fileDate(Date date)
{
    double d = date.sinceReferenceDate;
    return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
}

struct Block {
    std::function<void()> work;
    ModeList modes;
    bool keepsAlive = true;
};

// Every run loop of the process, so that a moved virtual clock can wake them all.
struct Registry {
    std::mutex mutex;
    std::vector<RunLoop*> loops;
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
    ModeList commonModes { kDefaultMode, kEventTrackingMode, kModalPanelMode };
    std::unordered_map<const Timer*, TimerEntry> timers; // entries stay put: the index points at them
    std::vector<TimerIndex> timerIndex; // by mode number
    std::vector<Item<RunLoopObserver>> observers; // in calling order
    std::vector<Item<RunLoopSource>> sources; // in calling order
    std::deque<Block> blocks;
    ModeList modeStack;
    uint64_t sequence = 0;
    bool finished = false; // the thread of a secondary loop ended

    std::atomic<bool> stopRequested { false };
    std::atomic<bool> waiting { false };
    // Set by a wake-up from the loop's own thread (which cannot be blocked in its wait at that
    // moment): the next wait of the pass looks without sleeping instead of the context being
    // woken through its file descriptor.
    std::atomic<bool> wakePending { false };
    std::vector<GPollFD> pollFds = std::vector<GPollFD>(8);

    bool isCommon(ModeId mode) const { return listsMode(commonModes, mode); }
    bool includes(const ModeList& modes, ModeId mode) const
    {
        for (ModeId m : modes)
            if (m == mode || (m == kCommonModes && isCommon(mode))) return true;
        return false;
    }

    // MARK: Observers and sources

    template <class T> void add(std::vector<Item<T>>& items, T* object, ModeId mode)
    {
        for (Item<T>& item : items) {
            if (item.object.get() != object) continue;
            if (!listsMode(item.modes, mode)) item.modes.push_back(mode);
            return;
        }
        // After every item of an equal or lower order: the order items are called in.
        auto at = std::upper_bound(items.begin(), items.end(), object->order(),
            [](int64_t order, const Item<T>& item) { return order < item.object->order(); });
        items.insert(at, Item<T> { Ref<T>(object), { mode }, ++sequence });
    }
    // Answers the object when it left its last mode (to be released outside the lock).
    template <class T> Ref<T> remove(std::vector<Item<T>>& items, const T* object, ModeId mode)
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
    // The valid items of `mode` that `wanted` picks, in calling order; invalid items are taken
    // out of `items` into `dropped` (for the caller to release outside the lock).
    template <class T, class Wanted>
    void collect(std::vector<Item<T>>& items, ModeId mode, Wanted wanted, std::vector<Ref<T>>& picked,
        std::vector<Ref<T>>& dropped)
    {
        auto kept = items.begin();
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (!it->object->isValid()) {
                dropped.push_back(std::move(it->object));
                continue;
            }
            if (wanted(*it->object) && includes(it->modes, mode)) picked.push_back(it->object);
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
        items.erase(kept, items.end());
    }

    // MARK: Timers

    TimerIndex* indexOf(ModeId mode)
    {
        return mode < timerIndex.size() && !timerIndex[mode].empty() ? &timerIndex[mode] : nullptr;
    }
    TimerIndex& fileIndexOf(ModeId mode)
    {
        if (mode >= timerIndex.size()) timerIndex.resize(mode + 1);
        return timerIndex[mode];
    }
    void addTimer(Timer* timer, ModeId mode)
    {
        auto [it, made] = timers.try_emplace(timer);
        TimerEntry& entry = it->second;
        if (made) {
            entry.timer = Ref<Timer>(timer);
            entry.sequence = ++sequence;
            entry.filedDate = fileDate(timer->fireDate());
        } else if (listsMode(entry.modes, mode)) {
            return;
        }
        entry.modes.push_back(mode);
        fileIndexOf(mode).insert(TimerKey { entry.filedDate, entry.sequence, &entry });
    }
    // Answers the timer when it left its last mode (to be released outside the lock).
    Ref<Timer> removeTimer(const Timer* timer, ModeId mode)
    {
        auto it = timers.find(timer);
        if (it == timers.end() || !listsMode(it->second.modes, mode)) return {};
        TimerEntry& entry = it->second;
        timerIndex[mode].erase(TimerKey { entry.filedDate, entry.sequence, &entry });
        std::erase(entry.modes, mode);
        if (!entry.modes.empty()) return {};
        Ref<Timer> gone = std::move(entry.timer);
        timers.erase(it);
        return gone;
    }
    Ref<Timer> forgetTimer(const Timer* timer)
    {
        auto it = timers.find(timer);
        if (it == timers.end()) return {};
        TimerEntry& entry = it->second;
        for (ModeId mode : entry.modes) timerIndex[mode].erase(TimerKey { entry.filedDate, entry.sequence, &entry });
        Ref<Timer> gone = std::move(entry.timer);
        timers.erase(it);
        return gone;
    }
    // Files the timer again under its present fire date.
    void refileTimer(const Timer* timer)
    {
        auto it = timers.find(timer);
        if (it == timers.end()) return;
        TimerEntry& entry = it->second;
        const double date = fileDate(timer->fireDate());
        if (date == entry.filedDate) return;
        for (ModeId mode : entry.modes) {
            TimerIndex& index = timerIndex[mode];
            auto node = index.extract(TimerKey { entry.filedDate, entry.sequence, &entry });
            if (node.empty()) continue;
            node.value().date = date;
            index.insert(std::move(node));
        }
        entry.filedDate = date;
    }
    bool containsTimer(const Timer* timer, ModeId mode) const
    {
        auto it = timers.find(timer);
        return it != timers.end() && includes(it->second.modes, mode);
    }

    // Whether the timer takes part now: valid, and not running its work (a nested run inside
    // that work does not fire it again meanwhile).
    static bool isActive(const Timer& t) { return t.isValid() && !t.firing_.load(std::memory_order_acquire); }

    // Calls `visit(key)` for the timers of `mode`, earliest first, while it answers true: those
    // filed under the mode itself and, for a common mode, those filed under the common modes.
    // A timer filed under both is visited once. The two indexes are merged by date.
    template <class Visit> void visitTimers(ModeId mode, Visit visit)
    {
        TimerIndex* own = indexOf(mode);
        TimerIndex* common = mode != kCommonModes && isCommon(mode) ? indexOf(kCommonModes) : nullptr;
        if (!common) {
            if (own)
                for (const TimerKey& key : *own)
                    if (!visit(key)) return;
            return;
        }
        auto a = own ? own->begin() : common->end(), aEnd = own ? own->end() : common->end();
        auto b = common->begin(), bEnd = common->end();
        for (;;) {
            bool fromOwn;
            if (own && a != aEnd && b != bEnd)
                fromOwn = !(*b < *a);
            else if (own && a != aEnd)
                fromOwn = true;
            else if (b != bEnd)
                fromOwn = false;
            else
                return;
            const TimerKey& key = fromOwn ? *a++ : *b++;
            if (!fromOwn && listsMode(key.entry->modes, mode)) continue; // seen under the mode itself
            if (!visit(key)) return;
        }
    }
};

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
}

RunLoop::~RunLoop()
{
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        std::erase(r.loops, this);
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
    std::unordered_map<const Timer*, TimerEntry> timers;
    std::vector<TimerIndex> timerIndex;
    std::vector<Item<RunLoopObserver>> observers;
    std::vector<Item<RunLoopSource>> sources;
    std::deque<Block> blocks;
    {
        std::lock_guard lock(state_->mutex);
        state_->finished = true;
        timers.swap(state_->timers);
        timerIndex.swap(state_->timerIndex);
        observers.swap(state_->observers);
        sources.swap(state_->sources);
        blocks.swap(state_->blocks);
    }
    timerIndex.clear();
    for (auto& [key, entry] : timers) entry.timer->detachFrom(this);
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
    for (RunLoop* loop : r.loops) loop->wakeUp();
}

// MARK: Timers, observers, sources

void RunLoop::addTimer(Timer* timer, std::string_view mode)
{
    if (!timer || !timer->isValid() || !timer->attachTo(this)) return;
    const ModeId id = internMode(mode);
    bool added;
    {
        std::lock_guard lock(state_->mutex);
        added = !state_->finished;
        if (added) state_->addTimer(timer, id);
    }
    if (!added) {
        // The loop's thread has ended: the timer stays free to go on another loop.
        timer->detachFrom(this);
        return;
    }
    if (!timer->isValid()) forgetTimer(timer); // invalidated while it was being added
    if (!isOnOwnThread()) wakeUp(); // the loop may be waiting for a later date
}

void RunLoop::removeTimer(Timer* timer, std::string_view mode)
{
    ModeId id;
    if (!findMode(mode, id)) return;
    Ref<Timer> gone;
    {
        std::lock_guard lock(state_->mutex);
        gone = state_->removeTimer(timer, id);
    }
    if (gone) gone->detachFrom(this);
}

void RunLoop::forgetTimer(Timer* timer)
{
    Ref<Timer> gone;
    {
        std::lock_guard lock(state_->mutex);
        gone = state_->forgetTimer(timer);
    }
    if (gone) gone->detachFrom(this);
}

void RunLoop::timerMoved(Timer* timer)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->refileTimer(timer);
    }
    wakeUp();
}

bool RunLoop::containsTimer(const Timer* timer, std::string_view mode) const
{
    ModeId id;
    if (!findMode(mode, id)) return false;
    std::lock_guard lock(state_->mutex);
    return state_->containsTimer(timer, id);
}

void RunLoop::addObserver(RunLoopObserver* observer, std::string_view mode)
{
    if (!observer || !observer->isValid()) return;
    const ModeId id = internMode(mode);
    std::lock_guard lock(state_->mutex);
    if (!state_->finished) state_->add(state_->observers, observer, id);
}

void RunLoop::removeObserver(RunLoopObserver* observer, std::string_view mode)
{
    ModeId id;
    if (!findMode(mode, id)) return;
    Ref<RunLoopObserver> gone;
    std::lock_guard lock(state_->mutex);
    gone = state_->remove(state_->observers, observer, id);
}

bool RunLoop::containsObserver(const RunLoopObserver* observer, std::string_view mode) const
{
    ModeId id;
    if (!findMode(mode, id)) return false;
    std::lock_guard lock(state_->mutex);
    for (const Item<RunLoopObserver>& item : state_->observers)
        if (item.object.get() == observer) return state_->includes(item.modes, id);
    return false;
}

void RunLoop::addSource(RunLoopSource* source, std::string_view mode)
{
    if (!source || !source->isValid()) return;
    const ModeId id = internMode(mode);
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->finished) state_->add(state_->sources, source, id);
    }
    if (!isOnOwnThread()) wakeUp();
}

void RunLoop::removeSource(RunLoopSource* source, std::string_view mode)
{
    ModeId id;
    if (!findMode(mode, id)) return;
    Ref<RunLoopSource> gone;
    std::lock_guard lock(state_->mutex);
    gone = state_->remove(state_->sources, source, id);
}

void RunLoop::addCommonMode(std::string_view mode)
{
    if (mode.empty()) return;
    const ModeId id = internMode(mode);
    {
        std::lock_guard lock(state_->mutex);
        if (id == kCommonModes || state_->isCommon(id)) return;
        state_->commonModes.push_back(id);
    }
    if (!isOnOwnThread()) wakeUp();
}

std::vector<std::string> RunLoop::commonModes() const
{
    ModeList ids;
    {
        std::lock_guard lock(state_->mutex);
        ids = state_->commonModes;
    }
    std::vector<std::string> names;
    for (ModeId id : ids) names.push_back(modeName(id));
    return names;
}

bool RunLoop::modesInclude(const std::vector<std::string>& modes, std::string_view mode) const
{
    ModeId id;
    const bool known = findMode(mode, id);
    for (const std::string& m : modes) {
        if (m == mode) return true;
        if (known && m == CommonRunLoopModes) {
            std::lock_guard lock(state_->mutex);
            if (state_->isCommon(id)) return true;
        }
    }
    return false;
}

Date RunLoop::nextTimerDate(std::string_view mode) const
{
    ModeId id;
    if (!findMode(mode, id)) return distantFuture();
    return nextTimerDateIn(id);
}

Date RunLoop::nextTimerDateIn(ModeId mode) const
{
    double next = distantFuture().sinceReferenceDate;
    std::lock_guard lock(state_->mutex);
    state_->visitTimers(mode, [&](const TimerKey& key) {
        if (key.date >= next) return false;
        if (!State::isActive(*key.entry->timer)) return true;
        next = key.date;
        return false;
    });
    return Date { next };
}

// MARK: Handing work over

void RunLoop::performBlock(std::function<void()> block, const std::vector<std::string>& modes, bool keepsAlive)
{
    if (!block) return;
    ModeList ids;
    ids.reserve(modes.size());
    for (const std::string& mode : modes) ids.push_back(internMode(mode));
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished) return; // `block` goes with this frame
        state_->blocks.push_back(Block { std::move(block), std::move(ids), keepsAlive });
    }
    wakeUp();
}

void RunLoop::performBlock(std::function<void()> block)
{
    if (!block) return;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished) return;
        state_->blocks.push_back(Block { std::move(block), { kCommonModes }, true });
    }
    wakeUp();
}

// MARK: Running

void RunLoop::stop()
{
    state_->stopRequested.store(true, std::memory_order_release);
    wakeUp();
}

void RunLoop::wakeUp()
{
    state_->wakePending.store(true, std::memory_order_release);
    // On its own thread the loop is not blocked in its wait (this code runs on it): the pending
    // mark is enough, and saves the context's wake-up write and the extra turn it causes.
    if (isOnOwnThread()) return;
    g_main_context_wakeup(state_->context);
}

std::string RunLoop::currentMode() const
{
    ModeId id;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->modeStack.empty()) return std::string();
        id = state_->modeStack.back();
    }
    return modeName(id);
}

bool RunLoop::isWaiting() const { return state_->waiting.load(std::memory_order_acquire); }

bool RunLoop::isModeEmpty(ModeId mode)
{
    std::lock_guard lock(state_->mutex);
    bool hasTimer = false;
    state_->visitTimers(mode, [&](const TimerKey& key) {
        hasTimer = key.entry->timer->isValid();
        return !hasTimer;
    });
    if (hasTimer) return false;
    for (const Item<RunLoopSource>& item : state_->sources)
        if (item.object->isValid() && state_->includes(item.modes, mode)) return false;
    for (const Block& block : state_->blocks)
        if (block.keepsAlive && state_->includes(block.modes, mode)) return false;
    return true;
}

bool RunLoop::hasReadyWork(ModeId mode, Date now)
{
    if (state_->stopRequested.load(std::memory_order_acquire)) return true;
    std::lock_guard lock(state_->mutex);
    for (const Block& block : state_->blocks)
        if (state_->includes(block.modes, mode)) return true;
    for (const Item<RunLoopSource>& item : state_->sources)
        if (item.object->isValid() && item.object->isSignalled() && state_->includes(item.modes, mode)) return true;
    bool due = false;
    state_->visitTimers(mode, [&](const TimerKey& key) {
        if (!(key.date <= now.sinceReferenceDate)) return false;
        due = State::isActive(*key.entry->timer);
        return !due;
    });
    return due;
}

void RunLoop::notifyObservers(ModeId mode, uint32_t activity)
{
    std::vector<Ref<RunLoopObserver>> due;
    std::vector<Ref<RunLoopObserver>> dropped; // released outside the lock
    {
        std::lock_guard lock(state_->mutex);
        auto watches = [&](const RunLoopObserver& o) { return (o.activities() & activity) != 0; };
        state_->collect(state_->observers, mode, watches, due, dropped);
    }
    for (Ref<RunLoopObserver>& observer : due) {
        if (!observer->isValid()) continue;
        if (!observer->repeats()) observer->invalidate();
        callOutSafely("a run-loop observer", [&] { observer->callOut(activity); });
    }
}

void RunLoop::fireDueTimers(ModeId mode, Date now)
{
    // The timers due when the pass looks; those added or moved by their work wait for the next.
    std::vector<Ref<Timer>> due;
    {
        std::lock_guard lock(state_->mutex);
        state_->visitTimers(mode, [&](const TimerKey& key) {
            if (!(key.date <= now.sinceReferenceDate)) return false;
            if (State::isActive(*key.entry->timer)) due.push_back(key.entry->timer);
            return true;
        });
    }
    for (Ref<Timer>& timer : due) {
        // An earlier timer's work may have taken this one off the mode or invalidated it.
        if (!timer->isValid()) continue;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->containsTimer(timer.get(), mode)) continue;
        }
        if (timer->firing_.exchange(true, std::memory_order_acq_rel)) continue;
        double scheduled = timer->fireDate_.load(std::memory_order_acquire);
        callOutSafely("a timer", [&] { timer->callOut(); });
        timer->firing_.store(false, std::memory_order_release);
        // A timer whose work moved its fire date keeps the new date.
        if (timer->fireDate_.load(std::memory_order_acquire) != scheduled) continue;
        timer->didFireAt(Clock::now());
        if (timer->isValid()) {
            std::lock_guard lock(state_->mutex);
            state_->refileTimer(timer.get());
        }
    }
}

bool RunLoop::performSources(ModeId mode)
{
    std::vector<Ref<RunLoopSource>> signalled;
    std::vector<Ref<RunLoopSource>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->collect(
            state_->sources, mode, [](const RunLoopSource& s) { return s.isSignalled(); }, signalled, dropped);
    }
    bool handled = false;
    for (Ref<RunLoopSource>& source : signalled)
        callOutSafely("a run-loop source", [&] { handled |= source->performIfSignalled(); });
    return handled;
}

bool RunLoop::performBlocks(ModeId mode)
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

void RunLoop::waitForWork(ModeId mode, Date limit)
{
    std::shared_ptr<Clock> clock = Clock::shared();
    Date now = clock->date();
    Date next = nextTimerDateIn(mode);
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
    // Woken from this thread since the pass began: look, but do not sleep.
    if (state_->wakePending.exchange(false, std::memory_order_acq_rel)) timeoutMs = 0;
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
    // The buffer is the loop's own; a nested run inside the dispatch below may reuse it, as
    // nothing here reads it after the dispatch.
    std::vector<GPollFD>& fds = state_->pollFds;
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

RunLoop::RunResult RunLoop::runInMode(std::string_view modeName, double seconds, bool returnAfterSourceHandled)
{
    if (!isOnOwnThread()) {
        log(format("*** run loop %@ asked to run from another thread; ignored", { this }));
        return RunResult::Finished;
    }
    Ref<RunLoop> keep(this);
    const ModeId mode = internMode(modeName);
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
        // Wake-ups from this thread before now are answered by this pass's own look at its work.
        state_->wakePending.store(false, std::memory_order_release);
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

bool RunLoop::runModeBeforeDate(std::string_view mode, Date limit)
{
    if (isModeEmpty(internMode(mode))) return false;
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
