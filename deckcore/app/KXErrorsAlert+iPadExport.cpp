// The tablet export shows what the tablet cannot carry as the errors alert's simple list.
#include "deckcore/app/KXErrorsAlert.h"
#include "deckcore/document/KXiPadExporter.h"

namespace {

plat::Ref<KXAlert> makeListAlert(const std::vector<std::string>& texts)
{
    auto alert = plat::make<KXErrorsAlert>();
    alert->setScriptErrorsIsSimpleView(std::vector<plat::Value>(texts.begin(), texts.end()), true);
    return alert;
}

const bool kListAlertInstalled = [] {
    KXSetiPadExportListAlertMaker(makeListAlert);
    return true;
}();

} // namespace
