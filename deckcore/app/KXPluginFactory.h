// A loader and registry of plug-ins: code bundles found in a folder by their extension, or
// classes registered directly. Each plug-in is kept as a record (a dictionary) holding one
// instance of the plug-in's principal class under "PluginInterface" and, for a bundle, the
// bundle under "PluginBundle". Of two bundles with the same identifier the higher version wins;
// the lower one's code is never loaded when the higher came first.
//
// Abstract: a concrete factory names its bundles' extensions and may narrow the interface test.
// Every bundle passes checkPluginBundle (KXPluginBundleCheck.h) and the bundle's own code checks
// before it loads; each refusal is logged on one line. Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <string>
#include <vector>

namespace plat {
class Bundle;
}

extern const char* const pluginBundleKey; // "PluginBundle"
extern const char* const pluginInterfaceKey; // "PluginInterface"

// The record's entries: the bundle (null for a registered class) and the instance.
plat::Bundle* quorPluginBundle(const plat::Dictionary& record);
plat::Object* pluginInterface(const plat::Dictionary& record);
void setQuorPluginBundle(plat::Dictionary& record, plat::Bundle* bundle);
void setQuorPluginInterface(plat::Dictionary& record, plat::Object* instance);

class KXPluginFactory : public plat::Object {
    QUOR_OBJECT(KXPluginFactory, plat::Object)
public:
    // The records, in registration order.
    const std::vector<plat::Dictionary>& plugins() const { return plugins_; }
    void setPlugins(std::vector<plat::Dictionary> plugins) { plugins_ = std::move(plugins); }

    // The path extensions (without the dot) of this factory's plug-in bundles.
    virtual std::vector<std::string> pluginExtensions() const = 0;
    // Whether a class may be a plug-in of this factory; the base asks only that it exists.
    virtual bool checkPluginInterface(const plat::Class* cls) const { return cls != nullptr; }

    // Adds a plug-in made from a class that passes the interface test; true when one was added.
    bool registerClass(const plat::Class* cls);
    // Offers a bundle, checked against its own folder as the plug-in folder. True when the
    // bundle, or a bundle of the same identifier at the same or a higher version, is registered
    // afterwards.
    bool registerPlugin(plat::Bundle* bundle);
    // Offers every entry of `folder` (one level, names in byte order) whose path extension, once
    // links are resolved, is one of `pluginExtensions`. Nothing is reported.
    void loadPluginsAtPath(const std::string& folder);
    // Drops a record: its instance is released first, then its bundle is asked to unload (code
    // that registered classes stays loaded). An index past the end does nothing.
    void removePluginAtIndex(size_t index);

protected:
    KXPluginFactory() = default;
    ~KXPluginFactory() override = default;

    // Asks a bundle that is no longer used to close its code (`plat::Bundle::unload`).
    virtual bool unloadPluginBundle(plat::Bundle& bundle);

private:
    // registerPlugin once the bundle passed the checks against `folder`.
    bool registerCheckedPlugin(plat::Bundle* bundle);

    std::vector<plat::Dictionary> plugins_;
};
