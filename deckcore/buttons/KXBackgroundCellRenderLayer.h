// The face of a system-style button: the nine-part images of the regular, default, drop-shadow
// rectangle and textured kinds, tinted with the button's tint, and the drawn rectangles of the
// rectangle kind and of the old-style kinds, pressed when highlighted.
//
// Image sets (KXButtonFaceImageNames.h) are loaded once per process; the regular kind draws the
// "RB_" set and the drop-shadow rectangle kind the "SB_" set, the default kind "BB_"; the textured
// kind takes its parts from the custom-button design of its icon media (KXCustomButtonsSharedProvider).
// The faces are drawn at device resolution (the context's scale removed, the view sized to the
// object rounded up). Tinted drawing: the face is drawn into a bitmap cleared to zero, its gray
// levels mapped onto the tint (colorizeByMappingGray, N from the tint's whiteness), then drawn; a
// bitmap over 32,768 pixels a side is refused (one log line, no face). Highlighted: pressed while
// the button is highlighted in the player with hasHighlight (not drop-off-only), or while the
// special-access highlight is on; the rectangle kind's pressed fill is (0.45139, 0.707755,
// 0.927602) under the blue tint and (0.569, 0.592, 0.624) under graphite. The reused views are
// configured in full on every drawing. Always cached.
//
// The editor variant draws nothing for a button hidden in the editor.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"
#include "platform/graphics/Color.h"

#include <string>

class KXAttributeNotification;
class KXButtonObjectAttributes;
class KXCardObjectAttributes;
class KXGeometryAttributes;
class KXOldstyleButtonBackgroundView;
class KXTexturedView;
namespace plat {
class View;
} // namespace plat

class KXBackgroundCellRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXBackgroundCellRenderLayer, KXGenericRenderLayer)
public:
    // Null unless the object answers KXGeometryAttributes, KXButtonObjectAttributes,
    // KXCardObjectAttributes and KXSystemButtonInteractiveModeAttributes.
    static plat::Ref<KXBackgroundCellRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);
    explicit KXBackgroundCellRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    KXButtonObjectAttributes* buttonAttributes() const;
    // Observers of the button: a type, highlight or icon change (the icon media names a textured
    // button's design) makes the textured view load its images again on the next drawing.
    void systemButtonTypeChanged(KXAttributeNotification* notification = nullptr);
    void interactiveHighlightChanged(KXAttributeNotification* notification = nullptr);
    // Sets the nine images of `view` for `buttonType` (the textured kind also its tiling).
    virtual void setUpResourcesForViewForButtonType(KXTexturedView* view, const std::string& buttonType);
    // The gray level N that the tint's whiteness maps to (0.2 → 0.68, 0.9 → 0.74).
    static double grayLevelForTintWhiteness(double whiteness);
    // Whether the face is drawn pressed (see above).
    bool isHighlighted();

    // How the next drawing paints the face: the view configured for the button's kind and state
    // (sized to the object rounded up), whether it is drawn directly or through the tint mapping,
    // and the mapping's gray level and colour. Null view for a button without a system background
    // or size.
    struct FacePlan {
        plat::View* view = nullptr;
        bool direct = true;
        bool highlighted = false;
        bool darkensTexture = false;
        double grayLevel = 0.5;
        plat::Ref<plat::Color> mappedColor;
    };
    FacePlan prepareFace();

    bool isEmpty() override { return false; }
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

protected:
    ~KXBackgroundCellRenderLayer() override;
    bool backgroundViewResourcesValid_ = false;

private:
    plat::Size objectSize() const;
    plat::Ref<plat::Object> geometryAttributes_;
    plat::Ref<plat::Object> buttonAttributes_;
    plat::Ref<plat::Object> cardObjectAttributes_;
    plat::Object* highlightingInterface_ = nullptr;
    plat::Ref<KXTexturedView> backgroundView_;
    plat::Ref<KXOldstyleButtonBackgroundView> oldStyleBackgroundView_;
};

class KXBackgroundCellRenderLayerInEditor : public KXBackgroundCellRenderLayer {
    QUOR_OBJECT(KXBackgroundCellRenderLayerInEditor, KXBackgroundCellRenderLayer)
public:
    using KXBackgroundCellRenderLayer::KXBackgroundCellRenderLayer;
    static plat::Ref<KXBackgroundCellRenderLayerInEditor> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    bool isEmpty() override;
    bool requiresTransparencyLayer() override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

protected:
    ~KXBackgroundCellRenderLayerInEditor() override = default;
};
