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
    plat::Value value = plat::UserDefaults::standardUserDefaults()->objectForKey(HomeStackURLKey);
    return value.isString() ? value.asString() : std::string();
}

void KXHomeStackController::setHomeStackURL(const std::string& path)
{
    (void)plat::UserDefaults::standardUserDefaults()->setObjectForKey(plat::Value(path), HomeStackURLKey);
}
