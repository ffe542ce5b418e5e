// The stack as an item of the player's interactive layer: a new flat item at every query.
#include "deckcore/canvas/KXInteractiveFlatObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/AutoreleasePool.h"

plat::Object* KXStack::queryNewQuorInterface(const plat::Protocol& interface)
{
    if (KXProtocolsEqual(&interface, &KXInteractivePlayerItem::protocol()))
        return plat::autoreleased(plat::make<KXInteractiveFlatObject>(this));
    return KXUserObject::queryNewQuorInterface(interface);
}
