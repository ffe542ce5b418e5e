/*
 * Records the cards left in a back and a forward list and turns the last item of either into a
 * navigation operation. During a back or forward operation the card left is pushed on the opposite
 * list, while the destination stays last in its own until concludeHistoryOperation takes it off.
 * Items find their stack by file path, or by a link to the stack object while there is no path;
 * the removal methods follow the same rule.
 */
#include "deckcore/player/KXHistoryStack.h"

#include "deckcore/actions/KXHomeStack.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/util/errors/KXError.h"

QUOR_DEFINE_CLASS(KXHistoryItem, "KXHistoryItem")
QUOR_DEFINE_CLASS(KXHistoryStack, "KXHistoryStack")

namespace {

// Null for a null node, and for one whose support is not a KXDocument.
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
    // A null card gives an item without UID, path or stack.
    if (!card) return item;
    item->cardUID_ = card->quorUID();
    KXDocument* document = documentOfNode(card);
    item->cardDocumentPath_ = document ? document->filePath() : std::string();
    // The link is a strong reference, so it is taken just for a stack without a file: history does
    // not keep a saved stack alive.
    if (item->cardDocumentPath_.empty()) item->cardStack_ = plat::objectCast<KXStack>(card->quorParent());
    item->cardTransition_ = transition;
    return item;
}

std::string KXHistoryItem::cardDocumentPath()
{
    // A stack saved after its card was left gets its path here, at the first request.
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
    plat::Ref<KXTransition> chosen(transition);
    // A transition passed in wins; with neither that nor a stored one, the operation gets null.
    if (!chosen && cardTransition_) chosen = KXTransition::oppositeTransitionForTransition(cardTransition_.get());
    auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition(
        url, cardUID_.get(), chosen.get());
    operation->setDestinationStack(cardStack_.get());
    return operation;
}

// Comparing with a bare UID ignores path and stack. Between items the path lookup may store a path
// in the other item, hence the const_cast.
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

// Built from the UID alone, because an item can equal a bare UID and equal objects need equal
// hashes.
size_t KXHistoryItem::hash() const { return cardUID_ ? cardUID_->hash() : 0; }

// MARK: KXHistoryStack

KXHistoryStack* KXHistoryStack::sharedHistoryStack()
{
    static plat::Ref<KXHistoryStack> shared = plat::make<KXHistoryStack>();
    return shared.get();
}

KXHistoryItem* KXHistoryStack::pushCardWithTransition(KXCard* card, KXTransition* transition)
{
    if (!card) return nullptr;
    // The home stack remembers the card its stack was left on (when it is that stack's).
    if (KXHomeStack* homes = KXSharedHomeStack()) homes->updateDefaultCardIndexUsingCurrentCard(card);
    plat::Ref<KXHistoryItem> item = KXHistoryItem::itemWithCardTransition(card, transition);
    List& list = currentList();
    KXHistoryItem* appended = nullptr;
    // The comparison is with the last item alone: leaving saved cards A, B, A keeps three items,
    // leaving A twice in a row keeps one.
    if (list.empty() || !item->isEqual(list.back().get())) {
        list.push_back(item);
        appended = item.get();
    }
    // The new item is kept even when it was not appended, so the marked card may be in neither
    // list.
    if (card->isMarkedCard()) lastMarkedCard_ = item;
    // A new visit makes what lay ahead unreachable; going back or forward keeps it.
    if (!isGoingInStack_) forward_.clear();
    return appended;
}

// Compares pointers, since isEqual would also take off earlier visits to the same card. The last
// marked card is left as it is.
void KXHistoryStack::removeItem(KXHistoryItem* item)
{
    if (!item) return;
    for (List* list : { &back_, &forward_ })
        std::erase_if(*list, [item](const plat::Ref<KXHistoryItem>& held) { return held.get() == item; });
}

// With back [A, B] and C showing, pushing C gives forward [C]; a completed conclusion then takes B
// off, leaving back [A].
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

// The list is looked up before navigation_ is reset, as it depends on it. When not completed, no
// item is taken off: a card already pushed stays until removeItem is called with it.
void KXHistoryStack::concludeHistoryOperation(bool completed)
{
    if (List* list = navigationList(); completed && list && !list->empty()) list->pop_back();
    navigation_ = Navigation::None;
    isGoingInStack_ = false;
    currentIsForward_ = false;
}

plat::Ref<KXNavigationOperation> KXHistoryStack::createBackNavigationOperationWithTransition(KXTransition* transition)
{
    // The item is read, not removed, so a cancelled operation finds the list unchanged.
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

// A null uid matches every card of the stack. Walking down means an erase shifts just the items
// already looked at.
void KXHistoryStack::removeItemsFromList(List& list, KXStack* stack, const std::string& path, const KXUID* uid)
{
    // From the last item to the first, as the lists are walked when a card or stack goes. An
    // item without a path belongs to a stack never saved: it goes only with that very stack, so
    // that one missing card or one closed document leaves other untitled stacks' history alone.
    for (size_t i = list.size(); i-- > 0;) {
        KXHistoryItem* item = list[i].get();
        const std::string itemPath = item->cardDocumentPath();
        // An item with a path is matched by path alone, so it also goes when the file was reopened
        // as another stack object.
        const bool ofStack = itemPath.empty() ? (stack && item->cardStack() == stack) : itemPath == path;
        if (ofStack && (!uid || KXSameUID(item->cardUID(), uid))) list.erase(list.begin() + std::ptrdiff_t(i));
    }
}

void KXHistoryStack::removeCardWithUIDInStack(const KXUID* uid, KXStack* stack)
{
    if (!uid) return;
    const std::string path = documentPathOfStack(stack);
    removeItemsFromList(back_, stack, path, uid);
    removeItemsFromList(forward_, stack, path, uid);
}

// A null stack has an empty path and matches no item. The last marked card survives, since just
// the two lists are searched.
void KXHistoryStack::removeStack(KXStack* stack)
{
    const std::string path = documentPathOfStack(stack);
    removeItemsFromList(back_, stack, path, nullptr);
    removeItemsFromList(forward_, stack, path, nullptr);
}

void KXHistoryStack::removeAllLinksOnStack(KXStack* stack)
{
    for (List* list : { &back_, &forward_ })
        for (auto& item : *list)
            if (item->cardStack() == stack) {
                // The path stays: it is what brings the stack back once this object is gone.
                item->cardDocumentPath();
                // An item whose stack has no file is left with neither path nor link; its
                // operation then carries an empty URL and a null stack.
                item->removeLinkOnStack();
            }
}

void KXHistoryStack::removeAllItems()
{
    back_.clear();
    forward_.clear();
    lastMarkedCard_ = nullptr;
    // Passing false resets the operation state without taking an item off.
    concludeHistoryOperation(false);
}
