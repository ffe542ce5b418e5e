// Proxies that stand for an object and forward to it: the strong proxy keeps its object, the
// weak one does not (whoever keeps it clears it before the object goes). A node keeps each of
// its units behind a strong proxy so that the unit can be replaced while every table keeps the
// proxy.
//
// Messages sent by name (plat::Invocation) are forwarded; typed C++ calls reach the object
// through `object()` or plat::query, which looks through proxies.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Invocation.h"

// The interface of proxies whose object can be read and replaced; anything that adopts it can
// stand in a proxy container. Registered under the name "KXObjectProxy".
class KXObjectProxying {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXObjectProxying() = default;
    virtual plat::Object* object() const = 0;
    virtual void setObject(plat::Object* object) = 0;
};

// What both proxy kinds share: forwarding to the object.
class KXForwardingProxy : public plat::Object, public KXObjectProxying {
    QUOR_OBJECT(KXForwardingProxy, plat::Object)
public:
    bool respondsToSelector(const plat::Sel& sel) const override;
    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& sel) const override;
    // With no object nothing is sent.
    void forwardInvocation(plat::Invocation& invocation) override;
    bool conformsToProtocol(const plat::Protocol& protocol) const override;
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;
    plat::Object* quorObject() override;
    uintptr_t quorIdentifier() const override;
    plat::Object* forwardingTargetForTypedCalls() const override { return object(); }
    std::string description() const override;
};

class KXObjectProxy : public KXForwardingProxy {
    QUOR_OBJECT(KXObjectProxy, KXForwardingProxy)
public:
    KXObjectProxy() = default;
    explicit KXObjectProxy(plat::Object* object)
        : object_(object)
    {
    }
    static plat::Ref<KXObjectProxy> proxyWithObject(plat::Object* object) { return plat::make<KXObjectProxy>(object); }

    plat::Object* object() const override { return object_.get(); }
    void setObject(plat::Object* object) override
    {
        if (object != object_.get()) object_ = object;
    }

private:
    plat::Ref<plat::Object> object_;
};

class KXWeakObjectProxy : public KXForwardingProxy {
    QUOR_OBJECT(KXWeakObjectProxy, KXForwardingProxy)
public:
    KXWeakObjectProxy() = default;
    explicit KXWeakObjectProxy(plat::Object* object)
        : object_(object)
    {
    }
    static plat::Ref<KXWeakObjectProxy> proxyWithObject(plat::Object* object)
    {
        return plat::make<KXWeakObjectProxy>(object);
    }

    plat::Object* object() const override { return object_; }
    void setObject(plat::Object* object) override { object_ = object; }

private:
    plat::Object* object_ = nullptr; // not retained
};

// The object a proxy stands for: `object` of anything that adopts the proxy interface or
// answers "object" by name; null otherwise.
plat::Object* KXProxiedObjectOf(plat::Object* proxy);

// Enumerates the objects behind a collection of proxies, skipping proxies whose object is gone.
// Once exhausted it lets go of the collection and answers null for ever.
class KXProxyContainer_KXProxiedObjectEnumerator : public plat::Object {
    QUOR_OBJECT(KXProxyContainer_KXProxiedObjectEnumerator, plat::Object)
public:
    KXProxyContainer_KXProxiedObjectEnumerator() = default;
    // Over an array of proxies, or the values of a dictionary of proxies.
    explicit KXProxyContainer_KXProxiedObjectEnumerator(const plat::Value& proxies);

    plat::Object* nextObject();
    // The remaining proxied objects (then the enumerator is exhausted).
    plat::Array allObjects();

private:
    plat::Array proxies_;
    size_t next_ = 0;
    bool exhausted_ = true;
};

plat::Ref<KXProxyContainer_KXProxiedObjectEnumerator> quorProxiedObjectEnumerator(const plat::Value& proxies);
// The non-null objects behind every proxy of an array or of a dictionary's values, in order.
plat::Array allQuorProxiedObjects(const plat::Value& proxies);
