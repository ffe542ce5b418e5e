// The two root classes of canvas-layer trees: a root with named sublayers (the card-object view
// of the player, and the player's root) and a root with a plain list of sublayers. Both adopt
// KXCanvasRootLayer, which is what makes their instances roots (KXCanvasRootLayerMixin.h).
#pragma once

#include "deckcore/canvas/KXNamedSublayersCanvasLayer.h"

class KXRootCanvasLayer : public KXNamedSublayersCanvasLayer {
    QUOR_OBJECT(KXRootCanvasLayer, KXNamedSublayersCanvasLayer)
public:
    KXRootCanvasLayer()
        : KXNamedSublayersCanvasLayer(Role::Root, {}, nullptr, {})
    {
    }
    KXRootCanvasLayer(
        std::vector<std::string> supported, const IdentifierSet* enabled = nullptr, SublayerFactory factory = {})
        : KXNamedSublayersCanvasLayer(Role::Root, std::move(supported), enabled, std::move(factory))
    {
    }

protected:
    ~KXRootCanvasLayer() override = default;
};

class KXGenericRootCanvasLayer : public KXCompositeCanvasLayer {
    QUOR_OBJECT(KXGenericRootCanvasLayer, KXCompositeCanvasLayer)
public:
    KXGenericRootCanvasLayer()
        : KXCompositeCanvasLayer(Role::Root)
    {
    }

protected:
    ~KXGenericRootCanvasLayer() override = default;
};
