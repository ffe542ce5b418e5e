#include "deckcore/app/KXHomeStackController.h"

#include "platform/foundation/UserDefaults.h"

QUOR_DEFINE_CLASS(KXHomeStackController, "KXHomeStackController")
QUOR_DEFINE_CLASS(KXDefaultSavePanelAccessoryViewController, "KXDefaultSavePanelAccessoryViewController")

namespace {
constexpr const char* HomeStackURLKey = "KXHomeStackURL";
}

KXHomeStackController* KXHomeStackController::sharedHomeStackController()
{
    static plat::Ref<KXHomeStackController> shared = plat::make<KXHomeStackController>();
    return shared.get();
}

std::string KXHomeStackController::homeStackURL() const
{
    if (sessionPath_) return *sessionPath_;
    plat::Value value = plat::UserDefaults::standardUserDefaults()->objectForKey(HomeStackURLKey);
    return value.isString() ? value.asString() : std::string();
}

void KXHomeStackController::setHomeStackURLStoreInDefaults(const std::string& path, bool storeInDefaults)
{
    if (!storeInDefaults) {
        sessionPath_ = path;
        return;
    }
    sessionPath_.reset();
    (void)plat::UserDefaults::standardUserDefaults()->setObjectForKey(plat::Value(path), HomeStackURLKey);
}
