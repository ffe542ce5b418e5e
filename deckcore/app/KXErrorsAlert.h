// The alert panel with a list of problems under it: script error infos or plain texts, one
// entry each (KXErrorsAlertView), collapsed behind a disclosure button titled with their number.
// It shows the application's icon and runs as any alert (runModal, or as a sheet).
//
//   auto alert = plat::make<KXErrorsAlert>();
//   alert->setMessageText(...);
//   alert->setScriptErrorsIsSimpleView({ plat::Value("First problem"), plat::Value("Second") }, true);
//   alert->runModal();
//
// Main thread only.
#pragma once

#include "deckcore/util/interface/KXAlert.h"

#include <vector>

class KXErrorsAlertView;

class KXErrorsAlert : public KXAlert {
    QUOR_OBJECT(KXErrorsAlert, KXAlert)
public:
    KXErrorsAlert();

    void setScriptErrors(const std::vector<plat::Value>& errors);
    const std::vector<plat::Value>& scriptErrors() const;
    // Sets the form first, then the entries.
    void setScriptErrorsIsSimpleView(const std::vector<plat::Value>& errors, bool simple);
    KXErrorsAlertView* errorsView() const { return errorsView_.get(); }

protected:
    ~KXErrorsAlert() override;

private:
    plat::Ref<KXErrorsAlertView> errorsView_;
};
