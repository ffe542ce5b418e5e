#include "deckcore/player/KXPlayerNavigationController.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/app/KXAlert.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXNavigationOperation.h"
#include "deckcore/player/KXPresentationSync.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/NotificationCenter.h"

#include <cstdio>
#include <filesystem>

QUOR_DEFINE_CLASS(KXPlayerNavigationController, "KXPlayerNavigationController")

struct KXPlayerNavigationController::Impl {
    plat::Ref<KXNavigationOperation> operation;
    plat::Ref<KXPresentationSync> sync;
    plat::WeakRef<KXActionExecutionContext> context;
    // The running operation leads to the card already shown.
    bool goOnTheSameCard = false;
};

namespace {

std::string alertsText(const char* key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "Alerts");
}

// The document's file as a URL, the form operations name stacks in; empty for a document never
// saved.
std::string documentURL(KXDocument* document)
{
    return document && !document->filePath().empty() ? KXFileURLWithPath(document->filePath()) : std::string();
}

} // namespace

plat::Ref<KXPlayerNavigationController> KXPlayerNavigationController::initWithDocument(KXDocument* document)
{
    auto controller = plat::make<KXPlayerNavigationController>();
    controller->setDocument(document);
    return controller;
}

KXPlayerNavigationController::KXPlayerNavigationController()
    : impl_(std::make_unique<Impl>())
{
}

KXPlayerNavigationController::~KXPlayerNavigationController()
{
    if (impl_->sync) {
        impl_->sync->setDataSource(nullptr);
        impl_->sync->setDelegate(nullptr);
    }
}

KXNavigationOperation* KXPlayerNavigationController::currentNavigationOperation() const
{
    return impl_->operation.get();
}

KXPresentationSync* KXPlayerNavigationController::presentationSync() const
{
    if (!impl_->sync) {
        auto* self = const_cast<KXPlayerNavigationController*>(this);
        impl_->sync = plat::make<KXPresentationSync>();
        impl_->sync->setDataSource(self);
        impl_->sync->setDelegate(self);
    }
    return impl_->sync.get();
}

KXHistoryStack* KXPlayerNavigationController::historyStack() const { return KXHistoryStack::sharedHistoryStack(); }

KXActionExecutionContext* KXPlayerNavigationController::actionExecutionContext() const
{
    // One given by a test or an action first, else the document's own.
    if (impl_->context) return impl_->context.get();
    return document() ? document()->actionExecutionContext() : nullptr;
}

void KXPlayerNavigationController::setActionExecutionContext(KXActionExecutionContext* context)
{
    impl_->context = context;
}

KXActionExecutionManager* KXPlayerNavigationController::actionExecutionManager() const
{
    return document() ? document()->actionExecutionManager() : nullptr;
}

KXStack* KXPlayerNavigationController::currentStack() const
{
    return document() ? document()->existingStack() : nullptr;
}
KXCard* KXPlayerNavigationController::currentCard() const { return document() ? document()->currentCard() : nullptr; }

// MARK: The operation's life

bool KXPlayerNavigationController::startNavigationOperation(KXNavigationOperation* operation)
{
    if (!operation) return false;
    plat::Ref<KXNavigationOperation> keep(operation);
    KXPresentationSync* sync = presentationSync();
    if (impl_->operation && impl_->operation->stage() == 1) {
        // Still waiting for the leave actions: the new request takes its place, and ending the
        // presentation stops those actions, whose end lets the new operation go on.
        operation->setStage(1);
        impl_->operation = operation;
        const std::string& url = operation->destinationStackURL();
        if (!url.empty() && url != documentURL(document())) sync->willGoToStack();
        sync->endPresentation();
        return true;
    }
    if (impl_->operation) return false;
    impl_->operation = operation;
    continueNavigationOperation(operation);
    return true;
}

void KXPlayerNavigationController::continueNavigationOperation(KXNavigationOperation* operation)
{
    if (!operation) return;
    plat::Ref<KXNavigationOperation> keep(operation);
    KXPresentationSync* sync = presentationSync();
    switch (operation->stage()) {
    case 0: {
        operation->setStage(1);
        const std::string& url = operation->destinationStackURL();
        if ((!url.empty() && url != documentURL(document())) || operation->shouldOpenUntitledDocument())
            sync->willGoToStack();
        sync->willGoToCard();
        sync->requestNavigationOperation();
        break;
    }
    case 2:
        // Nothing asks about saving here.
        operation->setStage(7);
        continueNavigationOperation(operation);
        break;
    case 7:
        // No other window shows the destination.
        operation->setStage(11);
        continueNavigationOperation(operation);
        break;
    case 11:
        moveAtStage11(operation);
        break;
    case 13:
        recycleCurrentNavigationOperation(true);
        break;
    case 14:
        sync->navigationOperationCancelled();
        recycleCurrentNavigationOperation(false);
        break;
    default:
        // Waiting for an answer from outside (the leave actions, the card change).
        break;
    }
}

void KXPlayerNavigationController::moveAtStage11(KXNavigationOperation* operation)
{
    KXDocument* document = this->document();
    KXPresentationSync* sync = presentationSync();
    if (KXActionExecutionContext* context = actionExecutionContext()) context->forceLeaveLimitedMode();
    KXStack* stack = currentStack();
    if (!document || !stack || operation->shouldOpenUntitledDocument()) {
        cancelNavigationOperation(operation);
        return;
    }
    const std::string& url = operation->destinationStackURL();
    const bool staysInStack = operation->destinationStack() == stack || (!url.empty() && url == documentURL(document))
        || (!operation->destinationStack() && url.empty());
    if (!staysInStack) {
        std::fprintf(stderr, "KXPlayerNavigationController: another stack (%s) cannot be opened yet\n", url.c_str());
        cancelNavigationOperation(operation);
        return;
    }

    // The history: the card being left, unless it is gone from its stack.
    operation->setSourceStackURL(documentURL(document));
    if (KXCard* current = currentCard()) {
        if (current->quorParent())
            historyStack()->pushCardWithTransition(current, operation->transition());
        else
            historyStack()->removeCardWithUIDInStack(current->quorUID(), stack);
    }

    KXCard* source = operation->sourceCard() ? operation->sourceCard() : currentCard();
    KXCard* destination = destinationCardInStackFromNavigationOperation(stack, operation);
    impl_->goOnTheSameCard = destination && destination == source;
    if (!impl_->goOnTheSameCard && source) sync->willLeaveCard(source);
    if (!destination) {
        auto alert = plat::make<KXAlert>();
        alert->setMessageText(alertsText("Cannot find card"));
        alert->setInformativeText(alertsText("The card this button should lead to may have been removed or renamed."));
        alert->runModal();
        cancelNavigationOperation(operation);
        return;
    }
    plat::Ref<KXCard> reached(destination);
    operation->setDestinationCard(destination);
    operation->setDestinationStack(stack);
    if (KXActionExecutionContext* context = actionExecutionContext()) context->setTransitionPlaying(true);
    if (!impl_->goOnTheSameCard) sync->willArriveCard(destination);
    operation->setStage(12);
    // The player view's change: no transition is shown headless, so the card changes at once
    // and the change has ended.
    document->setCurrentCard(destination);
    finishNavigationOperation(operation);
}

void KXPlayerNavigationController::finishNavigationOperation(KXNavigationOperation* operation)
{
    if (!operation || operation != impl_->operation.get()) return;
    plat::Ref<KXNavigationOperation> keep(operation);
    plat::Ref<KXPresentationSync> sync(presentationSync());
    // One will-change and one did-change notice around the silent stage 13 and the recycling.
    operation->willChangeStage();
    operation->setStagePostNotification(13, false);
    continueNavigationOperation(operation);
    operation->didChangeStage();
    sync->navigationOperationCompleted();
    KXCard* source = operation->sourceCard();
    KXCard* destination = operation->destinationCard();
    if (impl_->goOnTheSameCard && source) sync->willLeaveCard(source);
    if (source) sync->didLeaveCard(source);
    if (impl_->goOnTheSameCard && destination) sync->willArriveCard(destination);
    if (destination) {
        sync->didArriveCard(destination);
        sync->didFinishArrivingCard(destination);
    }
    sync->didFinishNavigation();
}

void KXPlayerNavigationController::cancelNavigationOperation(KXNavigationOperation* operation)
{
    if (!operation) return;
    plat::Ref<KXNavigationOperation> keep(operation);
    operation->setStage(14);
    if (operation == impl_->operation.get()) continueNavigationOperation(operation);
}

void KXPlayerNavigationController::interruptAllNavigationOperations()
{
    if (impl_->operation) cancelNavigationOperation(impl_->operation.get());
    KXNavigationController::interruptAllNavigationOperations();
}

void KXPlayerNavigationController::recycleCurrentNavigationOperation(bool)
{
    if (KXActionExecutionContext* context = actionExecutionContext()) context->setTransitionPlaying(false);
    plat::Ref<KXNavigationOperation> operation = std::move(impl_->operation);
    impl_->operation = nullptr;
    plat::Value info;
    if (operation) {
        plat::Dictionary dictionary;
        dictionary.set(KXNavigationOperationKey, plat::Value(plat::Ref<plat::Object>(operation)));
        info = plat::Value(std::move(dictionary));
    }
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXNavigationControllerDidFinishNavigationOperationNotification, this, std::move(info));
}

void KXPlayerNavigationController::readyToPerformNavigationOperation(KXPresentationSync*)
{
    if (plat::Ref<KXNavigationOperation> operation = impl_->operation) {
        operation->setStage(2);
        continueNavigationOperation(operation.get());
    }
}

// MARK: Checks

KXCard* KXPlayerNavigationController::destinationCardInStackFromNavigationOperation(
    KXStack* stack, KXNavigationOperation* operation)
{
    if (!stack || !operation) return nullptr;
    if (KXUID* uid = operation->destinationCardUID()) return plat::objectCast<KXCard>(stack->childWithUID(uid));
    if (operation->destinationCardIndex() != KXNavigationOperationNotGiven) {
        // An index beyond the stack's cards finds no card rather than failing.
        const int64_t index = operation->destinationCardIndex();
        if (index < 0 || uint64_t(index) >= stack->quorCount()) return nullptr;
        return plat::objectCast<KXCard>(stack->quorChildAtIndex(size_t(index)));
    }
    if (operation->destinationCardIdOldFileFormat() != KXNavigationOperationNotGiven)
        for (const auto& child : stack->quorChildren())
            if (auto* card = plat::objectCast<KXCard>(child.get());
                card && card->cardIdOldFileFormat() == operation->destinationCardIdOldFileFormat())
                return card;
    return nullptr;
}

bool KXPlayerNavigationController::canPerformNavigationOperation(KXNavigationOperation* operation)
{
    KXDocument* document = this->document();
    if (!operation || !document) return false;
    KXStack* stack = currentStack();
    KXCard* current = currentCard();
    const std::string& url = operation->destinationStackURL();
    if (!url.empty() && url == documentURL(document)) {
        if (!current) return true;
        if (operation->destinationCardUID()) return !KXSameUID(operation->destinationCardUID(), current->quorUID());
        if (operation->destinationCardIndex() != KXNavigationOperationNotGiven)
            return operation->destinationCardIndex() != int64_t(current->quorIndex());
        return operation->destinationCardIdOldFileFormat() != current->cardIdOldFileFormat();
    }
    if (!url.empty()) {
        std::error_code error;
        const std::string path = KXPathOfFileURL(url);
        return !path.empty() && std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error);
    }
    if (KXStack* destination = operation->destinationStack())
        return operation->destinationCardUID() && destination->childWithUID(operation->destinationCardUID());
    if (operation->shouldOpenUntitledDocument()) return true;
    const int64_t count = stack ? int64_t(stack->quorCount()) : 0;
    const int64_t index = operation->destinationCardIndex();
    if (!current || (count != 0 && index >= -1 && index <= count)) return true;
    if (operation->destinationCardUID() && stack && stack->childWithUID(operation->destinationCardUID())) return true;
    const int64_t old = operation->destinationCardIdOldFileFormat();
    return old != 0 && old != KXNavigationOperationNotGiven;
}

bool KXPlayerNavigationController::canGoBackInHistory()
{
    plat::Ref<KXNavigationOperation> operation = historyStack()->createBackNavigationOperationWithTransition(nullptr);
    return operation && canPerformNavigationOperation(operation.get());
}

bool KXPlayerNavigationController::canGoForwardInHistory()
{
    plat::Ref<KXNavigationOperation> operation
        = historyStack()->createForwardNavigationOperationWithTransition(nullptr);
    return operation && canPerformNavigationOperation(operation.get());
}
