/*
 * Finds where the process's home stack lives and remembers the answer, along with the index of the
 * card last noted in that stack. The location is resolved from the user defaults on first use,
 * with the default path as the fallback, and then served from a cache. Setting a location replaces
 * the cached one and, on request, the stored preference too, which is announced by a notification.
 * Other code reaches the one shared controller through a lookup function that is installed while
 * the program starts.
 */
#include "deckcore/app/KXHomeStackController.h"

#include "deckcore/app/KXApplicationController.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

QUOR_DEFINE_CLASS(KXHomeStackController, "KXHomeStackController")

namespace {
// The actions and the player reach the process's home stack through its interface.
[[maybe_unused]] const bool homeStackInstalled = [] {
    // Only the function is registered during static initialization; the controller itself is made
    // when the lookup is first called.
    KXSetHomeStackLookup([]() -> KXHomeStack* { return KXHomeStackController::sharedHomeStackController(); });
    return true;
}();
} // namespace

const char* const KXHomeStackPathPreferencesKey = "KXHomeStackPathKey";
const char* const KXHomeStackURLDidChangeNotification = "KXHomeStackURLDidChangeNotification";

namespace {

// Where older versions kept the home stack, as a plain path.
constexpr const char* LegacyHomeStackPathKey = "KXHomeStackURL";

bool sameURL(const KXURL* a, const KXURL* b)
{
    // Two nulls are equal, and a null never equals a URL.
    if (!a || !b) return a == b;
    return a->isEqual(b);
}

} // namespace

KXHomeStackController* KXHomeStackController::sharedHomeStackController()
{
    static plat::Ref<KXHomeStackController> shared = plat::make<KXHomeStackController>();
    return shared.get();
}

bool KXHomeStackController::isHomeStackSupportedByCurrentEnvironment()
{
    auto* controller = plat::objectCast<KXApplicationController>(plat::DocumentController::sharedDocumentController());
    return controller && !controller->isStackTakeawayController();
}

plat::Ref<KXURL> KXHomeStackController::homeStackURL()
{
    // A null result is not remembered as an answer: while no location is found, each call looks
    // again.
    if (!tempHomeStackURL_) tempHomeStackURL_ = homeStackURLFromPreferences();
    return tempHomeStackURL_;
}

std::string KXHomeStackController::homeStackPath()
{
    plat::Ref<KXURL> url = homeStackURL();
    return url ? url->path() : std::string();
}

plat::Ref<KXURL> KXHomeStackController::homeStackURLFromPreferences() const
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    std::string path;
    // Three cases: a string is read as a URL and used only if it names a file; no value at all
    // lets the legacy path speak; a value of another type goes straight to the default. A stored
    // string therefore hides the legacy key even when it is not a file URL.
    const plat::Value stored = defaults->objectForKey(KXHomeStackPathPreferencesKey);
    if (stored.isString()) {
        plat::Ref<KXURL> url = KXURL::URLWithString(stored.asString());
        if (url->isFileURL()) path = url->path();
    } else if (stored.isNull()) {
        const plat::Value legacy = defaults->objectForKey(LegacyHomeStackPathKey);
        if (legacy.isString()) path = legacy.asString();
    }
    if (!path.empty()) {
        std::string base;
        if (plat::Bundle* main = plat::Bundle::mainBundle()) base = main->bundlePath();
        // A stored path for which no file is found is passed over in favour of the default, and
        // the preference itself is left as it is.
        if (std::optional<std::string> found = KXNavigationController::findFile(path, base))
            return KXURL::fileURLWithPath(*found);
    }
    return defaultHomeStackURL();
}

plat::Ref<KXURL> KXHomeStackController::defaultHomeStackURL() const
{
    std::optional<std::string> path = KXPathsProvider::sharedPathsProvider()->defaultHomeStackPath();
    return path && !path->empty() ? KXURL::fileURLWithPath(*path) : plat::Ref<KXURL>();
}

void KXHomeStackController::setHomeStackURLStoreInDefaults(KXURL* url, bool storeInDefaults)
{
    if (sameURL(url, homeStackURL().get())) {
        // The cache and the preference can differ. If a URL was first set without storing, setting
        // it again with storing matches the cache but not the preference, so it must go on and be
        // written.
        if (!storeInDefaults || sameURL(url, homeStackURLFromPreferences().get())) return;
    }
    if (storeInDefaults) {
        plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
        if (url)
            (void)defaults->setObjectForKey(plat::Value(url->absoluteString()), KXHomeStackPathPreferencesKey);
        else
            defaults->removeObjectForKey(KXHomeStackPathPreferencesKey);
        // Posted for stored changes only; a location set just for this process changes silently.
        plat::NotificationCenter::defaultCenter().postNotificationName(KXHomeStackURLDidChangeNotification, this);
    }
    // A null URL empties the cache, so the next homeStackURL resolves the location afresh.
    tempHomeStackURL_ = url;
}

void KXHomeStackController::resetHomeStackURL() { setHomeStackURL(defaultHomeStackURL().get()); }

void KXHomeStackController::updateDefaultCardIndexUsingCurrentCard(KXCard* card)
{
    auto* stack = card ? plat::objectCast<KXStack>(card->quorParent()) : nullptr;
    auto* document = stack ? dynamic_cast<KXDocument*>(stack->support()) : nullptr;
    // A document without a file has an empty path, and so does a missing home stack; without this
    // test the two would compare equal below.
    if (!document || document->filePath().empty()) return;
    if (homeStackPath() != document->filePath()) return;
    const size_t index = stack->indexOfQuorChild(card);
    // An index outside the stack's children leaves the earlier default card in place.
    if (index < stack->quorCount()) defaultCardIndex_ = uint32_t(index);
}
