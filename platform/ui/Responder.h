// The responder chain: objects that receive commands by name and pass what they do not handle
// to their next responder. Views, windows and controllers derive from it.
#pragma once

#include "platform/runtime/Class.h"

namespace plat {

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

private:
    // Performs `selector` here (with `argument` when it takes one) when this responder has it.
    bool performIfResponds(const Sel& selector, const Value& argument);

    Responder* next_ = nullptr;
};

} // namespace plat
