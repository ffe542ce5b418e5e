// Moving and hiding the pointer from code, as a presentation does when it places the pointer over
// an object or hides it while it plays. The place is in the screens' global coordinates (Screen.h: origin at the lower
// left of the first screen, y up), the same ones Event::mouseLocation answers, so a move followed by a reading gives
// the place back.
//
//   movePointerTo(window->convertBaseToScreen(Point(20, 20)));
//
// Main-thread only.
#pragma once

#include "platform/runtime/Geometry.h"

namespace plat {

// Moves the default seat's pointer to `location` on the screen that holds it (the nearest
// screen when none does: the display server keeps the pointer on a monitor). Answers false when
// there is no display or no pointer to move, and for a place that is not a number (NaN,
// infinities), which moves nothing.
bool movePointerTo(Point location);

// Hides the pointer over this application's windows (a blank cursor), or shows it again with the
// current cursor. One request among Cursor's hide requests: hiding twice is undone by one showing,
// and a hiding of other code stays in force. Answers false when there is no display (the request
// is kept and shows once windows do).
bool setPointerHidden(bool hidden);
// Whether setPointerHidden(true) is in force.
bool pointerIsHidden();

} // namespace plat
