// The player's history of the cards left: one history for the whole process, shared by every
// document. The navigation controller pushes the card it leaves and keeps the history clean when
// stacks close or cards disappear; back, forward and last-marked-card operations are made here.
//
// An item names its card by UID and its stack by the path of the document's file, so that going
// back can reopen a stack that was closed; an item of a stack never saved keeps a link to the
// stack object instead. The lists are unbounded: items are small, and the navigation controller
// drops an untitled stack's items when its document closes. Main thread only.
#pragma once

#include "deckcore/actions/KXActionNavigation.h"
#include "platform/runtime/Class.h"

#include <string>
#include <vector>

class KXCard;
class KXNavigationOperation;
class KXStack;
class KXTransition;
class KXUID;

class KXHistoryItem : public plat::Object {
    QUOR_OBJECT(KXHistoryItem, plat::Object)
public:
    // The card's UID, the path of its document's file and, only when there is no path, the
    // card's stack; the transition the card was left with.
    static plat::Ref<KXHistoryItem> itemWithCardTransition(KXCard* card, KXTransition* transition);
    KXHistoryItem() = default;

    KXUID* cardUID() const { return cardUID_.get(); }
    KXStack* cardStack() const { return cardStack_.get(); }
    KXTransition* cardTransition() const { return cardTransition_.get(); }
    // The path kept; without one, the path of the linked stack's document, kept from then on.
    std::string cardDocumentPath();
    const std::string& keptCardDocumentPath() const { return cardDocumentPath_; }
    void setCardDocumentPath(const std::string& path);
    void removeLinkOnStack() { cardStack_ = nullptr; }

    // An operation by UID to the item's card: the stack at the kept path (the current stack when
    // there is none), or the linked stack. With no transition given, the opposite of the
    // transition the card was left with (going back undoes the way it was left).
    plat::Ref<KXNavigationOperation> createNavigationOperationWithTransition(KXTransition* transition);

    // Equal to a KXUID of the same value; to an item of the same UID, the same kept path and
    // the same linked stack. An item without a kept path equals no item.
    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;

protected:
    ~KXHistoryItem() override = default;

private:
    plat::Ref<KXUID> cardUID_;
    plat::Ref<KXStack> cardStack_;
    std::string cardDocumentPath_;
    plat::Ref<KXTransition> cardTransition_;
};

class KXHistoryStack : public plat::Object, public KXNavigationHistory {
    QUOR_OBJECT(KXHistoryStack, plat::Object)
public:
    // The one history of the process, made on first use and never freed.
    static KXHistoryStack* sharedHistoryStack();
    KXHistoryStack() = default;

    // Records a card being left: appended to the list in use unless it equals that list's last
    // item; a marked card becomes the last marked card; outside a history operation the
    // forward list empties. Answers the item appended (null when none was), so that the
    // controller can take it back when its operation is cancelled.
    KXHistoryItem* pushCardWithTransition(KXCard* card, KXTransition* transition);
    // Takes that item (by identity) off whichever list holds it.
    void removeItem(KXHistoryItem* item);

    // A back (forward) operation is under way: the cards left go to the forward (back) list,
    // and the destination is the last item of the back (forward) list.
    void startBackOperation() override;
    void startForwardOperation() override;
    // When completed, the item reached leaves its list; then the history is back to normal.
    void concludeHistoryOperation(bool completed) override;
    bool isGoingInStack() const { return isGoingInStack_; }

    // Null when the list is empty (or no card was marked).
    plat::Ref<KXNavigationOperation> createBackNavigationOperationWithTransition(KXTransition* transition) override;
    plat::Ref<KXNavigationOperation> createForwardNavigationOperationWithTransition(KXTransition* transition) override;
    plat::Ref<KXNavigationOperation> createLastMarkedCardNavigationOperationWithTransition(
        KXTransition* transition) override;
    KXHistoryItem* lastMarkedCard() const override { return lastMarkedCard_.get(); }

    // Drops the items of that card from both lists: those of the stack's document file, and,
    // for a stack never saved, those linked to that stack object.
    void removeCardWithUIDInStack(const KXUID* uid, KXStack* stack);
    // Drops the items of that stack the same way.
    void removeStack(KXStack* stack);
    // Items linked to that stack object keep their path and lose the link.
    void removeAllLinksOnStack(KXStack* stack);

    const std::vector<plat::Ref<KXHistoryItem>>& backItems() const { return back_; }
    const std::vector<plat::Ref<KXHistoryItem>>& forwardItems() const { return forward_; }
    // Forgets everything (a test leaves the shared history as it found it).
    void removeAllItems();

protected:
    ~KXHistoryStack() override = default;

private:
    using List = std::vector<plat::Ref<KXHistoryItem>>;
    List& currentList() { return currentIsForward_ ? forward_ : back_; }
    List* navigationList()
    {
        return navigation_ == Navigation::None ? nullptr : navigation_ == Navigation::Back ? &back_ : &forward_;
    }
    static void removeItemsFromList(List& list, KXStack* stack, const std::string& path, const KXUID* uid);

    enum class Navigation { None, Back, Forward };
    List back_, forward_;
    bool currentIsForward_ = false;
    Navigation navigation_ = Navigation::None;
    plat::Ref<KXHistoryItem> lastMarkedCard_;
    bool isGoingInStack_ = false;
};
