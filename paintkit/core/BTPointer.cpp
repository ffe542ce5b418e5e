/*
 * Ties the disposal of a plain pointer to an object's lifetime, and supplies map key callbacks
 * that hold objects by reference count.
 */
#include "paintkit/core/BTPointer.h"

#include "platform/runtime/AutoreleasePool.h"

QUOR_DEFINE_CLASS(BTPointer, "BTPointer")

BTPointer::~BTPointer()
{
    if (pointer_ && disposer_) disposer_(pointer_);
}

BTPointer* BTPointer::wrapperForPointerWithDisposer(void* pointer, BTPointerDisposer disposer)
{
    return plat::autoreleased(plat::make<BTPointer>(pointer, disposer));
}

void* BTPointer::autoreleasedPointerWithDisposer(void* pointer, BTPointerDisposer disposer)
{
    if (!pointer || !disposer) return pointer;
    // The result is not needed: the pool keeps the wrapper alive, and the wrapper's destructor
    // runs the disposer when the last reference goes.
    wrapperForPointerWithDisposer(pointer, disposer);
    return pointer;
}

namespace {

const void* retainObjectKey(const void* key)
{
    static_cast<const plat::Object*>(key)->retain();
    return key;
}

void releaseObjectKey(const void* key) { static_cast<const plat::Object*>(key)->release(); }

std::string describeObjectKey(const void* key) { return static_cast<const plat::Object*>(key)->description(); }

} // namespace

// The two empty slots are hash and equality, which makes the address the key's identity. The
// reference taken by retain keeps that address from being reused while the key is held.
const BTMapTableKeyCallBacks BTObjectPointerMapKeyCallBacks = {
    nullptr,
    nullptr,
    retainObjectKey,
    releaseObjectKey,
    describeObjectKey,
    reinterpret_cast<const void*>(~uintptr_t(0)),
};

plat::DictionaryKeyCallBacks BTDictionaryKeyCallBacksOfMapTableKeyCallBacks(const BTMapTableKeyCallBacks& callBacks)
{
    plat::DictionaryKeyCallBacks keys;
    // The slots are copied by name because their order differs; notAKeyMarker has no counterpart
    // and is left out.
    keys.retain = callBacks.retain;
    keys.release = callBacks.release;
    keys.copyDescription = callBacks.describe;
    keys.equal = callBacks.isEqual;
    keys.hash = callBacks.hash;
    return keys;
}
