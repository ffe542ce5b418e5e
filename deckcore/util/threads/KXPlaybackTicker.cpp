#include "deckcore/util/threads/KXPlaybackTicker.h"

#include "deckcore/util/threads/KXThreadTimers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <cmath>
#include <limits>

QUOR_DEFINE_CLASS(KXPlaybackTick, "KXPlaybackTick",
    [](plat::Class& c) { c.method("KXPlaybackTick_fire:", &KXPlaybackTick::KXPlaybackTick_fire); })

namespace {

KXPlaybackClock::ManualTicks*& currentManualTicks()
{
    static KXPlaybackClock::ManualTicks* current = nullptr;
    return current;
}

} // namespace

// MARK: - Tick

KXPlaybackTick::KXPlaybackTick(double interval, bool repeats, std::function<void()> work)
    : work_(std::move(work))
    , interval_(interval)
    , repeats_(repeats)
{
}

KXPlaybackTick::~KXPlaybackTick() { invalidate(); }

void KXPlaybackTick::invalidate()
{
    valid_ = false;
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
    if (manual_) manual_->remove(this);
    manual_ = nullptr;
    // The work may hold what owns this tick: let it go, but not while it is running (it is
    // moved out for the call in `fire`).
    work_ = nullptr;
}

void KXPlaybackTick::KXPlaybackTick_fire(plat::Timer* timer)
{
    // A firing queued for the main thread before the tick was stopped.
    if (!valid_ || (timer && timer != timer_.get())) return;
    fire();
}

void KXPlaybackTick::fire()
{
    if (!valid_) return;
    plat::Ref<KXPlaybackTick> keep(this); // the work may drop the last reference
    ++fired_;
    if (!repeats_) {
        std::function<void()> work = std::move(work_);
        invalidate();
        if (work) work();
        return;
    }
    std::function<void()> work = std::move(work_);
    if (work) work();
    // Unless the work stopped the tick, it keeps its work for the next firing.
    if (valid_) work_ = std::move(work);
}

// MARK: - Ticker

plat::Ref<KXPlaybackTick> KXPlaybackTicker::repeating(double interval, std::function<void()> work)
{
    if (!std::isfinite(interval) || interval <= 0) return {};
    auto tick = plat::make<KXPlaybackTick>(interval, true, std::move(work));
    if (auto* manual = KXPlaybackClock::ManualTicks::current()) {
        manual->add(tick.get());
        return tick;
    }
    tick->timer_ = KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
        interval, tick.get(), plat::Sel("KXPlaybackTick_fire:"), true);
    if (!tick->timer_) return {};
    return tick;
}

plat::Ref<KXPlaybackTick> KXPlaybackTicker::oneShot(double delay, std::function<void()> work)
{
    if (!(delay > 0)) delay = 0;
    auto tick = plat::make<KXPlaybackTick>(delay, false, std::move(work));
    if (auto* manual = KXPlaybackClock::ManualTicks::current()) {
        manual->add(tick.get());
        return tick;
    }
    plat::WeakRef<KXPlaybackTick> weak(tick);
    auto timer = plat::Timer::make(
        plat::Date { plat::Clock::now().sinceReferenceDate + delay }, 0, [weak](plat::Timer* timer) {
            if (plat::Ref<KXPlaybackTick> live = weak.lock()) live->KXPlaybackTick_fire(timer);
        });
    plat::RunLoop* main = plat::RunLoop::main();
    for (const char* mode : { plat::DefaultRunLoopMode, plat::EventTrackingRunLoopMode, plat::ModalPanelRunLoopMode })
        main->addTimer(timer.get(), mode);
    tick->timer_ = timer;
    return tick;
}

// MARK: - Manual ticks

KXPlaybackClock::ManualTicks::ManualTicks(double startTime)
    : override_([this] { return now_; })
    , now_(startTime)
    , previous_(currentManualTicks())
{
    currentManualTicks() = this;
}

KXPlaybackClock::ManualTicks::~ManualTicks()
{
    // Ticks of this clock cannot fire any more: stop them (their owners see invalid ticks).
    while (!ticks_.empty()) {
        KXPlaybackTick* tick = ticks_.back();
        ticks_.pop_back();
        tick->manual_ = nullptr;
        tick->invalidate();
    }
    currentManualTicks() = previous_;
}

KXPlaybackClock::ManualTicks* KXPlaybackClock::ManualTicks::current() { return currentManualTicks(); }

void KXPlaybackClock::ManualTicks::add(KXPlaybackTick* tick)
{
    tick->manual_ = this;
    tick->start_ = now_;
    tick->order_ = nextOrder_++;
    ticks_.push_back(tick);
}

void KXPlaybackClock::ManualTicks::remove(KXPlaybackTick* tick)
{
    ticks_.erase(std::remove(ticks_.begin(), ticks_.end(), tick), ticks_.end());
}

double KXPlaybackClock::ManualTicks::nextDue(const KXPlaybackTick* tick)
{
    return tick->start_ + double(tick->fired_ + 1) * tick->interval_;
}

void KXPlaybackClock::ManualTicks::advance(double seconds)
{
    if (!(seconds >= 0)) return;
    const double target = now_ + seconds;
    for (;;) {
        KXPlaybackTick* next = nullptr;
        double due = std::numeric_limits<double>::infinity();
        for (KXPlaybackTick* tick : ticks_) {
            double d = nextDue(tick);
            if (d > target) continue;
            if (!next || d < due || (d == due && tick->order_ < next->order_)) {
                next = tick;
                due = d;
            }
        }
        if (!next) break;
        // Repeating ticks fall due at start + k × interval; one that came due before the clock
        // time it is fired at (made late in an advance) fires at the present moment.
        now_ = std::max(now_, due);
        next->fire();
    }
    now_ = target;
}

std::vector<KXPlaybackClock::ManualTicks::Scheduled> KXPlaybackClock::ManualTicks::scheduled() const
{
    std::vector<Scheduled> list;
    for (KXPlaybackTick* tick : ticks_) list.push_back({ tick, tick->interval_, tick->repeats_, nextDue(tick) });
    std::sort(list.begin(), list.end(),
        [](const Scheduled& a, const Scheduled& b) { return a.tick->order_ < b.tick->order_; });
    return list;
}
