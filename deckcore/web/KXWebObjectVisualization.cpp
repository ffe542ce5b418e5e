/*
 * Draws a web element either from its live page or from its preview image. Each visualization
 * passes a maker function for its one layer, and the layer is made only if the object answers for
 * both size and web element attributes. At drawing time a layer takes the current graphics
 * context, turns the y axis upward, draws, and then restores both the graphics state and the
 * context's flipped flag. The base layer holds the attribute objects that both layers read.
 */
#include "deckcore/web/KXWebObjectVisualization.h"

#include "deckcore/model/KXWebElementAttributes.h"
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/web/KXWebElementAttributesImplementation.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/TextLayout.h"

QUOR_DEFINE_CLASS(KXWebObjectVisualization, "KXWebObjectVisualization")
QUOR_DEFINE_CLASS(KXWebObjectPreviewVisualization, "KXWebObjectPreviewVisualization")
QUOR_DEFINE_CLASS(KXWebElementBaseRenderLayer, "KXWebElementBaseRenderLayer")
QUOR_DEFINE_CLASS(KXWebElementRenderLayer, "KXWebElementRenderLayer")
QUOR_DEFINE_CLASS(KXWebElementPreviewRenderLayer, "KXWebElementPreviewRenderLayer")

namespace {

// Passes null through, so callers can chain the result without testing the object first.
plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// The y axis of (0, 0, size) turned upward: (1, 0, 0, −1, 0, h).
void flipUpward(plat::GraphicsContext& context, double height) { context.concatCTM({ 1, 0, 0, -1, 0, height }); }

// Both attribute interfaces are tested here because the layers use them later without a null
// check. If either is missing the result is null and no layer exists.
template <class Layer> plat::Ref<Layer> makeLayer(plat::Object* quorObject)
{
    plat::Object* size = implementationOf(quorObject, KXSizeAttributes::protocol());
    plat::Object* web = implementationOf(quorObject, KXWebElementAttributes::protocol());
    if (!plat::query<KXSizeAttributes>(size) || !plat::query<KXWebElementAttributes>(web)) return nullptr;
    return plat::make<Layer>(quorObject, size, web, KXRenderLayerCachingPolicyDefault);
}

} // namespace

// MARK: - Visualizations

KXWebObjectVisualization::KXWebObjectVisualization(
    plat::Object* quorObject, const plat::Protocol* visualizationProtocol)
    : KXGenericOptionalLayersVisualization(quorObject, visualizationProtocol)
    , webElementAttributes_(implementationOf(quorObject, KXWebElementAttributes::protocol()))
{
}

std::string KXWebObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value&)
{
    return "KXShowHideTransitionRenderLayerIdentifier";
}

// The maker goes through the virtual precreate method, so a subclass can supply another layer
// while keeping the identifier. The lambda captures this visualization by plain pointer and must
// not outlive it.
plat::Ref<KXRenderLayer> KXWebObjectVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXWebElementRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateWebElementRenderLayerForVisualizationOptions(o); }, options));
}

plat::Ref<KXRenderLayer> KXWebObjectVisualization::precreateWebElementRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    // Options play no part: the layer depends on the object alone. The result is null when the
    // object lacks size or web element attributes.
    return KXWebElementRenderLayer::make(quorObject());
}

std::string KXWebObjectPreviewVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    // Differs from the live visualization's identifier, so the preview and the live layer of one
    // object are never asked for under the same name.
    return "KXShowHideTransitionRenderLayerIdentifier-Preview";
}

plat::Ref<KXRenderLayer>
KXWebObjectPreviewVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXWebElementPreviewRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateWebElementPreviewRenderLayerForVisualizationOptions(o); },
        options));
}

plat::Ref<KXRenderLayer> KXWebObjectPreviewVisualization::precreateWebElementPreviewRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    // Fails in the same way as the live layer, with null when an attribute interface is missing.
    return KXWebElementPreviewRenderLayer::make(quorObject());
}

// MARK: - Layers

KXWebElementBaseRenderLayer::KXWebElementBaseRenderLayer(
    plat::Object* quorObject, plat::Object* sizeImplementation, plat::Object* webImplementation, int32_t cachingPolicy)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , sizeImplementation_(sizeImplementation)
    , webImplementation_(webImplementation)
    , sizeAttributes_(plat::query<KXSizeAttributes>(sizeImplementation))
    , webElementAttributes_(plat::query<KXWebElementAttributes>(webImplementation))
{
}

// Writes the size even when it answers false, so callers must test the result before using it.
// Infinite, NaN, zero and negative sides are refused: 320 by 240 passes, 320 by 0 does not.
bool KXWebElementBaseRenderLayer::drawableSize(plat::Size& size) const
{
    size = sizeAttributes_->size();
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

plat::Ref<KXRegion> KXWebElementBaseRenderLayer::calculateBoundingRegion()
{
    return KXRegion::regionWithRect({ { 0, 0 }, sizeAttributes_->size() });
}

void KXWebElementBaseRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // Only the size is named, since the bounding region is computed from nothing else.
    set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
}

plat::Ref<KXWebElementRenderLayer> KXWebElementRenderLayer::make(plat::Object* quorObject)
{
    return makeLayer<KXWebElementRenderLayer>(quorObject);
}

bool KXWebElementRenderLayer::willCacheRenderingInRegionForce(const KXRegion*, bool)
{
    // Decided by the rate alone, with the region and the force flag ignored: a rate of 0.5 is
    // cached, a rate of exactly 1 is not.
    return webElementAttributes()->refreshRate() < 1;
}

void KXWebElementRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    plat::Size size;
    // Leaves before any state is saved, so the save and restore calls below stay paired.
    if (!context || !drawableSize(size)) return;
    const plat::Rect rect { { 0, 0 }, size };
    // The region's bounds in the flipped space (unused by the renderer, given for its contract).
    plat::Rect clip = region ? region->boundingRect() : rect;
    // Mirrors the vertical position while the height stays the same. In an object 240 high, a
    // region at y 10 with height 50 ends at 60, so its flipped origin is 240 − 60 = 180.
    clip.origin.y = size.height - (clip.origin.y + clip.size.height);
    context->saveGState();
    flipUpward(*context, size.height);
    // The flag is kept apart from the transform and must agree with it while the page draws,
    // because the drawing call receives no context and relies on the current one. Its old value is
    // remembered and put back by hand next to the graphics state.
    const bool wasFlipped = plat::currentGraphicsContextIsFlipped();
    plat::setCurrentGraphicsContextFlipped(false);
    webElementAttributes()->drawInRectClipToRect(rect, clip);
    plat::setCurrentGraphicsContextFlipped(wasFlipped);
    context->restoreGState();
}

// Names what the live drawing reads: the size and the page content. The preview layer names the
// preview image in place of the content.
void KXWebElementRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXWebElementContentAttribute::protocol(), quorObject());
}

plat::Ref<KXWebElementPreviewRenderLayer> KXWebElementPreviewRenderLayer::make(plat::Object* quorObject)
{
    return makeLayer<KXWebElementPreviewRenderLayer>(quorObject);
}

void KXWebElementPreviewRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    plat::Size size;
    if (!context || !drawableSize(size)) return;
    // The reference is held in a local for the whole drawing. Null means that there is no preview
    // yet and selects the placeholder.
    plat::Ref<plat::PlatformImage> preview(webElementAttributes()->previewImage());
    context->saveGState();
    flipUpward(*context, size.height);
    const bool wasFlipped = plat::currentGraphicsContextIsFlipped();
    // Covers both branches below, since the placeholder also expects a y axis that points up.
    plat::setCurrentGraphicsContextFlipped(false);
    if (preview)
        preview->drawInRect(*context, { { 0, 0 }, size });
    else
        drawPlaceholder(*context, size);
    plat::setCurrentGraphicsContextFlipped(wasFlipped);
    context->restoreGState();
}

void KXWebElementPreviewRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXWebElementPreviewImageAttribute::protocol(), quorObject());
}

void KXWebElementPreviewRenderLayer::drawPlaceholder(plat::GraphicsContext& context, plat::Size size)
{
    namespace colors = KXWebElementPlaceholderColors;
    const double w = size.width, h = size.height;
    context.saveGState();
    context.setRGBFillColor(colors::fill[0], colors::fill[1], colors::fill[2], colors::fill[3]);
    context.fillRect({ { 0, 0 }, size });
    context.setLineWidth(1);
    context.setRGBStrokeColor(
        colors::outerStroke[0], colors::outerStroke[1], colors::outerStroke[2], colors::outerStroke[3]);
    // A line of width 1 is centred on its path, so the half unit inset keeps it inside the edge.
    // For 320 by 240 the path runs from 0.5 to 319.5 across and the stroke covers 0 to 1 at the
    // left.
    context.strokeRect({ { 0.5, 0.5 }, { w - 1, h - 1 } });
    context.setRGBStrokeColor(
        colors::innerStroke[0], colors::innerStroke[1], colors::innerStroke[2], colors::innerStroke[3]);
    // Lies directly inside the outer frame: the path starts at 1.5 and the stroke covers 1 to 2,
    // so the two lines touch without overlapping.
    context.strokeRect({ { 1.5, 1.5 }, { w - 3, h - 3 } });
    const std::string label = DeckcoreID::localizedStringFromTable("Loading...", "Deckcore");
    plat::Ref<plat::Font> font = plat::FontManager::shared().boldSystemFontOfSize(plat::FontManager::systemFontSize());
    // Without a font or a label the fill and the two frames still stand as the placeholder.
    if (font && !label.empty()) {
        // The measured size centres the label: a text 80 wide in a width of 320 starts at (320 −
        // 80) / 2 = 120.
        const plat::Size text = plat::sizeOfTextLaidOut(label, *font, 0, false);
        static constexpr double white[4] = { 1, 1, 1, 1 };
        // A little room so that the last glyph is not clipped by rounding.
        plat::drawTextLaidOut(context, label, *font,
            { { (w - text.width) / 2, (h - text.height) / 2 }, { text.width + 1, text.height } }, white);
    }
    context.restoreGState();
}
