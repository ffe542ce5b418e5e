/*
 * Presents objects through interfaces and controls what each proxy admits to. An implementation
 * proxy sends messages to its implementation, but settles interface queries itself and then
 * through its parent, so a holder can get from one interface to another. The limited proxy hands
 * out such proxies with itself as parent, which keeps those follow-up queries within its allowed
 * list. The last proxy accepts any interface and turns invocations its object cannot answer into
 * calls of `nullSelector`.
 */
#include "deckcore/util/objects/KXQuorImplementationProxy.h"

#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(KXQuorImplementationProxy, "KXQuorImplementationProxy")
QUOR_DEFINE_CLASS(KXLimitedInterfacesProxy, "KXLimitedInterfacesProxy")
QUOR_DEFINE_CLASS(KXLimitedConformedToProtocolProxy, "KXLimitedConformedToProtocolProxy",
    [](plat::Class& c) { c.method("nullSelector", &KXLimitedConformedToProtocolProxy::nullSelector); })

plat::Ref<KXQuorImplementationProxy> KXQuorImplementationProxy::proxyWithImplementationForObject(
    plat::Object* implementation, plat::Object* parent)
{
    return proxyWithImplementationOfProtocolForObject(implementation, nullptr, parent);
}

plat::Ref<KXQuorImplementationProxy> KXQuorImplementationProxy::proxyWithImplementationOfProtocolForObject(
    plat::Object* implementation, const plat::Protocol* protocol, plat::Object* parent)
{
    plat::Ref<KXProtocolIdentifier> identifier;
    // Without a protocol the identifier stays empty, and `conformsToProtocol` then asks the
    // implementation instead.
    if (protocol) identifier = KXProtocolIdentifier::identifierForProtocol(*protocol);
    return plat::make<KXQuorImplementationProxy>(implementation, identifier.get(), parent);
}

const plat::MethodSignature* KXQuorImplementationProxy::methodSignatureForSelector(const plat::Sel& sel) const
{
    if (const plat::MethodSignature* own = plat::Object::methodSignatureForSelector(sel)) return own;
    return implementation_ ? implementation_->methodSignatureForSelector(sel) : nullptr;
}

bool KXQuorImplementationProxy::respondsToSelector(const plat::Sel& sel) const
{
    return isa().respondsTo(sel) || (implementation_ && implementation_->respondsToSelector(sel));
}

void KXQuorImplementationProxy::forwardInvocation(plat::Invocation& invocation)
{
    // With no implementation there is nothing to answer: the call answers null.
    if (implementation_) invocation.invokeWithTarget(implementation_.get());
}

bool KXQuorImplementationProxy::conformsToProtocol(const plat::Protocol& protocol) const
{
    if (isa().conformsTo(protocol)) return true;
    if (!identifier_) return implementation_ && implementation_->conformsToProtocol(protocol);
    // With an identifier, what else the implementation conforms to is ignored: a proxy made for A
    // denies B even if its implementation supports B, and a query for B goes on to the parent.
    return KXProtocolsEqual(&identifier_->protocol(), &protocol);
}

plat::Object* KXQuorImplementationProxy::queryQuorInterface(const plat::Protocol& protocol)
{
    if (conformsToProtocol(protocol)) return this;
    return parent_ ? parent_->queryQuorInterface(protocol) : nullptr;
}

plat::Object* KXQuorImplementationProxy::quorObject()
{
    // The flag has an effect only when there is a parent; otherwise the proxy answers itself.
    if (directedAtParent_ && parent_) return parent_.get();
    return this;
}

bool KXQuorImplementationProxy::lastQuorAccessDidReturnMultipleValues() const
{
    static const plat::Sel sel("lastQuorAccessDidReturnMultipleValues");
    if (!implementation_ || !implementation_->respondsToSelector(sel)) return false;
    return implementation_->perform(sel).asBool();
}

plat::Ref<KXQuorImplementationProxy> implementationForQuorObject(plat::Object* self, plat::Object* object)
{
    return KXQuorImplementationProxy::proxyWithImplementationForObject(self, object);
}

uintptr_t KXLimitedInterfacesProxy::quorIdentifier() const
{
    return object_ ? object_->quorIdentifier() : plat::Object::quorIdentifier();
}

plat::Object* KXLimitedInterfacesProxy::queryQuorInterface(const plat::Protocol& protocol)
{
    bool allowed = false;
    for (const plat::Protocol* p : allowed_)
        if (KXProtocolsEqual(p, &protocol)) allowed = true;
    if (!allowed) return nullptr;
    plat::Object* implementation = object_ ? object_->queryQuorInterface(protocol) : nullptr;
    // The new proxy holds a reference to this one as its parent, so this object outlives the
    // caller's own reference to it for as long as the result is kept.
    return plat::autoreleased(plat::make<KXQuorImplementationProxy>(
        implementation, KXProtocolIdentifier::identifierForProtocol(protocol).get(), this));
}

bool KXLimitedConformedToProtocolProxy::respondsToSelector(const plat::Sel& sel) const
{
    // Unlike `conformsToProtocol`, this does not claim everything: a selector that neither the
    // class nor the object answers gives false.
    return isa().respondsTo(sel) || (object_ && object_->respondsToSelector(sel));
}

const plat::MethodSignature* KXLimitedConformedToProtocolProxy::methodSignatureForSelector(const plat::Sel& sel) const
{
    if (object_)
        if (const plat::MethodSignature* s = object_->methodSignatureForSelector(sel)) return s;
    // This fallback signature belongs to the method that `forwardInvocation` substitutes for the
    // same selectors.
    return plat::Object::methodSignatureForSelector(plat::Sel("nullSelector"));
}

void KXLimitedConformedToProtocolProxy::forwardInvocation(plat::Invocation& invocation)
{
    if (object_ && object_->respondsToSelector(invocation.selector())) {
        invocation.invokeWithTarget(object_.get());
        return;
    }
    // The selector is changed before the call so that the invocation lands on this class's
    // registered `nullSelector`, which answers an empty value.
    invocation.setSelector(plat::Sel("nullSelector"));
    invocation.invokeWithTarget(this);
}
