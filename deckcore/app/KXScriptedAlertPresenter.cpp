#include "deckcore/app/KXScriptedAlertPresenter.h"

void KXScriptedAlertPresenter::record(const KXAlert& alert, bool sheet, plat::Object* window)
{
    shown_.push_back({ alert.messageText(), alert.informativeText(), alert.buttonTitles(), alert.alertStyle(),
        alert.iconPath(), sheet, window });
}

int KXScriptedAlertPresenter::runModal(KXAlert& alert)
{
    record(alert, false, nullptr);
    if (answers_.empty()) return KXAlert::FirstButtonReturn;
    int code = answers_.front();
    answers_.pop_front();
    return code;
}

void KXScriptedAlertPresenter::beginSheet(KXAlert& alert, plat::Object* window, std::function<void(int)> didEnd)
{
    record(alert, true, window);
    sheets_.push_back(std::move(didEnd));
}

bool KXScriptedAlertPresenter::endSheet(int returnCode)
{
    if (sheets_.empty()) return false;
    auto didEnd = std::move(sheets_.front());
    sheets_.pop_front();
    if (didEnd) didEnd(returnCode);
    return true;
}
