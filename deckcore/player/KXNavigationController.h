// Stand-in for the player's navigation controller with what the document's commands need of it:
// the commands that go from card to card (they make the card the document's current one and
// keep a history for back and forward), their validation, and a record of what ran with the
// leave-actions switch of the document's execution manager at that moment. Going home is only
// recorded: the home stack belongs to the application. Navigation operations (transitions, leave
// and arrive actions) come with the player, which replaces this class under the same name.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Sel.h"

#include <memory>
#include <string>
#include <vector>

class KXCard;
class KXDocument;
class KXNavigationOperation;
class KXPresentationSync;

class KXNavigationController : public plat::Object {
    QUOR_OBJECT(KXNavigationController, plat::Object)
public:
    static plat::Ref<KXNavigationController> initWithDocument(KXDocument* document);
    KXNavigationController() = default;

    // Not retained; null detaches.
    KXDocument* document() const { return document_; }
    void setDocument(KXDocument* document) { document_ = document; }

    // The running operation and the presentation sync (the player's controller has them).
    virtual KXNavigationOperation* currentNavigationOperation() const { return nullptr; }
    virtual KXPresentationSync* presentationSync() const { return nullptr; }

    // Whether a navigation operation runs (the stand-in's runs are instant; tests set it).
    bool isNavigationOperationRunning() const { return operationRunning_; }
    void setNavigationOperationRunning(bool flag) { operationRunning_ = flag; }
    virtual void interruptAllNavigationOperations() { operationRunning_ = false; }

    // MARK: The operation's life
    // Starts the operation: false when it was dropped (one already runs).
    virtual bool startNavigationOperation(KXNavigationOperation* operation);
    // The work of the operation's present stage.
    virtual void continueNavigationOperation(KXNavigationOperation* operation);
    virtual void cancelNavigationOperation(KXNavigationOperation* operation);
    // The card change of stage 12 has ended (the player view's report): stage 13, the notices.
    virtual void finishNavigationOperation(KXNavigationOperation* operation);
    // The document closes: operations end, unless one is moving to another stack.
    virtual void willBeClosedWithDocument(KXDocument* document);
    virtual void goToHome(plat::Object* sender);

    // The commands "goToHome:", "goToFirstCard:", "goToLastCard:", "goToNextCard:",
    // "goToPreviousCard:", "goBack:", "goForward:", "advanceToNextCard:"; false for another.
    bool performCommand(const plat::Sel& command, plat::Object* sender);
    // When `allowGoToCurrent`, -1 means the last card and the card count the first; then goes to
    // that card (also when it is the current one). An index out of range does nothing.
    void goToCardAtIndexAllowGoToCurrent(int64_t index, bool allowGoToCurrent);

    // No while an operation runs; back and forward as the history allows; next and previous
    // when that card can be reached; first, last and a specific card when the stack has cards;
    // no for other commands.
    bool validateUserInterfaceItem(const plat::Sel& command) const;
    bool canGoBack() const;
    bool canGoForward() const;

    struct Performed {
        std::string command;
        bool leaveActionsDisabled = false;
        int64_t cardIndex = -1; // the card gone to; -1 when none
    };
    const std::vector<Performed>& performed() const { return performed_; }

protected:
    ~KXNavigationController() override = default;

private:
    size_t cardCount() const;
    int64_t currentIndex() const;
    void goToIndex(const std::string& command, int64_t index, bool recordInHistory = true);
    void record(const std::string& command, int64_t index);

    KXDocument* document_ = nullptr; // not retained
    bool operationRunning_ = false;
    std::vector<plat::WeakRef<KXCard>> back_, forward_;
    std::vector<Performed> performed_;
};
