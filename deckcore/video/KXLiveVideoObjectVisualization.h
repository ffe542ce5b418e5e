// How a live video object is drawn. Its visualization builds the tree every card object has
// (show/hide transition, shadow and opacity, effect) and puts in the effect layer a switching
// layer, which shows one of two sublayers:
//
//   KXGenericVideoStreamObjectRenderLayer ("KXVideoStreamObjectRenderLayerIdentifier")
//     KXGenericVideoStreamRenderLayer          the latest camera frame, while there is one
//     or KXGenericLiveVideoPlaceholderRenderLayer ("KXLiveVideoPlaceholderRenderLayerIdentifier")
//                                              the camera's placeholder: icon and label by state
//
// The switch follows KXVideoFrameAttribute: when the video-stream layer gains or loses its frame,
// the switching layer announces a change of its attribute sets and the pipeline draws the other
// sublayer; the tree itself stays. Frames stay after the object stops and go when its camera
// changes, which brings the placeholder back.
//
// The video-stream layer keeps the Quartz frame class (and, while OpenGL drawing is on, the
// OpenGL class) registered on the object's stream implementation for its whole life, and keeps
// the implementation (and so the camera's client) alive. With OpenGL it draws the frame's pixel
// buffer as a texture: straight into the card's OpenGL surface when the context is composited
// into one (NSEOpenGLCGContextDestination) and the placement cannot blur (a rotation by right
// angles, no skew, corners on whole device pixels) or the surface is multisampled; otherwise
// through an OpenGL layer of an off-screen drawable. Any failure there, or no OpenGL frame, draws
// the Quartz image instead. Frames and placeholders are drawn upright in the object's flipped
// coordinates.
//
// Main thread only, like drawing.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"
#include "deckcore/render/KXObjectVisualizations.h"

class CVEPixelBuffer;
class KXLiveVideoAttributes;
class KXVideoStreamAttributes;
class NSEOpenGLContext;
class NSEPixelBufferOpenGLDrawable;
namespace plat {
class Image;
}

inline constexpr const char* KXVideoStreamRenderLayerRole = "KXVideoStreamRenderLayer";
inline constexpr const char* KXPlaceHolderRenderLayerRole = "KXPlaceHolderRenderLayer";

class KXLiveVideoObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXLiveVideoObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    // The switching layer (one per identifier), holding the placeholder layer.
    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    virtual plat::Ref<KXRenderLayer> precreateVideoStreamObjectRenderLayerForVisualizationOptions(
        const plat::Value& options);
    virtual plat::Ref<KXRenderLayer> precreateLiveVideoPlaceholderRenderLayerForVisualizationOptions(
        const plat::Value& options);

protected:
    ~KXLiveVideoObjectVisualization() override = default;
};

// Draws the latest frame of the object's stream into its video rectangle.
class KXGenericVideoStreamRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericVideoStreamRenderLayer, KXGenericRenderLayer)
public:
    // Null when the object has no stream interface.
    static plat::Ref<KXGenericVideoStreamRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    KXVideoStreamAttributes* videoStreamAttributes() const { return videoStreamAttributes_; }

    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    // Each answers whether it drew.
    bool drawOpenGLTextureBuffer(
        CVEPixelBuffer* buffer, const plat::Rect& rect, const KXRegion* clip, KXRenderLayerDelegate* delegate);
    bool drawQuartzFrameImage(
        plat::Image* image, const plat::Rect& rect, const KXRegion* clip, KXRenderLayerDelegate* delegate);
    // The quad of the texture bound on the current OpenGL context, blended as the opacity and the
    // buffer's alpha want; the OpenGL state it changes is put back.
    void KXGenericVideoStreamRenderLayer_drawBindedOpenGLTextureForPixelBuffer(
        CVEPixelBuffer* buffer, float opacity, const plat::Rect& rect);

    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    KXMultipleObjectsAttributeSet* validationAttributesForBitmapRenderCache() override;
    // No Quartz frame.
    bool isEmpty() override;

    // How the last frame was drawn (tests and diagnostics).
    enum class DrawPath { None, Straight, Offscreen, Quartz };
    DrawPath lastDrawPath() const { return lastDrawPath_; }
    // Whether `ctm` keeps `rect` on whole device pixels, unturned but for right angles.
    static bool isPixelAlignedPlacement(const plat::AffineTransform& ctm, const plat::Rect& rect);

    KXGenericVideoStreamRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation);

protected:
    ~KXGenericVideoStreamRenderLayer() override;

private:
    plat::Ref<plat::Object> implementation_;
    KXVideoStreamAttributes* videoStreamAttributes_;
    plat::Ref<NSEPixelBufferOpenGLDrawable> offscreenOpenGLDrawable_;
    plat::Ref<KXMultipleObjectsAttributeSet> validationAttributes_;
    bool isOpenGLEnabled_ = false;
    bool isOpenGLPrepared_ = false;
    DrawPath lastDrawPath_ = DrawPath::None;
};

// Draws the placeholder of the object's camera: a framed rectangle, an icon and a label for the
// camera's state ("Live Video", "No Camera", "Camera is In Use", "Camera Off").
class KXGenericLiveVideoPlaceholderRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericLiveVideoPlaceholderRenderLayer, KXGenericRenderLayer)
public:
    // Null when the object has no stream or live interface.
    static plat::Ref<KXGenericLiveVideoPlaceholderRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    bool requiresTransparencyLayer() override { return true; }
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;

    // The camera changed: the renderer goes (the next draw takes the new camera's).
    void KXGenericLiveVideoPlaceholderRenderLayer_liveVideoDeviceDidChange(KXAttributeNotification* notification);

    KXGenericLiveVideoPlaceholderRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
        plat::Object* liveImplementation, plat::Object* streamImplementation);

protected:
    ~KXGenericLiveVideoPlaceholderRenderLayer() override;

private:
    plat::Ref<plat::Object> liveImplementation_, streamImplementation_;
    KXLiveVideoAttributes* liveVideoAttributes_;
    KXVideoStreamAttributes* videoStreamAttributes_;
    plat::Ref<plat::Object> placeholderRenderer_;
};

// Shows the video-stream layer while it has a frame, else the placeholder (none: nothing).
class KXGenericVideoStreamObjectRenderLayer : public KXGenericRenderLayer, public KXRenderLayerObserver {
    QUOR_OBJECT(KXGenericVideoStreamObjectRenderLayer, KXGenericRenderLayer)
public:
    // Null without the stream interface or the video-stream layer.
    static plat::Ref<KXGenericVideoStreamObjectRenderLayer> make(plat::Object* quorObject, KXRenderLayer* placeholder,
        int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    KXGenericVideoStreamRenderLayer* videoStreamRenderLayer() const { return videoStreamRenderLayer_.get(); }
    KXRenderLayer* placeholderRenderLayer() const { return placeholderRenderLayer_.get(); }
    bool hasVideoFrame() const { return hasVideoFrame_; }
    // The video-stream layer with a frame, else the placeholder.
    KXRenderLayer* currentRenderSublayer() const;

    std::vector<plat::Ref<KXRenderLayer>> renderSublayers() override;
    uint32_t renderSublayerCount() override { return currentRenderSublayer() ? 1 : 0; }
    KXRenderLayer* renderSublayerAtIndex(uint32_t index) override;
    std::string roleOfRenderSublayerAtIndex(uint32_t index) override;
    bool isEmpty() override;
    bool requiresTransparencyLayer() override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(
        const NSEProtocolSet*, plat::Object*, const plat::Value&, plat::Ref<KXMutableRegion>&) override
    {
        return false;
    }
    bool unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    // The stream's frame changed: the sublayer switches when the video-stream layer gained or
    // lost its frame.
    void KXGenericVideoStreamObjectRenderLayer_videoFrameDidChange(KXAttributeNotification* notification);

    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    void renderLayerWantsToReexpand(KXRenderLayer* layer) override;

    KXGenericVideoStreamObjectRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation,
        plat::Ref<KXGenericVideoStreamRenderLayer> videoStreamLayer, KXRenderLayer* placeholder);

protected:
    ~KXGenericVideoStreamObjectRenderLayer() override;

private:
    plat::Ref<plat::Object> implementation_;
    KXVideoStreamAttributes* videoStreamAttributes_;
    plat::Ref<KXGenericVideoStreamRenderLayer> videoStreamRenderLayer_;
    plat::Ref<KXRenderLayer> placeholderRenderLayer_;
    bool hasVideoFrame_ = false;
};
