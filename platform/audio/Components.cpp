// The registry: one list in search order under one lock. Entry functions are called outside the
// lock, so that a component may open others from its own open call.
#include "platform/audio/Components.h"

#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>

namespace plat {

// An open instance. It carries its own copy of the entry routine, so calls and the close go
// straight to the component without looking it up under the registry lock.
struct ComponentInstanceRecord {
    Component component = Component::none;
    ComponentRoutine routine = nullptr;
    void* storage = nullptr;
};

namespace {

// One registered component. `openInstances` rises in `openComponent` and falls when an open fails
// or the instance closes; while it is above zero the component can't be unregistered.
struct Registration {
    Component id;
    ComponentDescription description;
    ComponentRoutine routine;
    std::string name;
    uint32_t openInstances = 0;
};

// The position in `order` decides which match a search returns first. `lock` guards all three
// fields.
struct Registry {
    std::mutex lock;
    std::vector<Registration> order;
    // Ids only count up, so the id of an unregistered component never comes to mean a later one.
    uint64_t nextID = 1;

    // Call with `lock` held, and drop the pointer before releasing it: a registration, removal or
    // change of default moves the vector's elements.
    Registration* find(Component c)
    {
        for (auto& r : order)
            if (r.id == c) return &r;
        return nullptr;
    }
};

Registry& registry()
{
    // Allocated once and never deleted, so the registry still works for code that runs during
    // static destruction at exit.
    static auto* r = new Registry();
    return *r;
}

// A zero type, subtype or manufacturer in `looking` accepts any value. Flags are compared only in
// the bits of its mask: with flags 1 and mask 3, a component with flags 5 matches (5 & 3 = 1) and
// one with flags 3 doesn't. A zero mask accepts all flags.
bool matches(const ComponentDescription& have, const ComponentDescription& looking)
{
    if (looking.componentType && looking.componentType != have.componentType) return false;
    if (looking.componentSubType && looking.componentSubType != have.componentSubType) return false;
    if (looking.componentManufacturer && looking.componentManufacturer != have.componentManufacturer) return false;
    return (have.componentFlags & looking.componentFlagsMask) == (looking.componentFlags & looking.componentFlagsMask);
}

} // namespace

Component registerComponent(const ComponentDescription& description, ComponentRoutine routine, const std::string& name)
{
    // A zero type is refused because in a search it stands for any type.
    if (!routine || !description.componentType) return Component::none;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    Registration reg { Component(r.nextID++), description, routine, name, 0 };
    // The mask has a meaning only in what is searched for, so none is kept with the registration.
    reg.description.componentFlagsMask = 0;
    r.order.push_back(std::move(reg));
    return r.order.back().id;
}

OSStatus unregisterComponent(Component component)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it
        = std::find_if(r.order.begin(), r.order.end(), [&](const Registration& reg) { return reg.id == component; });
    if (component == Component::none || it == r.order.end()) return kInvalidComponentIDErr;
    // This also covers an open still in progress, which is counted before its entry routine runs.
    if (it->openInstances) return kValidInstancesExistErr;
    r.order.erase(it);
    return kAudioNoErr;
}

// The lock is held for one step only, so a walk made of repeated calls can skip or repeat
// components if the order changes in between. `findComponents` collects them all under a single
// lock.
Component findNextComponent(Component after, const ComponentDescription& looking)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.order.begin();
    if (after != Component::none) {
        it = std::find_if(r.order.begin(), r.order.end(), [&](const Registration& reg) { return reg.id == after; });
        // Once `after` has been unregistered its place is lost, and the walk ends here.
        if (it == r.order.end()) return Component::none;
        ++it;
    }
    for (; it != r.order.end(); ++it)
        if (matches(it->description, looking)) return it->id;
    return Component::none;
}

std::vector<Component> findComponents(const ComponentDescription& looking)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::vector<Component> found;
    for (auto& reg : r.order)
        if (matches(reg.description, looking)) found.push_back(reg.id);
    return found;
}

uint32_t countComponents(const ComponentDescription& looking) { return uint32_t(findComponents(looking).size()); }

bool getComponentInfo(Component component, ComponentDescription& description, std::string* name)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    Registration* reg = r.find(component);
    if (!reg) return false;
    description = reg->description;
    if (name) *name = reg->name;
    return true;
}

// Moves the component just ahead of the first one it competes with and leaves the others in their
// relative order. With A B C D, where only B competes with D, making D the default gives A D B C.
OSStatus setDefaultComponent(Component component, int16_t flags)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it
        = std::find_if(r.order.begin(), r.order.end(), [&](const Registration& reg) { return reg.id == component; });
    if (it == r.order.end()) return kInvalidComponentIDErr;
    const ComponentDescription& d = it->description;
    // The first registration it competes with: the same type and, unless the flags say any, the
    // same subtype, manufacturer and flags.
    auto competes = [&](const Registration& other) {
        const ComponentDescription& o = other.description;
        if (o.componentType != d.componentType) return false;
        if (!(flags & kDefaultComponentAnySubType) && o.componentSubType != d.componentSubType) return false;
        if (!(flags & kDefaultComponentAnyManufacturer) && o.componentManufacturer != d.componentManufacturer)
            return false;
        if (!(flags & kDefaultComponentAnyFlags) && o.componentFlags != d.componentFlags) return false;
        return true;
    };
    // The search stops at the component itself, so when no competitor stands before it, `first`
    // equals `it` and nothing moves.
    auto first = std::find_if(r.order.begin(), it, competes);
    if (first != it) std::rotate(first, it, it + 1);
    return kAudioNoErr;
}

OSStatus openComponent(Component component, ComponentInstance& instance)
{
    instance = nullptr;
    auto* record = new ComponentInstanceRecord();
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        Registration* reg = r.find(component);
        if (!reg) {
            delete record;
            return kInvalidComponentIDErr;
        }
        record->component = component;
        record->routine = reg->routine;
        // Counted before the lock is released, so the component can't be unregistered while its
        // open call runs.
        ++reg->openInstances;
    }
    ComponentParameters params { kComponentOpenSelect, record, nullptr };
    const OSStatus status = record->routine(&params, nullptr);
    // Any non-zero status fails the open. The record is freed without a close call, so the routine
    // has to release whatever it set up itself.
    if (status) {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        if (Registration* reg = r.find(component)) --reg->openInstances;
        delete record;
        return status;
    }
    instance = record;
    return kAudioNoErr;
}

// Tries only the first match: null means either that none was found or that its open call failed,
// and the status is dropped.
ComponentInstance openDefaultComponent(OSType type, OSType subtype)
{
    ComponentDescription looking;
    looking.componentType = type;
    looking.componentSubType = subtype;
    const Component c = findNextComponent(Component::none, looking);
    ComponentInstance instance = nullptr;
    if (c != Component::none) openComponent(c, instance);
    return instance;
}

// The instance is freed whatever status the close call returns, so it must not be used or closed
// again after a failure.
OSStatus closeComponent(ComponentInstance instance)
{
    if (!instance) return kInvalidComponentIDErr;
    ComponentParameters params { kComponentCloseSelect, instance, nullptr };
    const OSStatus status = instance->routine(&params, instance->storage);
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        if (Registration* reg = r.find(instance->component)) --reg->openInstances;
    }
    delete instance;
    return status;
}

void setComponentInstanceStorage(ComponentInstance instance, void* storage)
{
    if (instance) instance->storage = storage;
}

void* getComponentInstanceStorage(ComponentInstance instance) { return instance ? instance->storage : nullptr; }

Component componentOfInstance(ComponentInstance instance) { return instance ? instance->component : Component::none; }

OSStatus callComponent(ComponentInstance instance, int16_t selector, void* arguments)
{
    if (!instance) return kInvalidComponentIDErr;
    ComponentParameters params { selector, instance, arguments };
    // Runs without a lock, so calls made on one instance from several threads are not serialised
    // here.
    return instance->routine(&params, instance->storage);
}

namespace {

// Four characters (Mac Roman bytes as they stand) as a code; false for another length.
bool codeFromText(const Value& v, OSType& code)
{
    if (!v.isString() || v.asString().size() != 4) return false;
    const std::string& s = v.asString();
    // The first character lands in the highest byte: "aufx" gives 0x61756678. The cast to
    // `uint8_t` keeps bytes above 0x7F from being sign-extended over the others.
    code = uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
    return true;
}

} // namespace

ComponentBundleInfo componentBundleInfoFromPropertyList(const Value& info)
{
    ComponentBundleInfo answer;
    if (!info.isDictionary()) return answer;
    if (const Value& entry = info["QuorComponentEntry"]; entry.isString()) answer.entryName = entry.asString();
    const Value& list = info["QuorComponents"];
    // The limit counts accepted descriptions; malformed entries are reported, skipped and don't
    // use it up.
    for (size_t i = 0; i < list.count() && answer.descriptions.size() < kMaxComponentsPerBundle; ++i) {
        const Value& item = list[i];
        ComponentDescription d;
        if (!item.isDictionary() || !codeFromText(item["type"], d.componentType)
            || !codeFromText(item["subtype"], d.componentSubType)
            || !codeFromText(item["manufacturer"], d.componentManufacturer) || !d.componentType) {
            std::fprintf(stderr, "Component bundle: entry %zu of \"QuorComponents\" is no component description\n", i);
            continue;
        }
        if (item["flags"].isNumber()) d.componentFlags = uint32_t(item["flags"].asUnsigned());
        if (item["flagsMask"].isNumber()) d.componentFlagsMask = uint32_t(item["flagsMask"].asUnsigned());
        answer.descriptions.push_back(d);
    }
    return answer;
}

ComponentBundleInfo readComponentBundleInfo(const Bundle& bundle)
{
    return componentBundleInfoFromPropertyList(Value(bundle.infoDictionary()));
}

std::vector<std::string> componentBundlePathsInFolder(const std::string& folder)
{
    std::vector<std::string> paths;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return paths;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // ".component" is 10 characters long, so a longer name is needed to have something before
        // the suffix.
        if (name.size() <= 10 || !name.ends_with(".component")) continue;
        const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
        struct stat st { };
        // `stat` follows symbolic links, so a link to a bundle folder counts as well.
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) paths.push_back(path);
    }
    ::closedir(dir);
    // `readdir` promises no order; sorting makes the result the same on each run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace plat
