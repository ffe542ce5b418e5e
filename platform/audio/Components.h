// The process's registry of components, where the original had its Component Manager: code
// registers an entry function under a description (type, subtype, manufacturer, flags), others
// find components by description and open instances of them, and calls reach the instance
// through its entry function. Nothing outside the process sees the registry, and nothing is
// registered at start: GStreamer's own registry cannot unregister or replace a factory, which
// registering bundles anew needs.
//
// Registering, unregistering, finding and opening are safe from any thread; the calls of one
// instance are its opener's business.
#pragma once

#include "platform/audio/AudioFormats.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class Bundle;

// Fields 0 in a description looked for match anything; the flags are compared under the mask.
struct ComponentDescription {
    OSType componentType = 0;
    OSType componentSubType = 0;
    OSType componentManufacturer = 0;
    uint32_t componentFlags = 0;
    uint32_t componentFlagsMask = 0;
    bool operator==(const ComponentDescription&) const = default;
};

// A registered component: a number that stays unique for the process (0 is none), so that a
// stale one is refused rather than followed.
enum class Component : uint64_t { none = 0 };
// An open instance; good until it is closed.
struct ComponentInstanceRecord;
using ComponentInstance = ComponentInstanceRecord*;

// Selectors every entry function answers; the component's own calls use selectors from 0 up.
enum : int16_t {
    kComponentOpenSelect = -1, // `instance` is new: set its storage
    kComponentCloseSelect = -2, // free the storage
    kComponentCanDoSelect = -3, // `arguments` points at the int16_t selector asked about
    kComponentVersionSelect = -4,
};

struct ComponentParameters {
    int16_t what = 0;
    ComponentInstance instance = nullptr;
    void* arguments = nullptr;
};

extern "C" {
// A component's entry: the call and the instance's storage (null at open). Bundles name theirs
// by its C name.
typedef OSStatus (*ComponentRoutine)(ComponentParameters* parameters, void* storage);
}

// SetDefaultComponent's flags: the component goes ahead of others that match it apart from its
// flags, its manufacturer or its subtype.
enum : int16_t {
    kDefaultComponentIdentical = 0,
    kDefaultComponentAnyFlags = 1,
    kDefaultComponentAnyManufacturer = 2,
    kDefaultComponentAnySubType = 4,
};

// Registers `routine` under `description` (its mask is ignored) and answers the component, or
// none for a null routine or an empty type. `name` is for descriptions only.
Component registerComponent(
    const ComponentDescription& description, ComponentRoutine routine, const std::string& name = {});
// Removes a registration: 0; kInvalidComponentIDErr for none or an unknown one;
// kValidInstancesExistErr while instances of it are open (it stays).
OSStatus unregisterComponent(Component component);
// The next component after `after` (none: from the first) in search order that matches
// `looking`; none when there is no more.
Component findNextComponent(Component after, const ComponentDescription& looking);
// Every registered component matching `looking`, in search order.
std::vector<Component> findComponents(const ComponentDescription& looking);
uint32_t countComponents(const ComponentDescription& looking);
// The description it was registered with; false for an unknown component.
bool getComponentInfo(Component component, ComponentDescription& description, std::string* name = nullptr);
// Moves the component ahead of those it competes with (see the flags): 0 or kInvalidComponentIDErr.
OSStatus setDefaultComponent(Component component, int16_t flags);

// Opens an instance: the entry is called with kComponentOpenSelect; its failure closes the
// instance again and is answered.
OSStatus openComponent(Component component, ComponentInstance& instance);
// The first component of that type and subtype (0: any) in search order, opened; null when
// there is none or it fails to open.
ComponentInstance openDefaultComponent(OSType type, OSType subtype);
// Calls the entry with kComponentCloseSelect and frees the instance; its answer is answered.
OSStatus closeComponent(ComponentInstance instance);

void setComponentInstanceStorage(ComponentInstance instance, void* storage);
void* getComponentInstanceStorage(ComponentInstance instance);
Component componentOfInstance(ComponentInstance instance);
// Calls the instance's entry with a selector of the component's own and its arguments.
OSStatus callComponent(ComponentInstance instance, int16_t selector, void* arguments);

// What a component bundle's Info.plist says of its components, where the original kept them as
// resources: "QuorComponentEntry", the C name of the entry function, and "QuorComponents", an
// array of dictionaries with "type", "subtype" and "manufacturer" (four characters each) and
// optionally "flags" and "flagsMask" (integers). Entries that are not such dictionaries are
// skipped (logged); at most 256 are read.
struct ComponentBundleInfo {
    std::string entryName;
    std::vector<ComponentDescription> descriptions;
};
inline constexpr size_t kMaxComponentsPerBundle = 256;
ComponentBundleInfo readComponentBundleInfo(const Bundle& bundle);
// The same from an Info.plist's dictionary (what the bundle reads).
ComponentBundleInfo componentBundleInfoFromPropertyList(const Value& infoDictionary);
// The component bundles (folders ending ".component") directly inside `folder`, sorted by
// name; empty when the folder cannot be read.
std::vector<std::string> componentBundlePathsInFolder(const std::string& folder);

} // namespace plat
