/*
 * Turns a keyed archive back into live values by walking its "$objects" table on demand. Opening
 * checks the outer layout and records pointers into the stored property list; after that a decode
 * call looks up its key in the innermost container and follows any reference through decodeUid to
 * decodeEntry, which picks a decoder by the entry's kind and class name. Those decoders call
 * decodeUid again for nested references, so the walk is recursive, with per-entry slots catching
 * cycles and remembering results. Errors are not thrown to the caller: the first one is kept in
 * the shared state, and callers test failed() after each nested decode.
 */
#include "platform/foundation/KeyedUnarchiver.h"

#include "platform/foundation/ArchivedClassNames.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/KeyedArchiveFormat.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListInternal.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Exception.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace plat {

using namespace archive;

struct KeyedUnarchiver::State {
    // Must be set before objects and top are taken, and must not be reassigned afterwards, because
    // they, the container stack and the field dictionaries passed between the decoders point into
    // it.
    Value archive; // keeps the storage that the pointers below look into
    // Stays null, like top, when opening fails. Code that dereferences either one first checks
    // that no error is set.
    const Array* objects = nullptr;
    const Dictionary* top = nullptr;
    // The dictionary that the decode operations read: "$top", or the object being decoded.
    std::vector<const Dictionary*> containers;

    // An entry moves from Fresh to Decoding to Done. An entry whose decoding fails stays in
    // Decoding, which does no harm because the recorded error ends later decoding before the slot
    // is looked at.
    enum class Slot : uint8_t { Fresh, Decoding, Done };
    std::vector<Slot> slots; // per entry of "$objects"
    // Null is a legitimate result, for instance for an NSNull object, so an entry here cannot show
    // by itself whether it has been decoded; the slot does that.
    std::vector<Value> decoded; // per entry, once Done
    // Keyed by the index of the class description in "$objects". className hands out pointers to
    // these strings that are held across nested decoding, which may add more names; an
    // unordered_map keeps its elements in place when it grows, so those pointers stay valid. A
    // container that moves its elements would break this.
    std::unordered_map<uint64_t, std::string> classNames; // per class description

    // The names as the caller gave them, kept so that an allowed name with no registered class can
    // get its own error message. Permission itself is decided from allowedClasses.
    ClassNames allowedNames;
    std::vector<const Class*> allowedClasses;
    // The number of entries being decoded at this moment, one inside the other, not the number
    // decoded so far.
    size_t depth = 0;
    bool keyed = true;
    // Once set it stays set, and it doubles as the failed flag that the decode operations test.
    std::optional<Error> error;
};

namespace {

// A registered class (or alias) first, then the class archives give that name.
const Class* classNamed(std::string_view name)
{
    // Both the allowed list and the class names found in an archive are resolved here, so an alias
    // or archived name leads to the same Class on both sides and the two can be compared.
    if (const Class* cls = Class::named(name)) return cls;
    return classWithArchivedName(name);
}

} // namespace

namespace {

// GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
// before a string (or assigned to one), so the letter goes in as a char.
std::string quoted(std::string_view text) { return '\'' + std::string(text) + "'"; }

// "a string", "an array", ... for messages.
std::string kindPhrase(const Value& v)
{
    // The article follows the first letter: a kind named "integer" gives "an integer", one named
    // "string" gives "a string".
    std::string name = v.kindName();
    bool vowel = !name.empty() && std::string_view("aeiou").find(name[0]) != std::string_view::npos;
    return (vowel ? "an " : "a ") + name;
}

// A reference to an entry of "$objects": a UID, or the dictionary { "CF$UID" = n; } that stands
// for one in XML property lists, which have no UIDs of their own.
bool referenceOf(const Value& v, uint64_t& uid)
{
    if (v.kind() == Value::Kind::Uid) {
        uid = v.asUid().value;
        return true;
    }
    // The dictionary must hold exactly this one entry, so { "CF$UID" = 7; } is reference 7, while
    // a dictionary with a second key is not a reference.
    if (v.isDictionary() && v.count() == 1) {
        const Value& n = v["CF$UID"];
        // Negative numbers are turned down rather than wrapped to huge indexes. The test for a big
        // unsigned value comes first because such a value does not fit the signed one read by
        // asInt.
        if (n.isInteger() && (n.isUnsignedBig() || n.asInt() >= 0)) {
            uid = n.asUnsigned();
            return true;
        }
    }
    // The output is left untouched here, so callers may read it only after a true answer.
    return false;
}

// For values already known to be references, such as the items that references() has checked.
// Anything else would answer 0, which reads as "$null" and would hide the mistake.
uint64_t referenceOf(const Value& v)
{
    uint64_t uid = 0;
    referenceOf(v, uid);
    return uid;
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// Names listed here are decoded without consulting the allowed classes. A name added here also
// needs a branch in decodeEntry or decodeStandard, or it ends in the failure at the end of
// decodeStandard.
const KeyedUnarchiver::ClassNames& KeyedUnarchiver::standardClassNames()
{
    // Built on first use and never deleted, so the reference stays usable even while other static
    // objects are being destroyed at exit.
    static const ClassNames* names = new ClassNames {
        "NSString",
        "NSMutableString",
        "NSNumber",
        "NSData",
        "NSMutableData",
        "NSDate",
        "NSArray",
        "NSMutableArray",
        "NSDictionary",
        "NSMutableDictionary",
        "NSValue",
        "NSNull",
    };
    return *names;
}

KeyedUnarchiver::KeyedUnarchiver(const Value& archive, ClassNames allowedClasses)
    : KeyedUnarchiver(archive, std::move(allowedClasses), KeyedArchiverName)
{
}

KeyedUnarchiver::KeyedUnarchiver(const Value& archive, ClassNames allowedClasses, std::string archiverName)
    : d_(std::make_unique<State>())
{
    open(archive, std::move(allowedClasses), std::move(archiverName));
}

KeyedUnarchiver::KeyedUnarchiver(const Data& data, ClassNames allowedClasses)
    : KeyedUnarchiver(data, std::move(allowedClasses), KeyedArchiverName)
{
}

KeyedUnarchiver::KeyedUnarchiver(const Data& data, ClassNames allowedClasses, std::string archiverName)
    : d_(std::make_unique<State>())
{
    Error readError;
    Value archive = PropertyList::read(data, nullptr, &readError);
    // Returning before open leaves the container stack empty and the object table null; the error
    // set here keeps the decode operations away from both.
    if (archive.isNull()) {
        failWithError("the bytes are not a property list (" + readError.description() + ")");
        return;
    }
    open(archive, std::move(allowedClasses), std::move(archiverName));
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

void KeyedUnarchiver::open(const Value& archive, ClassNames allowedClasses, std::string archiverName)
{
    // Names that resolve to no class are skipped without an error, since the archive may not use
    // them. This loop has to run before the names are moved into the state below.
    for (const std::string& name : allowedClasses)
        if (const Class* cls = classNamed(name)) d_->allowedClasses.push_back(cls);
    d_->allowedNames = std::move(allowedClasses);
    d_->keyed = archiverName == KeyedArchiverName;

    if (!archive.isDictionary()) {
        failWithError("the archive is " + kindPhrase(archive) + ", not a dictionary");
        return;
    }
    d_->archive = archive;
    // The references below are taken from the stored copy, not from the parameter, so the pointers
    // kept in the state last as long as the state does.
    const Value& root = d_->archive;
    const Value& archiver = root[ArchiverKey];
    if (!archiver.isString()) {
        failWithError("\"$archiver\" is missing or not a string");
        return;
    }
    // The name has to match exactly, so an archive written under one archiver name is refused by
    // an unarchiver opened for another.
    if (archiver.asString() != archiverName) {
        failWithError("the archive was written by " + quoted(archiver.asString()) + ", not by " + quoted(archiverName));
        return;
    }
    // Only the presence of an integer is checked; its value is not compared with anything.
    if (!root[VersionKey].isInteger()) {
        failWithError("\"$version\" is missing or not an integer");
        return;
    }
    const Value& objects = root[ObjectsKey];
    if (!objects.isArray()) {
        failWithError("\"$objects\" is " + kindPhrase(objects) + ", not an array");
        return;
    }
    const Value& top = root[TopKey];
    if (!top.isDictionary()) {
        failWithError("\"$top\" is " + kindPhrase(top) + ", not a dictionary");
        return;
    }
    d_->objects = &objects.asArray();
    d_->top = &top.asDictionary();
    // Slots and results run parallel to "$objects" and share its indexes, so a reference checked
    // against the size of the table is also a valid index into both.
    d_->slots.assign(d_->objects->size(), State::Slot::Fresh);
    d_->decoded.resize(d_->objects->size());
    // "$top" is the bottom of the stack; decodeCoding puts the fields of an object above it while
    // that object reads itself.
    d_->containers.push_back(d_->top);
}

bool KeyedUnarchiver::failed() const { return d_->error.has_value(); }

bool KeyedUnarchiver::allowsKeyedCoding() const { return d_->keyed; }

// The pointer looks into this unarchiver's state and is valid only while the unarchiver lives.
const Error* KeyedUnarchiver::error() const { return d_->error ? &*d_->error : nullptr; }

void KeyedUnarchiver::failWithError(const std::string& reason)
{
    if (d_->error) return; // the first failure is the one worth reporting
    d_->error = Error(CocoaErrorDomain, KeyedArchiveDecodeError, "Cannot read the keyed archive: " + reason);
}

void KeyedUnarchiver::failWrongClass(std::string_view key, const Object& object, const Class& expected)
{
    failWithError("the object for key " + quoted(key) + " is of class " + quoted(object.className()) + ", not "
        + quoted(expected.name()));
}

const Value* KeyedUnarchiver::find(std::string_view key) const
{
    if (d_->containers.empty()) return nullptr;
    // Only the innermost container is searched, so a key missing from an object is absent even if
    // "$top" has it. Keys from callers are escaped first, whereas the decoders of the standard
    // classes look up their "NS." fields directly.
    return d_->containers.back()->find(escapedKey(key));
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return !failed() && find(key) != nullptr; }

Value KeyedUnarchiver::decodeValue(std::string_view key)
{
    if (failed()) return {};
    const Value* v = find(key);
    if (!v) return {};
    // References are tried before the kind is looked at, because the dictionary form of a
    // reference would otherwise fall into the default case and be reported as a stray dictionary.
    if (uint64_t uid; referenceOf(*v, uid)) return decodeUid(uid, key);
    switch (v->kind()) {
    // Inline scalars and bytes, as encodeBool/Int/Double/Bytes write them.
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Real:
    case Value::Kind::Data:
        return *v;
    // Strings, dates and collections belong in "$objects", so finding one directly under a key is
    // a failure.
    default:
        failWithError("the value for key " + quoted(key) + " is " + kindPhrase(*v) + ", not an object reference");
        return {};
    }
}

Ref<Object> KeyedUnarchiver::decodeObject(std::string_view key)
{
    Value v = decodeValue(key);
    // Null covers an absent key, an archived null and a failed decode alike; only failed() tells
    // the last one apart.
    if (v.isNull()) return {};
    if (!v.isObject()) {
        failWithError("the value for key " + quoted(key) + " is " + kindPhrase(v) + ", not an object");
        return {};
    }
    return Ref<Object>(v.asObject());
}

bool KeyedUnarchiver::decodeBool(std::string_view key)
{
    if (failed()) return false;
    const Value* v = find(key);
    if (!v) return false;
    if (v->isNumber()) return v->asBool();
    failWithError("the value for key " + quoted(key) + " is " + kindPhrase(*v) + ", not a boolean");
    return false;
}

int64_t KeyedUnarchiver::decodeInt64(std::string_view key)
{
    if (failed()) return 0;
    const Value* v = find(key);
    if (!v) return 0;
    if (v->isBool() || (v->isInteger() && !v->isUnsignedBig())) return v->asInt();
    // A real is cut toward zero, so 3.7 gives 3. One outside the range, such as 1e19, leaves this
    // branch and reaches the range error at the end, as does an unsigned integer too big for
    // int64_t, which passes neither this test nor the one after it.
    if (v->isReal()) {
        double d = v->asDouble();
        // The bounds are -2^63 and 2^63; NaN fails both comparisons.
        if (d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) return int64_t(d);
    } else if (!v->isInteger()) {
        failWithError("the value for key " + quoted(key) + " is " + kindPhrase(*v) + ", not an integer");
        return 0;
    }
    failWithError(
        "the value for key " + quoted(key) + " (" + v->description() + ") is out of the range of a 64-bit integer");
    return 0;
}

int32_t KeyedUnarchiver::decodeInt32(std::string_view key)
{
    // A failed decodeInt64 answers 0, which passes the range check, so its error stands. A stored
    // 2147483648 is fine as 64 bits but is one past INT32_MAX and fails here.
    int64_t v = decodeInt64(key);
    if (v < INT32_MIN || v > INT32_MAX) {
        failWithError("the value for key " + quoted(key) + " (" + std::to_string(v)
            + ") is out of the range of a 32-bit integer");
        return 0;
    }
    return int32_t(v);
}

double KeyedUnarchiver::decodeDouble(std::string_view key)
{
    if (failed()) return 0;
    const Value* v = find(key);
    if (!v) return 0;
    if (v->isNumber()) return v->asDouble();
    failWithError("the value for key " + quoted(key) + " is " + kindPhrase(*v) + ", not a number");
    return 0;
}

Data KeyedUnarchiver::decodeBytes(std::string_view key)
{
    if (failed()) return {};
    const Value* v = find(key);
    if (!v) return {};
    if (v->isData()) return v->asData();
    failWithError("the value for key " + quoted(key) + " is " + kindPhrase(*v) + ", not bytes");
    return {};
}

Value KeyedUnarchiver::decodeUid(uint64_t uid, std::string_view where)
{
    if (failed()) return {};
    // Index 0 is answered without looking at the entry, so it means null whatever the table holds
    // there, even if the table is empty.
    if (uid == 0) return {}; // "$null"
    // In a table of 3 entries, references 1 and 2 go on to be decoded and 3 is the first to fail.
    if (uid >= d_->objects->size()) {
        failWithError("the reference " + std::to_string(uid) + " under " + quoted(where)
            + " is out of range (the archive holds " + std::to_string(d_->objects->size()) + " objects)");
        return {};
    }
    return decodeEntry(uid);
}

// The index must already be checked against the size of "$objects", as decodeUid does, because it
// is used on the slots directly.
Value KeyedUnarchiver::decodeEntry(uint64_t uid)
{
    if (failed()) return {};
    switch (d_->slots[uid]) {
    case State::Slot::Done:
        return d_->decoded[uid];
    // The entry is still being decoded further up the call stack. If entry 1 is an array whose
    // items include reference 1, decodeArray comes back here for entry 1 while its slot is still
    // Decoding.
    case State::Slot::Decoding:
        failWithError("object " + std::to_string(uid) + " refers to itself (a cycle of references)");
        return {};
    case State::Slot::Fresh:
        break;
    }
    // Finished entries were answered above, so a second reference to one costs no depth. The test
    // comes before this level is counted: with a limit of 256, the entry nested inside 256 others
    // is refused.
    if (d_->depth >= KeyedArchiver::MaxDepth) {
        failWithError("the objects nest more than " + std::to_string(KeyedArchiver::MaxDepth) + " levels deep");
        return {};
    }
    DepthGuard depth(d_->depth);
    // Has to be set before any nested reference is followed, or a cycle would recurse until the
    // depth limit instead of being named as one.
    d_->slots[uid] = State::Slot::Decoding;

    const Value& entry = (*d_->objects)[uid];
    Value result;
    switch (entry.kind()) {
    // Strings, numbers and data are stored as they are (dates too, from writers other than ours).
    case Value::Kind::String:
    case Value::Kind::Bool:
    case Value::Kind::Integer:
    case Value::Kind::Real:
    case Value::Kind::Data:
    case Value::Kind::Date:
        result = entry;
        break;
    // A dictionary in "$objects" stands for an object and must name its class. A class description
    // has no "$class" of its own, so a reference to one as if it were an object fails in
    // className.
    case Value::Kind::Dictionary: {
        const Dictionary& fields = entry.asDictionary();
        const std::string* name = className(uid, fields);
        if (!name) return {};
        const ClassNames& standard = standardClassNames();
        // Collections first: they are what nests, and this keeps the stack per level small.
        if (isOneOf(*name, { "NSArray", "NSMutableArray" }))
            result = decodeArray(uid, fields, *name);
        else if (isOneOf(*name, { "NSDictionary", "NSMutableDictionary" }))
            result = decodeDictionary(uid, fields, *name);
        else if (std::find(standard.begin(), standard.end(), *name) != standard.end())
            result = decodeStandard(uid, fields, *name);
        else
            result = decodeCoding(uid, fields, *name);
        break;
    }
    default:
        failWithError(
            "object " + std::to_string(uid) + " is " + kindPhrase(entry) + ", which is not an archived object");
        return {};
    }
    // The decoders answer null both for a real null and for a failure, so the error has to be
    // tested before the result is stored as Done.
    if (failed()) return {};
    d_->slots[uid] = State::Slot::Done;
    d_->decoded[uid] = result;
    return result;
}

// Answers the class name of an object, or null after recording an error. A description is checked
// on its first use and then served from classNames, so a thousand objects sharing one description
// check it once.
const std::string* KeyedUnarchiver::className(uint64_t uid, const Dictionary& fields)
{
    std::string object = "object " + std::to_string(uid);
    const Value* cls = fields.find(ClassKey);
    if (!cls) {
        failWithError(object + " has no \"$class\"");
        return nullptr;
    }
    uint64_t classUid;
    if (!referenceOf(*cls, classUid)) {
        failWithError("\"$class\" of " + object + " is " + kindPhrase(*cls) + ", not a reference");
        return nullptr;
    }
    // Looking here before the range check is sound because a name is stored only after its index
    // has passed that check.
    if (auto it = d_->classNames.find(classUid); it != d_->classNames.end()) return &it->second;
    if (classUid == 0 || classUid >= d_->objects->size()) {
        failWithError("\"$class\" of " + object + " refers to " + std::to_string(classUid)
            + ", which is not a class description");
        return nullptr;
    }
    const Value& description = (*d_->objects)[classUid];
    std::string where = "the class description " + std::to_string(classUid) + " (of " + object + ")";
    if (!description.isDictionary()) {
        failWithError(where + " is " + kindPhrase(description) + ", not a dictionary");
        return nullptr;
    }
    const Value& name = description[ClassNameKey];
    if (!name.isString()) {
        failWithError(where + " has no \"$classname\" string");
        return nullptr;
    }
    // The list of superclasses may be absent, but if present it must be well formed. Its contents
    // are not used: whether a class descends from an allowed one is asked of the registered
    // classes in decodeCoding.
    if (const Value* chain = description.asDictionary().find(ClassesKey)) {
        bool strings = chain->isArray()
            && std::all_of(
                chain->asArray().begin(), chain->asArray().end(), [](const Value& v) { return v.isString(); });
        if (!strings) {
            failWithError(where + " has a \"$classes\" entry that is not an array of strings");
            return nullptr;
        }
    }
    return &d_->classNames.emplace(classUid, name.asString()).first->second;
}

// The standard classes other than arrays and dictionaries.
Value KeyedUnarchiver::decodeStandard(uint64_t uid, const Dictionary& fields, const std::string& className)
{
    if (className == "NSValue") return decodeBoxedGeometry(uid, fields);
    // This null is a successful result and is stored as Done, unlike the nulls below that follow a
    // recorded error.
    if (className == "NSNull") return {};

    std::string object = className + " object " + std::to_string(uid);
    if (className == "NSDate") {
        const Value* time = fields.find("NS.time");
        if (!time) return Date {};
        if (!time->isReal() && !time->isInteger()) {
            failWithError("\"NS.time\" of " + object + " is " + kindPhrase(*time) + ", not a number");
            return {};
        }
        return Date { time->asDouble() };
    }

    if (isOneOf(className, { "NSString", "NSMutableString" })) {
        // An "NS.string" that is not a string does not fail by itself; the bytes are tried next,
        // and only when neither form is usable is the object refused.
        if (const Value* text = fields.find("NS.string"); text && text->isString()) return *text;
        if (const Value* bytes = fields.find("NS.bytes"); bytes && bytes->isData()) {
            // Bytes are checked before they become a string, so malformed UTF-8 ends decoding
            // instead of spreading into the result.
            if (plist_detail::isValidUTF8(bytes->asData().view())) return std::string(bytes->asData().view());
            failWithError("\"NS.bytes\" of " + object + " is not UTF-8 text");
            return {};
        }
        failWithError(object + " has neither an \"NS.string\" string nor \"NS.bytes\" data");
        return {};
    }

    if (isOneOf(className, { "NSData", "NSMutableData" })) {
        const Value* bytes = fields.find("NS.data");
        if (!bytes) return Data();
        if (bytes->isData()) return *bytes;
        // The bytes may sit in the object itself or in another entry. Following the reference goes
        // through decodeUid, so it is subject to the same range, cycle and depth rules as any
        // other.
        if (uint64_t ref; referenceOf(*bytes, ref)) {
            Value v = decodeUid(ref, "NS.data");
            if (failed() || v.isData()) return v;
            failWithError("\"NS.data\" of " + object + " refers to " + kindPhrase(v) + ", not data");
            return {};
        }
        failWithError("\"NS.data\" of " + object + " is " + kindPhrase(*bytes) + ", not data");
        return {};
    }

    // NSNumber: numbers are archived as themselves, never as an object dictionary.
    failWithError(object + " is not stored in the form of its class");
    return {};
}

// Fetches a list of references and checks every item before any of them is decoded, so callers can
// use the one-argument referenceOf on the result. A null answer has two meanings that only `ok`
// separates: true for an absent list, to be read as empty, and false for a recorded error.
const Array* KeyedUnarchiver::references(
    uint64_t uid, const Dictionary& fields, const std::string& className, const char* key, bool& ok)
{
    ok = true;
    const Value* v = fields.find(key);
    if (!v) return nullptr; // absent: empty, as the platform reads it
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    auto where = [&] { return '"' + std::string(key) + "\" of " + className + " object " + std::to_string(uid); };
    if (!v->isArray()) {
        failWithError(where() + " is " + kindPhrase(*v) + ", not an array");
        ok = false;
        return nullptr;
    }
    for (const Value& item : v->asArray()) {
        if (uint64_t ref; !referenceOf(item, ref)) {
            failWithError(where() + " holds " + kindPhrase(item) + ", not a reference");
            ok = false;
            return nullptr;
        }
    }
    return &v->asArray();
}

Value KeyedUnarchiver::decodeArray(uint64_t uid, const Dictionary& fields, const std::string& className)
{
    bool ok;
    const Array* items = references(uid, fields, className, "NS.objects", ok);
    if (!ok) return {};
    Array out;
    if (items) {
        out.reserve(items->size());
        for (const Value& item : *items) {
            // A reference to "$null" adds a null element rather than being dropped, so the array
            // keeps its length and positions. That is why failure is tested through failed() and
            // not by looking for null.
            out.push_back(decodeUid(referenceOf(item), "NS.objects"));
            if (failed()) return {};
        }
    }
    return Value(std::move(out));
}

Value KeyedUnarchiver::decodeDictionary(uint64_t uid, const Dictionary& fields, const std::string& className)
{
    bool keysOk, itemsOk;
    const Array* keys = references(uid, fields, className, "NS.keys", keysOk);
    // itemsOk is set only when this call is made; the test below looks at keysOk first and so does
    // not read it otherwise.
    const Array* items = keysOk ? references(uid, fields, className, "NS.objects", itemsOk) : nullptr;
    if (!keysOk || !itemsOk) return {};
    size_t keyCount = keys ? keys->size() : 0, itemCount = items ? items->size() : 0;
    // Keys and values are paired by position. Both lists absent gives an empty dictionary, while
    // two keys with no value list is 2 against 0 and fails.
    if (keyCount != itemCount) {
        failWithError(className + " object " + std::to_string(uid) + " has " + std::to_string(keyCount) + " keys but "
            + std::to_string(itemCount) + " values");
        return {};
    }
    std::vector<Dictionary::Entry> entries;
    entries.reserve(keyCount);
    for (size_t i = 0; i < keyCount; ++i) {
        Value key = decodeUid(referenceOf((*keys)[i]), "NS.keys");
        if (failed()) return {};
        // The test is on the decoded key, so a key may be a plain string entry or an NSString
        // object. A null key is refused here too, while a null value is let through.
        if (!key.isString()) {
            failWithError("key " + std::to_string(i) + " of " + className + " object " + std::to_string(uid) + " is "
                + kindPhrase(key) + ", not a string");
            return {};
        }
        Value item = decodeUid(referenceOf((*items)[i]), "NS.objects");
        if (failed()) return {};
        entries.emplace_back(key.asString(), std::move(item));
    }
    return Value(Dictionary::fromEntries(std::move(entries)));
}

Value KeyedUnarchiver::decodeBoxedGeometry(uint64_t uid, const Dictionary& fields)
{
    std::string object = "NSValue object " + std::to_string(uid);
    const Value* special = fields.find("NS.special");
    if (!special || !special->isInteger()) {
        failWithError(object + " has no \"NS.special\" integer saying what it holds");
        return {};
    }
    // The geometry text under `key`, parsed by `parse`. (The opening quote goes in as a char: GCC
    // 12 falsely reports an overlapping copy, -Wrestrict, for a one-letter literal put before a
    // string.)
    auto parsed = [&](const char* key, auto parse) -> Value {
        // Each parser yields its own geometry type, or nothing when the text does not match, which
        // is why the parser comes in as a generic parameter and its result is wrapped in a Value
        // here.
        const Value* v = fields.find(key);
        if (!v || !v->isString()) {
            failWithError('"' + std::string(key) + "\" of " + object + " is missing or not a string");
            return {};
        }
        if (auto geometry = parse(v->asString())) return Value(*geometry);
        failWithError('"' + std::string(key) + "\" of " + object + " does not have the expected form");
        return {};
    };
    switch (special->asInt()) {
    case ValuePointKind:
        return parsed("NS.pointval", parsePoint);
    case ValueSizeKind:
        return parsed("NS.sizeval", parseSize);
    case ValueRectKind:
        return parsed("NS.rectval", parseRect);
    case ValueTransformKind:
        return parsed("NS.transformval", parseTransform);
    // A range has no text form here: it is read from two integers held directly in the fields.
    // Each is read as unsigned, so values above the signed maximum are accepted and negative ones
    // are refused.
    case ValueRangeKind: {
        const Value& location = fields["NS.rangeval.location"];
        const Value& length = fields["NS.rangeval.length"];
        auto whole = [](const Value& v) { return v.isInteger() && (v.isUnsignedBig() || v.asInt() >= 0); };
        if (!whole(location) || !whole(length)) {
            failWithError(object + " has no whole-number \"NS.rangeval.location\" and \"NS.rangeval.length\"");
            return {};
        }
        return Range { location.asUnsigned(), length.asUnsigned() };
    }
    default:
        failWithError(object + " holds a kind of value (" + std::to_string(special->asInt())
            + ") that this system does not read");
        return {};
    }
}

Value KeyedUnarchiver::decodeCoding(uint64_t uid, const Dictionary& fields, const std::string& className)
{
    std::string object = "object " + std::to_string(uid) + " of class " + quoted(className);
    const Class* cls = classNamed(className);
    // An archived class passes if it descends from some allowed class, judged by the registered
    // classes and not by the archive's own "$classes" list. A name that resolves to no class never
    // passes.
    bool allowed = cls && std::any_of(d_->allowedClasses.begin(), d_->allowedClasses.end(), [&](const Class* a) {
        return cls->isSubclassOf(*a);
    });
    if (!allowed) {
        // Consulted only to choose the message: a missing registration is a different problem for
        // the caller than a class left out of the allowed list.
        bool named = std::find(d_->allowedNames.begin(), d_->allowedNames.end(), className) != d_->allowedNames.end();
        if (!cls && named)
            failWithError(object + ": the class is allowed but no class of that name is registered");
        else
            failWithError(object + ": the class is not among the classes allowed in this archive");
        return {};
    }
    // Nothing is instantiated until the class has passed the check above; keep that order, since
    // making an object already runs code of its class.
    Ref<Object> instance = cls->make();
    if (!instance) {
        failWithError(object + ": the class cannot be made by name");
        return {};
    }
    auto* coding = dynamic_cast<Coding*>(instance.get());
    if (!coding) {
        failWithError(object + ": the class does not adopt NSCoding");
        return {};
    }
    bool ok = false;
    {
        // While this is in scope, the decode calls made by initWithCoder read this object's
        // fields. It is confined to the block so that the enclosing object, or "$top", is current
        // again before decoding goes on, also after an exception.
        ScopedPush current(d_->containers, &fields);
        try {
            ok = coding->initWithCoder(*this);
        } catch (const Exception& e) {
            failWithError(object + " raised " + e.name() + ": " + e.reason());
        }
    }
    // An error recorded during initWithCoder, by the object or by something nested in it,
    // outweighs a true answer, so an object built on zeros and nulls from failed decodes is not
    // returned.
    if (failed()) return {};
    if (!ok) {
        failWithError(object + " could not be made from its archived state");
        return {};
    }
    return Value(instance);
}

Value KeyedUnarchiver::decodeRoot(Error* error)
{
    // A missing root is an error, but a root that refers to "$null" is not: it yields null with no
    // error set. Testing failed() first matters because top is null when opening failed.
    if (!failed() && !d_->top->contains(RootKey)) failWithError("\"$top\" has no root object");
    Value root = decodeValue(RootKey);
    if (failed()) {
        setError(error, *d_->error);
        return {};
    }
    return root;
}

Value KeyedUnarchiver::unarchivedValue(const Data& data, ClassNames allowedClasses, Error* error)
{
    // A constructor that could not open the archive still leaves a usable unarchiver holding the
    // error, and decodeRoot passes that error on.
    KeyedUnarchiver unarchiver(data, std::move(allowedClasses));
    return unarchiver.decodeRoot(error);
}

Value KeyedUnarchiver::unarchivedValueFromPropertyList(const Value& archive, ClassNames allowedClasses, Error* error)
{
    KeyedUnarchiver unarchiver(archive, std::move(allowedClasses));
    return unarchiver.decodeRoot(error);
}

} // namespace plat
