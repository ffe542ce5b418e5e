/*
 * Stands in for real alert windows by copying each alert's contents into a list and taking answers
 * from queues. Modal runs consume scripted codes, while sheets wait, oldest first, with their
 * button codes and end handler.
 */
#include "deckcore/app/KXScriptedAlertPresenter.h"

namespace {

std::vector<int> codesOf(const KXAlert& alert)
{
    std::vector<int> codes;
    for (size_t i = 0; i < alert.buttonTitles().size(); ++i) codes.push_back(alert.returnCodeForButtonAtIndex(i));
    return codes;
}

} // namespace

void KXScriptedAlertPresenter::record(const KXAlert& alert, bool sheet, plat::Object* window)
{
    shown_.push_back({ alert.messageText(), alert.informativeText(), alert.buttonTitles(), codesOf(alert),
        alert.alertStyle(), alert.iconPath(), sheet, window });
}

int KXScriptedAlertPresenter::runModal(KXAlert& alert)
{
    record(alert, false, nullptr);
    if (answers_.empty()) return alert.returnCodeForButtonAtIndex(0);
    int code = answers_.front();
    answers_.pop_front();
    return code;
}

void KXScriptedAlertPresenter::beginSheet(KXAlert& alert, plat::Object* window, std::function<void(int)> didEnd)
{
    record(alert, true, window);
    // The codes are taken now, so a later change to the alert does not alter what
    // pressSheetButton() answers.
    sheets_.emplace_back(codesOf(alert), std::move(didEnd));
}

bool KXScriptedAlertPresenter::endSheet(int returnCode)
{
    if (sheets_.empty()) return false;
    // The handler is moved out and its sheet removed before the call, so a handler that opens or
    // ends another sheet finds the queue already up to date.
    auto didEnd = std::move(sheets_.front().second);
    sheets_.pop_front();
    if (didEnd) didEnd(returnCode);
    return true;
}

bool KXScriptedAlertPresenter::pressSheetButton(size_t index)
{
    if (sheets_.empty() || index >= sheets_.front().first.size()) return false;
    return endSheet(sheets_.front().first[index]);
}
