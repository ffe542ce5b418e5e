/*
 * Answers the running program's texts and Info.plist values from a chosen bundle, or from the main
 * bundle while none is chosen. The two text functions add a second source: they look the key up in
 * Deckcore's own table and hand that text over as the default value.
 */
#include "deckcore/util/system/KXExecutableResourceProvider.h"

#include "deckcore/util/system/DeckcoreID.h"

QUOR_DEFINE_CLASS(KXExecutableResourceProvider, "KXExecutableResourceProvider")

KXExecutableResourceProvider* KXExecutableResourceProvider::sharedInstance()
{
    static KXExecutableResourceProvider* shared = new KXExecutableResourceProvider();
    return shared;
}

plat::Bundle* KXExecutableResourceProvider::executableBundle() const
{
    // This acquire load pairs with the release store in setExecutableBundle.
    plat::Bundle* chosen = bundle_.load(std::memory_order_acquire);
    return chosen ? chosen : plat::Bundle::mainBundle();
}

std::string KXExecutableResourceProvider::localizedStringForKeyValueTable(
    const std::string& key, const std::string& value, const std::string& table) const
{
    plat::Bundle* bundle = executableBundle();
    if (!bundle) return value.empty() ? key : value;
    return bundle->localizedStringForKey(key, value, table);
}

plat::Value KXExecutableResourceProvider::objectForInfoDictionaryKey(const std::string& key) const
{
    plat::Bundle* bundle = executableBundle();
    return bundle ? bundle->objectForInfoDictionaryKey(key) : plat::Value();
}

std::string KXAlertsText(const std::string& key)
{
    // The program's table first; the core's own text of the key where the program gives none.
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        key, DeckcoreID::localizedStringFromTable(key, "Alerts"), "Alerts");
}

std::string KXExportText(const std::string& key)
{
    // The core's text is looked up first but used only as the default. If both tables lack the
    // key, that default is already the key itself.
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        key, DeckcoreID::localizedStringFromTable(key, "Export"), "Export");
}
