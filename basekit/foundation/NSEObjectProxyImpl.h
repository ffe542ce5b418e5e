// The strong forwarding proxy ("__NSEObjectProxy"); made by NSENewProxy.
#pragma once

#include "platform/runtime/Class.h"

// Stands in for one object, which it keeps alive through a strong reference. Queries it overrides
// go straight to that object, and other messages reach it through the signature and forwarding
// pair.
class NSEObjectProxyImpl : public plat::Object {
    QUOR_OBJECT(NSEObjectProxyImpl, plat::Object)
public:
    // __NSEObjectProxy_initWithObject: retains the object.
    explicit NSEObjectProxyImpl(plat::Object* object)
        : object_(object)
    {
    }

    // Borrowed: the caller gets no reference of its own and must retain the object to use it
    // beyond the proxy's life.
    plat::Object* object() const { return object_.get(); }

    bool respondsToSelector(const plat::Sel& sel) const override;
    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& sel) const override;
    void forwardInvocation(plat::Invocation& invocation) override;
    bool conformsToProtocol(const plat::Protocol& protocol) const override;
    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;
    // Interface queries are the object's (the proxy itself implements no interface).
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override
    {
        return object_->queryQuorInterface(protocol);
    }
    plat::Object* quorObject() override { return object_.get(); }
    uintptr_t quorIdentifier() const override { return object_->quorIdentifier(); }
    // "<__NSEObjectProxy: 0x...\n\tobject: ...>"
    std::string description() const override;

protected:
    ~NSEObjectProxyImpl() override = default;

private:
    // Set only in the constructor. It must not be null, because the forwarding methods use it
    // without a check.
    plat::Ref<plat::Object> object_;
};
