#include "platform/ui/ScreenMetrics.h"

namespace plat {

namespace {

ScreenMetricsProvider& provider()
{
    static ScreenMetricsProvider* installed = new ScreenMetricsProvider();
    return *installed;
}

} // namespace

void setScreenMetricsProvider(ScreenMetricsProvider newProvider) { provider() = std::move(newProvider); }

ScreenMetrics currentScreenMetrics()
{
    if (!provider()) return {};
    return provider()();
}

} // namespace plat
