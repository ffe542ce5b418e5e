// Proxies that present objects through interfaces:
// - KXQuorImplementationProxy presents an implementation of an interface on behalf of a parent
//   object (what objects hand out for interfaces they implement through another object);
// - KXLimitedInterfacesProxy shows an object through a fixed set of interfaces only;
// - KXLimitedConformedToProtocolProxy claims every interface and answers null to what its
//   object cannot answer.
#pragma once

#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"
#include "platform/runtime/Invocation.h"

#include <vector>

class KXQuorImplementationProxy : public KXWeaklyReferencedObject {
    QUOR_OBJECT(KXQuorImplementationProxy, KXWeaklyReferencedObject)
public:
    KXQuorImplementationProxy() = default;
    KXQuorImplementationProxy(
        plat::Object* implementation, KXProtocolIdentifier* interfaceIdentifier, plat::Object* parentObject)
        : parent_(parentObject)
        , implementation_(implementation)
        , identifier_(interfaceIdentifier)
    {
    }
    static plat::Ref<KXQuorImplementationProxy> proxyWithImplementationForObject(
        plat::Object* implementation, plat::Object* parent);
    static plat::Ref<KXQuorImplementationProxy> proxyWithImplementationOfProtocolForObject(
        plat::Object* implementation, const plat::Protocol* protocol, plat::Object* parent);

    plat::Object* implementation() const { return implementation_.get(); }
    plat::Object* parentObject() const { return parent_.get(); }
    KXProtocolIdentifier* interfaceIdentifier() const { return identifier_.get(); }

    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& sel) const override;
    bool respondsToSelector(const plat::Sel& sel) const override;
    void forwardInvocation(plat::Invocation& invocation) override;
    bool conformsToProtocol(const plat::Protocol& protocol) const override;
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;
    plat::Object* quorObject() override;
    plat::Object* forwardingTargetForTypedCalls() const override { return implementation_.get(); }

    void setQuorObjectDirectedAtParentObject(bool directed) { directedAtParent_ = directed ? 1 : 0; }
    bool isQuorObjectDirectedAtParentObject() const { return directedAtParent_ != 0; }
    // The implementation's answer (false when it has none).
    bool lastQuorAccessDidReturnMultipleValues() const;

private:
    plat::Ref<plat::Object> parent_;
    plat::Ref<plat::Object> implementation_;
    plat::Ref<KXProtocolIdentifier> identifier_;
    uint8_t directedAtParent_ = 0;
};

// What every object answers for `implementationForQuorObject:`: a proxy presenting `self` as the
// implementation for `object`.
plat::Ref<KXQuorImplementationProxy> implementationForQuorObject(plat::Object* self, plat::Object* object);

class KXLimitedInterfacesProxy : public plat::Object {
    QUOR_OBJECT(KXLimitedInterfacesProxy, plat::Object)
public:
    KXLimitedInterfacesProxy() = default;
    KXLimitedInterfacesProxy(plat::Object* quorObject, std::vector<const plat::Protocol*> interfaces)
        : object_(quorObject)
        , allowed_(std::move(interfaces))
    {
    }

    plat::Object* quorObject() override { return object_.get(); }
    uintptr_t quorIdentifier() const override;
    // Null outside the allowed set; inside it, a new (autoreleased) implementation proxy with
    // the object's own answer as implementation and this proxy as parent. The proxy claims the
    // interface even when the object has no implementation.
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;

private:
    plat::Ref<plat::Object> object_;
    std::vector<const plat::Protocol*> allowed_;
};

class KXLimitedConformedToProtocolProxy : public plat::Object {
    QUOR_OBJECT(KXLimitedConformedToProtocolProxy, plat::Object)
public:
    KXLimitedConformedToProtocolProxy() = default;
    explicit KXLimitedConformedToProtocolProxy(plat::Object* object)
        : object_(object)
    {
    }
    static plat::Ref<KXLimitedConformedToProtocolProxy> proxyWithObject(plat::Object* object)
    {
        return plat::make<KXLimitedConformedToProtocolProxy>(object);
    }

    plat::Object* object() const { return object_.get(); }
    bool conformsToProtocol(const plat::Protocol&) const override { return true; }
    bool respondsToSelector(const plat::Sel& sel) const override;
    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& sel) const override;
    // What the object answers runs on the object; everything else answers null.
    void forwardInvocation(plat::Invocation& invocation) override;
    plat::Object* forwardingTargetForTypedCalls() const override { return object_.get(); }
    plat::Value nullSelector() const { return {}; }

private:
    plat::Ref<plat::Object> object_;
};
