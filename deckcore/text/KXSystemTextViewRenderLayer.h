// Drawing of text-view objects (deckcore/text/KXSystemTextView.h).
//
// The text-view kind draws like every system object: its live scroll view, or
// in the editor the placeholder scroll view that shows the default text of an
// empty object. The rotatable kind draws the glyphs of its text straight
// through a KXLayoutManager (the live text view's once it exists, else one the
// object keeps, so that drawing makes no live view) under whatever transform the
// pipeline set (rotation and flips of the object included), without scroller, border or
// background: outlines, shadows and gradients of the characters draw as they do
// in text objects. A rotatable text's cache is made and kept as a text object's
// is (valid under scaling, skewing, rotation and offsets); a text view's only
// under integral scaling.
#pragma once

#include "deckcore/controls/KXSystemViewRenderLayers.h"

class KXNonOpaqueTextView;
class KXSystemTextViewAttributes;

// Placeholder drawing for the editor (KXEditorVisualization), the live view
// elsewhere: the object asks for it when it hands the visualization out.
class KXSystemTextViewVisualization : public KXSystemObjectVisualization {
    QUOR_OBJECT(KXSystemTextViewVisualization, KXSystemObjectVisualization)
public:
    using KXSystemObjectVisualization::KXSystemObjectVisualization;
    plat::Ref<KXRenderLayer> precreateSystemViewRenderLayerForVisualizationOptions(const plat::Value& options) override;

protected:
    ~KXSystemTextViewVisualization() override = default;
};

class KXSystemTextViewRenderLayer : public KXGenericSystemViewRenderLayer {
    QUOR_OBJECT(KXSystemTextViewRenderLayer, KXGenericSystemViewRenderLayer)
public:
    // Null unless the object offers the system-object, geometry and text-view
    // attributes.
    static plat::Ref<KXSystemTextViewRenderLayer> make(plat::Object* quorObject,
        int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault, bool drawsPlaceholderView = false);

    KXSystemTextViewRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, bool drawsPlaceholderView,
        plat::Object* systemObjectAttributes, plat::Object* geometryAttributes, plat::Object* textViewAttributes);

    KXSystemTextViewAttributes* systemTextViewAttributes() const;
    // The placeholder's text view when drawing the placeholder and the object has
    // one, else the live text view.
    KXNonOpaqueTextView* drawingSystemTextView();

    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    // A rotatable text is cached as a drawing under the whole transform, a text view as a view.
    bool cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
        const plat::AffineTransform& cachingTransform, float validness, KXRenderCacheValidnessEvaluator* evaluator,
        KXRenderLayerDelegate* delegate, bool force, bool share, plat::Ref<KXRenderCache>* resultCache) override;

protected:
    ~KXSystemTextViewRenderLayer() override = default;

private:
    bool isRotatableText() const;
    // The placeholder's or the live text view when either is there to draw, without making the
    // live view.
    KXNonOpaqueTextView* existingDrawingSystemTextView();
    // Through the live view's layout when it has been made, else through the object's drawing
    // layout, which lays the text out as a live view made now would.
    void drawRotatableTextInRegion(const KXRegion* region);

    plat::Ref<plat::Object> textViewAttributes_;
};
