/*
 * Turns automatic-timer settings into run loop timers. Starting an object makes an entry of
 * object, timer and info, kept in one table for the arrive event and in another for other events.
 * When the timer fires, the info runs the actions through the installed runner or the context, and
 * ignores further firings until the finish notice for its event arrives. Entries that must wait
 * (paused, hidden, or one-shot and already fired) stay in their table, parked at a far-future
 * date, so pause, resume and visibility changes only move fire dates. Delayed action queues are
 * held too, until they finish or everything is stopped.
 */
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Must stay the same string as the method name registered with the class below, or the attribute
// observers would not reach the method.
const plat::Sel kVisibilityDidChange("KXAutomaticTimerActionsExecutionManager_objectVisibilityDidChange:");
// The did-change kinds of the hidden attribute: changed, changed temporarily, and 32.
constexpr uint32_t kVisibilityChanges = 42;
constexpr float kVisibilityPriority = -0.25f;

// The far future where parked entries wait.
plat::Date parkedDate() { return plat::RunLoop::distantFuture(); }

// Null when the object is not a user object, has no actor, or its actor has no timer for the
// event; callers take null as nothing to start.
KXAutomaticTimer* automaticTimerOf(plat::Object* object, KXActionEvent* event)
{
    auto* user = plat::objectCast<KXUserObject>(object);
    KXActor* actor = user ? user->actor() : nullptr;
    return actor ? actor->automaticTimerForActionEvent(event) : nullptr;
}

// An object without the card-object attributes counts as shown.
bool isHiddenInPlayer(plat::Object* object)
{
    auto* attributes = plat::query<KXCardObjectAttributes>(object);
    return attributes && attributes->isHiddenInPlayer();
}

// What a timer entry runs and remembers between firings.
class KXAutomaticTimerInfo : public plat::Object {
    QUOR_OBJECT(KXAutomaticTimerInfo, plat::Object)
public:
    KXAutomaticTimerInfo(
        plat::Object* object, KXActionEvent* event, KXActionExecutionContext* context, plat::Object* requestor)
        : object(object)
        , event(event)
        , context(context)
        , requestor(requestor)
    {
    }

    plat::Ref<plat::Object> object;
    plat::Ref<KXActionEvent> event;
    plat::Ref<KXActionExecutionContext> context;
    plat::Ref<plat::Object> requestor;
    // The full start delay in seconds. It is set once, when the entry is made, and does not count
    // down; showing a hidden object starts it over.
    double timeLeft = 0;
    // Seconds from a resume to the next firing: the start delay for an entry made parked,
    // otherwise what was left when the pause came.
    double timeLeftAfterResume = 0;
    // True from the start of a run until its finish notice. It also tells that the observer is
    // registered, so the two must change together.
    bool busy = false;
    bool repeats = false;

    // Runs the object's actions unless its previous run has not finished yet.
    void runActionsIfNeeded(const KXAutomaticTimerActionsExecutionManager::ActionsRunner& runner)
    {
        // A timer faster than its actions loses firings instead of stacking runs: with repeats
        // every 1 s and actions of 2.5 s, the firings 1 and 2 s into the run are dropped and the
        // one at 3 s starts the next run.
        if (busy) return;
        // The run can stop the entries and so release the timer and its closure; this reference
        // keeps the info alive to the end of the method.
        plat::Ref<KXAutomaticTimerInfo> keep(this);
        // Observing starts, and busy is set, before the run, because actions that finish at once
        // could post their notice inside the call. Registered later, the observer would miss it
        // and the entry would stay busy.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { actionsForObjectDidFinish(n); },
            KXActionsForObjectDidFinishNotification, object.get());
        busy = true;
        // The animations this run starts begin together, when the run has started them all.
        plat::Ref<KXCard> card(context ? context->card() : nullptr);
        // The card is read once and held, so begin and end reach the same card even if the context
        // moves to another one during the run.
        if (card) card->animationControllerInterface()->beginContiniousPlayAnimationActionsStarting();
        if (runner)
            runner(object.get(), event.get(), context.get(), requestor.get());
        else if (context)
            context->runActionsForObjectsForRequestorActionEvent({ object.get() }, requestor.get(), event.get());
        if (card) card->animationControllerInterface()->endContiniousPlayAnimationActionsStarting();
    }

    void stopObserving()
    {
        // While busy is false no observer is registered, so a second call, or the destructor after
        // a finished run, has nothing to remove.
        if (busy) plat::NotificationCenter::defaultCenter().removeObserver(this);
        busy = false;
    }

protected:
    // The observer's closure holds a bare this, so it has to go before the info does.
    ~KXAutomaticTimerInfo() override { stopObserving(); }

private:
    void actionsForObjectDidFinish(const plat::Notification& notification)
    {
        const plat::Value& info = notification.userInfo();
        const plat::Value* finished
            = info.isDictionary() ? info.asDictionary().find(KXActionsForObjectDidFinishEventKey) : nullptr;
        auto* finishedEvent = finished ? finished->asObject<KXActionEvent>() : nullptr;
        // The object may also finish a run for another event, such as a click during its arrive
        // actions; only the notice for this entry's event ends the wait.
        if (!KXActionEventsEqual(finishedEvent, event.get())) return;
        stopObserving();
    }
};

// One started timer. The table and the timer's closure share the info, and the info does not point
// back at the timer, so those two form no reference cycle.
struct Entry {
    plat::Ref<plat::Object> object;
    plat::Ref<plat::Timer> timer;
    plat::Ref<KXAutomaticTimerInfo> info;
};
using Table = std::vector<Entry>;

} // namespace

QUOR_DEFINE_CLASS(KXAutomaticTimerInfo, "__KXAutomaticTimerInfo")
QUOR_DEFINE_CLASS(
    KXAutomaticTimerActionsExecutionManager, "KXAutomaticTimerActionsExecutionManager", [](plat::Class& c) {
        c.setFactory([]() -> plat::Object* { return new KXAutomaticTimerActionsExecutionManager(); });
        c.method("KXAutomaticTimerActionsExecutionManager_objectVisibilityDidChange:",
            &KXAutomaticTimerActionsExecutionManager::
                KXAutomaticTimerActionsExecutionManager_objectVisibilityDidChange);
    })

struct KXAutomaticTimerActionsExecutionManager::Impl {
    // Entries started for the arrive event; no hidden-attribute observer is added for them.
    Table arriveTable;
    // Entries for other events, among them the default-event timers of a card's children, which
    // follow the child's visibility.
    Table otherTable;
    // Queues that have set up a delay timer, held until they finish or
    // stopAllAutomaticActionTimers stops them.
    std::vector<plat::Ref<KXActionQueue>> queuesToStop;
    ActionsRunner runner;
    // Says that the card's timers were asked to run, not that an entry exists: a card without
    // timers sets it as well.
    bool cardRunning = false;
    // Cleared by stopAllAutomaticActionTimers alone; stopping the timers of cards leaves it set.
    bool stackRunning = false;
    // Stopping does not reset it, so entries started after a stop are parked as well until
    // resumeAutomaticTimer.
    bool paused = false;
};

KXAutomaticTimerActionsExecutionManager::KXAutomaticTimerActionsExecutionManager()
    : impl_(std::make_unique<Impl>())
{
}

KXAutomaticTimerActionsExecutionManager::~KXAutomaticTimerActionsExecutionManager()
{
    // What was registered with this manager as observer is taken back here. Only objects of the
    // second table can have an attribute observer, so only that loop removes one.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    for (const Entry& entry : impl_->arriveTable) entry.timer->invalidate();
    for (const Entry& entry : impl_->otherTable) {
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(entry.object.get()))
            controller->removeAttributeObserverSelector(this, kVisibilityDidChange);
        entry.timer->invalidate();
    }
}

void KXAutomaticTimerActionsExecutionManager::setActionsRunner(ActionsRunner runner)
{
    impl_->runner = std::move(runner);
}

// MARK: Making entries

namespace {

// Makes an entry and puts it in its table (beside an earlier entry of the same object, which it
// joins); null when the object's actor has no timer for the event. Not on a run loop yet.
plat::Timer* makeEntry(KXAutomaticTimerActionsExecutionManager* manager, Table& table, plat::Object* object,
    KXActionEvent* event, KXActionExecutionContext* context, bool paused, double delay, plat::Object* requestor,
    const KXAutomaticTimerActionsExecutionManager::ActionsRunner*)
{
    KXAutomaticTimer* settings = automaticTimerOf(object, event);
    if (!object || !settings) return nullptr;
    // NaN or an endless delay would give no usable fire date, so it counts as no delay.
    if (!std::isfinite(delay)) delay = 0;
    auto info = plat::make<KXAutomaticTimerInfo>(object, event, context, requestor);
    info->timeLeft = delay;
    const double now = plat::Clock::now().sinceReferenceDate;
    plat::Date first { now + delay };
    // Parked instead of left out, so that a resume finds the entry and gives it the whole delay: 3
    // s asked for during a pause fires 3 s after the resume.
    if (paused) {
        first = parkedDate();
        info->timeLeftAfterResume = delay;
    }
    // 0 means no repetition and has to stay 0; other short delays are raised to the minimum
    // interval, so a tiny value cannot flood the run loop.
    double interval = settings->delayBetweenRepeatingActions();
    if (!std::isfinite(interval)) interval = 0;
    if (interval != 0 && interval < KXAutomaticTimerActionsExecutionManager::kMinimumInterval)
        interval = KXAutomaticTimerActionsExecutionManager::kMinimumInterval;
    info->repeats = interval != 0;
    // Weak, so that timers on a run loop do not keep the manager alive; once it is gone, a firing
    // does nothing.
    plat::WeakRef<KXAutomaticTimerActionsExecutionManager> weak(manager);
    // A one-shot entry's timer gets a non-zero interval too. Its closure keeps it to one firing by
    // moving the fire date away, which leaves a timer that can be scheduled again when its object
    // is shown.
    auto timer
        = plat::Timer::make(first, interval > 0 ? interval : KXAutomaticTimerActionsExecutionManager::kMinimumInterval,
            [weak, info = plat::Ref<KXAutomaticTimerInfo>(info)](plat::Timer* fired) {
                // Held during the firing, since the actions could release the manager.
                plat::Ref<KXAutomaticTimerActionsExecutionManager> owner = weak.lock();
                if (!owner) return;
                // A one-shot entry has fired its one time: it waits, parked, for the next stop.
                if (!info->repeats) fired->setFireDate(parkedDate());
                // The runner is fetched at the firing, so one set later also serves entries made
                // earlier. A one-shot entry is already parked at this point: a pause during the
                // run records the parked time, and the resume does not fire it again.
                info->runActionsIfNeeded(owner->actionsRunner());
            });
    table.push_back({ object, timer, info });
    return timer.get();
}

} // namespace

const KXAutomaticTimerActionsExecutionManager::ActionsRunner&
KXAutomaticTimerActionsExecutionManager::actionsRunner() const
{
    return impl_->runner;
}

void KXAutomaticTimerActionsExecutionManager::startAutomaticTimerActionsForObjectWithContextDelayActionEvent(
    plat::Object* object, KXActionExecutionContext* context, double delay, KXActionEvent* event)
{
    // The requestor is the navigator's presentationSync; without a context or a navigator the
    // entry runs with none.
    KXActionNavigator* navigation = context ? context->navigationController() : nullptr;
    startAutomaticTimerActionsForObjectWithContextDelayActionEventRequestor(
        object, context, delay, event, navigation ? navigation->presentationSync() : nullptr);
}

void KXAutomaticTimerActionsExecutionManager::startAutomaticTimerActionsForObjectWithContextDelayActionEventRequestor(
    plat::Object* object, KXActionExecutionContext* context, double delay, KXActionEvent* event,
    plat::Object* requestor)
{
    // The event alone picks the table. Visibility is not looked at here, so an entry started this
    // way is parked only by a pause of the manager.
    Table& table = KXActionEventsEqual(event, KXActionEvent::arrive()) ? impl_->arriveTable : impl_->otherTable;
    // Whether the timer is switched on is checked by the callers in this class, not here. Null
    // means that there is no timer for the event, and nothing is scheduled.
    if (plat::Timer* timer
        = makeEntry(this, table, object, event, context, impl_->paused, delay, requestor, &impl_->runner))
        plat::RunLoop::current()->addTimer(timer, plat::DefaultRunLoopMode);
}

void KXAutomaticTimerActionsExecutionManager::runAutomaticTimerActionsForStackWithContextActionEvent(
    KXStack* stack, KXActionExecutionContext* context, KXActionEvent* event)
{
    impl_->stackRunning = true;
    KXAutomaticTimer* settings = automaticTimerOf(stack, event);
    if (settings && settings->runActionsAutomatically())
        startAutomaticTimerActionsForObjectWithContextDelayActionEvent(
            stack, context, settings->delayBeforeRunActionsAutomatically(), event);
}

void KXAutomaticTimerActionsExecutionManager::runAutomaticActionTimersForCardWithContextActionEvent(
    KXCard* card, KXActionExecutionContext* context, KXActionEvent* event)
{
    impl_->cardRunning = true;
    if (!card) return;
    // On arrival the children's default-event timers are started, not their arrive timers, so
    // their entries go into the second table although the event handled is arrive.
    if (KXActionEventsEqual(event, KXActionEvent::arrive())) {
        KXActionNavigator* navigation = context ? context->navigationController() : nullptr;
        plat::Object* requestor = navigation ? navigation->presentationSync() : nullptr;
        for (const plat::Ref<KXNode>& child : card->quorChildren()) {
            KXAutomaticTimer* settings = automaticTimerOf(child.get(), KXActionEvent::defaultEvent());
            if (!settings || !settings->runActionsAutomatically()) continue;
            // A hidden child still gets an entry, parked, so that showing it later has something
            // to schedule.
            const bool paused = isHiddenInPlayer(child.get()) || impl_->paused;
            plat::Timer* timer = makeEntry(this, impl_->otherTable, child.get(), KXActionEvent::defaultEvent(), context,
                paused, settings->delayBeforeRunActionsAutomatically(), requestor, &impl_->runner);
            if (!timer) continue;
            // From now on hiding the child parks its entry and showing it starts the delay again;
            // stopping the entry takes the observer back.
            if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(child.get()))
                controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, kVisibilityDidChange,
                    kVisibilityChanges, &KXCardObjectHiddenAttribute::protocol(), kVisibilityPriority);
            plat::RunLoop::current()->addTimer(timer, plat::DefaultRunLoopMode);
        }
    }
    // The card's own timer is the one for the event passed in: on arrival it is the arrive timer,
    // and its entry goes into arriveTable.
    KXAutomaticTimer* own = automaticTimerOf(card, event);
    if (own && own->runActionsAutomatically())
        startAutomaticTimerActionsForObjectWithContextDelayActionEvent(
            card, context, own->delayBeforeRunActionsAutomatically(), event);
}

// MARK: Visibility

void KXAutomaticTimerActionsExecutionManager::KXAutomaticTimerActionsExecutionManager_objectVisibilityDidChange(
    KXAttributeNotification* notification)
{
    plat::Object* object = notification ? notification->object() : nullptr;
    if (!object) return;
    const bool hidden = isHiddenInPlayer(object);
    const double now = plat::Clock::now().sinceReferenceDate;
    // The whole table is walked, because one object can have several entries. An object shown at
    // 100 with a start delay of 2 fires at 102, also when it is a one-shot entry that had fired
    // before.
    for (const Entry& entry : impl_->otherTable) {
        if (entry.object.get() != object) continue;
        // Shown again: the full start delay from now.
        entry.timer->setFireDate(hidden ? parkedDate() : plat::Date { now + entry.info->timeLeft });
    }
}

// MARK: Pause and resume

void KXAutomaticTimerActionsExecutionManager::pauseAutomaticTimer()
{
    // A second pause would record the parked times, and the entries would never fire again.
    if (impl_->paused) return;
    impl_->paused = true;
    const double now = plat::Clock::now().sinceReferenceDate;
    for (Table* table : { &impl_->arriveTable, &impl_->otherTable })
        for (const Entry& entry : *table) {
            // Read before the next line overwrites the fire date. An entry due at 105 and paused
            // at 102 keeps 3; resumed at 200, it fires at 203.
            entry.info->timeLeftAfterResume = entry.timer->fireDate().sinceReferenceDate - now;
            entry.timer->setFireDate(parkedDate());
        }
}

void KXAutomaticTimerActionsExecutionManager::resumeAutomaticTimer()
{
    // Without a pause the recorded times are old or still 0, and applying them would move the
    // dates of running timers.
    if (!impl_->paused) return;
    impl_->paused = false;
    const double now = plat::Clock::now().sinceReferenceDate;
    for (Table* table : { &impl_->arriveTable, &impl_->otherTable })
        for (const Entry& entry : *table) {
            // The entry of a hidden object stays parked through the resume and gets its date when
            // the object is shown.
            if (isHiddenInPlayer(entry.object.get())) continue;
            // A parked one-shot entry recorded a time in the far future: it stays parked.
            const double next = now + entry.info->timeLeftAfterResume;
            // An entry already parked at the pause recorded the far future minus the time of the
            // pause, so adding the later time of the resume passes that date; the comparison puts
            // it back exactly there.
            entry.timer->setFireDate(next >= parkedDate().sinceReferenceDate ? parkedDate() : plat::Date { next });
        }
}

bool KXAutomaticTimerActionsExecutionManager::isPaused() const { return impl_->paused; }

// MARK: Stopping

namespace {

void invalidate(KXAutomaticTimerActionsExecutionManager* manager, const Entry& entry, bool observed)
{
    if (observed)
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(entry.object.get()))
            controller->removeAttributeObserverSelector(manager, kVisibilityDidChange);
    entry.timer->invalidate();
    // Ends the wait for a run in progress; the actions already started are not stopped by this.
    entry.info->stopObserving();
}

// Invalidates and removes the entries of `table` for which `drop` holds.
void removeEntries(KXAutomaticTimerActionsExecutionManager* manager, Table& table, bool observed,
    const std::function<bool(const Entry&)>& drop)
{
    // Entries leave the table before they are invalidated, so code that comes back to the manager
    // from a removal or a release does not meet a half-walked table. They live until the end of
    // this method.
    Table dropped;
    for (auto it = table.begin(); it != table.end();) {
        if (drop(*it)) {
            dropped.push_back(std::move(*it));
            // erase returns the place of the following entry, so the iterator is advanced only
            // past entries that are kept.
            it = table.erase(it);
        } else {
            ++it;
        }
    }
    for (const Entry& entry : dropped) invalidate(manager, entry, observed);
}

} // namespace

void KXAutomaticTimerActionsExecutionManager::stopAllAutomaticActionTimersForCard(KXCard* card)
{
    impl_->cardRunning = false;
    if (card) {
        const KXNode::NodeArray children = card->quorChildren();
        auto isCard = [card](const Entry& entry) { return entry.object.get() == card; };
        auto isCardOrChild = [&](const Entry& entry) {
            return isCard(entry) || std::any_of(children.begin(), children.end(), [&](const plat::Ref<KXNode>& child) {
                return child.get() == entry.object.get();
            });
        };
        removeEntries(this, impl_->arriveTable, false, isCard);
        // Children are looked for in this table because
        // runAutomaticActionTimersForCardWithContextActionEvent puts their timers there.
        removeEntries(this, impl_->otherTable, true, isCardOrChild);
        return;
    }
    // All cards: only the stack's own entries stay.
    auto notStack = [](const Entry& entry) { return !plat::objectCast<KXStack>(entry.object.get()); };
    removeEntries(this, impl_->arriveTable, false, notStack);
    removeEntries(this, impl_->otherTable, true, notStack);
}

void KXAutomaticTimerActionsExecutionManager::stopAllAutomaticActionTimers()
{
    impl_->cardRunning = false;
    impl_->stackRunning = false;
    auto all = [](const Entry&) { return true; };
    removeEntries(this, impl_->arriveTable, false, all);
    removeEntries(this, impl_->otherTable, true, all);
    // The queues are taken out of the member and the finish observers removed before the first
    // stop, so a queue that finishes inside stop cannot change the list being walked. The clear is
    // needed because a moved-from vector has no promised content.
    std::vector<plat::Ref<KXActionQueue>> queues = std::move(impl_->queuesToStop);
    impl_->queuesToStop.clear();
    plat::NotificationCenter::defaultCenter().removeObserver(this, KXActionQueueDidFinishNotification);
    for (const auto& queue : queues) queue->stop(nullptr);
}

bool KXAutomaticTimerActionsExecutionManager::isAutomaticTimerActionsForCardRunning() const
{
    return impl_->cardRunning;
}
bool KXAutomaticTimerActionsExecutionManager::isAutomaticTimerActionsForStackRunning() const
{
    return impl_->stackRunning;
}
bool KXAutomaticTimerActionsExecutionManager::isRunningAutomaticTimer() const
{
    // Parked entries count too: the answer stays true during a pause and after a one-shot entry
    // has fired, until a stop removes the entry.
    return !impl_->arriveTable.empty() || !impl_->otherTable.empty();
}

void KXAutomaticTimerActionsExecutionManager::actionQueueDidSetupDelayTimer(KXActionQueue* queue, plat::Timer*)
{
    if (!queue) return;
    // A queue already held keeps its one reference and one observer, however many delay timers it
    // sets up.
    if (std::any_of(impl_->queuesToStop.begin(), impl_->queuesToStop.end(),
            [&](const auto& held) { return held.get() == queue; }))
        return;
    // The reference keeps the queue alive for a later stop. The observer is limited to this queue,
    // so its finish gives up this reference and leaves the other queues held and observed.
    impl_->queuesToStop.emplace_back(queue);
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const plat::Notification& n) {
            std::erase_if(impl_->queuesToStop, [&](const auto& held) { return held.get() == n.object(); });
            plat::NotificationCenter::defaultCenter().removeObserver(
                this, KXActionQueueDidFinishNotification, n.object());
        },
        KXActionQueueDidFinishNotification, queue);
}
