#include "deckcore/animation/KXAnimationController.h"

#include "deckcore/animation/KXAnimation.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXNode.h"

QUOR_DEFINE_CLASS(KXAnimationController, "KXAnimationController")

KXAnimationController::KXAnimationController() = default;
KXAnimationController::~KXAnimationController() = default;

plat::Ref<KXAnimation> KXAnimationController::startAnimationForActingObject(KXAnimation*, plat::Object*) { return {}; }

plat::Ref<KXAnimation> KXAnimationController::prepareToStartAnimationForActingObject(KXAnimation*, plat::Object*)
{
    return {};
}

plat::Ref<KXAnimation> KXAnimationController::startAnimationWithoutCopyingAnimatedObject(KXAnimation*) { return {}; }
void KXAnimationController::stopAnimation(KXAnimation*) { }
void KXAnimationController::stopAllPlayingAnimations() { }
void KXAnimationController::pauseAllPlayingAnimations() { }
void KXAnimationController::resumeAllPlayingAnimations() { }
bool KXAnimationController::isPlayingAnimationWithUID(const KXUID*) const { return false; }
std::vector<plat::Ref<KXAnimation>> KXAnimationController::playingAnimations() const { return {}; }
KXAnimation* KXAnimationController::playingAnimationAnimatingObject(const plat::Object*) const { return nullptr; }
void KXAnimationController::beginContiniousPlayAnimationActionsStarting() { }
void KXAnimationController::endContiniousPlayAnimationActionsStarting() { }
void KXAnimationController::presentationIsStarting() { }
void KXAnimationController::prepareForTryItAnimation(KXAnimation*) { }
void KXAnimationController::cleanUpAfterTryIt() { }
void KXAnimationController::addAllShowFirstFrameAnimatedObjectsToCard(bool, bool, bool) { }

const std::vector<plat::Ref<KXNode>>& KXAnimationController::temporaryAnimationsObjects()
{
    return temporaryAnimationsObjects_;
}

void KXAnimationController::removeAllTemporaryObjects() { }
void KXAnimationController::removeAllTemporaryButAnimationsObjects() { }
void KXAnimationController::removeTemporaryObjects(const std::vector<plat::Ref<KXNode>>&) { }
void KXAnimationController::animationPlaybackDidEnd(const plat::Notification&) { }
void KXAnimationController::animationDirectionDidChange(const plat::Notification&) { }
