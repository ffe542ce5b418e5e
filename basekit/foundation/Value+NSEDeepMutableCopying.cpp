/*
 * Copies nested arrays, dictionaries and object sets down to a given depth, in a mode that stays
 * the same through the whole recursion. copyElement chooses the route: collections go to
 * copyCollection, which rebuilds them and calls copyElement again one level down, other objects go
 * to copyObject, and plain values answer themselves. An empty result at any level is passed
 * straight up, and the partly built collections are dropped on the way.
 */
#include "basekit/foundation/CFECollectionCallBacks.h"
#include "basekit/foundation/Value+NSEDeepMutableCopying.h"

namespace {

enum class Mode { Copy, MutableCopy };

// The set of objects a value holds, when it holds one.
const plat::CallbackSet* objectSet(const plat::Value& v)
{
    if (!v.isObject()) return nullptr;
    const auto* set = plat::objectCast<plat::CallbackSet>(v.asObject());
    // The retain callback marks a set whose members are plat::Object pointers. A set with other
    // callbacks may hold any kind of pointer, which the cast in copyCollection would misread, so
    // it is handled as an ordinary object.
    return set && set->callBacks().retain == kCFEObjectPointerSetCallBacks.retain ? set : nullptr;
}

bool isCollection(const plat::Value& v) { return v.isArray() || v.isDictionary() || objectSet(v); }

std::optional<plat::Value> copyElement(const plat::Value& element, size_t depth, Mode mode);

// The collection's own copy (depth 0 or empty).
plat::Value plainCopy(const plat::Value& v, Mode mode)
{
    if (const plat::CallbackSet* set = objectSet(v))
        return plat::Value(mode == Mode::Copy ? set->copyObject() : set->mutableCopyObject());
    if (mode == Mode::Copy) return v;
    if (v.isArray()) return plat::Value(plat::Array(v.asArray()));
    return plat::Value(plat::Dictionary(v.asDictionary()));
}

std::optional<plat::Value> copyCollection(const plat::Value& v, size_t depth, Mode mode)
{
    const plat::CallbackSet* set = objectSet(v);
    // Stopping at depth 0 also keeps the unsigned depth - 1 below from wrapping. For [[1, 2]] at
    // depth 1 the outer array is rebuilt and the inner one arrives here with depth 0.
    if (depth == 0 || (set ? set->count() : v.count()) == 0) return plainCopy(v, mode);
    if (v.isArray()) {
        plat::Array out;
        out.reserve(v.asArray().size());
        for (const plat::Value& e : v.asArray()) {
            auto copy = copyElement(e, depth - 1, mode);
            if (!copy) return std::nullopt;
            out.push_back(std::move(*copy));
        }
        return plat::Value(std::move(out));
    }
    if (v.isDictionary()) {
        plat::Dictionary out;
        out.reserve(v.asDictionary().size());
        for (const auto& [key, e] : v.asDictionary()) {
            auto copy = copyElement(e, depth - 1, mode);
            if (!copy) return std::nullopt; // the remaining entries are not visited
            // Only the values are copied in depth; the key goes over as it is.
            out.set(key, std::move(*copy));
        }
        return plat::Value(std::move(out));
    }
    auto out = plat::make<plat::CallbackSet>(&set->callBacks(), set->count());
    for (const void* member : *set) {
        // Wrapping the member in a Value lets a set nested in this one be recognised and rebuilt
        // as a collection.
        auto copy = copyElement(plat::Value(static_cast<const plat::Object*>(member)), depth - 1, mode);
        if (!copy) return std::nullopt;
        out->add(copy->asObject());
    }
    return plat::Value(out);
}

plat::Ref<plat::Object> copyObject(const plat::Object* object, size_t depth, Mode mode)
{
    const auto* deep = dynamic_cast<const NSEDeepCopying*>(object);
    if (mode == Mode::Copy) return deep ? deep->NSE_copyToDepth(depth) : object->copyObject();
    if (const auto* deepMutable = dynamic_cast<const NSEDeepMutableCopying*>(object))
        return deepMutable->NSE_mutableCopyToDepth(depth);
    if (deep) {
        plat::Ref<plat::Object> copy = deep->NSE_copyToDepth(depth);
        // A failed deep copy ends the attempt, while a missing mutable copy just falls back to the
        // deep copy already made.
        if (!copy) return nullptr;
        if (plat::Ref<plat::Object> mutableCopy = copy->mutableCopyObject()) return mutableCopy;
        return copy;
    }
    if (plat::Ref<plat::Object> mutableCopy = object->mutableCopyObject()) return mutableCopy;
    return object->copyObject();
}

std::optional<plat::Value> copyElement(const plat::Value& element, size_t depth, Mode mode)
{
    // Has to come before the object test: an object set is an object too and would otherwise get
    // only its own shallow copy.
    if (isCollection(element)) return copyCollection(element, depth, mode);
    if (!element.isObject()) return element;
    plat::Ref<plat::Object> copy = copyObject(element.asObject(), depth, mode);
    if (!copy) return std::nullopt;
    return plat::Value(std::move(copy));
}

} // namespace

// The answer is empty only when some object reached by the copy gave null; plain values cannot
// fail.
std::optional<plat::Value> NSE_copyToDepth(const plat::Value& value, size_t depth)
{
    return copyElement(value, depth, Mode::Copy);
}

std::optional<plat::Value> NSE_mutableCopyToDepth(const plat::Value& value, size_t depth)
{
    return copyElement(value, depth, Mode::MutableCopy);
}
