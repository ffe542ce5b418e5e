/*
 * Turns a request to run an object's actions for an event into a started queue, and the queue's
 * finish notice into a report to the requestor. A run enters the queue in running_ and remembers
 * the requestor before the start, so a queue that ends at once is handled like one that ends
 * later. The finish notice leads to removeActionQueue, which takes the queue out, reports, and
 * announces idleness if nothing is left. The methods that stop queues leave the table to that same
 * notice. Stops, starts and reports can re-enter the manager, so pointers into running_ must not
 * be used after them.
 */
#include "deckcore/actions/KXActionExecutionManager.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXActionExecutionManager, "KXActionExecutionManager", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXActionExecutionManager(); });
    c.adopt(KXCanvasActionExecutionManager::protocol());
})

namespace {

plat::NotificationCenter& center() { return plat::NotificationCenter::defaultCenter(); }

// The canvas holds the manager and the run context by name only; it sees them as objects
// through these.
[[maybe_unused]] const bool installed = [] {
    // The constant's value is not read: its initialiser exists to set both hooks during static
    // initialisation.
    KXSetActionExecutionManagerObjectFunction(
        [](KXActionExecutionManager* manager) -> plat::Object* { return manager; });
    KXSetActionExecutionContextObjectFunction(
        [](KXActionExecutionContext* context) -> plat::Object* { return context; });
    return true;
}();

} // namespace

KXActionExecutionManager::KXActionExecutionManager() = default;

KXActionExecutionManager::~KXActionExecutionManager()
{
    // Has to come first: the observer blocks capture a bare `this`, and the queues released below
    // could otherwise post into a manager that is half destroyed.
    center().removeObserver(this);
    // The queues go with the manager: each stops what it still runs, unreported.
    std::vector<ObjectQueues> running = std::move(running_);
    running.clear();
    requestors_.clear();
    // Tests the field instead of calling automaticTimerManager(), which would make a timer manager
    // just to stop it.
    if (automaticTimerManager_) automaticTimerManager_->stopAllAutomaticActionTimers();
}

// The result points into running_, so it is valid only until an entry is added or erased. Look it
// up again after any call that can run foreign code.
KXActionExecutionManager::ObjectQueues* KXActionExecutionManager::entryForObject(const plat::Object* object)
{
    for (auto& entry : running_)
        if (entry.object.get() == object || (object && entry.object->isEqual(object))) return &entry;
    return nullptr;
}

void KXActionExecutionManager::runActionsForObjectWithEventInContextForRequestor(
    plat::Object* object, KXActionEvent* event, KXActionExecutionContext* context, plat::Object* requestor)
{
    plat::AutoreleasePool pool; // building a queue makes temporaries; long event handling would pile them up
    plat::Ref<KXActionExecutionManager> keep(this);
    plat::Ref<plat::Object> keepObject(object);
    // An object without an event is still reported as finished, so a requestor waiting for the end
    // is not left hanging. Without an object there is nothing to report on, and the call just
    // returns.
    if (!object || !event) {
        std::fprintf(stderr, "KXActionExecutionManager: a run without %s\n", object ? "event" : "object");
        if (object) notifyRequestorActionsForObjectDidFinishForEvent(requestor, object, event);
        return;
    }
    // A suppressed leave run counts as finished at once, so whoever waits for the leave actions
    // can go on.
    if (leaveActionsDisabled_ && event->isLeave()) {
        notifyRequestorActionsForObjectDidFinishForEvent(requestor, object, event);
        return;
    }
    KXActor* actor = plat::query<KXActor>(object);
    plat::Ref<KXActionQueue> queue = actor ? actor->actionQueueForEventCallingObject(event, object) : nullptr;
    if (!queue) {
        notifyRequestorActionsForObjectDidFinishForEvent(requestor, object, event);
        return;
    }

    // One running queue per object and event: the one it replaces stops, and nobody hears of
    // its end.
    ObjectQueues* entry = entryForObject(object);
    if (entry)
        for (auto& running : entry->queues)
            if (running.event.get() == event) {
                // Say queue A runs for this object and event and B is the new one. A's observer
                // goes first, so its end cannot reach removeActionQueue; B takes the slot before A
                // stops, so the object is never without an entry because of the exchange. The
                // break must follow the stop directly, since the stop may have changed the vectors
                // being walked.
                plat::Ref<KXActionQueue> old = running.queue;
                center().removeObserver(this, KXActionQueueDidFinishNotification, old.get());
                running.queue = queue;
                old->stop(this);
                break;
            }
    entry = entryForObject(object); // the old queue's stop may have run anything
    if (!entry) {
        running_.push_back(ObjectQueues { plat::Ref<plat::Object>(object), {} });
        entry = &running_.back();
    }
    // The slot is searched afresh for the same reason as the entry: normally it already holds the
    // new queue, but if the stop led to its removal it is added again.
    auto slot = std::find_if(
        entry->queues.begin(), entry->queues.end(), [&](const EventQueue& q) { return q.event.get() == event; });
    if (slot == entry->queues.end())
        entry->queues.push_back(EventQueue { plat::Ref<KXActionEvent>(event), queue });
    else
        slot->queue = queue;
    // Remembered before the start, because a queue that ends inside startInContext looks its
    // requestor up in this table.
    if (requestor) rememberRequestor(object, requestor);

    KXActionQueue* observed = queue.get();
    // Registered before the start so that an immediate finish is not missed. The block holds the
    // queue as a bare pointer; the slot retains the queue, and both the replacing run and
    // removeActionQueue take the observer away when the queue leaves its slot.
    center().addObserver(
        this, [this, observed](const plat::Notification&) { removeActionQueue(observed); },
        KXActionQueueDidFinishNotification, observed);
    queue->startInContext(context);
}

void KXActionExecutionManager::rememberRequestor(plat::Object* object, plat::Object* requestor)
{
    // Entries whose object has gone are swept here, on each new request. There is one requestor
    // per object, not per event: if R1 asks for one event and R2 for another while the first still
    // runs, both ends are reported to R2.
    std::erase_if(requestors_, [](const RequestorEntry& r) { return !r.object.get(); });
    for (auto& r : requestors_)
        if (r.object.get() == object) {
            r.requestor = requestor;
            return;
        }
    requestors_.push_back(RequestorEntry { plat::WeakRef<plat::Object>(object), plat::Ref<plat::Object>(requestor) });
}

plat::Object* KXActionExecutionManager::requestorForObject(plat::Object* object) const
{
    if (!object) return nullptr;
    for (const auto& r : requestors_)
        if (r.object.get() == object) return r.requestor.get();
    return nullptr;
}

void KXActionExecutionManager::notifyRequestorActionsForObjectDidFinishForEvent(
    plat::Object* requestor, plat::Object* object, KXActionEvent* event)
{
    // Observers of the notice run before the requestor's own callback and may release it, hence
    // the extra reference. A requestor that is null or lacks the callback interface gets no direct
    // call; the notice is posted all the same.
    plat::Ref<plat::Object> keep(requestor);
    plat::Dictionary info;
    info.set(KXActionsForObjectDidFinishEventKey, plat::Value(plat::Ref<plat::Object>(event)));
    center().postNotificationName(KXActionsForObjectDidFinishNotification, object, plat::Value(std::move(info)));
    if (auto* told = dynamic_cast<KXActionExecutionRequestor*>(requestor))
        told->actionsForObjectDidFinishForEventInActionExecutionManager(object, event, this);
}

void KXActionExecutionManager::removeActionQueue(KXActionQueue* queue)
{
    plat::Ref<KXActionExecutionManager> keep(this);
    plat::Ref<KXActionQueue> finished(queue);
    bool found = false;
    for (auto& entry : running_) {
        auto it = std::find_if(
            entry.queues.begin(), entry.queues.end(), [&](const EventQueue& q) { return q.queue.get() == queue; });
        if (it == entry.queues.end()) continue;
        found = true;
        // Object and event are copied out because erasing the slot drops its references, and the
        // report below still needs both. The slot goes before the report, so a requestor that runs
        // the same event again starts a new queue instead of replacing the finished one.
        plat::Ref<plat::Object> object = entry.object;
        plat::Ref<KXActionEvent> event = it->event;
        entry.queues.erase(it);
        center().removeObserver(this, KXActionQueueDidFinishNotification, queue);
        plat::Ref<plat::Object> requestor(requestorForObject(object.get()));
        // The requestor may run the object again: its entry is looked up afresh afterwards.
        notifyRequestorActionsForObjectDidFinishForEvent(requestor.get(), object.get(), event.get());
        // The emptied entry stays until the report is over. If the requestor ran the object again,
        // its entry has a queue and is kept, so running_ is not empty and no idle notice follows.
        // The erase invalidates the loop's iterators, which is why the break comes next.
        std::erase_if(running_, [&](const ObjectQueues& e) { return e.object == object && e.queues.empty(); });
        break;
    }
    if (found && running_.empty())
        center().postNotificationName(KXActionExecutionManagerDidBecomeIdleNotification, this);
}

// Still true while a requestor is being told of the last queue's end, because the object's emptied
// entry is removed after the report.
bool KXActionExecutionManager::areAnyActionsRunning() const { return !running_.empty(); }

bool KXActionExecutionManager::areAnyActionsRunningForEvent(const KXActionEvent* event) const
{
    for (const auto& entry : running_)
        for (const auto& q : entry.queues)
            if (KXActionEventsEqual(q.event.get(), event)) return true;
    return false;
}

void KXActionExecutionManager::stopQueuesWhere(const std::function<bool(plat::Object*)>& matches)
{
    plat::Ref<KXActionExecutionManager> keep(this);
    // Over a copy: a stopped queue that ends at once leaves the table under the loop.
    std::vector<plat::Ref<KXActionQueue>> queues;
    for (const auto& entry : running_)
        if (matches(entry.object.get()))
            for (const auto& q : entry.queues) queues.push_back(q.queue);
    // The observers stay in place, so unlike a replaced queue a stopped one is reported to its
    // requestor when its finish notice comes. Until then it still counts as running.
    for (const auto& queue : queues) queue->stop(this);
}

void KXActionExecutionManager::stopAllActionQueues()
{
    stopQueuesWhere([](plat::Object*) { return true; });
}

void KXActionExecutionManager::stopAllActionQueuesForStack(KXStack* stack)
{
    stopQueuesWhere([stack](plat::Object* object) {
        auto* support = plat::query<KXUserObjectSupport>(object);
        return support && stack && support->stack() == static_cast<KXNode*>(stack);
    });
}

void KXActionExecutionManager::stopAllActionsQueuesForRequestor(plat::Object* requestor)
{
    // Judged by the object's latest requestor. A null requestor matches nothing, rather than all
    // objects that have none.
    stopQueuesWhere(
        [this, requestor](plat::Object* object) { return requestor && requestorForObject(object) == requestor; });
}

void KXActionExecutionManager::stopAllActionQueuesExceptForObjects(const std::vector<plat::Object*>& objects)
{
    // Objects are compared by address, and an empty list stops everything except the queues of a
    // stack.
    stopQueuesWhere([&objects](plat::Object* object) {
        if (plat::objectCast<KXStack>(object)) return false; // the stack's own queues run on
        return std::find(objects.begin(), objects.end(), object) == objects.end();
    });
}

KXAutomaticTimerActionsExecutionManager* KXActionExecutionManager::automaticTimerManager()
{
    if (!automaticTimerManager_) automaticTimerManager_ = plat::make<KXAutomaticTimerActionsExecutionManager>();
    return automaticTimerManager_.get();
}

void KXActionExecutionManager::runActionsForObjectWithEventTypeInContextForRequestor(
    plat::Object* object, const char* eventType, plat::Object* context, plat::Object* requestor)
{
    // A context of another class becomes null here, and the run goes ahead without one.
    runActionsForObjectWithEventInContextForRequestor(object, KXActionEvent::actionEventOfType(eventType),
        plat::objectCast<KXActionExecutionContext>(context), requestor);
}

void KXActionExecutionManager::stopAllAutomaticActionTimers()
{
    automaticTimerManager()->stopAllAutomaticActionTimers();
}
