/*
 * Keeps two undo managers in step, an editor's and its document's. KXRunTimeEditorUndoManager
 * tells its delegate before and after a step is registered. KXEditModeUndoHelper puts a
 * placeholder on the document's manager (duplicateAction) or a forwarding step on the editor's
 * manager (documentDidRegisterUndo); when one of these is undone or redone, the other manager
 * follows if it can. replaying_ marks that one manager is being driven for the other, and
 * changingDocument_ that the helper itself is changing the document's stack, so that neither
 * change is mirrored back.
 */
#include "deckcore/model/KXRunTimeEditorUndoManager.h"

#include "deckcore/util/undo/KXUndoManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Class.h"

namespace {

// The implementation the platform's class has (or what was installed in its place).
plat::Value callUndoManagerImplementation(plat::UndoManager& manager, const char* name, std::span<const plat::Value> a)
{
    // Looked up on the platform's class, not on the manager's own, where the name would lead back
    // to the overriding method and recurse without end.
    const plat::Class::Method* method = plat::UndoManager::classObject().method(plat::Sel(name));
    if (!method) return {};
    plat::Class::Imp imp = method->imp;
    return imp(manager, a);
}

const plat::Value& argumentAt(std::span<const plat::Value> a, size_t i)
{
    // Static because a reference to it is returned and has to outlive the call.
    static const plat::Value null;
    return i < a.size() ? a[i] : null;
}

} // namespace

QUOR_DEFINE_CLASS(KXRunTimeEditorUndoManager, "KXRunTimeEditorUndoManager", [](plat::Class& c) {
    // Registrations sent as messages do not pass through the C++ override of registerUndo, so they
    // tell the delegate here.
    c.addMethod(plat::Sel("registerUndoWithTarget:selector:object:"),
        plat::MethodSignature { "v40@0:8@16:24@32", 3, true }, [](plat::Object& o, std::span<const plat::Value> a) {
            auto& self = static_cast<KXRunTimeEditorUndoManager&>(o);
            if (self.delegate()) self.delegate()->willRegisterUndoInUndoManager(&self);
            callUndoManagerImplementation(self, "registerUndoWithTarget:selector:object:", a);
            if (self.delegate()) self.delegate()->didRegisterUndoInUndoManager(&self);
            return plat::Value();
        });
    c.addMethod(plat::Sel("prepareWithInvocationTarget:"), plat::MethodSignature { "@24@0:8@16", 1, false },
        [](plat::Object& o, std::span<const plat::Value> a) {
            auto& self = static_cast<KXRunTimeEditorUndoManager&>(o);
            return plat::Value(
                self.KXRunTimeEditorUndoManager_prepareWithInvocationTarget(argumentAt(a, 0).asObject()));
        });
})
QUOR_DEFINE_CLASS(KXEditModeUndoHelper, "KXEditModeUndoHelper", [](plat::Class& c) {
    c.method("quorEditModeDummyAction:", &KXEditModeUndoHelper::quorEditModeDummyAction);
    c.method("forwardUndoActionToDocument:", &KXEditModeUndoHelper::forwardUndoActionToDocument);
})

void KXRunTimeEditorUndoManager::registerUndo(plat::Object* target, std::function<void()> action)
{
    // The delegate may release the manager during its callbacks.
    plat::Ref<KXRunTimeEditorUndoManager> keepAlive = this;
    if (delegate_) delegate_->willRegisterUndoInUndoManager(this);
    plat::UndoManager::registerUndo(target, std::move(action));
    if (delegate_) delegate_->didRegisterUndoInUndoManager(this);
}

plat::Object* KXRunTimeEditorUndoManager::KXRunTimeEditorUndoManager_prepareWithInvocationTarget(plat::Object* target)
{
    if (delegate_) delegate_->willRegisterUndoInUndoManager(this);
    const plat::Value argument(target);
    plat::Object* recorder
        = callUndoManagerImplementation(*this, "prepareWithInvocationTarget:", { &argument, 1 }).asObject();
    // The step is recorded by the message sent to the recorder; for the mirroring, the step
    // counts from here.
    if (delegate_) delegate_->didRegisterUndoInUndoManager(this);
    return recorder;
}

// MARK: - KXEditModeUndoHelper

KXEditModeUndoHelper::KXEditModeUndoHelper(plat::Object* document, plat::UndoManager* documentUndoManager,
    plat::UndoManager* editModeUndoManager, KXEditModeUndoHelperDelegate* delegate)
    : document_(document)
    , documentUndoManager_(documentUndoManager)
    , editModeUndoManager_(editModeUndoManager)
    , delegate_(delegate)
{
    if (!documentUndoManager_) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    // A strong reference in the observer blocks would keep the helper alive as long as they are
    // registered, and it is the destructor that removes them.
    plat::WeakRef<KXEditModeUndoHelper> weak(this);
    center.addObserver(
        this,
        [weak](const plat::Notification& notification) {
            plat::Ref<KXEditModeUndoHelper> self = weak.lock();
            if (!self) return;
            const plat::Value& info = notification.userInfo();
            plat::Object* target = nullptr;
            if (info.isDictionary())
                if (const plat::Value* named = info.asDictionary().find(KXUndoManagerTargetForActionKey))
                    target = named->asObject();
            // The helper's own placeholders, and whatever is registered while it drives the
            // document, are not new edits of the document and are not reported.
            if (target == self.get() || self->changingDocument_) return;
            if (self->delegate_) self->delegate_->documentUndoManagerWillRegisterUndo(self.get());
        },
        KXUndoManagerWillRegisterUndoActionNotification, documentUndoManager_.get());
    center.addObserver(
        this,
        [weak](const plat::Notification&) {
            plat::Ref<KXEditModeUndoHelper> self = weak.lock();
            if (self && self->delegate_) self->delegate_->documentUndoManagerDidRemoveAllActions(self.get());
        },
        KXUndoManagerDidRemoveAllActionsNotification, documentUndoManager_.get());
}

KXEditModeUndoHelper::~KXEditModeUndoHelper() { plat::NotificationCenter::defaultCenter().removeObserver(this); }

namespace {

// Whether `manager` takes an undo or redo now: no group open but the event's own.
bool canReplay(plat::UndoManager& manager)
{
    // With grouping by event, level 1 is the group the event opened and may be undone. Level 1
    // without it, or level 2, means someone's group is still open.
    if (manager.isUndoing() || manager.isRedoing()) return false;
    return manager.groupingLevel() == 0 || (manager.groupsByEvent() && manager.groupingLevel() == 1);
}

} // namespace

// Runs a change of the document's stack with changingDocument_ set and multiple-action names off.
// The caller must have checked that there is a document manager.
template <class F> void KXEditModeUndoHelper::changingDocument(F change)
{
    static const plat::Sel query("isMultipleActionsNameEnabled");
    static const plat::Sel setter("setMultipleActionsNameEnabled:");
    plat::Ref<KXEditModeUndoHelper> keepAlive = this;
    plat::Ref<plat::UndoManager> document = documentUndoManager_;
    // Placeholder steps carry no name of their own: the group keeps the one it has.
    const bool names = document->respondsToSelector(query) && document->perform(query).asBool();
    if (names) document->perform(setter, plat::Value(false));
    // Calls nest: a replayed undo reaches quorEditModeDummyAction, which registers a placeholder
    // through here again. Restoring the earlier value, not false, keeps the outer call's flag; the
    // names stay off likewise, since the inner call finds them off already.
    const bool wasChanging = changingDocument_;
    changingDocument_ = true;
    // Restores in a destructor so that an exception cannot leave the flag set. Being declared
    // last, it runs before the references to the helper and the manager are let go.
    struct Restore {
        KXEditModeUndoHelper* helper;
        plat::UndoManager* document;
        bool names, wasChanging;
        ~Restore()
        {
            helper->changingDocument_ = wasChanging;
            if (names) document->perform(plat::Sel("setMultipleActionsNameEnabled:"), plat::Value(true));
        }
    } restore { this, document.get(), names, wasChanging };
    change();
}

template <class F> void KXEditModeUndoHelper::replaying(F step)
{
    plat::Ref<KXEditModeUndoHelper> keepAlive = this;
    replaying_ = true;
    // If the flag stayed set after an exception, duplicateAction would ignore every later edit.
    try {
        step();
    } catch (...) {
        replaying_ = false;
        throw;
    }
    replaying_ = false;
}

// The helper is the target of each placeholder: the observer recognizes them by it, and
// finishDuplicating removes them by it.
void KXEditModeUndoHelper::registerDummyAction()
{
    changingDocument([&] {
        documentUndoManager_->registerUndoWithTargetSelectorObject(
            this, plat::Sel("quorEditModeDummyAction:"), plat::Value());
    });
}

void KXEditModeUndoHelper::duplicateAction()
{
    // While replaying_ is set, the registration comes from a step already being mirrored; a second
    // placeholder would put the stacks out of step.
    if (finished_ || replaying_ || !documentUndoManager_ || !editModeUndoManager_) return;
    if (!documentUndoManager_->isUndoRegistrationEnabled()) return;
    plat::UndoManager& document = *documentUndoManager_;
    if (editModeUndoManager_->isUndoing()) {
        // The edit was undone in the editor itself: the document steps back with it. The
        // document's manager refuses an undo inside nested groups; then it is left as it is.
        if (canReplay(document) && document.canUndo()) replaying([&] { changingDocument([&] { document.undo(); }); });
        return;
    }
    if (editModeUndoManager_->isRedoing()) {
        if (canReplay(document) && document.canRedo()) replaying([&] { changingDocument([&] { document.redo(); }); });
        return;
    }
    registerDummyAction();
}

void KXEditModeUndoHelper::quorEditModeDummyAction(plat::Object*)
{
    if (finished_) return;
    // Registered while the document undoes (redoes), this lands on the other stack.
    registerDummyAction();
    // When the replay began in the editor, its manager is already taking this step, and another
    // undo here would take it back twice.
    if (replaying_ || !editModeUndoManager_) return;
    plat::UndoManager& editMode = *editModeUndoManager_;
    if (documentUndoManager_->isUndoing()) {
        if (editMode.groupingLevel() <= 1 && editMode.canUndo()) replaying([&] { editMode.undo(); });
    } else if (documentUndoManager_->isRedoing()) {
        if (editMode.groupingLevel() <= 1 && editMode.canRedo()) replaying([&] { editMode.redo(); });
    }
}

void KXEditModeUndoHelper::finishDuplicating(bool removeActions)
{
    if (finished_) return;
    // Placeholders left on the document's stack when removeActions is false do nothing from now
    // on, because the dummy action returns at this flag.
    finished_ = true;
    plat::Ref<KXEditModeUndoHelper> keepAlive = this;
    if (removeActions && documentUndoManager_)
        changingDocument([&] { documentUndoManager_->removeAllActionsWithTarget(this); });
}

// The counterpart of duplicateAction: an edit of the document gets a step in the editor's manager,
// so that undo there reaches it in order.
void KXEditModeUndoHelper::documentDidRegisterUndo()
{
    if (finished_ || !editModeUndoManager_) return;
    editModeUndoManager_->registerUndoWithTargetSelectorObject(
        this, plat::Sel("forwardUndoActionToDocument:"), plat::Value());
}

void KXEditModeUndoHelper::forwardUndoActionToDocument(plat::Object*)
{
    if (finished_ || !editModeUndoManager_ || !documentUndoManager_) return;
    plat::Ref<KXEditModeUndoHelper> keepAlive = this;
    const bool undoing = editModeUndoManager_->isUndoing();
    // Registered while the edit-mode manager undoes (redoes), this lands on its other stack.
    documentDidRegisterUndo();
    plat::UndoManager& document = *documentUndoManager_;
    // The forwarding step has already moved to the other stack, even if the document cannot follow
    // now.
    if (!canReplay(document)) return;
    replaying([&] {
        changingDocument([&] {
            // The direction is the editor's: its undo becomes an undo of the document, its redo a
            // redo.
            if (undoing && document.canUndo())
                document.undo();
            else if (!undoing && document.canRedo())
                document.redo();
        });
    });
}
