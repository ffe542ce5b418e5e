#include "deckcore/model/KXRunTimeEditorUndoManager.h"

#include "platform/runtime/Class.h"

namespace {

// The implementation the platform's class has (or what was installed in its place).
plat::Value callUndoManagerImplementation(plat::UndoManager& manager, const char* name, std::span<const plat::Value> a)
{
    const plat::Class::Method* method = plat::UndoManager::classObject().method(plat::Sel(name));
    if (!method) return {};
    plat::Class::Imp imp = method->imp;
    return imp(manager, a);
}

const plat::Value& argumentAt(std::span<const plat::Value> a, size_t i)
{
    static const plat::Value null;
    return i < a.size() ? a[i] : null;
}

} // namespace

QUOR_DEFINE_CLASS(KXRunTimeEditorUndoManager, "KXRunTimeEditorUndoManager", [](plat::Class& c) {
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
QUOR_DEFINE_CLASS(KXEditModeUndoHelper, "KXEditModeUndoHelper",
    [](plat::Class& c) { c.method("quorEditModeDummyAction:", &KXEditModeUndoHelper::quorEditModeDummyAction); })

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
}

namespace {

// Whether `manager` takes an undo or redo now: no group open but the event's own.
bool canReplay(plat::UndoManager& manager)
{
    if (manager.isUndoing() || manager.isRedoing()) return false;
    return manager.groupingLevel() == 0 || (manager.groupsByEvent() && manager.groupingLevel() == 1);
}

} // namespace

template <class F> void KXEditModeUndoHelper::replaying(F step)
{
    plat::Ref<KXEditModeUndoHelper> keepAlive = this;
    replaying_ = true;
    try {
        step();
    } catch (...) {
        replaying_ = false;
        throw;
    }
    replaying_ = false;
}

void KXEditModeUndoHelper::registerDummyAction()
{
    if (delegate_) delegate_->documentUndoManagerWillRegisterUndo(this);
    documentUndoManager_->registerUndoWithTargetSelectorObject(
        this, plat::Sel("quorEditModeDummyAction:"), plat::Value());
}

void KXEditModeUndoHelper::duplicateAction()
{
    if (finished_ || replaying_ || !documentUndoManager_ || !editModeUndoManager_) return;
    if (!documentUndoManager_->isUndoRegistrationEnabled()) return;
    plat::UndoManager& document = *documentUndoManager_;
    if (editModeUndoManager_->isUndoing()) {
        // The edit was undone in the editor itself: the document steps back with it. The
        // document's manager refuses an undo inside nested groups; then it is left as it is.
        if (canReplay(document) && document.canUndo()) replaying([&] { document.undo(); });
        return;
    }
    if (editModeUndoManager_->isRedoing()) {
        if (canReplay(document) && document.canRedo()) replaying([&] { document.redo(); });
        return;
    }
    registerDummyAction();
}

void KXEditModeUndoHelper::quorEditModeDummyAction(plat::Object*)
{
    if (finished_) return;
    // Registered while the document undoes (redoes), this lands on the other stack.
    registerDummyAction();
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
    finished_ = true;
    plat::Ref<KXEditModeUndoHelper> keepAlive = this;
    if (removeActions && documentUndoManager_) documentUndoManager_->removeAllActionsWithTarget(this);
    if (delegate_) delegate_->editModeUndoHelperDidFinish(this, removeActions);
}

void KXEditModeUndoHelper::documentUndoManagerDidRemoveAllActions()
{
    if (delegate_) delegate_->documentUndoManagerDidRemoveAllActions(this);
}
