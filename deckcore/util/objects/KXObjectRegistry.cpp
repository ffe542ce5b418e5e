/*
 * Makes objects by name from constructors kept in a storage that the caller passes in. Each lookup
 * or listing runs `callRegistrations` before it reads the map, so registrars that joined the
 * storage get to add their names first. The functions are static and hold no state themselves; a
 * null storage makes them do nothing or answer an empty result.
 */
#include "deckcore/util/objects/KXObjectRegistry.h"

#include "platform/runtime/Class.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXObjectConstructor, "KXObjectConstructor")
QUOR_DEFINE_CLASS(KXObjectRegistrar, "KXObjectRegistrar")
QUOR_DEFINE_CLASS(KXObjectRegistryItem, "KXObjectRegistryItem")
QUOR_DEFINE_CLASS(KXObjectRegistry, "KXObjectRegistry")

namespace {

class KXFunctionObjectConstructor : public KXObjectConstructor {
    QUOR_OBJECT(KXFunctionObjectConstructor, KXObjectConstructor)
public:
    explicit KXFunctionObjectConstructor(std::function<plat::Ref<plat::Object>(const std::string&)> make)
        : make_(std::move(make))
    {
    }
    // Calling an empty `std::function` throws, so a constructor built without a function answers
    // null instead.
    plat::Ref<plat::Object> objectWithName(const std::string& name) override { return make_ ? make_(name) : nullptr; }

protected:
    ~KXFunctionObjectConstructor() override = default;

private:
    std::function<plat::Ref<plat::Object>(const std::string&)> make_;
};

} // namespace

QUOR_DEFINE_CLASS(KXFunctionObjectConstructor, "KXFunctionObjectConstructor")

plat::Ref<KXObjectConstructor> KXObjectConstructor::withFunction(
    std::function<plat::Ref<plat::Object>(const std::string&)> make)
{
    return plat::make<KXFunctionObjectConstructor>(std::move(make));
}

plat::Ref<KXObjectRegistryItem> KXObjectRegistryItem::itemWithConstructorAttributes(
    KXObjectConstructor* constructor, plat::Dictionary attributes)
{
    auto item = plat::make<KXObjectRegistryItem>();
    item->constructor_ = constructor;
    item->attributes_ = std::move(attributes);
    return item;
}

bool KXObjectRegistryItem::bellowsOneOfCategories(const std::vector<std::string>& categories) const
{
    // An empty list means no filter, so even an item without any categories passes.
    if (categories.empty()) return true;
    const plat::Value* own = attributes_.find(KXObjectCategoriesKey);
    if (!own || !own->isArray()) return false;
    // One shared string is enough: an item in "blur" and "color" matches the list "color", "edge"
    // on its second category. Entries that are not strings are skipped.
    for (const plat::Value& category : own->asArray())
        if (category.isString()
            && std::find(categories.begin(), categories.end(), category.asString()) != categories.end())
            return true;
    return false;
}

plat::Ref<plat::Object> KXObjectRegistry::objectWithName(KXObjectRegistryStorage* storage, const std::string& name)
{
    if (!storage) return nullptr;
    callRegistrations(storage);
    auto found = storage->registryMap.find(name);
    // `registerObjectName` accepts a null constructor, so a name can be in the map and still have
    // nothing to make it; that counts as not found.
    if (found == storage->registryMap.end() || !found->second->constructor()) return nullptr;
    return found->second->constructor()->objectWithName(name);
}

std::vector<std::string> KXObjectRegistry::objectNames(KXObjectRegistryStorage* storage)
{
    return objectNamesInCategories(storage, nullptr);
}

std::vector<std::string> KXObjectRegistry::objectNamesInCategory(
    KXObjectRegistryStorage* storage, const std::string& category)
{
    // The empty string becomes a null list, meaning no filter. Passed on as a list of one empty
    // string, it would match just the items that carry an empty category.
    if (category.empty()) return objectNamesInCategories(storage, nullptr);
    std::vector<std::string> categories { category };
    return objectNamesInCategories(storage, &categories);
}

std::vector<std::string> KXObjectRegistry::objectNamesInCategories(
    KXObjectRegistryStorage* storage, const std::vector<std::string>* categories)
{
    std::vector<std::string> names;
    if (!storage) return names;
    callRegistrations(storage);
    for (const auto& [name, item] : storage->registryMap)
        if (!categories || item->bellowsOneOfCategories(*categories)) names.push_back(name);
    return names;
}

void KXObjectRegistry::registerRegistrar(KXObjectRegistryStorage* storage, KXObjectRegistrar* registrar)
{
    if (!storage || !registrar) return;
    // Registrars are compared by identity, so joining twice leaves one entry and one call per
    // pass.
    for (const plat::WeakRef<KXObjectRegistrar>& known : storage->registrars)
        if (known.get() == registrar) return;
    storage->registrars.emplace_back(registrar);
}

void KXObjectRegistry::registerObjectName(KXObjectRegistryStorage* storage, const std::string& name,
    KXObjectConstructor* constructor, plat::Dictionary classAttributes)
{
    if (!storage) return;
    // The whole item is replaced, attributes included; nothing is merged from an earlier
    // registration of the name.
    storage->registryMap[name]
        = KXObjectRegistryItem::itemWithConstructorAttributes(constructor, std::move(classAttributes));
}

void KXObjectRegistry::callRegistrations(KXObjectRegistryStorage* storage)
{
    if (!storage) return;
    // A registrar may register further registrars: walk a copy.
    std::vector<plat::Ref<KXObjectRegistrar>> alive;
    // The strong references also keep each registrar alive until the loop below ends, even if its
    // owner lets go of it meanwhile.
    for (const plat::WeakRef<KXObjectRegistrar>& registrar : storage->registrars)
        if (plat::Ref<KXObjectRegistrar> strong = registrar.lock()) alive.push_back(strong);
    // A registrar that joins during this loop is not in the copy and is first called on the next
    // pass. Nothing here records who has already run: each query calls every live registrar again,
    // so `registerObjects` itself has to cope with repeats.
    for (const plat::Ref<KXObjectRegistrar>& registrar : alive) registrar->registerObjects();
}
