#include "deckcore/player/KXHistoryStack.h"

#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXNavigationOperation.h"
#include "deckcore/transition/KXTransition.h"
#include "deckcore/util/errors/KXError.h"

QUOR_DEFINE_CLASS(KXHistoryItem, "KXHistoryItem")
QUOR_DEFINE_CLASS(KXHistoryStack, "KXHistoryStack")

namespace {

KXDocument* documentOfNode(KXNode* node) { return node ? dynamic_cast<KXDocument*>(node->support()) : nullptr; }

std::string documentPathOfStack(KXStack* stack)
{
    KXDocument* document = documentOfNode(stack);
    return document ? document->filePath() : std::string();
}

} // namespace

// MARK: KXHistoryItem

plat::Ref<KXHistoryItem> KXHistoryItem::itemWithCardTransition(KXCard* card, KXTransition* transition)
{
    auto item = plat::make<KXHistoryItem>();
    if (!card) return item;
    item->cardUID_ = card->quorUID();
    KXDocument* document = documentOfNode(card);
    item->cardDocumentPath_ = document ? document->filePath() : std::string();
    if (item->cardDocumentPath_.empty()) item->cardStack_ = plat::objectCast<KXStack>(card->quorParent());
    item->cardTransition_ = transition;
    return item;
}

std::string KXHistoryItem::cardDocumentPath()
{
    if (cardDocumentPath_.empty() && cardStack_) cardDocumentPath_ = documentPathOfStack(cardStack_.get());
    return cardDocumentPath_;
}

void KXHistoryItem::setCardDocumentPath(const std::string& path)
{
    if (path != cardDocumentPath_) cardDocumentPath_ = path;
}

plat::Ref<KXNavigationOperation> KXHistoryItem::createNavigationOperationWithTransition(KXTransition* transition)
{
    const std::string path = cardDocumentPath();
    const std::string url = path.empty() ? std::string() : KXFileURLWithPath(path);
    // The opposite of the transition the card was left with comes with the transitions; until
    // then the card comes back with the transition it was left with.
    auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition(
        url, cardUID_.get(), transition ? transition : cardTransition_.get());
    operation->setDestinationStack(cardStack_.get());
    return operation;
}

bool KXHistoryItem::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    if (auto* uid = plat::objectCast<KXUID>(other)) return KXSameUID(cardUID_.get(), uid);
    auto* item = plat::objectCast<KXHistoryItem>(other);
    if (!item) return plat::Object::isEqual(other);
    // An item of a stack never saved has no path: it equals no other item.
    return KXSameUID(cardUID_.get(), item->cardUID_.get()) && !cardDocumentPath_.empty()
        && cardDocumentPath_ == const_cast<KXHistoryItem*>(item)->cardDocumentPath()
        && cardStack_.get() == item->cardStack_.get();
}

size_t KXHistoryItem::hash() const { return cardUID_ ? cardUID_->hash() : 0; }

// MARK: KXHistoryStack

KXHistoryStack* KXHistoryStack::sharedHistoryStack()
{
    static plat::Ref<KXHistoryStack> shared = plat::make<KXHistoryStack>();
    return shared.get();
}

void KXHistoryStack::pushCardWithTransition(KXCard* card, KXTransition* transition)
{
    if (!card) return;
    plat::Ref<KXHistoryItem> item = KXHistoryItem::itemWithCardTransition(card, transition);
    List& list = currentList();
    if (list.empty() || !item->isEqual(list.back().get())) list.push_back(item);
    if (card->isMarkedCard()) lastMarkedCard_ = item;
    // A new visit makes what lay ahead unreachable; going back or forward keeps it.
    if (!isGoingInStack_) forward_.clear();
}

void KXHistoryStack::startBackOperation()
{
    currentIsForward_ = true;
    navigation_ = Navigation::Back;
    isGoingInStack_ = true;
}

void KXHistoryStack::startForwardOperation()
{
    currentIsForward_ = false;
    navigation_ = Navigation::Forward;
    isGoingInStack_ = true;
}

void KXHistoryStack::concludeHistoryOperation(bool completed)
{
    if (List* list = navigationList(); completed && list && !list->empty()) list->pop_back();
    navigation_ = Navigation::None;
    isGoingInStack_ = false;
    currentIsForward_ = false;
}

plat::Ref<KXNavigationOperation> KXHistoryStack::createBackNavigationOperationWithTransition(KXTransition* transition)
{
    return back_.empty() ? nullptr : back_.back()->createNavigationOperationWithTransition(transition);
}

plat::Ref<KXNavigationOperation> KXHistoryStack::createForwardNavigationOperationWithTransition(
    KXTransition* transition)
{
    return forward_.empty() ? nullptr : forward_.back()->createNavigationOperationWithTransition(transition);
}

plat::Ref<KXNavigationOperation> KXHistoryStack::createLastMarkedCardNavigationOperationWithTransition(
    KXTransition* transition)
{
    return lastMarkedCard_ ? lastMarkedCard_->createNavigationOperationWithTransition(transition) : nullptr;
}

void KXHistoryStack::removeItemsFromList(List& list, const std::string& path, const KXUID* uid)
{
    // From the last item to the first, as the lists are walked when a card or stack goes.
    for (size_t i = list.size(); i-- > 0;) {
        const std::string itemPath = list[i]->cardDocumentPath();
        if (itemPath.empty() || (itemPath == path && (!uid || KXSameUID(list[i]->cardUID(), uid))))
            list.erase(list.begin() + std::ptrdiff_t(i));
    }
}

void KXHistoryStack::removeCardWithUIDInStack(const KXUID* uid, KXStack* stack)
{
    if (!uid) return;
    const std::string path = documentPathOfStack(stack);
    removeItemsFromList(back_, path, uid);
    removeItemsFromList(forward_, path, uid);
}

void KXHistoryStack::removeStack(KXStack* stack)
{
    const std::string path = documentPathOfStack(stack);
    removeItemsFromList(back_, path, nullptr);
    removeItemsFromList(forward_, path, nullptr);
}

void KXHistoryStack::removeAllLinksOnStack(KXStack* stack)
{
    for (List* list : { &back_, &forward_ })
        for (auto& item : *list)
            if (item->cardStack() == stack) {
                // The path stays: it is what brings the stack back once this object is gone.
                item->cardDocumentPath();
                item->removeLinkOnStack();
            }
}

void KXHistoryStack::removeAllItems()
{
    back_.clear();
    forward_.clear();
    lastMarkedCard_ = nullptr;
    concludeHistoryOperation(false);
}
