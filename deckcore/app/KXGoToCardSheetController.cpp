#include "deckcore/app/KXGoToCardSheetController.h"

#include "deckcore/app/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"

#include <algorithm>
#include <cctype>
#include <charconv>

QUOR_DEFINE_CLASS(KXGoToSpecificCardController, "KXGoToSpecificCardController")

namespace {

std::string folded(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

plat::Ref<KXGoToSpecificCardController> KXGoToSpecificCardController::initWithDelegateCardCountCardIndexContext(
    KXGoToSpecificCardControllerDelegate* delegate, size_t count, size_t index, plat::Object* context)
{
    auto controller = plat::make<KXGoToSpecificCardController>();
    controller->delegate_ = delegate;
    controller->cardCount_ = count;
    controller->cardIndex_ = index;
    controller->context_ = context;
    return controller;
}

void KXGoToSpecificCardController::runModalForWindow(plat::Object* window)
{
    window_ = window;
    running_ = true;
}

bool KXGoToSpecificCardController::answerWithText(const std::string& text)
{
    if (!running_) return false;
    plat::Ref<KXGoToSpecificCardController> keep(this);
    running_ = false;
    size_t index = NotFound;
    if (delegate_) {
        const std::vector<std::string> titles = delegate_->cardTitlesForGoToSpecificCardController(this);
        const std::string wanted = folded(text);
        for (size_t n = 0; n < titles.size() && index == NotFound; ++n)
            if (folded(titles[n]) == wanted) index = n;
    }
    if (index == NotFound) {
        size_t number = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec == std::errc() && end == text.data() + text.size() && number >= 1 && number <= cardCount_)
            index = number - 1;
    }
    if (index == NotFound) {
        auto alert = plat::make<KXAlert>();
        alert->setMessageText(KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
            "Cannot find card", "", "Alerts"));
        alert->runModal();
    }
    if (delegate_) delegate_->goToSpecificCardControllerGoToCardAtIndexContext(this, index, context_.get());
    return true;
}

bool KXGoToSpecificCardController::cancel()
{
    if (!running_) return false;
    running_ = false;
    return true;
}
