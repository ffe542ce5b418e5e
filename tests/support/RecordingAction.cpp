#include "tests/support/RecordingAction.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

QUOR_DEFINE_CLASS(interactiontest::RecordingAction, "InteractionTestRecordingAction",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new interactiontest::RecordingAction(); }); })

namespace interactiontest {

RecordingLog& RecordingLog::shared()
{
    static RecordingLog* log = new RecordingLog();
    return *log;
}

RecordingLog::RecordingLog() = default;

void RecordingLog::noteQueueStart(plat::Object* object)
{
    auto* queue = plat::objectCast<KXActionQueue>(object);
    currentEventType_ = queue && queue->actionEvent() ? queue->actionEvent()->eventType() : std::string();
}

size_t RecordingLog::countFor(plat::Object* node) const
{
    return size_t(
        std::count_if(entries_.begin(), entries_.end(), [&](const RecordedRun& r) { return r.node.get() == node; }));
}

size_t RecordingLog::countFor(plat::Object* node, const std::string& eventType) const
{
    return size_t(std::count_if(entries_.begin(), entries_.end(),
        [&](const RecordedRun& r) { return r.node.get() == node && r.eventType == eventType; }));
}

// An action does not learn which event its queue runs for; the queue announces its start before
// it starts its first group, and the groups of a recording action start within that call, so the
// last queue to announce itself is the one running. The log listens only while a scope lives.
RecordingLog::Scope::Scope()
{
    RecordingLog& log = shared();
    log.clear();
    log.onRun = nullptr;
    log.currentEventType_.clear();
    plat::NotificationCenter::defaultCenter().addObserver(
        &log, [&log](const plat::Notification& notice) { log.noteQueueStart(notice.object()); },
        KXActionQueueWillStartNotification, nullptr);
}

RecordingLog::Scope::~Scope()
{
    RecordingLog& log = shared();
    plat::NotificationCenter::defaultCenter().removeObserver(&log, KXActionQueueWillStartNotification);
    log.clear();
    log.onRun = nullptr;
    log.currentEventType_.clear();
}

plat::Ref<RecordingAction> RecordingAction::make(const std::vector<std::string>& eventTypes, const std::string& name)
{
    auto action = plat::make<RecordingAction>();
    std::vector<plat::Ref<KXActionEvent>> events;
    for (const std::string& type : eventTypes)
        events.push_back(plat::Ref<KXActionEvent>(KXActionEvent::actionEventOfType(type)));
    action->setEvents(events);
    action->setSynchronous(true);
    if (!name.empty()) action->setExtraValueForUndefinedKey(plat::Value(name), "recordingName");
    return action;
}

void RecordingAction::startInContext(KXActionExecutionContext*)
{
    plat::Ref<RecordingAction> keep(this);
    RecordingLog& log = RecordingLog::shared();
    // Run for an interactive item: the node it serves; run for a node: the node.
    plat::Ref<plat::Object> object = quorObject();
    plat::Object* node = object ? object->queryQuorInterface(KXNodeAttributes::protocol()) : nullptr;
    RecordedRun run;
    run.node = node ? node : object.get();
    run.eventType = log.currentEventType_;
    if (std::optional<plat::Value> name = extraValueForUndefinedKey("recordingName"); name && name->isString())
        run.name = name->asString();
    log.entries_.push_back(run);
    if (log.onRun) {
        auto hook = log.onRun;
        hook(run);
    }
    notifyDidFinish();
}

} // namespace interactiontest
