// The ghost writer: types into the text views of the stack as a person would. It holds an ordered
// list of commands (KXGhostWriterCommand.h) and hands itself to the shared performer
// (KXGhostWriterActionPerformer), which runs one writer at a time and reports the end of the list.
// While it runs it is listed in the run context, so that a click in the player stops it (except
// during a slideshow, until the performer has reported the end).
//
// Starting without commands finishes inside the start. The finish is posted once per stop; the
// performer's report stops the writer.
//
// Validity: in the player always valid; otherwise a writer without commands is not, nor one with
// a target command whose object is missing or not editable. The target objects met on the way are
// observed (their editable attribute), so that the writer's validity is announced again when one
// changes; changing the commands drops the observations.
//
// Stored form: the base's keys and "commands-EXConformedCollection" (the commands' stored
// dictionaries, in order). Loading turns every stored auto-type action into a ghost writer
// (KXAutoTypeAction). Web export: "object" (the owner's UID) and "data", the commands' text forms
// each followed by "|" after a leading "|". No exchange element.
//
// Flattening objects into one picture: a later writer's commands are appended to the picture's.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXMergeableActions.h"

#include <optional>
#include <string>
#include <vector>

class KXAttributeCallbackObserver;
class KXAutoTypeAction;
class KXGhostWriterCommand;

class KXGhostWriterCommandsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXGhostWriterActionAttributes : public virtual KXGhostWriterCommandsAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXGhostWriterAction : public KXNBAAction, public KXGhostWriterActionAttributes, public KXMergeableAction {
    QUOR_OBJECT(KXGhostWriterAction, KXNBAAction)
public:
    KXGhostWriterAction() = default;

    using Commands = std::vector<plat::Ref<KXGhostWriterCommand>>;
    const Commands& commands() const { return commands_; }
    // Undoable ("Set Text To Type"), announced with the validation status; nothing for an equal
    // list. Null entries are dropped. Drops every observation.
    void setCommands(Commands commands);

    // MARK: Running

    bool canRunInContext(KXActionExecutionContext* context) override;
    void startInContext(KXActionExecutionContext* context) override;
    void stop(plat::Object* sender) override;
    // No while the context runs a slideshow and the performer has not reported the end.
    bool canBeStopped() const override;
    // The performer's report that every command ran: the writer stops.
    void didFinishInActionPerfromer();
    bool isFinishedInPerformer() const { return finishedInPerformer_; }
    // The context the writer runs in (null when idle).
    KXActionExecutionContext* runningContext() const { return context_.get(); }

    // Forwarded to the running context, which hands them to its card view. A null text makes the
    // node the one being edited and types nothing.
    void insertTextToNode(const std::optional<std::string>& text, plat::Object* node);
    void doCommandBySelectorForNode(const plat::Sel& selector, plat::Object* node);
    // The object with that UID anywhere in the writer's stack, or null.
    KXNode* textObjectWithUID(const KXUID* uid);
    // A text view that is editable.
    static bool canUseObject(plat::Object* object);

    // MARK: Validity

    bool isValid() const override;
    // The objects observed for validity (for tests and the inspector).
    size_t observedObjectsCount() const { return observed_.size(); }

    // MARK: Equality, storing, web export

    // The same object, or a ghost writer whose commands are equal one by one.
    bool isEqual(const plat::Object* other) const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    // "|" followed by each command's text form and "|".
    std::string commandsTextForm() const;

    // MARK: Flattening

    // The other writer's commands after the receiver's (targets unchanged).
    void mergeInGhostWriterActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXGhostWriterAction* other);
    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
        const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) override;

    // MARK: The older auto-type action

    // A writer that does what the auto-type action did: its flag and events, a target command for
    // the last of its UIDs (when it has a UID list), then the commands of its text.
    static plat::Ref<KXGhostWriterAction> ghostWriterActionFromAutoTypeAction(KXAutoTypeAction* action);

protected:
    ~KXGhostWriterAction() override;

private:
    friend struct KXGhostWriterActionStoring;
    void setContext(KXActionExecutionContext* context);
    void observeObject(KXNode* object) const;
    void dropObservations() const;

    plat::Ref<KXActionExecutionContext> context_;
    Commands commands_;
    bool finishedInPerformer_ = false;
    // Validity is asked of a const action; the observations are bookkeeping of that question.
    mutable std::vector<std::pair<plat::WeakRef<KXNode>, plat::Ref<KXAttributeCallbackObserver>>> observed_;
};
