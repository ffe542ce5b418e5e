// The frames of the screens and the main screen's backing scale, as the drawing code that sizes
// caches needs them, without a window toolkit in its headers.
//
// The window layer installs a provider when it starts; tests install a fixed list. Without a
// provider there are no screens (an empty list) and the backing scale is 1.
//
//   plat::setScreenMetricsProvider([] { return plat::ScreenMetrics { { {0, 0, 1440, 900} }, 1 }; });
#pragma once

#include "platform/graphics/Geometry.h"

#include <functional>
#include <vector>

namespace plat {

struct ScreenMetrics {
    std::vector<Rect> frames; // the main screen first
    double backingScaleFactor = 1;
};

using ScreenMetricsProvider = std::function<ScreenMetrics()>;

// Replaces the provider (empty: none). Main thread; any thread may read the metrics meanwhile.
void setScreenMetricsProvider(ScreenMetricsProvider provider);
// The provider installed now (empty: none), so that a test can put it back.
ScreenMetricsProvider screenMetricsProvider();
ScreenMetrics currentScreenMetrics();

} // namespace plat
