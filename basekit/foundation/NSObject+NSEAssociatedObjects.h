// The association operations of the extension NSObject(NSEObjectImplementation), as free
// functions over any object (the proxy operations of the same group are in
// NSObject+NSEObjectImplementation.h). Keys are addresses compared by identity, usually the
// address of a static or of a class record:
//
//   NSESetAssociatedObjectForKeyWithPolicy(manager, namer, &NSEUndoAutogroupNamer::classObject(),
//                                          CFEAssociationPolicyRetainNonatomic);
//   auto* namer = NSEAssociatedObjectForKey(manager, &NSEUndoAutogroupNamer::classObject());
//
// The object runtime has no association storage of its own, so these always go through
// Basekit's table (CFEAssociatedObjects.h), with its rules for when associations end.
#pragma once

#include "basekit/foundation/CFEAssociatedObjects.h"

#include <cstdint>

// NSE_associatedObjectForKey: the value, borrowed, or null.
plat::Object* NSEAssociatedObjectForKey(const plat::Object* self, const void* key);
// NSE_setAssociatedObject:forKey:withPolicy: (a null value removes the association).
void NSESetAssociatedObjectForKeyWithPolicy(
    const plat::Object* self, plat::Object* value, const void* key, uint64_t policy);
// NSE_removeAssociatedObjectForKey:
void NSERemoveAssociatedObjectForKey(const plat::Object* self, const void* key);
