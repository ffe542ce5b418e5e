/*
 * Keeps one automatic timer's settings and gives them two ways in. The user's setters skip equal
 * values and send changes through changeUndoably, which registers the undo and announces the
 * change before and after; the load setters, used by the key table and loadFrom, write the fields
 * directly. A "repeating" mark can arrive before the start delay it depends on, so it is only
 * noted while loading and turned into a number by resolveLoadedRepeating, at the end of loadFrom
 * or before a user's change. Reading through delayBetweenRepeatingActions gives the same answer
 * before and after that step.
 */
#include "deckcore/actions/KXAutomaticTimer.h"

#include "deckcore/actions/KXActor.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

#include <cmath>

QUOR_DEFINE_PROTOCOL(
    KXAutomaticTimerActionsEnabledAttribute, "KXAutomaticTimerActionsEnabledAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXAutomaticTimerActionsDelayAttribute, "KXAutomaticTimerActionsDelayAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXAutomaticTimerActionsDelayBetweenRepeatingActionsAttribute,
    "KXAutomaticTimerActionsDelayBetweenRepeatingActionsAttribute", &KXAttribute::protocol())

namespace {

constexpr const char* kRunKey = "runActionsAutomatically";
constexpr const char* kAutomaticTimerDelayKey = "delayBeforeRunActionsAutomatically";
constexpr const char* kRepeatKey = "delayBetweenRepeatingActions";
constexpr const char* kAutomaticTimerRepeatingKey = "repeating";
// How often a stored "repeating" timer without a start delay repeats.
constexpr double kDefaultRepeatingDelay = 0.05;

// A stored delay as a time: what is not a number, or is endless, counts as none.
double storedDelay(double seconds, const char* key)
{
    // NaN and both infinities fail this test, so a stored one becomes 0; a negative number passes
    // and is left to the caller.
    if (std::isfinite(seconds)) return seconds;
    plat::log(plat::format("An automatic timer's %@ is not a time; it is taken as 0.", { key }));
    return 0;
}

} // namespace

QUOR_DEFINE_CLASS(KXAutomaticTimer, "KXAutomaticTimer", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXAutomaticTimer(); });
    c.adopt(EXKeyValueCoding::protocol());
    // The write side of each key is a load setter or setRepeating, so setting a value by key
    // leaves no undo step and sends no notice.
    c.key<KXAutomaticTimer>(
        kRunKey, [](const KXAutomaticTimer& t) { return t.runActionsAutomatically(); },
        [](KXAutomaticTimer& t, bool flag) { t.loadRunActionsAutomatically(flag); });
    c.key<KXAutomaticTimer>(
        kAutomaticTimerDelayKey, [](const KXAutomaticTimer& t) { return t.delayBeforeRunActionsAutomatically(); },
        [](KXAutomaticTimer& t, double seconds) { t.loadDelayBeforeRunActionsAutomatically(seconds); });
    c.key<KXAutomaticTimer>(
        kRepeatKey, [](const KXAutomaticTimer& t) { return t.delayBetweenRepeatingActions(); },
        [](KXAutomaticTimer& t, double seconds) { t.loadDelayBetweenRepeatingActions(seconds); });
    // Reads YES for a delay other than 0, which is wider than the condition for storing the key: a
    // start delay of 1 with repeats every 5 s reads YES, yet the key is not written.
    c.key<KXAutomaticTimer>(
        kAutomaticTimerRepeatingKey, [](const KXAutomaticTimer& t) { return t.isRepeating(); },
        [](KXAutomaticTimer& t, bool flag) { t.setRepeating(flag); });
})

plat::Ref<KXAutomaticTimer> KXAutomaticTimer::initActive(bool flag)
{
    // The flag goes straight into the field, so making a timer neither registers an undo nor posts
    // a notice.
    auto timer = plat::make<KXAutomaticTimer>();
    timer->runActionsAutomatically_ = flag;
    return timer;
}

// MARK: Reading

double KXAutomaticTimer::delayBetweenRepeatingActions() const
{
    // A loaded "repeating" mark (or a negative delay from a damaged file) repeats with the start
    // delay, or every 0.05 s when there is none.
    if (repeatingMark_ || delayBetweenRepeatingActions_ < 0)
        return delayBeforeRunActionsAutomatically_ > 0 ? delayBeforeRunActionsAutomatically_ : kDefaultRepeatingDelay;
    return delayBetweenRepeatingActions_;
}

bool KXAutomaticTimer::isRepeating() const { return delayBetweenRepeatingActions() != 0; }

bool KXAutomaticTimer::storesRepeating() const
{
    // Compares the delay as it reads, so a pending mark counts: start delay 2 with a mark gives 2
    // against 2 and YES, while start delay 0 with a mark gives 0.05 against 0 and NO.
    const double repeat = delayBetweenRepeatingActions();
    return repeat > 0 && repeat == delayBeforeRunActionsAutomatically_;
}

void KXAutomaticTimer::setRepeating(bool flag)
{
    // The delay is not worked out here, because the key of the start delay may be applied later.
    if (flag) repeatingMark_ = true;
}

void KXAutomaticTimer::resolveLoadedRepeating()
{
    // The getter has to run while the mark is still set, since the mark is what makes it return
    // the start delay. With a mark and a start delay of 2 the field becomes 2, and a later start
    // delay of 5 leaves it at 2.
    delayBetweenRepeatingActions_ = delayBetweenRepeatingActions();
    repeatingMark_ = false;
}

// MARK: The user's changes

plat::UndoManager* KXAutomaticTimer::undoManager() const
{
    // Without an actor or an owner object there is no undo manager; changeUndoably then still
    // makes and announces the change.
    KXNode* object = actor_ ? actor_->ownerObject() : nullptr;
    return object ? object->undoManager() : nullptr;
}

void KXAutomaticTimer::changeUndoably(const char* undoName, const plat::Protocol& attribute, std::function<void()> undo,
    const std::function<void()>& change)
{
    // Held for the whole call, since an observer told below could drop the last other reference to
    // the timer.
    plat::Ref<KXAutomaticTimer> keep(this);
    // Settled before the change, because a new start delay would otherwise also alter a repeat
    // delay that still reads through the mark.
    resolveLoadedRepeating();
    if (plat::UndoManager* manager = undoManager()) {
        // The undo calls the public setter with the old value, so undoing comes through here
        // again, registers its own inverse and sends the same two notices.
        manager->registerUndo(this, std::move(undo));
        manager->setActionName(KXLocalizedUndoActionName(undoName));
    }
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    // The field is written between the two notices: an observer of the first reads the old value,
    // an observer of the second the new one.
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeWillChange, &attribute, this);
    change();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, &attribute, this);
}

void KXAutomaticTimer::setRunActionsAutomatically(bool flag)
{
    if (flag == runActionsAutomatically_) return;
    // The undo closure copies the old flag as it is built, before the change closure overwrites
    // the field.
    changeUndoably(
        "Set Automatic Timer Action", KXAutomaticTimerActionsEnabledAttribute::protocol(),
        [this, old = runActionsAutomatically_] { setRunActionsAutomatically(old); },
        [this, flag] { runActionsAutomatically_ = flag; });
}

void KXAutomaticTimer::setDelayBeforeRunActionsAutomatically(double seconds)
{
    if (seconds == delayBeforeRunActionsAutomatically_) return;
    changeUndoably(
        "Set Automatic Timer Actions Delay", KXAutomaticTimerActionsDelayAttribute::protocol(),
        [this, old = delayBeforeRunActionsAutomatically_] { setDelayBeforeRunActionsAutomatically(old); },
        [this, seconds] { delayBeforeRunActionsAutomatically_ = seconds; });
}

void KXAutomaticTimer::setDelayBetweenRepeatingActions(double seconds)
{
    // With a mark pending even an equal value goes on, so that the mark is resolved: marked with
    // start delay 2, setting 2 still passes and leaves a plain 2 in the field.
    if (seconds == delayBetweenRepeatingActions() && !repeatingMark_) return;
    changeUndoably(
        "Set Delay Between Repeating Actions", KXAutomaticTimerActionsDelayBetweenRepeatingActionsAttribute::protocol(),
        [this, old = delayBetweenRepeatingActions()] { setDelayBetweenRepeatingActions(old); },
        [this, seconds] { delayBetweenRepeatingActions_ = seconds; });
}

// MARK: Storing

void KXAutomaticTimer::loadRunActionsAutomatically(bool flag) { runActionsAutomatically_ = flag; }

void KXAutomaticTimer::loadDelayBeforeRunActionsAutomatically(double seconds)
{
    // The finite test comes first, so minus infinity is logged once, as not being a time, and not
    // again as negative.
    seconds = storedDelay(seconds, kAutomaticTimerDelayKey);
    if (seconds < 0) {
        plat::log("An automatic timer's start delay is negative; it is taken as 0.");
        seconds = 0;
    }
    delayBeforeRunActionsAutomatically_ = seconds;
}

void KXAutomaticTimer::loadDelayBetweenRepeatingActions(double seconds)
{
    // A negative number is stored as it is: the getter reads it as the start delay, which may not
    // be loaded yet, and resolveLoadedRepeating replaces it later.
    delayBetweenRepeatingActions_ = storedDelay(seconds, kRepeatKey);
}

std::vector<std::string> KXAutomaticTimer::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    std::vector<std::string> keys { kRunKey, kAutomaticTimerDelayKey, kRepeatKey };
    if (storesRepeating()) keys.push_back(kAutomaticTimerRepeatingKey);
    return keys;
}

std::vector<std::string> KXAutomaticTimer::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    // The "repeating" key is listed here whatever the settings are, while storing lists it only
    // when storesRepeating holds.
    return { kRunKey, kAutomaticTimerDelayKey, kRepeatKey, kAutomaticTimerRepeatingKey };
}

void KXAutomaticTimer::storeInto(plat::Dictionary& stored) const
{
    stored.set(kRunKey, plat::Value(runActionsAutomatically_));
    stored.set(kAutomaticTimerDelayKey, plat::Value(delayBeforeRunActionsAutomatically_));
    // Writes the delay as it reads, not the raw field, so a pending mark or a negative field is
    // stored as the number it stands for.
    stored.set(kRepeatKey, plat::Value(delayBetweenRepeatingActions()));
    if (storesRepeating()) stored.set(kAutomaticTimerRepeatingKey, plat::Value(true));
}

void KXAutomaticTimer::loadFrom(const plat::Value& stored)
{
    // A value that is not a dictionary leaves the timer as it is, and an absent key leaves its
    // field; a delay that is not a number is passed over without a log.
    if (!stored.isDictionary()) return;
    const plat::Dictionary& keys = stored.asDictionary();
    if (const plat::Value* value = keys.find(kRunKey)) loadRunActionsAutomatically(value->asBool());
    if (const plat::Value* value = keys.find(kAutomaticTimerDelayKey); value && value->isNumber())
        loadDelayBeforeRunActionsAutomatically(value->asDouble());
    if (const plat::Value* value = keys.find(kRepeatKey); value && value->isNumber())
        loadDelayBetweenRepeatingActions(value->asDouble());
    if (const plat::Value* value = keys.find(kAutomaticTimerRepeatingKey)) setRepeating(value->asBool());
    // Comes last because it needs the start delay in place. Start delay 3, repeat 0 and
    // "repeating" YES end as a repeat delay of 3; with start delay 0 they end as 0.05.
    resolveLoadedRepeating();
}
