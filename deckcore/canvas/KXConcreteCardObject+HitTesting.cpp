// The hit testers and the player item a card object hands out, and the interface answers that
// reach them. A card object tests by the rectangle its drawing covers, turned with the object;
// the kinds that draw pixels of their own (pictures, shapes) answer pixel testers instead. Every
// answer is a new tester (and a new item), so a view that sets up its hit testing again after a
// hit-tester change gets one that sees the change.
#include "deckcore/canvas/KXInteractiveCanvasItem.h"
#include "deckcore/canvas/KXUserObjectHitTesters.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/AutoreleasePool.h"

plat::Object* KXConcreteCardObject::queryDefaultHitTester()
{
    return plat::autoreleased(plat::make<KXVisualBoundsHitTester>(this));
}

plat::Object* KXConcreteCardObject::queryEditorHitTester()
{
    return plat::autoreleased(plat::make<KXVisualBoundsHitTester>(this, &KXEditorVisualization::protocol()));
}

plat::Object* KXConcreteCardObject::queryInteractivePlayerItem()
{
    return plat::autoreleased(plat::make<KXInteractiveCanvasItem>(this));
}

bool KXConcreteCardObject::queryNewHitTestingInterface(const plat::Protocol& interface, plat::Object** answer)
{
    using Query = plat::Object* (KXConcreteCardObject::*)();
    // In the order the interfaces are compared.
    static const std::pair<const plat::Protocol*, Query> queries[] = {
        { &KXUserObjectInteractiveHitTesting::protocol(), &KXConcreteCardObject::queryInteractiveHitTester },
        { &KXUserObjectEditorHitTesting::protocol(), &KXConcreteCardObject::queryEditorHitTester },
        { &KXInteractivePlayerItem::protocol(), &KXConcreteCardObject::queryInteractivePlayerItem },
        { &KXVectorGraphicObjectHitTesting::protocol(), &KXConcreteCardObject::queryVectorGraphicObjectHitTester },
        { &KXTextObjectHitTesting::protocol(), &KXConcreteCardObject::queryTextObjectHitTester },
        { &KXButtonObjectHitTesting::protocol(), &KXConcreteCardObject::queryButtonObjectHitTester },
        { &KXEffectObjectHitTesting::protocol(), &KXConcreteCardObject::queryEffectObjectHitTester },
        { &KXMovieObjectHitTesting::protocol(), &KXConcreteCardObject::queryMovieObjectHitTester },
        { &KXImageObjectHitTesting::protocol(), &KXConcreteCardObject::queryImageObjectHitTester },
        { &KXTextViewObjectHitTesting::protocol(), &KXConcreteCardObject::queryTextViewObjectHitTester },
        { &KXCameraObjectHitTesting::protocol(), &KXConcreteCardObject::queryCameraObjectHitTester },
        { &KXWebObjectHitTesting::protocol(), &KXConcreteCardObject::queryWebObjectHitTester },
        { &KXImageWellObjectHitTesting::protocol(), &KXConcreteCardObject::queryImageWellObjectHitTester },
        { &KXGroupBoxObjectHitTesting::protocol(), &KXConcreteCardObject::queryGroupBoxObjectHitTester },
        { &KXVectorBrushHitTesting::protocol(), &KXConcreteCardObject::queryVectorBrushHitTester },
    };
    for (const auto& [protocol, query] : queries)
        if (KXProtocolsEqual(&interface, protocol)) {
            *answer = (this->*query)();
            return true;
        }
    return false;
}

plat::Object* KXConcreteCardObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    plat::Object* answer = nullptr;
    if (queryNewHitTestingInterface(interface, &answer)) return answer;
    if (queryNewEffectInterface(interface, &answer)) return answer;
    return KXCardObject::queryNewQuorInterface(interface);
}
