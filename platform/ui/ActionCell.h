// A cell that sends a command: an action and a target, as a control has them, for cells worked
// by code that tracks the mouse itself (a bar drawn into a card, not a view of its own).
//
//   cell->setTarget(bar);
//   cell->setAction(plat::Sel("onSlide:"));
//   cell->sendAction();      // bar->onSlide(cell), through Application::sendAction
//
// Main thread only.
#pragma once

#include "platform/runtime/Sel.h"
#include "platform/ui/Cell.h"

namespace plat {

class ActionCell : public Cell {
    QUOR_OBJECT(ActionCell, Cell)
public:
    ActionCell() = default;

    // Not retained; null sends the action to the first target that responds.
    Object* target() const { return target_.get(); }
    void setTarget(Object* target) { target_ = target; }
    const Sel& action() const { return action_; }
    void setAction(Sel action) { action_ = std::move(action); }

    // Sends the action with this cell as sender (Application::sendAction); answers whether a
    // target performed it. A disabled cell, or one without an action, sends nothing.
    bool sendAction();

protected:
    ~ActionCell() override = default;
    // Copies the target and the action into `cell` (with the base settings).
    void copyActionSettingsTo(ActionCell& cell) const;

private:
    WeakRef<Object> target_;
    Sel action_;
};

} // namespace plat
