#include "platform/ui/ScreenMetrics.h"

#include <mutex>
#include <utility>

namespace plat {

namespace {

// The window layer replaces the provider at every screen change on the main thread while
// drawing threads read the metrics: both go through the lock.
struct InstalledProvider {
    std::mutex mutex;
    ScreenMetricsProvider provider;
};

InstalledProvider& installed()
{
    static InstalledProvider* installed = new InstalledProvider();
    return *installed;
}

} // namespace

void setScreenMetricsProvider(ScreenMetricsProvider newProvider)
{
    InstalledProvider& i = installed();
    ScreenMetricsProvider old;
    {
        std::lock_guard lock(i.mutex);
        old = std::exchange(i.provider, std::move(newProvider));
    }
    // The old one (and what it captured) goes outside the lock.
}

ScreenMetricsProvider screenMetricsProvider()
{
    InstalledProvider& i = installed();
    std::lock_guard lock(i.mutex);
    return i.provider;
}

ScreenMetrics currentScreenMetrics()
{
    ScreenMetricsProvider provider;
    {
        InstalledProvider& i = installed();
        std::lock_guard lock(i.mutex);
        provider = i.provider;
    }
    // Called unlocked: a provider may itself install another one.
    if (!provider) return {};
    return provider();
}

} // namespace plat
