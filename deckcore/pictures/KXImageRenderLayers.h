// Three leaf layers that draw pictures, in the object's (flipped) coordinates; pictures and fill
// values draw upright, so both picture layers flip the context about the rectangle they fill.
//
// KXGenericImageRenderLayer draws the picture of anything that offers image attributes (image
// objects, cel movie frames) or editable image attributes (a card's painted background). It
// removes the object's transparent colour where no cached picture has it removed already, and
// converts a bitmap representation once into one that draws fast, in place of the original inside
// the model's picture. Only bitmaps are converted: a PDF page stays a PDF page, so a picture keeps
// its outlines when zoomed.
//
// KXGenericBackgroundRenderLayer draws an object's background fill into its background bounds;
// a solid colour is drawn directly (caching it buys nothing), anything else caches.
//
// KXImageBorderRenderLayer strokes the border of a picture object along its rectangle and its
// clip paths. It lies inside the object's clip-path layer, so only the inner half of the stroke,
// a band of the border width, shows.
//
// Each `make` answers null when the object lacks an interface the layer needs.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"

class KXEditableImageAttributes;
class KXImageAttributes;
class KXTransparentColorAttributes;
class KXBackgroundAttributes;
class KXBorderAttributes;
class KXMutableClipPathsAttributes;
class KXGraphics;
namespace plat {
class Color;
class Image;
class ImageRep;
class PlatformImage;
}

// The key of a rectangle (in the picture's own coordinates, origin at the bottom left) in the
// user info of a change of KXImageAttribute that touched only that part.
inline constexpr const char* KXChangedImageRect = "KXChangedImageRect";

// Removes from `image` the pixels close to `color` (they become clear, alpha ignored) at
// `tolerance`, a fraction of the replace-colours effect's limits; null when it cannot. The effects
// kind installs it when the library loads (KXReplaceColorsEffect.cpp): the pictures are below it.
// Without one a picture keeps its colour.
using KXTransparentColorRemover = plat::Ref<plat::Image> (*)(plat::Image* image, plat::Color* color, double tolerance);
void KXSetTransparentColorRemover(KXTransparentColorRemover remover);

class KXGenericImageRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericImageRenderLayer, KXGenericRenderLayer)
public:
    static plat::Ref<KXGenericImageRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool requiresTransparencyLayer() override;
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    // A change of the picture alone that names its changed part dirties only that part.
    bool unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;

    plat::Rect KXGenericImageRenderLayer_imageRect();
    plat::Size KXGenericImageRenderLayer_imageSize();

    KXGenericImageRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* imageImplementation,
        plat::Object* editableImplementation, plat::Object* transparentColorImplementation);

protected:
    ~KXGenericImageRenderLayer() override = default;

private:
    // The picture with the transparent colour removed (or as it was when that fails).
    plat::Ref<plat::PlatformImage> pictureRemovingColor(plat::PlatformImage* picture, plat::Color* color);
    plat::Ref<plat::PlatformImage> celPictureRemovingColor(plat::PlatformImage* picture, plat::Color* color);

    plat::Ref<plat::Object> imageImplementation_;
    plat::Ref<plat::Object> editableImplementation_;
    plat::Ref<plat::Object> transparentColorImplementation_;
    KXImageAttributes* imageAttributes_ = nullptr;
    KXEditableImageAttributes* editableImageAttributes_ = nullptr;
    KXTransparentColorAttributes* transparentColorAttributes_ = nullptr;
};

// Replaces the picture's best representation by a fast-drawing copy when it is a bitmap; answers
// the representation to draw (null without representations).
plat::ImageRep* KXImageRenderLayerFastRepresentation(plat::PlatformImage* picture);

class KXGenericBackgroundRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericBackgroundRenderLayer, KXGenericRenderLayer)
public:
    static plat::Ref<KXGenericBackgroundRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool requiresTransparencyLayer() override { return true; }
    bool willCacheRenderingInRegionForce(const KXRegion* region, bool force) override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    KXGenericBackgroundRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy, plat::Object* backgroundImplementation);

protected:
    ~KXGenericBackgroundRenderLayer() override = default;

private:
    plat::Ref<plat::Object> backgroundImplementation_;
    KXBackgroundAttributes* backgroundAttributes_;
};

class KXImageBorderRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXImageBorderRenderLayer, KXGenericRenderLayer)
public:
    static plat::Ref<KXImageBorderRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool isEmpty() override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    KXImageBorderRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* imageImplementation,
        plat::Object* borderImplementation, plat::Object* clipPathsImplementation);

protected:
    ~KXImageBorderRenderLayer() override = default;

private:
    plat::Ref<plat::Object> imageImplementation_, borderImplementation_, clipPathsImplementation_;
    KXImageAttributes* imageAttributes_;
    KXBorderAttributes* borderAttributes_;
    KXMutableClipPathsAttributes* clipPathsAttributes_;
};
