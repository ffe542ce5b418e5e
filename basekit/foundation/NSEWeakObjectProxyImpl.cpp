/*
 * Forwards messages, key-value access and interface queries to an object it does not keep alive.
 * Most methods start with object(), which gives a strong reference for the length of the call, or
 * null after invalidation or the object's end. What null leads to differs by method: forwarding
 * and key-value access raise, while conformance, signature and identifier fall back to the proxy's
 * own answers.
 */
#include "basekit/foundation/NSEWeakObjectProxyImpl.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/Invocation.h"

QUOR_DEFINE_CLASS(NSEWeakObjectProxyImpl, "__NSEWeakObjectProxy")

plat::Ref<plat::Object> NSEWeakObjectProxyImpl::object() const
{
    // The acquire load pairs with the release store in invalidate(). The flag cuts the proxy off
    // even while the object is still alive.
    if (invalidated_.load(std::memory_order_acquire)) return {};
    return object_.lock();
}

void NSEWeakObjectProxyImpl::raiseUnhandled(const char* selector) const
{
    // A made-up invocation addressed to the proxy lets the base report the missing selector in its
    // usual way.
    plat::Invocation invocation(const_cast<NSEWeakObjectProxyImpl*>(this), plat::Sel(selector));
    // The qualified call skips this class's own forwardInvocation, which would look for the object
    // again.
    const_cast<NSEWeakObjectProxyImpl*>(this)->plat::Object::forwardInvocation(invocation);
    // The base raises; should it ever answer instead, the message still must not pass.
    plat::Exception::raise(plat::InvalidArgumentException,
        plat::format("-[%@ %@]: message sent to an invalidated proxy", { className(), selector }));
}

bool NSEWeakObjectProxyImpl::respondsToSelector(const plat::Sel& sel) const
{
    // The proxy's own class is asked first, so its own methods are still reported after the object
    // has gone.
    if (isa().respondsTo(sel)) return true;
    plat::Ref<plat::Object> o = object();
    return o && o->respondsToSelector(sel);
}

const plat::MethodSignature* NSEWeakObjectProxyImpl::methodSignatureForSelector(const plat::Sel& sel) const
{
    if (plat::Ref<plat::Object> o = object()) return o->methodSignatureForSelector(sel);
    return plat::Object::methodSignatureForSelector(sel);
}

void NSEWeakObjectProxyImpl::forwardInvocation(plat::Invocation& invocation)
{
    // The forwarded call may release the last outside reference to the proxy; keep holds it until
    // the call returns.
    plat::Ref<plat::Object> keep(this);
    plat::Ref<plat::Object> o = object();
    if (!o) {
        // Cut off: the base answers a message it cannot handle with the invalid-argument
        // exception.
        plat::Object::forwardInvocation(invocation);
        return;
    }
    invocation.invokeWithTarget(o.get());
}

bool NSEWeakObjectProxyImpl::conformsToProtocol(const plat::Protocol& protocol) const
{
    plat::Ref<plat::Object> o = object();
    return o ? o->conformsToProtocol(protocol) : plat::Object::conformsToProtocol(protocol);
}

plat::Value NSEWeakObjectProxyImpl::valueForKey(const std::string& key) const
{
    plat::Ref<plat::Object> o = object();
    // raiseUnhandled does not return, so o is non-null on the next line.
    if (!o) raiseUnhandled("valueForKey:");
    return o->valueForKey(key);
}

void NSEWeakObjectProxyImpl::setValueForKey(const plat::Value& value, const std::string& key)
{
    plat::Ref<plat::Object> o = object();
    if (!o) raiseUnhandled("setValue:forKey:");
    o->setValueForKey(value, key);
}

plat::Object* NSEWeakObjectProxyImpl::queryQuorInterface(const plat::Protocol& protocol)
{
    plat::Ref<plat::Object> o = object();
    return o ? o->queryQuorInterface(protocol) : nullptr;
}

plat::Object* NSEWeakObjectProxyImpl::quorObject()
{
    if (invalidated_.load(std::memory_order_acquire)) return nullptr;
    // Unlike object(), this hands the caller no reference, so something else must keep the object
    // alive while the pointer is used.
    return object_.get();
}

uintptr_t NSEWeakObjectProxyImpl::quorIdentifier() const
{
    plat::Ref<plat::Object> o = object();
    // The answer changes from the object's identifier to the proxy's own once the object is cut
    // off or gone, so it is not constant over the proxy's life.
    return o ? o->quorIdentifier() : plat::Object::quorIdentifier();
}

std::string NSEWeakObjectProxyImpl::description() const
{
    // The temporary reference from object() lasts to the end of the full expression, so the object
    // stays alive while its text is formatted.
    return plat::format("<%@: 0x%x\n\tobject: %@>",
        { className(), uint64_t(reinterpret_cast<uintptr_t>(this)), plat::Value(object().get()) });
}
