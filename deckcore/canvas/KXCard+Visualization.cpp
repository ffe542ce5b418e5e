/*
 * Answers a card's request for an interface by building a new adaptor that matches it: a plain or
 * an editor visualization, or a flat interactive object for the player. Other protocols are left
 * to the superclass.
 */
#include "deckcore/canvas/KXInteractiveFlatObject.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/render/KXGroupVisualizations.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/AutoreleasePool.h"

plat::Object* KXCard::queryNewQuorInterface(const plat::Protocol& interface)
{
    // One class serves both protocols of the pair, so the requested one is passed to its
    // constructor.
    for (const plat::Protocol* plain : { &KXVisualization::protocol(), &KXPlayerVisualization::protocol() })
        if (KXProtocolsEqual(&interface, plain))
            return plat::autoreleased(plat::make<KXCardVisualization>(this, &interface));
    for (const plat::Protocol* editor :
        { &KXEditorVisualization::protocol(), &KXObjectListPaletteVisualization::protocol() })
        if (KXProtocolsEqual(&interface, editor))
            return plat::autoreleased(plat::make<KXCardEditorVisualization>(this, &interface));
    // In the player a press on bare card area hits the card itself.
    if (KXProtocolsEqual(&interface, &KXInteractivePlayerItem::protocol()))
        return plat::autoreleased(plat::make<KXInteractiveFlatObject>(this));
    return KXVisualUserObject::queryNewQuorInterface(interface);
}
