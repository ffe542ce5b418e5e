// Event delivery through the run loop against a plain GLib main loop doing the same dispatch.
//
// Each side holds N background timers that do not come due (spread over several modes on ours,
// plain timeout sources on GLib's) and delivers M events one at a time: a timer due at once
// hands the event over, and the taker runs its loop until the event is there, then schedules
// the next one. Ours runs in the event-tracking mode, as a mouse-tracking loop does:
// - the run loop alone: the timer signals a run-loop source, the taker runs the mode until a
//   source was handled;
// - through the event queue: the timer posts an event, the taker pulls it with
//   nextEventMatchingMask (the path of every mouse drag);
// - GLib: the timer is a timeout source of no delay on a context of its own, the taker iterates
//   the context until the event is there.
// Before any timing each side's delivered events are checked equal (every event once, in order,
// no background timer fired).
//
//   run_loop_bench                 the table and the ratios
//   run_loop_bench --peak=SIDE     one side's delivery alone (ours, queue or glib), for
//                                  /usr/bin/time -v
#include "bench/RatioReporter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <glib.h>
#include <string>
#include <vector>

namespace {

constexpr int kBackgroundTimers = 1000;
constexpr int kEvents = 5000;

using SteadyClock = std::chrono::steady_clock;

// What a side delivered: the events' numbers in the order they were taken, and how many
// background timers fired (none should).
struct Delivery {
    std::vector<int> taken;
    int backgroundFired = 0;
    double seconds = 0;
    bool operator==(const Delivery& other) const
    {
        return taken == other.taken && backgroundFired == other.backgroundFired;
    }
};

// The modes the background timers are spread over: the tracking run sees the common ones and
// its own.
const std::vector<std::string>& backgroundModes()
{
    static const std::vector<std::string> modes { plat::DefaultRunLoopMode, plat::CommonRunLoopModes,
        plat::EventTrackingRunLoopMode, plat::ModalPanelRunLoopMode, "BenchModeA", "BenchModeB", "BenchModeC" };
    return modes;
}

// N timers an hour ahead on the main run loop; invalidated when the object goes.
struct BackgroundTimers {
    std::vector<plat::Ref<plat::Timer>> timers;
    explicit BackgroundTimers(int* fired)
    {
        const double now = plat::Clock::now().sinceReferenceDate;
        const auto& modes = backgroundModes();
        for (int k = 0; k < kBackgroundTimers; ++k) {
            auto timer = plat::Timer::make(plat::Date { now + 3600 + k }, 0, [fired](plat::Timer*) { ++*fired; });
            plat::RunLoop::main()->addTimer(timer.get(), modes[size_t(k) % modes.size()]);
            timers.push_back(std::move(timer));
        }
    }
    ~BackgroundTimers()
    {
        for (const auto& timer : timers) timer->invalidate();
    }
};

// MARK: Ours, the run loop alone

Delivery runLoopDelivery()
{
    plat::AutoreleasePool pool;
    Delivery d;
    BackgroundTimers background(&d.backgroundFired);
    plat::RunLoop* loop = plat::RunLoop::main();
    std::deque<int> arrived;
    auto source = plat::make<plat::RunLoopSource>(0, [](plat::RunLoopSource*) {});
    loop->addSource(source.get(), plat::EventTrackingRunLoopMode);
    d.taken.reserve(kEvents);
    const SteadyClock::time_point start = SteadyClock::now();
    for (int k = 0; k < kEvents; ++k) {
        auto timer = plat::Timer::make(plat::Clock::now(), 0, [&arrived, &source, k](plat::Timer*) {
            arrived.push_back(k);
            source->signal();
        });
        loop->addTimer(timer.get(), plat::CommonRunLoopModes);
        while (arrived.empty()) loop->runInMode(plat::EventTrackingRunLoopMode, 1e9, true);
        d.taken.push_back(arrived.front());
        arrived.pop_front();
    }
    d.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    loop->removeSource(source.get(), plat::EventTrackingRunLoopMode);
    source->invalidate();
    return d;
}

// MARK: Ours, through the event queue

Delivery eventQueueDelivery()
{
    plat::AutoreleasePool pool;
    Delivery d;
    BackgroundTimers background(&d.backgroundFired);
    plat::RunLoop* loop = plat::RunLoop::main();
    d.taken.reserve(kEvents);
    const SteadyClock::time_point start = SteadyClock::now();
    for (int k = 0; k < kEvents; ++k) {
        auto timer = plat::Timer::make(plat::Clock::now(), 0, [k](plat::Timer*) {
            plat::Event::Fields f;
            f.type = plat::EventType::LeftMouseDragged;
            f.locationInWindow = { double(k), 0 };
            plat::EventQueue::postEvent(plat::Event::create(f).get(), false);
        });
        loop->addTimer(timer.get(), plat::CommonRunLoopModes);
        plat::Ref<plat::Event> event = plat::EventQueue::nextEventMatchingMask(
            plat::EventMask::Any, plat::RunLoop::distantFuture(), plat::EventTrackingRunLoopMode, true);
        d.taken.push_back(event ? int(event->locationInWindow().x) : -1);
    }
    d.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    plat::EventQueue::setCurrentEvent(nullptr);
    return d;
}

// MARK: The yardstick, a plain GLib main loop

struct GLibSide {
    std::deque<int> arrived;
    int backgroundFired = 0;
    int next = 0;
};

gboolean backgroundFired(gpointer data)
{
    ++static_cast<GLibSide*>(data)->backgroundFired;
    return G_SOURCE_REMOVE;
}

gboolean eventDue(gpointer data)
{
    auto* side = static_cast<GLibSide*>(data);
    side->arrived.push_back(side->next);
    return G_SOURCE_REMOVE;
}

Delivery glibDelivery()
{
    Delivery d;
    GLibSide side;
    GMainContext* context = g_main_context_new();
    for (int k = 0; k < kBackgroundTimers; ++k) {
        GSource* timeout = g_timeout_source_new_seconds(guint(3600 + k));
        g_source_set_callback(timeout, backgroundFired, &side, nullptr);
        g_source_attach(timeout, context);
        g_source_unref(timeout);
    }
    d.taken.reserve(kEvents);
    const SteadyClock::time_point start = SteadyClock::now();
    for (int k = 0; k < kEvents; ++k) {
        side.next = k;
        GSource* timeout = g_timeout_source_new(0);
        g_source_set_callback(timeout, eventDue, &side, nullptr);
        g_source_attach(timeout, context);
        g_source_unref(timeout);
        while (side.arrived.empty()) g_main_context_iteration(context, TRUE);
        d.taken.push_back(side.arrived.front());
        side.arrived.pop_front();
    }
    d.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    d.backgroundFired = side.backgroundFired;
    g_main_context_unref(context); // destroys the background sources still attached
    return d;
}

void timed(benchmark::State& state, Delivery (*run)())
{
    for (auto _ : state) state.SetIterationTime(run().seconds);
}

void BM_RunLoopEvents(benchmark::State& state) { timed(state, runLoopDelivery); }
void BM_EventQueueEvents(benchmark::State& state) { timed(state, eventQueueDelivery); }
void BM_GLibEvents(benchmark::State& state) { timed(state, glibDelivery); }
BENCHMARK(BM_RunLoopEvents)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_EventQueueEvents)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_GLibEvents)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--peak=", 7) != 0) continue;
        const std::string side = argv[i] + 7;
        Delivery d = side == "ours" ? runLoopDelivery()
            : side == "queue"       ? eventQueueDelivery()
            : side == "glib"        ? glibDelivery()
                                    : Delivery {};
        std::printf("%s: %zu events in %.1f ms\n", side.c_str(), d.taken.size(), d.seconds * 1000);
        return d.taken.size() == size_t(kEvents) ? 0 : 1;
    }

    // Equal work before any timing.
    Delivery expected;
    for (int k = 0; k < kEvents; ++k) expected.taken.push_back(k);
    const Delivery ours = runLoopDelivery(), queue = eventQueueDelivery(), glib = glibDelivery();
    const bool same = ours == expected && queue == expected && glib == expected;
    std::printf("%d events with %d background timers: run loop %s, event queue %s, GLib %s\n", kEvents,
        kBackgroundTimers, ours == expected ? "in order" : "DIFFERENT", queue == expected ? "in order" : "DIFFERENT",
        glib == expected ? "in order" : "DIFFERENT");
    if (!same) return 1;

    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio("run loop events / GLib", "BM_RunLoopEvents", "BM_GLibEvents", 1.5);
    reporter.printRatio("event queue events / GLib", "BM_EventQueueEvents", "BM_GLibEvents", 1.5);
    return 0;
}
