#include "platform/ui/Responder.h"

namespace plat {

QUOR_DEFINE_CLASS(Responder, "NSResponder")

bool Responder::performIfResponds(const Sel& selector, const Value& argument)
{
    if (!respondsToSelector(selector)) return false;
    Ref<Object> keep(this);
    if (selector.argumentCount() == 0)
        perform(selector);
    else
        perform(selector, argument);
    return true;
}

void Responder::doCommandBySelector(const Sel& selector)
{
    if (performIfResponds(selector, Value(static_cast<const Object*>(nullptr)))) return;
    if (next_) next_->doCommandBySelector(selector);
}

bool Responder::tryToPerformWith(const Sel& selector, const Value& argument)
{
    if (performIfResponds(selector, argument)) return true;
    return next_ ? next_->tryToPerformWith(selector, argument) : false;
}

} // namespace plat
