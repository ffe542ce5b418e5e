// A push button with a second command: a click with the Option key held (Alt under X11) sends
// the alternate action instead of the button's action, to the same target. A plain click, or an
// Option-click on a button without alternate action, sends the normal action.
//
// Main thread only.
#pragma once

#include "platform/ui/Button.h"

class KXAlternateClickButton : public plat::Button {
    QUOR_OBJECT(KXAlternateClickButton, plat::Button)
public:
    KXAlternateClickButton() = default;

    // Null for none.
    const plat::Sel& alternateAction() const { return alternateAction_; }
    void setAlternateAction(plat::Sel action) { alternateAction_ = std::move(action); }

    // A press inside the bounds with Option held makes the alternate action the button's action
    // for the tracking of this press; the button's own action comes back afterwards.
    void mouseDown(plat::Event* event) override;

protected:
    ~KXAlternateClickButton() override = default;

private:
    plat::Sel alternateAction_;
};
