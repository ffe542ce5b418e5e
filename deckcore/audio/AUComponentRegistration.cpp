// Registering the components of the program's own component bundles. A bundle's code is loaded
// through plat::Bundle (which refuses code that others could have changed); its Info.plist names
// the entry function and the descriptions.
#include "deckcore/audio/AUComponentRegistration.h"

#include "platform/audio/Components.h"
#include "platform/foundation/Bundle.h"

#include <cstdio>

using namespace plat;

namespace {

// Removes every registration matching `description`; false when one of them has open instances
// and stays.
bool unregisterMatching(const ComponentDescription& description)
{
    bool all = true;
    for (Component c : findComponents(description))
        if (unregisterComponent(c) != 0) all = false;
    return all;
}

// 0xFFFFFFFF selects every description; any other mask all of them when it has the bit 2,
// none otherwise.
bool maskSelects(uint32_t mask) { return mask == 0xFFFFFFFFu || (mask & 2); }

// -114 when the bundle's code cannot be loaded (the walk stops), else 0.
OSStatus registerBundle(const std::string& path, uint32_t mask, const std::string& entryName)
{
    Bundle* bundle = Bundle::bundleWithPath(path);
    if (!bundle || !bundle->loadExecutable()) return kNothingErr;
    const ComponentBundleInfo info = readComponentBundleInfo(*bundle);
    if (info.entryName.empty()) return 0;
    if (!entryName.empty() && entryName != info.entryName) return 0;
    auto entry = reinterpret_cast<ComponentRoutine>(bundle->symbolNamed(info.entryName));
    if (!entry) {
        std::fprintf(stderr, "Component bundle %s: no entry function \"%s\"\n", path.c_str(), info.entryName.c_str());
        return 0;
    }
    if (!maskSelects(mask)) return 0;
    for (const ComponentDescription& d : info.descriptions) {
        unregisterMatching(d);
        const Component c = registerComponent(d, entry);
        if (c != Component::none) setDefaultComponent(c, 7);
    }
    return 0;
}

// Unregisters what the bundle describes and closes its code; the code stays while a component
// of it still has open instances, since its registration stays too.
OSStatus unregisterBundle(const std::string& path)
{
    Bundle* bundle = Bundle::bundleWithPath(path);
    if (!bundle) return kNothingErr;
    bool all = true;
    for (const ComponentDescription& d : readComponentBundleInfo(*bundle).descriptions)
        if (!unregisterMatching(d)) all = false;
    if (all) bundle->unload();
    return 0;
}

} // namespace

OSStatus AURegisterComponentNamedAtURLWithVersion(
    const std::string& folder, uint32_t mask, const std::string& entryName)
{
    if (folder.empty()) return kNothingErr;
    const std::vector<std::string> bundles = componentBundlePathsInFolder(folder);
    if (bundles.empty()) return kNothingErr;
    if (!mask) mask = 2;
    for (const std::string& path : bundles)
        if (registerBundle(path, mask, entryName)) return kNothingErr;
    return 0;
}

OSStatus AURegisterComponentNamedAtURL(const std::string& folder, const std::string& entryName)
{
    return AURegisterComponentNamedAtURLWithVersion(folder, 0, entryName);
}

OSStatus AURegisterComponentNamedWithVersion(uint32_t mask, const std::string& entryName)
{
    if (entryName.empty()) AUUnregisterCustomComponents();
    if (!mask) mask = 2;
    AURegisterComponentNamedAtURLWithVersion(AUBuiltInPlugInsFolder(), mask, entryName);
    return AURegisterComponentNamedAtURLWithVersion(AUCustomPlugInsFolder(), mask, entryName);
}

OSStatus AURegisterComponentNamed(const std::string& entryName)
{
    return AURegisterComponentNamedWithVersion(0, entryName);
}

OSStatus AUUnregisterComponentsAtURL(const std::string& folder)
{
    if (folder.empty()) return kNothingErr;
    const std::vector<std::string> bundles = componentBundlePathsInFolder(folder);
    if (bundles.empty()) return kNothingErr;
    for (const std::string& path : bundles)
        if (unregisterBundle(path)) return kNothingErr;
    return 0;
}

OSStatus AUUnregisterCustomComponents()
{
    AUUnregisterComponentsAtURL(AUBuiltInPlugInsFolder());
    return AUUnregisterComponentsAtURL(AUCustomPlugInsFolder());
}

std::string AUBuiltInPlugInsFolder()
{
    Bundle* main = Bundle::mainBundle();
    if (!main) return {};
    // Beside the private frameworks: "Contents/PlugIns" of an application, else "PlugIns".
    std::string frameworks = main->privateFrameworksPath();
    return frameworks.substr(0, frameworks.size() - std::string("Frameworks").size()) + "PlugIns";
}

std::string AUCustomPlugInsFolder()
{
    Bundle* main = Bundle::mainBundle();
    return main ? main->resourcePath() + "/PlugIns" : std::string();
}
