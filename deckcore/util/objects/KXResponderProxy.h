// Takes the place of a real responder in a responder chain, handing it every command that the
// proxy's own class does not handle.
#pragma once

#include "platform/runtime/Invocation.h"
#include "platform/ui/Responder.h"

class KXResponderProxy : public plat::Responder {
    QUOR_OBJECT(KXResponderProxy, plat::Responder)
public:
    KXResponderProxy() = default;
    explicit KXResponderProxy(plat::Responder* realResponder)
        : real_(realResponder)
    {
    }

    plat::Responder* realResponder() const { return real_; }

    void forwardInvocation(plat::Invocation& invocation) override;
    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& sel) const override;
    bool respondsToSelector(const plat::Sel& sel) const override;
    bool conformsToProtocol(const plat::Protocol& protocol) const override;
    void doCommandBySelector(const plat::Sel& selector) override;
    bool tryToPerformWith(const plat::Sel& selector, const plat::Value& argument) override;

private:
    plat::Responder* real_ = nullptr; // not retained
};
