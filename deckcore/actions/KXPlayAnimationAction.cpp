/*
 * Defines the setter and destructor where KXAnimation is a complete type, since the header only
 * forward-declares what its references hold and release.
 */
#include "deckcore/actions/KXPlayAnimationAction.h"

#include "deckcore/animation/KXAnimation.h"

QUOR_DEFINE_CLASS(KXPlayAnimationAction, "KXPlayAnimationAction")

KXPlayAnimationAction::KXPlayAnimationAction() = default;
KXPlayAnimationAction::~KXPlayAnimationAction() = default;

void KXPlayAnimationAction::setAnimation(KXAnimation* animation) { animation_ = animation; }

void KXPlayAnimationAction::animationPlaybackDidEnd(const plat::Notification&) { }
