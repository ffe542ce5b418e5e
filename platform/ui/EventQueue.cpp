#include "platform/ui/EventQueue.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace plat {

namespace {

struct QueueState {
    std::deque<Ref<Event>> events;
    Ref<Event> current;
    // Pulls in progress: while any runs, nothing is dispatched.
    int pulling = 0;
    bool dispatchScheduled = false;
    // Keeps the mode of a pull from being empty, so the run loop waits in it (and serves the
    // toolkit) instead of answering at once; signalled by every post so the wait ends.
    Ref<RunLoopSource> wake;
    std::map<std::string, int> wakeModes;
    Ref<Timer> periodic;
    double latestTimestamp = 0;
    std::vector<std::pair<size_t, std::function<void(Event*)>>> observers;
    size_t nextObserver = 1;
};

QueueState& state()
{
    static auto* s = new QueueState();
    return *s;
}

bool isPointing(EventType type)
{
    uint32_t t = uint32_t(type);
    return (t >= 1 && t <= 7) || (t >= 22 && t <= 27);
}

void scheduleDispatch();

// Sends the queued events to their windows, one at a time, as long as nobody pulls them.
void dispatchQueued()
{
    QueueState& s = state();
    s.dispatchScheduled = false;
    while (s.pulling == 0 && !s.events.empty()) {
        AutoreleasePool pool;
        Ref<Event> event = std::move(s.events.front());
        s.events.pop_front();
        Ref<Event> previous = s.current;
        s.current = event;
        // The application sees every event first (menu key equivalents, modal runs); it hands
        // each on to its window.
        Application::shared()->sendEvent(event.get());
        if (s.current == event) s.current = previous;
    }
}

void scheduleDispatch()
{
    QueueState& s = state();
    if (s.dispatchScheduled || s.events.empty() || s.pulling > 0) return;
    s.dispatchScheduled = true;
    RunLoop::main()->performBlock([] { dispatchQueued(); }, { CommonRunLoopModes });
}

void signalWake()
{
    QueueState& s = state();
    if (s.wake) s.wake->signal();
    RunLoop::main()->wakeUp();
}

} // namespace

void EventQueue::postEvent(Event* event, bool atStart)
{
    QUOR_ASSERT_MAIN_THREAD("EventQueue::postEvent");
    if (!event) return;
    QueueState& s = state();
    if (atStart)
        s.events.emplace_front(event);
    else
        s.events.emplace_back(event);
    signalWake();
    scheduleDispatch();
}

void EventQueue::enqueueFromToolkit(Event* event)
{
    if (!event) return;
    QueueState& s = state();
    s.latestTimestamp = std::max(s.latestTimestamp, event->timestamp());
    if (isPointing(event->type()) && !s.observers.empty()) {
        auto observers = s.observers; // an observer may remove itself
        for (auto& [token, observer] : observers) observer(event);
    }
    postEvent(event, false);
}

Ref<Event> EventQueue::nextEventMatchingMask(uint64_t mask, Date limit, const std::string& mode, bool dequeue)
{
    QUOR_ASSERT_MAIN_THREAD("EventQueue::nextEventMatchingMask");
    QueueState& s = state();
    RunLoop* loop = RunLoop::main();
    if (!s.wake) s.wake = make<RunLoopSource>(0, [](RunLoopSource*) {});
    ++s.pulling;
    if (s.wakeModes[mode]++ == 0) loop->addSource(s.wake.get(), mode);
    struct Leave {
        QueueState& s;
        RunLoop* loop;
        const std::string& mode;
        ~Leave()
        {
            if (--s.wakeModes[mode] == 0) {
                loop->removeSource(s.wake.get(), mode);
                s.wakeModes.erase(mode);
            }
            --s.pulling;
            // What arrived during the pull and was not taken goes to its windows now.
            scheduleDispatch();
        }
    } leave { s, loop, mode };

    bool lookedOnce = false;
    for (;;) {
        auto found = std::find_if(s.events.begin(), s.events.end(),
            [mask](const Ref<Event>& e) { return (mask & EventMask::of(e->type())) != 0; });
        if (found != s.events.end()) {
            Ref<Event> event = *found;
            if (dequeue) {
                s.events.erase(found);
                s.current = event;
            }
            return event;
        }
        Date now = Clock::now();
        if (now.sinceReferenceDate >= limit.sinceReferenceDate) {
            if (lookedOnce) return nullptr;
            lookedOnce = true;
            loop->runInMode(mode, 0, true);
            continue;
        }
        loop->runInMode(mode, limit.sinceReferenceDate - now.sinceReferenceDate, true);
    }
}

Event* EventQueue::firstQueuedEvent(uint64_t mask)
{
    for (const Ref<Event>& e : state().events)
        if (mask & EventMask::of(e->type())) return e.get();
    return nullptr;
}

void EventQueue::discardEventsMatchingMask(uint64_t mask, Event* beforeEvent)
{
    auto& events = state().events;
    auto matches = [mask](const Ref<Event>& e) { return (mask & EventMask::of(e->type())) != 0; };
    auto end = events.end();
    if (beforeEvent) {
        end = std::find_if(
            events.begin(), events.end(), [beforeEvent](const Ref<Event>& e) { return e.get() == beforeEvent; });
        if (end == events.end()) {
            // Taken already: what is still queued came in after it, so only its timestamp tells
            // which of those were made first (the toolkit may deliver them late).
            double limit = beforeEvent->timestamp();
            events.erase(std::remove_if(events.begin(), events.end(),
                             [&](const Ref<Event>& e) { return matches(e) && e->timestamp() < limit; }),
                events.end());
            return;
        }
    }
    events.erase(std::remove_if(events.begin(), end, matches), end);
}

size_t EventQueue::count() { return state().events.size(); }

Event* EventQueue::currentEvent() { return state().current.get(); }

void EventQueue::setCurrentEvent(Event* event) { state().current = event; }

double EventQueue::latestTimestamp() { return state().latestTimestamp; }

void EventQueue::startPeriodicEvents(double delay, double period)
{
    QUOR_ASSERT_MAIN_THREAD("EventQueue::startPeriodicEvents");
    QueueState& s = state();
    if (s.periodic) s.periodic->invalidate();
    // A period no timer can keep (the largest double, as a tracking loop passes to get exactly
    // one event at the end of its delay) makes a one-shot timer.
    bool repeats = period > 0 && period < 1e9;
    delay = delay > 0 && delay < 1e9 ? delay : 0;
    s.periodic = Timer::make(Date { Clock::now().sinceReferenceDate + delay }, repeats ? period : 0, [](Timer* timer) {
        QueueState& s = state();
        Event::Fields f;
        f.type = EventType::Periodic;
        f.timestamp = s.latestTimestamp;
        f.modifierFlags = Event::currentModifierFlags();
        EventQueue::postEvent(Event::create(f).get(), false);
        if (!timer->repeats() && s.periodic.get() == timer) s.periodic = nullptr;
    });
    RunLoop::main()->addTimer(s.periodic.get(), CommonRunLoopModes);
}

void EventQueue::stopPeriodicEvents()
{
    QueueState& s = state();
    if (s.periodic) {
        s.periodic->invalidate();
        s.periodic = nullptr;
    }
    discardEventsMatchingMask(EventMask::of(EventType::Periodic));
}

bool EventQueue::arePeriodicEventsRunning() { return state().periodic && state().periodic->isValid(); }

size_t EventQueue::addPointingEventObserver(std::function<void(Event*)> observer)
{
    QueueState& s = state();
    size_t token = s.nextObserver++;
    s.observers.emplace_back(token, std::move(observer));
    return token;
}

void EventQueue::removePointingEventObserver(size_t token)
{
    auto& observers = state().observers;
    observers.erase(std::remove_if(observers.begin(), observers.end(), [token](auto& o) { return o.first == token; }),
        observers.end());
}

} // namespace plat
