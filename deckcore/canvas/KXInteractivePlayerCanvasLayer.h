// The player's interactive canvas layer: a named-sublayers layer whose only sublayer is the
// interaction layer (KXInteractiveObjectsLayer), enabled by default. The player's root canvas
// layer (KXPlayerRootCanvasLayer.h) enables this layer while the card is played interactively.
#pragma once

#include "deckcore/canvas/KXNamedSublayersCanvasLayer.h"

class KXInteractiveObjectsLayer;

// The interaction layer's identifier.
inline constexpr const char* KXInteractiveObjectsLayerIdentifier = "KXInteractiveObjectsLayer";

class KXInteractivePlayerCanvasLayer : public KXNamedSublayersCanvasLayer {
    QUOR_OBJECT(KXInteractivePlayerCanvasLayer, KXNamedSublayersCanvasLayer)
public:
    // The only way to make this layer: the supported identifiers, the defaults, the factory.
    KXInteractivePlayerCanvasLayer();

    static const std::vector<std::string>& classSupportedIdentifiers();
    // The identifier of the one sublayer to the class of that sublayer.
    static SublayerFactory classSublayerFactory();

    // The interaction layer, made (and kept aside if not enabled) on first request.
    KXInteractiveObjectsLayer* interactiveObjectsLayer();

protected:
    ~KXInteractivePlayerCanvasLayer() override = default;
};
