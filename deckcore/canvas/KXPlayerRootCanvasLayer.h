// The root canvas layer of the player's card view. It supports one named sublayer, the
// interactive player canvas layer (which holds the interaction layer), and enables none by
// default: the card view enables it while it shows the card interactively in a window
// (`setEnabledSublayerIdentifiers` with the identifier's set) and disables it otherwise (with
// null, whose default set is empty). Its represented object is the card being played.
#pragma once

#include "deckcore/canvas/KXRootCanvasLayer.h"

class KXCard;
class KXInteractiveObjectsLayer;
class KXInteractivePlayerCanvasLayer;

inline constexpr const char* KXInteractivePlayerCanvasLayerIdentifier = "KXInteractivePlayerCanvasLayerIdentifier";

class KXPlayerRootCanvasLayer : public KXRootCanvasLayer {
    QUOR_OBJECT(KXPlayerRootCanvasLayer, KXRootCanvasLayer)
public:
    KXPlayerRootCanvasLayer();

    static const std::vector<std::string>& classSupportedIdentifiers();
    // The identifier of the one sublayer to the class of that sublayer.
    static SublayerFactory classSublayerFactory();

    // The interactive player canvas layer, made (kept aside, out of the tree) on first request.
    KXInteractivePlayerCanvasLayer* interactivePlayerCanvasLayer();
    // The interaction layer inside it.
    KXInteractiveObjectsLayer* interactiveObjectsLayer();

    // The card is the represented object. Both setters end in `setCard`, which subclasses that
    // follow card changes override alone.
    plat::Object* card() const { return representedObject(); }
    virtual void setCard(plat::Object* card);
    void setRepresentedObject(plat::Object* object) override { setCard(object); }

protected:
    ~KXPlayerRootCanvasLayer() override = default;
};
