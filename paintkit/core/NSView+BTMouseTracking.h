// The modal mouse-tracking loop of the tools: while the button is down, a tool's mouse-down
// handler stays in this loop, which pulls the window's events (EventQueue.h) until the release
// and hands them to a tracker (BTMouseTracker.h).
//
//   bool MyTool::mouseDown(plat::Event* event)
//   {
//       BT_trackMouseWithEventTracker(view(), event, this);   // returns at the release
//       return true;
//   }
//
// Runs of queued drags are merged so that a slow tracker sees only the newest position; a drag
// the tracker lets autoscroll keeps scrolling the view every 0.1 s while the pointer rests; a
// start delay tells a quick click (haltWithMouseUpInView alone) from a drag.
//
// One loop runs at a time in the process: a loop started inside another takes over, and
// BT_abortMouseTracking from anywhere ends the running one after the event it is handling. A
// tracker that raises ends the loop: the loop's periodic events are stopped and its held
// autoscroll event dropped, the line "Exception was raised while tracking mouse. Tracking is
// aborted." and the exception are logged, and the exception goes on to the caller.
//
// Main thread only.
#pragma once

#include "paintkit/core/BTMouseTracker.h"
#include "platform/runtime/Object.h"

namespace plat {
class Event;
class View;
} // namespace plat

// The run-loop mode in which the loop looks ahead in the queue without taking events.
inline constexpr const char* BTEventQueueParsingRunLoopMode = "BTEventQueueParsingRunLoopMode";
// The start delay of BT_trackMouseWithEventTracker.
inline constexpr double BTDefaultMouseTrackingStartDelay = 0.3;

// +[NSView BT_mouseTrackingView]: the view whose loop runs, or null.
plat::View* BT_mouseTrackingView();
// The mouse-up event that ended tracking, or null when tracking was aborted. A zero delay starts
// tracking at once (trackMouseDownInView before any event is read).
plat::Ref<plat::Event> BT_trackMouseWithEventTrackerStartDelay(
    plat::View* view, plat::Event* mouseDown, BTMouseTracker* tracker, double startDelay);
plat::Ref<plat::Event> BT_trackMouseWithEventTracker(plat::View* view, plat::Event* mouseDown, BTMouseTracker* tracker);
// Ends whichever loop runs (the view does not matter), after the event it is handling.
void BT_abortMouseTracking(plat::View* view);
