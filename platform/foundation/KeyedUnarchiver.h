// Reads a keyed archive (see KeyedArchiver.h and docs/keyed-archives.md) back into values and
// objects.
//
// Archives come from files, so they are read as hostile: the unarchiver makes only the
// standard value classes (`standardClassNames`) and the classes it is given as allowed (or
// their registered subclasses); any other class name fails, as does a class that is allowed
// but not registered, cannot be made or does not adopt plat::Coding. References out of range,
// an object that needs itself to be decoded, entries of the wrong kind, nesting deeper than
// KeyedArchiver::MaxDepth: each stops decoding with an error (NSCocoaErrorDomain,
// KeyedArchiveDecodeError) that says what was wrong, and from then on every decode operation
// answers null, zero or false.
//
// At the outer level the decode operations read "$top"; inside `initWithCoder` they read the
// dictionary of the object being decoded. An object referred to several times is decoded once
// and answered each time.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class KeyedUnarchiver {
public:
    using ClassNames = std::vector<std::string>;

    // Over an archive already read as a property list.
    explicit KeyedUnarchiver(const Value& archive, ClassNames allowedClasses = {});
    // Over archive bytes in any property-list form.
    explicit KeyedUnarchiver(const Data& data, ClassNames allowedClasses = {});
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    bool containsValueForKey(std::string_view key) const;

    // The value under `key`: null when absent or archived as null.
    Value decodeValue(std::string_view key);
    // The object under `key`; null when absent. A plain value under the key is a failure.
    Ref<Object> decodeObject(std::string_view key);
    // The same, also failing when the object is not a T (or a subclass).
    template <class T> Ref<T> decodeObjectOfClass(std::string_view key)
    {
        Ref<Object> object = decodeObject(key);
        if (!object) return {};
        if (T* typed = objectCast<T>(object.get())) return Ref<T>(typed);
        failWrongClass(key, *object, T::classObject());
        return {};
    }

    // Inline scalars and bytes; absent keys answer zero, false or empty. A value of another
    // kind, or out of the range of the asked type, is a failure.
    bool decodeBool(std::string_view key);
    int64_t decodeInt(std::string_view key) { return decodeInt64(key); }
    int32_t decodeInt32(std::string_view key);
    int64_t decodeInt64(std::string_view key);
    double decodeDouble(std::string_view key);
    float decodeFloat(std::string_view key) { return float(decodeDouble(key)); }
    Data decodeBytes(std::string_view key);

    // Stops decoding with an error; for classes that find their stored state unusable.
    void failWithError(const std::string& reason);
    bool failed() const;
    // False inside the sequential archive (Archiver), whose classes may read a form of their own
    // there: the same keyed storage underneath, but values meant to be taken in order.
    bool allowsKeyedCoding() const;
    // The first failure, or null.
    const Error* error() const;

    // The root ("root" of "$top") of an archive; null with the error when it cannot be read.
    [[nodiscard]] static Value unarchivedValue(
        const Data& data, ClassNames allowedClasses = {}, Error* error = nullptr);
    [[nodiscard]] static Value unarchivedValueFromPropertyList(
        const Value& archive, ClassNames allowedClasses = {}, Error* error = nullptr);

    // The classes every archive may hold: NSString, NSMutableString, NSNumber, NSData,
    // NSMutableData, NSDate, NSArray, NSMutableArray, NSDictionary, NSMutableDictionary,
    // NSValue, NSNull.
    static const ClassNames& standardClassNames();

private:
    friend class Unarchiver;
    KeyedUnarchiver(const Value& archive, ClassNames allowedClasses, std::string archiverName);
    KeyedUnarchiver(const Data& data, ClassNames allowedClasses, std::string archiverName);

    struct State;
    void open(const Value& archive, ClassNames allowedClasses, std::string archiverName);
    const Value* find(std::string_view key) const;
    Value decodeUid(uint64_t uid, std::string_view where);
    Value decodeEntry(uint64_t uid);
    Value decodeStandard(uint64_t uid, const Dictionary& fields, const std::string& className);
    Value decodeArray(uint64_t uid, const Dictionary& fields, const std::string& className);
    Value decodeDictionary(uint64_t uid, const Dictionary& fields, const std::string& className);
    Value decodeBoxedGeometry(uint64_t uid, const Dictionary& fields);
    const Array* references(
        uint64_t uid, const Dictionary& fields, const std::string& className, const char* key, bool& ok);
    Value decodeCoding(uint64_t uid, const Dictionary& fields, const std::string& className);
    const std::string* className(uint64_t uid, const Dictionary& fields);
    Value decodeRoot(Error* error);
    void failWrongClass(std::string_view key, const Object& object, const Class& expected);

    std::unique_ptr<State> d_;
};

} // namespace plat
