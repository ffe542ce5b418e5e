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

} // namespace plat
