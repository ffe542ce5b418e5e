// The windowing toolkit: GTK 3, started once on the main thread. Its events come in through the
// GLib context that the main run loop waits on, so they are handled in every run-loop mode and
// nothing else ever runs a GTK main loop.
#pragma once

#include "platform/ui/Application.h"

#include <functional>
#include <string>
#include <vector>

namespace plat {

// Starts the toolkit on the first call (main thread only) and answers whether a display could be
// opened; later calls answer the first one's result. Without a display everything that does not
// need a window (drawing, images, text) still works.
bool startToolkit();
// Whether startToolkit succeeded.
bool toolkitIsRunning();
// Sends what the toolkit has buffered to the display server and waits until the server has
// handled it, so that a test or a screen read sees the state just asked for.
void synchronizeWithDisplay();

// Sounds the display's bell (nothing without a display).
void beep();
// Tests: `handler` runs in place of the bell at each beep; an empty function restores the bell.
void setBeepHandlerForTesting(std::function<void()> handler);

} // namespace plat
