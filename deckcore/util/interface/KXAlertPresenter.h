// How alerts reach the user. The window-based presenter of the interface layer shows them as
// panels and sheets; until one is installed, alerts are written to the log and answered with
// their first button. Tests install a scripted presenter (KXScriptedAlertPresenter).
#pragma once

#include "platform/runtime/Object.h"

#include <functional>

class KXAlert;

class KXAlertPresenter {
public:
    virtual ~KXAlertPresenter() = default;
    // Shows the alert modally and answers the button pressed: its tag when it has one, else
    // 1000 for the first button, 1001 the second, 1002 the third
    // (`KXAlert::returnCodeForButtonAtIndex`).
    virtual int runModal(KXAlert& alert) = 0;
    // Shows the alert as a sheet on `window` and returns at once; `didEnd` runs with the button's
    // code (as for `runModal`) when a button closes it (possibly before `beginSheet` returns).
    virtual void beginSheet(KXAlert& alert, plat::Object* window, std::function<void(int returnCode)> didEnd) = 0;
};
