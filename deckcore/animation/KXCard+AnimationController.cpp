// The card's animation controller as its own class, for the player, the editor and the animation
// kind itself; the card and the floors below the animation kind use its interface.
#include "deckcore/animation/KXAnimationController.h"
#include "deckcore/model/KXCard.h"

KXAnimationController* KXCard::animationController()
{
    animationControllerInterface();
    return plat::objectCast<KXAnimationController>(animationController_.get());
}
