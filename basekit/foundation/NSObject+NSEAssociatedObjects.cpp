#include "basekit/foundation/NSECapturedFunctions.h"
#include "basekit/foundation/NSObject+NSEAssociatedObjects.h"

namespace {

// The replacement of the root class's deallocation that ends an object's associations before
// it goes. Only platforms below Foundation 751 get it; ours is newer, so it is never installed
// (the runtime's deallocation is not a method-table entry anyway), and owners' ends reach the
// table through plat::ObjectEndHooks instead.
plat::Value deallocReplacement(plat::Object& self, std::span<const plat::Value> arguments)
{
    CFERemoveAllAssociatedObjects(&self);
    return NSECapturedSlots::shared().callCaptured(NSECapturedDeallocSlot, self, arguments);
}

const NSEReplacementEntry kDeallocEntries[] = {
    { "dealloc", "v16@0:8", deallocReplacement },
};
const NSEReplacementGroup kDeallocGroup { &plat::Object::classObject, NSECapturedDeallocSlot, kDeallocEntries,
    NSEFoundationMostOperationsVersion };

} // namespace

plat::Object* NSEAssociatedObjectForKey(const plat::Object* self, const void* key)
{
    return CFEGetAssociatedObjectForKey(self, key);
}

void NSESetAssociatedObjectForKeyWithPolicy(
    const plat::Object* self, plat::Object* value, const void* key, uint64_t policy)
{
    if (!self) return;
    NSECapturedSlots::shared().installGroup(kDeallocGroup);
    CFESetAssociatedObjectForKey(self, key, value, policy);
}

void NSERemoveAssociatedObjectForKey(const plat::Object* self, const void* key)
{
    CFERemoveAssociatedObjectForKey(self, key);
}
