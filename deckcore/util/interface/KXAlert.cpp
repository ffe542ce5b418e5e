// What the alert holds and how a run reaches its presenter. The panel itself (its making, layout,
// runs and buttons) is KXAlertPanel.cpp.
#include "deckcore/util/interface/KXAlert.h"

#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/ui/Window.h"

#include <memory>

plat::Ref<KXAlert> KXAlert::alertWithMessageText(const std::string& message, const std::string& defaultButton,
    const std::string& alternateButton, const std::string& otherButton, const std::string& informativeText)
{
    auto alert = plat::make<KXAlert>();
    alert->setMessageText(message);
    alert->setInformativeText(informativeText);
    for (const std::string* title : { &defaultButton, &alternateButton, &otherButton }) {
        if (title->empty()) break;
        alert->addButtonWithTitle(*title);
    }
    return alert;
}

void KXAlert::addButtonWithTitle(const std::string& title)
{
    if (buttons_.size() >= 3) return;
    buttons_.push_back(title);
    tags_.emplace_back();
    if (panel_) setupButton(buttons_.size() - 1);
}

void KXAlert::addButtonWithTitleTag(const std::string& title, int tag)
{
    if (buttons_.size() >= 3) return;
    buttons_.push_back(title);
    tags_.emplace_back(tag);
    if (panel_) setupButton(buttons_.size() - 1);
}

int KXAlert::returnCodeForButtonAtIndex(size_t index) const
{
    if (index < tags_.size() && tags_[index]) return *tags_[index];
    return FirstButtonReturn + int(index);
}

void KXAlert::addDefaultButtonIfNeeded()
{
    if (buttons_.empty())
        addButtonWithTitle(
            KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable("OK", "", "Alerts"));
}

int KXAlert::runModal()
{
    addDefaultButtonIfNeeded();
    plat::Ref<KXAlert> keep(this);
    return presenter()->runModal(*this);
}

void KXAlert::beginSheetModalForWindow(plat::Object* window, std::function<void(KXAlert&, int)> didEnd)
{
    addDefaultButtonIfNeeded();
    plat::Ref<KXAlert> keep(this);
    presenter()->beginSheet(*this, window, [keep, didEnd = std::move(didEnd)](int code) {
        if (didEnd) didEnd(*keep, code);
    });
}

void KXAlert::beginSheetModalForWindowModalDelegateDidEndSelectorContextInfo(
    plat::Object* window, plat::Object* delegate, const plat::Sel& didEndSelector, plat::Value contextInfo)
{
    std::function<void(KXAlert&, int)> didEnd;
    // A delegate without a method of that name gets no call.
    if (delegate && !didEndSelector.isNull() && delegate->isa().respondsTo(didEndSelector)) {
        // The call keeps the delegate and the context until it is made; the alert goes in when
        // the sheet ends, so that the call does not keep the alert alive.
        auto call = std::make_shared<plat::Invocation>(delegate, didEndSelector,
            std::vector<plat::Value> { plat::Value(), plat::Value(), std::move(contextInfo) });
        didEnd = [call](KXAlert& alert, int code) {
            call->setArgument(0, plat::Value(&alert));
            call->setArgument(1, plat::Value(code));
            call->invoke();
        };
    }
    beginSheetModalForWindow(window, std::move(didEnd));
}
