// The run-script action: carries a stack script (KXUserScript: JavaScript text, the objects it
// names, the editor's validity flags) and runs it through the script controller of its object.
//
// A run: a script that is not valid (`isQuorValid`: its text was found faulty or it names an
// object that is gone) runs nothing and shows the "Java Script Alert" as a sheet on the
// document's window; the run finishes when the sheet ends. A valid script is handed to the
// script controller of the action's object (the document's) with the object as `sender`, and the
// run finishes at the controller's "KXScriptControllerDidFinishNotification" for this script
// (scripts the script starts in turn finish before it). No object or no controller: the run
// finishes at once. The text reaches the script environment only, never a shell.
//
// The action itself is always valid to the engine; the script's validity reaches the object
// through KXRunScriptActionValidation, which the actor combines into the object's validity and
// warnings. Stored key "_script" (the user script as a nested object). Not written to the tablet
// package nor to web exports; not among the offered action types.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/scripting/KXUserScript.h"

namespace plat {
class Notification;
}

// Intermediate base of the script actions; adds nothing.
class KXScriptAction : public KXToDoAction {
    QUOR_OBJECT(KXScriptAction, KXToDoAction)
public:
    KXScriptAction() = default;

protected:
    ~KXScriptAction() override = default;
};

class KXScriptAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXRunScriptActionAttributes : public virtual KXScriptAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXRunScriptAction : public KXScriptAction,
                          public KXRunScriptActionAttributes,
                          public KXRunScriptActionValidation {
    QUOR_OBJECT(KXRunScriptAction, KXScriptAction)
public:
    KXRunScriptAction();

    // Never null: a new action holds an empty script.
    KXUserScript* quorScript() const { return script_.get(); }
    // Undoable ("Change Script"), announced; nothing for an equal script (KXUserScript::isEqual).
    // A null script sets an empty one.
    void setQuorScript(KXUserScript* script);

    // The script is valid and names only existing objects.
    bool isQuorValid() const override;
    // The editor found parts of the script that may be wrong.
    bool hasQuorWarnings() const override;

    void startInContext(KXActionExecutionContext* context) override;
    // The controller's finish for the script this run started: the observation ends, the run
    // finishes. Other notices are ignored.
    void scriptDidFinish(const plat::Notification& notification);
    // The "Java Script Alert" as a sheet on the document's window (no delegate).
    void showInvalidScriptAlert();
    bool isRunning() const { return controller_ != nullptr; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXRunScriptAction() override;

private:
    friend struct KXRunScriptActionStoring;
    void scriptDidStart(const plat::Notification& notification);
    void finishRun();

    plat::Ref<KXUserScript> script_;
    plat::Ref<KXActionExecutionContext> context_;
    // While a script runs: its controller, and how many scripts of it have started and not yet
    // finished (this run's and the ones it set off).
    plat::Ref<plat::Object> controller_;
    int running_ = 0;
};
