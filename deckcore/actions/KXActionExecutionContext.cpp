/*
 * Gives running actions one object through which they reach the played document, its card and
 * stack, and the managers that run them, and keeps the state of one presentation. Run requests
 * pass from here to the document's execution manager, or to that manager's timer manager when they
 * carry delays. Lookups start again from the document at each call, so a context without a
 * document answers null or does nothing rather than failing. While active, the context watches the
 * document's undo manager: the first undo group sets a flag and plants an undo entry that clears
 * it, and restoring the stack undoes until that flag falls. Changes made before activation are
 * therefore not undone by a restore.
 */
#include "deckcore/actions/KXActionExecutionContext.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContextInternal.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/actions/KXHomeStack.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/util/errors/KXErrorManager.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>

// The class adopts the canvas protocol at registration. Of the protocols defined below,
// KXSequencerActionAttributes is the one that cancelling a sequencer tests its requestor against.
QUOR_DEFINE_CLASS(KXActionExecutionContext, "KXActionExecutionContext",
    [](plat::Class& c) { c.adopt(KXCanvasActionExecutionContext::protocol()); })
QUOR_DEFINE_PROTOCOL(KXEventResponderAction, "KXEventResponderAction")
QUOR_DEFINE_PROTOCOL(KXPlayableObjectIdentification, "KXPlayableObjectIdentification")
QUOR_DEFINE_PROTOCOL(KXSequencerActionAttributes, "KXSequencerActionAttributes")

// MARK: Creation and hand-over

plat::Ref<KXActionExecutionContext> KXActionExecutionContext::initWithDocument(KXStackDocument* document)
{
    auto context = plat::make<KXActionExecutionContext>();
    // Goes straight to the Impl instead of through the public setter: a new context is not active
    // yet, so there is no undo observation to move.
    context->impl_->setDocument(document);
    return context;
}

KXActionExecutionContext::KXActionExecutionContext()
    : impl_(std::make_unique<Impl>(this))
{
}

// The notification handlers capture a bare `this`, so they have to be gone before the object is.
// The removal without a name takes whatever registrations the two calls before it left.
KXActionExecutionContext::~KXActionExecutionContext()
{
    stopObservingUndoManager();
    observeBoard(false);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    forgetHiddenMovies();
    invalidateSpeechRecognizer();
}

KXStackDocument* KXActionExecutionContext::document() const { return impl_->liveStackDocument(); }

// Moves the context to another document while keeping its active state. An inactive context only
// swaps the document; its undo observation waits for activate().
void KXActionExecutionContext::setDocument(KXStackDocument* document)
{
    // Setting the same document again must not clear the change flag, or a later restoreStack
    // would skip the undoing.
    if (document == this->document()) return;
    plat::Ref<KXActionExecutionContext> keep(this);
    if (impl_->isActive) stopObservingUndoManager();
    impl_->hasPresentationChanges = false;
    shutDownSpeechRecognition();
    // The order matters: observeUndoManager looks up the undo manager through the document, so the
    // new one has to be in place before observation starts again.
    impl_->setDocument(document);
    if (impl_->isActive) observeUndoManager();
}

// Starts a presentation with a clean change flag. Calling it twice does not double the undo
// observers, since observeUndoManager first removes the earlier ones.
void KXActionExecutionContext::activate()
{
    // The board is observed only if watchers were set and a default device exists.
    if (impl_->arduinoWatchers && KXArduinoDevice::defaultDevice()) observeBoard(true);
    impl_->hasPresentationChanges = false;
    observeUndoManager();
    impl_->isActive = true;
}

void KXActionExecutionContext::deactivate()
{
    // Tearing down speech, temporary objects and observers may drop the last outside reference to
    // the context, so it holds itself until the end.
    plat::Ref<KXActionExecutionContext> keep(this);
    impl_->isActive = false;
    stopObservingUndoManager();
    observeBoard(false);
    shutDownSpeechRecognition();
    removeAllTemporaryPlayableObject();
    // Every movie a play-movie entry hid shows as its own setting says again.
    std::vector<plat::Ref<KXNode>> hidden = impl_->hiddenMovies;
    // The list is copied first because this call empties it, and the loop below still needs the
    // movies. The copy also holds them while their attributes change.
    forgetHiddenMovies();
    for (const plat::Ref<KXNode>& movie : hidden) {
        if (auto* attributes = plat::query<KXMutableCardObjectAttributes>(movie.get()))
            attributes->setHiddenInPlayer(attributes->isHidden());
    }
}

bool KXActionExecutionContext::isActive() const { return impl_->isActive; }

// MARK: What the actions reach

KXCardView* KXActionExecutionContext::cardView() const
{
    // Headless, the document's player card view is one made without a window.
    KXStackDocument* owner = document();
    return owner ? owner->playerCardView() : nullptr;
}

// The view's card wins over the document's current card. If a view exists but has no card, the
// answer is null; the document is asked only when there is no view.
KXCard* KXActionExecutionContext::card() const
{
    if (KXCardView* view = cardView()) return view->card();
    KXStackDocument* owner = document();
    return owner ? owner->currentCard() : nullptr;
}

// Reached through the current card, so without a card there is no stack either, even if the
// document is open.
KXStack* KXActionExecutionContext::stack() const
{
    KXCard* current = card();
    if (!current) return nullptr;
    auto* support = plat::query<KXUserObjectSupport>(current);
    return support ? plat::objectCast<KXStack>(support->stack()) : nullptr;
}

KXActionExecutionManager* KXActionExecutionContext::actionExecutionManager() const
{
    KXStackDocument* owner = document();
    return owner ? owner->actionExecutionManager() : nullptr;
}

KXAutomaticTimerActionsExecutionManager* KXActionExecutionContext::automaticTimerManager() const
{
    KXActionExecutionManager* manager = actionExecutionManager();
    return manager ? manager->automaticTimerManager() : nullptr;
}

KXActionNavigator* KXActionExecutionContext::navigationController() const
{
    KXActionPlayer* player = KXInstalledActionPlayer();
    return player ? player->navigatorOfContext(this) : nullptr;
}

// Returns the document's file path, not a URL with a scheme, and an empty string when there is no
// document.
std::string KXActionExecutionContext::documentURL() const
{
    plat::Document* owner = impl_->document.get();
    return owner ? owner->filePath() : std::string();
}

std::string KXActionExecutionContext::documentAuxillaryPath() const
{
    KXStackDocument* owner = document();
    return owner ? owner->auxillaryPath() : std::string();
}

// Searches the current card only. An empty uid, or one that KXUID cannot read, gives null without
// a search.
KXNode* KXActionExecutionContext::objectWithUID(const std::string& uid) const
{
    KXCard* current = card();
    if (!current || uid.empty()) return nullptr;
    plat::Ref<KXUID> identifier = KXUID::UIDWithString(uid);
    return identifier ? current->childWithUID(identifier.get()) : nullptr;
}

// MARK: Modes

int32_t KXActionExecutionContext::mode() const { return impl_->mode; }
void KXActionExecutionContext::setActionExecutionContextMode(int32_t mode) { impl_->mode = mode; }
// Limited mode is counted, so nested users do not end it for each other: two increases and one
// decrease leave the counter at 1, and the mode is still on.
void KXActionExecutionContext::increaseLimitedMode() { ++impl_->limitedModeCounter; }
void KXActionExecutionContext::decreaseLimitedMode()
{
    // A surplus decrease is ignored. The counter is unsigned, and going below 0 would wrap to a
    // huge value and leave the mode on.
    if (impl_->limitedModeCounter > 0) --impl_->limitedModeCounter;
}
// Drops every outstanding increase at once. Decreases that arrive later from those users find 0
// and do nothing, unless someone has entered the mode again in between.
void KXActionExecutionContext::forceLeaveLimitedMode() { impl_->limitedModeCounter = 0; }
bool KXActionExecutionContext::isInLimitedMode() const { return impl_->limitedModeCounter > 0; }
uint32_t KXActionExecutionContext::limitedModeCounter() const { return impl_->limitedModeCounter; }
// Counted like limited mode, with its own counter; the two modes do not affect each other.
void KXActionExecutionContext::increaseQuorCastingMode() { ++impl_->castingModeCounter; }
void KXActionExecutionContext::decreaseQuorCastingMode()
{
    if (impl_->castingModeCounter > 0) --impl_->castingModeCounter;
}
bool KXActionExecutionContext::isInQuorCastingMode() const { return impl_->castingModeCounter > 0; }
void KXActionExecutionContext::setTransitionPlaying(bool flag) { impl_->isCardChangeTransitionPlaying = flag; }
bool KXActionExecutionContext::isTransitionPlaying() const { return impl_->isCardChangeTransitionPlaying; }

// MARK: Run requests

void KXActionExecutionContext::runActionsForObject(plat::Object* object)
{
    runActionsForObjectForRequestor(object, nullptr);
}

void KXActionExecutionContext::runActionsForObjectForRequestor(plat::Object* object, plat::Object* requestor)
{
    runActionsForObjectsForRequestorActionEvent({ object }, requestor, KXActionEvent::defaultEvent());
}

void KXActionExecutionContext::runActionsForObjects(const std::vector<plat::Object*>& objects)
{
    runActionsForObjectsForRequestorActionEvent(objects, nullptr, KXActionEvent::defaultEvent());
}

// The other run methods end up here, filling in a null requestor or the default event. Objects run
// in the order given, null entries are skipped, and a null event becomes the default one.
void KXActionExecutionContext::runActionsForObjectsForRequestorActionEvent(
    const std::vector<plat::Object*>& objects, plat::Object* requestor, KXActionEvent* event)
{
    // A cancelled sequencer's timed runs still come in until it starts again: dropped.
    if (requestor && isSequencerRequestorIgnored(requestor)) return;
    plat::Ref<KXActionExecutionManager> manager(actionExecutionManager());
    if (!manager) return;
    // The actions may close the document or replace the context, and `this` is passed on at each
    // step of the walk.
    plat::Ref<KXActionExecutionContext> keep(this);
    KXActionEvent* runEvent = event ? event : KXActionEvent::defaultEvent();
    // Held for the walk: running one object's actions may take another off its card.
    std::vector<plat::Ref<plat::Object>> held(objects.begin(), objects.end());
    for (const plat::Ref<plat::Object>& object : held) {
        if (object) manager->runActionsForObjectWithEventInContextForRequestor(object.get(), runEvent, this, requestor);
    }
}

void KXActionExecutionContext::stopAllActionsForRequestor(plat::Object* requestor)
{
    if (plat::Ref<KXActionExecutionManager> manager { actionExecutionManager() })
        manager->stopAllActionsQueuesForRequestor(requestor);
}

// Pairs each object with the delay at the same index and starts one timer for each pair. Extra
// entries on either side are dropped: 3 objects with 2 delays start 2 timers.
void KXActionExecutionContext::startSequencerActionForObjectsDelaysForRequestor(
    const std::vector<plat::Object*>& objects, const std::vector<double>& delays, plat::Object* requestor)
{
    // Starting again lifts an earlier cancel, otherwise the timed runs set up below would be
    // dropped when they come in. Entries whose requestor no longer exists are swept out in the
    // same pass.
    std::erase_if(impl_->sequencerRequestorsToIgnore,
        [requestor](const plat::WeakRef<plat::Object>& held) { return !held || held.get() == requestor; });
    plat::Ref<KXAutomaticTimerActionsExecutionManager> timers(automaticTimerManager());
    if (!timers) return;
    const size_t count = std::min(objects.size(), delays.size());
    for (size_t index = 0; index < count; ++index) {
        timers->startAutomaticTimerActionsForObjectWithContextDelayActionEventRequestor(
            objects[index], this, delays[index], KXActionEvent::defaultEvent(), requestor);
    }
}

// Finds which requestor the object is running for and stops that requestor's queues, if it is a
// sequencer. Runs with another kind of requestor, or none, are left alone.
void KXActionExecutionContext::cancelIfPresentSequencerActionWithObject(plat::Object* object)
{
    plat::Ref<KXActionExecutionManager> manager(actionExecutionManager());
    if (!manager || !object) return;
    plat::Ref<plat::Object> requestor(manager->requestorForObject(object));
    if (!requestor || !requestor->conformsToProtocol(KXSequencerActionAttributes::protocol())) return;
    // Stopping the queues does not cover timed runs still to come, so the requestor is also
    // remembered as ignored until its next start. The list holds weak references and does not keep
    // it alive; the check avoids duplicates.
    if (!isSequencerRequestorIgnored(requestor.get())) impl_->sequencerRequestorsToIgnore.emplace_back(requestor.get());
    manager->stopAllActionsQueuesForRequestor(requestor.get());
}

bool KXActionExecutionContext::isSequencerRequestorIgnored(plat::Object* requestor) const
{
    // An entry whose requestor has gone matches nothing, so a null requestor is never reported as
    // ignored.
    return std::any_of(impl_->sequencerRequestorsToIgnore.begin(), impl_->sequencerRequestorsToIgnore.end(),
        [requestor](const plat::WeakRef<plat::Object>& held) { return held && held.get() == requestor; });
}

void KXActionExecutionContext::pauseAutomaticTimer()
{
    if (KXAutomaticTimerActionsExecutionManager* timers = automaticTimerManager()) timers->pauseAutomaticTimer();
}

void KXActionExecutionContext::resumeAutomaticTimer()
{
    if (KXAutomaticTimerActionsExecutionManager* timers = automaticTimerManager()) timers->resumeAutomaticTimer();
}

void KXActionExecutionContext::actionQueueDidSetupDelayTimer(KXActionQueue* queue, plat::Timer* timer)
{
    if (KXAutomaticTimerActionsExecutionManager* timers = automaticTimerManager())
        timers->actionQueueDidSetupDelayTimer(queue, timer);
}

// MARK: Run checks

bool KXActionExecutionContext::isInWebPlayer() const
{
    plat::Document* owner = impl_->document.get();
    return owner && owner->fileType() == KXWebDocumentType;
}

bool KXActionExecutionContext::isInStackTakeaway() const
{
    KXActionPlayer* player = KXInstalledActionPlayer();
    return player && player->isStackTakeaway();
}

namespace {
// Whether this player refuses the action, whatever the action itself says.
bool isRefusedByPlayer(const KXActionExecutionContext& context, KXAction* action)
{
    // A refusal in either environment is enough; an action that runs in both has to support both.
    if (context.isInWebPlayer() && !action->supportedInWebPlayer()) return true;
    if (context.isInStackTakeaway() && !action->supportedInStackTakeaway()) return true;
    return false;
}

}

// The player's refusal is checked first, so an action it refuses is never asked for its own
// opinion.
bool KXActionExecutionContext::canRunAction(KXAction* action)
{
    if (!action || isRefusedByPlayer(*this, action)) return false;
    return action->canRunInContext(this);
}

// Speaks up only when the player refuses the action. An action that declines by its own
// canRunInContext gets no notice, so canRunAction can be false here without an alert.
void KXActionExecutionContext::notifyUserAboutActionRunningFailureIfNeeded(KXAction* action)
{
    if (!action || !isRefusedByPlayer(*this, action)) return;
    plat::Ref<KXActionExecutionContext> keep(this);
    auto alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("Cannot perform action"));
    alert->setInformativeText(
        KXAlertsText("The action links to a file made in an earlier version of Quorvane and is not "
                     "supported in the current format."));
    alert->addButtonWithTitle(KXAlertsText("OK"));
    if (!currentWindowWithSheet()) {
        // No window to hang a sheet on: the same notice, modal.
        alert->runModal();
        return;
    }
    // The notice blocks: the synchronizer goes on only once the sheet has ended.
    auto ended = std::make_shared<bool>(false);
    // The flag is shared with the callback rather than captured by reference: if the loop below
    // gives up early, the callback may still come after this method has returned.
    displayAlert(alert.get(), [ended](int) { *ended = true; });
    plat::RunLoop* loop = plat::RunLoop::main();
    while (!*ended) {
        // Each pass waits in the modal panel mode and falls back to the default mode when the
        // first cannot run. When neither runs, waiting on would only spin, so the loop ends even
        // though the sheet has not answered.
        if (!loop->runModeBeforeDate(plat::ModalPanelRunLoopMode, plat::RunLoop::distantFuture())
            && !loop->runModeBeforeDate(plat::DefaultRunLoopMode, plat::RunLoop::distantFuture()))
            break; // nothing left that could end the sheet
    }
}

// MARK: Presentation changes

plat::UndoManager* KXActionExecutionContext::documentUndoManager() const
{
    plat::Document* owner = impl_->document.get();
    return owner ? owner->undoManager() : nullptr;
}

// Sets the observers on the current document's undo manager. It first removes the old ones, so one
// opened group is never handled twice.
void KXActionExecutionContext::observeUndoManager()
{
    stopObservingUndoManager();
    plat::UndoManager* undoManager = documentUndoManager();
    if (!undoManager) return;
    // The manager is remembered on its own because the document may be swapped later; the
    // observers must come off the manager they were put on, not the one the document then has.
    impl_->observedUndoManager = undoManager;
    auto& center = plat::NotificationCenter::defaultCenter();
    center.addObserver(
        this, [this](const plat::Notification&) { undoManagerDidOpenUndoGroup(); },
        plat::UndoManagerDidOpenUndoGroupNotification, undoManager);
    // With the undo actions wiped, the entry that would clear the flag is gone too, so the flag is
    // cleared here. The next group opened then counts as the first again.
    center.addObserver(
        this, [this](const plat::Notification&) { impl_->hasPresentationChanges = false; },
        KXUndoManagerDidRemoveAllActionsNotification, undoManager);
}

void KXActionExecutionContext::stopObservingUndoManager()
{
    plat::UndoManager* undoManager = impl_->observedUndoManager.get();
    impl_->observedUndoManager = nullptr;
    // Safe to call when nothing is observed: the destructor, deactivate() and observeUndoManager()
    // do so without asking.
    if (!undoManager) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    center.removeObserver(this, plat::UndoManagerDidOpenUndoGroupNotification, undoManager);
    center.removeObserver(this, KXUndoManagerDidRemoveAllActionsNotification, undoManager);
}

void KXActionExecutionContext::undoManagerDidOpenUndoGroup()
{
    // Later groups add nothing, so the reset stays in the earliest group. With groups A, B and C
    // opened while playing, undoing C and B leaves the flag set, and undoing A clears it.
    if (impl_->hasPresentationChanges) return;
    plat::UndoManager* undoManager = impl_->observedUndoManager.get();
    if (!undoManager) return;
    // The first group opened while playing carries the reset of the flag: undoing back past it
    // leaves the stack as it was when the presentation started.
    undoManager->registerUndo(this, [this] { setHasPresentationChanges(false); });
    impl_->hasPresentationChanges = true;
}

// Registers its own inverse before changing the flag, which keeps undo and redo in step. Undoing
// the first group calls this with false and records the old true, so redoing that group sets the
// flag again.
void KXActionExecutionContext::setHasPresentationChanges(bool flag)
{
    if (plat::UndoManager* undoManager = impl_->observedUndoManager.get()) {
        undoManager->registerUndo(
            this, [this, old = impl_->hasPresentationChanges] { setHasPresentationChanges(old); });
    }
    impl_->hasPresentationChanges = flag;
}

bool KXActionExecutionContext::hasPresentationChanges() const { return impl_->hasPresentationChanges; }

// Puts the stack back as it was when the presentation began and starts the current card over.
// Timers, sounds and movies stop first, so that they do not change the stack while it is being
// undone. The context stays active and goes on observing.
void KXActionExecutionContext::restoreStack()
{
    plat::Ref<KXActionExecutionContext> keep(this);
    // The card is taken once, before undoing, and held: the later steps work on this same card
    // even if the undo changes what card() answers.
    plat::Ref<KXCard> current(card());
    if (plat::Ref<KXAutomaticTimerActionsExecutionManager> timers { automaticTimerManager() })
        timers->stopAllAutomaticActionTimersForCard(current.get());
    KXActionMediaPlayer* player = KXActionMediaPlayer::sharedActionMediaPlayer();
    player->stopAllSounds();
    player->stopAllMovies();

    plat::Ref<plat::UndoManager> undoManager(documentUndoManager());
    // If nothing changed within an undo group, nothing is undone, and edits made before the
    // presentation stay untouched.
    if (impl_->hasPresentationChanges && undoManager) {
        deactivateActiveTextField();
        // Undoing stops at the group that resets the flag, and also when nothing is left to undo:
        // that group may be gone (an undo limit dropped it) while the flag stayed set.
        while (impl_->hasPresentationChanges && undoManager->canUndo() && !undoManager->isUndoing()
            && !undoManager->isRedoing())
            undoManager->undo();
    }

    // Objects the presentation showed or hid go back to their stored flags; the stack keeps the
    // list of them, since undoing reaches only the changes made within undo groups. Movies go
    // back to where they stood when first played.
    if (plat::Ref<KXStack> stack { this->stack() }) {
        stack->restoreObjectsVisibility();
        stack->restoreMovieObjectsCurrentTime();
    }
    // Key mappings and board watchers set by actions belong to the run that is ending, and the
    // restarted actions can set them again.
    setKeyMappings({});
    setArduinoWatchers(nullptr);
    if (current) {
        KXAnimationControllerInterface* controller = current->animationControllerInterface();
        bool leftTrails = false;
        // The animations have to be examined before they are stopped, since the list covers only
        // those still playing.
        for (const auto& object : controller->animatedObjectsOfPlayingAnimations())
            if (object->dontErase()) leftTrails = true;
        controller->stopAllPlayingAnimations();
        // Trails are drawn over what lies below: only a whole drawing takes them away.
        if (leftTrails)
            if (KXCardView* view = cardView()) view->setNeedsDisplay(true);
    }

    // The card starts over as if just arrived, unless its arrive actions still run.
    plat::Ref<KXActionExecutionManager> manager(actionExecutionManager());
    // Leaving here skips the timers below as well, so a card still arriving does not get a second
    // set of them.
    if (!manager || manager->areAnyActionsRunningForEvent(KXActionEvent::arrive())) return;
    plat::Ref<KXAutomaticTimerActionsExecutionManager> timers(manager->automaticTimerManager());
    if (!timers || !current) return;
    // The stack and the card are checked separately, so timers already running for one do not keep
    // the other from starting. Each gets its arrive timers first and then its click timers.
    if (plat::Ref<KXStack> currentStack { stack() };
        currentStack && !timers->isAutomaticTimerActionsForStackRunning()) {
        timers->runAutomaticTimerActionsForStackWithContextActionEvent(
            currentStack.get(), this, KXActionEvent::arrive());
        timers->runAutomaticTimerActionsForStackWithContextActionEvent(
            currentStack.get(), this, KXActionEvent::click());
    }
    if (!timers->isAutomaticTimerActionsForCardRunning()) {
        timers->runAutomaticActionTimersForCardWithContextActionEvent(current.get(), this, KXActionEvent::arrive());
        timers->runAutomaticActionTimersForCardWithContextActionEvent(current.get(), this, KXActionEvent::click());
    }
}

// MARK: Window and document services

void KXActionExecutionContext::displayAlert(KXAlert* alert, std::function<void(int)> didEnd)
{
    if (!alert) return;
    alert->beginSheetModalForWindow(currentWindowWithSheet(), [didEnd = std::move(didEnd)](KXAlert&, int returnCode) {
        if (didEnd) didEnd(returnCode);
    });
}

// Null without a stack document or when it offers no window. Callers that need a sheet check this
// and take another way.
plat::Object* KXActionExecutionContext::currentWindowWithSheet() const
{
    KXStackDocument* owner = document();
    return owner ? owner->windowForSheet() : nullptr;
}

bool KXActionExecutionContext::isAnySheetRunning() const
{
    KXActionPlayer* player = KXInstalledActionPlayer();
    return player && player->isSheetRunningForContext(this);
}

// The completion hears only whether the document was saved; the error is not passed on.
// `operation` is cast without a check, so it must be a value of plat::Document::SaveOperation.
void KXActionExecutionContext::runModalSavePanelForSaveOperation(int operation, std::function<void(bool)> completion)
{
    plat::Ref<plat::Document> owner(impl_->document.get());
    if (!owner) {
        // No document, no save: the caller waiting for the answer hears it.
        if (completion) completion(false);
        return;
    }
    owner->runModalSavePanelForSaveOperation(
        plat::Document::SaveOperation(operation), [completion = std::move(completion)](bool saved, const plat::Error&) {
            if (completion) completion(saved);
        });
}

// Prints the current card as a job of one page and then tells the delegate that printing ended,
// before returning. That also happens without a document or when the print fails, because the
// result is not looked at.
void KXActionExecutionContext::printCurrentCardWithDelegate(
    KXDocumentPrintingDelegate* delegate, bool showPrintDialog, bool centerPrintout)
{
    plat::Ref<KXActionExecutionContext> keep(this);
    // Printing may run a dialog and let other work in, so both the context and the document are
    // held until it returns.
    plat::Ref<plat::Document> keepDocument(impl_->document.get());
    if (KXStackDocument* owner = document()) {
        plat::Dictionary settings;
        settings.set(KXDocumentPrintCurrentCardKey, plat::Value(true));
        // The page range runs from 1 to 1, so the job stops after its first page.
        settings.set("NSPrintFirstPage", plat::Value(int64_t(1)));
        settings.set("NSPrintLastPage", plat::Value(int64_t(1)));
        // The key says the opposite of the parameter: centerPrintout true is stored as false.
        settings.set(KXDocumentDontCenterPrintoutKey, plat::Value(!centerPrintout));
        (void)owner->printDocumentWithSettingsShowPrintPanel(settings, showPrintDialog);
    }
    // Whatever the outcome, the action that asked goes on.
    if (delegate) delegate->documentDidEndPrinting();
}

bool KXActionExecutionContext::isFullscreen() const
{
    KXActionPlayerView* view = playerView();
    return view && view->isInFullScreenMode();
}

void KXActionExecutionContext::closePlayer()
{
    // The document runs the leave actions first and closes when they have ended.
    plat::Ref<plat::Document> keepDocument(impl_->document.get());
    // Closing may release the document's last other reference while its own method is still
    // running, which the reference above prevents.
    if (KXStackDocument* owner = document()) owner->closePlayer();
}

void KXActionExecutionContext::clearAllChangesInDocument()
{
    if (KXStackDocument* owner = document()) owner->clearChanges();
}

// Starts a save with an empty completion, so the caller hears neither when it ends nor whether it
// worked. The document is held for the length of the call.
void KXActionExecutionContext::saveNowAndClearAllChangesInDocument()
{
    if (plat::Ref<plat::Document> owner { impl_->document.get() }) owner->saveDocumentWithCompletion({});
}

void KXActionExecutionContext::setHomeStackToCurrentStack()
{
    plat::Document* owner = impl_->document.get();
    // A document that was never saved has no path to remember, so the home stack stays as it was.
    if (!owner || owner->filePath().empty()) return;
    if (KXHomeStack* homes = KXSharedHomeStack())
        homes->setHomeStackURLStoreInDefaults(KXURL::fileURLWithPath(owner->filePath()).get(), false);
}

void KXActionExecutionContext::presentQuorError(KXError* error)
{
    if (error) KXErrorManager::sharedErrorManager()->presentError(error);
}

// The text field belongs to the card view. The answer is null when the query finds no
// KXActionCardView there.
plat::Object* KXActionExecutionContext::activeTextField() const
{
    auto* view = plat::query<KXActionCardView>(cardView());
    return view ? view->activeTextField() : nullptr;
}

void KXActionExecutionContext::deactivateActiveTextField()
{
    if (auto* view = plat::query<KXActionCardView>(cardView())) view->deactivateActiveTextField();
}
