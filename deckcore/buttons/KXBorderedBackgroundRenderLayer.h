// The shape-style background of a button: its fill clipped to the border path, then its border.
//
// Placement (one for drawing, hit testing and the silhouette): the path's bounds B are centred in
// the object's frame W × H, translated by ((W − B.w)/2 − B.x, (H − B.h)/2 − B.y), then flipped
// (y down) about the frame's middle. Caching: forced, or a fill that is not a solid KXColor (a
// solid fill is redrawn each time). Borders: a freehand area's is stroked centred on the path, the
// others inside at double width under a clip; an invisible button's border in the editor is a
// dashed white and black line with round joins. The player variant draws the border only while
// the card shows shape borders (showsBorderInPlayer) and, while pressed with a highlight, a
// highlight in colorForControlTint(currentControlTint()) at 0.5.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"
#include "platform/graphics/BezierPath.h"

#include <string>

class KXBackgroundAttributes;
class KXButtonObjectAttributes;
class KXButtonObjectBorderAttributes;
class KXButtonObjectShapeBackgroundAttributes;
class KXCardObjectAttributes;
class KXGeometryAttributes;
class KXGraphics;

class KXBorderedBackgroundRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXBorderedBackgroundRenderLayer, KXGenericRenderLayer)
public:
    // Null unless the object answers KXBackgroundAttributes, KXButtonObjectBorderAttributes,
    // KXGeometryAttributes, KXButtonObjectAttributes and KXCardObjectAttributes.
    static plat::Ref<KXBorderedBackgroundRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);
    explicit KXBorderedBackgroundRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    KXBackgroundAttributes* backgroundAttributes() const;
    KXButtonObjectBorderAttributes* borderAttributes() const;
    KXGeometryAttributes* geometryAttributes() const;
    KXButtonObjectAttributes* buttonAttributes() const;
    KXCardObjectAttributes* cardObjectAttributes() const;

    // The transform that places a path of bounds `pathBounds` in an object of `objectSize` (see
    // above); the identity for non-finite input.
    static plat::AffineTransform placementTransform(plat::Rect pathBounds, plat::Size objectSize);
    // Strokes the border when the button has one to show (the variants decide).
    virtual void drawBorderIfNeededInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate);

    // The fill, or null.
    KXGraphics* backgroundGraphics() const;
    bool requiresTransparencyLayer() override { return true; }
    // Empty without a fill.
    bool isEmpty() override;
    // The object's frame.
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    bool willCacheRenderingInRegionForce(const KXRegion* region, bool force) override;
    // Under the placement: the fill clipped to the path, then the border.
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

protected:
    ~KXBorderedBackgroundRenderLayer() override = default;
    // The border path when it can be drawn (not empty, every point finite); else null.
    plat::BezierPath* drawnBorderPath() const;
    // The implementation of the border interface (the shape-style background) as a whole.
    KXButtonObjectShapeBackgroundAttributes* shapeBackgroundAttributes() const;
    // Called at the end of the drawing, still under the placement and any clip the border set.
    virtual void drawOverBorderInRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) { }

private:
    plat::Ref<plat::Object> background_, border_, geometry_, button_, cardObject_;
    KXBackgroundAttributes* backgroundAttributes_ = nullptr;
    KXButtonObjectBorderAttributes* borderAttributes_ = nullptr;
    KXGeometryAttributes* geometryAttributes_ = nullptr;
    KXButtonObjectAttributes* buttonAttributes_ = nullptr;
    KXCardObjectAttributes* cardObjectAttributes_ = nullptr;
};

// In the editor: nothing while the button is hidden in the editor; otherwise never empty while
// the button can be seen only by its border (invisible) or shows a border.
class KXButtonObjectShapeBackgroundRenderlayerInEditor : public KXBorderedBackgroundRenderLayer {
    QUOR_OBJECT(KXButtonObjectShapeBackgroundRenderlayerInEditor, KXBorderedBackgroundRenderLayer)
public:
    using KXBorderedBackgroundRenderLayer::KXBorderedBackgroundRenderLayer;
    static plat::Ref<KXButtonObjectShapeBackgroundRenderlayerInEditor> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    bool isEmpty() override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool requiresTransparencyLayer() override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    // None when borderless; a naturally invisible button's dashed border (none while the
    // alternative border is active, but for the invisible kind); else the ordinary border.
    void drawBorderIfNeededInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

protected:
    ~KXButtonObjectShapeBackgroundRenderlayerInEditor() override = default;
};

// In the player: never empty (a pressed invisible button shows its highlight); the border only
// while the card shows shape borders; the highlight over it.
class KXButtonObjectShapeBackgroundRenderlayerInPlayer : public KXBorderedBackgroundRenderLayer {
    QUOR_OBJECT(KXButtonObjectShapeBackgroundRenderlayerInPlayer, KXBorderedBackgroundRenderLayer)
public:
    using KXBorderedBackgroundRenderLayer::KXBorderedBackgroundRenderLayer;
    static plat::Ref<KXButtonObjectShapeBackgroundRenderlayerInPlayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    bool isEmpty() override { return false; }
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void drawBorderIfNeededInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    // Whether the button shows pressed: held down in the player with a highlight (not on a
    // drop-off-only button), or picked by special access.
    bool isHighlighted();

    // Strokes `path` as the border of a button of `shapeButtonType` (freehand centred, others
    // inside at double width) / as an invisible button's dashed border, into the current context.
    static void renderButtonBorderPathForShapeButtonType(plat::BezierPath* path, const std::string& shapeButtonType);
    static void renderInvisibleButtonBorderPathForShapeButtonType(
        plat::BezierPath* path, const std::string& shapeButtonType);

protected:
    ~KXButtonObjectShapeBackgroundRenderlayerInPlayer() override = default;
    // The highlight: the path filled with the control tint's colour at half opacity.
    void drawOverBorderInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
};
