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
class KXCardObjectAttributes;
class KXGeometryAttributes;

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

protected:
    ~KXBorderedBackgroundRenderLayer() override = default;
};

class KXButtonObjectShapeBackgroundRenderlayerInEditor : public KXBorderedBackgroundRenderLayer {
    QUOR_OBJECT(KXButtonObjectShapeBackgroundRenderlayerInEditor, KXBorderedBackgroundRenderLayer)
public:
    using KXBorderedBackgroundRenderLayer::KXBorderedBackgroundRenderLayer;

protected:
    ~KXButtonObjectShapeBackgroundRenderlayerInEditor() override = default;
};

class KXButtonObjectShapeBackgroundRenderlayerInPlayer : public KXBorderedBackgroundRenderLayer {
    QUOR_OBJECT(KXButtonObjectShapeBackgroundRenderlayerInPlayer, KXBorderedBackgroundRenderLayer)
public:
    using KXBorderedBackgroundRenderLayer::KXBorderedBackgroundRenderLayer;

    // Strokes `path` as the border of a button of `shapeButtonType` (freehand centred, others
    // inside at double width) / as an invisible button's dashed border, into the current context.
    static void renderButtonBorderPathForShapeButtonType(plat::BezierPath* path, const std::string& shapeButtonType);
    static void renderInvisibleButtonBorderPathForShapeButtonType(
        plat::BezierPath* path, const std::string& shapeButtonType);

protected:
    ~KXButtonObjectShapeBackgroundRenderlayerInPlayer() override = default;
};
