// Ownership wrappers: a plain pointer with its disposer, or one object reference, tied to the
// lifetime of an object so that such resources can be autoreleased or kept in collections.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstddef>

using KXPointerDisposer = void (*)(void*);

class KXPointer : public plat::Object {
    QUOR_OBJECT(KXPointer, plat::Object)
public:
    KXPointer() = default;
    explicit KXPointer(void* pointer, KXPointerDisposer disposer = nullptr)
        : pointer_(pointer)
        , disposer_(disposer)
    {
    }
    ~KXPointer() override;

    static plat::Ref<KXPointer> wrapperForPointer(void* pointer, KXPointerDisposer disposer)
    {
        return plat::make<KXPointer>(pointer, disposer);
    }
    // With a pointer and a disposer: the pointer is disposed of when the current autorelease
    // pool drains. Otherwise the pointer is answered unchanged and never disposed of.
    static void* autoreleasedPointer(void* pointer, KXPointerDisposer disposer);

    void* pointer() const { return pointer_; }

private:
    void* pointer_ = nullptr;
    KXPointerDisposer disposer_ = nullptr;
};

// One owned object reference (what the original kept as a Core Foundation reference).
class KXCFObject : public plat::Object {
    QUOR_OBJECT(KXCFObject, plat::Object)
public:
    KXCFObject() = default;
    // Takes over the caller's reference.
    explicit KXCFObject(plat::Object* owned)
        : object_(plat::Ref<plat::Object>::adopt(owned))
    {
    }
    static plat::Ref<KXCFObject> wrapperForCFObject(plat::Object* owned) { return plat::make<KXCFObject>(owned); }
    // Takes over the reference and releases it when the current autorelease pool drains.
    static plat::Object* autoreleasedCFObject(plat::Object* owned);

    plat::Object* CFObject() const { return object_.get(); }

private:
    plat::Ref<plat::Object> object_;
};

// A classic memory handle: a relocatable block with its size.
struct KXHandle {
    void* block = nullptr;
    size_t size = 0;
};
KXHandle* KXNewHandle(size_t size);
bool KXSetHandleSize(KXHandle* handle, size_t size);
void KXDisposeHandle(KXHandle* handle);

// Owns one handle for the data made over it; freeing the context disposes of the handle.
class KXCFAllocatorHandleContext : public plat::Object {
    QUOR_OBJECT(KXCFAllocatorHandleContext, plat::Object)
public:
    KXCFAllocatorHandleContext() = default;
    explicit KXCFAllocatorHandleContext(KXHandle* handle)
        : handle_(handle)
    {
    }
    ~KXCFAllocatorHandleContext() override { KXDisposeHandle(handle_); }

    KXHandle* handle() const { return handle_; }
    // A different handle disposes of the old one first.
    void setHandle(KXHandle* handle);

    // The allocator's three operations over the owned handle.
    void* allocate(size_t size);
    void* reallocate(void* block, size_t size);
    void deallocate(void* block);

private:
    KXHandle* handle_ = nullptr;
};

// Data whose bytes are the handle's block, not copied; the data owns the handle from then on
// and disposes of it when the last holder of the data goes.
plat::Data quorDataWithQuorHandleNoCopy(KXHandle* handle);
