// The web element object: a piece of HTML written by the author, shown by an off-screen page
// (deckcore/web/KXWebRenderer.h). The code and the refresh rate live in its "Web Element Unit"
// (KXWebElementNodeUnit), served as KXWebElementAttributes. The player draws snapshots of the live
// page and, while the object is active under the mouse, puts the page's view on the card
// (KXInteractiveWebObject); the editor and the object list show the preview taken when the page
// finished loading, or a "Loading..." placeholder (KXWebObjectVisualization.h).
//
// The exchange XML carries only what the base object writes. Main thread only.
#pragma once

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"

class KXWebObject : public KXConcreteCardObject,
                    public KXDefaultSizeSubattributes,
                    public KXGeometryBehaviorSubattributes {
    QUOR_OBJECT(KXWebObject, KXConcreteCardObject)
public:
    KXWebObject() = default;

    // Size, geometry, resizing and geometry behaviour, show and hide transition, web element.
    plat::Dictionary defaultUnitClassNames() const override;

    plat::Size defaultSize() const override { return { 320, 240 }; }
    // The exchange element of a web element carries no local part: no title, no picture.
    void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement&, plat::Object*) override { }
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return true; }
    bool canScaleHorizontally() const override { return true; }
    bool canScaleVertically() const override { return true; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return false; }
    bool canRotate() const override { return false; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }
    bool canBeRotatable() override { return false; }
    bool canBeResizable() override { return false; }
    bool canBeDraggable() override { return false; }

    // The live visualization for the card and the player, the preview one for the editor and the
    // object list.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    // A new KXInteractiveWebObject.
    plat::Object* queryInteractivePlayerItem() override;
    // "KXHTML5UnsupportedFeatureWebObject" of the "Export" table.
    std::string HTML5UnsupportedFunctionalityDescription() override;

protected:
    ~KXWebObject() override = default;
};
