/*
 * Keeps plug-in records and controls how they come and go. Bundles arrive one at a time or from a
 * folder scan, and both ways run checkPluginBundle before registerCheckedPlugin, which settles
 * versions, loads the code, tests the principal class and makes one instance. Classes registered
 * directly skip the bundle steps. Removal runs in reverse: the instance is released before its
 * code is unloaded.
 */
#include "deckcore/app/KXPluginFactory.h"

#include "deckcore/app/KXPluginBundleCheck.h"
#include "deckcore/app/NSBundle+NSBundleSupportVersionComparison.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <filesystem>

QUOR_DEFINE_CLASS(KXPluginFactory, "KXPluginFactory")

const char* const pluginBundleKey = "PluginBundle";
const char* const pluginInterfaceKey = "PluginInterface";

plat::Bundle* quorPluginBundle(const plat::Dictionary& record)
{
    return record[pluginBundleKey].asObject<plat::Bundle>();
}

plat::Object* pluginInterface(const plat::Dictionary& record) { return record[pluginInterfaceKey].asObject(); }

// Null removes the entry, so a record without a bundle simply lacks the key.
void setQuorPluginBundle(plat::Dictionary& record, plat::Bundle* bundle)
{
    if (bundle)
        record.set(pluginBundleKey, plat::Value(bundle));
    else
        record.remove(pluginBundleKey);
}

void setQuorPluginInterface(plat::Dictionary& record, plat::Object* instance)
{
    if (instance)
        record.set(pluginInterfaceKey, plat::Value(instance));
    else
        record.remove(pluginInterfaceKey);
}

// The record gets no bundle entry, so removing it later unloads no code, and the identifier search
// in registerCheckedPlugin passes over it.
bool KXPluginFactory::registerClass(const plat::Class* cls)
{
    if (!checkPluginInterface(cls)) return false;
    plat::Ref<plat::Object> instance = cls->make();
    if (!instance) return false;
    plat::Dictionary record;
    setQuorPluginInterface(record, instance.get());
    plugins_.push_back(std::move(record));
    return true;
}

bool KXPluginFactory::registerPlugin(plat::Bundle* bundle)
{
    if (!bundle) return false;
    // The check returns a refusal, so a value here means failure. It has logged the reason
    // already.
    if (checkPluginBundle(plat::filepath::parent(bundle->bundlePath()), bundle->bundlePath())) return false;
    return registerCheckedPlugin(bundle);
}

bool KXPluginFactory::registerCheckedPlugin(plat::Bundle* bundle)
{
    // A bundle of the same identifier: the higher version stays, and a lower one offered after
    // it is never loaded.
    const std::string identifier = bundle->bundleIdentifier();
    // Bundles without an identifier are not compared with others, as there is nothing to match
    // them by.
    for (size_t i = 0; !identifier.empty() && i < plugins_.size(); ++i) {
        plat::Bundle* registered = quorPluginBundle(plugins_[i]);
        if (!registered || registered->bundleIdentifier() != identifier) continue;
        // Ascending means the offered bundle is newer. With 1.0 registered, an offered 1.1
        // replaces it; an offered 1.0 or 0.9 returns true here, before its code is loaded.
        if (quorCompareVersionWithVersionOfBundle(*registered, *bundle) != KXComparisonResult::Ascending) return true;
        removePluginAtIndex(i);
        // The removal shifted the later records down, so the loop must not go on with this index.
        break;
    }

    if (!bundle->loadExecutable()) return false; // the bundle logged why
    const plat::Class* principal = bundle->principalClass();
    // The code is loaded by the time this is used, so refusing also asks for it to be unloaded.
    auto refuse = [&](const std::string& reason) {
        plat::log("Plug-in " + bundle->bundlePath() + " is refused: " + reason);
        if (bundle->isLoaded()) unloadPluginBundle(*bundle);
        return false;
    };
    if (!principal) return refuse("no class of its \"NSPrincipalClass\" is registered");
    if (!checkPluginInterface(principal))
        return refuse("its class " + principal->name() + " is not a plug-in of this kind");
    plat::Ref<plat::Object> instance = principal->make();
    if (!instance) {
        plat::log(
            "Plug-in " + bundle->bundlePath() + " is refused: its class " + principal->name() + " made no instance");
        return false;
    }
    plat::Dictionary record;
    setQuorPluginBundle(record, bundle);
    setQuorPluginInterface(record, instance.get());
    plugins_.push_back(std::move(record));
    return true;
}

void KXPluginFactory::loadPluginsAtPath(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code forms nothing is thrown: a folder that cannot be opened gives no names,
    // and an error on the way ends the scan with those found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified; sorting makes the registration order, and so the order of
    // plugins_, repeatable.
    std::sort(names.begin(), names.end());

    const std::vector<std::string> extensions = pluginExtensions();
    for (const std::string& name : names) {
        const std::string path = plat::filepath::appending(folder, name);
        std::error_code ignored;
        // A dangling link gives an empty path and is skipped. The extension is then taken from the
        // target, so a link's own name does not matter.
        const std::string resolved = fs::canonical(path, ignored).string();
        if (resolved.empty()) continue;
        const std::string extension = plat::filepath::extension(resolved);
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
        // Gets the path as found in the folder and resolves it itself, so a link leading out of
        // the folder is refused.
        if (checkPluginBundle(folder, path)) continue;
        if (plat::Bundle* bundle = plat::Bundle::bundleWithPath(resolved)) registerCheckedPlugin(bundle);
    }
}

void KXPluginFactory::removePluginAtIndex(size_t index)
{
    if (index >= plugins_.size()) return;
    // The record may hold the last reference to the bundle, so this one keeps it alive past the
    // erase for the unload below.
    plat::Ref<plat::Bundle> bundle(quorPluginBundle(plugins_[index]));
    // The instance goes first: its code must still be there when it ends.
    plugins_.erase(plugins_.begin() + std::ptrdiff_t(index));
    if (bundle && bundle->isLoaded()) unloadPluginBundle(*bundle);
}

bool KXPluginFactory::unloadPluginBundle(plat::Bundle& bundle) { return bundle.unload(); }
