/*
 * Starts the actions of several objects, each after its own delay, and finishes when the runs it
 * asked for have ended. startInContext turns the steps into parallel lists of objects and delays
 * and hands them to the run context; the execution manager then reports back object by object, and
 * running_ shrinks until it is empty. Queue starts are watched meanwhile, because a run replaced
 * by a later step for the same object sends no report of its own. The finish is put off to the
 * next turn of the run loop, and the run number run_ makes a timer left from an earlier start or a
 * stopped run harmless. The remaining code loads, converts, exports and merges the step list.
 */
#include "deckcore/library/KXSequencerAction.h"

#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXLibraryActionMerges.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

QUOR_DEFINE_PROTOCOL(KXSequenceItemsAttribute, "KXSequenceItemsAttribute", &KXAttribute::protocol())

namespace {

// Accepts a UID object or its text form. Null means that the value names nothing, and callers must
// allow for it.
plat::Ref<KXUID> UIDOf(const plat::Value& value)
{
    if (auto* uid = value.asObject<KXUID>()) return plat::Ref<KXUID>(uid);
    const std::string text = KXLibraryActionMerges::UIDText(value);
    return text.empty() ? nullptr : KXUID::UIDWithString(text);
}

// A delay as stored: a number (or its text) of seconds; anything else, a negative or a
// non-finite number is 0, with a line saying so.
float delayOf(const plat::Value& value, const char* where)
{
    if (value.isNull()) return 0;
    // Other kinds become NaN, which fails the test below. So 2.5 stays 2.5, while -1, 2e9 and a
    // list each give 0 with a log line; a null gives 0 silently.
    const double seconds = (value.isNumber() || value.isString()) ? value.asDouble() : NAN;
    if (std::isfinite(seconds) && seconds >= 0 && seconds <= 1e9) return float(seconds);
    plat::logFormat(
        "A sequencer %s has the delay %@, which is no time: 0 is used.", { where, value.description().substr(0, 40) });
    return 0;
}

// The delay a run waits: stored values set in code may still be anything.
double runnableDelay(float delay) { return std::isfinite(delay) && delay > 0 ? double(delay) : 0; }

// Compares the item objects, not their contents: a list of copies with equal UIDs and delays
// counts as different. The form of std::equal with both ends also tells lists of different length
// apart.
bool sameItems(const KXSequencerAction::Items& a, const KXSequencerAction::Items& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const plat::Ref<KXSequenceItem>& x, const plat::Ref<KXSequenceItem>& y) { return x == y; });
}

// The items that name none of the flattened objects.
KXSequencerAction::Items itemsNotNaming(const KXSequencerAction::Items& items, const std::vector<std::string>* uids)
{
    // A null list means that nothing is being replaced, so the items come back unfiltered.
    if (!uids) return items;
    const KXLibraryActionMerges::UIDSet gone = KXLibraryActionMerges::canonicalUIDs(*uids);
    KXSequencerAction::Items kept;
    // The UIDs to drop were put in canonical form above, and are compared with the item's
    // stringValue. A step without a UID names no replaced object and is kept.
    for (const plat::Ref<KXSequenceItem>& item : items)
        if (!item->objectUID() || !gone.contains(item->objectUID()->stringValue())) kept.push_back(item);
    return kept;
}

} // namespace

// MARK: Items

struct KXSequenceItemStoring {
    static void configure(plat::Class& c)
    {
        using I = KXSequenceItem;
        c.adopt(EXKeyValueCoding::protocol());
        // These setters write the fields directly, without the undo registration that the action's
        // own list goes through.
        c.key<I>(
            "delay", [](const I& i) { return plat::Value(double(i.delay_)); },
            [](I& i, const plat::Value& value) { i.delay_ = delayOf(value, "step"); });
        c.key<I>(
            "objectUID", [](const I& i) { return i.objectUID_ ? plat::Value(i.objectUID_) : plat::Value(); },
            [](I& i, const plat::Value& value) {
                i.objectUID_ = UIDOf(value);
                if (!i.objectUID_ && !value.isNull())
                    plat::logFormat("A sequencer step names its object by something that is no UID.", {});
            });
    }
};

QUOR_DEFINE_CLASS(KXSequenceItem, "KXSequenceItem", &KXSequenceItemStoring::configure)

plat::Ref<KXSequenceItem> KXSequenceItem::initWithUIDWithDelay(KXUID* uid, float delay)
{
    auto item = plat::make<KXSequenceItem>();
    item->objectUID_ = uid;
    item->delay_ = delay;
    return item;
}

plat::Ref<plat::Object> KXSequenceItem::copyObject() const
{
    // The copy is made from the stored form, not field by field, so a new field needs a key in
    // configure and in keysForExtraStoringWithCodingContext to be carried over.
    return objectWithExtraDictionary(classObject(), extraDictionaryRepresentation(this));
}

std::vector<std::string> KXSequenceItem::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "delay", "objectUID" };
}

// MARK: The action

struct KXSequencerActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXSequencerAction;
        c.adopt(KXSequencerActionAttributes::protocol());
        c.adopt(KXSequenceItemsAttribute::protocol());
        c.adopt(KXActionExecutionRequestor::protocol());
        c.adopt(KXMergeableAction::protocol());
        c.adopt(KXActionValidation::protocol());
        c.key<A>(
            "sequenceItems",
            [](const A& a) {
                plat::Array items;
                for (const plat::Ref<KXSequenceItem>& item : a.sequenceItems_) items.emplace_back(item);
                return plat::Value(std::move(items));
            },
            [](A& a, const plat::Value& value) { a.loadSequenceItems(value); });
        // The older form, read only.
        c.key<A>(
            "objectUIDs", [](const A&) { return plat::Value(); },
            [](A& a, const plat::Value& value) { a.loadObjectUIDs(value); });
    }
};

QUOR_DEFINE_CLASS(KXSequencerAction, "KXSequencerAction", &KXSequencerActionStoring::configure)

KXSequencerAction::~KXSequencerAction() { observeQueueStarts(false); }

void KXSequencerAction::setSequenceItems(Items items)
{
    if (sameItems(items, sequenceItems_)) return;
    // An explicit list brings its own delays. With the mark still set,
    // convertOldVersionAttributesIfNeeded would overwrite them with the actors' delays.
    oldFormat_ = false;
    plat::Ref<KXSequencerAction> keep(this);
    // The last closure moves items out, so it is good for one call. The old list is captured as
    // references, which keep its steps alive for the undo.
    KXChangeActionSetting(
        this, "Set Objects", [keep, old = sequenceItems_] { keep->setSequenceItems(old); },
        { &KXActionValidationStatusAttribute::protocol(), &KXSequenceItemsAttribute::protocol() },
        [&] { sequenceItems_ = std::move(items); });
}

void KXSequencerAction::loadSequenceItems(const plat::Value& value)
{
    if (value.isNull()) return;
    if (!value.isArray()) {
        plat::logFormat("A sequencer's sequenceItems is a %s, not a list: no steps.", { value.kindName() });
        return;
    }
    Items items;
    // Steps are taken as item objects or as plain dictionaries. A dictionary whose UID cannot be
    // read still makes a step; that step finds no object when run and is passed over.
    for (const plat::Value& stored : value.asArray()) {
        if (auto* item = stored.asObject<KXSequenceItem>()) {
            items.emplace_back(item);
        } else if (stored.isDictionary()) {
            auto made = plat::make<KXSequenceItem>();
            made->setObjectUID(UIDOf(stored["objectUID"]).get());
            made->setDelay(delayOf(stored["delay"], "step"));
            items.push_back(made);
        } else {
            plat::logFormat("A sequencer step is a %s: left out.", { stored.kindName() });
        }
    }
    // Assigned directly, so loading registers no undo step.
    sequenceItems_ = std::move(items);
}

void KXSequencerAction::loadObjectUIDs(const plat::Value& value)
{
    if (value.isNull()) return;
    if (!value.isArray()) {
        plat::logFormat("A sequencer's objectUIDs is a %s, not a list: left out.", { value.kindName() });
        return;
    }
    std::vector<plat::Ref<KXUID>> uids;
    for (const plat::Value& stored : value.asArray())
        if (plat::Ref<KXUID> uid = UIDOf(stored)) uids.push_back(uid);
    setObjectUIDs(uids);
}

void KXSequencerAction::setObjectUIDs(const std::vector<plat::Ref<KXUID>>& uids)
{
    // A list that already has steps wins over the older form, which carried no delays.
    if (!sequenceItems_.empty() || uids.empty()) return;
    for (const plat::Ref<KXUID>& uid : uids)
        sequenceItems_.push_back(KXSequenceItem::initWithUIDWithDelay(uid.get(), 0));
    // The zero delays are placeholders until convertOldVersionAttributesIfNeeded takes them from
    // the objects. That waits for a later call because the objects are looked up in the stack.
    oldFormat_ = true;
}

void KXSequencerAction::convertOldVersionAttributesIfNeeded()
{
    if (!oldFormat_) return;
    for (const plat::Ref<KXSequenceItem>& item : sequenceItems_) {
        // The older form relied on the delay held by each object's actor, so it is copied into the
        // step. An object that is gone, or has no actor, leaves 0.
        KXActor* actor = plat::query<KXActor>(objectWithUID(item->objectUID()));
        const double delay = actor ? actor->delay() : 0;
        item->setDelay(std::isfinite(delay) && delay >= 0 ? float(delay) : 0);
    }
    // Cleared so that a second call does not undo delays edited since.
    oldFormat_ = false;
}

plat::Object* KXSequencerAction::objectWithUID(const KXUID* uid)
{
    auto* tree = plat::query<KXUserObjectUIDBasedAccess>(stack());
    if (!tree || !uid) return nullptr;
    KXNode* found = tree->childInTreeWithUID(uid);
    // A node that does not offer KXObjectAttributes is treated as not found. The pointer returned
    // is not owned, so callers that keep it wrap it in a reference.
    return plat::query<KXObjectAttributes>(found) ? found : nullptr;
}

std::vector<plat::Ref<KXUID>> KXSequencerAction::objectUIDsForSequnceItems(const Items& items)
{
    std::vector<plat::Ref<KXUID>> uids;
    // One entry per step, null for a step without a UID, so positions match the items.
    // objectsWithSequenceItems drops missing objects, and its positions may not match.
    for (const plat::Ref<KXSequenceItem>& item : items) uids.emplace_back(item->objectUID());
    return uids;
}

std::vector<plat::Ref<plat::Object>> KXSequencerAction::objectsWithSequenceItems(const Items& items)
{
    std::vector<plat::Ref<plat::Object>> objects;
    for (const plat::Ref<KXSequenceItem>& item : items)
        if (plat::Object* object = objectWithUID(item->objectUID())) objects.emplace_back(object);
    return objects;
}

KXSequenceItem* KXSequencerAction::sequenceItemForObjectWithUID(const KXUID* uid) const
{
    // When an object is named by several steps, the first one is returned.
    for (const plat::Ref<KXSequenceItem>& item : sequenceItems_)
        if (item->objectUID() && uid && item->objectUID()->isEqual(uid)) return item.get();
    return nullptr;
}

// MARK: Running

void KXSequencerAction::getObjectsDelaysForSequenceItems(
    std::vector<plat::Ref<plat::Object>>* objects, std::vector<double>* delays, const Items& items)
{
    for (const plat::Ref<KXSequenceItem>& item : items) {
        plat::Object* object = objectWithUID(item->objectUID());
        // Skipped steps add to neither list, so with both lists requested the same index means the
        // same step.
        if (!object || shouldIgnoreObjectWithDelay(object, item->delay())) continue;
        if (objects) objects->emplace_back(object);
        if (delays) delays->push_back(runnableDelay(item->delay()));
    }
}

bool KXSequencerAction::shouldIgnoreObjectWithDelay(plat::Object* object, float delay)
{
    auto* flags = plat::query<KXCardObjectAttributes>(object);
    // Visible objects always run; the rest of the method concerns objects hidden in the player.
    if (!flags || !flags->isHiddenInPlayer()) return false;
    auto* attributes = plat::query<KXObjectAttributes>(object);
    KXUID* hidden = attributes ? attributes->quorUID() : nullptr;
    // Without a UID no show/hide action can name the object, so nothing could make it visible.
    if (!hidden) return true;
    // A hidden object runs if a step no later than its own can show it. With A hidden at delay 2,
    // a step at delay 1 whose object has an action showing or toggling A lets A run; the same step
    // at delay 3 does not. A's own actions count whatever the delay. The search covers the
    // action's whole list, not the items passed to the caller.
    for (const plat::Ref<KXSequenceItem>& item : sequenceItems_) {
        const bool itself = item->objectUID() && item->objectUID()->isEqual(hidden);
        if (item->delay() > delay && !itself) continue;
        KXActor* actor = plat::query<KXActor>(objectWithUID(item->objectUID()));
        if (!actor) continue;
        for (const plat::Ref<KXAction>& action : actor->quorActions()) {
            auto* showHide = plat::objectCast<KXShowHideObjectAction>(action.get());
            if (!showHide) continue;
            for (const auto& list : { showHide->objectsToShow(), showHide->objectsToToggle() })
                for (const plat::Ref<KXUID>& uid : list)
                    if (uid && uid->isEqual(hidden)) return false;
        }
    }
    return true;
}

void KXSequencerAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXSequencerAction> keep(this);
    // A new number makes a finish timer still waiting from an earlier start do nothing when it
    // fires.
    ++run_;
    finishPending_ = false;
    std::vector<plat::Ref<plat::Object>> objects;
    std::vector<double> delays;
    getObjectsDelaysForSequenceItems(&objects, &delays, sequenceItems_);
    if (objects.empty() || !context) {
        running_.clear();
        // Nothing will report back in this case, so the action has to arrange its own finish.
        finishOnNextTurn();
        return;
    }
    // The list, the context and the observer are set before the context is asked to start
    // anything, since starts and reports may come during that call and would be ignored or
    // miscounted.
    running_ = objects;
    context_ = context;
    startedSinceReport_.clear();
    observeQueueStarts(true);
    // The call takes bare pointers; the references in objects keep them valid until it returns.
    std::vector<plat::Object*> plain;
    for (const plat::Ref<plat::Object>& object : objects) plain.push_back(object.get());
    context->startSequencerActionForObjectsDelaysForRequestor(plain, delays, this);
}

void KXSequencerAction::actionsForObjectDidFinishForEventInActionExecutionManager(
    plat::Object* object, KXActionEvent*, KXActionExecutionManager*)
{
    // Reports for runs of an earlier start, or after this one has ended, change nothing.
    if (!context_ || finishPending_) return;
    // One step per run reported: an object named twice stays listed until its second run ends.
    // A run that a later step replaced ended unreported: it is counted with the report.
    size_t steps = 1;
    // The count holds the queue starts seen since the object's last report. An object named twice
    // whose second run replaces the first has 2 starts and one report, which removes both entries;
    // if the runs come one after the other, each report finds 1.
    auto started = std::find_if(startedSinceReport_.begin(), startedSinceReport_.end(),
        [object](const std::pair<plat::Object*, size_t>& entry) { return entry.first == object; });
    if (started != startedSinceReport_.end()) {
        // A report with no start noted still stands for one step.
        steps = std::max<size_t>(1, started->second);
        startedSinceReport_.erase(started);
    }
    for (; steps > 0; --steps) {
        auto found = std::find_if(
            running_.begin(), running_.end(), [object](const plat::Ref<plat::Object>& o) { return o.get() == object; });
        // The object is no longer listed, or never was, so there is nothing left to take off.
        if (found == running_.end()) break;
        running_.erase(found);
    }
    if (running_.empty()) finishOnNextTurn();
}

void KXSequencerAction::observeQueueStarts(bool observe)
{
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    // Removing first keeps a repeated call from registering twice, which would count each queue
    // start double. Without an object to filter by, starts of unrelated queues arrive too and are
    // sorted out in actionQueueWillStart.
    center.removeObserver(this, KXActionQueueWillStartNotification);
    if (observe)
        center.addObserver(
            this, [this](const plat::Notification& n) { actionQueueWillStart(n.object()); },
            KXActionQueueWillStartNotification);
}

void KXSequencerAction::actionQueueWillStart(plat::Object* object)
{
    auto* queue = plat::objectCast<KXActionQueue>(object);
    KXActionExecutionManager* manager = context_ ? context_->actionExecutionManager() : nullptr;
    // Steps are counted for the default event; queues started for another event, such as one the
    // user sets off meanwhile, are left out.
    if (!queue || !manager || !KXActionEventsEqual(queue->actionEvent(), KXActionEvent::defaultEvent())) return;
    for (const plat::Ref<plat::Object>& listed : running_) {
        if (plat::query<KXActor>(listed.get()) != queue->actor()) continue;
        // The same object can be run on behalf of someone else; such a start must not be counted
        // as a step of this action.
        if (manager->requestorForObject(listed.get()) != this) return;
        auto entry = std::find_if(startedSinceReport_.begin(), startedSinceReport_.end(),
            [&](const std::pair<plat::Object*, size_t>& e) { return e.first == listed.get(); });
        if (entry == startedSinceReport_.end())
            startedSinceReport_.emplace_back(listed.get(), 1);
        else
            ++entry->second;
        // Stops at the first match, so an object listed twice is counted once per queue start.
        return;
    }
}

// Keeps the finish from being reported inside startInContext or inside the manager's own report.
void KXSequencerAction::finishOnNextTurn()
{
    finishPending_ = true;
    plat::Ref<KXSequencerAction> keep(this);
    // The timer remembers the run it belongs to. If it was set in run 4 and a stop or a new start
    // has made run_ 5, it does nothing.
    const uint64_t run = run_;
    plat::Ref<plat::Timer> timer = plat::Timer::make(plat::Clock::now(), 0, [keep, run](plat::Timer*) {
        // finishPending_ is tested as well, so that once one timer has finished the run, another
        // of the same run cannot finish it again.
        if (keep->run_ == run && keep->finishPending_) keep->finishRun();
    });
    plat::RunLoop::main()->addTimer(timer.get(), plat::DefaultRunLoopMode);
}

void KXSequencerAction::finishRun()
{
    plat::Ref<KXSequencerAction> keep(this);
    // State is cleared before the finish is reported; done afterwards, it would wipe out a new run
    // started by whoever hears the report.
    finishPending_ = false;
    context_ = nullptr;
    running_.clear();
    startedSinceReport_.clear();
    observeQueueStarts(false);
    notifyDidFinish();
}

void KXSequencerAction::stop(plat::Object* sender)
{
    plat::Ref<KXSequencerAction> keep(this);
    ++run_; // a pending finish of this run is the stop's now
    finishPending_ = false;
    // With the context gone, reports that still come in for the stopped objects are ignored.
    context_ = nullptr;
    running_.clear();
    startedSinceReport_.clear();
    observeQueueStarts(false);
    KXNBAAction::stop(sender);
}

// MARK: Exchange and web form

KXXMLElement KXSequencerAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    for (const plat::Ref<KXSequenceItem>& item : sequenceItems_) {
        KXXMLElement child { "sequenceItem", {}, {} };
        // A step without an object is written with an empty UID, which keeps its place in the
        // list.
        child.setAttribute("objectUID", item->objectUID() ? item->objectUID()->stringValue() : std::string());
        // Hundredths of a second survive the exchange: 1.256 is written as "1.26".
        child.setAttribute("delay", plat::format("%.2f", { double(item->delay()) }));
        element.children.push_back(std::move(child));
    }
    return element;
}

void KXSequencerAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    Items items;
    for (const KXXMLElement& child : element.children) {
        const std::string* uid = child.attribute("objectUID");
        // A child without the attribute is not taken for a step. The child's element name is not
        // looked at.
        if (!uid) continue;
        const std::string* delay = child.attribute("delay");
        items.push_back(KXSequenceItem::initWithUIDWithDelay(
            KXUID::UIDWithString(*uid).get(), delay ? delayOf(plat::Value(*delay), "element") : 0));
    }
    // Replaces the whole list through the undoable setter, so an element without steps empties it.
    setSequenceItems(std::move(items));
}

plat::Value KXSequencerAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    if (!representation.isDictionary()) return {};
    plat::Array items;
    for (const plat::Ref<KXSequenceItem>& item : sequenceItems_)
        items.push_back(
            plat::Value::dict({ { "object", item->objectUID() ? item->objectUID()->stringValue() : std::string() },
                { "delay", plat::format("%.2f", { double(item->delay()) }) } }));
    // Without steps the web form is an empty value, not a dictionary with an empty list.
    if (items.empty()) return {};
    representation.mutableDictionary().set("sequenceItems", plat::Value(std::move(items)));
    return representation;
}

// MARK: Flattening

plat::Ref<KXAction> KXSequencerAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const
{
    Items kept = itemsNotNaming(sequenceItems_, &replaced);
    // When all the steps named replaced objects there is nothing left to run, and null says that
    // no copy is made. A sequencer that was empty to begin with is still copied.
    if (kept.empty() && !sequenceItems_.empty()) return nullptr;
    plat::Ref<KXAction> copied
        = KXNBAAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, imageObject);
    // Nothing was filtered out, so the copy made by the base stands as it is.
    if (kept.size() == sequenceItems_.size()) return copied;
    if (auto* copy = plat::objectCast<KXSequencerAction>(copied.get())) {
        // With steps A, B and C and B replaced, the copy gets A and C. The steps are copied so
        // that changing a delay in one action does not alter the other.
        Items items;
        for (const plat::Ref<KXSequenceItem>& item : kept)
            items.emplace_back(plat::objectCast<KXSequenceItem>(item->copyObject().get()));
        copy->setSequenceItems(std::move(items));
    }
    return copied;
}

void KXSequencerAction::mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    KXAction* other, const std::vector<std::string>* replaced, const std::vector<std::string>&, KXUID*)
{
    auto* theirs = plat::objectCast<KXSequencerAction>(other);
    // Merging with itself would double the list.
    if (!theirs || theirs == this) return;
    Items appended = itemsNotNaming(theirs->sequenceItems_, replaced);
    if (appended.empty()) return;
    // The other action's steps follow this one's in their own order, and duplicates stay: A, B
    // merged with B, C where C is replaced gives A, B, B. The setter makes the whole merge one
    // change.
    Items items = sequenceItems_;
    for (const plat::Ref<KXSequenceItem>& item : appended)
        items.emplace_back(plat::objectCast<KXSequenceItem>(item->copyObject().get()));
    setSequenceItems(std::move(items));
}

std::vector<std::string> KXSequencerAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // The older objectUIDs key is not listed, so it is read but not written back.
    extraAppendKeys(keys, { extraKeyForCollection("sequenceItems") });
    return keys;
}
