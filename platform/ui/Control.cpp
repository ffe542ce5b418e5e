#include "platform/ui/Control.h"

#include "platform/ui/Application.h"

namespace plat {

QUOR_DEFINE_CLASS(Control, "NSControl")

void Control::setEnabled(bool enabled)
{
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    setNeedsDisplay(true);
}

bool Control::sendAction()
{
    if (!enabled_ || !action_) return false;
    return Application::shared()->sendAction(action_, target(), this);
}

} // namespace plat
