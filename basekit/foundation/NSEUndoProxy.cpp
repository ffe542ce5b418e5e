/*
 * Registers undo actions under the proxy's own identity and relays them to the real target when
 * they are undone. A call comes in either through a preparation followed by forwardInvocation, or
 * directly with a selector and one argument; both routes meet in registerInvocation. That wraps
 * the call and a weak proxy of the target as arguments of a perform message recorded against this
 * object. On undo, the perform method unwraps the two and sends the call on.
 */
#include "basekit/foundation/NSEUndoProxy.h"

#include "basekit/foundation/NSEWeakObjectProxyImpl.h"
#include "basekit/foundation/NSObject+NSEObjectImplementation.h"
#include "platform/runtime/Format.h"

namespace {

// A captured call kept as an undo argument: the selector and the (retained) arguments, with
// no target.
class NSEUndoProxyInvocation : public plat::Object {
    // Gives a plat::Invocation an object form, so that it can travel as a plat::Value argument of
    // another invocation.
    QUOR_OBJECT(NSEUndoProxyInvocation, plat::Object)
public:
    explicit NSEUndoProxyInvocation(plat::Invocation invocation)
        : invocation_(std::move(invocation))
    {
    }
    const plat::Invocation& invocation() const { return invocation_; }
    std::string description() const override
    {
        return plat::format("<%@: %p %@>", { className(), this, invocation_.selector().name() });
    }

protected:
    ~NSEUndoProxyInvocation() override = default;

private:
    plat::Invocation invocation_;
};

// The string must match the name given to c.method below, or the recorded message would not reach
// the perform method.
const plat::Sel& performSelector()
{
    static const plat::Sel sel("NSEUndoProxy_performUndoActionWithInvocation:target:");
    return sel;
}

} // namespace

QUOR_DEFINE_CLASS(NSEUndoProxyInvocation, "__NSEUndoProxyInvocation")
QUOR_DEFINE_CLASS(NSEUndoProxy, "NSEUndoProxy", [](plat::Class& c) {
    c.method("NSEUndoProxy_performUndoActionWithInvocation:target:",
        &NSEUndoProxy::NSEUndoProxy_performUndoActionWithInvocationTarget);
})

NSEUndoProxy* NSEUndoProxy::prepareUndoInManagerWithInvocationTarget(
    plat::UndoManager* undoManager, plat::Object* target)
{
    undoManager_ = undoManager;
    undoTarget_ = target;
    // A flag apart from the weak references lets forwardInvocation tell a proxy that was never
    // prepared, which is an error, from one whose manager or target has since gone, which is
    // ignored.
    prepared_ = true;
    return this;
}

void NSEUndoProxy::registerUndoInManagerWithTargetSelectorObject(
    plat::UndoManager* undoManager, plat::Object* target, plat::Sel selector, const plat::Value& object)
{
    if (!undoManager || !target || selector.isNull()) return;
    // Checked now because the call is only sent at undo time; a selector the target does not know
    // is dropped here without an error.
    if (!target->methodSignatureForSelector(selector)) return;
    registerInvocation(undoManager, target, plat::Invocation(nullptr, selector, { object }));
}

void NSEUndoProxy::registerInvocation(
    plat::UndoManager* undoManager, plat::Object* target, const plat::Invocation& invocation)
{
    // The call without its target, its arguments retained by the holder.
    auto captured
        = plat::make<NSEUndoProxyInvocation>(plat::Invocation(nullptr, invocation.selector(), invocation.arguments()));
    // The real target travels as a weak proxy: the manager retains its arguments, not targets.
    plat::Ref<plat::Object> weakTarget = NSENewWeakProxy(target);
    // Passing this, not the real target, is what files the action under the proxy, so that
    // removing the proxy's actions finds it.
    plat::Object* recorder = undoManager->prepareWithInvocationTarget(this);
    if (!recorder) return;
    plat::Invocation registration(recorder, performSelector(), { plat::Value(captured), plat::Value(weakTarget) });
    recorder->invoke(registration);
}

void NSEUndoProxy::NSEUndoProxy_performUndoActionWithInvocationTarget(plat::Object* invocation, plat::Object* target)
{
    auto* captured = plat::objectCast<NSEUndoProxyInvocation>(invocation);
    if (!captured || !target) return;
    plat::Ref<plat::Object> realTarget;
    // The strong reference taken from the weak proxy keeps the real target alive during the call.
    // A target that is not a weak proxy is used as it is.
    if (auto* weak = plat::objectCast<NSEWeakObjectProxyImpl>(target))
        realTarget = weak->object();
    else
        realTarget = target;
    if (!realTarget) return; // the real target has gone
    // A copy: the kept call never holds the target.
    plat::Invocation call = captured->invocation();
    call.invokeWithTarget(realTarget.get());
}

const plat::MethodSignature* NSEUndoProxy::methodSignatureForSelector(const plat::Sel& sel) const
{
    // Answering with the target's signature gives the captured message the argument layout of the
    // method it will finally reach. Unprepared, or with the target gone, the proxy answers for
    // itself.
    if (prepared_)
        if (plat::Ref<plat::Object> target = undoTarget_.lock()) return target->methodSignatureForSelector(sel);
    return plat::Object::methodSignatureForSelector(sel);
}

void NSEUndoProxy::forwardInvocation(plat::Invocation& invocation)
{
    if (!prepared_) {
        plat::Object::forwardInvocation(invocation); // the unrecognised-message error
        return;
    }
    // Both references are locked before the fields are cleared, as the clearing would lose them.
    plat::Ref<plat::UndoManager> undoManager = undoManager_.lock();
    plat::Ref<plat::Object> target = undoTarget_.lock();
    // One preparation covers one message: a second message without a new preparation takes the
    // unrecognised-message path above.
    prepared_ = false;
    undoManager_ = nullptr;
    undoTarget_ = nullptr;
    if (!undoManager || !target) return; // one of them went away since the preparation
    plat::Ref<plat::Object> keep(this);
    registerInvocation(undoManager.get(), target.get(), invocation);
}
