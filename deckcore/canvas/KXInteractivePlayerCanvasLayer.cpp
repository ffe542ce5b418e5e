/*
 * Sets up a named-sublayers layer that knows a single sublayer. The constructor hands the base
 * class the list of identifiers and the map from identifier to class, and the accessor later looks
 * the sublayer up by that same identifier.
 */
#include "deckcore/canvas/KXInteractivePlayerCanvasLayer.h"

#include "deckcore/canvas/KXInteractiveObjectsLayer.h"

QUOR_DEFINE_CLASS(KXInteractivePlayerCanvasLayer, "KXInteractivePlayerCanvasLayer")

const std::vector<std::string>& KXInteractivePlayerCanvasLayer::classSupportedIdentifiers()
{
    // Being a function-local static, the list is ready when the constructor passes it to the base,
    // and the returned reference stays valid.
    static const std::vector<std::string> identifiers { KXInteractiveObjectsLayerIdentifier };
    return identifiers;
}

KXNamedSublayersCanvasLayer::SublayerFactory KXInteractivePlayerCanvasLayer::classSublayerFactory()
{
    return { { KXInteractiveObjectsLayerIdentifier, &KXInteractiveObjectsLayer::classObject() } };
}

KXInteractivePlayerCanvasLayer::KXInteractivePlayerCanvasLayer()
    : KXNamedSublayersCanvasLayer(classSupportedIdentifiers(), nullptr, classSublayerFactory())
{
    // Following the defaults, the interaction layer is made and enabled here.
    const auto& supported = classSupportedIdentifiers();
    // Every supported identifier becomes a default, so one added to the list would be enabled at
    // once too.
    setDefaultSublayerIdentifiers(IdentifierSet(supported.begin(), supported.end()));
}

KXInteractiveObjectsLayer* KXInteractivePlayerCanvasLayer::interactiveObjectsLayer()
{
    return plat::objectCast<KXInteractiveObjectsLayer>(sublayerForIdentifier(KXInteractiveObjectsLayerIdentifier));
}
