#include "deckcore/actions/KXMergeableActions.h"

#include "platform/runtime/Format.h"

#include <unordered_map>

QUOR_DEFINE_PROTOCOL(KXMergeableAction, "KXMergeableAction")

namespace {

std::unordered_map<const plat::Class*, KXActionMerge>& installedMerges()
{
    static auto* merges = new std::unordered_map<const plat::Class*, KXActionMerge>();
    return *merges;
}

} // namespace

void KXSetActionMerge(const plat::Class& cls, KXActionMerge merge)
{
    if (merge)
        installedMerges()[&cls] = merge;
    else
        installedMerges().erase(&cls);
}

KXActionMerge KXActionMergeForClass(const plat::Class& cls)
{
    auto found = installedMerges().find(&cls);
    return found != installedMerges().end() ? found->second : nullptr;
}

void KXMergeActionUsingInstalledMerge(KXAction* receiver, KXAction* other, const std::vector<std::string>* replaced,
    const std::vector<std::string>& byPriority, KXUID* imageObject)
{
    if (!receiver || !other) return;
    if (KXActionMerge merge = KXActionMergeForClass(receiver->isa())) {
        merge(receiver, other, replaced, byPriority, imageObject);
        return;
    }
    plat::logFormat("No merge folds a %@ into another one: the image object keeps the first as it was.",
        { receiver->actionType() });
}
