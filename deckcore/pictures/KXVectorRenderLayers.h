// Leaf layers that draw paths, in the object's (flipped) coordinates.
//
// KXVectorGraphicsObjectRenderLayer draws a vector graphics object: its background fill clipped
// to the path, the line endings of lines, and the stroke. The drawing starts at the path's
// bounds (the layer's origin is the bounds' corner). With an adjustment factor the stroke is kept
// inside the bounds by shrinking the path and, where the bounds are too small, the line width.
// Every drawing asks the object anew for its values; the layer keeps only the object's interfaces.
//
// KXHitTestingVectorGraphicsObjectRenderLayer draws the same in opaque white (pictures keep their
// own transparency), so that a point over any painted part hits even where the colours are clear.
//
// KXGenericVectorRenderLayer draws any object offering vector attributes (a path, a stroke colour,
// a fill value) in one of four orders of fill and stroke; headlines are drawn with it.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"

class KXBackgroundAttributes;
class KXGraphics;
class KXLineEndingContainer;
class KXVectorAttributes;
class KXVectorGraphicsAttributes;
namespace plat {
class BezierPath;
class Color;
class GraphicsContext;
}

class KXVectorGraphicsObjectRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXVectorGraphicsObjectRenderLayer, KXGenericRenderLayer)
public:
    // Null unless the object offers KXVectorGraphicsAttributes.
    static plat::Ref<KXVectorGraphicsObjectRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    bool requiresTransparencyLayer() override { return true; }
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    // Hooks of the hit-testing variant.
    virtual plat::Ref<plat::Color> strokeColor();
    // `graphics` is the object's fill; the base has the object draw its background into `rect`.
    virtual void drawBackgroundInRect(plat::GraphicsContext& context, KXGraphics* graphics, const plat::Rect& rect);

    // The path as drawn (with the object's line width) and its bounds before any adjustment; null
    // without a drawable path.
    plat::Ref<plat::BezierPath> drawnPath(plat::Rect* bounds);

    KXVectorGraphicsObjectRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation);

protected:
    ~KXVectorGraphicsObjectRenderLayer() override = default;
    KXVectorGraphicsAttributes* vectorGraphicsAttributes() const { return attributes_; }
    // The object's two endings; null for a closed shape or an object without endings.
    KXLineEndingContainer* lineEndings();
    // The object's background, looked up on the first drawing and kept, as the vector graphics
    // attributes are (the query crosses libraries and is asked at every drawing otherwise).
    KXBackgroundAttributes* backgroundAttributes();

private:
    plat::Ref<plat::Object> implementation_;
    KXVectorGraphicsAttributes* attributes_;
    plat::Ref<plat::Object> backgroundImplementation_;
    KXBackgroundAttributes* background_ = nullptr;
    bool backgroundLookedUp_ = false;
};

class KXHitTestingVectorGraphicsObjectRenderLayer : public KXVectorGraphicsObjectRenderLayer {
    QUOR_OBJECT(KXHitTestingVectorGraphicsObjectRenderLayer, KXVectorGraphicsObjectRenderLayer)
public:
    static plat::Ref<KXHitTestingVectorGraphicsObjectRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    plat::Ref<plat::Color> strokeColor() override;
    void drawBackgroundInRect(plat::GraphicsContext& context, KXGraphics* graphics, const plat::Rect& rect) override;

    using KXVectorGraphicsObjectRenderLayer::KXVectorGraphicsObjectRenderLayer;

protected:
    ~KXHitTestingVectorGraphicsObjectRenderLayer() override = default;
};

enum KXVectorRenderStyle : int32_t {
    KXVectorRenderStyleFill = 0,
    KXVectorRenderStyleStroke = 1,
    KXVectorRenderStyleFillThenStroke = 2,
    KXVectorRenderStyleStrokeThenFill = 3,
};

class KXGenericVectorRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericVectorRenderLayer, KXGenericRenderLayer)
public:
    // Null unless the object offers KXVectorAttributes.
    static plat::Ref<KXGenericVectorRenderLayer> make(plat::Object* quorObject,
        int32_t style = KXVectorRenderStyleFillThenStroke, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    int32_t vectorRenderStyle() const { return style_; }
    bool requiresTransparencyLayer() override { return true; }
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    KXGenericVectorRenderLayer(
        plat::Object* quorObject, int32_t style, int32_t cachingPolicy, plat::Object* implementation);

protected:
    ~KXGenericVectorRenderLayer() override = default;

private:
    plat::Ref<plat::Object> implementation_;
    KXVectorAttributes* vectorAttributes_;
    int32_t style_;
};
