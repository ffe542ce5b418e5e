// Three actions that act on the document that runs them, through the run context: save it now,
// forget its unsaved changes, or make its stack the home stack for as long as the program runs.
// None has settings of its own (their stored form is the base's), all are always valid, and a copy
// for flattened objects is a plain copy.
//
// - Save now: asks the document to save (in place, or through the save panel for a document
//   never saved) and finishes at once, without waiting for the save. Not exported to the web.
// - Clear change flag: the document drops its undo actions and counts as unchanged (nothing
//   while its undo registration is off); finishes at once. Exportable, but with no dictionary.
// - Make home stack: always synchronous. Where the program keeps a home stack (not the
//   standalone player), a saved document becomes the home stack and the action finishes; an
//   unsaved one is offered the save panel first, and when it is still unsaved an alert sheet says
//   why the action did nothing (the action finishes when the sheet ends). The standalone player
//   shows a modal alert that the action is not supported there, then finishes. Written to the
//   tablet package as "actMakeHomeStack" (the base attributes) and to the web as the base
//   dictionary.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"

class KXSaveNowAction : public KXNBAAction {
    QUOR_OBJECT(KXSaveNowAction, KXNBAAction)
public:
    KXSaveNowAction() = default;
    void startInContext(KXActionExecutionContext* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return false; }
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object*) override { return {}; }

protected:
    ~KXSaveNowAction() override = default;
};

class KXClearChangeFlagAction : public KXNBAAction {
    QUOR_OBJECT(KXClearChangeFlagAction, KXNBAAction)
public:
    KXClearChangeFlagAction() = default;
    void startInContext(KXActionExecutionContext* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object*) override { return {}; }

protected:
    ~KXClearChangeFlagAction() override = default;
};

class KXMakeHomeStackAction : public KXNBAAction {
    QUOR_OBJECT(KXMakeHomeStackAction, KXNBAAction)
public:
    KXMakeHomeStackAction() = default;
    void startInContext(KXActionExecutionContext* context) override;
    bool isSynchronous() const override { return true; }
    bool canChangeSynchronousFlag() const override { return false; }
    bool supportedInIPad() const override { return true; }
    bool canBeStoredAsXMLElement() const override { return true; }
    const char* XMLElementName() const override { return "actMakeHomeStack"; }
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }

protected:
    ~KXMakeHomeStackAction() override = default;

private:
    void makeHomeStackOfSavedDocument(KXActionExecutionContext* context);
};
