// The one object of the process that carries out ghost writers' commands on a timer. Ghost
// writers that start are queued and run one at a time in the order they came: the performer
// walks the running writer's commands, waiting one typing interval before a command unless the
// command says it follows the previous one at once (the first always waits), types the string
// of a type-text command one character per tick into the target (through the writer, which
// hands it to the run context's card view), and tells the writer when its list is done.
//
// Speeds 1 to 7 set the interval to 0, 0.05, 0.1, 0.2, 0.5, 1 or 3 seconds (every writer starts
// at 0.2); other speeds change nothing. A speed command changes the timers made after it. An
// interval of 0 ticks at the platform timer's smallest interval (0.1 ms). Timers run in the main
// run loop's default and event-tracking modes.
//
// Characters are counted in UTF-16 units, one per tick. A character outside the Basic
// Multilingual Plane is typed whole at the tick of its first unit; the tick of its second unit
// types nothing, so the timing stays that of the units. A lone surrogate is typed as U+FFFD.
//
// Failure handling: a target that is missing or no editable text view leaves the previous target
// in place; without a target and without a text view being edited, typing waits tick after tick
// without using up characters; a target command whose object is hidden in the player halts the
// writer until it is stopped.
//
// Main thread only. The instance lives until the process ends.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Sel.h"

#include <optional>
#include <string>
#include <vector>

class KXCard;
class KXGhostWriterAction;
class KXGhostWriterCommand;
class KXNode;
class KXStack;
class KXUID;
namespace plat {
class Timer;
}

class KXGhostWriterActionPerformer : public plat::Object {
    QUOR_OBJECT(KXGhostWriterActionPerformer, plat::Object)
public:
    static KXGhostWriterActionPerformer* sharedGhostWriterActionPerformer();

    // MARK: Called by the writer

    // Queues the writer; starts it when it is the only one. A writer equal to the running one
    // (the same, or one with equal commands) handed in while only that one runs ends the run.
    void performAction(KXGhostWriterAction* action);
    // The writer stopped: the running one ends its typing and the next starts; a waiting one
    // only leaves the queue.
    void actionDidStop(KXGhostWriterAction* action);

    // MARK: Called by the commands

    void setTypingSpeed(int64_t speed);
    void setTargetObjectUID(KXUID* uid);
    void setTextToType(const std::string& text);
    void backspace();
    void erase();
    void moveLeft();
    void moveRight();
    // The command goes to the target object, or, without one, to the text view being edited.
    void doCommandBySelector(const plat::Sel& selector);

    // MARK: State

    const std::string& textToType() const { return textToType_; }
    // 0: the performer keeps the interval, not the speed.
    int64_t typingSpeed() const { return 0; }
    KXUID* targetObjectUID() const { return targetObjectUID_.get(); }
    double timeInterval() const { return timeInterval_; }
    // A value within 0.05 % of the current one is ignored.
    void setTimeInterval(double interval);
    // The running writer (the first queued), or null.
    KXGhostWriterAction* action() const;
    const std::vector<plat::Ref<KXGhostWriterAction>>& actionsQueue() const { return actionsQueue_; }
    std::vector<plat::Ref<KXGhostWriterCommand>> commands() const;
    KXStack* stack() const;
    KXCard* card() const;
    // The object with that UID anywhere in the running writer's stack, or null.
    KXNode* textObjectWithUID(const KXUID* uid) const;
    bool hasTimer() const { return timer_ != nullptr; }

protected:
    KXGhostWriterActionPerformer() = default;
    ~KXGhostWriterActionPerformer() override = default;

private:
    enum class TimerKind { Delay, Typing };
    enum class Tick { Waiting, Typed, Done };

    void startAction();
    void setupInitialSettings();
    void runNextCommandIfNeeded();
    // Runs the command; answers whether the next one may follow now (the command is over).
    bool executeCommand(const KXGhostWriterCommand* command);
    void runCommand(const KXGhostWriterCommand* command);
    void delayDidFinish();
    void fireTimer();
    // One tick of typing: answers whether the type-text command is over.
    Tick typeNextCharacter();
    void createTimer(TimerKind kind);
    void invalidateTimer();
    void currentActionDidFinish();
    const KXGhostWriterCommand* currentCommand() const;

    std::vector<plat::Ref<KXGhostWriterAction>> actionsQueue_;
    std::string textToType_;
    std::u16string unitsToType_;
    plat::Ref<plat::Timer> timer_;
    uint32_t charactersCounter_ = 0;
    uint32_t commandsCounter_ = 0;
    plat::Ref<KXUID> targetObjectUID_;
    double timeInterval_ = 0.2;
    // Grows at every start and stop, so that a step knows when the run it belongs to is over.
    uint64_t run_ = 0;
};
