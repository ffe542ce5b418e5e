// A registry of named objects: a name is registered with a constructor (anything that makes a new
// object for a name) and class attributes, and `objectWithName` makes a new object of that name.
// Registrars fill the registry lazily: they join it when their family loads, and the first name
// query asks each to register its names (each registers once per process).
//
// A registry is a subclass that supplies its storage (`KXObjectRegistryStorage`: the map of names
// to items and the registrars, held weakly) and passes it to the operations below; without
// storage nothing is registered or found. A later registration of a name replaces the earlier one.
// Categories live in the class attributes under "KXObjectCategoriesKey" (an array of strings).
// Main thread only.
//
//   KXObjectRegistry::registerObjectName(storage, "Sepia", constructor, { { KXObjectCategoriesKey, ... } });
//   plat::Ref<plat::Object> made = KXObjectRegistry::objectWithName(storage, "Sepia");
#pragma once

#include "deckcore/util/objects/KXObject.h"
#include "platform/runtime/Value.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

inline constexpr const char* KXObjectCategoriesKey = "KXObjectCategoriesKey";

// What makes the registered objects: a new object for the name, or null.
class KXObjectConstructor : public KXObject {
    QUOR_OBJECT(KXObjectConstructor, KXObject)
public:
    virtual plat::Ref<plat::Object> objectWithName(const std::string& name) = 0;

    // A constructor that calls `make` with the name.
    static plat::Ref<KXObjectConstructor> withFunction(std::function<plat::Ref<plat::Object>(const std::string&)> make);

protected:
    ~KXObjectConstructor() override = default;
};

// A family of registered names: registers them when asked, once per process.
class KXObjectRegistrar : public KXObject {
    QUOR_OBJECT(KXObjectRegistrar, KXObject)
public:
    virtual void registerObjects() = 0;

protected:
    ~KXObjectRegistrar() override = default;
};

class KXObjectRegistryItem : public KXObject {
    QUOR_OBJECT(KXObjectRegistryItem, KXObject)
public:
    static plat::Ref<KXObjectRegistryItem> itemWithConstructorAttributes(
        KXObjectConstructor* constructor, plat::Dictionary attributes);

    KXObjectConstructor* constructor() const { return constructor_.get(); }
    void setConstructor(KXObjectConstructor* constructor) { constructor_ = constructor; }
    const plat::Dictionary& attributes() const { return attributes_; }
    void setAttributes(plat::Dictionary attributes) { attributes_ = std::move(attributes); }

    // True for an empty list; else whether one of the item's categories is in the list.
    bool bellowsOneOfCategories(const std::vector<std::string>& categories) const;

    KXObjectRegistryItem() = default;

protected:
    ~KXObjectRegistryItem() override = default;

private:
    plat::Ref<KXObjectConstructor> constructor_;
    plat::Dictionary attributes_;
};

struct KXObjectRegistryStorage {
    std::map<std::string, plat::Ref<KXObjectRegistryItem>> registryMap;
    std::vector<plat::WeakRef<KXObjectRegistrar>> registrars;
};

class KXObjectRegistry : public KXObject {
    QUOR_OBJECT(KXObjectRegistry, KXObject)
public:
    // The base registry's storage: none.
    static KXObjectRegistryStorage* sharedStorage() { return nullptr; }

    // A new object of the name, or null (registrations run first).
    static plat::Ref<plat::Object> objectWithName(KXObjectRegistryStorage* storage, const std::string& name);
    // Every registered name (registrations run first); order unspecified.
    static std::vector<std::string> objectNames(KXObjectRegistryStorage* storage);
    // An empty category names every registered name.
    static std::vector<std::string> objectNamesInCategory(
        KXObjectRegistryStorage* storage, const std::string& category);
    // Null or empty: every registered name; else those whose item belongs to one of them.
    static std::vector<std::string> objectNamesInCategories(
        KXObjectRegistryStorage* storage, const std::vector<std::string>* categories);
    static void registerRegistrar(KXObjectRegistryStorage* storage, KXObjectRegistrar* registrar);
    static void registerObjectName(KXObjectRegistryStorage* storage, const std::string& name,
        KXObjectConstructor* constructor, plat::Dictionary classAttributes);
    // Asks every registrar still alive to register.
    static void callRegistrations(KXObjectRegistryStorage* storage);

protected:
    ~KXObjectRegistry() override = default;
};
