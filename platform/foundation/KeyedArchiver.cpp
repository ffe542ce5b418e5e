/*
 * Flattens a graph of values and objects into one array whose entries refer to each other by
 * index, then wraps that array and a top dictionary into a property list or its binary form. The
 * encode operations fill the dictionary last on a stack: the top one at first, an object's own
 * fields while its encodeWithCoder runs. Values become indexes in encodeToUid, which recurses
 * through the container and object cases; strings, classes, containers and objects met before give
 * back their earlier index. The first error sticks: later encode operations store nothing and no
 * archive comes out. Archived class names come from a process-wide registry behind a lock.
 */
#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/ArchivedClassNames.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/KeyedArchiveFormat.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Exception.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace plat {

using namespace archive;

// The container stack holds a pointer to this state's own top dictionary, so a state must stay at
// one address; the archiver keeps it on the heap.
struct KeyedArchiver::State {
    std::string archiverName;
    // Slot 0 is taken by "$null" from the start, so index 0 means null and the first value added
    // gets index 1.
    Array objects { Value(NullObject) };
    Dictionary top;
    // The dictionary that the encode operations fill: "$top", or the object being encoded.
    std::vector<Dictionary*> containers;

    // Objects already archived, kept alive so that their addresses stay theirs.
    std::unordered_map<const Object*, uint64_t> objectUids;
    std::vector<Ref<Object>> keptObjects;
    // Objects whose encodeWithCoder is running (a second visit is a cycle).
    std::unordered_set<const Object*> encoding;
    std::unordered_map<std::string, uint64_t> stringUids;
    // Shared by both classUid overloads and keyed by archived name: whichever call describes a
    // name first settles its list of classes.
    std::unordered_map<std::string, uint64_t> classUids;
    // Arrays and dictionaries by their shared storage, so that a value shared within the
    // graph is archived once (the storage is kept alive for the same reason as objects).
    std::unordered_map<const void*, uint64_t> containerUids;
    std::vector<Value> keptContainers;

    // How many encodeToUid calls are running now, one inside another.
    size_t depth = 0;
    std::optional<Error> error;
};

KeyedArchiver::KeyedArchiver()
    : KeyedArchiver(KeyedArchiverName)
{
}

KeyedArchiver::KeyedArchiver(std::string archiverName)
    : d_(std::make_unique<State>())
{
    d_->archiverName = std::move(archiverName);
    // Must come before any encode operation, since setInCurrent takes the last container without
    // checking for an empty stack.
    d_->containers.push_back(&d_->top);
}

KeyedArchiver::~KeyedArchiver() = default;

bool KeyedArchiver::failed() const { return d_->error.has_value(); }

// Depends on the name alone; the encode operations here work the same whatever it returns.
bool KeyedArchiver::allowsKeyedCoding() const { return d_->archiverName == KeyedArchiverName; }

const Error* KeyedArchiver::error() const { return d_->error ? &*d_->error : nullptr; }

// Only records the failure and returns, so a caller must still leave its own work, usually by
// returning index 0.
void KeyedArchiver::failWithError(const std::string& reason)
{
    if (d_->error) return; // the first failure is the one worth reporting
    d_->error = Error(CocoaErrorDomain, KeyedArchiveEncodeError, "Cannot write the keyed archive: " + reason);
}

void KeyedArchiver::setInCurrent(std::string_view key, Value value)
{
    if (failed()) return;
    // Escaping keeps a caller's key apart from the layout's names: "$class" is stored as
    // "$$class".
    d_->containers.back()->set(escapedKey(key), std::move(value));
}

void KeyedArchiver::encodeObject(const Object* object, std::string_view key) { encodeValue(Value(object), key); }

void KeyedArchiver::encodeValue(const Value& value, std::string_view key)
{
    if (failed()) return;
    // Encode first, store second: encoding an object pushes its own dictionary and pops it again,
    // so by the next line the caller's dictionary is the current one once more.
    uint64_t uid = encodeToUid(value);
    setInCurrent(key, Uid { uid });
}

// These plain values go straight into the current dictionary, whereas encodeValue gives even a
// boolean a slot of its own and stores a reference to it.
void KeyedArchiver::encodeBool(bool value, std::string_view key) { setInCurrent(key, value); }
void KeyedArchiver::encodeInt64(int64_t value, std::string_view key) { setInCurrent(key, value); }
void KeyedArchiver::encodeDouble(double value, std::string_view key) { setInCurrent(key, value); }
void KeyedArchiver::encodeBytes(std::span<const uint8_t> bytes, std::string_view key)
{
    setInCurrent(key, Data(bytes.data(), bytes.size()));
}

// Callers hold on to the index and not to a reference, because encoding nested values appends to
// the same array.
uint64_t KeyedArchiver::addObject(Value object)
{
    d_->objects.push_back(std::move(object));
    return d_->objects.size() - 1;
}

// For the built-in value kinds, which have no Class at hand: "NSDate" is described with the
// classes "NSDate" and "NSObject".
uint64_t KeyedArchiver::classUid(std::string_view className)
{
    std::string name(className);
    if (auto it = d_->classUids.find(name); it != d_->classUids.end()) return it->second;
    Value description = Value::dict({
        { ClassNameKey, name },
        { ClassesKey, Value::array({ name, "NSObject" }) },
    });
    uint64_t uid = addObject(std::move(description));
    d_->classUids.emplace(std::move(name), uid);
    return uid;
}

namespace {

// Both maps change together under the exclusive lock; lookups share it. The maps hold bare Class
// pointers, so a registered class must outlive its use here.
struct ArchivedNames {
    std::shared_mutex lock;
    std::unordered_map<const Class*, std::string> byClass;
    std::unordered_map<std::string, const Class*> byName;
};

ArchivedNames& archivedNames()
{
    static ArchivedNames* names = new ArchivedNames; // lives through static destruction
    return *names;
}

} // namespace

void setArchivedClassName(const Class& cls, std::string name)
{
    ArchivedNames& names = archivedNames();
    std::unique_lock guard(names.lock);
    // emplace keeps the first class registered under a name, while the next line takes the latest
    // name of a class. If a class is registered as "X" and then "Y", it is written as "Y" and
    // found under both. The name is copied here before it is moved there.
    names.byName.emplace(name, &cls);
    names.byClass[&cls] = std::move(name);
}

// Returns a copy, so the result stays good after the lock is released; a class without a
// registered name goes by its own.
std::string archivedClassName(const Class& cls)
{
    ArchivedNames& names = archivedNames();
    std::shared_lock guard(names.lock);
    auto it = names.byClass.find(&cls);
    return it == names.byClass.end() ? cls.name() : it->second;
}

// Finds registered names only: a class that archives under its own name by default gives null
// here.
const Class* classWithArchivedName(std::string_view name)
{
    ArchivedNames& names = archivedNames();
    std::shared_lock guard(names.lock);
    auto it = names.byName.find(std::string(name));
    return it == names.byName.end() ? nullptr : it->second;
}

uint64_t KeyedArchiver::classUid(const Class& cls)
{
    std::string name = archivedClassName(cls);
    if (auto it = d_->classUids.find(name); it != d_->classUids.end()) return it->second;
    Array chain;
    // Runs from the class itself up to its root, each under its archived name.
    for (const Class* c = &cls; c; c = c->superclass()) chain.push_back(archivedClassName(*c));
    uint64_t uid = addObject(Value::dict({ { ClassNameKey, name }, { ClassesKey, Value(std::move(chain)) } }));
    d_->classUids.emplace(std::move(name), uid);
    return uid;
}

// Returns the value's index in the objects array. 0 means either null or failure, so callers that
// build on the result check failed() as well.
uint64_t KeyedArchiver::encodeToUid(const Value& value)
{
    if (failed()) return 0;
    // Every nested array, dictionary or object passes through here again, so this one check bounds
    // the recursion of them all.
    if (d_->depth >= MaxDepth) {
        failWithError("the values nest more than " + std::to_string(MaxDepth) + " levels deep");
        return 0;
    }
    DepthGuard guard(d_->depth);

    switch (value.kind()) {
    case Value::Kind::Null:
        return 0;
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Real:
    case Value::Kind::Data:
        // No sharing for these kinds: the same integer met twice takes two slots.
        return addObject(value);
    case Value::Kind::String: {
        const std::string& s = value.asString();
        if (auto it = d_->stringUids.find(s); it != d_->stringUids.end()) return it->second;
        uint64_t uid = addObject(value);
        d_->stringUids.emplace(s, uid);
        return uid;
    }
    case Value::Kind::Date: {
        // The slot is claimed before the class is described, so a date archived first gets index 1
        // and its class index 2.
        uint64_t uid = addObject({});
        Dictionary date;
        date.set("NS.time", value.asDate().sinceReferenceDate);
        date.set(ClassKey, Uid { classUid("NSDate") });
        d_->objects[uid] = Value(std::move(date));
        return uid;
    }
    case Value::Kind::Array:
        return encodeArray(value);
    case Value::Kind::Dictionary:
        return encodeDictionary(value);
    case Value::Kind::Point:
    case Value::Kind::Size:
    case Value::Kind::Rect:
    case Value::Kind::Range:
    case Value::Kind::Transform:
        return encodeGeometry(value);
    case Value::Kind::Object:
        return encodeObjectUid(value.asObject());
    case Value::Kind::Uid:
        failWithError("an archive reference (UID) is not a value that can be archived");
        return 0;
    }
    return 0;
}

uint64_t KeyedArchiver::encodeArray(const Value& value)
{
    const Array& items = value.asArray();
    if (auto it = d_->containerUids.find(&items); it != d_->containerUids.end()) return it->second;
    // Claims the slot before the items are encoded, so the array precedes its contents. Archived
    // first, ["a", "a"] takes slot 1, "a" slot 2, the references are 2 and 2, and the class gets
    // slot 3.
    uint64_t uid = addObject({});
    d_->containerUids.emplace(&items, uid);
    d_->keptContainers.push_back(value);

    Array refs;
    refs.reserve(items.size());
    for (const Value& item : items) refs.push_back(Uid { encodeToUid(item) });
    // The slot stays an empty placeholder after a failure, which does no harm because propertyList
    // refuses a failed archive.
    if (failed()) return 0;
    Dictionary array;
    array.set("NS.objects", Value(std::move(refs)));
    array.set(ClassKey, Uid { classUid("NSArray") });
    d_->objects[uid] = Value(std::move(array));
    return uid;
}

uint64_t KeyedArchiver::encodeDictionary(const Value& value)
{
    const Dictionary& entries = value.asDictionary();
    if (auto it = d_->containerUids.find(&entries); it != d_->containerUids.end()) return it->second;
    uint64_t uid = addObject({});
    d_->containerUids.emplace(&entries, uid);
    d_->keptContainers.push_back(value);

    Array keys, objects;
    keys.reserve(entries.size());
    objects.reserve(entries.size());
    for (const auto& [key, item] : entries) {
        // Keys are archived as ordinary strings, so they need no escaping and share a slot with
        // any equal string. The two lists stay parallel: entry i of one belongs to entry i of the
        // other.
        keys.push_back(Uid { encodeToUid(Value(key)) });
        objects.push_back(Uid { encodeToUid(item) });
    }
    if (failed()) return 0;
    Dictionary dict;
    dict.set("NS.keys", Value(std::move(keys)));
    dict.set("NS.objects", Value(std::move(objects)));
    dict.set(ClassKey, Uid { classUid("NSDictionary") });
    d_->objects[uid] = Value(std::move(dict));
    return uid;
}

namespace {

// Whether every number of boxed geometry is finite (a range holds whole numbers only).
bool hasFiniteNumbers(const Value& value)
{
    auto finite = [](std::initializer_list<double> numbers) {
        return std::all_of(numbers.begin(), numbers.end(), [](double v) { return std::isfinite(v); });
    };
    switch (value.kind()) {
    case Value::Kind::Point:
        return finite({ value.asPoint().x, value.asPoint().y });
    case Value::Kind::Size:
        return finite({ value.asSize().width, value.asSize().height });
    case Value::Kind::Rect: {
        const Rect& r = value.asRect();
        return finite({ r.origin.x, r.origin.y, r.size.width, r.size.height });
    }
    case Value::Kind::Transform: {
        const AffineTransform& t = value.asTransform();
        return finite({ t.a, t.b, t.c, t.d, t.tx, t.ty });
    }
    default:
        return true;
    }
}

} // namespace

uint64_t KeyedArchiver::encodeGeometry(const Value& value)
{
    // The geometry texts read back finite numbers only: an infinity or a NaN written here would
    // make an archive that no unarchiver opens.
    if (!hasFiniteNumbers(value)) {
        failWithError("a " + std::string(value.kindName()) + " with a number that is not finite cannot be archived");
        return 0;
    }
    Dictionary boxed;
    switch (value.kind()) {
    case Value::Kind::Point:
        boxed.set("NS.special", ValuePointKind);
        boxed.set("NS.pointval", pointText(value.asPoint()));
        break;
    case Value::Kind::Size:
        boxed.set("NS.special", ValueSizeKind);
        boxed.set("NS.sizeval", sizeText(value.asSize()));
        break;
    case Value::Kind::Rect:
        boxed.set("NS.special", ValueRectKind);
        boxed.set("NS.rectval", rectText(value.asRect()));
        break;
    case Value::Kind::Range: {
        Range r = value.asRange();
        boxed.set("NS.special", ValueRangeKind);
        boxed.set("NS.rangeval.location", Value(static_cast<unsigned long long>(r.location)));
        boxed.set("NS.rangeval.length", Value(static_cast<unsigned long long>(r.length)));
        break;
    }
    // Only a transform reaches this case, as encodeToUid sends just the five geometry kinds here.
    default:
        boxed.set("NS.special", ValueTransformKind);
        boxed.set("NS.transformval", transformText(value.asTransform()));
        break;
    }
    boxed.set(ClassKey, Uid { classUid("NSValue") });
    return addObject(Value(std::move(boxed)));
}

uint64_t KeyedArchiver::encodeObjectUid(const Object* object)
{
    if (!object) return 0;
    if (auto it = d_->objectUids.find(object); it != d_->objectUids.end()) {
        // A known object is either finished, and its index can be shared, or still being encoded.
        // If A encodes B and B encodes A, the second visit to A finds it here and fails; two
        // parents of one finished child both get its index.
        if (d_->encoding.count(object)) {
            failWithError("an object of class '" + object->className()
                + "' contains itself; archives cannot hold cycles of objects");
            return 0;
        }
        return it->second;
    }
    const auto* coding = dynamic_cast<const Coding*>(object);
    if (!coding) {
        failWithError("class '" + object->className() + "' does not adopt NSCoding");
        return 0;
    }

    // Slot, index and running mark are all in place before the object's own code runs, since that
    // code may lead back to this object.
    uint64_t uid = addObject({});
    d_->objectUids.emplace(object, uid);
    d_->keptObjects.emplace_back(const_cast<Object*>(object));
    d_->encoding.insert(object);

    Dictionary fields;
    {
        // The inner block ends the push before the fields are moved into their slot, and the
        // destructor pops the pointer to this local even when an exception leaves the block.
        ScopedPush current(d_->containers, &fields);
        try {
            coding->encodeWithCoder(*this);
        } catch (const Exception& e) {
            // A raised Exception becomes the archive's error, unless an earlier failure is already
            // recorded.
            failWithError("class '" + object->className() + "' raised " + e.name() + ": " + e.reason());
        }
    }
    d_->encoding.erase(object);
    if (failed()) return 0;

    // Set directly and not through setInCurrent, which would escape the key to "$$class".
    fields.set(ClassKey, Uid { classUid(object->isa()) });
    d_->objects[uid] = Value(std::move(fields));
    return uid;
}

// Gives null and passes on the recorded error after a failure; otherwise the archiver keeps its
// own top and objects.
Value KeyedArchiver::propertyList(Error* error) const
{
    if (d_->error) {
        setError(error, *d_->error);
        return {};
    }
    Dictionary archive;
    archive.set(ArchiverKey, d_->archiverName);
    archive.set(VersionKey, FormatVersion);
    archive.set(TopKey, Value(d_->top));
    archive.set(ObjectsKey, Value(d_->objects));
    return Value(std::move(archive));
}

Data KeyedArchiver::encodedData(Error* error) const
{
    Value archive = propertyList(error);
    // propertyList has already filled in the error in this case.
    if (archive.isNull()) return {};
    Error writeError;
    Data data = PropertyList::writeBinary(archive, &writeError);
    // Every value the archive holds is one the binary form carries, so this is a fault of ours.
    if (data.empty())
        setError(error,
            Error(CocoaErrorDomain, KeyedArchiveEncodeError,
                "Cannot write the keyed archive: " + writeError.description()));
    return data;
}

Data KeyedArchiver::archivedData(const Value& root, Error* error)
{
    KeyedArchiver archiver;
    // A failure here needs no check, as the archiver remembers it and encodedData reports it.
    archiver.encodeValue(root, RootKey);
    return archiver.encodedData(error);
}

Value KeyedArchiver::archivedPropertyList(const Value& root, Error* error)
{
    KeyedArchiver archiver;
    archiver.encodeValue(root, RootKey);
    return archiver.propertyList(error);
}

} // namespace plat
