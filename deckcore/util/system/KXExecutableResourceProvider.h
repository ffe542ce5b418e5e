// The running program's texts and Info.plist values. Answers from the bundle set with
// `setExecutableBundle` (the standalone player sets its own at start), else from the main
// bundle, so that a program built on Deckcore supplies the "Alerts", "UndoManager" and other
// strings tables itself.
#pragma once

#include "platform/foundation/Bundle.h"
#include "platform/runtime/Class.h"

#include <atomic>
#include <string>

class KXExecutableResourceProvider : public plat::Object {
    QUOR_OBJECT(KXExecutableResourceProvider, plat::Object)
public:
    static KXExecutableResourceProvider* sharedInstance();

    // Bundles live for the whole process; null goes back to the main bundle.
    void setExecutableBundle(plat::Bundle* bundle) { bundle_.store(bundle, std::memory_order_release); }
    plat::Bundle* executableBundle() const;

    // The bundle's rule: a key missing from the table gives `value` when it is not empty,
    // else the key itself; an empty table name means the default table.
    std::string localizedStringForKeyValueTable(
        const std::string& key, const std::string& value, const std::string& table) const;
    // The Info.plist value, or null.
    plat::Value objectForInfoDictionaryKey(const std::string& key) const;

private:
    KXExecutableResourceProvider() = default;
    std::atomic<plat::Bundle*> bundle_ { nullptr };
};

// The text of `key` in the executable's "Alerts" table, else in the core's own, else the key
// itself: the titles, messages and buttons of the alerts the core shows.
std::string KXAlertsText(const std::string& key);
// A text of the "Export" table (features an export cannot carry), the same way.
std::string KXExportText(const std::string& key);
