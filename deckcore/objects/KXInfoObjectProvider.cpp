/*
 * Keeps catalogues of info objects, with one shared provider per class name in a process-wide map.
 * A provider is made on the first request and enters the map once its filling steps have run. Its
 * objects stand in an ordered list, and named ones also in a lookup by name. Registering and
 * unregistering touch only the list and post notifications, while addNamedInfoObject fills both
 * and posts none.
 */
#include "deckcore/objects/KXInfoObjectProvider.h"

#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXInfoObjectProvider, "KXInfoObjectProvider",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXInfoObjectProvider(); }); })

namespace {
std::map<std::string, plat::Ref<KXInfoObjectProvider>>& sharedProviders()
{
    // Allocated once and not deleted, so the map stays valid while static objects are destroyed at
    // exit.
    static auto* providers = new std::map<std::string, plat::Ref<KXInfoObjectProvider>>();
    return *providers;
}
} // namespace

KXInfoObjectProvider* KXInfoObjectProvider::sharedProviderOfClass(const plat::Class& providerClass)
{
    auto& providers = sharedProviders();
    auto it = providers.find(providerClass.name());
    if (it != providers.end()) return it->second.get();
    plat::Ref<KXInfoObjectProvider> provider = plat::objectCast<KXInfoObjectProvider>(providerClass.make());
    if (!provider) return nullptr;
    plat::Ref<KXInfoObject> sample = provider->makeInfoObject(std::nullopt, {});
    // The key is asked of a sample object, since it belongs to the info object and not to the
    // provider. Without a sample this step is skipped, but addCustomInfo still runs.
    if (sample) provider->initWithFileName(sample->providerKey());
    provider->addCustomInfo();
    // Stored last, so the filling steps must not ask for the shared provider of the same class:
    // they would not find this one and would start another.
    providers[providerClass.name()] = provider;
    return provider.get();
}

KXInfoObjectProvider::ScopedSharedProvider::ScopedSharedProvider(
    const plat::Class& providerClass, KXInfoObjectProvider* provider)
    : className_(providerClass.name())
{
    auto& providers = sharedProviders();
    if (auto it = providers.find(className_); it != providers.end()) previous_ = it->second;
    // Each scope puts back what it found, so nested scopes for one class must end in reverse
    // order.
    providers[className_] = provider;
}

KXInfoObjectProvider::ScopedSharedProvider::~ScopedSharedProvider()
{
    auto& providers = sharedProviders();
    // With no earlier provider the entry is erased: a null left in the map would count as found,
    // and sharedProviderOfClass would return it instead of making a provider.
    if (previous_)
        providers[className_] = previous_;
    else
        providers.erase(className_);
}

plat::Ref<KXInfoObject> KXInfoObjectProvider::makeInfoObject(
    std::optional<std::string> title, const plat::Value& info) const
{
    return plat::make<KXInfoObject>(std::move(title), info);
}

// Reading the property lists and folders comes with the catalogues; until then a catalogue is
// what its subclass puts in.
void KXInfoObjectProvider::initWithFileName(const std::string&) { }
void KXInfoObjectProvider::initWithPropertyList(const plat::Value&) { }
void KXInfoObjectProvider::addCustomInfo() { }
void KXInfoObjectProvider::addCustomInfoAtPath(const std::string&) { }
void KXInfoObjectProvider::addCustomInfoFile(const std::string&) { }

KXInfoObject* KXInfoObjectProvider::namedObject(const std::string& name) const
{
    auto it = namedObjects_.find(name);
    return it == namedObjects_.end() ? nullptr : it->second.get();
}

std::optional<std::string> KXInfoObjectProvider::nameOfInfoObject(const KXInfoObject* object) const
{
    // Compares by identity, not with isEqual; an object with several names gives the first one
    // met.
    for (const auto& [name, entry] : namedObjects_)
        if (entry.get() == object) return name;
    return std::nullopt;
}

plat::Ref<KXInfoObject> KXInfoObjectProvider::registeredInfoObject(KXInfoObject* object)
{
    if (!object) return nullptr;
    // An equal entry wins over the new object, which is then neither added nor announced.
    for (const auto& entry : objects_)
        if (entry.get() == object || entry->isEqual(object)) return entry;
    objects_.emplace_back(object);
    plat::NotificationCenter::defaultCenter().postNotificationName(KXInfoObjectProviderDidAddItemNotification, object);
    return object;
}

void KXInfoObjectProvider::unregisterInfoObject(KXInfoObject* object)
{
    auto it = std::find_if(
        objects_.begin(), objects_.end(), [&](const plat::Ref<KXInfoObject>& e) { return e.get() == object; });
    if (it == objects_.end()) return;
    // Keeps the object alive through the erase, as the list may hold the last reference.
    plat::Ref<KXInfoObject> keep = object;
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXInfoObjectProviderWillRemoveItemNotification, object);
    objects_.erase(std::find_if(
        objects_.begin(), objects_.end(), [&](const plat::Ref<KXInfoObject>& e) { return e.get() == object; }));
}

void KXInfoObjectProvider::addNamedInfoObject(const std::string& name, KXInfoObject* object, bool first)
{
    if (!object) return;
    // The catalogue counts as an owner itself: another owner's retain and release take the count
    // from 1 to 2 and back, and the object stays registered.
    object->retainOwnerCount();
    namedObjects_[name] = object;
    if (first)
        objects_.insert(objects_.begin(), plat::Ref<KXInfoObject>(object));
    else
        objects_.emplace_back(object);
}
