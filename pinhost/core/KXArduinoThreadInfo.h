// The board devices' blocking steps (waiting until the system has registered a new serial port;
// clearing a fresh line with a break and a flush) run each on a thread of its own, and hand their
// outcome back to the main run loop through a one-shot source, so that device state is only
// touched on the main thread.
#pragma once

#include "platform/runtime/Object.h"

#include <functional>

// Launches `worker` (answers whether it failed) on a new thread and runs `continuation` with
// that answer on the main run loop. The device stays alive until the continuation has run.
// Answers false, running nothing, when the hand-over cannot be set up.
bool KXArduinoLaunchThread(
    plat::Object* device, std::function<bool()> worker, std::function<void(bool failed)> continuation);

// The worker steps.
// Waits at most 10 s for the system's device registrations to settle; running out counts as done.
bool KXArduinoIOKitWait();
// A break of the default length, then both directions' queued data discarded.
bool KXArduinoPreventGarbage(int descriptor);
