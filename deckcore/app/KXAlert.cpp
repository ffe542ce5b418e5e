/*
 * Keeps an alert's texts and buttons and hands the showing of it to a presenter. Both ways of
 * running it first make sure there is a button, then go through the installed presenter or, when
 * none is installed, through one that logs the alert and answers its first button at once. Titles
 * and tags lie in two parallel lists, so one index finds both.
 */
#include "deckcore/app/KXAlert.h"

#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/runtime/Format.h"

#include <atomic>

QUOR_DEFINE_CLASS(KXAlert, "KXAlert")

namespace {

// Without an interface layer: the alert goes to the log and its first button is taken.
class LoggingPresenter final : public KXAlertPresenter {
public:
    int runModal(KXAlert& alert) override
    {
        report(alert);
        return alert.returnCodeForButtonAtIndex(0);
    }
    void beginSheet(KXAlert& alert, plat::Object*, std::function<void(int)> didEnd) override
    {
        report(alert);
        didEnd(alert.returnCodeForButtonAtIndex(0));
    }

private:
    static void report(const KXAlert& alert)
    {
        std::string buttons;
        for (const std::string& title : alert.buttonTitles()) buttons += (buttons.empty() ? "" : ", ") + title;
        plat::log("Alert: " + alert.messageText()
            + (alert.informativeText().empty() ? std::string() : " (" + alert.informativeText() + ")") + " [" + buttons
            + "] answered with the first button");
    }
};

LoggingPresenter& loggingPresenter()
{
    // Made on first use and never deleted, so the pointer stays good even for an alert run while
    // statics are being destroyed.
    static LoggingPresenter* presenter = new LoggingPresenter();
    return *presenter;
}

std::atomic<KXAlertPresenter*> installed { nullptr };

} // namespace

KXAlertPresenter* KXAlert::presenter()
{
    KXAlertPresenter* p = installed.load(std::memory_order_acquire);
    return p ? p : &loggingPresenter();
}

KXAlertPresenter* KXAlert::setPresenter(KXAlertPresenter* presenter)
{
    KXAlertPresenter* previous = installed.exchange(presenter, std::memory_order_acq_rel);
    return previous ? previous : &loggingPresenter();
}

void KXAlert::addButtonWithTitle(const std::string& title)
{
    if (buttons_.size() >= 3) return;
    buttons_.push_back(title);
    // The empty tag keeps tags_ in step with buttons_: with an untagged first button and a second
    // tagged 7, index 0 answers 1000 and index 1 answers 7.
    tags_.emplace_back();
}

void KXAlert::addButtonWithTitleTag(const std::string& title, int tag)
{
    if (buttons_.size() >= 3) return;
    buttons_.push_back(title);
    tags_.emplace_back(tag);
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
    // The callback holds its own reference, because a presenter may call it long after this
    // function and its local one are gone.
    presenter()->beginSheet(*this, window, [keep, didEnd = std::move(didEnd)](int code) {
        if (didEnd) didEnd(*keep, code);
    });
}
