// The simple card-navigation actions: next and previous card (wrapping round the stack), back and
// forward through the history, the last marked card, and the home stack. All but the home stack
// run only in their own stack: an action of another stack's object does nothing here.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXChangeCardAction.h"

#include <cstdint>

// The index of a card that is not in a stack.
inline constexpr uint32_t KXNavigationIndexNotFound = 2147483647;

class KXNextCardAction : public KXChangeCardAction {
    QUOR_OBJECT(KXNextCardAction, KXChangeCardAction)
public:
    KXNextCardAction() = default;
    // A next-card action with a "Fade" transition of 0.875 s (three quarters of the shortest
    // transition and a quarter of the longest).
    static plat::Ref<KXNextCardAction> nextCardActionWithFadeTransition();
    // The index after the action's card, 0 after the last one; not found when the action's card
    // is not in its stack.
    uint32_t destinationCardIndex();
    bool canRunInContext(KXActionExecutionContext* context) override;
    plat::Ref<KXNavigationOperation> createNavigationOperation() override;

protected:
    ~KXNextCardAction() override = default;
};

class KXPreviousCardAction : public KXChangeCardAction {
    QUOR_OBJECT(KXPreviousCardAction, KXChangeCardAction)
public:
    KXPreviousCardAction() = default;
    // The index before the action's card, the last one before the first.
    uint32_t destinationCardIndex();
    bool canRunInContext(KXActionExecutionContext* context) override;
    plat::Ref<KXNavigationOperation> createNavigationOperation() override;

protected:
    ~KXPreviousCardAction() override = default;
};

class KXBackAction : public KXChangeCardAction {
    QUOR_OBJECT(KXBackAction, KXChangeCardAction)
public:
    KXBackAction() = default;
    // The navigation controller can go back.
    bool canGoToQuorDestinationCard() override;
    bool canRunInContext(KXActionExecutionContext* context) override;
    plat::Ref<KXNavigationOperation> createNavigationOperation() override;
    void willStartNavigationOperation(KXNavigationOperation* operation) override;
    void willConcludeNavigationOperation(KXNavigationOperation* operation) override;
    std::string cantChangeCardAlertTitle() const override;
    std::string cantChangeCardAlertMessage() const override;

protected:
    ~KXBackAction() override = default;
};

class KXForwardAction : public KXChangeCardAction {
    QUOR_OBJECT(KXForwardAction, KXChangeCardAction)
public:
    KXForwardAction() = default;
    bool canRunInContext(KXActionExecutionContext* context) override;
    // Null with nothing ahead: the action ends without navigating.
    plat::Ref<KXNavigationOperation> createNavigationOperation() override;
    void willStartNavigationOperation(KXNavigationOperation* operation) override;
    void willConcludeNavigationOperation(KXNavigationOperation* operation) override;

protected:
    ~KXForwardAction() override = default;
};

class KXGoToLastMarkedCardAction : public KXChangeCardAction {
    QUOR_OBJECT(KXGoToLastMarkedCardAction, KXChangeCardAction)
public:
    KXGoToLastMarkedCardAction() = default;
    bool canRunInContext(KXActionExecutionContext* context) override;
    // Without a marked card visited, the no-marked-cards alert, then the end.
    void startInContext(KXActionExecutionContext* context) override;
    plat::Ref<KXNavigationOperation> createNavigationOperation() override;
    KXAlert* noMarkedCardsAlert();

protected:
    ~KXGoToLastMarkedCardAction() override = default;

private:
    plat::Ref<KXAlert> noMarkedCardsAlert_;
};

class KXGoToHomeStackAction : public KXChangeCardAction {
    QUOR_OBJECT(KXGoToHomeStackAction, KXChangeCardAction)
public:
    KXGoToHomeStackAction() = default;
    // No home stack until the application's home stack comes: the action ends without
    // navigating.
    void startInContext(KXActionExecutionContext* context) override;
    plat::Ref<KXNavigationOperation> createNavigationOperation() override;

protected:
    ~KXGoToHomeStackAction() override = default;
};
