/*
 * Takes in keys, clicks, board pin changes and spoken commands and turns them into running or
 * stopped actions. A key is offered to the registered responders first, then ends a pause, and
 * then is looked up as a scanner key or a key mapping whose object runs its actions. The special
 * access, pause, recorder and ghost writer actions are held in impl_. Stopping or running an
 * action can call back into these methods and change that state, so they work on copies and extra
 * references. Board and speech input arrive by callbacks that are installed when watchers or
 * commands are set.
 */
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionContextInternal.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXHighlightAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXSystemButtonHighlightAttributes.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {
// Null for an action that does not implement KXEventResponderAction; the event loops skip such an
// action.
KXEventResponderAction* responder(plat::Object* action)
{
    return action ? dynamic_cast<KXEventResponderAction*>(action) : nullptr;
}

plat::Object* activeObjectOf(KXAction* action)
{
    KXEventResponderAction* special = responder(action);
    return special ? special->activeObject() : nullptr;
}

// The default-event actions of the watched objects (nobody to tell when they end).
void runActionsForWatchers(KXActionExecutionContext* context, const std::vector<plat::Ref<plat::Object>>& watchers)
{
    if (watchers.empty()) return;
    // Bare pointers are enough for this call, since the watchers list keeps its references until
    // it returns.
    std::vector<plat::Object*> objects;
    for (const plat::Ref<plat::Object>& object : watchers) objects.push_back(object.get());
    context->runActionsForObjects(objects);
}

// Stops a held action that may be stopped, and answers whether it did.
bool stopIfStoppable(KXAction* action, KXActionExecutionContext* context)
{
    // An action that refuses to stop gives false, which tells the caller to keep it as the current
    // one.
    if (!action || !action->canBeStopped()) return false;
    action->stop(context);
    return true;
}
}

// MARK: Responder actions and special access

void KXActionExecutionContext::registerEventResponderAction(KXAction* action)
{
    // There is no check for duplicates: an action registered twice is asked twice and needs two
    // calls to unregister. The order matters, as keys go to the earliest responder first and mouse
    // clicks to the latest.
    if (action) impl_->eventResponderActions.emplace_back(action);
}

void KXActionExecutionContext::unregisterEventResponderAction(KXAction* action)
{
    auto found = std::find(impl_->eventResponderActions.begin(), impl_->eventResponderActions.end(), action);
    if (found != impl_->eventResponderActions.end()) impl_->eventResponderActions.erase(found);
}

KXAction* KXActionExecutionContext::buttonScannerAction() const { return impl_->buttonScannerAction.get(); }
// Replacing or clearing the action only lets go of the reference; it does not stop the old one.
// The same holds for the lister and the stepper.
void KXActionExecutionContext::setButtonScannerAction(KXAction* action) { impl_->buttonScannerAction = action; }
KXAction* KXActionExecutionContext::buttonListerAction() const { return impl_->buttonListerAction.get(); }
void KXActionExecutionContext::setButtonListerAction(KXAction* action) { impl_->buttonListerAction = action; }
KXAction* KXActionExecutionContext::buttonStepperAction() const { return impl_->buttonStepperAction.get(); }
void KXActionExecutionContext::setButtonStepperAction(KXAction* action) { impl_->buttonStepperAction = action; }

plat::Object* KXActionExecutionContext::activeObject() const
{
    // The scanner comes before the lister and the lister before the stepper; the first that has an
    // active object decides.
    if (plat::Object* object = activeObjectOf(impl_->buttonScannerAction.get())) return object;
    if (plat::Object* object = activeObjectOf(impl_->buttonListerAction.get())) return object;
    return activeObjectOf(impl_->buttonStepperAction.get());
}

bool KXActionExecutionContext::handleKeyDownEvent(plat::Event* event)
{
    // A copy: a responder may unregister itself (or another) while it handles the key.
    std::vector<plat::Ref<KXAction>> responders = impl_->eventResponderActions;
    for (const plat::Ref<KXAction>& action : responders) {
        KXEventResponderAction* handler = responder(action.get());
        if (handler && handler->handleKeyDownEvent(event)) return true;
    }
    return false;
}

bool KXActionExecutionContext::handleKeyUpEvent(plat::Event* event)
{
    // Copied for the same reason as for key-down. A responder that an earlier one unregistered
    // during this event is still asked, and the copy keeps it alive.
    std::vector<plat::Ref<KXAction>> responders = impl_->eventResponderActions;
    for (const plat::Ref<KXAction>& action : responders) {
        KXEventResponderAction* handler = responder(action.get());
        if (handler && handler->handleKeyUpEvent(event)) return true;
    }
    return false;
}

bool KXActionExecutionContext::handleMouseDownEvent(plat::Event* event)
{
    // A responder may release the context, whose state is still read after the loop.
    plat::Ref<KXActionExecutionContext> keep(this);
    std::vector<plat::Ref<KXAction>> responders = impl_->eventResponderActions;
    // Latest first, so the responder registered last can take a click before the ones beneath it;
    // keys go the other way round.
    for (auto action = responders.rbegin(); action != responders.rend(); ++action) {
        KXEventResponderAction* handler = responder(action->get());
        if (handler && handler->handleMouseDownEvent(event)) return true;
    }
    // Reached only by a click no responder took. The answer stays false even if the click ended a
    // pause or a recording, so the caller goes on handling it.
    if (waitingForMouseDownEvent()) handleClickInInteractiveLayer();
    return false;
}

bool KXActionExecutionContext::isButtonScannerEvent(plat::Event* event) const
{
    // Without an active object these keys have no special meaning and are left to the key
    // mappings.
    if (!event || !activeObject()) return false;
    const std::string& characters = event->characters();
    if (characters.empty()) return false;
    // The digits count only on the numeric pad, the space from any key. A keypad 2 is a scanner
    // key; a 2 from the main row or a keypad 5 is not.
    if ((event->modifierFlags() & plat::EventModifier::NumericPad)
        && characters.find_first_of("0123") != std::string::npos)
        return true;
    return characters.find(' ') != std::string::npos;
}

plat::Object* KXActionExecutionContext::interactiveObjectForKeyEvent(plat::Event* event)
{
    if (isButtonScannerEvent(event)) {
        // Read before the scanner stops, because afterwards it may no longer name an active
        // object.
        plat::Ref<plat::Object> object(activeObject());
        if (plat::Ref<KXAction> scanner = impl_->buttonScannerAction) scanner->stop(this);
        return object.get();
    }
    // An event that yields no mapping gives null, as does a mapping nobody has set.
    plat::Ref<KXKeyMapping> mapping = KXKeyMapping::keyMappingForEvent(event);
    return mapping ? objectForKeyMapping(mapping.get()) : nullptr;
}

bool KXActionExecutionContext::runActionsForKeyEvent(plat::Event* event)
{
    plat::Ref<KXActionExecutionContext> keep(this);
    // A key that a responder takes goes no further: it neither ends a pause nor runs an object.
    if (handleKeyDownEvent(event)) return true;
    // Any key ends a pause, also one that runs nothing.
    if (plat::Ref<KXAction> pause = impl_->currentPauseAction; stopIfStoppable(pause.get(), this))
        impl_->currentPauseAction = nullptr;
    // Held while the scanner stops (the scanner may let go of its object).
    plat::Ref<plat::Object> object(interactiveObjectForKeyEvent(event));
    // Also false when the key has just ended a pause, so the answer tells whether an object ran
    // and not whether the key had an effect.
    if (!object) return false;
    // The object shows pressed while its key is held.
    if (auto* button = plat::query<KXSystemButtonInteractiveModeAttributes>(object.get())) {
        // The wait runs its own event loop, so the highlight stays until the key is released and
        // the actions start only after that.
        button->setQuorHighlightedInInteractiveMode(true);
        waitUntilKeyUp();
        button->setQuorHighlightedInInteractiveMode(false);
    } else if (auto* picture = plat::query<KXHighlightAttributes>(object.get());
               picture && picture->canBeHighlighted()) {
        picture->setHighlightedInInteractiveMode(true);
        waitUntilKeyUp();
        picture->setHighlightedInInteractiveMode(false);
    }
    // An object that cannot show a highlight gets here straight from the key-down, without waiting
    // for the release.
    runActionsForObject(object.get());
    return true;
}

void KXActionExecutionContext::waitUntilKeyUp()
{
    KXCardView* view = cardView();
    // Held because the window could be closed while the loop below takes its events. Without a
    // window there is nothing to wait on, and the actions follow at once.
    plat::Ref<plat::Window> window(view ? view->window() : nullptr);
    if (!window) return;
    constexpr uint64_t keyDown = plat::EventMask::of(plat::EventType::KeyDown);
    for (;;) {
        // Every event taken meanwhile is consumed: the key is held, nothing else happens.
        plat::Ref<plat::Event> event = window->nextEventMatchingMask(
            plat::EventMask::Any, plat::RunLoop::distantFuture(), plat::EventTrackingRunLoopMode, true);
        if (!event) return;
        // The window losing the keyboard ends the wait too: the key-up then goes elsewhere.
        if (event->type() == plat::EventType::KeyUp || event->type() == plat::EventType::AppKitDefined) {
            // Drops key-downs still in the queue, such as repeats of the held key, which would
            // otherwise run the object again.
            plat::EventQueue::discardEventsMatchingMask(keyDown, event.get());
            return;
        }
    }
}

void KXActionExecutionContext::cancelOperation(plat::Object*)
{
    plat::Ref<KXActionExecutionContext> keep(this);
    if (plat::Ref<KXAction> scanner = impl_->buttonScannerAction) scanner->stop(this);
    // Ends the recording without setting shouldIgnoreRecording, in contrast to a click in
    // handleClickInInteractiveLayer.
    if (impl_->isRecording) stopRecording();
}

bool KXActionExecutionContext::canCancelOperation() const
{
    // A scanner that cannot be stopped does not count here, while a running recording is enough by
    // itself.
    return (impl_->buttonScannerAction && impl_->buttonScannerAction->canBeStopped()) || impl_->isRecording;
}

// MARK: Key mappings

void KXActionExecutionContext::setKeyMappings(KeyMappings mappings)
{
    auto same = [](const KeyMappings& a, const KeyMappings& b) {
        // Keys are compared by value, objects by identity, and both in order. The same pairs in
        // another order count as different, since objectForKeyMapping answers the first match.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
            [](const auto& x, const auto& y) { return x.first->isEqual(y.first.get()) && x.second == y.second; });
    };
    // Leaving equal mappings alone keeps references handed out by keyMappings() valid.
    if (same(mappings, impl_->keyMappings)) return;
    impl_->keyMappings = std::move(mappings);
}

void KXActionExecutionContext::removeKeyMappings() { impl_->keyMappings.clear(); }
const KXActionExecutionContext::KeyMappings& KXActionExecutionContext::keyMappings() const
{
    return impl_->keyMappings;
}

plat::Object* KXActionExecutionContext::objectForKeyMapping(const KXKeyMapping* mapping) const
{
    if (!mapping) return nullptr;
    // With two entries for one key, the earlier one wins: F1 to A followed by F1 to B answers A.
    for (const auto& [key, object] : impl_->keyMappings) {
        if (key && key->isEqual(mapping)) return object.get();
    }
    return nullptr;
}

// MARK: Click, pause, recording and ghost writers

void KXActionExecutionContext::handleClickInInteractiveLayer()
{
    plat::Ref<KXActionExecutionContext> keep(this);
    stopGhostWriterActions();
    if (impl_->isRecording) {
        // Set before the stop, so the recorder can already see it while it stops. Nothing here
        // sets it back; that is done through setShouldIgnoreRecording.
        impl_->shouldIgnoreRecording = true;
        stopRecording();
    }
    // The local reference keeps the pause alive while it stops, as stopping may clear the member.
    // A pause that refuses to stop stays the current one.
    if (plat::Ref<KXAction> pause = impl_->currentPauseAction; stopIfStoppable(pause.get(), this))
        impl_->currentPauseAction = nullptr;
}

KXAction* KXActionExecutionContext::currentPauseAction() const { return impl_->currentPauseAction.get(); }
void KXActionExecutionContext::setCurrentPauseAction(KXAction* action) { impl_->currentPauseAction = action; }
KXAction* KXActionExecutionContext::currentAutoRecordAction() const { return impl_->currentAutoRecordAction.get(); }
void KXActionExecutionContext::setCurrentAutoRecordAction(KXAction* action) { impl_->currentAutoRecordAction = action; }
bool KXActionExecutionContext::isRecording() const { return impl_->isRecording; }
bool KXActionExecutionContext::shouldIgnoreRecording() const { return impl_->shouldIgnoreRecording; }
void KXActionExecutionContext::setShouldIgnoreRecording(bool flag) { impl_->shouldIgnoreRecording = flag; }
const std::vector<plat::Ref<KXAction>>& KXActionExecutionContext::ghostWriterActions() const
{
    return impl_->ghostWriterActions;
}

void KXActionExecutionContext::stopRecording()
{
    // Stops the recorder without asking canBeStopped. isRecording is not changed here but through
    // setIsRecording, and with no current recorder nothing happens.
    if (plat::Ref<KXAction> recorder = impl_->currentAutoRecordAction) recorder->stop(this);
}

void KXActionExecutionContext::setIsRecording(bool flag)
{
    // Only a real change goes on, so setting the same state again does not update the cursor.
    if (flag == impl_->isRecording) return;
    impl_->isRecording = flag;
    if (KXCardView* view = cardView()) view->updateCursor();
}

void KXActionExecutionContext::addGhostWriterAction(KXAction* action)
{
    if (action) impl_->ghostWriterActions.emplace_back(action);
}

void KXActionExecutionContext::removeGhostWriterAction(KXAction* action)
{
    // Takes out one entry; an action that was added twice stays listed once.
    auto found = std::find(impl_->ghostWriterActions.begin(), impl_->ghostWriterActions.end(), action);
    if (found != impl_->ghostWriterActions.end()) impl_->ghostWriterActions.erase(found);
}

bool KXActionExecutionContext::stopGhostWriterActions()
{
    // A copy: a stopped ghost writer removes itself.
    std::vector<plat::Ref<KXAction>> writers = impl_->ghostWriterActions;
    bool stopped = false;
    // The call stands left of the ||, so it is made for each writer. The other way round, the
    // first writer stopped would make the rest be skipped.
    for (const plat::Ref<KXAction>& writer : writers) stopped = stopIfStoppable(writer.get(), this) || stopped;
    return stopped;
}

void KXActionExecutionContext::doCommandBySelectorForNode(const plat::Sel& selector, plat::Object* node)
{
    if (auto* view = plat::query<KXActionCardView>(cardView())) view->doCommandBySelectorForNode(selector, node);
}

void KXActionExecutionContext::insertTextToNode(const std::optional<std::string>& text, plat::Object* node)
{
    if (auto* view = plat::query<KXActionCardView>(cardView())) view->insertTextToNode(text, node);
}

// MARK: Board watchers

KXArduinoWatchers* KXActionExecutionContext::arduinoWatchers() const { return impl_->arduinoWatchers.get(); }

void KXActionExecutionContext::setArduinoWatchers(KXArduinoWatchers* watchers)
{
    if (watchers == impl_->arduinoWatchers.get()) return;
    plat::Ref<KXActionExecutionContext> keep(this);
    // Noted before the member changes; the end of the method compares it with what is there by
    // then.
    const bool had = bool(impl_->arduinoWatchers);
    impl_->arduinoWatchers = watchers;
    plat::Ref<KXArduinoDevice> device = KXArduinoDevice::defaultDevice();
    if (!device) return;
    // With a connected board, pins that are already in a triggering state run their objects now
    // instead of waiting for the next change.
    if (watchers && device->connectionStatus() == KXArduinoStatusConnected) {
        // The actions that run may set other watchers, which could free these in the middle of the
        // call.
        plat::Ref<KXArduinoWatchers> keep(watchers);
        runActionsForWatchers(this, watchers->triggeringWatchers());
    }
    // Looks at the member and not the argument, because the actions above may have changed it. If
    // they set it to null, the inner call has already ended the observing and nothing is done
    // here. Replacing one set by another needs no new observer, as boardPinStateDidChange reads
    // the member each time.
    if (!had && impl_->arduinoWatchers)
        observeBoard(true);
    else if (had && !impl_->arduinoWatchers)
        observeBoard(false);
}

void KXActionExecutionContext::observeBoard(bool observe)
{
    auto& center = plat::NotificationCenter::defaultCenter();
    // Removed from the device it was registered with, which need not be the default device of now.
    // As this comes first, calling with true twice still leaves one registration.
    if (KXArduinoDevice* observed = impl_->observedDevice.get())
        center.removeObserver(this, KXArduinoDevicePinStateDidChangeNotification, observed);
    impl_->observedDevice = nullptr;
    if (!observe) return;
    plat::Ref<KXArduinoDevice> device = KXArduinoDevice::defaultDevice();
    if (!device) return;
    center.addObserver(
        this, [this](const plat::Notification& notification) { boardPinStateDidChange(notification.userInfo()); },
        KXArduinoDevicePinStateDidChangeNotification, device.get());
    impl_->observedDevice = device;
}

namespace {
// The pin numbers of a notification's list (bytes; anything else in the list is no pin).
std::vector<uint8_t> pinNumbers(const plat::Value& list)
{
    std::vector<uint8_t> numbers;
    if (!list.isArray()) return numbers;
    for (const plat::Value& pin : list.asArray()) {
        // Whole numbers from 0 to 255 pass. 13 is taken; 13.5 is refused because no integer equals
        // it, and 256 because the cast to a byte would turn it into 0.
        if (pin.isNumber() && pin.asInt() >= 0 && pin.asInt() <= 255 && double(pin.asInt()) == pin.asDouble())
            numbers.push_back(uint8_t(pin.asInt()));
    }
    return numbers;
}

void addOnce(std::vector<plat::Ref<plat::Object>>& into, const std::vector<plat::Ref<plat::Object>>& found)
{
    for (const plat::Ref<plat::Object>& object : found) {
        // Keeps the order of first appearance and leaves out null objects.
        if (object && std::find(into.begin(), into.end(), object) == into.end()) into.push_back(object);
    }
}
}

void KXActionExecutionContext::boardPinStateDidChange(const plat::Value& userInfo)
{
    plat::Ref<KXArduinoDevice> device = KXArduinoDevice::defaultDevice();
    if (!device || device->connectionStatus() != KXArduinoStatusConnected) return;
    plat::Ref<KXArduinoWatchers> watchers = impl_->arduinoWatchers;
    if (!watchers) return;
    // Digital and analog pins are gathered in one list before anything runs, so an object
    // triggered by two pins of the same notification runs once.
    std::vector<plat::Ref<plat::Object>> triggered;
    for (uint8_t pin : pinNumbers(userInfo[KXArduinoDeviceNotificationInfoDigitalPins]))
        addOnce(triggered, watchers->triggeringWatchersForDigitalPin(pin));
    for (uint8_t pin : pinNumbers(userInfo[KXArduinoDeviceNotificationInfoAnalogPins]))
        addOnce(triggered, watchers->triggeringWatchersForAnalogPin(pin));
    runActionsForWatchers(this, triggered);
}

// MARK: Speech commands

KXSpeechRecognizer* KXActionExecutionContext::speechRecognizer()
{
    // Made on first use. If none can be made the answer is null, and the next call tries again.
    if (impl_->speechRecognizer) return impl_->speechRecognizer.get();
    impl_->speechRecognizer = KXSpeechRecognizer::makeRecognizer();
    if (!impl_->speechRecognizer) return nullptr;
    // The delegate points into impl_, so it has to be cleared before impl_ goes away;
    // invalidateSpeechRecognizer does this.
    impl_->speechRecognizer->setDelegate(&impl_->speechListener);
    // Listening starts on the next turn of the run loop, once the commands are in.
    plat::WeakRef<KXSpeechRecognizer> recognizer(impl_->speechRecognizer);
    plat::RunLoop::main()->performBlock([recognizer] {
        // If the recognizer was invalidated before this turn, it is gone or has no delegate, and
        // listening does not start.
        if (plat::Ref<KXSpeechRecognizer> held = recognizer.lock(); held && held->delegate()) held->startListening();
    });
    return impl_->speechRecognizer.get();
}

KXSpeechRecognizer* KXActionExecutionContext::existingSpeechRecognizer() const { return impl_->speechRecognizer.get(); }

void KXActionExecutionContext::addSpeechCommands(const std::vector<std::string>& commands)
{
    KXSpeechRecognizer* recognizer = speechRecognizer();
    if (!recognizer) return;
    std::vector<std::string> all = recognizer->commands();
    all.insert(all.end(), commands.begin(), commands.end());
    // Sorted because unique drops only neighbouring duplicates. With "go" present, adding "go" and
    // "back" gives "back", "go".
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    recognizer->setCommands(std::move(all));
}

void KXActionExecutionContext::invalidateSpeechRecognizer()
{
    // Taken out of the member before it is stopped, so a call that comes in meanwhile does not get
    // the recognizer that is shutting down.
    plat::Ref<KXSpeechRecognizer> recognizer = std::move(impl_->speechRecognizer);
    if (!recognizer) return;
    recognizer->stopListening();
    // Cleared only if it is still this context's listener; a delegate set by someone else is left
    // in place.
    if (recognizer->delegate() == &impl_->speechListener) recognizer->setDelegate(nullptr);
}

void KXActionExecutionContext::speechRecognizerDidRecognizeCommand(const std::string& command)
{
    plat::Ref<KXNode> object(objectWithName(command));
    if (!object) return;
    KXStackDocument* owner = document();
    auto* support = plat::query<KXUserObjectSupport>(object.get());
    // An object without KXUserObjectSupport has no card to compare and is not run.
    KXNode* objectCard = support ? support->card() : nullptr;
    // A command names an object of the card on show; one on another card does nothing.
    if (owner && objectCard && objectCard == owner->currentCard()) runActionsForObject(object.get());
}

KXNode* KXActionExecutionContext::objectWithName(const std::string& name) const
{
    KXStack* current = stack();
    if (!current) return nullptr;
    KXNodeEnumerator nodes = current->quorDeepEnumerator();
    while (KXNode* node = nodes.nextObject()) {
        // Cards and stacks are passed over even if their name matches, and so are nodes without
        // the actor interface. Among the rest the first in enumeration order wins.
        if (plat::objectCast<KXCard>(node) || plat::objectCast<KXStack>(node)) continue;
        if (!node->queryQuorInterface(KXActor::protocol())) continue;
        auto* attributes = plat::query<KXObjectAttributes>(node);
        // The names must match exactly, including case: the command "next" does not find an object
        // called "Next".
        if (attributes && attributes->quorName() == name) return node;
    }
    return nullptr;
}
