// First cut of the stack's share of playing: the poster card; temporary objects are to come.
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"

KXCard* KXStack::posterCard() const
{
    auto* self = const_cast<KXStack*>(this);
    return self->quorCount() ? plat::objectCast<KXCard>(self->quorChildAtIndex(0)) : nullptr;
}

void KXStack::registerTemporaryObject(KXNode*) { }
void KXStack::unregisterTemporaryObject(KXNode*) { }
std::vector<KXNode*> KXStack::temporaryObjects() const { return {}; }
void KXStack::removeAllTemporaryObjects() { }
void KXStack::removeAllTemporaryObjectsForCard(KXCard*) { }
