/*
 * Stores an actor in its object's property list and reads it back. The class record names the keys
 * and replaces the loading method: that method takes the action list out of the stored dictionary,
 * loads the other keys as usual, then sets the list and last lets the default timer read its flat
 * values. Keys the record does not define land in `stored_` and are written again after the known
 * ones. The order matters: the list and the timer go to the object that the usual loading answers.
 */
#include "deckcore/actions/KXActionPlaceholders.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <cmath>

namespace {

// The class record and the list of keys to store share these names, and documents already written
// hold them: a changed name no longer finds the old values.
constexpr const char* kQuorActionsKey = "quorActions";
constexpr const char* kStandInActionsKey = "actions";
constexpr const char* kRunActionsAutomaticallyKey = "runActionsAutomatically";
constexpr const char* kDelayBeforeKey = "delayBeforeRunActionsAutomatically";
constexpr const char* kDelayBetweenKey = "delayBetweenRepeatingActions";
constexpr const char* kArriveAutomaticTimerKey = "arriveAutomaticTimer";
constexpr const char* kRepeatingKey = "repeating";
constexpr const char* kDelayKey = "delay";

KXActor::Actions actionsFromStoredValue(const plat::Value& value)
{
    // A null value gives an empty list without a log line. Items that are not actions drop out and
    // the rest keep their order: action, text, action gives two actions.
    KXActor::Actions actions;
    if (!value.isArray()) {
        if (!value.isNull()) plat::log("A stored actor's actions are not a list: the actor keeps none.");
        return actions;
    }
    for (const plat::Value& item : value.asArray()) {
        if (auto* action = item.asObject<KXAction>())
            actions.emplace_back(action);
        else
            // An action of a class no longer known, or not an action at all.
            plat::logFormat("A stored action that cannot be made (%@) is left out of its actor.", { item.kindName() });
    }
    return actions;
}

// The actions of a stored list: each made by its class; one that cannot be made (a class this
// build does not know, a stored form it cannot read) is kept whole as an unknown action.
KXActor::Actions actionsMadeFromStoredList(const plat::Value& list, const EXCodingContext* context)
{
    KXActor::Actions actions;
    if (!list.isArray()) {
        plat::log("A stored actor's actions are not a list: the actor keeps none.");
        return actions;
    }
    for (const plat::Value& item : list.asArray()) {
        if (!item.isDictionary()) {
            plat::logFormat(
                "A stored action that is no dictionary (%@) is left out of its actor.", { item.kindName() });
            continue;
        }
        plat::Ref<KXAction> action;
        // Without a class name the list's own class makes it.
        const plat::Class* cls = item[EXClassNameKey].isNull() ? &KXAction::classObject()
                                                               : plat::Class::named(item[EXClassNameKey].asString());
        // `cls` only decides whether making the action is tried; the call itself gets KXAction's
        // class and the whole item, class name included. A name no class answers to leaves `cls`
        // null.
        if (cls && cls->isSubclassOf(KXAction::classObject())) {
            try {
                action = plat::objectCast<KXAction>(
                    objectWithExtraDictionaryCodingContext(KXAction::classObject(), item, context));
            } catch (const plat::Exception& e) {
                plat::logFormat("A stored %@ cannot be read (%@): it is kept as it was stored.",
                    { item[EXClassNameKey], e.reason() });
            }
        }
        // Null here after an unknown class, a class that is no action, a caught exception or a
        // result that is no action. The first two are logged here; the exception has been logged
        // already.
        if (!action) {
            if (!cls || !cls->isSubclassOf(KXAction::classObject()))
                plat::logFormat("A stored action of class \"%@\", unknown here, is kept as it was stored.",
                    { item[EXClassNameKey] });
            action = KXUnknownAction::actionWithStoredDictionary(item);
        }
        if (action) actions.push_back(action);
    }
    return actions;
}

// Whether the default timer repeats with the delay it starts with: stored as "repeating", which
// older versions read.
bool repeatsWithItsStartDelay(const KXActor& actor)
{
    // Read through the existing timer, so that asking does not make one. Delays of 3 before and 3
    // between count as repeating; 0 and 0 do not, nor do 2 and 5.
    KXAutomaticTimer* timer = actor.existingAutomaticTimer();
    return timer && timer->delayBetweenRepeatingActions() > 0
        && timer->delayBetweenRepeatingActions() == timer->delayBeforeRunActionsAutomatically();
}

} // namespace

QUOR_DEFINE_CLASS(KXActor, "KXActor", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXActor(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXActor::protocol());
    c.adopt(KXActionOwner::protocol());
    c.adopt(KXActionsAttribute::protocol());
    c.adopt(KXActionsDelayAttribute::protocol());
    c.adopt(KXAttributes::protocol());
    c.adopt(KXAttributeObserving::protocol());
    // KXActor::observeValidationOf registers the actor with this same selector text: change both
    // together, or the notices no longer find the method.
    c.method("validateActorWithNotification:", &KXActor::validateActorWithNotification);
    c.key<KXActor>(
        kQuorActionsKey,
        [](const KXActor& a) {
            plat::Array actions;
            for (const auto& action : a.quorActions()) actions.emplace_back(action);
            return plat::Value(std::move(actions));
        },
        [](KXActor& a, const plat::Value& value) { a.setQuorActions(actionsFromStoredValue(value)); });
    // The stand-in's form of the list: read, never written.
    c.key<KXActor>(
        kStandInActionsKey, [](const KXActor&) { return plat::Value(); },
        [](KXActor& a, const plat::Value& value) { a.setQuorActions(actionsFromStoredValue(value)); });
    // The default-event timer, flat; it loads itself from the whole dictionary afterwards.
    c.key<KXActor>(
        kRunActionsAutomaticallyKey, [](const KXActor& a) { return plat::Value(a.runActionsAutomatically()); },
        [](KXActor&, const plat::Value&) {});
    // Empty setters still make a key known. Without one the value would go to
    // `setExtraValueForUndefinedKey`, be kept in `stored_`, and its key would be listed twice when
    // storing.
    c.key<KXActor>(
        kDelayBeforeKey, [](const KXActor& a) { return plat::Value(a.delayBeforeRunActionsAutomatically()); },
        [](KXActor&, const plat::Value&) {});
    c.key<KXActor>(
        kDelayBetweenKey, [](const KXActor& a) { return plat::Value(a.delayBetweenRepeatingActions()); },
        [](KXActor&, const plat::Value&) {});
    c.key<KXActor>(
        kRepeatingKey, [](const KXActor& a) { return repeatsWithItsStartDelay(a) ? plat::Value(true) : plat::Value(); },
        [](KXActor&, const plat::Value&) {});
    c.key<KXActor>(
        kArriveAutomaticTimerKey,
        [](const KXActor& a) {
            KXAutomaticTimer* timer = a.existingArriveAutomaticTimer();
            return timer ? plat::Value(plat::Ref<plat::Object>(timer)) : plat::Value();
        },
        [](KXActor& a, const plat::Value& value) {
            // A null or foreign value leaves the actor's present arrive timer alone.
            auto* timer = value.asObject<KXAutomaticTimer>();
            if (!timer) {
                if (!value.isNull()) plat::log("A stored arrive timer that is not a timer is left out.");
                return;
            }
            a.setLoadedArriveAutomaticTimer(timer);
        });
    c.key<KXActor>(
        kDelayKey, [](const KXActor& a) { return plat::Value(a.delay()); },
        [](KXActor& a, const plat::Value& value) {
            const double seconds = value.asDouble();
            // Infinite, not-a-number and negative delays become 0: 2.5 stays 2.5, -1 gives 0.
            a.setDelay(std::isfinite(seconds) && seconds >= 0 ? seconds : 0);
        });
    c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
        [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
            const plat::Value& stored = args.empty() ? plat::Value::null() : args[0];
            auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
            // The actions are made here, one by one, so that one that cannot be made is kept
            // whole rather than lost; the other keys load as usual.
            plat::Value rest = stored;
            plat::Value listed;
            // Whichever of the four keys are present leave `rest`, so that the usual loading does
            // not set the list too. With both "actions" and "quorActions" there, `listed` ends as
            // the value of the latter.
            if (rest.isDictionary())
                for (const char* key : { "actions-EXConformedCollection", "actions",
                         "quorActions-EXConformedCollection", "quorActions" }) {
                    if (const plat::Value* found = rest.asDictionary().find(key)) {
                        listed = *found; // the current key, read last, wins
                        rest.mutableDictionary().remove(key);
                    }
                }
            // The steps below work on what this answers, not on `self`; if that is no actor they
            // are skipped and it is returned as it is.
            plat::Ref<plat::Object> loaded = initWithExtraDictionaryCodingContext(&self, rest, context);
            if (auto* actor = plat::objectCast<KXActor>(loaded.get())) {
                if (!listed.isNull()) actor->setQuorActions(actionsMadeFromStoredList(listed, context));
                actor->loadDefaultTimerFrom(stored);
            }
            return plat::Value(loaded);
        });
})

void KXActor::setLoadedArriveAutomaticTimer(KXAutomaticTimer* timer)
{
    // The old timer is unlinked only while it still names this actor. Passing the timer already
    // held works too: it is unlinked, then linked again below.
    if (arriveAutomaticTimer_ && arriveAutomaticTimer_->actor() == this) arriveAutomaticTimer_->setActor(nullptr);
    arriveAutomaticTimer_ = timer;
    // Linked, so that its setters reach the object's undo manager like those of a made one.
    if (timer) timer->setActor(this);
}

void KXActor::loadDefaultTimerFrom(const plat::Value& stored)
{
    // Makes the timer when there is none, so a loaded actor has a default timer even if `stored`
    // is no dictionary and nothing is read into it.
    KXAutomaticTimer* timer = automaticTimerForActionEvent(KXActionEvent::defaultEvent());
    if (timer && stored.isDictionary()) timer->loadFrom(stored);
}

std::vector<std::string> KXActor::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    std::vector<std::string> keys;
    keys.reserve(stored_.size() + 6);
    keys.push_back(extraKeyForCollection(kQuorActionsKey));
    keys.push_back(kRunActionsAutomaticallyKey);
    keys.push_back(kDelayBeforeKey);
    keys.push_back(kDelayBetweenKey);
    // Listed only once made, so that storing an untouched actor adds no arrive timer.
    if (arriveAutomaticTimer_) keys.push_back(kArriveAutomaticTimerKey);
    if (repeatsWithItsStartDelay(*this)) keys.push_back(kRepeatingKey);
    for (const auto& entry : stored_) keys.push_back(entry.first);
    return keys;
}

std::vector<std::string> KXActor::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    // Every stored key: those the actor knows load through their keys, the others are kept as
    // read (a later version's keys, the stand-in's timer values...).
    return {};
}

bool KXActor::setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    // Accepted but not kept: in `stored_` the version that was read would be written back among
    // the actor's own keys.
    if (key == EXCodingVersionKey) return true;
    stored_.set(key, KXStoredValueKeptAsRead(value));
    return true;
}

std::optional<plat::Value> KXActor::extraValueForUndefinedKey(const std::string& key) const
{
    // No value at all tells a key that was never kept from one kept with a null value.
    if (const plat::Value* value = stored_.find(key)) return *value;
    return std::nullopt;
}
