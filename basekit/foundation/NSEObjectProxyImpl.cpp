/*
 * Passes messages, key-value access and protocol checks on to one wrapped object, and holds the
 * factories for the strong and weak proxies. A message the proxy does not implement takes its
 * signature from the wrapped object and is then retargeted at it in forwardInvocation. The strong
 * proxy's methods dereference object_ unchecked; NSENewProxy upholds that by answering an empty
 * reference for a null object.
 */
#include "basekit/foundation/NSEObjectProxyImpl.h"

#include "basekit/foundation/NSEWeakObjectProxyImpl.h"
#include "basekit/foundation/NSObject+NSEObjectImplementation.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/Invocation.h"

QUOR_DEFINE_CLASS(NSEObjectProxyImpl, "__NSEObjectProxy")

bool NSEObjectProxyImpl::respondsToSelector(const plat::Sel& sel) const
{
    // The proxy's own class is asked first, so a selector it implements counts even when the
    // wrapped object lacks it.
    return isa().respondsTo(sel) || object_->respondsToSelector(sel);
}

const plat::MethodSignature* NSEObjectProxyImpl::methodSignatureForSelector(const plat::Sel& sel) const
{
    return object_->methodSignatureForSelector(sel);
}

void NSEObjectProxyImpl::forwardInvocation(plat::Invocation& invocation)
{
    // The invocation may hold the only reference to the proxy, and retargeting it lets go.
    plat::Ref<plat::Object> keep(this);
    invocation.invokeWithTarget(object_.get());
}

bool NSEObjectProxyImpl::conformsToProtocol(const plat::Protocol& protocol) const
{
    return object_->conformsToProtocol(protocol);
}

plat::Value NSEObjectProxyImpl::valueForKey(const std::string& key) const { return object_->valueForKey(key); }

void NSEObjectProxyImpl::setValueForKey(const plat::Value& value, const std::string& key)
{
    object_->setValueForKey(value, key);
}

std::string NSEObjectProxyImpl::description() const
{
    return plat::format("<%@: 0x%x\n\tobject: %@>",
        { className(), uint64_t(reinterpret_cast<uintptr_t>(this)), plat::Value(object_.get()) });
}

// MARK: NSObject(NSEObjectImplementation)

plat::Ref<plat::Object> NSENewProxy(plat::Object* object)
{
    if (!object) return {};
    return plat::adopt<plat::Object>(new NSEObjectProxyImpl(object));
}

plat::Ref<plat::Object> NSENewWeakProxy(plat::Object* object)
{
    if (!object) return {};
    return plat::adopt<plat::Object>(new NSEWeakObjectProxyImpl(object));
}

void NSEInvalidateWeakProxy(plat::Object* proxy)
{
    // The cast fails for a strong proxy, which is therefore left as it was.
    if (auto* weak = plat::objectCast<NSEWeakObjectProxyImpl>(proxy)) weak->invalidate();
}
