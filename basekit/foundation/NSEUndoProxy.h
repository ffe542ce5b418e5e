// An undo target that stands between an undo manager and the real target, so that every undo
// action registered through one proxy can later be removed with the manager's
// removeAllActionsWithTarget and the proxy, without touching the real target's other actions.
// Keep one proxy per undo category and remove a category's actions by removing the proxy's:
//
//   auto proxy = plat::make<NSEUndoProxy>();             // kept by the caller, per category
//   proxy->prepareUndoInManagerWithInvocationTarget(undo, shape)
//        ->perform(plat::Sel("setFrame:"), oldFrame);    // captured, registered on `undo`
//   proxy->registerUndoInManagerWithTargetSelectorObject(undo, shape, plat::Sel("setColor:"), old);
//   undo->removeAllActionsWithTarget(proxy.get());       // only this category's actions
//
// The undo manager does not retain the proxy (it retains no target): the owner keeps it while
// its actions may be undone. On undo the action reaches the real target, which the proxy does
// not retain either; an action whose real target has gone does nothing.
//
// Only messages that the proxy's class does not implement are captured: send the undo message
// by name (perform, invoke) right after the preparation; between the two, the proxy holds the
// manager and the target.
#pragma once

#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Invocation.h"

class NSEUndoProxy : public plat::Object {
    QUOR_OBJECT(NSEUndoProxy, plat::Object)
public:
    NSEUndoProxy() = default;

    // prepareUndoInManager:withInvocationTarget: answers the proxy; the next message sent to it
    // is registered on `undoManager` as the undo action of `target`.
    NSEUndoProxy* prepareUndoInManagerWithInvocationTarget(plat::UndoManager* undoManager, plat::Object* target);
    // registerUndoInManager:withTarget:selector:object: registers `selector` with `object` as its
    // one argument, sent to `target` on undo (nothing when the target has no such operation).
    void registerUndoInManagerWithTargetSelectorObject(
        plat::UndoManager* undoManager, plat::Object* target, plat::Sel selector, const plat::Value& object);

    // NSEUndoProxy_performUndoActionWithInvocation:target: what the undo manager performs on
    // undo: the captured call (a private invocation object) sent to the target (a weak proxy of
    // the real target, so that the manager holds no reference to it).
    void NSEUndoProxy_performUndoActionWithInvocationTarget(plat::Object* invocation, plat::Object* target);

    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& sel) const override;
    void forwardInvocation(plat::Invocation& invocation) override;
    bool isEqual(const plat::Object* other) const override { return other == this; }
    size_t hash() const override { return reinterpret_cast<uintptr_t>(this) >> 3; }

protected:
    ~NSEUndoProxy() override = default;

private:
    void registerInvocation(plat::UndoManager* undoManager, plat::Object* target, const plat::Invocation& invocation);

    plat::WeakRef<plat::UndoManager> undoManager_;
    plat::WeakRef<plat::Object> undoTarget_;
    bool prepared_ = false;
};
