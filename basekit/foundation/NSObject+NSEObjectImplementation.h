// Forwarding proxies for any object. The strong proxy keeps its object and forwards every
// message to it; the weak proxy forwards without keeping the object and can be cut off. Hand a
// weak proxy of yourself to timers, observers and players that retain their targets, so that
// they hold the proxy rather than you; invalidate it before you go away, then release it:
//
//   proxy_ = NSENewWeakProxy(this);                  // owned by the caller
//   timer->setTarget(proxy_.get());
//   ...
//   NSEInvalidateWeakProxy(proxy_.get());            // in the owner's teardown
//   proxy_ = nullptr;
//
// "Messages" are the runtime's by-name calls (Object::invoke, perform, respondsToSelector,
// methodSignatureForSelector) and key-value access; they reach the object. What the proxy's own
// class implements is not forwarded: reference counting (retaining a proxy retains the proxy),
// `description`, and equality. After invalidation (or once the object has gone) every
// forwarded message raises the invalid-argument exception.
#pragma once

#include "platform/runtime/Object.h"

// NSE_newProxy: a new strong proxy for `object` (null for null), owned by the caller.
plat::Ref<plat::Object> NSENewProxy(plat::Object* object);
// NSE_newWeakProxy: a new weak proxy for `object` (null for null), owned by the caller.
plat::Ref<plat::Object> NSENewWeakProxy(plat::Object* object);
// NSE_invalidateWeakProxy: cuts a weak proxy off from its object (anything else: nothing).
void NSEInvalidateWeakProxy(plat::Object* proxy);
