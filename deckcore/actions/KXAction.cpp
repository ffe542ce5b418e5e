/*
 * Implements what actions share: making one from its class name, reaching its surroundings,
 * changing its events, signalling its finish, copying and storing. An action holds no pointer to
 * its document, stack or card; each is looked up through the owner at the time of asking, so the
 * answers change with the owner. Changes of the events pass through `setEvents`, which registers
 * undo and announces them. Copying runs through the stored form, so a value has to be stored, or
 * carried over by hand as the synchronous flag is, to reach the copy.
 */
#include "deckcore/actions/KXAction.h"

#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>

QUOR_DEFINE_PROTOCOL(KXActionOwner, "KXActionOwner")
QUOR_DEFINE_PROTOCOL(KXActionSynchronousAttribute, "KXActionSynchronousAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXActionEventsAttribute, "KXActionEventsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXActionValidationStatusAttribute, "KXActionValidationStatusAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXActionValidation, "KXActionValidation")
QUOR_DEFINE_PROTOCOL(KXRunScriptActionValidation, "KXRunScriptActionValidation")

namespace {

// Keeps the order of the stored list and skips items it can't read. Anything but an array gives an
// empty list, so storing such a value under "events" clears the action's events.
std::vector<plat::Ref<KXActionEvent>> eventsFromStoredValue(const plat::Value& value)
{
    std::vector<plat::Ref<KXActionEvent>> events;
    if (!value.isArray()) return events;
    for (const plat::Value& item : value.asArray()) {
        if (auto* event = item.asObject<KXActionEvent>())
            events.emplace_back(event);
        else if (item.isString() && !item.asString().empty())
            // The older form: the type strings themselves.
            events.emplace_back(KXActionEvent::actionEventOfType(item.asString()));
        else
            plat::log("A stored action event that is neither an event nor a type is left out.");
    }
    return events;
}

} // namespace

// The factory is what lets a type string become an instance. The adopted protocols leave out media
// and object copying, so a kind that supports either has to adopt it itself to be found by
// `queryQuorInterface`.
QUOR_DEFINE_CLASS(KXAction, "KXAction", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXAction(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXActionSynchronousAttribute::protocol());
    c.adopt(KXActionEventsAttribute::protocol());
    c.adopt(KXActionValidationStatusAttribute::protocol());
    c.adopt(KXAttributes::protocol());
    c.adopt(KXAttributeObserving::protocol());
    c.adopt(KXHTML5ExportSupport::protocol());
    // Writing this key goes through `setEvents`, so it announces the change like an edit. An
    // action without an owner finds no undo manager, so filling a newly made one registers no
    // undo.
    c.key<KXAction>(
        "events",
        [](const KXAction& a) {
            plat::Array events;
            for (const auto& event : a.events()) events.emplace_back(plat::Ref<plat::Object>(event.get()));
            return plat::Value(std::move(events));
        },
        [](KXAction& a, const plat::Value& value) { a.setEvents(eventsFromStoredValue(value)); });
    // Written by older versions; a loaded action keeps its class's flag.
    c.key<KXAction>(
        "_synchronous", [](const KXAction&) { return plat::Value(); }, [](KXAction&, const plat::Value&) {});
})

QUOR_DEFINE_CLASS(KXToDoAction, "KXToDoAction")
QUOR_DEFINE_CLASS(KXTakeawayAction, "KXTakeawayAction")
QUOR_DEFINE_CLASS(KXNBAAction, "KXNBAAction")

plat::Value KXStoredValueKeptAsRead(const plat::Value& value)
{
    // Objects become their stored dictionaries first; containers are then rebuilt item by item, so
    // objects nested at any depth are converted too. Null items are dropped on the way: an array
    // of 4, null and 7 comes back as 4 and 7, with 7 moved from index 2 to index 1.
    if (value.isObject()) return extraDictionaryRepresentation(value.asObject());
    if (value.isArray()) {
        plat::Array items;
        for (const plat::Value& item : value.asArray())
            if (plat::Value kept = KXStoredValueKeptAsRead(item); !kept.isNull()) items.push_back(std::move(kept));
        return plat::Value(std::move(items));
    }
    if (value.isDictionary()) {
        plat::Dictionary entries;
        for (const auto& [key, item] : value.asDictionary())
            if (plat::Value kept = KXStoredValueKeptAsRead(item); !kept.isNull()) entries.set(key, std::move(kept));
        return plat::Value(std::move(entries));
    }
    return value;
}

// The class is checked before anything is made, so a name that belongs to some other kind of
// object never creates an instance.
plat::Ref<KXAction> KXAction::actionOfType(const std::string& type)
{
    const plat::Class* cls = plat::Class::named(type);
    if (!cls || !cls->isSubclassOf(KXAction::classObject())) return nullptr;
    return plat::objectCast<KXAction>(cls->make());
}

bool KXAction::isKindOfType(const std::string& type) const
{
    const plat::Class* cls = plat::Class::named(type);
    return cls && isa().isSubclassOf(*cls);
}

// MARK: Owner

void KXAction::setOwner(plat::Object* owner)
{
    // The first hook still sees the old owner and the second sees the new one. There is no test
    // for an unchanged owner, so setting the same one again runs both hooks.
    ownerWillChange();
    owner_ = owner;
    ownerDidChange();
}

// An owner that doesn't implement KXActionOwner counts as none. The action passes itself along, so
// an owner holding several actions can answer for each separately.
plat::Object* KXAction::quorObject()
{
    auto* owner = dynamic_cast<KXActionOwner*>(owner_.get());
    return owner ? owner->quorObjectForAction(this) : nullptr;
}

// The object may be a user object or something that stands for one: a hypertext link, for which
// its actions run, answers where it stands through the object acting for it.
KXStackDocument* KXAction::document()
{
    plat::Object* object = quorObject();
    if (auto* user = plat::objectCast<KXUserObject>(object)) return plat::query<KXStackDocument>(user->document());
    auto* support = plat::query<KXUserObjectSupport>(object);
    return support ? plat::query<KXStackDocument>(support->document()) : nullptr;
}

// A user object is asked with the action as argument, so it can answer differently per action; a
// supporting object just gives its own stack. `card` works the same way.
KXStack* KXAction::stack()
{
    plat::Object* object = quorObject();
    if (auto* user = plat::objectCast<KXUserObject>(object))
        return plat::objectCast<KXStack>(user->stackForAction(this));
    auto* support = plat::query<KXUserObjectSupport>(object);
    return support ? plat::objectCast<KXStack>(support->stack()) : nullptr;
}

KXCard* KXAction::card()
{
    plat::Object* object = quorObject();
    if (auto* user = plat::objectCast<KXUserObject>(object)) return plat::objectCast<KXCard>(user->cardForAction(this));
    auto* support = plat::query<KXUserObjectSupport>(object);
    return support ? plat::objectCast<KXCard>(support->card()) : nullptr;
}

// Only a KXNode supplies an undo manager. For an object of another kind the result is null, and
// `setEvents` then makes its change without undo.
plat::UndoManager* KXAction::undoManager()
{
    auto* node = plat::objectCast<KXNode>(quorObject());
    return node ? node->undoManager() : nullptr;
}

// MARK: Flags and events

void KXAction::setSynchronous(bool flag)
{
    if (flag == isSynchronous()) return;
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    // Kind 1 has to go out before the assignment and kind 2 after it, so that observers can read
    // the old flag and then the new one.
    center->notifyChangeOfAttributeOfObjectWithUserInfo(1, &KXActionSynchronousAttribute::protocol(), this);
    synchronous_ = flag;
    center->notifyChangeOfAttributeOfObjectWithUserInfo(2, &KXActionSynchronousAttribute::protocol(), this);
}

void KXAction::setEvents(std::vector<plat::Ref<KXActionEvent>> events)
{
    // Stopping here keeps a change that changes nothing from leaving an empty step in the undo
    // menu or waking observers.
    if (events == events_) return;
    if (plat::UndoManager* undo = undoManager(); undo && undo->isUndoRegistrationEnabled()) {
        undo->setActionName(KXLocalizedUndoActionName("Set Action Events"));
        // The old list is captured by value, before it is overwritten below. Undoing calls
        // `setEvents` again, which registers the opposite step: after going from click to click
        // and arrive, undo restores click and records both events for redo.
        undo->registerUndo(this, [this, old = events_] { setEvents(old); });
    }
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(1, &KXActionEventsAttribute::protocol(), this);
    events_ = std::move(events);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(2, &KXActionEventsAttribute::protocol(), this);
}

void KXAction::addActionEvent(KXActionEvent* event)
{
    if (!event) return;
    // Works on a copy, because `setEvents` compares with the current list and saves it for undo;
    // appending to `events_` directly would make the two equal and lose both undo and
    // announcement.
    std::vector<plat::Ref<KXActionEvent>> events = events_;
    events.emplace_back(event);
    setEvents(std::move(events));
}

void KXAction::removeActionEvent(KXActionEvent* event)
{
    std::vector<plat::Ref<KXActionEvent>> events = events_;
    // Matches by KXActionEventsEqual, not by identity: removing click from click, arrive, click
    // leaves arrive alone. If nothing matches, the list stays the same and `setEvents` does
    // nothing.
    std::erase_if(events, [&](const plat::Ref<KXActionEvent>& held) { return KXActionEventsEqual(held.get(), event); });
    setEvents(std::move(events));
}

// An action with an empty event list runs on no event.
bool KXAction::runsWithActionEvent(const KXActionEvent* event) const
{
    return std::any_of(events_.begin(), events_.end(),
        [&](const plat::Ref<KXActionEvent>& held) { return KXActionEventsEqual(held.get(), event); });
}

// No field changes between the two notices, as the status isn't kept here; a kind calls this once
// the state behind its `isValid` has changed.
void KXAction::updateActionValidationStatus()
{
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(1, &KXActionValidationStatusAttribute::protocol(), this);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(2, &KXActionValidationStatusAttribute::protocol(), this);
}

// MARK: Running

void KXAction::startInContext(KXActionExecutionContext*)
{
    // The message carries the actual class name, which points to the kind that lacks an override.
    plat::Exception::raise(plat::InvalidArgumentException,
        plat::format("-[%@ startInContext:]: unrecognized selector sent to instance", { className() }));
}

// The sender is ignored and no work is ended here. A kind with work in progress has to end it in
// its own override and still post the finish only once.
void KXAction::stop(plat::Object*) { notifyDidFinish(); }

void KXAction::notifyDidFinish()
{
    // An observer may drop the last other reference to the action while handling the finish; this
    // one keeps it alive until posting returns.
    plat::Ref<KXAction> keep(this);
    plat::NotificationCenter::defaultCenter().postNotificationName(KXQuorActionDidFinishNotification, this);
}

// MARK: Copying

plat::Ref<plat::Object> KXAction::copyObject() const
{
    plat::Ref<plat::Object> made = objectWithExtraDictionary(isa(), extraDictionaryRepresentation(this));
    auto* copy = plat::objectCast<KXAction>(made.get());
    if (!copy) return nullptr;
    // The flag isn't part of the stored form, so it is carried over here. It is written straight
    // to the field, without announcement, as the copy is still being built.
    if (canChangeSynchronousFlag()) copy->synchronous_ = isSynchronous();
    return made;
}

plat::Ref<KXAction> KXAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>&, const std::vector<std::string>&, KXUID*) const
{
    // The base names no objects, so there are no references to replace and the arguments go
    // unused.
    return copy();
}

plat::Object* KXAction::queryQuorInterface(const plat::Protocol& protocol)
{
    // Never answered by the object on the action's behalf.
    if (protocol.conformsTo(KXRunScriptActionValidation::protocol())) return nullptr;
    // These two are matched by exact protocol, while the test above also catches protocols derived
    // from the script one.
    if (&protocol == &KXMediaCopySupport::protocol() || &protocol == &KXActionCopySupport::protocol())
        return conformsToProtocol(protocol) ? this : nullptr;
    return KXObject::queryQuorInterface(protocol);
}

// MARK: Storing

std::vector<std::string> KXAction::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    std::vector<std::string> keys;
    keys.reserve(stored_.size() + 2);
    // Events are written under their collection key, followed by the keys kept from reading, whose
    // values `extraValueForUndefinedKey` supplies.
    keys.push_back(extraKeyForCollection("events"));
    for (const auto& entry : stored_) keys.push_back(entry.first);
    return keys;
}

bool KXAction::setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    // The flag written by older versions is not kept: a loaded action has its class's flag.
    if (key == "_synchronous" || key == EXCodingVersionKey) return true;
    // Converted on the way in, so what is kept can be written out again without further work. True
    // tells the caller that the key was dealt with, also for the dropped ones above.
    stored_.set(key, KXStoredValueKeptAsRead(value));
    return true;
}

std::optional<plat::Value> KXAction::extraValueForUndefinedKey(const std::string& key) const
{
    // An empty optional means the key was never kept, which stays distinct from a kept value.
    if (const plat::Value* value = stored_.find(key)) return *value;
    return std::nullopt;
}
