// The run-command action: one of three commands of the program, run from a card: 0 make a new
// document, 1 open documents through the open panel, 2 open the feedback page. It starts no
// program and builds no command line: the commands are the program's own.
//
// The program's document controller says which commands it allows, by adopting
// KXRunCommandDocumentController (the application controller does: the authoring program allows
// all three, the standalone player refuses the two document commands). A refused command, an
// unknown one, or a controller that does not adopt the interface shows the modal alert "Cannot
// run the action" naming the command ("New Document", "Open Document"; the others unnamed).
//
// A start runs the command on the next turn of the main run loop (a zero-delay perform), after
// the event that started it and its undo group have ended; the run finishes after the command,
// refused or not. Failures of the controller while making or opening documents are its own to
// report. While the run context casts, the action does not run at all.
//
// Stored key "runCommandActionType" (1 for a new action). Exchange element "actOpenStack" (the
// older name) with "openStackType" "%d"; a missing attribute imports as 0. On the tablet only the
// open command is supported. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <cstdint>
#include <string>
#include <vector>

// What the action asks of the program's document controller.
class KXRunCommandDocumentController {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXRunCommandDocumentController() = default;
    virtual bool allowNewDocument() const = 0;
    virtual bool allowOpenDocument() const = 0;
    virtual bool allowProvideQuorvaneFeedback() const = 0;
    // Whether several documents may be open at once (otherwise one chosen file is opened).
    virtual bool isMultiDocument() const = 0;
    // Runs the program's open panel modally over the readable types: the chosen paths, none when
    // cancelled.
    virtual std::vector<std::string> URLsFromRunningOpenPanel() = 0;
};

class KXRunCommandActionTypeAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXRunCommandActionAttributes : public virtual KXRunCommandActionTypeAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXRunCommandAction : public KXNBAAction, public KXRunCommandActionAttributes {
    QUOR_OBJECT(KXRunCommandAction, KXNBAAction)
public:
    enum Command : int32_t { NewDocument = 0, OpenDocument = 1, ProvideFeedback = 2 };

    KXRunCommandAction() = default;

    int32_t runCommandActionType() const { return type_; }
    // Undoable ("Set Run Command Action Type"), announced; nothing when equal.
    void setRunCommandActionType(int32_t type);

    // No while the context casts.
    bool canRunInContext(KXActionExecutionContext* context) override;
    bool supportedInIPad() const override { return type_ == OpenDocument; }
    bool canBeStoredAsXMLElement() const override { return true; }
    const char* XMLElementName() const override { return "actOpenStack"; }

    // Schedules the command for the next turn of the run loop.
    void startInContext(KXActionExecutionContext* context) override;
    // Runs the command (or refuses it), then finishes.
    void startAfterClosingCurrentUndoGroup();

    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXRunCommandAction() override = default;

private:
    friend struct KXRunCommandActionStoring;
    // The modal refusal; an empty name leaves the command unnamed.
    static void refuseCommandNamed(const std::string& name);

    int32_t type_ = OpenDocument;
};
