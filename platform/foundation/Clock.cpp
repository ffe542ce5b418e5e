#include "platform/foundation/Clock.h"

#include "platform/foundation/RunLoop.h"

#include <mutex>

namespace plat {

namespace {
struct SharedClock {
    std::mutex mutex;
    std::shared_ptr<Clock> clock;
};
// Made once and never freed: threads may still ask for the time while the process exits.
SharedClock& sharedClock()
{
    static SharedClock* state = new SharedClock { {}, Clock::system() };
    return *state;
}
} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *clock;
}

std::shared_ptr<Clock> Clock::shared()
{
    SharedClock& s = sharedClock();
    std::lock_guard lock(s.mutex);
    return s.clock;
}

std::shared_ptr<Clock> Clock::setShared(std::shared_ptr<Clock> clock)
{
    if (!clock) clock = system();
    SharedClock& s = sharedClock();
    std::shared_ptr<Clock> previous;
    {
        std::lock_guard lock(s.mutex);
        previous = std::exchange(s.clock, std::move(clock));
    }
    // Loops waiting on the old clock's time recompute their waits on the new one.
    RunLoop::wakeUpAll();
    return previous;
}

Date Clock::now() { return shared()->date(); }

void VirtualClock::advanceTo(Date date)
{
    double current = seconds_.load(std::memory_order_acquire);
    while (date.sinceReferenceDate > current) {
        if (seconds_.compare_exchange_weak(current, date.sinceReferenceDate, std::memory_order_acq_rel)) {
            RunLoop::wakeUpAll();
            return;
        }
    }
}

} // namespace plat
