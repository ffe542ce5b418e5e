/*
 * Answers which actions run with an event, builds their queue, keeps the two timers and passes
 * document and validity news between the object and the actions. The reading methods filter the
 * one ordered list `actions_`, and the object is reached through an owner that is asked afresh at
 * each call. A change in an action's validity comes in through the attribute centre and goes out
 * again as the actor's own, then to the object. Setting the owner renews the actions' back
 * pointers; destroying the actor clears those of actions and timers that still name it.
 */
#include "deckcore/actions/KXActor.h"

#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"

#include <algorithm>
#include <set>

QUOR_DEFINE_PROTOCOL(KXActionsDelayAttribute, "KXActionsDelayAttribute", &KXAttribute::protocol())

// The class record (keys, loading) is in KXActor+Storing.cpp.

KXActor::~KXActor()
{
    // The centre is handed `this` as an observer, so the registration must end before the actor
    // does.
    KXAttributeNotificationCenter::defaultCenter()->removeObserver(this);
    // Card groups share action objects between actors: an action that by now names another actor
    // as its owner keeps it. The timers below are checked the same way.
    for (const auto& action : actions_)
        if (action->owner() == this) action->setOwner(nullptr);
    if (automaticTimer_ && automaticTimer_->actor() == this) automaticTimer_->setActor(nullptr);
    if (arriveAutomaticTimer_ && arriveAutomaticTimer_->actor() == this) arriveAutomaticTimer_->setActor(nullptr);
}

// MARK: Owner and object

void KXActor::setOwner(plat::Object* owner)
{
    owner_ = owner;
    // Shared actions move to this actor even if another one owned them. A null owner still leaves
    // the actor as owner of its actions.
    for (const auto& action : actions_) action->setOwner(this);
}

KXNode* KXActor::ownerObject()
{
    auto* owner = dynamic_cast<KXActorOwner*>(owner_);
    return owner ? owner->quorObjectForActor(this) : nullptr;
}

plat::Object* KXActor::quorObject()
{
    KXNode* object = ownerObject();
    return object ? static_cast<plat::Object*>(object) : this;
}

plat::Object* KXActor::quorObjectForAction(KXAction*) { return ownerObject(); }

bool KXActor::hasQuorActionsForEventType(const std::string& eventType) const
{
    return !quorActionsForEvent(KXActionEvent::actionEventOfType(eventType)).empty();
}

plat::UndoManager* KXActor::undoManager()
{
    KXNode* object = ownerObject();
    return object ? object->undoManager() : nullptr;
}

bool KXActor::isInDocument()
{
    auto* user = plat::objectCast<KXUserObject>(ownerObject());
    return user && user->document();
}

void KXActor::didConnectToDocument()
{
    // Counted before the actions are told. The loop in this and the three methods after it runs
    // over a copy from `quorActions()`, so an action may change the list meanwhile; one removed on
    // the way is still told.
    ++documentCalls_.connected;
    for (const auto& action : quorActions()) action->didConnectToDocument();
}

void KXActor::willDisconnectFromDocument()
{
    ++documentCalls_.disconnected;
    for (const auto& action : quorActions()) action->willDisconnectFromDocument();
}

void KXActor::didAddToDocument()
{
    ++documentCalls_.added;
    for (const auto& action : quorActions()) action->didAddToDocument();
}

void KXActor::willRemoveFromDocument()
{
    ++documentCalls_.removed;
    for (const auto& action : quorActions()) action->willRemoveFromDocument();
}

// MARK: Reading

KXActor::Actions KXActor::quorActionsForEvent(const KXActionEvent* event) const
{
    Actions found;
    for (const auto& action : actions_)
        if (action->runsWithActionEvent(event)) found.push_back(action);
    return found;
}

KXActor::Actions KXActor::quorActionsOfType(const std::string& type) const
{
    Actions found;
    for (const auto& action : actions_)
        if (action->isKindOfType(type)) found.push_back(action);
    return found;
}

KXAction* KXActor::quorActionOfType(const std::string& type) const
{
    // The earliest in the list wins. The pointer is not retained for the caller, who must hold the
    // action if the list may change.
    for (const auto& action : actions_)
        if (action->isKindOfType(type)) return action.get();
    return nullptr;
}

KXActor::Actions KXActor::quorActionsOfTypeForEvent(const std::string& type, const KXActionEvent* event) const
{
    Actions found;
    for (const auto& action : actions_)
        if (action->isKindOfType(type) && action->runsWithActionEvent(event)) found.push_back(action);
    return found;
}

KXAction* KXActor::quorActionOfTypeForEvent(const std::string& type, const KXActionEvent* event) const
{
    for (const auto& action : actions_)
        if (action->isKindOfType(type) && action->runsWithActionEvent(event)) return action.get();
    return nullptr;
}

bool KXActor::hasActionsMatchingProtocol(const plat::Protocol& protocol) const
{
    return std::any_of(actions_.begin(), actions_.end(),
        [&](const auto& action) { return action->implementsQuorInterface(protocol); });
}

size_t KXActor::indexOfQuorAction(const KXAction* action) const
{
    // Compares identity, where `actionEqualTo` also accepts an equal action. Test the answer
    // against NotFound before using it as an index, as that is the largest size_t.
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i].get() == action) return i;
    return NotFound;
}

KXAction* KXActor::actionEqualTo(const KXAction* action) const
{
    for (const auto& held : actions_)
        if (held.get() == action || (action && held->isEqual(action))) return held.get();
    return nullptr;
}

void KXActor::setDelay(double seconds)
{
    // An unchanged delay sends no notices. Otherwise kind 1 goes out before the assignment and
    // kind 2 after it, so observers of the first still read the old delay.
    if (seconds == delay_) return;
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(1, &KXActionsDelayAttribute::protocol(), this);
    delay_ = seconds;
    center->notifyChangeOfAttributeOfObjectWithUserInfo(2, &KXActionsDelayAttribute::protocol(), this);
}

// MARK: Running and timers

plat::Ref<KXActionQueue> KXActor::actionQueueForEventCallingObject(KXActionEvent* event, plat::Object* callingObject)
{
    if (quorActionsForEvent(event).empty()) return nullptr;
    plat::Ref<KXActionQueue> queue
        = KXActionQueue::initWithActionEventAndActorCallingObject(event, this, callingObject);
    // A queue can come out empty though actions matched; null covers both cases, so callers need
    // one check.
    return queue && !queue->isEmpty() ? queue : nullptr;
}

KXAutomaticTimer* KXActor::automaticTimerForActionEvent(KXActionEvent* event)
{
    // Asking makes the timer. Code that only wants to read uses `existingAutomaticTimer` or the
    // readers below, which answer no and 0 without making one.
    if (KXActionEventsEqual(event, KXActionEvent::defaultEvent())) {
        if (!automaticTimer_) {
            automaticTimer_ = plat::make<KXAutomaticTimer>();
            automaticTimer_->setActor(this);
        }
        return automaticTimer_.get();
    }
    if (KXActionEventsEqual(event, KXActionEvent::arrive())) {
        if (!arriveAutomaticTimer_) {
            arriveAutomaticTimer_ = KXAutomaticTimer::initActive(true);
            arriveAutomaticTimer_->setActor(this);
        }
        return arriveAutomaticTimer_.get();
    }
    return nullptr;
}

bool KXActor::runActionsAutomatically() const { return automaticTimer_ && automaticTimer_->runActionsAutomatically(); }

double KXActor::delayBeforeRunActionsAutomatically() const
{
    return automaticTimer_ ? automaticTimer_->delayBeforeRunActionsAutomatically() : 0;
}

double KXActor::delayBetweenRepeatingActions() const
{
    return automaticTimer_ ? automaticTimer_->delayBetweenRepeatingActions() : 0;
}

KXActor::Events KXActor::actionEventsForObject(plat::Object* object)
{
    if (!object || !object->queryQuorInterface(KXActor::protocol())) return {};
    if (!plat::objectCast<KXUserObject>(object)) return {};
    return { plat::Ref<KXActionEvent>(KXActionEvent::click()) };
}

// MARK: Validity and media

bool KXActor::isValid() const
{
    for (const auto& action : actions_)
        if (action->conformsToProtocol(KXActionValidation::protocol()) && !action->isValid()) return false;
    return true;
}

void KXActor::updateActionValidationStatus()
{
    for (const auto& action : quorActions()) action->updateActionValidationStatus();
}

bool KXActor::isQuorValid() const
{
    // Both tests must hold: the cast gives the C++ interface to call, the protocol check asks the
    // runtime class. A script action that fails either does not count here or in
    // `hasQuorWarnings`.
    for (const auto& action : actions_)
        if (auto* script = dynamic_cast<KXRunScriptActionValidation*>(action.get());
            script && action->conformsToProtocol(KXRunScriptActionValidation::protocol()) && !script->isQuorValid())
            return false;
    return true;
}

bool KXActor::hasQuorWarnings() const
{
    for (const auto& action : actions_)
        if (auto* script = dynamic_cast<KXRunScriptActionValidation*>(action.get());
            script && action->conformsToProtocol(KXRunScriptActionValidation::protocol()) && script->hasQuorWarnings())
            return true;
    return false;
}

std::vector<plat::Ref<KXUID>> KXActor::ownedMediaUIDs() const
{
    std::vector<plat::Ref<KXUID>> uids;
    for (const auto& action : actions_)
        if (auto* media = plat::query<KXMediaCopySupport>(action.get()))
            for (auto& uid : media->ownedMediaUIDs()) uids.push_back(std::move(uid));
    return uids;
}

std::vector<plat::Ref<KXUID>> KXActor::mediaUIDs() const
{
    // A set: each media item once, whichever actions own it.
    std::vector<plat::Ref<KXUID>> uids;
    std::set<std::string> seen;
    // Two UID objects with the same text count as one, and the first keeps its place: A, B, A
    // gives A, B. Null entries drop out.
    for (auto& uid : ownedMediaUIDs())
        if (uid && seen.insert(uid->stringValue()).second) uids.push_back(std::move(uid));
    return uids;
}

std::vector<plat::Ref<KXUID>> KXActor::unrefreshingUIDs() const
{
    std::vector<plat::Ref<KXUID>> uids;
    std::set<std::string> seen;
    for (const auto& action : actions_)
        if (auto* copying = plat::query<KXActionCopySupport>(action.get()))
            for (auto& uid : copying->unrefreshingUIDs())
                if (uid && seen.insert(uid->stringValue()).second) uids.push_back(std::move(uid));
    return uids;
}

plat::Ref<plat::Object> KXActor::copyObject() const
{
    // Goes through the stored form, so the copy has the kept unknown keys but no owner, no saved
    // actions and no `delay`, which is never stored.
    return objectWithExtraDictionary(isa(), extraDictionaryRepresentation(this));
}

// MARK: Validation observing

void KXActor::observeValidationOf(KXAction* action)
{
    if (!action || !action->conformsToProtocol(KXActionValidation::protocol())) return;
    // The did-change kinds (2, 8 and 32).
    KXAttributeNotificationCenter::defaultCenter()->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(this,
        plat::Sel("validateActorWithNotification:"), 42, &KXActionValidationStatusAttribute::protocol(), action, 0);
}

void KXActor::stopObservingValidationOf(KXAction* action)
{
    if (!action) return;
    // Selector, kinds, attribute and action repeat those given in `observeValidationOf`; change
    // them in both places.
    KXAttributeNotificationCenter::defaultCenter()->removeObserverSelectorOfChangesOfAttributeOfObject(
        this, plat::Sel("validateActorWithNotification:"), 42, &KXActionValidationStatusAttribute::protocol(), action);
}

void KXActor::validateActorWithNotification(KXAttributeNotification* notification)
{
    if (!notification) return;
    // Observers told here may release the last reference, and `notifyUserObject` still needs the
    // actor.
    plat::Ref<KXActor> keep(this);
    // Kind, attributes and user info pass on unchanged, only the object becomes the actor: its
    // observers need not watch single actions.
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeSetOfObjectWithUserInfo(
        notification->attributeChange(), notification->attributeProtocolSet(), this, notification->userInfo());
    notifyUserObject();
}
