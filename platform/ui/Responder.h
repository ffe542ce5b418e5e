// The responder chain: objects that receive commands by name and pass what they do not handle
// to their next responder. Views, windows and controllers derive from it.
#pragma once

#include "platform/runtime/Class.h"

#include <string>
#include <vector>

namespace plat {

class Event;

class Responder : public Object {
    QUOR_OBJECT(Responder, Object)
public:
    // Not retained: the chain follows the view and window hierarchy.
    Responder* nextResponder() const { return next_; }
    void setNextResponder(Responder* next) { next_ = next; }

    // Runs the command when this responder has a method of that name, else passes it down the
    // chain; a command nobody handles does nothing.
    virtual void doCommandBySelector(const Sel& selector);
    // Performs `selector` with `argument` on the first responder of the chain that has it.
    // Answers whether one did.
    virtual bool tryToPerformWith(const Sel& selector, const Value& argument);
    // Whether the command may be chosen now (menu items, buttons, keys that stand for commands).
    // Asked of the object that would perform it; yes unless a responder knows better.
    virtual bool validateUserInterfaceItem(const Sel& action);

    // The standard interpretation of key-down events: each becomes a command by the system's key
    // bindings (Return insertNewline:, Tab insertTab:, Backspace deleteBackward:, the arrows
    // moveUp: ... and with Shift moveUpAndModifySelection: ..., Escape cancelOperation:, ...),
    // sent to doCommandBySelector, or, for a key that gives text without Command or Control, its
    // characters sent to insertText. Other keys give nothing.
    void interpretKeyEvents(const std::vector<Event*>& events);
    // The command a key-down event stands for by the system's key bindings, or null.
    static Sel standardCommandForKeyEvent(const Event* event);
    // Passes the text to the next responder; the end of the chain drops it.
    virtual void insertText(const std::string& text);

    // Events: each passes the event to the next responder unless overridden; the end of the
    // chain drops it.
    virtual void mouseDown(Event* event);
    virtual void mouseUp(Event* event);
    virtual void mouseDragged(Event* event);
    virtual void mouseMoved(Event* event);
    virtual void rightMouseDown(Event* event);
    virtual void rightMouseUp(Event* event);
    virtual void otherMouseDown(Event* event);
    virtual void otherMouseUp(Event* event);
    virtual void scrollWheel(Event* event);
    // The pointer crossed a tracking rectangle (the event names its tag and user data).
    virtual void mouseEntered(Event* event);
    virtual void mouseExited(Event* event);
    virtual void keyDown(Event* event);
    virtual void keyUp(Event* event);
    virtual void flagsChanged(Event* event);
    // Trackpad gestures and touches, passed on the same way.
    virtual void magnifyWithEvent(Event* event);
    virtual void rotateWithEvent(Event* event);
    virtual void swipeWithEvent(Event* event);
    virtual void beginGestureWithEvent(Event* event);
    virtual void endGestureWithEvent(Event* event);
    virtual void touchesBeganWithEvent(Event* event);
    virtual void touchesMovedWithEvent(Event* event);
    virtual void touchesEndedWithEvent(Event* event);
    virtual void touchesCancelledWithEvent(Event* event);

private:
    // Performs `selector` here (with `argument` when it takes one) when this responder has it.
    bool performIfResponds(const Sel& selector, const Value& argument);

    Responder* next_ = nullptr;
};

} // namespace plat
