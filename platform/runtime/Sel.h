// Interned operation names (selectors), for the places that call an operation by a name built
// at run time, stored in a file or captured for later.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace plat {

class Sel {
public:
    Sel() = default; // the null selector
    explicit Sel(std::string_view name);
    Sel(const char* name)
        : Sel(std::string_view(name))
    {
    }
    static Sel named(std::string_view name) { return Sel(name); }

    bool isNull() const { return name_ == nullptr; }
    explicit operator bool() const { return name_ != nullptr; }
    const std::string& name() const;
    // The number of arguments the name takes (its colons).
    size_t argumentCount() const;
    // The selector's identity as a pointer-sized element (for callback collections), and back.
    const void* key() const { return name_; }
    static Sel fromKey(const void* key)
    {
        Sel s;
        s.name_ = static_cast<const std::string*>(key);
        return s;
    }

    friend bool operator==(const Sel& a, const Sel& b) { return a.name_ == b.name_; }

private:
    const std::string* name_ = nullptr;
};

// The type signature of a method in the object runtime's encoding ("v24@0:8@16"); only the
// argument count and the return kind are used for dispatch.
struct MethodSignature {
    std::string types;
    size_t argumentCount = 0;
    bool returnsVoid = false;
};

} // namespace plat

template <> struct std::hash<plat::Sel> {
    size_t operator()(const plat::Sel& s) const { return std::hash<const void*>()(s.key()); }
};
