// Property-list coding of objects: every stored object of the system (nodes, node data, units,
// actions, media items, colours, settings...) writes itself as a dictionary of the keys its class
// lists, plus "EXClassName", and is made again from such a dictionary.
//
// A class takes part by deriving from the interface EXKeyValueCoding (and adopting its
// descriptor in its class record, which also marks it as storable: only such classes are made
// from a stored dictionary). Values move through key-value coding, so a class stores a key by
// registering a property of that name in its class record:
//
//   class KXThing : public plat::Object, public EXKeyValueCoding {
//       QUOR_OBJECT(KXThing, plat::Object)
//   public:
//       std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
//       {
//           return {"name", "parts-EXConformedCollection"};
//       }
//       ...
//   };
//   QUOR_DEFINE_CLASS(KXThing, "KXThing", [](plat::Class& c) {
//       c.adopt(EXKeyValueCoding::protocol());
//       c.property("name", &KXThing::name, &KXThing::setName);
//       c.key<KXThing>("parts", ...);
//   })
//
// A class of the platform layer, which cannot derive from the interface, takes part in one of two
// ways, both set up by the core when its library loads:
//   - when its stored form is its keys, as above, the core registers a coding of the class
//     (EXRegisterPlatformClassCoding): an object of the interface that answers the hooks for
//     every object of the class (so they cannot depend on the object), while the keys are
//     properties the core adds to the class record (plat::Class::extend);
//   - when its stored form is its own, by adopting the descriptor and registering the methods
//     "extraDictionaryRepresentationWithCodingContext:" (answers its stored dictionary) and
//     "initWithExtraDictionary:codingContext:" (answers the object made from one) in its class
//     record.
//
// A key may carry one marker suffix that says how its value is stored: "-EXUseArchiver" and
// "-EXUseKeyedArchiver" (archive data), "-EXConformedCollection" (a collection of stored
// objects), "-EXMultiRepresentations" (a cross-platform dictionary beside an archive).
#pragma once

#include "deckcore/util/coding/EXCodingContext.h"
#include "platform/runtime/Class.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* EXClassNameKey = "EXClassName";
inline constexpr const char* EXInitializerKey = "EXInitializer";
inline constexpr const char* EXCodingVersionKey = "EXCodingVersion";
inline constexpr const char* EXCrossPlatformRepresentationKey = "cross-platform";
inline constexpr const char* EXMacRepresentationKey = "Mac";
inline constexpr const char* EXUseArchiverSuffix = "-EXUseArchiver";
inline constexpr const char* EXUseKeyedArchiverSuffix = "-EXUseKeyedArchiver";
inline constexpr const char* EXCollectionSuffix = "-EXConformedCollection";
inline constexpr const char* EXMultiRepresentationsSuffix = "-EXMultiRepresentations";

// The version of our archive format written into multi-representation keys ("Mac-%f-...").
// It grows whenever the archive form changes; an entry written by a newer format is read from
// its cross-platform representation instead.
inline constexpr double EXArchiveFormatVersion = 1.0;

class EXKeyValueCoding {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~EXKeyValueCoding() = default;

    // The keys (with markers) stored in this pass; subclasses add to their superclass's list.
    virtual std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const = 0;

    // MARK: Hooks, with their defaults

    // The class of this object when every object of exactly that class answers the same storing
    // keys in every pass of one operation, whatever its state and the pass's options: storing then
    // asks for the keys once per class and operation instead of once per object. Null (the
    // default) when the keys vary otherwise. Answering the class itself (not "my class") keeps a
    // subclass that lists keys of its own from inheriting the promise: its objects are asked.
    virtual const plat::Class* extraClassWithFixedStoringKeys() const { return nullptr; }

    // The keys accepted on loading; an empty list accepts every stored key.
    virtual std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
    {
        return keysForExtraStoringWithCodingContext(context);
    }
    // The class name written under "EXClassName"; empty means the class's registered name.
    virtual std::string extraClassNameForStoring() const { return {}; }
    // Whether a stored "EXInitializer" may make the object.
    virtual bool canHaveExtraInitializer() const { return true; }
    // Whether an existing value of this class may be loaded in place.
    virtual bool canBeExtraPostLoaded() const { return true; }
    // Runs when no stored initializer makes the object (the constructor already ran).
    virtual void extraInit() { }
    // 0 for plain objects; model objects (KXObject) answer the current document version.
    virtual float extraCodingVersion() const;
    // Optional hooks: answer false (nothing) when the class does not handle undefined keys.
    virtual bool setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key) { return false; }
    virtual std::optional<plat::Value> extraValueForUndefinedKey(const std::string& key) const { return std::nullopt; }
    // The whole stored dictionary of an object that keeps the form it was read in (one that
    // could not be read as its class): storing writes it as it is, keys and markers unchanged.
    // Nothing (the default) for objects stored from their keys.
    virtual std::optional<plat::Value> extraDictionaryKeptAsRead(const EXCodingContext*) const { return std::nullopt; }
};

// The interface of an object (its own, or the coding registered for its class or the nearest
// superclass that has one), or null when its class does not take part.
EXKeyValueCoding* EXKeyValueCodingOf(const plat::Object* object);

// Makes a class of the platform layer storable through `coding`, which lives as long as the
// process; adopts the interface's descriptor for the class. Objects of the class are then
// stored, loaded (in place too) and made exactly as objects that derive from the interface.
void EXRegisterPlatformClassCoding(const plat::Class& cls, EXKeyValueCoding& coding);

// Lets stored "EXInitializer" dictionaries name `selector` for `cls` (and its subclasses). Only
// listed initialisers run; each is a method of the class's method table taking 0 to 2 arguments.
void EXAllowExtraInitializer(plat::Class& cls, std::string_view selector);
bool EXIsExtraInitializerAllowed(const plat::Class& cls, std::string_view selector);

// Classes whose objects may be decoded from archive data found in stored files (beside the
// standard value classes).
void EXAllowArchivedClass(std::string_view className);

// MARK: Key builders (the string extensions)

std::string extraKeyForArchiving(std::string_view key);
std::string extraKeyForKeyedArchiving(std::string_view key);
std::string extraKeyForCollection(std::string_view key);
std::string extraKeyForMultiRepresentations(std::string_view key);
// The key without the first marker found ("-EXUseArchiver", "-EXUseKeyedArchiver",
// "-EXConformedCollection", "-EXMultiRepresentations" tried in that order).
std::string extraNormalizedKey(std::string_view key);
// Adds keys to a list of stored keys, each made once in its place: the lists of a class chain
// are made again for every object stored.
void extraAppendKeys(std::vector<std::string>& keys, std::initializer_list<std::string_view> more);

// MARK: Storing

// The stored dictionary of an object, or null when its class does not take part.
plat::Value extraDictionaryRepresentationWithCodingContext(const plat::Object* object, const EXCodingContext* context);
plat::Value extraDictionaryRepresentation(const plat::Object* object);
// The current value of a property by its normalized key ("EXClassName" answers the storing name).
plat::Value extraValueForKey(const plat::Object* object, const std::string& key);
std::string extraClassNameForStoring(const plat::Object* object);
// A value converted for storing: plainly, or by the marker of `key`.
plat::Value extraPlistValueWithCodingContext(const plat::Value& value, const EXCodingContext* context);
plat::Value extraPlistValue(const plat::Value& value);
plat::Value extraPlistValueWithKeyCodingContext(
    const plat::Value& value, std::string_view key, const EXCodingContext* context);

// MARK: Loading and creation

// Makes an object from a stored dictionary: of the class named by "EXClassName", else of
// `receiver`. Answers null for a name that names no storable class, and for a dictionary without
// a name when `receiver` does not take part in storing (nested loading sends creation to the
// root class); a null dictionary makes a new instance of `receiver` in its initial state.
plat::Ref<plat::Object> objectWithExtraDictionaryCodingContext(
    const plat::Class& receiver, const plat::Value& dictionary, const EXCodingContext* context);
plat::Ref<plat::Object> objectWithExtraDictionary(const plat::Class& receiver, const plat::Value& dictionary);
template <class T> plat::Ref<T> objectWithExtraDictionary(const plat::Value& dictionary)
{
    return plat::objectCast<T>(objectWithExtraDictionary(T::classObject(), dictionary));
}
// Initialises a freshly made object from a dictionary (stored initializer, then the keys).
// Answers the object to use (another one when an initializer replaced it) or null on failure.
plat::Ref<plat::Object> initWithExtraDictionaryCodingContext(
    plat::Object* object, const plat::Value& dictionary, const EXCodingContext* context);
// Loads the keys of a dictionary into an existing object.
void loadExtraDictionaryRepresentationWithCodingContext(
    plat::Object* object, const plat::Value& dictionary, const EXCodingContext* context);
void loadExtraDictionaryRepresentation(plat::Object* object, const plat::Value& dictionary);
// A new object made from the dictionary by creation sent to the object's class.
plat::Ref<plat::Object> reloadExtraDictionaryRepresentation(const plat::Object* object, const plat::Value& dictionary);
std::vector<std::string> keysForExtraLoadingWithCodingContext(
    const plat::Object* object, const EXCodingContext* context);
// Sets a property by its normalized key; "EXClassName" and "EXInitializer" are ignored.
void setExtraValueForKey(plat::Object* object, const plat::Value& value, const std::string& key);

// The number under "EXCodingVersion" of a stored dictionary as a float, 0 when absent.
float extraCodingVersion(const plat::Value& dictionary);

// The method a class registers when it overrides initialisation from a stored dictionary; its
// presence decides whether creation hands the pass's context on (see the source).
inline constexpr const char* EXInitWithExtraDictionarySelector = "initWithExtraDictionary:codingContext:";
