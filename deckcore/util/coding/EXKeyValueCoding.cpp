#include "deckcore/util/coding/EXKeyValueCoding.h"

#include "deckcore/util/geometry/KXRelativeTolerance.h"
#include "deckcore/util/objects/KXObject.h"
#include "platform/foundation/Archiver.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Unarchiver.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <typeinfo>
#include <unordered_map>

using plat::Class;
using plat::Dictionary;
using plat::Object;
using plat::Ref;
using plat::Value;

QUOR_DEFINE_PROTOCOL(EXKeyValueCoding, "EXKeyValueCoding")

namespace {

enum class CodingWay { Plain, Archive, KeyedArchive, Collection, MultiRepresentations };

struct Marker {
    const char* suffix;
    CodingWay way;
};
// The order in which storing looks for a marker.
constexpr Marker kStoringOrder[] = { { EXUseArchiverSuffix, CodingWay::Archive },
    { EXUseKeyedArchiverSuffix, CodingWay::KeyedArchive }, { EXCollectionSuffix, CodingWay::Collection },
    { EXMultiRepresentationsSuffix, CodingWay::MultiRepresentations } };
// The order in which loading looks for one.
constexpr Marker kLoadingOrder[] = { { EXCollectionSuffix, CodingWay::Collection },
    { EXMultiRepresentationsSuffix, CodingWay::MultiRepresentations }, { EXUseArchiverSuffix, CodingWay::Archive },
    { EXUseKeyedArchiverSuffix, CodingWay::KeyedArchive } };

template <size_t N> CodingWay splitKey(std::string_view key, const Marker (&order)[N], std::string& normalized)
{
    for (const Marker& m : order) {
        size_t at = key.find(m.suffix);
        if (at != std::string_view::npos) {
            normalized.assign(key.substr(0, at));
            normalized.append(key.substr(at + std::strlen(m.suffix)));
            return m.way;
        }
    }
    normalized.assign(key);
    return CodingWay::Plain;
}

// Registries kept by class: the initialisers stored files may name, and the classes archives in
// files may hold. Both are filled while classes register, read while documents load.
struct Registries {
    std::shared_mutex lock;
    std::unordered_map<const Class*, std::set<std::string, std::less<>>> initializers;
    std::set<std::string, std::less<>> archivedClasses;
    std::unordered_map<const Class*, EXKeyValueCoding*> platformCodings;
};
Registries& registries()
{
    static Registries* r = new Registries;
    return *r;
}

std::vector<std::string> allowedArchiveClasses()
{
    Registries& r = registries();
    std::shared_lock guard(r.lock);
    return { r.archivedClasses.begin(), r.archivedClasses.end() };
}

bool isStorableClass(const Class& cls) { return cls.conformsTo(EXKeyValueCoding::protocol()); }

// The stored-dictionary operation of a storable class that takes part by name.
const Class::Method* byNameStoring(const Object* object)
{
    static const plat::Sel sel("extraDictionaryRepresentationWithCodingContext:");
    if (!object || !isStorableClass(object->isa())) return nullptr;
    return object->isa().method(sel);
}

const std::string& multiRepresentationArchiveKey()
{
    static const std::string key = [] {
        char version[64];
        snprintf(version, sizeof version, "-%f", EXArchiveFormatVersion);
        return std::string(EXMacRepresentationKey) + version + EXUseKeyedArchiverSuffix;
    }();
    return key;
}

// Whether two property-list values are written as the same bytes: the same kinds all the way
// down (1 and 1.0, or YES and 1, are equal values but different bytes) and the same bits. Values
// that are no property-list kind are never the same here.
bool sameWrittenForm(const Value& a, const Value& b)
{
    using Kind = Value::Kind;
    const Kind kind = a.kind();
    if (kind != b.kind()) return false;
    switch (kind) {
    case Kind::Null:
        return true;
    case Kind::Bool:
        return a.asBool() == b.asBool();
    case Kind::Integer:
        return a.isUnsignedBig() == b.isUnsignedBig()
            && (a.isUnsignedBig() ? a.asUnsigned() == b.asUnsigned() : a.asInt() == b.asInt());
    case Kind::Real:
        return std::bit_cast<uint64_t>(a.asDouble()) == std::bit_cast<uint64_t>(b.asDouble());
    case Kind::String:
        return a.asString() == b.asString();
    case Kind::Data:
        return a.asData() == b.asData();
    case Kind::Date:
        return std::bit_cast<uint64_t>(a.asDate().sinceReferenceDate)
            == std::bit_cast<uint64_t>(b.asDate().sinceReferenceDate);
    case Kind::Uid:
        return a.asUid().value == b.asUid().value;
    case Kind::Array: {
        const plat::Array &x = a.asArray(), &y = b.asArray();
        if (&x == &y) return true;
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!sameWrittenForm(x[i], y[i])) return false;
        return true;
    }
    case Kind::Dictionary: {
        const Dictionary &x = a.asDictionary(), &y = b.asDictionary();
        if (&x == &y) return true;
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !sameWrittenForm(i->second, j->second)) return false;
        return true;
    }
    default:
        return false;
    }
}

bool isPropertyListOnly(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Array:
        for (const Value& v : value.asArray())
            if (!isPropertyListOnly(v)) return false;
        return true;
    case Value::Kind::Dictionary:
        for (const auto& entry : value.asDictionary())
            if (!isPropertyListOnly(entry.second)) return false;
        return true;
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Real:
    case Value::Kind::String:
    case Value::Kind::Data:
    case Value::Kind::Date:
    case Value::Kind::Uid:
        return true;
    default:
        return false;
    }
}

// The last few keyed archives made, by what they were made from. Storing writes the same fonts
// and colours for object after object ("font-EXMultiRepresentations" of every button made from
// one template), and archiving them again was much of the cost of storing a control's data. Both
// inputs that are kept are property lists compared by their written form, so a hit gives exactly
// the bytes archiving would: a value of property-list kinds only (its archive depends on nothing
// else), and the archive's own property list (its binary form depends on nothing else). Values are
// copied on write, so a kept input cannot change behind the memo's back. One per thread.
class KeyedArchiveMemo {
public:
    const plat::Data* find(const Value& input) const
    {
        for (const Entry& e : entries_)
            if (e.filled && sameWrittenForm(e.input, input)) return &e.data;
        return nullptr;
    }
    void add(Value input, plat::Data data)
    {
        entries_[next_] = { std::move(input), std::move(data), true };
        next_ = (next_ + 1) % entries_.size();
    }

private:
    struct Entry {
        Value input;
        plat::Data data;
        bool filled = false;
    };
    std::array<Entry, 8> entries_;
    size_t next_ = 0;
};

// The archives of the last few plain colours, by their drawn components. A colour of the colour
// class itself, without a pattern, is archived from those components alone (its class's name, the
// sRGB space, the four values), so equal bits give equal bytes. Each button stores the colours of
// its title and of both its backgrounds: without this each would build an archive's property list
// only to find its bytes in the memo below. One per thread.
class PlainColorArchiveMemo {
public:
    static std::optional<plat::RGBA> keyOf(const Value& value)
    {
        const auto* color = value.asObject<plat::Color>();
        if (!color || &color->isa() != &plat::Color::classObject() || color->pattern()) return std::nullopt;
        return color->rgba();
    }
    const plat::Data* find(const plat::RGBA& key) const
    {
        for (const Entry& e : entries_)
            if (e.filled && sameBits(e.key, key)) return &e.data;
        return nullptr;
    }
    void add(const plat::RGBA& key, plat::Data data)
    {
        entries_[next_] = { key, std::move(data), true };
        next_ = (next_ + 1) % entries_.size();
    }

private:
    static bool sameBits(const plat::RGBA& a, const plat::RGBA& b)
    {
        return std::bit_cast<uint64_t>(a.red) == std::bit_cast<uint64_t>(b.red)
            && std::bit_cast<uint64_t>(a.green) == std::bit_cast<uint64_t>(b.green)
            && std::bit_cast<uint64_t>(a.blue) == std::bit_cast<uint64_t>(b.blue)
            && std::bit_cast<uint64_t>(a.alpha) == std::bit_cast<uint64_t>(b.alpha);
    }
    struct Entry {
        plat::RGBA key;
        plat::Data data;
        bool filled = false;
    };
    std::array<Entry, 8> entries_;
    size_t next_ = 0;
};

plat::Data keyedArchiveData(const Value& value, plat::Error* error)
{
    thread_local KeyedArchiveMemo values, archives;
    thread_local PlainColorArchiveMemo colors;
    const std::optional<plat::RGBA> colorKey = PlainColorArchiveMemo::keyOf(value);
    if (colorKey)
        if (const plat::Data* known = colors.find(*colorKey)) return *known;
    const bool plain = !colorKey && isPropertyListOnly(value);
    if (plain)
        if (const plat::Data* known = values.find(value)) return *known;
    Value archive = plat::KeyedArchiver::archivedPropertyList(value, error);
    if (archive.isNull()) return {};
    plat::Data data;
    if (const plat::Data* known = archives.find(archive)) {
        data = *known;
    } else {
        plat::Error writeError;
        data = plat::PropertyList::writeBinary(archive, &writeError);
        if (data.empty()) {
            if (error) *error = writeError;
            return {};
        }
        archives.add(std::move(archive), data);
    }
    if (plain) values.add(value, data);
    if (colorKey) colors.add(*colorKey, data);
    return data;
}

// `quiet`: the archive is one of several representations, and a value without an archived form
// is simply stored through the others.
Value archiveValue(CodingWay way, const Value& value, bool quiet = false)
{
    // An object that does not adopt the coding protocol has no keyed archive (the archiver
    // refuses it at once): found out here without building an archiver's state and its error
    // for every colour of every control stored.
    if (quiet && way == CodingWay::KeyedArchive)
        if (const Object* o = value.asObject(); o && !dynamic_cast<const plat::Coding*>(o)) return {};
    plat::Error error;
    plat::Data data
        = way == CodingWay::Archive ? plat::Archiver::archivedData(value, &error) : keyedArchiveData(value, &error);
    if (data.empty()) {
        if (!quiet) plat::log(plat::format("Could not archive a value for storing: %@", { error.description() }));
        return {};
    }
    return Value(std::move(data));
}

// Decodes archive data found in a stored dictionary; nothing when it cannot be decoded.
Value unarchiveValue(CodingWay way, const Value& stored)
{
    if (!stored.isData()) return {};
    plat::Error error;
    auto allowed = allowedArchiveClasses();
    Value v = way == CodingWay::Archive ? plat::Unarchiver::unarchivedValue(stored.asData(), allowed, &error)
                                        : plat::KeyedUnarchiver::unarchivedValue(stored.asData(), allowed, &error);
    return v;
}

Value plistFromConformedCollection(const Value& collection)
{
    if (collection.isDictionary()) {
        // The collection's keys are in order already: the stored dictionary takes its entries so.
        const Dictionary& objects = collection.asDictionary();
        std::vector<Dictionary::Entry> entries;
        entries.reserve(objects.size());
        for (auto& [k, v] : objects) {
            Value d = extraDictionaryRepresentation(v.asObject());
            if (!d.isNull()) entries.emplace_back(k, std::move(d));
        }
        return Value(Dictionary::fromEntries(std::move(entries)));
    }
    plat::Array out;
    for (const Value& v : collection.asArray()) {
        Value d = extraDictionaryRepresentation(v.asObject());
        if (!d.isNull()) out.push_back(std::move(d));
    }
    return Value(std::move(out));
}

Value plistWithCodingWay(const Value& value, CodingWay way, const EXCodingContext* context)
{
    if (value.isNull()) return {};
    switch (way) {
    case CodingWay::Plain:
        return extraPlistValueWithCodingContext(value, context);
    case CodingWay::Archive:
    case CodingWay::KeyedArchive:
        return archiveValue(way, value);
    case CodingWay::Collection:
        return plistFromConformedCollection(value);
    case CodingWay::MultiRepresentations: {
        Value cross = extraDictionaryRepresentation(value.asObject());
        Value archive = archiveValue(CodingWay::KeyedArchive, value, true);
        // Entries in key order ("Mac-..." sorts before "cross-platform"), taken as they are.
        std::vector<Dictionary::Entry> entries;
        entries.reserve(size_t(!archive.isNull()) + size_t(!cross.isNull())); // kept for the file's life
        if (!archive.isNull()) entries.emplace_back(multiRepresentationArchiveKey(), std::move(archive));
        if (!cross.isNull()) entries.emplace_back(EXCrossPlatformRepresentationKey, std::move(cross));
        return Value(Dictionary::fromEntries(std::move(entries)));
    }
    }
    return {};
}

// Creation sent to the root class, as all nested loading does.
Ref<Object> createNested(const Value& stored, const EXCodingContext* context)
{
    return objectWithExtraDictionaryCodingContext(Object::classObject(), stored, context);
}

void loadConformedCollection(Object* object, const Value& stored, const std::string& key)
{
    Value collection;
    if (stored.isDictionary()) {
        Dictionary out;
        for (auto& [k, v] : stored.asDictionary())
            if (Ref<Object> o = createNested(v, EXCodingContext::defaultCodingContext())) out.set(k, Value(o));
        collection = Value(std::move(out));
    } else {
        plat::Array out;
        for (const Value& v : stored.asArray())
            if (Ref<Object> o = createNested(v, EXCodingContext::defaultCodingContext())) out.push_back(Value(o));
        collection = Value(std::move(out));
    }
    setExtraValueForKey(object, collection, key);
}

void loadMultiRepresentations(Object* object, const Value& stored, const std::string& key)
{
    if (!stored.isDictionary()) return;
    const Dictionary& d = stored.asDictionary();
    const std::string* archiveKey = nullptr;
    for (auto& [k, v] : d)
        if (k.starts_with(EXMacRepresentationKey)) archiveKey = &k;
    double storedVersion = 0;
    if (archiveKey) {
        // The number between the first and the second hyphen.
        size_t first = archiveKey->find('-');
        if (first != std::string::npos) {
            size_t second = archiveKey->find('-', first + 1);
            storedVersion = std::strtod(archiveKey->substr(first + 1, second - first - 1).c_str(), nullptr);
        }
    }
    if (archiveKey
        && (EXArchiveFormatVersion > storedVersion
            || KXWithinRelativeTolerance(EXArchiveFormatVersion, storedVersion, 1e-5))) {
        CodingWay way = CodingWay::Plain;
        if (archiveKey->ends_with(EXUseArchiverSuffix))
            way = CodingWay::Archive;
        else if (archiveKey->ends_with(EXUseKeyedArchiverSuffix))
            way = CodingWay::KeyedArchive;
        if (way != CodingWay::Plain) {
            Value decoded = unarchiveValue(way, d[*archiveKey]);
            if (!decoded.isNull()) {
                setExtraValueForKey(object, decoded, key);
                return;
            }
        }
    }
    if (const Value* cross = d.find(EXCrossPlatformRepresentationKey))
        if (Ref<Object> o = createNested(*cross, EXCodingContext::defaultCodingContext()))
            setExtraValueForKey(object, Value(o), key);
}

// `way` and `key`: the stored key split in the loading order.
void loadSerializedValue(
    Object* object, const Value& stored, CodingWay way, const std::string& key, const EXCodingContext* context)
{
    switch (way) {
    case CodingWay::Collection:
        loadConformedCollection(object, stored, key);
        return;
    case CodingWay::MultiRepresentations:
        loadMultiRepresentations(object, stored, key);
        return;
    case CodingWay::Archive:
    case CodingWay::KeyedArchive: {
        Value decoded = unarchiveValue(way, stored);
        if (!decoded.isNull()) setExtraValueForKey(object, decoded, key);
        return;
    }
    case CodingWay::Plain:
        break;
    }

    // Only a stored dictionary can load into the present value in place: other values are set
    // without reading the present one.
    Value current;
    if (stored.isDictionary()) try {
            current = extraValueForKey(object, key);
        } catch (const plat::Exception&) {
        }
    Object* currentObject = current.asObject();
    EXKeyValueCoding* currentCoding = EXKeyValueCodingOf(currentObject);
    if (currentCoding && currentCoding->canBeExtraPostLoaded() && stored.isDictionary()) {
        const Value& storedClass = stored[EXClassNameKey];
        if (storedClass.isNull() || storedClass.asString() == extraClassNameForStoring(currentObject)) {
            loadExtraDictionaryRepresentationWithCodingContext(currentObject, stored, context);
        } else {
            setExtraValueForKey(object, Value(reloadExtraDictionaryRepresentation(currentObject, stored)), key);
        }
        return;
    }
    if (stored.isDictionary() && stored.asDictionary().contains(EXClassNameKey)) {
        setExtraValueForKey(object, Value(createNested(stored, context)), key);
        return;
    }
    setExtraValueForKey(object, stored, key);
}

} // namespace

float EXKeyValueCoding::extraCodingVersion() const
{
    return dynamic_cast<const KXObject*>(this) ? KXObject::currentCodingVersion() : 0.0f;
}

EXKeyValueCoding* EXKeyValueCodingOf(const Object* object)
{
    if (!object) return nullptr;
    // Storing asks this of every object value it meets, and the cross cast walks the class
    // graph each time. Where the interface sits in an object depends on the object's type
    // alone (an object has one plat::Object part), so its offset is found once per type.
    thread_local std::unordered_map<const std::type_info*, std::optional<ptrdiff_t>> offsets;
    auto* whole = static_cast<const char*>(dynamic_cast<const void*>(object));
    auto [entry, added] = offsets.try_emplace(&typeid(*object));
    if (added)
        if (auto* coding = dynamic_cast<const EXKeyValueCoding*>(object))
            entry->second = reinterpret_cast<const char*>(coding) - whole;
    if (entry->second) return reinterpret_cast<EXKeyValueCoding*>(const_cast<char*>(whole) + *entry->second);
    // A platform class cannot derive from the interface: the core registers its coding.
    Registries& r = registries();
    std::shared_lock guard(r.lock);
    if (r.platformCodings.empty()) return nullptr;
    for (const Class* c = &object->isa(); c; c = c->superclass())
        if (auto it = r.platformCodings.find(c); it != r.platformCodings.end()) return it->second;
    return nullptr;
}

void EXRegisterPlatformClassCoding(const Class& cls, EXKeyValueCoding& coding)
{
    Class::extend(cls, [](Class& c) { c.adopt(EXKeyValueCoding::protocol()); });
    Registries& r = registries();
    std::unique_lock guard(r.lock);
    r.platformCodings[&cls] = &coding;
}

void EXAllowExtraInitializer(Class& cls, std::string_view selector)
{
    Registries& r = registries();
    std::unique_lock guard(r.lock);
    r.initializers[&cls].emplace(selector);
}

bool EXIsExtraInitializerAllowed(const Class& cls, std::string_view selector)
{
    Registries& r = registries();
    std::shared_lock guard(r.lock);
    for (const Class* c = &cls; c; c = c->superclass()) {
        auto it = r.initializers.find(c);
        if (it != r.initializers.end() && it->second.contains(selector)) return true;
    }
    return false;
}

void EXAllowArchivedClass(std::string_view className)
{
    Registries& r = registries();
    std::unique_lock guard(r.lock);
    r.archivedClasses.emplace(className);
}

// MARK: Key builders

std::string extraKeyForArchiving(std::string_view key) { return std::string(key) + EXUseArchiverSuffix; }
std::string extraKeyForKeyedArchiving(std::string_view key) { return std::string(key) + EXUseKeyedArchiverSuffix; }
std::string extraKeyForCollection(std::string_view key) { return std::string(key) + EXCollectionSuffix; }
std::string extraKeyForMultiRepresentations(std::string_view key)
{
    return std::string(key) + EXMultiRepresentationsSuffix;
}

std::string extraNormalizedKey(std::string_view key)
{
    std::string normalized;
    splitKey(key, kStoringOrder, normalized);
    return normalized;
}

void extraAppendKeys(std::vector<std::string>& keys, std::initializer_list<std::string_view> more)
{
    if (size_t need = keys.size() + more.size(); need > keys.capacity())
        keys.reserve(std::max(need, 2 * keys.capacity()));
    for (std::string_view key : more) keys.emplace_back(key);
}

// MARK: Storing

std::string extraClassNameForStoring(const Object* object)
{
    if (!object) return {};
    if (EXKeyValueCoding* coding = EXKeyValueCodingOf(object)) {
        std::string name = coding->extraClassNameForStoring();
        if (!name.empty()) return name;
    }
    return object->className();
}

Value extraValueForKey(const Object* object, const std::string& key)
{
    if (!object) return {};
    if (key == EXClassNameKey) return Value(extraClassNameForStoring(object));
    if (key == EXCodingVersionKey && !object->isa().property(key))
        if (EXKeyValueCoding* coding = EXKeyValueCodingOf(object)) return Value(coding->extraCodingVersion());
    try {
        return object->valueForKey(key);
    } catch (const plat::Exception&) {
        EXKeyValueCoding* coding = EXKeyValueCodingOf(object);
        if (!coding) throw;
        if (auto v = coding->extraValueForUndefinedKey(key)) return *v;
        return {};
    }
}

Value extraPlistValueWithCodingContext(const Value& value, const EXCodingContext* context)
{
    if (Object* o = value.asObject(); o && (EXKeyValueCodingOf(o) || byNameStoring(o)))
        return extraDictionaryRepresentationWithCodingContext(o, context);
    return value;
}

Value extraPlistValue(const Value& value)
{
    return extraPlistValueWithCodingContext(value, EXCodingContext::defaultCodingContext());
}

Value extraPlistValueWithKeyCodingContext(const Value& value, std::string_view key, const EXCodingContext* context)
{
    std::string normalized;
    return plistWithCodingWay(value, splitKey(key, kStoringOrder, normalized), context);
}

namespace {

// A few results kept per class, the oldest replaced first: objects of a class are stored and
// loaded by the thousand with the same keys, and a class answers only a few key lists in turn (a
// line or a shape, its defaults or its stored files). A caller keeps the result it uses alive
// while nested storing or loading may replace it.
template <class Memo, size_t Count> struct RecentMemos {
    std::array<std::shared_ptr<const Memo>, Count> memos;
    size_t oldest = 0; // the slot replaced next

    template <class Matches, class Make> std::shared_ptr<const Memo> find(Matches matches, Make make)
    {
        for (const std::shared_ptr<const Memo>& memo : memos)
            if (memo && matches(*memo)) return memo;
        std::shared_ptr<const Memo>& slot = memos[oldest];
        oldest = (oldest + 1) % Count;
        slot = make();
        return slot;
    }
};

// What storing an object of one class does for each key, worked out from the keys the class
// answered last: objects of a class are stored by the thousand with the same keys, and splitting
// every key, finding its property through the class chain by name and sorting the entries were
// a third of the storing. A plan is used only while the class answers the very same keys.
struct StoringPlan {
    struct Step {
        CodingWay way;
        std::string normalized;
        // The getter valueForKey would call; null when the key is read by name (the class name,
        // an operation of that name, or an undefined key).
        const Class::Property* property;
        bool className; // "EXClassName", answered by the object's coding without a look-up
    };
    std::vector<std::string> keys; // as the class answered them, "EXClassName" last
    // The coding operation of a class with fixed keys, whose plan is found by it; else empty.
    std::string operation;
    std::vector<Step> steps; // one per key
    // Where each key's entry goes among the entries in the byte order of their keys (a stable
    // order, so a repeated key keeps its order and the dictionary's last-wins rule holds).
    std::vector<uint32_t> places;
};

std::shared_ptr<const StoringPlan> makeStoringPlan(
    const Class& cls, const std::vector<std::string>& keys, std::string operation = {})
{
    auto plan = std::make_shared<StoringPlan>();
    plan->keys = keys;
    plan->operation = std::move(operation);
    plan->steps.reserve(keys.size());
    for (const std::string& key : keys) {
        StoringPlan::Step step { CodingWay::Plain, {}, nullptr, false };
        step.way = splitKey(key, kStoringOrder, step.normalized);
        // Mirrors extraValueForKey: the class name is never a property's, the coding version
        // only when the class has one of that name.
        step.className = step.normalized == EXClassNameKey;
        if (!step.className)
            if (const Class::Property* p = cls.property(step.normalized); p && p->get) step.property = p;
        plan->steps.push_back(std::move(step));
    }
    std::vector<uint32_t> order(keys.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    plan->places.resize(keys.size());
    for (uint32_t j = 0; j < order.size(); ++j) plan->places[order[j]] = j;
    return plan;
}

// A class whose keys vary with the instance (a line or a shape, a stroke colour or none) answers
// a few key lists in turn on one card; keeping one plan per list stops each object from
// rebuilding the plan the previous one replaced. A handful covers the classes we have.
constexpr size_t kPlansPerClass = 4;

// The plans of a class that answers fixed keys (EXKeyValueCoding::extraClassWithFixedStoringKeys),
// by the operation they were asked for: files and copies, and now and then a style.
constexpr size_t kFixedPlansPerClass = 2;

struct ClassPlans {
    RecentMemos<StoringPlan, kPlansPerClass> byKeys;
    RecentMemos<StoringPlan, kFixedPlansPerClass> byOperation;
};

// One set per thread.
thread_local std::unordered_map<const Class*, ClassPlans> plansByClass;

std::vector<std::string> storingKeys(const EXKeyValueCoding& coding, const EXCodingContext* context)
{
    std::vector<std::string> keys = coding.keysForExtraStoringWithCodingContext(context);
    keys.push_back(EXClassNameKey);
    return keys;
}

// The plan for a class answering `keys`.
std::shared_ptr<const StoringPlan> storingPlan(const Class& cls, const std::vector<std::string>& keys)
{
    return plansByClass[&cls].byKeys.find(
        [&](const StoringPlan& plan) { return plan.keys == keys; }, [&] { return makeStoringPlan(cls, keys); });
}

// The plan for an object of a class with fixed keys, asking `coding` for them only the first time
// in a pass of this operation.
std::shared_ptr<const StoringPlan> fixedStoringPlan(
    const Class& cls, const EXKeyValueCoding& coding, const EXCodingContext* context)
{
    const std::string& operation = context->codingOperation();
    return plansByClass[&cls].byOperation.find([&](const StoringPlan& plan) { return plan.operation == operation; },
        [&] { return makeStoringPlan(cls, storingKeys(coding, context), operation); });
}

// extraValueForKey for a key whose property the plan knows.
Value valueOfStep(const Object* object, EXKeyValueCoding* coding, const StoringPlan::Step& step)
{
    if (step.className) {
        // extraClassNameForStoring, with the coding at hand.
        std::string name = coding->extraClassNameForStoring();
        return Value(name.empty() ? object->className() : std::move(name));
    }
    if (!step.property) return extraValueForKey(object, step.normalized);
    try {
        return step.property->get(*object);
    } catch (const plat::Exception&) {
        if (auto v = coding->extraValueForUndefinedKey(step.normalized)) return *v;
        return {};
    }
}

} // namespace

Value extraDictionaryRepresentationWithCodingContext(const Object* object, const EXCodingContext* context)
{
    if (!context) context = EXCodingContext::defaultCodingContext();
    EXKeyValueCoding* coding = EXKeyValueCodingOf(object);
    if (!coding) {
        // A class of the platform layer cannot derive from the interface; it takes part by
        // answering the operation by name.
        if (const Class::Method* m = byNameStoring(object)) {
            Value arg(static_cast<const Object*>(context));
            return m->imp(const_cast<Object&>(*object), std::span<const Value>(&arg, 1));
        }
        return {};
    }
    if (std::optional<Value> kept = coding->extraDictionaryKeptAsRead(context)) return std::move(*kept);
    const Class& cls = object->isa();
    // Keys asked of this object are moved into the entries; fixed keys are copied from the plan.
    const bool fixedKeys = coding->extraClassWithFixedStoringKeys() == &cls;
    std::vector<std::string> keys;
    std::shared_ptr<const StoringPlan> plan;
    if (fixedKeys) {
        plan = fixedStoringPlan(cls, *coding, context);
    } else {
        keys = storingKeys(*coding, context);
        plan = storingPlan(cls, keys);
    }
    const size_t count = plan->steps.size();
    // Values are read in the keys' order (a getter may depend on an earlier one having run)
    // into their places in key order, so that the dictionary takes the entries as they are.
    std::vector<Dictionary::Entry> entries(count);
    for (size_t i = 0; i < count; ++i) {
        const StoringPlan::Step& step = plan->steps[i];
        Value value = valueOfStep(object, coding, step);
        if (value.isNull()) continue;
        Dictionary::Entry& entry = entries[plan->places[i]];
        // A plain value that is no object is stored as it is: moved, not copied.
        if (step.way == CodingWay::Plain && !value.asObject())
            entry.second = std::move(value);
        else
            entry.second = plistWithCodingWay(value, step.way, context);
        if (entry.second.isNull()) continue;
        if (fixedKeys)
            entry.first = plan->keys[i];
        else
            entry.first = std::move(keys[i]);
    }
    std::erase_if(entries, [](const Dictionary::Entry& e) { return e.second.isNull(); });
    return Value(Dictionary::fromEntries(std::move(entries)));
}

Value extraDictionaryRepresentation(const Object* object)
{
    return extraDictionaryRepresentationWithCodingContext(object, EXCodingContext::defaultCodingContext());
}

// MARK: Loading

std::vector<std::string> keysForExtraLoadingWithCodingContext(const Object* object, const EXCodingContext* context)
{
    if (EXKeyValueCoding* coding = EXKeyValueCodingOf(object))
        return coding->keysForExtraLoadingWithCodingContext(context);
    return {};
}

namespace {

// What loading keeps between the objects of one class: building a hashed set of the accepted
// keys and splitting every stored key (with a new string for each) were most of the generic
// loading's own time. Both are pure functions of their input, kept only while the input is the
// very same; a few per class, since the defaults of a class and its stored dictionaries differ in
// keys. One set per thread.
constexpr size_t kLoadingMemosPerClass = 4;

// The normalized keys an object accepts, from the keys it answered; none accepts every key.
struct AcceptedKeys {
    std::vector<std::string> answered;
    std::vector<std::string> normalized; // sorted, without repeats

    bool accepts(const std::string& key) const
    {
        return normalized.empty() || std::binary_search(normalized.begin(), normalized.end(), key);
    }
};

// The keys of a stored dictionary, in its order, each split for loading.
struct StoredKeySplits {
    struct Split {
        bool skipped; // the class name and the initialiser are not values
        bool malformed; // a second coding marker: no writer makes such a key
        std::string normalized; // as the accepted keys are (the storing order of markers)
        CodingWay way; // in the loading order of markers
        std::string loadingKey;
    };
    std::vector<std::string> keys;
    std::vector<Split> splits;
};

std::shared_ptr<const AcceptedKeys> acceptedKeys(const Class& cls, std::vector<std::string> answered)
{
    thread_local std::unordered_map<const Class*, RecentMemos<AcceptedKeys, kLoadingMemosPerClass>> byClass;
    return byClass[&cls].find([&](const AcceptedKeys& known) { return known.answered == answered; },
        [&] {
            auto made = std::make_shared<AcceptedKeys>();
            made->normalized.reserve(answered.size());
            for (const std::string& key : answered) made->normalized.push_back(extraNormalizedKey(key));
            std::sort(made->normalized.begin(), made->normalized.end());
            made->normalized.erase(
                std::unique(made->normalized.begin(), made->normalized.end()), made->normalized.end());
            made->answered = std::move(answered);
            return made;
        });
}

std::shared_ptr<const StoredKeySplits> storedKeySplits(const Class& cls, const Dictionary& dictionary)
{
    thread_local std::unordered_map<const Class*, RecentMemos<StoredKeySplits, kLoadingMemosPerClass>> byClass;
    return byClass[&cls].find(
        [&](const StoredKeySplits& known) {
            if (known.keys.size() != dictionary.size()) return false;
            size_t i = 0;
            for (const auto& entry : dictionary)
                if (entry.first != known.keys[i++]) return false;
            return true;
        },
        [&] {
            auto made = std::make_shared<StoredKeySplits>();
            made->keys.reserve(dictionary.size());
            made->splits.reserve(dictionary.size());
            for (const auto& entry : dictionary) {
                const std::string& key = entry.first;
                StoredKeySplits::Split split { key == EXInitializerKey || key == EXClassNameKey, false, {},
                    CodingWay::Plain, {} };
                splitKey(key, kStoringOrder, split.normalized);
                split.way = splitKey(key, kLoadingOrder, split.loadingKey);
                // Kept as read, such a key would be written under a marker it does not mean
                // (its value coded another way, or another key's value in its place).
                if (split.way != CodingWay::Plain) {
                    std::string rest;
                    split.malformed = splitKey(split.loadingKey, kLoadingOrder, rest) != CodingWay::Plain;
                }
                made->keys.push_back(key);
                made->splits.push_back(std::move(split));
            }
            return made;
        });
}

} // namespace

void setExtraValueForKey(Object* object, const Value& value, const std::string& key)
{
    if (!object || key == EXClassNameKey || key == EXInitializerKey) return;
    try {
        object->setValueForKey(value, key);
    } catch (const plat::Exception&) {
        EXKeyValueCoding* coding = EXKeyValueCodingOf(object);
        if (!coding) throw;
        coding->setExtraValueForUndefinedKey(value, key);
    }
}

void loadExtraDictionaryRepresentationWithCodingContext(
    Object* object, const Value& dictionary, const EXCodingContext* context)
{
    if (!object) return;
    if (!dictionary.isDictionary())
        plat::Exception::raise(plat::InvalidArgumentException,
            plat::format(
                "Cannot load a %s as a stored object of class %@.", { dictionary.kindName(), object->className() }));
    if (!context) context = EXCodingContext::defaultCodingContext();
    std::shared_ptr<const AcceptedKeys> accepted
        = acceptedKeys(object->isa(), keysForExtraLoadingWithCodingContext(object, context));
    EXKeyValueCoding* coding = EXKeyValueCodingOf(object);
    // Keep the dictionary alive while objects made from it load.
    Value keep = dictionary;
    const Dictionary& entries = keep.asDictionary();
    std::shared_ptr<const StoredKeySplits> splits = storedKeySplits(object->isa(), entries);
    size_t i = 0;
    for (auto& [storedKey, stored] : entries) {
        const StoredKeySplits::Split& split = splits->splits[i++];
        if (split.skipped) continue;
        if (split.malformed) {
            plat::log(plat::format("A stored key with two coding markers is left out: %@", { storedKey }));
            continue;
        }
        if (accepted->accepts(split.normalized)) {
            loadSerializedValue(object, stored, split.way, split.loadingKey, context);
        } else if (coding) {
            coding->setExtraValueForUndefinedKey(stored, split.normalized);
        }
    }
}

void loadExtraDictionaryRepresentation(Object* object, const Value& dictionary)
{
    loadExtraDictionaryRepresentationWithCodingContext(object, dictionary, EXCodingContext::defaultCodingContext());
}

Ref<Object> objectWithExtraDictionaryCodingContext(
    const Class& receiver, const Value& dictionary, const EXCodingContext* context)
{
    if (!context) context = EXCodingContext::defaultCodingContext();
    const Class* cls = &receiver;
    if (!dictionary.isNull()) {
        if (!dictionary.isDictionary())
            plat::Exception::raise(plat::InvalidArgumentException,
                plat::format("A stored object must be a dictionary, not a %s.", { dictionary.kindName() }));
        if (const Value* name = dictionary.asDictionary().find(EXClassNameKey)) {
            cls = Class::named(name->asString());
            // Only classes that take part in storing are made from stored files.
            if (!cls || !isStorableClass(*cls)) {
                plat::log(
                    plat::format("Stored objects of class \"%@\" cannot be made: no such storable class.", { *name }));
                return {};
            }
        } else if (!isStorableClass(*cls)) {
            // Nested loading sends creation to the root class: a dictionary that names no class
            // would give a bare object that nothing expects and that cannot be stored again.
            plat::log(plat::format("A stored object without a class name cannot be made as a %@.", { cls->name() }));
            return {};
        }
    }
    Ref<Object> object = cls->make();
    if (!object) return {};
    if (dictionary.isNull()) return object;
    // A receiving class with its own initialisation gets the pass's context; creation sent to
    // the root class, as all nested loading does, initialises with the default context. Either
    // way the made class's own initialisation runs when it has one.
    static const plat::Sel initSel(EXInitWithExtraDictionarySelector);
    const EXCodingContext* used = receiver.overridesSelector(initSel, Object::classObject())
        ? context
        : EXCodingContext::defaultCodingContext();
    if (const Class::Method* m = cls->method(initSel)) {
        Value args[2] = { dictionary, Value(static_cast<const Object*>(used)) };
        try {
            return Ref<Object>(m->imp(*object, args).asObject());
        } catch (const plat::Exception& e) {
            plat::log(plat::format("Could not load a stored %@: %@", { object->className(), e.reason() }));
            return {};
        }
    }
    return initWithExtraDictionaryCodingContext(object.get(), dictionary, used);
}

Ref<Object> objectWithExtraDictionary(const Class& receiver, const Value& dictionary)
{
    return objectWithExtraDictionaryCodingContext(receiver, dictionary, EXCodingContext::defaultCodingContext());
}

Ref<Object> reloadExtraDictionaryRepresentation(const Object* object, const Value& dictionary)
{
    if (!object) return {};
    return objectWithExtraDictionary(object->isa(), dictionary);
}

float extraCodingVersion(const Value& dictionary) { return dictionary[EXCodingVersionKey].asFloat(); }
