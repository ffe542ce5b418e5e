/*
 * Draws a web page object on its card as either the live page or a labelled placeholder. The
 * visualization builds one object layer, which creates a page layer and a placeholder layer when
 * first needed and passes each drawing to one of them, chosen by load state and page image. The
 * page layer asks the object's run-time attributes for the shared renderer, and the placeholder
 * layer calls a free drawing function that depends on no layer. Each layer is built through its
 * `make`, which refuses an object lacking the needed interfaces; the other methods rely on that
 * and use the attributes without checking for null. Drawing needs a current graphics context.
 */
#include "deckcore/web/KXWebPageObjectVisualization.h"

#include "deckcore/media/KXWebPageRenderer.h"
#include "deckcore/model/KXWebPageObjectAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/text/FontManager.h"
#include "platform/text/TextLayout.h"

#include <algorithm>
#include <map>

QUOR_DEFINE_CLASS(KXWebPageObjectVisualization, "KXWebPageObjectVisualization")
QUOR_DEFINE_CLASS(KXGenericWebPageRenderLayer, "KXGenericWebPageRenderLayer")
QUOR_DEFINE_CLASS(KXGenericWebPagePlaceholderRenderLayer, "KXGenericWebPagePlaceholderRenderLayer")
QUOR_DEFINE_CLASS(KXGenericWebPageObjectRenderLayer, "KXGenericWebPageObjectRenderLayer")

namespace {

// Serves any protocol, the geometry one included. A null object gives null, which the `make`
// functions then turn into no layer.
plat::Object* pageImplementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// The five attributes every layer of the object watches.
void addWebPageVisualizationAttributes(KXMutableMultipleObjectsAttributeSet* set, plat::Object* object)
{
    // The load state is watched because it decides which sublayer is drawn and what the
    // placeholder says, the size because the placeholder fills the bounding rectangle, and the
    // crop and page rectangle because the page's transform is computed from them.
    set->addAttributeForObject(&KXWebPageContentAttribute::protocol(), object);
    set->addAttributeForObject(&KXWebPageLoadStateAttribute::protocol(), object);
    set->addAttributeForObject(&KXWebPageCropPathAttribute::protocol(), object);
    set->addAttributeForObject(&KXWebPageRectAttribute::protocol(), object);
    set->addAttributeForObject(&KXSizeAttribute::protocol(), object);
}

// Maps y to 2·R.y + R.height − y: R onto itself upside down.
void flipAboutRect(plat::GraphicsContext& context, const plat::Rect& r)
{
    // With origin 10 and height 100, y = 10 goes to 110 and 110 back to 10. The change stays in
    // the context, so callers save the graphics state before and restore it after.
    context.concatCTM({ 1, 0, 0, -1, 0, 2 * r.origin.y + r.size.height });
}

} // namespace

// MARK: - The placeholder drawing

plat::Ref<plat::PlatformImage> KXWebObjectIconNamed(const std::string& name)
{
    // Read once: the icons never change while the program runs.
    static auto* icons = new std::map<std::string, plat::Ref<plat::PlatformImage>>;
    auto found = icons->find(name);
    if (found != icons->end()) return found->second;
    // A null result is stored as well, so an icon that could not be found is not looked for again.
    // The map is never freed, which spares it from destruction at exit.
    plat::Ref<plat::PlatformImage> image = DeckcoreID::imageNamed(name);
    (*icons)[name] = image;
    return image;
}

void KXDrawWebObjectPlaceholder(
    plat::GraphicsContext& context, const plat::Rect& rect, const std::string& label, plat::PlatformImage* icon)
{
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    // Written as a negation so that a NaN size is turned away together with zero and negative
    // ones, before the state is saved.
    if (!(w > 0) || !(h > 0)) return;
    context.saveGState();
    context.clipToRect(rect);
    context.setRGBFillColor(0.25, 0.5, 0.75, 0.25);
    context.fillRect(rect);
    // For a rectangle 100 wide at x = 0 the dark frame runs from 0 to 99.5 and the light one below
    // from 1 to 98.5, one unit inside it on either side.
    const plat::Rect frame { { x, y }, { w - 0.5, h - 0.5 } };
    context.setRGBStrokeColor(0.25, 0.25, 0.25, 0.25);
    context.strokeRect(frame);
    context.setRGBStrokeColor(1, 1, 1, 0.25);
    context.strokeRect({ { x + 1, y + 1 }, { frame.size.width - 2, frame.size.height - 2 } });

    // Without a font or a label the label size stays zero and the text is skipped, but the
    // background, the frames and the icon are still drawn.
    plat::Ref<plat::Font> font = plat::FontManager::shared().boldSystemFontOfSize(plat::FontManager::systemFontSize());
    const plat::Size labelSize
        = !label.empty() && font ? plat::sizeOfTextLaidOut(label, *font, 0, false) : plat::Size {};
    const plat::Size iconSize = icon ? icon->size() : plat::Size {};
    // Icon, a gap of 10 and label are centred as one block. With height 200, an icon 64 high and a
    // label 16 high, t is (200 - 90) / 2 = 55. In the upward space the label then takes 55 to 71
    // and the icon 81 to 145.
    double t = (h - (iconSize.height + labelSize.height + 10)) * 0.5;
    // When the block is taller than the rectangle the margin becomes 0: the icon keeps to the top
    // edge, the label to the bottom edge, and the clip cuts off whatever sticks out.
    if (!(t > 0)) t = 0;

    // The object's space runs top-down; mirrored about the rectangle it reads upward, where the
    // icon and the label are drawn upright, whether the context says it is flipped (a view's) or
    // not (a render cache's bitmap, flipped by its transform alone).
    flipAboutRect(context, rect);
    // The flag is remembered and put back by hand at the end, since later drawing in the same
    // context depends on the caller's value.
    const bool wasFlipped = plat::currentGraphicsContextIsFlipped();
    plat::setCurrentGraphicsContextFlipped(false);
    if (icon) {
        // An icon of 64 in a width of 200 starts 68 from the left. One too wide starts at the left
        // edge, so it is cut only on the right; the label follows the same rule.
        const double iconX = w > iconSize.width ? x + (w - iconSize.width) * 0.5 : x;
        icon->drawInRect(context, { { iconX, y + h - (iconSize.height + t) }, iconSize });
    }
    if (!label.empty() && font) {
        const double labelX = w > labelSize.width ? x + (w - labelSize.width) * 0.5 : x;
        static constexpr double white[4] = { 1, 1, 1, 1 };
        // A little room so that the last glyph is not clipped by rounding.
        plat::drawTextLaidOut(context, label, *font,
            { { labelX, std::max(y, y + t) }, { labelSize.width + 1, labelSize.height } }, white);
    }
    plat::setCurrentGraphicsContextFlipped(wasFlipped);
    context.restoreGState();
}

// MARK: - The visualization

plat::Ref<KXRenderLayer> KXWebPageObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXWebPageRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateWebPageObjectRenderLayerForVisualizationOptions(o); }, options));
}

plat::Ref<KXRenderLayer> KXWebPageObjectVisualization::precreateWebPageObjectRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    // The options do not affect which layer is made. The answer is null when the object lacks the
    // web page or geometry interface.
    return KXGenericWebPageObjectRenderLayer::make(quorObject());
}

// MARK: - The page layer

plat::Ref<KXGenericWebPageRenderLayer> KXGenericWebPageRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* implementation = pageImplementationOf(quorObject, KXWebPageAttributes::protocol());
    // Checked before construction because the layer's methods call the attributes without testing
    // them.
    if (!plat::query<KXWebPageAttributes>(implementation)) return nullptr;
    return plat::make<KXGenericWebPageRenderLayer>(quorObject, cachingPolicy, implementation);
}

// The object and the interface queried from it are kept side by side: both refer to the same
// companion, which must live as long as the layer uses the interface.
KXGenericWebPageRenderLayer::KXGenericWebPageRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , implementation_(implementation)
    , webPageAttributes_(plat::query<KXWebPageAttributes>(implementation))
{
}

plat::Ref<KXRegion> KXGenericWebPageRenderLayer::calculateBoundingRegion()
{
    // This layer covers the page rectangle, while the other two cover the geometry's bounding
    // rectangle; that is why it watches the page rectangle attribute for its bounds and they watch
    // the size.
    return KXRegion::regionWithRect(webPageAttributes_->webPageRect());
}

void KXGenericWebPageRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXWebPageRectAttribute::protocol(), quorObject());
}

void KXGenericWebPageRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    addWebPageVisualizationAttributes(set, quorObject());
}

// Draws the page the right way up in the page rectangle. Without a crop the renderer simply fills
// that rectangle. With one, the context is moved into the page's own coordinates, clipped to the
// crop, and the whole page is drawn, so only the cropped part shows and fills the rectangle.
void KXGenericWebPageRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    const plat::Rect page = webPageAttributes_->webPageRect();
    plat::Ref<plat::BezierPath> crop = webPageAttributes_->webPageCropPath();
    context->saveGState();
    flipAboutRect(*context, page);
    plat::Rect drawing = page;
    if (crop) {
        const plat::Rect bounds = crop->bounds();
        // A crop without width or height gets a scale of 1 in that direction, which avoids a
        // division by zero.
        const double sx = bounds.size.width != 0 ? page.size.width / bounds.size.width : 1;
        const double sy = bounds.size.height != 0 ? page.size.height / bounds.size.height : 1;
        // Carries the crop's bounds onto the page rectangle. For a rectangle of 400 by 300 at the
        // origin and crop bounds of 200 by 150 at (100, 50), both scales are 2 and the offsets
        // -200 and -100, so (100, 50) lands on (0, 0) and (300, 200) on (400, 300). It is added
        // after the flip and so acts on coordinates before it.
        context->concatCTM(
            { sx, 0, 0, sy, page.origin.x - bounds.origin.x * sx, page.origin.y - bounds.origin.y * sy });
        // From here on coordinates are those of the uncropped page, so the target is the full page
        // size from the origin. The clip must be set after the transform for the same reason: the
        // crop path is in page coordinates.
        drawing = { { 0, 0 }, webPageAttributes_->webPageSize() };
        plat::Ref<plat::MutablePath> path = plat::MutablePath::create();
        crop->addToGraphicsPath(*path);
        context->beginPath();
        context->addPath(*path);
        context->clip();
    }
    // Asking acquires the renderer when the object can have one.
    if (KXWebPageRenderer* renderer = webPageAttributes_->webPageRenderer()) renderer->drawInRect(drawing);
    // Reached with or without a renderer, so the flip, the crop transform and the clip do not leak
    // into the next drawing. Without a renderer nothing is painted.
    context->restoreGState();
}

// MARK: - The placeholder layer

plat::Ref<KXGenericWebPagePlaceholderRenderLayer> KXGenericWebPagePlaceholderRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* implementation = pageImplementationOf(quorObject, KXWebPageAttributes::protocol());
    plat::Object* geometry = pageImplementationOf(quorObject, KXGeometryAttributes::protocol());
    // Both interfaces are required: the web page one gives the load state, the geometry one the
    // rectangle to fill.
    if (!plat::query<KXWebPageAttributes>(implementation) || !plat::query<KXGeometryAttributes>(geometry))
        return nullptr;
    return plat::make<KXGenericWebPagePlaceholderRenderLayer>(quorObject, cachingPolicy, implementation, geometry);
}

KXGenericWebPagePlaceholderRenderLayer::KXGenericWebPagePlaceholderRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation, plat::Object* geometry)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , implementation_(implementation)
    , geometry_(geometry)
    , webPageAttributes_(plat::query<KXWebPageAttributes>(implementation))
    , geometryAttributes_(plat::query<KXGeometryAttributes>(geometry))
{
}

plat::Ref<KXRegion> KXGenericWebPagePlaceholderRenderLayer::calculateBoundingRegion()
{
    // The same rectangle is used for drawing, so the region and the painted area agree.
    return KXRegion::regionWithRect(geometryAttributes_->boundingRect());
}

void KXGenericWebPagePlaceholderRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
}

void KXGenericWebPagePlaceholderRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    addWebPageVisualizationAttributes(set, quorObject());
}

// Either pointer may be null when the caller wants only the other value. The English text doubles
// as the key into the "Deckcore" string table, so changing it here also means changing the table.
// States other than connecting and offline keep the general text and icon.
void KXGenericWebPagePlaceholderRenderLayer::getPlaceholderLabelIcon(
    std::string* label, plat::Ref<plat::PlatformImage>* icon)
{
    const char* text = "Web Cam";
    const char* iconName = "WebObjectIcon";
    switch (webPageAttributes_->loadState()) {
    case KXWebPageConnecting:
        text = "Connecting...";
        break;
    case KXWebPageOffline:
        text = "Camera Offline";
        iconName = "WebObjectOffIcon";
        break;
    default:
        break;
    }
    if (label) *label = DeckcoreID::localizedStringFromTable(text, "Deckcore");
    if (icon) *icon = KXWebObjectIconNamed(iconName);
}

void KXGenericWebPagePlaceholderRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*)
{
    // An object that is not loading leaves its area empty, with no frame or label.
    if (webPageAttributes_->loadState() == KXWebPageNotLoading) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    std::string label;
    plat::Ref<plat::PlatformImage> icon;
    getPlaceholderLabelIcon(&label, &icon);
    KXDrawWebObjectPlaceholder(*context, geometryAttributes_->boundingRect(), label, icon.get());
}

// MARK: - The object layer

plat::Ref<KXGenericWebPageObjectRenderLayer> KXGenericWebPageObjectRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* implementation = pageImplementationOf(quorObject, KXWebPageAttributes::protocol());
    plat::Object* geometry = pageImplementationOf(quorObject, KXGeometryAttributes::protocol());
    if (!plat::query<KXWebPageAttributes>(implementation) || !plat::query<KXGeometryAttributes>(geometry))
        return nullptr;
    return plat::make<KXGenericWebPageObjectRenderLayer>(quorObject, cachingPolicy, implementation, geometry);
}

KXGenericWebPageObjectRenderLayer::KXGenericWebPageObjectRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation, plat::Object* geometry)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , implementation_(implementation)
    , geometry_(geometry)
    , webPageAttributes_(plat::query<KXWebPageAttributes>(implementation))
    , geometryAttributes_(plat::query<KXGeometryAttributes>(geometry))
{
}

KXGenericWebPageRenderLayer* KXGenericWebPageObjectRenderLayer::webPageRenderLayer()
{
    // Made at the first request and then owned by this layer; callers get a bare pointer. If
    // `make` answers null, the next request tries again.
    if (!webPageRenderLayer_) webPageRenderLayer_ = KXGenericWebPageRenderLayer::make(quorObject());
    return webPageRenderLayer_.get();
}

KXGenericWebPagePlaceholderRenderLayer* KXGenericWebPageObjectRenderLayer::placeholderRenderLayer()
{
    if (!placeholderRenderLayer_) placeholderRenderLayer_ = KXGenericWebPagePlaceholderRenderLayer::make(quorObject());
    return placeholderRenderLayer_.get();
}

plat::Ref<KXRegion> KXGenericWebPageObjectRenderLayer::calculateBoundingRegion()
{
    // The bounds come from the geometry whichever sublayer is drawn, so switching between page and
    // placeholder does not move or resize this layer.
    return KXRegion::regionWithRect(geometryAttributes_->boundingRect());
}

void KXGenericWebPageObjectRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXSizeAttribute::protocol(), quorObject());
}

void KXGenericWebPageObjectRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // As the load state is in this set, a change of state also leads to a new choice of sublayer.
    addWebPageVisualizationAttributes(set, quorObject());
}

bool KXGenericWebPageObjectRenderLayer::requiresTransparencyLayer()
{
    KXRenderLayer* layer = webPageAttributes_->loadState() == KXWebPageLoaded
        ? static_cast<KXRenderLayer*>(webPageRenderLayer())
        : static_cast<KXRenderLayer*>(placeholderRenderLayer());
    // A sublayer that could not be made counts as needing no transparency layer.
    return layer && layer->requiresTransparencyLayer();
}

void KXGenericWebPageObjectRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    // The choice is made anew at each drawing. A page image is enough to select the page layer
    // even while the state is still connecting; without one, any state but loaded goes to the
    // placeholder.
    KXRenderLayer* layer = webPageAttributes_->loadState() == KXWebPageLoaded || webPageAttributes_->webPageImage()
        ? static_cast<KXRenderLayer*>(webPageRenderLayer())
        : static_cast<KXRenderLayer*>(placeholderRenderLayer());
    if (!layer) return;
    // Holds the sublayer through the call, so it survives even if this layer lets go of it while
    // drawing.
    plat::Ref<KXRenderLayer> keep(layer);
    layer->drawRegionWithDelegate(region, delegate);
}
