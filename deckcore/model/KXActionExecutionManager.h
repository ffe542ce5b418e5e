// Stand-in for the action engine's execution manager with the least that the document's
// commands need of it: the switch that keeps the current card's leave actions from running
// (consulted when a card is left). The action engine replaces this class under the same name.
#pragma once

#include "platform/runtime/Class.h"

class KXActionExecutionManager : public plat::Object {
    QUOR_OBJECT(KXActionExecutionManager, plat::Object)
public:
    KXActionExecutionManager() = default;

    bool isLeaveActionsDisabled() const { return leaveActionsDisabled_; }
    void setLeaveActionsDisabled(bool flag) { leaveActionsDisabled_ = flag; }

protected:
    ~KXActionExecutionManager() override = default;

private:
    bool leaveActionsDisabled_ = false;
};
