// The card navigator of one document. Every card change of the document (a menu command, a key,
// an action, the history, the "go to card" sheet) becomes a navigation operation that this
// controller starts and moves through its stages: whether to ask about saving, saving, a
// destination stack already open elsewhere, the move to another stack, finding the destination
// card and making it current, the history, and the end of the operation. One operation runs at a
// time; a start while one runs drops the new one.
//
// The player document uses KXPlayerNavigationController, which adds the leave and arrive actions
// and hands the visible change to the player view. The saving and stack-opening stages are in
// KXNavigationController+Saving.cpp, the stack search and the home stack in
// KXNavigationController+StackSearch.cpp.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/player/KXPresentationSync.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Sel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class KXAlert;
class KXCard;
class KXDocument;
class KXHistoryItem;
class KXNavigationController;
class KXNavigationOperation;
class KXPresentationSync;
class KXStack;
class KXTransition;
class KXUID;

inline constexpr const char* KXNavigationControllerDidFinishNavigationOperationNotification
    = "KXNavigationControllerDidFinishNavigationOperationNotification";
inline constexpr const char* KXNavigationOperationKey = "KXNavigationOperationKey";

// A client that may veto navigation (none is set by the system itself). Each answer defaults to yes.
class KXNavigationControllerDelegate {
public:
    virtual bool canPerformNavigationOperation(KXNavigationController*, KXNavigationOperation*) { return true; }
    virtual bool canGoToHome(KXNavigationController*) { return true; }
    virtual bool canGoToCardAtIndexInStackAtURL(KXNavigationController*, int64_t, const std::string&) { return true; }

protected:
    ~KXNavigationControllerDelegate() = default;
};

class KXNavigationController : public plat::Object, public KXActionNavigator {
    QUOR_OBJECT(KXNavigationController, plat::Object)
public:
    static plat::Ref<KXNavigationController> initWithDocument(KXDocument* document);
    KXNavigationController() = default;

    // Not retained; replaced when a move opens another document.
    KXDocument* document() const;
    void setDocument(KXDocument* document);
    KXNavigationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXNavigationControllerDelegate* delegate) { delegate_ = delegate; } // not retained

    // The running operation (retained), null when idle.
    KXNavigationOperation* currentNavigationOperation() const override { return operation_.get(); }
    // Makes `operation` the current one without any check.
    void setNavigationOperation(KXNavigationOperation* operation);
    bool isNavigationOperationRunning() const { return bool(operation_); }
    // The player's controller has one; null here.
    KXPresentationSync* presentationSync() const override { return nullptr; }
    // The player's controller runs them; none here.
    bool runsActionsAroundCardChanges() const override { return false; }
    // Through the presentation sync, when there is one.
    void prepareForUserInitiatedNavigationOperation() override;

    // MARK: The operation's life
    // Starts the operation: false when it was dropped (one already runs).
    bool startNavigationOperation(KXNavigationOperation* operation) override;
    // The work of the operation's present stage; stages 1, 4, 6, 9 and 12 wait for an answer.
    virtual void continueNavigationOperation(KXNavigationOperation* operation);
    // Stage 14, then its work (the recycling).
    virtual void cancelNavigationOperation(KXNavigationOperation* operation);
    // The card change of stage 12 has ended: one will-change notice, the silent stage 13 and the
    // recycling, one did-change notice.
    virtual void finishNavigationOperation(KXNavigationOperation* operation);
    // The history hears the outcome, the field is cleared, then
    // "KXNavigationControllerDidFinishNavigationOperationNotification" is posted (so that a
    // listener may start the next operation).
    virtual void recycleCurrentNavigationOperation(bool completed);
    virtual void interruptAllNavigationOperations();
    double transitionDurationForCurrentNavigationOperation() const;
    // The document closes: the card shown goes to the history as when leaving the stack.
    virtual void willBeClosedWithDocument(KXDocument* document);

    // MARK: Going somewhere (each operation gets the current card as its source card)
    // With a URL the stack search may find the file elsewhere; no check is made here.
    void goToCardAtIndexInStackAtURLWithTransition(int64_t index, const std::string& url, KXTransition* transition);
    // Started only when `canPerformNavigationOperation` allows it.
    void goToCardWithUIDInStackAtURLWithTransition(KXUID* uid, const std::string& url, KXTransition* transition);
    void goToCardWithUID(KXUID* uid);
    void goToCardAtIndex(int64_t index) { goToCardAtIndexAllowGoToCurrent(index, false); }
    // When allowed: -1 means the last card and the card count the first.
    void goToCardAtIndexAllowGoToCurrent(int64_t index, bool allowGoToCurrent);
    void goToCardWithTransition(KXCard* card, KXTransition* transition);
    virtual void goToHome(plat::Object* sender);
    void goToFirstCard(plat::Object* sender);
    void goToLastCard(plat::Object* sender);
    void goToNextCard(plat::Object* sender);
    void goToPreviousCard(plat::Object* sender);
    void goToUntitledDocument(plat::Object* sender);
    // The sender's transition (when it has one) is the operation's.
    void goBack(plat::Object* sender);
    void goForward(plat::Object* sender);
    // The card's own change-card action for a click decides, when it has one; else the next card.
    void advanceToNextCard(plat::Object* sender);
    // The commands by name ("goToHome:", "goToFirstCard:", "goToLastCard:", "goToNextCard:",
    // "goToPreviousCard:", "goBack:", "goForward:", "advanceToNextCard:",
    // "goToUntitledDocument:"); false for another.
    bool performCommand(const plat::Sel& command, plat::Object* sender);
    // The sounds that actions started stop before a change the user asked for.
    void processUserInitiatedNavigationOperation(KXNavigationOperation* operation);

    // MARK: Checks
    bool canPerformNavigationOperation(KXNavigationOperation* operation) override;
    bool canGoToCardAtIndex(int64_t index) const { return canGoToCardAtIndexAllowGoToCurrent(index, false); }
    // No for a stack without cards; yes without a current card; else -1 <= index <= count, and
    // the index is not the current one unless allowed.
    bool canGoToCardAtIndexAllowGoToCurrent(int64_t index, bool allowGoToCurrent) const;
    bool canGoToPreviousCard() const { return canGoToCardAtIndex(cardIndex() - 1); }
    bool canGoToNextCard() const { return canGoToCardAtIndex(cardIndex() + 1); }
    bool canGoToCardWithUID(KXUID* uid) const;
    bool canGoToCardWithUIDInStackAtURL(KXUID* uid, const std::string& url) const;
    bool canGoToCardAtIndexInStackAtURL(int64_t index, const std::string& url);
    bool canGoBack() override;
    bool canGoForward();
    // No for everything while an operation runs.
    bool validateUserInterfaceItem(const plat::Sel& command);

    // MARK: Finding the card
    // The card the operation leads to in `stack` (by UID, index or old card id), or null; an
    // index outside the stack's cards finds none.
    KXCard* destinationCardInStackFromNavigationOperation(KXStack* stack, KXNavigationOperation* operation) const;
    // Runs the alert "Cannot find card".
    void showCannotFindCardAlert();

    // MARK: History
    // Both answer the history item pushed for the card shown (null when none was), which the
    // operation takes back when it is cancelled.
    KXHistoryItem* saveHistoryForNavigationOperationIfNeeded(KXNavigationOperation* operation);
    KXHistoryItem* pushCurrentCardInHistoryIfNeededWithTransitionIsGoingToAnotherStack(
        KXTransition* transition, bool another);
    void concludeHistoryOperationIfNeeded(bool completed);

    // MARK: Waiting indicator (nothing shows one here)
    virtual void showSpinIndicator() { }
    virtual void hideSpinIndicator() { }

    // MARK: Saving and changing stacks (KXNavigationController+Saving.cpp)
    // An edited document left for another stack (or reopened) is asked about.
    bool shouldAskUserToSaveChangesForNavigationOperation(KXNavigationOperation* operation);
    // The sheet: "Save" (1), "Cancel" (0), "Don't Save" (1002); stage 4 while it shows.
    void askUserToSaveChangesForNavigationOperation(KXNavigationOperation* operation);
    // 0 and unknown answers cancel, 1002 goes on without saving, 1 saves.
    void alertAskUserToSaveChangesDidEnd(KXAlert* alert, int returnCode, KXNavigationOperation* operation);
    void documentDidSave(KXDocument* document, bool saved, KXNavigationOperation* operation);
    // Another open document shows the destination stack.
    bool isDestinationStackOpened(KXNavigationOperation* operation);
    // The modal alert "Continue" / "Cancel" (/ "Save and Continue" for an edited destination).
    void notifyUserAboutOpenedStackForNavigationOperation(KXNavigationOperation* operation);
    void destinationDocumentDidSave(KXDocument* document, bool saved, KXNavigationOperation* operation);
    void prepareForNavigationToOpenedStack(KXNavigationOperation* operation);
    void continueNavigationToDestinationStack();
    // Opens the destination stack in this document's window and moves this controller (with its
    // operation) into the new document. True when nothing is to be moved. False after telling
    // the user, or when the stack holds no card the operation can reach
    // (`moveFoundNoCard`): the new document is then dropped and this one stays.
    bool moveToStackWithNavigationOperation(KXNavigationOperation* operation);
    bool moveFoundNoCard() const { return moveFoundNoCard_; }
    // Records whether the card view's drawing surface was switched off for the move.
    void disableOpenGLSurfaceIfNeeded();

    // MARK: Stack search and the home stack (KXNavigationController+StackSearch.cpp)
    // The path of an existing file for `path`, which may have moved with its stacks: "Old.stk"
    // as "Old.stack" first, then around `base` (the referring document's folder), then around
    // the user's usual folders; nothing when none is found. A path that exists comes back as it
    // is, without a search.
    static std::optional<std::string> findFile(const std::string& path, const std::string& base);
    // One pass of the search around one folder (empty: "/").
    static std::optional<std::string> privateFindFile(const std::string& path, const std::string& base);
    // The user's folders searched after the base: desktop, downloads, documents, music, videos.
    static std::vector<std::string> userSearchFolders();
    // An action's stack URL found near `baseURL` (a file URL: the local search; else the remote
    // one); the action's URL unchanged when nothing is found.
    static std::string findURLUsingActionURLBaseURL(const std::string& actionURL, const std::string& baseURL);
    // The remote search: candidates near `baseURL` asked in order for their headers, each
    // within `timeoutSeconds`.
    static std::string privateFindUsingActionURLBaseURL(
        const std::string& actionURL, const std::string& baseURL, double timeoutSeconds = 30);
    // What the search asks of the file system (tests count and answer it); null restores the
    // real check.
    static void setFileExistsCheckForTesting(std::function<bool(const std::string&)> check);
    // The user's home stack, in the current document (the shared document controller's last).
    static bool goToHomeStack();
    static bool goToHomeStackAtURL(const std::string& url);
    // The same with the document that asks.
    static bool goToHomeStackFromDocument(KXDocument* document);
    static bool goToHomeStackAtURLFromDocument(const std::string& url, KXDocument* document);
    // Whether the home stack opens in `document` (else as a document of its own).
    virtual bool documentCanGoHome(KXDocument*) const { return true; }

protected:
    ~KXNavigationController() override;

    // The card shown and the number of cards (-1 and 0 without them).
    int64_t cardIndex() const;
    int64_t cardCount() const;
    // The document's file as a URL; empty for a document never saved.
    std::string documentURL() const;
    // The card a move to another stack may land on: the destination card here; the player's
    // controller falls back to the first card.
    virtual KXCard* reachableCardInStackFromNavigationOperation(KXStack* stack, KXNavigationOperation* operation) const
    {
        return destinationCardInStackFromNavigationOperation(stack, operation);
    }
    // The operation takes the current card and the card view's transforms as its source.
    void prepareSourceOfNavigationOperation(KXNavigationOperation* operation);
    // Stage 11 of a plain document: history, move, the card made current.
    void moveAtStage11(KXNavigationOperation* operation);
    // Switches the card view's drawing surface back on when it was switched off for the move.
    void enableOpenGLSurfaceIfNeeded();

    bool performingHistoryOperation_ = false;
    bool wasOpenGLSurfaceEnabled_ = false;
    bool moveFoundNoCard_ = false;

private:
    void goInHistory(bool back, plat::Object* sender);

    plat::WeakRef<KXDocument> document_;
    KXNavigationControllerDelegate* delegate_ = nullptr;
    plat::Ref<KXNavigationOperation> operation_;
};
