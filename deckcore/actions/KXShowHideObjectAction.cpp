/*
 * Keeps a table of show, hide and toggle choices per object and carries it out in the player.
 * Edits go through one undoable call that announces the change around the update. A start runs at
 * once or first waits on a navigation operation, then changes the hidden flags and sets the
 * transitions the entries ask for. A started transition is counted and observed; its end comes
 * back through the observer and lowers the count, and reaching zero finishes the action. A stop
 * cuts the transitions and so normally leaves by the same way.
 */
#include "deckcore/actions/KXShowHideObjectAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/model/KXShowHideTransitionAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_PROTOCOL(KXShowHideObjectsAttribute, "KXShowHideObjectsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShowHideObjectActionAttributes, "KXShowHideObjectActionAttributes")

KXShowHideObjectAction::~KXShowHideObjectAction()
{
    // Both kinds of callback are shut off here, so that a late stage change or transition end no
    // longer calls into an action that is going away.
    stopWaitingForNavigation();
    for (auto& [object, observer] : transitionObservers_) observer->invalidate();
}

// MARK: Entries

KXShowHideObjectAction::Entry* KXShowHideObjectAction::entryFor(const KXUID* uid)
{
    // UIDs are compared with isEqual, not by pointer, so another KXUID object for the same
    // identity finds the entry. The result points into entries_ and holds only until an entry is
    // added or removed.
    if (!uid) return nullptr;
    auto found
        = std::find_if(entries_.begin(), entries_.end(), [uid](const Entry& entry) { return entry.uid->isEqual(uid); });
    return found == entries_.end() ? nullptr : &*found;
}

const KXShowHideObjectAction::Entry* KXShowHideObjectAction::entryFor(const KXUID* uid) const
{
    // Casting const away is harmless: the other overload only searches, and the result becomes
    // const again on return.
    return const_cast<KXShowHideObjectAction*>(this)->entryFor(uid);
}

int KXShowHideObjectAction::actionForObjectWithUID(const KXUID* uid) const
{
    const Entry* entry = entryFor(uid);
    if (!entry) return KXNoVisibilityAction;
    const plat::Value& action = entry->values[KXVisibilityActionKey];
    // An unknown object, an entry without an action and an action that is not a number all read as
    // 0, so callers need no separate test for a missing entry.
    return action.isNumber() ? int(action.asInt()) : KXNoVisibilityAction;
}

namespace {
// Hands out a copy, so the settings outlive a later change or removal of the entry; the undo step
// below relies on that.
std::optional<plat::Dictionary> settingsOf(const KXShowHideObjectAction::Entry* entry, const char* key)
{
    if (!entry) return std::nullopt;
    const plat::Value& settings = entry->values[key];
    if (!settings.isDictionary()) return std::nullopt;
    return settings.asDictionary();
}
} // namespace

std::optional<plat::Dictionary> KXShowHideObjectAction::showEffectSettingsWithUID(const KXUID* uid) const
{
    return settingsOf(entryFor(uid), KXShowEffectSettingsKey);
}

std::optional<plat::Dictionary> KXShowHideObjectAction::hideEffectSettingsWithUID(const KXUID* uid) const
{
    return settingsOf(entryFor(uid), KXHideEffectSettingsKey);
}

// The result follows the order of entries_ and holds its own references, so startAction can walk
// it even if the entries change meanwhile.
std::vector<plat::Ref<KXUID>> KXShowHideObjectAction::objectsWithAction(int action) const
{
    std::vector<plat::Ref<KXUID>> uids;
    for (const Entry& entry : entries_)
        if (actionForObjectWithUID(entry.uid.get()) == action) uids.push_back(entry.uid);
    return uids;
}

// Replaces the object's whole entry: to change just the action, pass the current settings again,
// since null drops them. A null UID returns before any undo step or announcement.
void KXShowHideObjectAction::addObjectUIDActionShowEffectSettingsHideEffectSettings(
    KXUID* uid, int action, const plat::Dictionary* show, const plat::Dictionary* hide)
{
    if (!uid) return;
    plat::Ref<KXShowHideObjectAction> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Set Change Object Visibility Action"));
        // The old state is captured before anything changes, and undoing runs this same method,
        // which registers the opposite step in turn. An object without an entry that gets action 1
        // records the old action 0, so undo removes the entry; one going from 1 to 2 records 1 and
        // its old settings.
        undo->registerUndo(this,
            [this, uid = plat::Ref<KXUID>(uid), action = actionForObjectWithUID(uid),
                oldShow = showEffectSettingsWithUID(uid), oldHide = hideEffectSettingsWithUID(uid)] {
                addObjectUIDActionShowEffectSettingsHideEffectSettings(
                    uid.get(), action, oldShow ? &*oldShow : nullptr, oldHide ? &*oldHide : nullptr);
            });
    }
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    // isValid depends on whether entries_ is empty, so the first entry added or the last one
    // removed changes the validation status too. The two announcements nest: the one opened first
    // is closed last.
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXActionValidationStatusAttribute::protocol(), this);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXShowHideObjectsAttribute::protocol(), this);
    if (action == KXNoVisibilityAction) {
        std::erase_if(entries_, [uid](const Entry& entry) { return entry.uid->isEqual(uid); });
    } else {
        Entry* entry = entryFor(uid);
        if (!entry) {
            entries_.push_back({ plat::Ref<KXUID>(uid), plat::Dictionary() });
            // Taken after the push, because push_back may move the entries and leave earlier
            // pointers dangling.
            entry = &entries_.back();
        }
        entry->values.set(KXVisibilityActionKey, plat::Value(action));
        if (show)
            entry->values.set(KXShowEffectSettingsKey, plat::Value(*show));
        else
            entry->values.remove(KXShowEffectSettingsKey);
        if (hide)
            entry->values.set(KXHideEffectSettingsKey, plat::Value(*hide));
        else
            entry->values.remove(KXHideEffectSettingsKey);
    }
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXShowHideObjectsAttribute::protocol(), this);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXActionValidationStatusAttribute::protocol(), this);
}

KXNode* KXShowHideObjectAction::objectForUID(const KXUID* uid)
{
    auto* access = plat::query<KXUserObjectUIDBasedAccess>(stack());
    KXNode* object = access && uid ? access->childInTreeWithUID(uid) : nullptr;
    // A node that is not a card object counts as not found. startAction passes over null, so an
    // entry may stay behind when its object is gone.
    return object && plat::query<KXMutableCardObjectAttributes>(object) ? object : nullptr;
}

// MARK: Running

void KXShowHideObjectAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXShowHideObjectAction> keep(this);
    context_ = context;
    // An arrive action of the card the player is leaving (its own card comes back) waits until
    // the player has performed the change.
    const bool arrives = !events().empty() && events().back()->isArrive();
    KXActionNavigator* navigation = context && arrives ? context->navigationController() : nullptr;
    KXNavigationOperation* operation = navigation ? navigation->currentNavigationOperation() : nullptr;
    // At another stage, or with no operation, the action starts right away. The source card is
    // tested for null first, or an action without a card would match an operation without a source
    // card.
    if (operation && operation->stage() == 12 && operation->sourceCard() && operation->sourceCard() == card()) {
        // A second start while still waiting would otherwise overwrite the token and leave the
        // first observation registered.
        stopWaitingForNavigation();
        navigationOperation_ = operation;
        // Weak, so that waiting does not keep the action alive.
        plat::WeakRef<KXShowHideObjectAction> weakSelf(this);
        navigationObservation_ = plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [weakSelf](const plat::Notification&) {
                if (plat::Ref<KXShowHideObjectAction> action = weakSelf.lock())
                    action->navigationOperationStageDidChange();
            },
            KXNavigationOperationStageDidChangeNotification, operation);
        return;
    }
    startAction();
}

void KXShowHideObjectAction::navigationOperationStageDidChange()
{
    if (!navigationOperation_) return;
    const int32_t stage = navigationOperation_->stage();
    // Other stages leave the action waiting. The wait is dropped before the start, so if the
    // operation reports 13 and later 14, the action starts at 13 and ignores 14.
    if (stage != 13 && stage != 14) return;
    plat::Ref<KXShowHideObjectAction> keep(this);
    stopWaitingForNavigation();
    startAction();
}

void KXShowHideObjectAction::stopWaitingForNavigation()
{
    // Token 0 stands for no observation, so this may be called when nothing is awaited, as the
    // destructor does.
    if (navigationObservation_) plat::NotificationCenter::defaultCenter().removeObserverToken(navigationObservation_);
    navigationObservation_ = 0;
    navigationOperation_ = nullptr;
}

void KXShowHideObjectAction::startAction()
{
    plat::Ref<KXShowHideObjectAction> keep(this);
    auto hiddenInPlayer = [](KXNode* object) {
        auto* flags = plat::query<KXCardObjectAttributes>(object);
        return flags && flags->isHiddenInPlayer();
    };
    for (const auto& uid : objectsToShow()) {
        plat::Ref<KXNode> object(objectForUID(uid.get()));
        // An object already visible gets no transition, and its movie is not started again.
        if (!object || !hiddenInPlayer(object.get())) continue;
        showCardObject(object.get());
        std::optional<plat::Dictionary> settings;
        if (auto* attributes = copyShowHideTransitionAttributesForObject(object.get(), 0, &settings))
            runShowHideTransitionForObject(object.get(), attributes, settings);
    }
    for (const auto& uid : objectsToHide()) {
        plat::Ref<KXNode> object(objectForUID(uid.get()));
        if (!object || hiddenInPlayer(object.get())) continue;
        hideCardObject(object.get());
        std::optional<plat::Dictionary> settings;
        if (auto* attributes = copyShowHideTransitionAttributesForObject(object.get(), 1, &settings))
            runShowHideTransitionForObject(object.get(), attributes, settings);
    }
    for (const auto& uid : objectsToToggle()) {
        plat::Ref<KXNode> object(objectForUID(uid.get()));
        if (!object) continue;
        // The direction depends on the object's present state, so -1 asks for the interface
        // without choosing settings. The flag is read after this call, which may cut a transition
        // still playing, and then decides between the show and the hide settings.
        auto* attributes = copyShowHideTransitionAttributesForObject(object.get(), -1, nullptr);
        if (hiddenInPlayer(object.get())) {
            showCardObject(object.get());
            if (attributes)
                runShowHideTransitionForObject(object.get(), attributes, showEffectSettingsWithUID(uid.get()));
        } else {
            hideCardObject(object.get());
            if (attributes)
                runShowHideTransitionForObject(object.get(), attributes, hideEffectSettingsWithUID(uid.get()));
        }
    }
    // With no transition running there is no end to wait for. Otherwise the last
    // transitionDidFinish calls finish.
    if (runningCount_ == 0) finish();
}

void KXShowHideObjectAction::finish()
{
    plat::Ref<KXShowHideObjectAction> keep(this);
    // Cleared before the announcement, so that a listener that starts the action again does not
    // lose its new context.
    context_ = nullptr;
    notifyDidFinish();
}

void KXShowHideObjectAction::stop(plat::Object* sender)
{
    if (runningCount_ == 0) return;
    plat::Ref<KXShowHideObjectAction> keep(this);
    // The transitions this action runs are cut, also those of objects that have left the stack
    // meanwhile (looked up by UID they would keep running, and their ends would post a second
    // finish after the stop's). Each cut reports its end, and the last end finishes the action.
    std::vector<plat::Ref<KXNode>> running;
    // Copied first: a cut can lead straight to transitionDidFinish, which erases from
    // transitionObservers_ and would break a loop over it.
    for (const auto& [object, observer] : transitionObservers_) running.push_back(object);
    for (const auto& object : running) stopShowHideTransitionForObject(object.get());
    // Zero means the ends were reported and finish has run; going on would end the action twice.
    if (runningCount_ == 0) return;
    // A transition that did not report its cut: the action ends now, once.
    for (auto& [object, observer] : transitionObservers_) {
        if (KXAttributeObserving* controller = object->attributeObservingController())
            controller->removeAttributeObserver(observer.get());
        observer->invalidate();
    }
    transitionObservers_.clear();
    runningCount_ = 0;
    // Moved to a local, so the self-reference is dropped when the method returns and not while
    // members are still in use.
    plat::Ref<KXShowHideObjectAction> release = std::move(keptWhileRunning_);
    context_ = nullptr;
    super::stop(sender);
}

void KXShowHideObjectAction::showCardObject(KXNode* object)
{
    if (auto* flags = plat::query<KXMutableCardObjectAttributes>(object)) flags->setHiddenInPlayer(false);
    // Showing a movie starts it.
    auto* playable = plat::query<KXPlayableObjectAttributes>(object);
    if (plat::query<KXMovieObjectAttributes>(object) && playable && !playable->isQuorPlaying())
        KXActionMediaPlayer::sharedActionMediaPlayer()->playMovieMovieOwner(object, nullptr);
}

// Needs context_ to find the active text field, so it must run before finish lets the context go.
void KXShowHideObjectAction::hideCardObject(KXNode* object)
{
    // A text field being typed into stops taking keys before it goes.
    if (context_ && context_->activeTextField() == object) context_->deactivateActiveTextField();
    if (auto* flags = plat::query<KXMutableCardObjectAttributes>(object)) flags->setHiddenInPlayer(true);
    auto* playable = plat::query<KXPlayableObjectAttributes>(object);
    if (plat::query<KXMovieObjectAttributes>(object) && playable && playable->isQuorPlaying()) playable->quorStop();
}

KXMutableShowHideTransitionAttributes* KXShowHideObjectAction::copyShowHideTransitionAttributesForObject(
    KXNode* object, int effectType, std::optional<plat::Dictionary>* settings)
{
    auto* uidOwner = plat::query<KXObjectAttributes>(object);
    KXUID* uid = uidOwner ? uidOwner->quorUID() : nullptr;
    std::optional<plat::Dictionary> found;
    // Effect types are numbered apart from the visibility actions: show is 0 here but action 1,
    // hide is 1 here but action 2.
    if (effectType == 0) found = showEffectSettingsWithUID(uid);
    if (effectType == 1) found = hideEffectSettingsWithUID(uid);
    // For types 0 and 1, missing settings return before the cut below, so a transition already
    // playing goes on. Type -1 gets past this without settings.
    if (!found && effectType != -1) return nullptr;
    auto* attributes = plat::query<KXMutableShowHideTransitionAttributes>(object);
    if (!attributes) return nullptr;
    if (settings) *settings = std::move(found);
    // A transition still playing from an earlier show or hide is cut first. Its unit may go with
    // it: the object is asked again for the one to use now.
    if (attributes->transition()) {
        attributes->setTransition(nullptr);
        attributes = plat::query<KXMutableShowHideTransitionAttributes>(object);
    }
    return attributes;
}

void KXShowHideObjectAction::runShowHideTransitionForObject(
    KXNode* object, KXMutableShowHideTransitionAttributes* attributes, const std::optional<plat::Dictionary>& settings)
{
    if (!object || !attributes || !settings) return;
    const plat::Value& name = (*settings)[KXShowHideTransitionNameKey];
    const plat::Value& duration = (*settings)[KXShowHideTransitionDurationKey];
    // A duration of 0 means no transition: the object has already changed its state, and nothing
    // is counted.
    if (!name.isString() || !duration.isNumber() || duration.asDouble() == 0) return;
    plat::Ref<KXTransition> transition = KXTransition::transitionWithName(name.asString());
    if (!transition) return;
    transition->setDuration(duration.asDouble());
    attributes->setTransition(transition.get());
    // If the object did not take the transition, there is no end to hear, and counting it would
    // keep the action from finishing.
    if (!attributes->transition()) return;
    // The action holds the observer, so strong references in its callback would form a cycle that
    // outlasts the transition.
    plat::WeakRef<KXShowHideObjectAction> weakSelf(this);
    plat::WeakRef<KXNode> weakObject(object);
    // The object is kept until its transition ends, so that the end still reaches the action
    // when the object leaves its card meanwhile.
    auto observer = plat::make<KXAttributeCallbackObserver>(
        KXAttributeNotificationCenter::defaultCenter(), [weakSelf, weakObject](KXAttributeNotification*) {
            plat::Ref<KXShowHideObjectAction> action = weakSelf.lock();
            plat::Ref<KXNode> object = weakObject.lock();
            if (action && object) action->transitionDidFinish(object.get());
        });
    // Observing begins after setTransition, so a change announced during that call is not taken
    // for the end.
    attributes->attributeObservingController()->addObserverSelectorOfChangesOfAttributeWithPriority(observer.get(),
        KXAttributeCallbackObserver::selector(), KXActualDidAttributeChanges,
        &KXShowHideTransitionAttribute::protocol(), 0.25f);
    // transitionObservers_ and runningCount_ change together: the count equals the number of
    // pairs, here and in transitionDidFinish and stop.
    transitionObservers_.emplace_back(plat::Ref<KXNode>(object), observer);
    ++runningCount_;
    // A deliberate reference to itself; transitionDidFinish or stop must clear it, or the action
    // would not be freed.
    keptWhileRunning_ = this;
}

void KXShowHideObjectAction::transitionDidFinish(KXNode* object)
{
    auto found = std::find_if(transitionObservers_.begin(), transitionObservers_.end(),
        [object](const auto& entry) { return entry.first.get() == object; });
    // A repeated report for the same object finds no pair and is ignored, so the count drops once
    // per transition.
    if (found == transitionObservers_.end()) return;
    plat::Ref<KXShowHideObjectAction> keep(this);
    // Detached before the erase, which drops the list's reference to the observer and makes
    // `found` unusable.
    if (KXAttributeObserving* controller = object->attributeObservingController())
        controller->removeAttributeObserver(found->second.get());
    found->second->invalidate();
    transitionObservers_.erase(found);
    // With two transitions running, the first end takes the count from 2 to 1 and the action goes
    // on; the second takes it to 0 and finishes it. `keep` holds the action once the
    // self-reference is cleared.
    if (--runningCount_ == 0) {
        keptWhileRunning_ = nullptr;
        finish();
    }
}

// Leaves the count alone: the cut is counted when the observer reports the change, as with a
// transition that ends by itself.
void KXShowHideObjectAction::stopShowHideTransitionForObject(KXNode* object)
{
    auto* attributes = plat::query<KXMutableShowHideTransitionAttributes>(object);
    if (attributes && attributes->transition()) attributes->setTransition(nullptr);
}
