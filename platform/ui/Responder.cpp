#include "platform/ui/Responder.h"

namespace plat {

QUOR_DEFINE_CLASS(Responder, "NSResponder")

void Responder::doCommandBySelector(const Sel& selector)
{
    if (respondsToSelector(selector)) {
        Ref<Object> keep(this);
        if (selector.argumentCount() == 0) perform(selector);
        else perform(selector, Value(static_cast<const Object*>(nullptr)));
        return;
    }
    if (next_) next_->doCommandBySelector(selector);
}

bool Responder::tryToPerformWith(const Sel& selector, const Value& argument)
{
    if (respondsToSelector(selector)) {
        Ref<Object> keep(this);
        if (selector.argumentCount() == 0) perform(selector);
        else perform(selector, argument);
        return true;
    }
    return next_ ? next_->tryToPerformWith(selector, argument) : false;
}

}  // namespace plat
