// Writes an object graph as a keyed archive: the property list
//
//   { "$archiver" = "NSKeyedArchiver"; "$version" = 100000;
//     "$top" = { root = UID(1); ... };
//     "$objects" = ( "$null", <object 1>, <object 2>, ... ); }
//
// Every archived object sits once in "$objects" and is referred to by its index (a UID).
// Strings, numbers and data are stored there as they are; dates, arrays, dictionaries, boxed
// geometry and objects adopting plat::Coding become dictionaries of their keys plus "$class",
// the UID of a class description { "$classname" = name; "$classes" = (name, superclasses...); }.
// docs/keyed-archives.md describes the layout in full.
//
// At the outer level the encode operations write into "$top"; inside `encodeWithCoder` they
// write into the dictionary of the object being encoded. The same object (same pointer) is
// archived once, however often it is referred to; equal strings are shared. An object graph
// with a cycle (an object that contains itself, directly or not) cannot be archived: the
// unarchiver refuses cycles, so the archiver reports them rather than write what cannot be read.
//
// Failures (an object that does not adopt plat::Coding, a cycle, nesting deeper than
// `MaxDepth`, a value that has no archived form, an encodeWithCoder that calls
// `failWithError` or raises plat::Exception) stop the archive: later encoding does nothing and
// the results are null or empty with the error (NSCocoaErrorDomain, KeyedArchiveEncodeError).
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace plat {

// The platform's "invalid value" coder error, for archives that cannot be written.
inline constexpr int64_t KeyedArchiveEncodeError = 4866;

class KeyedArchiver {
public:
    // How deeply objects and collections may nest, in the archiver and the unarchiver alike.
    static constexpr size_t MaxDepth = 256;

    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // An object adopting plat::Coding (null archives as "$null").
    void encodeObject(const Object* object, std::string_view key);
    template <class T> void encodeObject(const Ref<T>& object, std::string_view key)
    {
        encodeObject(static_cast<const Object*>(object.get()), key);
    }
    // Any value: property-list values, arrays, dictionaries, boxed geometry, objects.
    void encodeValue(const Value& value, std::string_view key);

    // Scalars and bytes stored inline in the current dictionary.
    void encodeBool(bool value, std::string_view key);
    void encodeInt(int64_t value, std::string_view key) { encodeInt64(value, key); }
    void encodeInt32(int32_t value, std::string_view key) { encodeInt64(value, key); }
    void encodeInt64(int64_t value, std::string_view key);
    void encodeDouble(double value, std::string_view key);
    void encodeFloat(float value, std::string_view key) { encodeDouble(value, key); }
    void encodeBytes(std::span<const uint8_t> bytes, std::string_view key);
    void encodeBytes(const void* bytes, size_t size, std::string_view key)
    {
        encodeBytes(std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size), key);
    }

    // Stops archiving with an error; for classes whose state cannot be written.
    void failWithError(const std::string& reason);
    bool failed() const;
    // False inside the sequential archive (Archiver), whose classes may write a form of their own
    // there: the same keyed storage underneath, but values meant to be taken in order.
    bool allowsKeyedCoding() const;
    // The first failure, or null.
    const Error* error() const;

    // The archive so far as a property-list value (null with the error once failed).
    [[nodiscard]] Value propertyList(Error* error = nullptr) const;
    // The same as a binary property list (empty with the error once failed).
    [[nodiscard]] Data encodedData(Error* error = nullptr) const;

    // `root` archived under "root" of "$top".
    [[nodiscard]] static Value archivedPropertyList(const Value& root, Error* error = nullptr);
    [[nodiscard]] static Data archivedData(const Value& root, Error* error = nullptr);

private:
    friend class Archiver;
    explicit KeyedArchiver(std::string archiverName);

    struct State;
    uint64_t encodeToUid(const Value& value);
    uint64_t encodeObjectUid(const Object* object);
    uint64_t encodeArray(const Value& value);
    uint64_t encodeDictionary(const Value& value);
    uint64_t encodeGeometry(const Value& value);
    uint64_t classUid(std::string_view className);
    uint64_t classUid(const Class& cls);
    uint64_t addObject(Value object);
    void setInCurrent(std::string_view key, Value value);

    std::unique_ptr<State> d_;
};

} // namespace plat
