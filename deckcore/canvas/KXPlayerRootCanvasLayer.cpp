#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"

#include "deckcore/canvas/KXInteractivePlayerCanvasLayer.h"

QUOR_DEFINE_CLASS(KXPlayerRootCanvasLayer, "KXPlayerRootCanvasLayer")

const std::vector<std::string>& KXPlayerRootCanvasLayer::classSupportedIdentifiers()
{
    static const std::vector<std::string> identifiers { KXInteractivePlayerCanvasLayerIdentifier };
    return identifiers;
}

KXNamedSublayersCanvasLayer::SublayerFactory KXPlayerRootCanvasLayer::classSublayerFactory()
{
    return { { KXInteractivePlayerCanvasLayerIdentifier, &KXInteractivePlayerCanvasLayer::classObject() } };
}

// No enabled identifiers: the root follows its defaults, which stay empty, so nothing is made
// until the card view enables the interactive layer or someone asks for it.
KXPlayerRootCanvasLayer::KXPlayerRootCanvasLayer()
    : KXRootCanvasLayer(classSupportedIdentifiers(), nullptr, classSublayerFactory())
{
}

KXInteractivePlayerCanvasLayer* KXPlayerRootCanvasLayer::interactivePlayerCanvasLayer()
{
    return plat::objectCast<KXInteractivePlayerCanvasLayer>(
        sublayerForIdentifier(KXInteractivePlayerCanvasLayerIdentifier));
}

KXInteractiveObjectsLayer* KXPlayerRootCanvasLayer::interactiveObjectsLayer()
{
    KXInteractivePlayerCanvasLayer* layer = interactivePlayerCanvasLayer();
    return layer ? layer->interactiveObjectsLayer() : nullptr;
}

// The base's setter, called by name, so that the class's own `setRepresentedObject` (which comes
// here) does not come round again.
void KXPlayerRootCanvasLayer::setCard(plat::Object* card) { KXRootCanvasLayer::setRepresentedObject(card); }
