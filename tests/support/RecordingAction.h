// A test-only action that notes each run the real action engine gives it: the object it ran for
// (the node the interactive item serves) and the event of the queue that ran it. Tests give their
// objects these actions and read the log, so what a press, a key or a drop did is seen where the
// engine ran it, not where somebody asked for it.
//
//   auto log = interactiontest::RecordingLog::shared();
//   object->actor()->setActions({ interactiontest::RecordingAction::make(kKXClickActionEventType) });
//   ... press ...
//   EXPECT_EQ(log.entries().size(), 1u);
//
// Main thread only. The log is process-wide: a test holds a RecordingLog::Scope, which empties it
// at its start and end and listens for the engine's queue starts only while it lives.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <functional>
#include <string>
#include <vector>

namespace interactiontest {

struct RecordedRun {
    plat::Ref<plat::Object> node; // the node the action ran for (the item's node when run for an item)
    std::string eventType; // the event of the queue that ran it (kKXClickActionEventType ...)
    std::string name; // the action's name, empty unless one was given
};

class RecordingLog {
public:
    static RecordingLog& shared();

    const std::vector<RecordedRun>& entries() const { return entries_; }
    void clear() { entries_.clear(); }
    // The runs for `node`, and for `node` with the event.
    size_t countFor(plat::Object* node) const;
    size_t countFor(plat::Object* node, const std::string& eventType) const;
    // Called at each run, after the entry is added (a test may remove the object here); cleared
    // with the log's scope.
    std::function<void(const RecordedRun&)> onRun;

    // Empties the log (and its hook) on entry and on exit; runs are noted with their event only
    // inside a scope.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    friend class RecordingAction;
    RecordingLog();
    void noteQueueStart(plat::Object* queue);
    std::vector<RecordedRun> entries_;
    std::string currentEventType_;
};

class RecordingAction : public KXNBAAction {
    QUOR_OBJECT(RecordingAction, KXNBAAction)
public:
    RecordingAction() = default;
    // A synchronous action that runs on the events named (by type), noted under `name`.
    static plat::Ref<RecordingAction> make(const std::vector<std::string>& eventTypes, const std::string& name = {});
    static plat::Ref<RecordingAction> make(const std::string& eventType, const std::string& name = {})
    {
        return make(std::vector<std::string> { eventType }, name);
    }

    // Notes the run, then finishes inside the start.
    void startInContext(KXActionExecutionContext* context) override;

protected:
    ~RecordingAction() override = default;
};

} // namespace interactiontest
