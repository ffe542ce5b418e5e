/*
 * Edits an actor's list of actions in two layers. The plain methods change the list, the owner and
 * the validation observing; the undoable ones wrap them, registering an inverse, posting the
 * attribute change before and after, and then telling the user object and the other actors of the
 * group. Except in setQuorActions, the wrapped change runs with undo registration off, so the
 * actor's inverse stands alone. Actions that ask for it are kept in savedActions_ when removed,
 * and createActionOfTypeForEvent hands them back for the same type and event.
 */
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAvailableActionsProvider.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>

namespace {

KXActor::Events oneEvent(KXActionEvent* event) { return { plat::Ref<KXActionEvent>(event) }; }

} // namespace

// Runs a change with undo registration off, so that what it does to the actions adds no inverses
// beside the actor's own. The manager is fetched once, which makes sure the one switched off is
// the one switched on again, whatever the change does to the actor.
template <class F> void KXActor::withoutActionUndo(F&& change)
{
    plat::UndoManager* undo = undoManager();
    if (undo) undo->disableUndoRegistration();
    change();
    if (undo) undo->enableUndoRegistration();
}

// Callers pass 1 ahead of the change and 2 after it; the two posts must stay paired around the
// edit.
void KXActor::postActionsChange(uint32_t kind)
{
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
        kind, &KXActionsAttribute::protocol(), this);
}

void KXActor::notifyUserObject()
{
    // The owner is told only when it is a user object; the group is told in either case.
    if (auto* user = plat::objectCast<KXUserObject>(ownerObject())) user->actorDidChange(this);
    notifyActionsDidChange();
}

// MARK: Editing without undo

KXAction* KXActor::insertActionAtIndex(KXAction* action, size_t index)
{
    if (!action) return nullptr;
    plat::Ref<KXAction> keep(action);
    // An action is listed once: putting back one that stayed (it kept other events) only gives
    // it its event again, where a second entry would run it twice.
    if (indexOfQuorAction(action) == NotFound) {
        observeValidationOf(action);
        // An index past the end appends: with two actions, index 7 becomes 2.
        actions_.insert(actions_.begin() + std::ptrdiff_t(std::min(index, actions_.size())), keep);
    }
    action->setOwner(this);
    if (isInDocument()) {
        // Connecting comes before adding; removeAction takes the two back in the opposite order.
        action->didConnectToDocument();
        action->didAddToDocument();
    }
    return action;
}

KXAction* KXActor::insertActionAtIndexForEvent(KXAction* action, size_t index, KXActionEvent* event)
{
    if (!action) return nullptr;
    // The event is added first, so the action already has it when it joins the list and the
    // document.
    action->addActionEvent(event);
    return insertActionAtIndex(action, index);
}

KXAction* KXActor::insertActionAtIndexForEvents(KXAction* action, size_t index, const Events& events)
{
    if (!action) return nullptr;
    for (const auto& event : events) action->addActionEvent(event.get());
    return insertActionAtIndex(action, index);
}

void KXActor::removeAction(KXAction* action)
{
    if (!action) return;
    plat::Ref<KXAction> keep(action);
    // These calls come while the action is still listed and still has its owner.
    if (isInDocument()) {
        action->willRemoveFromDocument();
        action->willDisconnectFromDocument();
    }
    // Left alone when the action already belongs to another actor.
    if (action->owner() == this) action->setOwner(nullptr);
    std::erase_if(actions_, [&](const plat::Ref<KXAction>& held) { return held.get() == action; });
    stopObservingValidationOf(action);
    if (action->wantsSaveAfterRemove()) {
        Events events = action->events();
        // Emptied before saving, so the kept action later runs only with the events it is added
        // for. The copy above still names the keys to save it under.
        action->setEvents({});
        saveActionForEvents(action, events);
    }
}

void KXActor::removeActionForEvent(KXAction* action, KXActionEvent* event)
{
    if (!action) return;
    plat::Ref<KXAction> keep(action);
    action->removeActionEvent(event);
    // The action leaves the list only with its last event. One that runs with a click and a second
    // event stays when the click is removed, and goes when the second one is.
    if (!action->events().empty()) return;
    removeAction(action);
    // removeAction saves under the events the action still has, which are none by now, so the
    // event just taken away is saved here.
    if (action->wantsSaveAfterRemove()) saveActionForEvent(action, event);
}

void KXActor::removeActionForEvents(KXAction* action, const Events& events)
{
    for (const auto& event : events) removeActionForEvent(action, event.get());
}

void KXActor::setActions(Actions actions)
{
    // The old actions are let go before the new ones are taken on, so an action found in both
    // lists ends up owned and observed.
    for (const auto& old : actions_) {
        stopObservingValidationOf(old.get());
        if (old->owner() == this) old->setOwner(nullptr);
    }
    actions_.clear();
    // Nulls and repeats are dropped: a, a, null, b becomes a, b.
    for (auto& action : actions)
        if (action && indexOfQuorAction(action.get()) == NotFound) actions_.push_back(std::move(action));
    for (const auto& action : actions_) {
        action->setOwner(this);
        observeValidationOf(action.get());
    }
}

// MARK: Editing with undo

void KXActor::setQuorActions(Actions actions)
{
    // Done before the comparison, so a list that differs only by nulls counts as unchanged and
    // leaves no undo step.
    std::erase(actions, nullptr);
    if (actions == actions_) return;
    plat::Ref<KXActor> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Set Actions"));
        // The inverse is this same method with the old list, so undoing registers the step that
        // redoes it.
        undo->registerUndo(this, [this, old = actions_] { setQuorActions(old); });
    }
    postActionsChange(1);
    setActions(std::move(actions));
    postActionsChange(2);
    notifyUserObject();
}

KXAction* KXActor::firstOfKindForEvent(const char* kind, const KXActionEvent* event) const
{
    return quorActionOfTypeForEvent(kind, event);
}

KXAction* KXActor::insertQuorActionAtIndexForEvent(KXAction* action, size_t index, KXActionEvent* event)
{
    if (!action || !event) return nullptr;
    // One navigation action and one library action per event: the new one replaces the one that
    // runs with the event (not merely the first of its kind, which may run with another event
    // and would leave the old one running beside the new one).
    for (const char* kind : { "KXTakeawayAction", "KXNBAAction" }) {
        if (!action->isKindOfType(kind)) continue;
        // Returning here leaves undo and notices to the replacement, which does both itself. When
        // the existing action is the one being inserted, the normal path below just adds the
        // event.
        if (KXAction* existing = firstOfKindForEvent(kind, event); existing && existing != action)
            return replaceQuorActionWithActionForEvents(existing, action, oneEvent(event));
        break;
    }
    plat::Ref<KXActor> keep(this);
    plat::Ref<KXAction> added(action);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Add Action"));
        // The block holds references to the action and the event, so both survive until the step
        // is undone or dropped.
        undo->registerUndo(this, [this, added, event = plat::Ref<KXActionEvent>(event)] {
            removeQuorActionForEvent(added.get(), event.get());
        });
    }
    postActionsChange(1);
    withoutActionUndo([&] { insertActionAtIndexForEvent(action, index, event); });
    postActionsChange(2);
    notifyUserObject();
    return action;
}

KXAction* KXActor::addQuorActionOfTypeForEvent(const std::string& type, KXActionEvent* event)
{
    plat::Ref<KXAction> action = createActionOfTypeForEvent(type, event);
    if (!action) return nullptr;
    return addQuorActionForEvent(action.get(), event);
}

void KXActor::removeQuorActionForEvent(KXAction* action, KXActionEvent* event)
{
    // The argument may be an equal action instead of the listed one; from here on the actor's own
    // is used.
    KXAction* own = action ? actionEqualTo(action) : nullptr;
    if (!own || !event) return;
    plat::Ref<KXActor> keep(this);
    plat::Ref<KXAction> removed(own);
    // The position and whether the action ran with the event are read now, because the removal
    // destroys both.
    const size_t index = indexOfQuorAction(own);
    const bool ranWithEvent = own->runsWithActionEvent(event);
    postActionsChange(1);
    withoutActionUndo([&] { removeActionForEvent(own, event); });
    postActionsChange(2);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Remove Action"));
        // Known only after the removal, which is why the undo is registered late. An action that
        // left is inserted again at its old index; one that stayed for other events only gets this
        // event back, and only if it ran with it before.
        const bool stayed = indexOfQuorAction(own) != NotFound;
        undo->registerUndo(this, [this, removed, index, stayed, ranWithEvent, event = plat::Ref<KXActionEvent>(event)] {
            if (!stayed)
                insertQuorActionAtIndexForEvent(removed.get(), index, event.get());
            else if (ranWithEvent)
                restoreQuorActionEvent(removed.get(), event.get());
        });
    }
    notifyUserObject();
}

void KXActor::restoreQuorActionEvent(KXAction* action, KXActionEvent* event)
{
    // Does nothing if the action has left the list since; there is then no entry to give the event
    // to.
    if (!action || indexOfQuorAction(action) == NotFound) return;
    plat::Ref<KXActor> keep(this);
    plat::Ref<KXAction> restored(action);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Add Action"));
        undo->registerUndo(this, [this, restored, event = plat::Ref<KXActionEvent>(event)] {
            removeQuorActionForEvent(restored.get(), event.get());
        });
    }
    postActionsChange(1);
    withoutActionUndo([&] { action->addActionEvent(event); });
    postActionsChange(2);
    notifyUserObject();
}

void KXActor::removeQuorActionOfTypeForEvent(const std::string& type, KXActionEvent* event)
{
    // The action of the type that runs with the event: the first of the type may run with
    // another one only, and removing it "for" this event would change nothing.
    if (KXAction* action = quorActionOfTypeForEvent(type, event)) removeQuorActionForEvent(action, event);
}

KXAction* KXActor::replaceQuorActionWithActionForEvents(KXAction* replaced, KXAction* action, const Events& events)
{
    // Nothing is replaced, posted or registered when the old action is not listed or is the new
    // one itself.
    if (!action || replaced == action || indexOfQuorAction(replaced) == NotFound) return action;
    plat::Ref<KXActor> keep(this);
    plat::Ref<KXAction> old(replaced), added(action);
    const size_t index = indexOfQuorAction(replaced);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Change Action"));
        // Undo swaps the two actions for the same events.
        undo->registerUndo(
            this, [this, old, added, events] { replaceQuorActionWithActionForEvents(added.get(), old.get(), events); });
    }
    postActionsChange(1);
    withoutActionUndo([&] {
        removeActionForEvents(replaced, events);
        // An old action that keeps other events stays listed behind the new one: if it was at
        // index 1, the new action takes 1 and the old one moves to 2.
        insertActionAtIndexForEvents(action, std::min(index, actions_.size()), events);
    });
    postActionsChange(2);
    notifyUserObject();
    return action;
}

void KXActor::replaceQuorActionsForEventWithAction(KXActionEvent* event, KXAction* action)
{
    if (!action || !event) return;
    // With no action for the event the new one goes to the front; with one, it is replaced; with
    // several, all but the last are taken out and the last is replaced. For a, b, c this removes a
    // and b and puts the new action in the place of c.
    Actions running = quorActionsForEvent(event);
    if (running.empty()) {
        insertQuorActionAtIndexForEvent(action, 0, event);
        return;
    }
    if (running.size() > 1) {
        plat::Ref<KXActor> keep(this);
        postActionsChange(1);
        plat::UndoManager* undo = undoManager();
        for (size_t i = 0; i + 1 < running.size(); ++i) {
            plat::Ref<KXAction> removed = running[i];
            if (undo)
                undo->registerUndo(this, [this, removed, event = plat::Ref<KXActionEvent>(event)] {
                    // Undo steps run last first, so inserting at the front restores the order: the
                    // replacement gives c back, then b goes in front of it, then a in front of b.
                    insertQuorActionAtIndexForEvent(removed.get(), 0, event.get());
                });
            withoutActionUndo([&] { removeActionForEvent(removed.get(), event); });
        }
        postActionsChange(2);
    }
    replaceQuorActionWithActionForEvents(running.back().get(), action, oneEvent(event));
    // The replacement returns without telling anyone when the new action is already the last one
    // running, so the removals above are announced here.
    if (running.size() > 1) notifyUserObject();
}

void KXActor::addActions(const Actions& actions)
{
    plat::Ref<KXActor> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Set None Action"));
        // addActions leaves the events of the actions as they are, and its inverse records them at
        // the time it runs.
        undo->registerUndo(this, [this, actions] { removeActions(actions); });
    }
    postActionsChange(1);
    withoutActionUndo([&] {
        for (const auto& action : actions) addAction(action.get());
    });
    postActionsChange(2);
    notifyUserObject();
}

void KXActor::removeActions(const Actions& actions)
{
    plat::Ref<KXActor> keep(this);
    // Each action leaves with the events it has now, which are what its undo gives back.
    std::vector<Events> events;
    // A null action gets an empty entry, so both lists keep the same indexes.
    for (const auto& action : actions) events.push_back(action ? action->events() : Events {});
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Set None Action"));
        undo->registerUndo(this, [this, actions, events] {
            // The removal strips the events, so they are given back before the actions are added
            // again.
            for (size_t i = 0; i < actions.size(); ++i)
                if (actions[i]) actions[i]->setEvents(events[i]);
            addActions(actions);
        });
    }
    postActionsChange(1);
    withoutActionUndo([&] {
        for (size_t i = 0; i < actions.size(); ++i)
            if (actions[i]) removeActionForEvents(actions[i].get(), events[i]);
    });
    postActionsChange(2);
    notifyUserObject();
}

void KXActor::removeQuorActionsOfType(const std::string& type) { removeActions(quorActionsOfType(type)); }

void KXActor::removeQuorActionsOfTypeForEvent(const std::string& type, KXActionEvent* event)
{
    Actions found = quorActionsOfTypeForEvent(type, event);
    // Calling removeActions with an empty list would still register an undo step and post a
    // change.
    if (!found.empty()) removeActions(found);
}

// MARK: The saved-action cache

std::string KXActor::savedActionKey(const std::string& type, const KXActionEvent* event)
{
    // A null event is filed under the default event type. Events with the same type for saving
    // share one entry.
    return type + "_" + (event ? event->eventTypeForSave() : kKXDefaultActionEventType);
}

plat::Ref<KXAction> KXActor::createActionOfTypeForEvent(const std::string& type, const KXActionEvent* event)
{
    auto saved = savedActions_.find(savedActionKey(type, event));
    // The saved action itself is returned and its entry stays, so asking twice gives the same
    // object, with the settings it had when removed.
    if (saved != savedActions_.end()) return saved->second;
    return KXAvailableActionsProvider::sharedAvailableActionsProvider()->createDefaultActionOfType(type);
}

void KXActor::saveActionForEvent(KXAction* action, const KXActionEvent* event)
{
    // One action is kept per key; a later save replaces the earlier one.
    if (action) savedActions_[savedActionKey(action->actionType(), event)] = action;
}

void KXActor::saveActionForEvents(KXAction* action, const Events& events)
{
    for (const auto& event : events) saveActionForEvent(action, event.get());
}

// MARK: Card groups

void KXActor::notifyActionsDidChange()
{
    // An actor that is taking over another's actions does not pass the change on. Otherwise a
    // change in A would go to B, and B would send it back to A.
    if (processingNotification_) return;
    auto* owner = dynamic_cast<KXActorOwner*>(owner_);
    if (!owner) return;
    plat::Ref<KXActor> keep(this);
    for (const auto& other : owner->otherActorsFromGroup(this))
        if (auto* actor = plat::objectCast<KXActor>(other.get()); actor && actor != this) actor->actionsChanged(this);
}

void KXActor::setQuorActionsOf(KXUserObjectActor* other)
{
    auto* actor = plat::objectCast<KXActor>(other);
    // An actor of another kind, or none, gives an empty list, which clears this actor's actions.
    setQuorActions(actor ? actor->quorActions() : Actions());
}

void KXActor::replaceDeprecatedActionEvents()
{
    auto deprecated = [](const plat::Ref<KXActionEvent>& event) {
        return event->eventType() == kKXDeprecatedMouseOverActionEventType
            || event->eventType() == kKXDeprecatedDropOffActionEventType;
    };
    for (const plat::Ref<KXAction>& action : quorActions()) {
        std::vector<plat::Ref<KXActionEvent>> events = action->events();
        // An action without deprecated events is left untouched. One with only deprecated events
        // ends up with the click alone, and one that already has the click does not get it twice.
        if (std::erase_if(events, deprecated) == 0) continue;
        if (std::none_of(
                events.begin(), events.end(), [](const auto& event) { return event.get() == KXActionEvent::click(); }))
            events.emplace_back(KXActionEvent::click());
        action->setEvents(std::move(events));
    }
}

void KXActor::actionsChanged(KXActor* other)
{
    if (!other) return;
    // Set around the edit, because setQuorActions ends in notifyActionsDidChange, which returns at
    // once while this is true.
    processingNotification_ = true;
    setQuorActions(other->quorActions());
    processingNotification_ = false;
}
