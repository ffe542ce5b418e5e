/*
 * Lets a proxy stand in for another object while the object behind it can be swapped. The
 * forwarding methods read `object()` afresh on each call, so a replacement takes effect with the
 * next message, and each has its own fallback for a proxy that holds nothing. The helpers below go
 * the other way: they unwrap single proxies or whole collections, with the enumerator as the one
 * walk that the list-returning functions share.
 */
#include "deckcore/util/objects/KXObjectProxy.h"

#include "platform/runtime/Format.h"

QUOR_DEFINE_PROTOCOL(KXObjectProxying, "KXObjectProxy")
QUOR_DEFINE_CLASS(
    KXForwardingProxy, "_KXForwardingProxy", [](plat::Class& c) { c.adopt(KXObjectProxying::protocol()); })
QUOR_DEFINE_CLASS(KXObjectProxy, "KXObjectProxy")
QUOR_DEFINE_CLASS(KXWeakObjectProxy, "KXWeakObjectProxy")
QUOR_DEFINE_CLASS(KXProxyContainer_KXProxiedObjectEnumerator, "KXProxyContainer_KXProxiedObjectEnumerator")

bool KXForwardingProxy::respondsToSelector(const plat::Sel& sel) const
{
    // The proxy's own class is asked first, so its own methods count as answered even while it
    // holds no object.
    if (isa().respondsTo(sel)) return true;
    plat::Object* o = object();
    return o && o->respondsToSelector(sel);
}

const plat::MethodSignature* KXForwardingProxy::methodSignatureForSelector(const plat::Sel& sel) const
{
    plat::Object* o = object();
    return o ? o->methodSignatureForSelector(sel) : nullptr;
}

void KXForwardingProxy::forwardInvocation(plat::Invocation& invocation)
{
    if (plat::Object* o = object()) invocation.invokeWithTarget(o);
}

bool KXForwardingProxy::conformsToProtocol(const plat::Protocol& protocol) const
{
    if (plat::Object::conformsToProtocol(protocol)) return true;
    plat::Object* o = object();
    return o && o->conformsToProtocol(protocol);
}

plat::Object* KXForwardingProxy::queryQuorInterface(const plat::Protocol& protocol)
{
    plat::Object* o = object();
    return o ? o->queryQuorInterface(protocol) : nullptr;
}

plat::Object* KXForwardingProxy::quorObject()
{
    plat::Object* o = object();
    // An empty proxy answers itself here, whereas `queryQuorInterface` answers null in the same
    // state.
    return o ? o->quorObject() : this;
}

uintptr_t KXForwardingProxy::quorIdentifier() const
{
    plat::Object* o = object();
    return o ? o->quorIdentifier() : plat::Object::quorIdentifier();
}

std::string KXForwardingProxy::description() const
{
    return plat::format("<%@: %p\n\tobject = %@>", { className(), this, plat::Value(object()) });
}

plat::Object* KXProxiedObjectOf(plat::Object* proxy)
{
    if (!proxy) return nullptr;
    // The typed interface is tried first; the lookup by name serves objects that have an `object`
    // method without adopting the interface.
    if (auto* p = dynamic_cast<KXObjectProxying*>(proxy)) return p->object();
    static const plat::Sel objectSel("object");
    if (proxy->respondsToSelector(objectSel)) return proxy->perform(objectSel).asObject();
    return nullptr;
}

KXProxyContainer_KXProxiedObjectEnumerator::KXProxyContainer_KXProxiedObjectEnumerator(const plat::Value& proxies)
    : exhausted_(false)
{
    if (proxies.isDictionary()) {
        for (auto& [k, v] : proxies.asDictionary()) proxies_.push_back(v);
    } else {
        proxies_ = proxies.asArray();
    }
}

plat::Object* KXProxyContainer_KXProxiedObjectEnumerator::nextObject()
{
    // For proxies holding A, nothing and B, the first call answers A, the second steps over the
    // empty one and answers B, and the third sets `exhausted_` and answers null.
    while (!exhausted_ && next_ < proxies_.size()) {
        if (plat::Object* o = KXProxiedObjectOf(proxies_[next_++].asObject())) return o;
    }
    exhausted_ = true;
    proxies_.clear();
    return nullptr;
}

plat::Array KXProxyContainer_KXProxiedObjectEnumerator::allObjects()
{
    // This moves the same cursor as `nextObject`, so objects already handed out are not repeated.
    plat::Array all;
    while (plat::Object* o = nextObject()) all.emplace_back(o);
    return all;
}

plat::Ref<KXProxyContainer_KXProxiedObjectEnumerator> quorProxiedObjectEnumerator(const plat::Value& proxies)
{
    return plat::make<KXProxyContainer_KXProxiedObjectEnumerator>(proxies);
}

plat::Array allQuorProxiedObjects(const plat::Value& proxies)
{
    return quorProxiedObjectEnumerator(proxies)->allObjects();
}
