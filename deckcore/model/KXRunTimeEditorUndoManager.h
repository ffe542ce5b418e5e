// The undo managers of editing in the player, and the mirroring of their steps into the
// document's undo manager.
//
// A live text view or field in the player records its edits with a KXRunTimeEditorUndoManager
// of its own, which tells its delegate before and after every registration made by name
// (`registerUndoWithTargetSelectorObject`, `prepareWithInvocationTarget`; the text views register
// that way). For each, the item asks its KXEditModeUndoHelper to `duplicateAction`: the helper
// puts a stand-in step into the document's undo manager, so Undo in the document steps back
// through the edits while editing lasts. When editing ends the helper's stand-ins are taken out
// again (`finishDuplicating(true)`) and the item writes the whole session back as one step.
#pragma once

#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Object.h"

class KXRunTimeEditorUndoManager;
class KXEditModeUndoHelper;

class KXRunTimeEditorUndoManagerDelegate {
public:
    virtual void willRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*) { }
    virtual void didRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*) { }

protected:
    virtual ~KXRunTimeEditorUndoManagerDelegate() = default;
};

class KXRunTimeEditorUndoManager : public plat::UndoManager {
    QUOR_OBJECT(KXRunTimeEditorUndoManager, plat::UndoManager)
public:
    KXRunTimeEditorUndoManager() = default;

    // Not retained.
    KXRunTimeEditorUndoManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXRunTimeEditorUndoManagerDelegate* delegate) { delegate_ = delegate; }

    // The class's own entry for `prepareWithInvocationTarget` (the one for
    // `registerUndoWithTargetSelectorObject` is in its method table only): the platform's
    // implementation between the delegate's two reports.
    plat::Object* KXRunTimeEditorUndoManager_prepareWithInvocationTarget(plat::Object* target);

protected:
    ~KXRunTimeEditorUndoManager() override = default;

private:
    KXRunTimeEditorUndoManagerDelegate* delegate_ = nullptr;
};

class KXEditModeUndoHelperDelegate {
public:
    virtual void documentUndoManagerWillRegisterUndo(KXEditModeUndoHelper*) { }
    virtual void documentUndoManagerDidRemoveAllActions(KXEditModeUndoHelper*) { }
    virtual void editModeUndoHelperDidFinish(KXEditModeUndoHelper*, bool /*removedActions*/) { }

protected:
    virtual ~KXEditModeUndoHelperDelegate() = default;
};

class KXEditModeUndoHelper : public plat::Object {
    QUOR_OBJECT(KXEditModeUndoHelper, plat::Object)
public:
    // The managers are retained; the document and the delegate are not.
    KXEditModeUndoHelper(plat::Object* document, plat::UndoManager* documentUndoManager,
        plat::UndoManager* editModeUndoManager, KXEditModeUndoHelperDelegate* delegate);

    plat::Object* document() const { return document_; }
    plat::UndoManager* documentUndoManager() const { return documentUndoManager_.get(); }
    plat::UndoManager* editModeUndoManager() const { return editModeUndoManager_.get(); }

    // Mirrors the edit-mode manager's latest step into the document's manager: a stand-in step
    // for a new edit; an undo (redo) of the document's manager while the edit-mode manager undoes
    // (redoes) by itself. Nothing while registration on the document's manager is off, nor for
    // the steps the helper's own replays cause.
    void duplicateAction();
    // The stand-in step: undone or redone by the document's manager, it undoes or redoes the
    // edit-mode manager, and registers itself again for the way back.
    void quorEditModeDummyAction(plat::Object* sender);
    // Ends the mirroring; with `removeActions`, every stand-in step leaves the document's manager
    // (open groups included). Later calls of duplicateAction do nothing.
    void finishDuplicating(bool removeActions);
    bool isFinished() const { return finished_; }
    // The document's manager was emptied: the delegate hears it.
    void documentUndoManagerDidRemoveAllActions();

protected:
    ~KXEditModeUndoHelper() override = default;

private:
    void registerDummyAction();
    // Runs `step` with the replay mark set, so the registrations it causes are not mirrored.
    template <class F> void replaying(F step);

    plat::Object* document_;
    plat::Ref<plat::UndoManager> documentUndoManager_;
    plat::Ref<plat::UndoManager> editModeUndoManager_;
    KXEditModeUndoHelperDelegate* delegate_;
    bool replaying_ = false;
    bool finished_ = false;
};
