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

    const char* XMLElementName() const override { return "actNextCard"; }
    bool canBeStoredAsXMLElement() const override { return true; }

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

    const char* XMLElementName() const override { return "actPreviousCard"; }
    bool canBeStoredAsXMLElement() const override { return true; }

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

    const char* XMLElementName() const override { return "actBack"; }
    bool canBeStoredAsXMLElement() const override { return true; }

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

    const char* XMLElementName() const override { return "actLastMarkedCard"; }
    bool canBeStoredAsXMLElement() const override { return true; }

protected:
    ~KXGoToLastMarkedCardAction() override = default;

private:
    plat::Ref<KXAlert> noMarkedCardsAlert_;
};

// The home stack is the application's (KXHomeStack.h). A program that keeps none (the standalone
// player) says so in an alert; a home stack that cannot be read is replaced, after an alert, by
// the program's default home stack, where the action then goes.
class KXGoToHomeStackAction : public KXChangeCardAction {
    QUOR_OBJECT(KXGoToHomeStackAction, KXChangeCardAction)
public:
    KXGoToHomeStackAction() = default;
    // Valid where no home stack is kept (the alert says why the action does nothing); else
    // while the home stack in force is a readable file. Asking starts observing changes of the
    // home stack, which re-announce the action's validity.
    bool isValid() const override;
    void startInContext(KXActionExecutionContext* context) override;
    // The home stack at the card it opens at.
    plat::Ref<KXNavigationOperation> createNavigationOperation() override;
    KXAlert* cantFindHomeStackAlert();
    void showCantGoHomeStackAlertWithActionExecutionContext(KXActionExecutionContext* context);
    // Announces a change of the action's validity.
    void homeStackURLDidChange();

    const char* XMLElementName() const override { return "actGoToHomeStack"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    // "goto": the export's name of the home stack with "/stack.json"; "" when the export takes
    // linked stacks but holds no name for it; null otherwise.
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

protected:
    ~KXGoToHomeStackAction() override;

private:
    // After the cannot-find alert: the default home stack becomes the home stack and the action
    // goes there.
    void cantFindHomeStackAlertDidEnd(KXActionExecutionContext* context);

    plat::Ref<KXAlert> cantFindAlert_;
    mutable bool observesHomeStack_ = false;
};
