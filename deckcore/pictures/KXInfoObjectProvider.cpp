/*
 * Loads a catalogue of info objects from a property list and a folder of extra files, and keeps
 * one shared provider per provider class. Entries sit in two collections: a map by name for
 * lookups, and an ordered list that also takes entries registered later. A provider is created on
 * first request, filled from its property list, then from its folder, and only then becomes the
 * shared one. Registering answers an equal listed entry where there is one; additions and removals
 * made by registering and unregistering are announced by notification.
 */
#include "deckcore/pictures/KXInfoObjectProvider.h"

#include "deckcore/pictures/KXSVGRepRecorder.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <gio/gio.h>
#include <memory>
#include <utility>

QUOR_DEFINE_CLASS(KXInfoObjectProvider, "KXInfoObjectProvider",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXInfoObjectProvider(); }); })

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using GOwned = std::unique_ptr<T, GObjectUnref>;

std::map<std::string, plat::Ref<KXInfoObjectProvider>>& sharedProviders()
{
    // Allocated once and never freed, so no provider is destroyed while other static objects go
    // down at exit.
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
    if (sample) provider->initWithFileName(sample->providerKey());
    provider->addCustomInfo();
    // Stored only after loading: code that asks for this class's shared provider during loading
    // would find none and start building another, so entries must not need their merged
    // description yet.
    providers[providerClass.name()] = provider;
    return provider.get();
}

// Puts `provider` in place of the class's shared one until destruction. Scopes for the same class
// must end in the reverse order of their creation, or an older provider is put back over a newer
// one. A null `provider` is stored as such, and the lookup then answers null instead of building
// one.
KXInfoObjectProvider::ScopedSharedProvider::ScopedSharedProvider(
    const plat::Class& providerClass, KXInfoObjectProvider* provider)
    : className_(providerClass.name())
{
    auto& providers = sharedProviders();
    if (auto it = providers.find(className_); it != providers.end()) previous_ = it->second;
    providers[className_] = provider;
}

KXInfoObjectProvider::ScopedSharedProvider::~ScopedSharedProvider()
{
    auto& providers = sharedProviders();
    // Without an earlier provider the slot is removed, not set to null, so the next request builds
    // the catalogue afresh.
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

void KXInfoObjectProvider::initWithFileName(const std::string& name)
{
    plat::Bundle* bundle = DeckcoreID::bundle();
    const std::string path = bundle && !name.empty() ? bundle->pathForResource(name, "plist") : std::string();
    initWithPropertyList(path.empty() ? plat::Value() : plat::PropertyList::readFile(path));
}

void KXInfoObjectProvider::initWithPropertyList(const plat::Value& propertyList)
{
    if (!propertyList.isDictionary()) return;
    const plat::Dictionary& list = propertyList.asDictionary();
    if (const plat::Value* defaults = list.find("Defaults"); defaults && defaults->isDictionary())
        defaults_ = *defaults;
    // Must be known before the entries are walked, since each name is compared with it: with
    // "DefaultItem" set to "b" and entries walked as a, b, c, the ordered list ends as b, a, c.
    if (const plat::Value* item = list.find("DefaultItem"); item && item->isString()) defaultItem_ = item->asString();
    const plat::Value* entries = list.find("List");
    if (!entries || !entries->isDictionary()) return;
    for (const auto& [name, description] : entries->asDictionary()) {
        plat::Ref<KXInfoObject> entry = makeInfoObject(std::nullopt, description);
        addNamedInfoObject(name, entry.get(), name == defaultItem_);
    }
}

void KXInfoObjectProvider::addCustomInfo()
{
    plat::Ref<KXInfoObject> sample = makeInfoObject(std::nullopt, {});
    plat::Bundle* bundle = DeckcoreID::bundle();
    // An empty key must stop here: the path would otherwise be the resource folder itself, and the
    // whole of it would be walked.
    if (!sample || sample->providerKey().empty() || !bundle || bundle->resourcePath().empty()) return;
    addCustomInfoAtPath(bundle->resourcePath() + "/" + sample->providerKey());
}

void KXInfoObjectProvider::addCustomInfoAtPath(const std::string& path)
{
    // Every file and folder below `path`, depth first, each folder's children in name order so
    // that the catalogue's order does not depend on the file system. Folders are walked with an
    // explicit list (a deep tree cannot exhaust the stack) and links are not followed (the walk
    // cannot loop or leave the folder); what cannot be read is skipped.
    if (path.empty()) return;
    std::vector<std::string> pending { path };
    bool root = true;
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        // The starting path itself is not offered, but the folders below it are, as well as the
        // files, so addCustomInfoFile must cope with both.
        if (!std::exchange(root, false)) addCustomInfoFile(current);
        GOwned<GFile> folder(g_file_new_for_path(current.c_str()));
        const GFileType type = g_file_query_file_type(folder.get(), G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr);
        if (type != G_FILE_TYPE_DIRECTORY) continue;
        GOwned<GFileEnumerator> children(
            g_file_enumerate_children(folder.get(), G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr));
        if (!children) continue;
        std::vector<std::string> names;
        for (;;) {
            GError* failure = nullptr;
            GOwned<GFileInfo> info(g_file_enumerator_next_file(children.get(), nullptr, &failure));
            if (!info) {
                if (failure) g_error_free(failure);
                break;
            }
            const char* name = g_file_info_get_name(info.get());
            const GFileType childType = g_file_info_get_file_type(info.get());
            if (name && *name && (childType == G_FILE_TYPE_REGULAR || childType == G_FILE_TYPE_DIRECTORY))
                names.emplace_back(name);
        }
        std::sort(names.begin(), names.end());
        const std::string prefix = current.ends_with('/') ? current : current + "/";
        // Pushed backwards because the last path pushed is taken first: for "a" and "b", "b" goes
        // in before "a", so "a" and everything below it are handled before "b".
        for (auto it = names.rbegin(); it != names.rend(); ++it) pending.push_back(prefix + *it);
    }
}

void KXInfoObjectProvider::addCustomInfoFile(const std::string&) { }

void KXInfoObjectProvider::addSVGInfoFile(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = fileName.rfind('.');
    // Takes only names with a lowercase "svg" ending and something before the dot: "arrow.svg"
    // becomes "arrow" and "a.b.svg" becomes "a.b", while ".svg" and "arrow.SVG" are skipped.
    if (dot == std::string::npos || dot == 0 || fileName.compare(dot + 1, std::string::npos, "svg") != 0) return;
    plat::Value representation = KXSVGRepRecorder::representationOfFile(path);
    if (!representation.isArray()) return;
    plat::Ref<KXInfoObject> entry
        = makeInfoObject(std::nullopt, plat::Value::dict({ { "extraSVGRep", std::move(representation) } }));
    addNamedInfoObject(fileName.substr(0, dot), entry.get());
}

KXInfoObject* KXInfoObjectProvider::namedObject(const std::string& name) const
{
    auto it = namedObjects_.find(name);
    return it == namedObjects_.end() ? nullptr : it->second.get();
}

std::optional<std::string> KXInfoObjectProvider::nameOfInfoObject(const KXInfoObject* object) const
{
    for (const auto& [name, entry] : namedObjects_)
        if (entry.get() == object) return name;
    return std::nullopt;
}

plat::Ref<KXInfoObject> KXInfoObjectProvider::registeredInfoObject(KXInfoObject* object)
{
    if (!object) return nullptr;
    for (const auto& entry : objects_)
        if (entry.get() == object || entry->isEqual(object)) return entry;
    // A new object joins only the ordered list: it gets no name and no owner count here, so it
    // leaves again when its last holder releases it.
    objects_.emplace_back(object);
    plat::NotificationCenter::defaultCenter().postNotificationName(KXInfoObjectProviderDidAddItemNotification, object);
    return object;
}

void KXInfoObjectProvider::unregisterInfoObject(KXInfoObject* object)
{
    auto it = std::find_if(
        objects_.begin(), objects_.end(), [&](const plat::Ref<KXInfoObject>& e) { return e.get() == object; });
    if (it == objects_.end()) return;
    // Keeps the object alive through the observers and the erase, since the list may hold its last
    // reference.
    plat::Ref<KXInfoObject> keep = object;
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXInfoObjectProviderWillRemoveItemNotification, object);
    // An observer may have changed the list meanwhile: look the entry up again.
    it = std::find_if(
        objects_.begin(), objects_.end(), [&](const plat::Ref<KXInfoObject>& e) { return e.get() == object; });
    if (it != objects_.end()) objects_.erase(it);
}

void KXInfoObjectProvider::addNamedInfoObject(const std::string& name, KXInfoObject* object, bool first)
{
    if (!object) return;
    // The catalogue's own count: a holder takes a fresh entry from 1 to 2 and back to 1, and that
    // release does not unregister it, because the count was not below 2.
    object->retainOwnerCount();
    namedObjects_[name] = object;
    if (first)
        objects_.insert(objects_.begin(), plat::Ref<KXInfoObject>(object));
    else
        objects_.emplace_back(object);
}
