// The two leaf layers of a movie object's layer tree.
//
// KXGenericCoreVideoMovieRenderLayer draws the movie's current frame through the object's frame
// renderer into the movie rectangle, with the object's source rectangle and transparent colour.
// The colour is in effect only for movies that are neither QuickTime VR scenes nor panoramas,
// while it is enabled and set. Removing it is the expensive per-pixel path, so the layer caches
// its drawing only then (and only when some colour remains: with every tolerance at the full
// removal threshold nothing would be left, and the layer is empty). A frame change reshapes the
// layer's mask only for a movie that can be transparent (alpha, or a colour removed); a change of
// the media or of the transparent colour's switch or colour changes the mask set itself.
//
// KXMovieControllerRenderLayer draws a movie object's controller bar while the object shows it
// (its controller is on and the bar fits); otherwise it is empty.
//
// Both draw in the object's flipped coordinates and flip the context about the rectangle they
// fill, as frames and the bar draw upright. Each `make` answers null when the object lacks an
// interface the layer needs (the controller layer takes only movie objects).
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"

class KXAttributeNotification;
class KXMovieAttributes;
class KXMovieControllerAttributes;
class KXMovieObject;
class KXMovieObjectAttributes;
class KXTransparentColorAttributes;
namespace plat {
class Color;
}

class KXGenericCoreVideoMovieRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericCoreVideoMovieRenderLayer, KXGenericRenderLayer)
public:
    static plat::Ref<KXGenericCoreVideoMovieRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    bool requiresTransparencyLayer() override { return false; }
    bool willCacheRenderingInRegionForce(const KXRegion* region, bool force) override;
    bool willCacheRenderingInRegionWithTransformationIntent(
        const KXRegion* region, const KXTransformationIntent* intent, int influence, bool force) override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    bool isEmpty() override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;

    // The transparent colour applies (see above); its colour, or null when it does not.
    bool isTransparentColorInEffect();
    plat::Color* transparentColorInEffect();

    // Attribute observers.
    void KXGenericCoreVideoMovieRenderLayer_mediaDidChange(KXAttributeNotification* notification);
    void KXGenericCoreVideoMovieRenderLayer_transparentColorEnablementDidChange(KXAttributeNotification* notification);

    KXGenericCoreVideoMovieRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
        plat::Object* movieImplementation, plat::Object* movieObjectImplementation,
        plat::Object* transparentColorImplementation);

protected:
    ~KXGenericCoreVideoMovieRenderLayer() override;

private:
    bool removesSomeColor();

    plat::Ref<plat::Object> movieImplementation_, movieObjectImplementation_, transparentColorImplementation_;
    KXMovieAttributes* movieAttributes_;
    KXMovieObjectAttributes* movieObjectAttributes_;
    KXTransparentColorAttributes* transparentColorAttributes_;
};

class KXMovieControllerRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXMovieControllerRenderLayer, KXGenericRenderLayer)
public:
    // Null for anything but a movie object.
    static plat::Ref<KXMovieControllerRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);
    static plat::Ref<KXMovieControllerRenderLayer> makeWithMovieObject(
        KXMovieObject* movieObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    // The object has its controller on and the bar fits.
    bool isControllerShown();

    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    bool requiresTransparencyLayer() override { return isControllerShown(); }
    bool isEmpty() override { return !isControllerShown(); }
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;

    KXMovieControllerRenderLayer(
        KXMovieObject* movieObject, int32_t cachingPolicy, plat::Object* controllerImplementation);

protected:
    ~KXMovieControllerRenderLayer() override = default;

private:
    KXMovieObject* movieObject_; // the layer's object, kept by the base
    plat::Ref<plat::Object> controllerImplementation_;
    KXMovieControllerAttributes* controllerAttributes_;
};
