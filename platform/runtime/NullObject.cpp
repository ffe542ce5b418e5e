#include "platform/runtime/NullObject.h"

namespace plat {

// Made by name, the class answers the shared instance (owned by the caller, like any make).
QUOR_DEFINE_CLASS(NullObject, "NSNull", [](Class& c) {
    c.setFactory([]() -> Object* {
        NullObject* shared = NullObject::shared();
        shared->retain();
        return shared;
    });
})

NullObject* NullObject::shared()
{
    static NullObject* const instance = new NullObject();
    return instance;
}

Ref<Object> NullObject::copyObject() const { return Ref<Object>(const_cast<NullObject*>(this)); }

} // namespace plat
