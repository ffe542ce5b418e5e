// The undo managers of editing in the player, and the mirroring of their steps into the
// document's undo manager.
//
// A live text view or field in the player records its edits with a KXRunTimeEditorUndoManager
// of its own, which tells its delegate before and after every registration, by name
// (`registerUndoWithTargetSelectorObject`, `prepareWithInvocationTarget`) or by closure (the
// text views register closures). For each, the item asks its KXEditModeUndoHelper to
// `duplicateAction`: the helper puts a placeholder step into the document's undo manager, so the
// document's undo stack and change count follow the edits while editing lasts, and Undo in the
// document steps back through them. When editing ends the helper's placeholders are taken out
// again (`finishDuplicating`), the document counts them undone (KXDocumentUndoWorkaround), and
// the item writes the whole session back as one step.
//
// The helper listens to the document's manager (a KXUndoManager announces its registrations and
// removals): a change someone else registers there while the text is edited reaches the
// delegate's `documentUndoManagerWillRegisterUndo`, and the manager's emptying its
// `documentUndoManagerDidRemoveAllActions`.
#pragma once

#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Object.h"

#include <functional>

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
    // Closures are reported like the registrations by name.
    void registerUndo(plat::Object* target, std::function<void()> action) override;

protected:
    ~KXRunTimeEditorUndoManager() override = default;

private:
    KXRunTimeEditorUndoManagerDelegate* delegate_ = nullptr;
};

class KXEditModeUndoHelperDelegate {
public:
    // Someone other than the helper registers a change in the document's manager.
    virtual void documentUndoManagerWillRegisterUndo(KXEditModeUndoHelper*) { }
    // The document's manager was emptied.
    virtual void documentUndoManagerDidRemoveAllActions(KXEditModeUndoHelper*) { }

protected:
    virtual ~KXEditModeUndoHelperDelegate() = default;
};

class KXEditModeUndoHelper : public plat::Object {
    QUOR_OBJECT(KXEditModeUndoHelper, plat::Object)
public:
    // The managers are retained; the document and the delegate are not. Listens to the document's
    // manager until it ends.
    KXEditModeUndoHelper(plat::Object* document, plat::UndoManager* documentUndoManager,
        plat::UndoManager* editModeUndoManager, KXEditModeUndoHelperDelegate* delegate);

    plat::Object* document() const { return document_; }
    plat::UndoManager* documentUndoManager() const { return documentUndoManager_.get(); }
    plat::UndoManager* editModeUndoManager() const { return editModeUndoManager_.get(); }

    // Mirrors the edit-mode manager's latest step into the document's manager: a placeholder step
    // for a new edit; an undo (redo) of the document's manager while the edit-mode manager undoes
    // (redoes) by itself. Nothing while registration on the document's manager is off, nor for
    // the steps the helper's own replays cause.
    void duplicateAction();
    // The placeholder step: undone or redone by the document's manager, it undoes or redoes the
    // edit-mode manager, and registers itself again for the way back.
    void quorEditModeDummyAction(plat::Object* sender);
    // Ends the mirroring; with `removeActions`, every placeholder step leaves the document's
    // manager (open groups included; the manager removes from them itself, so no group is closed
    // early). Later calls of duplicateAction do nothing.
    void finishDuplicating(bool removeActions);
    bool isFinished() const { return finished_; }
    // The other way round: a step of the document's manager mirrored into the edit-mode manager,
    // whose undo (redo) then undoes (redoes) the document's manager.
    void documentDidRegisterUndo();
    void forwardUndoActionToDocument(plat::Object* sender);
    // Whether the helper itself is changing the document's manager now.
    bool isChangingDocument() const { return changingDocument_; }

protected:
    ~KXEditModeUndoHelper() override;

private:
    void registerDummyAction();
    // Runs `change` of the document's manager with multiple action names off on it and the
    // changing mark set.
    template <class F> void changingDocument(F change);
    // Runs `step` with the replay mark set, so the registrations it causes are not mirrored.
    template <class F> void replaying(F step);

    plat::Object* document_;
    plat::Ref<plat::UndoManager> documentUndoManager_;
    plat::Ref<plat::UndoManager> editModeUndoManager_;
    KXEditModeUndoHelperDelegate* delegate_;
    bool replaying_ = false;
    bool finished_ = false;
    bool changingDocument_ = false;
};
