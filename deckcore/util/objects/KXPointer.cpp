/*
 * Ties raw resources to the lifetime of objects, so that destroying the wrapper disposes of the
 * resource. Handles pair a malloc block with its size, and an allocator context owns one handle at
 * a time, which lets data expose the block without copying it.
 */
#include "deckcore/util/objects/KXPointer.h"

#include <cstdlib>

QUOR_DEFINE_CLASS(KXPointer, "KXPointer")
QUOR_DEFINE_CLASS(KXCFObject, "KXCFObject")
QUOR_DEFINE_CLASS(KXCFAllocatorHandleContext, "KXCFAllocatorHandleContext")

KXPointer::~KXPointer()
{
    if (pointer_ && disposer_) disposer_(pointer_);
}

void* KXPointer::autoreleasedPointer(void* pointer, KXPointerDisposer disposer)
{
    if (!pointer || !disposer) return pointer;
    (new KXPointer(pointer, disposer))->autorelease();
    return pointer;
}

plat::Object* KXCFObject::autoreleasedCFObject(plat::Object* owned)
{
    if (!owned) return nullptr;
    (new KXCFObject(owned))->autorelease();
    return owned;
}

KXHandle* KXNewHandle(size_t size)
{
    auto* h = new KXHandle;
    h->block = size ? std::malloc(size) : nullptr;
    // A null block is a failure just when bytes were asked for; a handle of size 0 is valid and
    // has no block.
    if (size && !h->block) {
        delete h;
        return nullptr;
    }
    h->size = size;
    return h;
}

bool KXSetHandleSize(KXHandle* handle, size_t size)
{
    if (!handle) return false;
    // `realloc` with size 0 may free the block and answer null, which would look like a failure,
    // so one byte is requested while the recorded size stays 0. If it fails, the old block and
    // size remain in force.
    void* block = std::realloc(handle->block, size ? size : 1);
    if (!block) return false;
    handle->block = block;
    handle->size = size;
    return true;
}

void KXDisposeHandle(KXHandle* handle)
{
    if (!handle) return;
    std::free(handle->block);
    delete handle;
}

void KXCFAllocatorHandleContext::setHandle(KXHandle* handle)
{
    // Without this test, setting the current handle again would free it and then keep the dangling
    // pointer.
    if (handle == handle_) return;
    KXDisposeHandle(handle_);
    handle_ = handle;
}

void* KXCFAllocatorHandleContext::allocate(size_t size)
{
    setHandle(KXNewHandle(size));
    return handle_ ? handle_->block : nullptr;
}

void* KXCFAllocatorHandleContext::reallocate(void*, size_t size)
{
    if (!handle_ || !KXSetHandleSize(handle_, size)) return nullptr;
    return handle_->block;
}

void KXCFAllocatorHandleContext::deallocate(void*) { setHandle(nullptr); }

plat::Data quorDataWithQuorHandleNoCopy(KXHandle* handle)
{
    if (!handle) return {};
    auto context = plat::make<KXCFAllocatorHandleContext>(handle);
    plat::Ref<KXCFAllocatorHandleContext> keep = context;
    // The captured reference keeps the context alive as long as the callback exists. `deallocate`
    // also clears the context's handle, so its destructor finds nothing left to free.
    return plat::Data::noCopy(
        handle->block, handle->size, [keep](const void* block) mutable { keep->deallocate(const_cast<void*>(block)); });
}
