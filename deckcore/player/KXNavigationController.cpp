#include "deckcore/player/KXNavigationController.h"

#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"

QUOR_DEFINE_CLASS(KXNavigationController, "KXNavigationController")

plat::Ref<KXNavigationController> KXNavigationController::initWithDocument(KXDocument* document)
{
    auto controller = plat::make<KXNavigationController>();
    controller->setDocument(document);
    return controller;
}

size_t KXNavigationController::cardCount() const
{
    KXStack* stack = document_ ? document_->existingStack() : nullptr;
    return stack ? stack->quorCount() : 0;
}

int64_t KXNavigationController::currentIndex() const
{
    KXStack* stack = document_ ? document_->existingStack() : nullptr;
    KXCard* card = document_ ? document_->currentCard() : nullptr;
    if (!stack || !card) return -1;
    size_t index = stack->indexOfQuorChild(card);
    return index < stack->quorCount() ? int64_t(index) : -1;
}

void KXNavigationController::record(const std::string& command, int64_t index)
{
    bool disabled = document_ && document_->actionExecutionManager()->isLeaveActionsDisabled();
    performed_.push_back({ command, disabled, index });
}

void KXNavigationController::goToIndex(const std::string& command, int64_t index, bool recordInHistory)
{
    KXStack* stack = document_ ? document_->existingStack() : nullptr;
    if (!stack || index < 0 || size_t(index) >= stack->quorCount()) return;
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(size_t(index)));
    if (!card) return;
    if (recordInHistory)
        if (KXCard* current = document_->currentCard(); current && current != card) {
            back_.emplace_back(current);
            forward_.clear();
        }
    record(command, index);
    document_->setCurrentCard(card);
}

bool KXNavigationController::performCommand(const plat::Sel& command, plat::Object*)
{
    const std::string& name = command.name();
    const int64_t count = int64_t(cardCount());
    const int64_t current = currentIndex();
    if (name == "goToHome:") {
        record(name, -1);
    } else if (name == "goToFirstCard:") {
        goToIndex(name, 0);
    } else if (name == "goToLastCard:") {
        goToIndex(name, count - 1);
    } else if (name == "goToNextCard:" || name == "advanceToNextCard:") {
        // The stand-in has no click actions to run, so advancing is going to the next card.
        if (count > 0) goToIndex(name, current + 1 < count ? current + 1 : 0);
    } else if (name == "goToPreviousCard:") {
        if (count > 0) goToIndex(name, current > 0 ? current - 1 : count - 1);
    } else if (name == "goBack:" || name == "goForward:") {
        auto& from = name == "goBack:" ? back_ : forward_;
        auto& to = name == "goBack:" ? forward_ : back_;
        while (!from.empty()) {
            plat::Ref<KXCard> card = from.back().lock();
            from.pop_back();
            KXStack* stack = document_ ? document_->existingStack() : nullptr;
            if (!card || !stack || card->quorParent() != stack) continue;
            if (KXCard* currentCard = document_->currentCard()) to.emplace_back(currentCard);
            goToIndex(name, int64_t(stack->indexOfQuorChild(card.get())), false);
            break;
        }
    } else {
        return false;
    }
    return true;
}

void KXNavigationController::goToCardAtIndexAllowGoToCurrent(int64_t index, bool allowGoToCurrent)
{
    const int64_t count = int64_t(cardCount());
    if (allowGoToCurrent) {
        if (index == -1) index = count - 1;
        if (index == count) index = 0;
    } else if (index == currentIndex()) {
        return;
    }
    goToIndex("goToCardAtIndex:allowGoToCurrent:", index);
}

bool KXNavigationController::canGoBack() const { return !back_.empty(); }
bool KXNavigationController::canGoForward() const { return !forward_.empty(); }

bool KXNavigationController::validateUserInterfaceItem(const plat::Sel& command) const
{
    if (operationRunning_) return false;
    const std::string& name = command.name();
    const size_t count = cardCount();
    if (name == "goBack:") return canGoBack();
    if (name == "goForward:") return canGoForward();
    // Next and previous wrap round, so any card can be reached once there are two.
    if (name == "goToNextCard:" || name == "goToPreviousCard:") return count > 1;
    if (name == "goToFirstCard:" || name == "goToLastCard:" || name == "goToSpecificCard:") return count > 0;
    return false;
}

bool KXNavigationController::startNavigationOperation(KXNavigationOperation*) { return false; }
void KXNavigationController::continueNavigationOperation(KXNavigationOperation*) { }
void KXNavigationController::cancelNavigationOperation(KXNavigationOperation*) { }
void KXNavigationController::finishNavigationOperation(KXNavigationOperation*) { }
void KXNavigationController::willBeClosedWithDocument(KXDocument*) { operationRunning_ = false; }
void KXNavigationController::goToHome(plat::Object* sender) { performCommand(plat::Sel("goToHome:"), sender); }
