/*
 * Keeps one process-wide function pointer and passes every trail question on to it, so a later
 * installation replaces the earlier one.
 */
#include "deckcore/render/KXAnimationTrails.h"

namespace {

KXAnimationTrailQuery& installedQuery()
{
    static KXAnimationTrailQuery query = nullptr;
    return query;
}

} // namespace

void KXSetAnimationTrailQuery(KXAnimationTrailQuery query) { installedQuery() = query; }

std::optional<bool> KXAnimatedObjectLeavesTrail(KXNode* object)
{
    KXAnimationTrailQuery query = installedQuery();
    return query ? query(object) : std::nullopt;
}
