// Drawing of objects that show a platform view (the text-view object; the
// system controls when they move onto KXSystemObject). On cards the views are
// not placed in a window: the layer sizes the object's view to the object,
// rounded up to whole points, before every drawing and caching, and draws the
// view with its subviews into the card's drawing like a picture, at the device
// scale through a picture of whole pixels a point (NSView+KXExtensions.h). A
// control draws its widget (KXSystemViewDrawableView). A bitmap cache of it
// stays valid under integral scaling only, so views stay crisp under zoom.
//
// KXSystemObjectVisualization builds the optional layers around
// KXGenericSystemViewRenderLayer, without a shadow-and-opacity layer. With
// placeholder drawing (an object that shows a second view in place of its live
// one, such as an empty text view in the editor) the show/hide, effect and
// system-view layers carry "+PlaceholderView", so they never share caches with
// the live drawing of the same object.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"
#include "deckcore/render/KXObjectVisualizations.h"

class KXGeometryAttributes;
class KXSystemObjectAttributes;
namespace plat {
class GraphicsContext;
class View;
} // namespace plat

// Draws `view` and its subviews (the visible parts of each) into `context` so
// that the view's frame fills `rect` of the current user space, which is
// flipped (y down) as the object's space is. Hidden views draw nothing.
void KXDrawViewHierarchyInRect(plat::View& view, plat::GraphicsContext& context, const plat::Rect& rect);

class KXGenericSystemViewRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericSystemViewRenderLayer, KXGenericRenderLayer)
public:
    // Null unless the object offers KXSystemObjectAttributes and
    // KXGeometryAttributes.
    static plat::Ref<KXGenericSystemViewRenderLayer> make(plat::Object* quorObject,
        int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault, bool drawsPlaceholderView = false);

    KXGenericSystemViewRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, bool drawsPlaceholderView,
        plat::Object* systemObjectAttributes, plat::Object* geometryAttributes);

    KXSystemObjectAttributes* systemObjectAttributes() const;
    KXGeometryAttributes* geometryAttributes() const;
    bool drawsPlaceholderView() const { return drawsPlaceholderView_; }
    // The placeholder view when asked for and the object has one, else the live
    // view; null when the object has no view that draws.
    plat::View* drawingSystemView();

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    // Valid under integral scaling only; nothing else of the transform is baked
    // in.
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    // Draws the view's part for the region at the device scale, through a cache at whole pixels a
    // point.
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    // A picture of the view's part for the region at the lengths the transform gives the
    // object's axes (whole pixels a point, scaled to them), placed in the object's space; refused
    // unless forced when its area at whole factors is above maxBitmapCacheArea.
    bool cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
        const plat::AffineTransform& cachingTransform, float validness, KXRenderCacheValidnessEvaluator* evaluator,
        KXRenderLayerDelegate* delegate, bool force, bool share, plat::Ref<KXRenderCache>* resultCache) override;

protected:
    ~KXGenericSystemViewRenderLayer() override = default;
    // The part of the (sized) view's frame that `rect` of the object's space of `size` shows.
    plat::Rect sourceRectForRegionRect(const plat::View& view, const plat::Rect& rect, plat::Size size) const;
    // The object's size; zero when it is not finite.
    plat::Size objectSize() const;
    // Gives `view` the frame (0, 0, width and height rounded up).
    void sizeDrawingView(plat::View* view, plat::Size size);

private:
    plat::Ref<plat::Object> systemObjectAttributes_;
    plat::Ref<plat::Object> geometryAttributes_;
    bool drawsPlaceholderView_;
};

class KXSystemObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXSystemObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    KXSystemObjectVisualization(
        plat::Object* quorObject, const plat::Protocol* visualizationProtocol, bool drawsPlaceholderView = false);

    bool drawsPlaceholderView() const { return drawsPlaceholderView_; }
    bool ignoresTransparency() override { return false; }

    virtual std::string systemViewRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    virtual plat::Ref<KXRenderLayer> precreateSystemViewRenderLayerForVisualizationOptions(const plat::Value& options);
    std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    std::string effectRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    std::string effectPlaceholderRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXSystemObjectVisualization() override = default;

private:
    bool drawsPlaceholderView_;
};
