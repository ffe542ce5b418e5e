/*
 * Makes a KXErrorsAlertView the alert's custom view and passes the entries on to it; the alert
 * keeps no copy of its own.
 */
#include "deckcore/app/KXErrorsAlert.h"

#include "deckcore/app/KXErrorsAlertView.h"

QUOR_DEFINE_CLASS(KXErrorsAlert, "KXErrorsAlert")

KXErrorsAlert::KXErrorsAlert()
{
    errorsView_ = KXErrorsAlertView::create();
    setCustomView(errorsView_.get());
    if (plat::Ref<plat::PlatformImage> icon = applicationIcon()) setIcon(icon.get());
}

KXErrorsAlert::~KXErrorsAlert() = default;

void KXErrorsAlert::setScriptErrors(const std::vector<plat::Value>& errors) { errorsView_->setScriptErrors(errors); }

const std::vector<plat::Value>& KXErrorsAlert::scriptErrors() const { return errorsView_->scriptErrors(); }

void KXErrorsAlert::setScriptErrorsIsSimpleView(const std::vector<plat::Value>& errors, bool simple)
{
    // Set before the entries because setScriptErrors is what rebuilds the text.
    errorsView_->setSimpleView(simple);
    errorsView_->setScriptErrors(errors);
}
