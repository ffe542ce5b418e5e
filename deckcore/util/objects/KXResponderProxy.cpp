/*
 * Answers for its own class first and passes the rest to the real responder. The query overrides
 * report the union of both, while the command methods choose a receiver by asking the class alone.
 * Without a real responder, forwarding falls back to the base class.
 */
#include "deckcore/util/objects/KXResponderProxy.h"

QUOR_DEFINE_CLASS(KXResponderProxy, "KXResponderProxy")

void KXResponderProxy::forwardInvocation(plat::Invocation& invocation)
{
    if (real_)
        invocation.invokeWithTarget(real_);
    else
        plat::Responder::forwardInvocation(invocation);
}

const plat::MethodSignature* KXResponderProxy::methodSignatureForSelector(const plat::Sel& sel) const
{
    if (const plat::MethodSignature* own = plat::Responder::methodSignatureForSelector(sel)) return own;
    return real_ ? real_->methodSignatureForSelector(sel) : nullptr;
}

bool KXResponderProxy::respondsToSelector(const plat::Sel& sel) const
{
    return isa().respondsTo(sel) || (real_ && real_->respondsToSelector(sel));
}

bool KXResponderProxy::conformsToProtocol(const plat::Protocol& protocol) const
{
    return isa().conformsTo(protocol) || (real_ && real_->conformsToProtocol(protocol));
}

void KXResponderProxy::doCommandBySelector(const plat::Sel& selector)
{
    // Asking respondsToSelector here would also say yes for selectors that only the real responder
    // handles, and the command would then go to the base class instead.
    if (isa().respondsTo(selector)) {
        plat::Responder::doCommandBySelector(selector);
        return;
    }
    if (real_ && real_->respondsToSelector(selector)) real_->doCommandBySelector(selector);
}

bool KXResponderProxy::tryToPerformWith(const plat::Sel& selector, const plat::Value& argument)
{
    if (isa().respondsTo(selector)) return plat::Responder::tryToPerformWith(selector, argument);
    if (real_ && real_->respondsToSelector(selector)) {
        // A selector that takes no arguments is performed without the one supplied.
        if (selector.argumentCount() == 0)
            real_->perform(selector);
        else
            real_->perform(selector, argument);
        return true;
    }
    return false;
}
