// The weak forwarding proxy ("__NSEWeakObjectProxy"); made by NSENewWeakProxy. It holds a
// zeroing weak reference, so even an owner that forgets to invalidate it leaves holders with
// the invalid-argument exception rather than a freed object.
#pragma once

#include "platform/runtime/Class.h"

#include <atomic>

class NSEWeakObjectProxyImpl : public plat::Object {
    QUOR_OBJECT(NSEWeakObjectProxyImpl, plat::Object)
public:
    // __NSEWeakObjectProxy_initWithObject: does not retain the object.
    explicit NSEWeakObjectProxyImpl(plat::Object* object)
        : object_(object)
    {
    }

    // __NSEWeakObjectProxy_invalidate.
    void invalidate() { invalidated_.store(true, std::memory_order_release); }
    // The object with a reference taken, or null once cut off or gone.
    plat::Ref<plat::Object> object() const;

    bool respondsToSelector(const plat::Sel& sel) const override;
    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& sel) const override;
    void forwardInvocation(plat::Invocation& invocation) override;
    bool conformsToProtocol(const plat::Protocol& protocol) const override;
    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;
    // Interface queries are the object's (the proxy itself implements no interface).
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;
    plat::Object* quorObject() override;
    uintptr_t quorIdentifier() const override;
    std::string description() const override;

protected:
    ~NSEWeakObjectProxyImpl() override = default;

private:
    // Raises as a message that nothing handles does.
    [[noreturn]] void raiseUnhandled(const char* selector) const;

    const plat::WeakRef<plat::Object> object_; // never reassigned: readable from any thread
    std::atomic<bool> invalidated_ { false };
};
