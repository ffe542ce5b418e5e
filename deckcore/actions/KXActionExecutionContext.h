// The run context of one document: every action runs in it. The execution manager passes it on
// to the queues and synchronizers, which hand it to each action's `canRunInContext`,
// `startInContext` and `stop`; actions reach the document, the current card, the player window
// and the user only through it. It holds the run modes (limited mode, casting mode, the stored
// mode value, the card-change transition flag), offers run requests (objects' actions, the
// sequencer's requestor filter, the timer pass-throughs), the run checks and the notice that an
// action cannot be performed, tracks presentation changes for restore-stack, and offers the
// window, document, input and presentation services actions call.
//
// The document makes it on first request (`KXDocument::actionExecutionContext`); the player
// activates it at once. Tests make one with `initWithDocument` and `activate`. The document is
// not retained. Main thread only.
#pragma once

#include "deckcore/canvas/KXCanvasActionsEngine.h"
#include "deckcore/util/undo/KXUndoManager.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Sel.h"
#include "platform/runtime/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KXAction;
class KXActionEvent;
class KXActionExecutionManager;
class KXAutomaticTimerActionsExecutionManager;
class KXAlert;
class KXArduinoWatchers;
class KXError;
class KXKeyMapping;
class KXSpeechRecognizer;
class KXUID;
class KXActionNavigator;
class KXActionPlayerView;
class KXCard;
class KXCardView;
class KXStackDocument;
class KXNode;
class KXStack;
class KXActionQueue;
namespace plat {
class Event;
class OpenPanel;
class PageLayout;
class SavePanel;
class Timer;
class UndoManager;
class Window;
}

inline constexpr const char* KXActionExecutionContextGraphicCompositionDidEndNotification
    = "KXActionExecutionContextGraphicCompositionDidEndNotification";

// What the actions that take the user's input before the card (the special-access button
// scanner, lister and stepper) answer the context. The defaults take nothing.
class KXEventResponderAction {
public:
    QUOR_PROTOCOL_DECL()
    // The object the action highlights now, or null.
    virtual plat::Object* activeObject() { return nullptr; }
    // True when the action used the event.
    virtual bool handleKeyDownEvent(plat::Event*) { return false; }
    virtual bool handleKeyUpEvent(plat::Event*) { return false; }
    virtual bool handleMouseDownEvent(plat::Event*) { return false; }

protected:
    virtual ~KXEventResponderAction() = default;
};

// The print-card action's side of printing. Each answers true when the delegate took the call
// (a delegate answers the calls it cares for; the default answers false).
class KXDocumentPrintingDelegate {
public:
    virtual bool documentDidEndPrinting() { return false; }
    virtual bool documentDidEndPageSetupDialog() { return false; }
    virtual bool documentDidCancelPrinting() { return false; }

protected:
    virtual ~KXDocumentPrintingDelegate() = default;
};

// What a temporary playable object (a movie a play-movie entry shows on the card) plays: two
// objects with equal UIDs play the same thing, and the later replaces the earlier.
class KXPlayableObjectIdentification {
public:
    QUOR_PROTOCOL_DECL()
    virtual KXUID* quorPlayableObjectUID() = 0;

protected:
    virtual ~KXPlayableObjectIdentification() = default;
};

// Adopted by the sequencer action: the requestor whose pending runs the context drops once
// the sequencer is cancelled.
class KXSequencerActionAttributes {
public:
    QUOR_PROTOCOL_DECL()

protected:
    virtual ~KXSequencerActionAttributes() = default;
};

class KXActionExecutionContext : public plat::Object, public KXCanvasActionExecutionContext {
    QUOR_OBJECT(KXActionExecutionContext, plat::Object)
public:
    static plat::Ref<KXActionExecutionContext> initWithDocument(KXStackDocument* document);
    KXActionExecutionContext();

    // MARK: Document, activation, hand-over

    KXStackDocument* document() const;
    void setDocument(KXStackDocument* document);
    void activate();
    void deactivate();
    bool isActive() const;

    // Derived on every call: the document's player card view, its card, the card's stack, the
    // document's execution manager and navigation controller.
    // The card view: the document's player card view (null without one: headless, the current
    // card is the document's).
    virtual KXCardView* cardView() const;
    KXCard* card() const;
    KXStack* stack() const;
    KXActionExecutionManager* actionExecutionManager() const;
    KXAutomaticTimerActionsExecutionManager* automaticTimerManager() const;
    // The navigation of the document, as the player installs it (null without).
    KXActionNavigator* navigationController() const;
    std::string documentURL() const;
    std::string documentAuxillaryPath() const;
    // The child of the current card with that UID string, or null.
    KXNode* objectWithUID(const std::string& uid) const;

    // MARK: Modes

    int32_t mode() const;
    void setActionExecutionContextMode(int32_t mode);
    void increaseLimitedMode();
    void decreaseLimitedMode();
    void forceLeaveLimitedMode();
    bool isInLimitedMode() const;
    void increaseQuorCastingMode();
    void decreaseQuorCastingMode();
    bool isInQuorCastingMode() const;
    void setTransitionPlaying(bool flag);
    bool isTransitionPlaying() const;

    // MARK: Run requests (the default event unless one is given)

    void runActionsForObject(plat::Object* object);
    void runActionsForObjectForRequestor(plat::Object* object, plat::Object* requestor);
    void runActionsForObjects(const std::vector<plat::Object*>& objects);
    void runActionsForObjectsForRequestorActionEvent(
        const std::vector<plat::Object*>& objects, plat::Object* requestor, KXActionEvent* event);
    void stopAllActionsForRequestor(plat::Object* requestor);
    void startSequencerActionForObjectsDelaysForRequestor(
        const std::vector<plat::Object*>& objects, const std::vector<double>& delays, plat::Object* requestor);
    void cancelIfPresentSequencerActionWithObject(plat::Object* object);
    void pauseAutomaticTimer();
    void resumeAutomaticTimer();

    // MARK: Run checks (the synchronizer's)

    bool isInWebPlayer() const;
    bool isInStackTakeaway() const;
    virtual bool canRunAction(KXAction* action);
    virtual void notifyUserAboutActionRunningFailureIfNeeded(KXAction* action);

    // MARK: Sheets and alerts

    // The document's window for sheets (null headless) and whether it shows one.
    virtual plat::Object* currentWindowWithSheet() const;
    virtual bool isAnySheetRunning() const;
    // Begins the alert as a sheet on the document's window (through the alert presenter);
    // `didEnd` gets the button code.
    void displayAlert(KXAlert* alert, std::function<void(int returnCode)> didEnd);

    // MARK: Presentation changes

    bool hasPresentationChanges() const;
    // Stops the card's timers and all sounds and movies, undoes what was changed while playing,
    // restores the objects' visibility and the movies' times, drops key mappings and watchers.
    void restoreStack();

    // MARK: Timers, undo limits
    void actionQueueDidSetupDelayTimer(KXActionQueue* queue, plat::Timer* timer);
    // Whether a sequencer's pending runs are being dropped.
    bool isSequencerRequestorIgnored(plat::Object* requestor) const;
    uint32_t limitedModeCounter() const;

    // MARK: Window and document services (thin calls; those without backing yet do nothing)

    void runModalSavePanelForSaveOperation(int operation, std::function<void(bool saved)> completion);
    // Prints the current card (one page); the delegate hears the end, whatever the outcome.
    void printCurrentCardWithDelegate(KXDocumentPrintingDelegate* delegate, bool showPrintDialog, bool centerPrintout);
    // The page-setup dialog over the document's print settings, as a sheet (+Sheets.cpp): the
    // delegate hears `documentDidEndPageSetupDialog` once the settings the user accepted are the
    // document's, or `documentDidCancelPrinting`.
    void displayPageSetupDialogWithDelegate(KXDocumentPrintingDelegate* delegate);
    virtual bool isFullscreen() const;
    void closePlayer();
    void clearAllChangesInDocument();
    void saveNowAndClearAllChangesInDocument();
    // The document's stack is the home stack for this session (the user default is kept).
    void setHomeStackToCurrentStack();
    void presentQuorError(KXError* error);
    plat::Object* activeTextField() const;
    void deactivateActiveTextField();

    // MARK: Panels and sheets on the document's window (+Sheets.cpp)
    //
    // Each shows as a sheet on the document's window for sheets and reports its end from the run
    // loop, never inside the call. Without that window (a document without windows, or no
    // display) nothing shows: the end comes on the next turn with the cancel code, so that no
    // action waits for an answer nobody can give. A stand-in installed for tests answers in place
    // of the user, window or not.

    // Panels answer plat::OpenPanel::OKButton (1) or CancelButton (0).
    // The open panel starts in `directory` (empty: the user's home folder) with `file` selected
    // when it is there, offering the extensions of `types` (nothing: every file); what it lets
    // the user choose (files, folders) is the panel's own setting.
    void showOpenPanelSheetForDirectoryFileTypes(plat::OpenPanel* panel, const std::string& directory,
        const std::string& file, std::optional<std::vector<std::string>> types,
        std::function<void(plat::OpenPanel* panel, int returnCode)> didEnd);
    // The save panel starts in `directory` with `file` as the proposed name.
    void showSavePanelSheetForDirectoryFile(plat::SavePanel* panel, const std::string& directory,
        const std::string& file, std::function<void(plat::SavePanel* panel, int returnCode)> didEnd);
    // A window of the caller's as a sheet: it ends when endModalSheet is called with it (the
    // application ending the sheet), and `didEnd` hears that code; one that cannot show hears
    // KXModalSheetNotShownCode on the next turn.
    static constexpr int KXModalSheetNotShownCode = -1001;
    void beginModalSheet(plat::Window* sheet, std::function<void(int returnCode)> didEnd);
    void endModalSheet(plat::Window* sheet, int returnCode);
    bool isModalSheetRunning(plat::Window* sheet) const;

    // Tests: answers every panel, sheet and page-setup dialog of every context in place of the
    // user. It gets what would show (the plat::OpenPanel, plat::SavePanel, plat::PageLayout, or
    // the sheet's plat::Window) and a function that ends it with a code, now or later (or never).
    // Before ending a panel with OK the test chooses through it (`setURLs`, `setURL`,
    // `setPrintSettings`). A sheet's own end (endModalSheet) also ends it. Empty: none.
    using SheetRunner = std::function<void(plat::Object* shown, std::function<void(int returnCode)> end)>;
    static void setSheetRunnerForTesting(SheetRunner runner);

    // MARK: Responder actions and special access (+Responders.cpp)

    void registerEventResponderAction(KXAction* action);
    void unregisterEventResponderAction(KXAction* action);
    KXAction* buttonScannerAction() const;
    void setButtonScannerAction(KXAction* action);
    KXAction* buttonListerAction() const;
    void setButtonListerAction(KXAction* action);
    KXAction* buttonStepperAction() const;
    void setButtonStepperAction(KXAction* action);
    // The scanner's highlighted object, else the lister's, else the stepper's.
    plat::Object* activeObject() const;
    bool waitingForMouseDownEvent() const { return activeObject() != nullptr; }
    // Key events go to the responder actions first registered first; mouse-downs latest first.
    // A mouse-down none takes while a special-access action highlights an object counts as a
    // click on the card (and answers NO).
    bool handleKeyDownEvent(plat::Event* event);
    bool handleKeyUpEvent(plat::Event* event) override;
    bool handleMouseDownEvent(plat::Event* event) override;
    // Space, or 0 to 3 on the numeric pad, while a special-access action highlights an object.
    bool isButtonScannerEvent(plat::Event* event) const;
    // The highlighted object for a scanner key (the scanner stops), else the object mapped to
    // the key, else null.
    plat::Object* interactiveObjectForKeyEvent(plat::Event* event);
    // A key-down the interaction layer passes on: responders first, then any key ends a pause,
    // then the key's object shows pressed until the key goes up and its actions run. Answers
    // whether the key was used.
    bool runActionsForKeyEvent(plat::Event* event) override;
    void cancelOperation(plat::Object* sender) override;
    bool canCancelOperation() const override;

    // MARK: Key mappings (a key mapper's keys to card objects)

    using KeyMappings = std::vector<std::pair<plat::Ref<KXKeyMapping>, plat::Ref<plat::Object>>>;
    void setKeyMappings(KeyMappings mappings);
    void removeKeyMappings();
    const KeyMappings& keyMappings() const;
    plat::Object* objectForKeyMapping(const KXKeyMapping* mapping) const;

    // MARK: Click, pause, recording and ghost writers

    // Every click that reaches the card: ghost writers stop, recording stops (and is ignored), a
    // pause that may be stopped ends.
    void handleClickInInteractiveLayer() override;
    KXAction* currentPauseAction() const;
    void setCurrentPauseAction(KXAction* action);
    KXAction* currentAutoRecordAction() const;
    void setCurrentAutoRecordAction(KXAction* action);
    void stopRecording();
    bool isRecording() const override;
    void setIsRecording(bool flag);
    bool shouldIgnoreRecording() const;
    void setShouldIgnoreRecording(bool flag) override;
    void addGhostWriterAction(KXAction* action);
    void removeGhostWriterAction(KXAction* action);
    const std::vector<plat::Ref<KXAction>>& ghostWriterActions() const;
    // Stops the ghost writers that may be stopped; answers whether it stopped any.
    bool stopGhostWriterActions();
    void doCommandBySelectorForNode(const plat::Sel& selector, plat::Object* node);
    // A null text makes the node the one being edited and types nothing.
    void insertTextToNode(const std::optional<std::string>& text, plat::Object* node);

    // MARK: Board watchers

    KXArduinoWatchers* arduinoWatchers() const;
    // With the board connected, the watched objects whose ranges are met run at once, and
    // again for every change of pins the board reports.
    void setArduinoWatchers(KXArduinoWatchers* watchers);

    // MARK: Speech commands

    // Made on first use; it starts listening on the next turn of the run loop.
    KXSpeechRecognizer* speechRecognizer();
    KXSpeechRecognizer* existingSpeechRecognizer() const;
    // The recognizer's commands become the union of its own and these.
    void addSpeechCommands(const std::vector<std::string>& commands);
    void invalidateSpeechRecognizer();
    void shutDownSpeechRecognition() { invalidateSpeechRecognizer(); }
    // A spoken command runs the default-event actions of the object so named, when it lies on
    // the current card.
    void speechRecognizerDidRecognizeCommand(const std::string& command);
    // The first object of the stack (never a card or the stack itself) named exactly `name`.
    KXNode* objectWithName(const std::string& name) const;

    // MARK: The movie of a card (+Presentation.cpp; the current card when none is given)

    // The first temporary playable object shown above the card's objects, else the card's first
    // movie object; null when it cannot play.
    plat::Object* playableObjectOnCard(KXCard* card = nullptr);
    // NO when there is no playable object, when it plays or when it is hidden in the player.
    bool playMovieOnCard(plat::Object* requestor, KXCard* card = nullptr);
    void pauseMovieOnCard(KXCard* card = nullptr);
    // Pauses a playing movie (YES) or starts a stopped one (its answer); NO without a movie, so
    // that no caller waits for a stop that never comes.
    bool playPauseMovieOnCard(plat::Object* requestor, KXCard* card = nullptr);
    void resetMovieOnCard(KXCard* card = nullptr);
    void stepForwardOnCard(KXCard* card = nullptr);
    void stepBackwardOnCard(KXCard* card = nullptr);

    // MARK: Temporary playable objects (shown by play-movie entries while they play)

    // Replaces (and takes off its parent) every listed object that plays the same thing.
    void addTemporaryPlayableObjectOnCard(KXNode* object);
    void addTemporaryPlayableObjectPlacedBottomOnCard(KXNode* object);
    // The index of the last object placed below the card's objects; -1 when there is none.
    long bottomPositionOfLastTemporaryPlayableObject();
    void removeAllTemporaryPlayableObject();
    const std::vector<plat::Ref<KXNode>>& currentTemporaryPlayableObject() const;
    const std::vector<plat::Ref<KXNode>>& currentTemporaryPlayableObjectPlacedBottom() const;

    // MARK: Movies hidden by play-movie entries (given back their own state on deactivation)

    void addMovieHiddenByPlayMovieAction(KXNode* movie);
    void removeMovieHiddenByPlayMovieAction(KXNode* movie);
    void restoreMovieHiddenByPlayMovieAction(KXNode* movie);
    const std::vector<plat::Ref<KXNode>>& currentHiddenMovieObjects() const;

    // MARK: Slideshow, transitions, compositions (the player view's)

    // The player view of the card view, or null.
    KXActionPlayerView* playerView() const;

    bool isSlideshow() const override;
    void stopSlideshow() override;
    bool slideshowExecutedByAction() const override;
    plat::Value currentSlideshowAttributes() const override;
    void startSlideshowWithAttributes(const plat::Value& attributes);
    void startSlideshowWithDataSourceAttributes(plat::Object* dataSource, const plat::Value& attributes);
    void stopTransition();
    void showTransition(plat::Object* transition);
    void showGraphicCompositionDuringTimeIntervalStopOnMouseClick(
        plat::Object* composition, double seconds, bool stopOnMouseClick);
    bool isGraphicCompositionPlaying() const;
    void stopGraphicComposition();

    // MARK: Scrolling, cursor, animations

    // Glides the card so that `point` (card view coordinates) comes to the middle of what its
    // scroll view shows (KXScrollCardActionAnimation, blocking: over when this returns); the
    // delegate, when it is a plat::AnimationDelegate, hears the end. Answers NO, with no call to
    // the delegate, in full screen, without a card view or with nothing to scroll.
    bool scrollCardToPointWithAnimationDelegate(plat::Point point, plat::Object* delegate);
    // Moves the pointer over `point` of the card (user space).
    void setCursorPosition(plat::Point point);
    void obscureCursor();
    void hideCursor();
    void showCursor();
    void pauseAllPlayAnimationActions();
    void resumeAllPlayAnimationActions();

protected:
    ~KXActionExecutionContext() override;

private:
    plat::UndoManager* documentUndoManager() const;
    void observeUndoManager();
    void stopObservingUndoManager();
    void undoManagerDidOpenUndoGroup();
    void setHasPresentationChanges(bool flag);
    void observeBoard(bool observe);
    void boardPinStateDidChange(const plat::Value& userInfo);
    void waitUntilKeyUp();
    void hiddenStateChanged(KXNode* movie);
    void stopObservingHiddenMovie(KXNode* movie);
    void forgetHiddenMovies();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
