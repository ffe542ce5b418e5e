// An object that owns a plain pointer together with the function that disposes of it, so values
// that are not objects (the graphics library's extended colours) can be handed out with an
// object's lifetime: the tools receive colours from the core this way and use them until the
// current autorelease pool drains.
//
//   CGEColorRef color = ...;   // owned
//   color = static_cast<CGEColorRef>(BTPointer::autoreleasedPointer(color, BTDisposeCGEColor));
#pragma once

#include "platform/foundation/CallbackCollections.h"
#include "platform/runtime/Class.h"

using BTPointerDisposer = void (*)(void* pointer);

class BTPointer : public plat::Object {
    QUOR_OBJECT(BTPointer, plat::Object)
public:
    // No pointer, no disposer.
    BTPointer() = default;
    // `disposer` (or none) runs with the pointer when the object goes, when both are set.
    explicit BTPointer(void* pointer, BTPointerDisposer disposer = nullptr)
        : pointer_(pointer)
        , disposer_(disposer)
    {
    }

    void* pointer() const { return pointer_; }

    // A wrapper in the current autorelease pool.
    static BTPointer* wrapperForPointerWithDisposer(void* pointer, BTPointerDisposer disposer);
    // Hands the pointer to the current autorelease pool and answers it: it is disposed of when
    // the pool drains. A null pointer or disposer answers the pointer unchanged (nothing will
    // dispose of it).
    static void* autoreleasedPointerWithDisposer(void* pointer, BTPointerDisposer disposer);

protected:
    ~BTPointer() override;

private:
    void* pointer_ = nullptr;
    BTPointerDisposer disposer_ = nullptr;
};

// The platform's map-table key callbacks: a map table whose hash or equality slot is empty
// compares and hashes the key's address; `notAKeyMarker` is the value that is never a key.
struct BTMapTableKeyCallBacks {
    plat::CallBackHash hash = nullptr;
    plat::CallBackEqual isEqual = nullptr;
    plat::CallBackRetain retain = nullptr;
    plat::CallBackRelease release = nullptr;
    plat::CallBackCopyDescription describe = nullptr;
    const void* notAKeyMarker = nullptr;
};

// Keys that are objects, held by a reference and told apart by address (two equal strings are
// two keys); described by their description. The not-a-key marker has all bits set.
extern const BTMapTableKeyCallBacks BTObjectPointerMapKeyCallBacks;

// The same callbacks as the platform's callback dictionaries take them.
plat::DictionaryKeyCallBacks BTDictionaryKeyCallBacksOfMapTableKeyCallBacks(const BTMapTableKeyCallBacks& callBacks);
