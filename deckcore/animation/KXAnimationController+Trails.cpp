// The trails of animated objects as the views draw them: a child of a card leaves one while the
// leg of the animation playing it says so (the going leg unless the animation suppresses trails).
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationController.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/render/KXAnimationTrails.h"

namespace {

std::optional<bool> animatedObjectLeavesTrail(KXNode* object)
{
    auto* card = object ? plat::objectCast<KXCard>(object->quorParent()) : nullptr;
    KXAnimation* animation = card ? card->animationController()->playingAnimationAnimatingObject(object) : nullptr;
    if (!animation) return std::nullopt;
    const KXAnimationOptions* options = animation->options();
    return (!animation->suppressDontErase() && animation->isGoing() && options->dontEraseGoing())
        || (animation->isReturning() && options->dontEraseReturning());
}

[[maybe_unused]] const bool installed = [] {
    KXSetAnimationTrailQuery(animatedObjectLeavesTrail);
    return true;
}();

} // namespace
