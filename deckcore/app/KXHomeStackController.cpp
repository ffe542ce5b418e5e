#include "deckcore/app/KXHomeStackController.h"

#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/foundation/UserDefaults.h"

QUOR_DEFINE_CLASS(KXHomeStackController, "KXHomeStackController")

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

std::string KXHomeStackController::defaultHomeStackURL() const
{
    std::optional<std::string> path = KXPathsProvider::sharedPathsProvider()->defaultHomeStackPath();
    return path && !path->empty() ? KXFileURLWithPath(*path) : std::string();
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

void KXHomeStackController::updateDefaultCardIndexUsingCurrentCard(KXCard* card)
{
    auto* stack = card ? plat::objectCast<KXStack>(card->quorParent()) : nullptr;
    auto* document = stack ? dynamic_cast<KXDocument*>(stack->support()) : nullptr;
    if (!document || document->filePath().empty()) return;
    const std::string home = homeStackURL();
    if (home.empty() || home != document->filePath()) return;
    const size_t index = stack->indexOfQuorChild(card);
    if (index < stack->quorCount()) defaultCardIndex_ = uint32_t(index);
}
