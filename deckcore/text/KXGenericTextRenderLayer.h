// The render layer of text objects: the object's styled text inside its text bounds, the block at
// the top, centre or bottom when shorter than the bounds, cut at the bottom when longer.
//
// All text layers of the process share one KXLayoutManager and one text container, made on first
// use and kept for the life of the process; each drawing attaches the object's text storage to
// them, lays out, draws the visible glyphs and detaches the storage again, so the shared manager
// never keeps an object's text alive. Main thread only: drawings do not nest.
//
//   auto layer = KXGenericTextRenderLayer::make(textObject);   // null without the three interfaces
//   layer->drawRegionWithDelegate(region, delegate);            // into the current context
//
// The object's space is flipped (y down) as the layout manager draws, so the glyphs land upright
// without a further flip. The layout walk also ends at a line fragment that does not move the
// glyph index on, drawing what it has; a walk that relied on progress would repeat it for ever.
#pragma once

#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/render/KXGenericRenderLayer.h"

class KXLayoutManager;
namespace plat {
class LayoutManager;
class TextContainer;
class TextStorage;
} // namespace plat

class KXGenericTextRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericTextRenderLayer, KXGenericRenderLayer)
public:
    // Null unless the object offers KXTextObjectAttributes, KXTextLayoutAttributes and
    // KXCocoaTextStorageAccessing.
    static plat::Ref<KXGenericTextRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    // The shared pair, made on the first call (either out-pointer may be null).
    static void getSharedRenderingLayoutManagerTextContainer(
        KXLayoutManager** layoutManager, plat::TextContainer** textContainer);
    static KXLayoutManager* sharedRenderingLayoutManager();
    // Sizes the shared container to (enclosing width, the largest height) and attaches the shared
    // manager to `storage`.
    static void prepareForRenderingTextStorageEnclosedByRect(plat::TextStorage* storage, plat::Rect enclosingRect,
        KXLayoutManager** layoutManager, plat::TextContainer** textContainer);
    // Detaches the shared manager from whatever storage holds it.
    static void didFinishRenderingTextStorage();

    KXGenericTextRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* textObjectAttributes,
        plat::Object* textLayoutAttributes, plat::Object* textStorageAccessing);

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    bool isEmpty() override;
    bool requiresTransparencyLayer() override { return !isEmpty(); }
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    // Bitmap caches under the full transform, aligned to device pixels; unskewed while the object
    // is skewed continuously, unrotated while it is rotated continuously.
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;

    void renderTextInRegionEnclosedByRect(const KXRegion* region, plat::Rect enclosingRect);
    // The visible text rectangle (the used lines placed in `enclosingRect`, cut at its bottom) and
    // the glyphs to draw, which include a line running past the bottom (the clip cuts it).
    void calculateLayoutInfoForTextContainer(plat::TextContainer* container, plat::Rect enclosingRect,
        int64_t verticalAlignment, plat::Rect* visibleTextRect, plat::Range* visibleGlyphRange);

protected:
    ~KXGenericTextRenderLayer() override = default;

    // The line fragment at `glyphIndex` (the walk's one question of the layout manager).
    virtual plat::Rect lineFragmentRectForGlyphAtIndex(
        plat::LayoutManager* layoutManager, uint64_t glyphIndex, plat::Range* effectiveGlyphRange);

private:
    plat::TextStorage* textStorage();

    plat::Ref<plat::Object> textObjectAttributes_;
    plat::Ref<plat::Object> textLayoutAttributes_;
    plat::Ref<plat::Object> textStorageAccessing_;
};
