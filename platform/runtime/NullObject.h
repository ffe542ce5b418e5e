// The one object that stands for "nothing" where an object is required: in lists of results,
// collections and proxies that cannot hold a null entry. There is exactly one, made on first use
// and kept for the life of the process; compare by identity (`object == NullObject::shared()`).
// It belongs to no interface and answers no message of its own beyond the root object's.
#pragma once

#include "platform/runtime/Class.h"

namespace plat {

class NullObject final : public Object {
    QUOR_OBJECT(NullObject, Object)
public:
    // The shared instance. Safe to call from any thread; never freed (it keeps the reference it
    // was made with), so balanced retains and releases leave it alive.
    static NullObject* shared();

    std::string description() const override { return "<null>"; }
    // Immutable and unique: a copy is the object itself.
    Ref<Object> copyObject() const override;

private:
    NullObject() = default;
    ~NullObject() override = default;
};

} // namespace plat
