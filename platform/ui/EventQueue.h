// The process's queue of input events. The toolkit's input for our windows is appended here and
// sent to its window (Window::sendEvent) from the main run loop in the common modes; code that
// wants to take the events itself (a modal tracking loop) pulls them with nextEventMatchingMask,
// and while any pull is in progress nothing is dispatched, so the puller sees every event in
// order. Code may also post its own events, at the end or at the front.
//
//   // a tracking loop: take every event until the button goes up
//   while (Ref<Event> e = EventQueue::nextEventMatchingMask(EventMask::Any, RunLoop::distantFuture(),
//                                                          EventTrackingRunLoopMode, true)) ...
//   // looking ahead without waiting and without taking the event
//   EventQueue::nextEventMatchingMask(EventMask::Any, Date{}, "BTEventQueueParsingRunLoopMode", false);
//
// Periodic events (type Periodic) are posted by a timer in the common modes between
// startPeriodicEvents and stopPeriodicEvents.
//
// Pointing-event observers see every pointing event our windows receive, as it arrives (before
// it is queued): the nearest thing on this desktop to a tap on the system's pointing events.
//
// Main-thread only.
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"
#include "platform/ui/Event.h"

#include <cstdint>
#include <functional>
#include <string>

namespace plat {

namespace EventMask {
inline constexpr uint64_t Any = ~0ull;
constexpr uint64_t of(EventType type) { return 1ull << uint32_t(type); }
} // namespace EventMask

class EventQueue {
public:
    // Appends the event (or puts it in front of every queued one).
    static void postEvent(Event* event, bool atStart);
    // The first queued event whose type is in `mask`, removed when `dequeue`. Runs the main run
    // loop in `mode` until one comes or `limit` passes (a limit in the past looks once, letting
    // the toolkit deliver what it already has). Null when none came. A dequeued event becomes
    // the current event.
    static Ref<Event> nextEventMatchingMask(uint64_t mask, Date limit, const std::string& mode, bool dequeue);
    // The first queued event whose type is in `mask`, left in the queue, without running the run
    // loop (for code that runs inside a run-loop pass, such as an observer); null for none.
    static Event* firstQueuedEvent(uint64_t mask);
    // Removes the queued events whose type is in `mask` that came before `beforeEvent` (never
    // that event itself): while it is queued, those in front of it; once it has been taken (as a
    // loop that waited for it has), those made earlier than it. All of them when it is null.
    static void discardEventsMatchingMask(uint64_t mask, Event* beforeEvent = nullptr);
    // The queued events, front first (tests and diagnostics).
    static size_t count();

    // The event being handled: the one the queue is sending to its window, else the last one a
    // pull took. Null before any.
    static Event* currentEvent();
    static void setCurrentEvent(Event* event);

    // Periodic events: the first after `delay` seconds, then one each `period` (a period that
    // does not fit a timer gives exactly one). Starting again replaces the running ones;
    // stopping also drops the periodic events still queued.
    static void startPeriodicEvents(double delay, double period);
    static void stopPeriodicEvents();
    static bool arePeriodicEventsRunning();

    // The toolkit's events come in here: appended, and dispatched later unless pulled. Pointing
    // events are shown to the observers first.
    static void enqueueFromToolkit(Event* event);

    // Observers of the pointing events our windows receive; answers a token for removal.
    static size_t addPointingEventObserver(std::function<void(Event*)> observer);
    static void removePointingEventObserver(size_t token);

    // The timestamp of the newest event the toolkit gave (periodic events carry it, so every
    // queued event counts time on the same clock).
    static double latestTimestamp();
};

} // namespace plat
