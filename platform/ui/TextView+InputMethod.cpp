/*
 * A key press stops here without effect, while key releases, modifier changes and window moves go
 * on to View. The blink flag is merely stored, and the testing state is a default value whatever
 * the window.
 */
#include "platform/ui/Event.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TextViewPrivate.h"

namespace plat {

void TextView::keyDown(Event*) { }
void TextView::keyUp(Event* event) { View::keyUp(event); }
void TextView::flagsChanged(Event* event) { View::flagsChanged(event); }
void TextView::setInsertionPointBlinks(bool flag) { blinks_ = flag; }
void TextView::viewDidMoveToWindow() { View::viewDidMoveToWindow(); }

InputMethodStateForTesting inputMethodStateForTesting(const Window*) { return {}; }

} // namespace plat
