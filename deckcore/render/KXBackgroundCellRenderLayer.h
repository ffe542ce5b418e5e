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

#include <string>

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
    // Observers of the button: a type or interactive-highlight change makes the textured view
    // load its images again on the next drawing.
    void systemButtonTypeChanged();
    void interactiveHighlightChanged();
    // Sets the nine images of `view` for `buttonType` (the textured kind also its tiling).
    virtual void setUpResourcesForViewForButtonType(KXTexturedView* view, const std::string& buttonType);
    // The gray level N that the tint's whiteness maps to (0.2 → 0.68, 0.9 → 0.74).
    static double grayLevelForTintWhiteness(double whiteness);
    // Whether the face is drawn pressed (see above).
    bool isHighlighted();

protected:
    ~KXBackgroundCellRenderLayer() override = default;
    bool backgroundViewResourcesValid_ = false;
};

class KXBackgroundCellRenderLayerInEditor : public KXBackgroundCellRenderLayer {
    QUOR_OBJECT(KXBackgroundCellRenderLayerInEditor, KXBackgroundCellRenderLayer)
public:
    using KXBackgroundCellRenderLayer::KXBackgroundCellRenderLayer;

protected:
    ~KXBackgroundCellRenderLayerInEditor() override = default;
};
