/*
 * Hands a cell's stored action to the shared application, which resolves the target and performs
 * it, and copies both settings onto another cell after the base ones.
 */
#include "platform/ui/ActionCell.h"

#include "platform/ui/Application.h"

namespace plat {

QUOR_DEFINE_CLASS(
    ActionCell, "NSActionCell", [](Class& c) { c.setFactory([]() -> Object* { return new ActionCell(); }); })

bool ActionCell::sendAction()
{
    if (!isEnabled() || !action_) return false;
    return Application::shared()->sendAction(action_, target(), this);
}

void ActionCell::copyActionSettingsTo(ActionCell& cell) const
{
    copyBaseSettingsTo(cell);
    cell.target_ = target_;
    cell.action_ = action_;
}

} // namespace plat
