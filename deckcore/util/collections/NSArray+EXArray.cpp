/*
 * Looks up, compares, sorts, reorders, converts and edits dynamic arrays through free functions
 * that keep no state between calls. Two notions of sameness are in use: the identity tests go
 * through KXValuesIdentical, while reordering finds elements by hash and equality. Sorting rests
 * on compareValues, which ranks values of different kinds by kind and sends numbers to
 * compareNumbers and objects to their own "compare:" method. Sorting, reordering and the two plist
 * conversions return new arrays; the insert and remove functions change the caller's array in
 * place.
 */
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/collections/KXValueIdentity.h"
#include "deckcore/util/collections/NSArray+EXArray.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

// The result refers to the element inside the array, not to a copy, so it must not be kept across
// a change to the array.
const plat::Value& extraObjectAtIndex(const plat::Array& array, uint64_t index)
{
    return index < array.size() ? array[size_t(index)] : plat::Value::null();
}

const plat::Value& extraFirstObject(const plat::Array& array) { return extraObjectAtIndex(array, 0); }

bool extraContainsObjectIdenticalTo(const plat::Array& array, const plat::Value& object)
{
    return std::any_of(array.begin(), array.end(), [&](const plat::Value& v) { return KXValuesIdentical(v, object); });
}

bool isExtraIdenticalToArray(const plat::Array& array, const plat::Array& other)
{
    return array.size() == other.size() && std::equal(array.begin(), array.end(), other.begin(), KXValuesIdentical);
}

bool isExtraReorderedArray(const plat::Array& array, const plat::Array& other)
{
    // With equal counts only one direction is tested: each element of other is searched for in
    // array, so the work grows with the product of the two counts. Array [a, b] with other [a, a]
    // answers true.
    if (array.size() != other.size()) return false;
    return std::all_of(
        other.begin(), other.end(), [&](const plat::Value& v) { return extraContainsObjectIdenticalTo(array, v); });
}

namespace {

int sign(auto v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int compareNumbers(const plat::Value& a, const plat::Value& b)
{
    // Two integers are compared as integers, because converting to double would make large
    // neighbours such as 2^53 and 2^53 + 1 look equal. The double path is taken as soon as one
    // side is real.
    if (!a.isReal() && !b.isReal()) {
        bool ua = a.isUnsignedBig(), ub = b.isUnsignedBig();
        if (ua || ub) {
            if (ua && ub) return a.asUnsigned() < b.asUnsigned() ? -1 : (a.asUnsigned() > b.asUnsigned());
            return ua ? 1 : -1; // a big unsigned is above every signed value
        }
        int64_t x = a.asInt(), y = b.asInt();
        return x < y ? -1 : (x > y);
    }
    double x = a.asDouble(), y = b.asDouble();
    // Not-a-number sorts first, so that the order stays total.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? -1 : 1);
    return x < y ? -1 : (x > y);
}

// All numbers share rank 0, so integers and reals sort among each other by value. The added 1
// keeps a kind numbered 0 from falling in with them.
int kindRank(const plat::Value& v) { return v.isNumber() ? 0 : int(v.kind()) + 1; }

int compareValues(const plat::Value& a, const plat::Value& b)
{
    if (a.isNumber() && b.isNumber()) return compareNumbers(a, b);
    if (kindRank(a) != kindRank(b)) return kindRank(a) < kindRank(b) ? -1 : 1;
    using Kind = plat::Value::Kind;
    // Past the rank test both values are of the same kind, so reading b with the accessor chosen
    // for a is sound.
    switch (a.kind()) {
    case Kind::String:
        return sign(a.asString().compare(b.asString()));
    case Kind::Date:
        return sign(a.asDate().sinceReferenceDate - b.asDate().sinceReferenceDate);
    case Kind::Data: {
        auto x = a.asData().span(), y = b.asData().span();
        auto c = std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Kind::Object: {
        static const plat::Sel compareSel("compare:");
        plat::Object* x = a.asObject();
        // A null object, or one without the method, ties with its neighbour, and the stable sort
        // then leaves the two in their order.
        if (!x || !x->respondsToSelector(compareSel)) return 0;
        try {
            return sign(x->perform(compareSel, b).asInt());
        } catch (const plat::Exception&) {
            return 0; // objects that cannot compare with each other keep their order
        }
    }
    default:
        return 0;
    }
}

struct ValueHash {
    size_t operator()(const plat::Value& v) const { return v.hash(); }
};

} // namespace

plat::Array extraSortedArray(const plat::Array& array)
{
    plat::Array sorted = array;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const plat::Value& a, const plat::Value& b) { return compareValues(a, b) < 0; });
    return sorted;
}

plat::Array extraReorderedArrayAgainstArray(const plat::Array& array, const plat::Array& reference)
{
    if (&array == &reference || reference.empty()) return array;
    std::unordered_map<plat::Value, size_t, ValueHash> positions;
    // emplace does not overwrite, so an element that occurs twice in the reference counts at its
    // first position.
    for (size_t i = 0; i < reference.size(); ++i) positions.emplace(reference[i], i);
    // Elements the reference knows come first, by their position there; the others follow in
    // the array's order. Ties (equal elements) keep the array's order.
    std::vector<std::pair<size_t, size_t>> keys(array.size());
    // Each key is the position in the reference and then the position in the array;
    // reference.size() is larger than any real position and puts unknown elements last. Array [c,
    // x, a, y] against [a, b, c] gets the keys (2,0), (3,1), (0,2), (3,3) and comes out as [a, c,
    // x, y].
    for (size_t i = 0; i < array.size(); ++i) {
        auto it = positions.find(array[i]);
        keys[i] = it != positions.end() ? std::pair(it->second, i) : std::pair(reference.size(), i);
    }
    std::vector<size_t> order(array.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    plat::Array out;
    out.reserve(array.size());
    for (size_t i : order) out.push_back(array[i]);
    return out;
}

plat::Array extraPlistRepresentation(const plat::Array& array)
{
    plat::Array out;
    for (const plat::Value& v : array) {
        plat::Object* object = v.asObject();
        if (!object || !EXKeyValueCodingOf(object)) continue;
        plat::Value stored = extraDictionaryRepresentation(object);
        if (stored.isDictionary()) out.push_back(std::move(stored));
    }
    return out;
}

plat::Array extraArrayFromPlistRepresentation(const plat::Array& array)
{
    plat::Array out;
    for (const plat::Value& v : array) {
        if (!v.isDictionary()) continue;
        plat::Ref<plat::Object> object;
        // Catching inside the loop limits a failure to its own element: it is logged and left out,
        // and the remaining dictionaries are still read.
        try {
            object = objectWithExtraDictionaryCodingContext(
                plat::Object::classObject(), v, EXCodingContext::defaultCodingContext());
        } catch (const plat::Exception& e) {
            plat::log(plat::format("A stored object could not be made: %@", { e.reason() }));
            continue;
        }
        if (object && EXKeyValueCodingOf(object.get())) out.emplace_back(object);
    }
    return out;
}

void extraInsertObjectsFromArrayAtIndex(plat::Array& array, const plat::Array& objects, uint64_t index)
{
    // An index equal to the count is allowed and appends. The check runs before anything is
    // touched, so a raise leaves the array unchanged.
    if (index > array.size())
        plat::Exception::raise(plat::RangeException,
            plat::format("Index %llu is beyond the array's count %llu.",
                { static_cast<unsigned long long>(index), static_cast<unsigned long long>(array.size()) }));
    const plat::Array inserted = objects; // the array may be inserted into itself
    array.insert(array.begin() + ptrdiff_t(index), inserted.begin(), inserted.end());
}

void extraRemoveObjectAtIndex(plat::Array& array, uint64_t index)
{
    if (index < array.size()) array.erase(array.begin() + ptrdiff_t(index));
}
