/*
 * Passes events, commands and text along a chain of responders linked by next_, until one takes
 * them or the chain ends and they are dropped. The event handlers here merely forward; a subclass
 * takes an event by overriding its handler, and calling the base handler sends it onward. Keys
 * become editing actions only through interpretKeyEvents, which asks standardCommandForKeyEvent
 * for a command and sends it with doCommandBySelector, or else hands the characters to insertText.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/Event.h"

#include <cstring>

namespace plat {

QUOR_DEFINE_CLASS(Responder, "NSResponder")

bool Responder::performIfResponds(const Sel& selector, const Value& argument)
{
    if (!respondsToSelector(selector)) return false;
    // The action may drop the last outside reference to this responder; the local one keeps it
    // alive until the call returns.
    Ref<Object> keep(this);
    if (selector.argumentCount() == 0)
        perform(selector);
    else
        perform(selector, argument);
    return true;
}

// The command carries a null sender. The search goes on through next_'s own doCommandBySelector,
// so an override further along gets its say, and a command nobody responds to ends silently.
void Responder::doCommandBySelector(const Sel& selector)
{
    if (performIfResponds(selector, Value(static_cast<const Object*>(nullptr)))) return;
    if (next_) next_->doCommandBySelector(selector);
}

// Unlike doCommandBySelector it passes the caller's argument and reports the outcome: false means
// that the chain ended without a taker.
bool Responder::tryToPerformWith(const Sel& selector, const Value& argument)
{
    if (performIfResponds(selector, argument)) return true;
    return next_ ? next_->tryToPerformWith(selector, argument) : false;
}

// Accepts every selector without asking next_; a subclass that wants an item disabled has to
// override this.
bool Responder::validateUserInterfaceItem(const Sel&) { return true; }

// This and the event handlers below hand the same event pointer to the next responder, and with no
// next_ they do nothing.
void Responder::mouseDown(Event* event)
{
    if (next_) next_->mouseDown(event);
}

void Responder::mouseUp(Event* event)
{
    if (next_) next_->mouseUp(event);
}

void Responder::mouseDragged(Event* event)
{
    if (next_) next_->mouseDragged(event);
}

void Responder::mouseMoved(Event* event)
{
    if (next_) next_->mouseMoved(event);
}

void Responder::rightMouseDown(Event* event)
{
    if (next_) next_->rightMouseDown(event);
}

void Responder::rightMouseUp(Event* event)
{
    if (next_) next_->rightMouseUp(event);
}

void Responder::otherMouseDown(Event* event)
{
    if (next_) next_->otherMouseDown(event);
}

void Responder::otherMouseUp(Event* event)
{
    if (next_) next_->otherMouseUp(event);
}

void Responder::scrollWheel(Event* event)
{
    if (next_) next_->scrollWheel(event);
}

void Responder::mouseEntered(Event* event)
{
    if (next_) next_->mouseEntered(event);
}

void Responder::mouseExited(Event* event)
{
    if (next_) next_->mouseExited(event);
}

// Keys are not interpreted here: a responder that wants commands and text has to override this and
// call interpretKeyEvents.
void Responder::keyDown(Event* event)
{
    if (next_) next_->keyDown(event);
}

void Responder::keyUp(Event* event)
{
    if (next_) next_->keyUp(event);
}

void Responder::flagsChanged(Event* event)
{
    if (next_) next_->flagsChanged(event);
}

void Responder::magnifyWithEvent(Event* event)
{
    if (next_) next_->magnifyWithEvent(event);
}

void Responder::rotateWithEvent(Event* event)
{
    if (next_) next_->rotateWithEvent(event);
}

void Responder::swipeWithEvent(Event* event)
{
    if (next_) next_->swipeWithEvent(event);
}

void Responder::beginGestureWithEvent(Event* event)
{
    if (next_) next_->beginGestureWithEvent(event);
}

void Responder::endGestureWithEvent(Event* event)
{
    if (next_) next_->endGestureWithEvent(event);
}

void Responder::touchesBeganWithEvent(Event* event)
{
    if (next_) next_->touchesBeganWithEvent(event);
}

void Responder::touchesMovedWithEvent(Event* event)
{
    if (next_) next_->touchesMovedWithEvent(event);
}

void Responder::touchesEndedWithEvent(Event* event)
{
    if (next_) next_->touchesEndedWithEvent(event);
}

void Responder::touchesCancelledWithEvent(Event* event)
{
    if (next_) next_->touchesCancelledWithEvent(event);
}

// MARK: The standard key interpretation

namespace {

// The first code point of UTF-8 text (0 for empty or malformed text).
uint32_t firstCodePoint(const std::string& text)
{
    if (text.empty()) return 0;
    auto b = static_cast<unsigned char>(text[0]);
    // The lead byte gives the number of bytes that follow: 0xxxxxxx none, 110xxxxx one, 1110xxxx
    // two, 11110xxx three. Another pattern, such as a stray continuation byte, gives -1 and so the
    // result 0.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || text.size() < size_t(extra) + 1) return 0;
    // The mask strips the length bits from the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. For EF 9C 80 the steps are 0xF, then 0x3DC, then 0xF700, which the command
    // table below matches.
    uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) c = (c << 6) | (static_cast<unsigned char>(text[size_t(i)]) & 0x3F);
    return c;
}

} // namespace

// Only the first code point of the characters and the modifiers decide. An empty Sel means "no
// command" and lets interpretKeyEvents try the key as text.
Sel Responder::standardCommandForKeyEvent(const Event* event)
{
    if (!event || event->type() != EventType::KeyDown) return Sel();
    const uint64_t flags = event->modifierFlags();
    const bool shift = flags & EventModifier::Shift;
    const bool command = flags & EventModifier::Command;
    const bool option = flags & EventModifier::Option;
    // Shift chooses the second name, which for the movement keys is the variant that extends the
    // selection.
    auto pick = [&](const char* plain, const char* shifted) { return Sel(shift && shifted ? shifted : plain); };
    switch (firstCodePoint(event->characters())) {
    case '\r':
    case 0x03:
        return Sel(option ? "insertNewlineIgnoringFieldEditor:" : "insertNewline:");
    case '\t':
        return pick("insertTab:", "insertBacktab:");
    case 0x19:
        return Sel("insertBacktab:");
    case 0x7F:
        return Sel(option ? "deleteWordBackward:" : "deleteBackward:");
    case 0xF728:
        return Sel(option ? "deleteWordForward:" : "deleteForward:");
    case 0x1B:
        return Sel("cancelOperation:");
    case 0xF700:
        // For the four movement keys Command is looked at first and Shift second, so both together
        // with 0xF702 give moveToLeftEndOfLineAndModifySelection:.
        return command ? pick("moveToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:")
                       : pick("moveUp:", "moveUpAndModifySelection:");
    case 0xF701:
        return command ? pick("moveToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:")
                       : pick("moveDown:", "moveDownAndModifySelection:");
    case 0xF702:
        return command ? pick("moveToLeftEndOfLine:", "moveToLeftEndOfLineAndModifySelection:")
                       : pick("moveLeft:", "moveLeftAndModifySelection:");
    case 0xF703:
        return command ? pick("moveToRightEndOfLine:", "moveToRightEndOfLineAndModifySelection:")
                       : pick("moveRight:", "moveRightAndModifySelection:");
    case 0xF729:
        return Sel("scrollToBeginningOfDocument:");
    case 0xF72B:
        return Sel("scrollToEndOfDocument:");
    case 0xF72C:
        return Sel("scrollPageUp:");
    case 0xF72D:
        return Sel("scrollPageDown:");
    case '.':
        // Without Command the full stop is no command and goes on to be inserted as text.
        return command ? Sel("cancelOperation:") : Sel();
    default:
        return Sel();
    }
}

void Responder::interpretKeyEvents(const std::vector<Event*>& events)
{
    // A command or inserted text may release this responder while later events in the list are
    // still to be handled.
    Ref<Object> keep(this);
    for (Event* event : events) {
        if (!event || event->type() != EventType::KeyDown) continue;
        // Commands come before the modifier test below; otherwise Command with an arrow or a full
        // stop would be thrown away there.
        if (Sel command = standardCommandForKeyEvent(event)) {
            doCommandBySelector(command);
            continue;
        }
        const uint64_t flags = event->modifierFlags();
        // Shortcuts that matched no command must not type their letter. Option is let through, so
        // characters typed with it are inserted.
        if (flags & (EventModifier::Command | EventModifier::Control)) continue;
        uint32_t c = firstCodePoint(event->characters());
        // Control characters and the function-key characters are no text.
        if (c < 0x20 || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF)) continue;
        insertText(event->characters());
    }
}

// Text travels the chain like an event: an editing responder overrides this, and without one the
// text is dropped.
void Responder::insertText(const std::string& text)
{
    if (next_) next_->insertText(text);
}

} // namespace plat
