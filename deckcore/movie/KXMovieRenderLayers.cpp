/*
 * Two render layers put a movie object on the canvas, one its current frame and the other its
 * controller bar. Each factory queries the object for the interfaces its layer reads, and the
 * layer then fetches rectangles, colours and switches through them at every call instead of
 * storing copies. Besides drawing, the layers name the attributes that their bounds, mask and
 * looks depend on. For the frame layer the list for the mask itself varies with the movie and its
 * transparent colour, so it observes those attributes from construction to destruction and reports
 * when the list may differ.
 */
#include "deckcore/movie/KXMovieRenderLayers.h"

#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMovieRenderer.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXMovieWithController.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"

#include <array>

// The names registered here must match those in the two selector functions below, since the
// observing controller is handed a selector and no method pointer.
QUOR_DEFINE_CLASS(KXGenericCoreVideoMovieRenderLayer, "KXGenericCoreVideoMovieRenderLayer", [](plat::Class& c) {
    c.method("KXGenericCoreVideoMovieRenderLayer_mediaDidChange:",
        &KXGenericCoreVideoMovieRenderLayer::KXGenericCoreVideoMovieRenderLayer_mediaDidChange);
    c.method("KXGenericCoreVideoMovieRenderLayer_transparentColorEnablementDidChange:",
        &KXGenericCoreVideoMovieRenderLayer::KXGenericCoreVideoMovieRenderLayer_transparentColorEnablementDidChange);
})
QUOR_DEFINE_CLASS(KXMovieControllerRenderLayer, "KXMovieControllerRenderLayer")

namespace {

// Tolerances at least this remove every colour (509/510, as the frame renderers count).
constexpr double kFullRemovalTolerance = 509.0 / 510.0;
constexpr float kObserverPriority = 0.25f;

// Built once at first use. Constructor and destructor both take it from here, so the removal names
// the same selector as the registration.
const plat::Sel& mediaDidChangeSelector()
{
    static const plat::Sel sel("KXGenericCoreVideoMovieRenderLayer_mediaDidChange:");
    return sel;
}

const plat::Sel& transparentColorDidChangeSelector()
{
    static const plat::Sel sel("KXGenericCoreVideoMovieRenderLayer_transparentColorEnablementDidChange:");
    return sel;
}

// The tolerances are left out on purpose: they do not decide whether the colour is in effect, so
// they cannot alter which attributes the mask depends on.
const std::array<const plat::Protocol*, 2>& transparentColorSwitchAndColor()
{
    static const std::array<const plat::Protocol*, 2> attributes { &KXTransparentColorEnabledAttribute::protocol(),
        &KXTransparentColorAttribute::protocol() };
    return attributes;
}

// A null object gives null, so the factories can query first and test the results together.
plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// Zero, negative, infinite and NaN sizes fail here, so neither layer flips the context or draws
// for them.
bool isDrawableRect(const plat::Rect& r) { return plat::rectIsFinite(r) && r.size.width > 0 && r.size.height > 0; }

// Maps y to 2·R.y + R.height − y: R onto itself upside down.
void flipAboutRect(plat::GraphicsContext& context, const plat::Rect& r)
{
    // With y = 100 and height 50 the offset is 250, so 100 maps to 150 and 150 to 100, while x is
    // unchanged.
    context.concatCTM({ 1, 0, 0, -1, 0, 2 * r.origin.y + r.size.height });
}

} // namespace

// MARK: - The movie layer

plat::Ref<KXGenericCoreVideoMovieRenderLayer> KXGenericCoreVideoMovieRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* movie = implementationOf(quorObject, KXMovieAttributes::protocol());
    plat::Object* movieObject = implementationOf(quorObject, KXMovieObjectAttributes::protocol());
    plat::Object* transparent = implementationOf(quorObject, KXTransparentColorAttributes::protocol());
    // All three interfaces are demanded up front because the layer's methods later dereference
    // them without a null check.
    if (!plat::query<KXMovieAttributes>(movie) || !plat::query<KXMovieObjectAttributes>(movieObject)
        || !plat::query<KXTransparentColorAttributes>(transparent))
        return nullptr;
    return plat::make<KXGenericCoreVideoMovieRenderLayer>(quorObject, cachingPolicy, movie, movieObject, transparent);
}

// The raw interface pointers are queried from the same objects that the Refs beside them retain.
// Replacing one of those Refs without querying again would leave its pointer stale.
KXGenericCoreVideoMovieRenderLayer::KXGenericCoreVideoMovieRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
    plat::Object* movieImplementation, plat::Object* movieObjectImplementation,
    plat::Object* transparentColorImplementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , movieImplementation_(movieImplementation)
    , movieObjectImplementation_(movieObjectImplementation)
    , transparentColorImplementation_(transparentColorImplementation)
    , movieAttributes_(plat::query<KXMovieAttributes>(movieImplementation))
    , movieObjectAttributes_(plat::query<KXMovieObjectAttributes>(movieObjectImplementation))
    , transparentColorAttributes_(plat::query<KXTransparentColorAttributes>(transparentColorImplementation))
{
    // Without an observing controller the layer still works, but nothing tells it that its mask
    // attributes may have changed.
    if (KXAttributeObserving* controller = movieAttributes_->attributeObservingController()) {
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, mediaDidChangeSelector(),
            KXActualDidAttributeChanges, &KXMediaAttribute::protocol(), kObserverPriority);
        controller->addObserverSelectorOfChangesOfAttributesWithPriority(this, transparentColorDidChangeSelector(),
            KXActualDidAttributeChanges, transparentColorSwitchAndColor(), kObserverPriority);
    }
}

// The registrations were made with a plain `this`, so they are taken back here with the same
// selectors, attributes and change kind before the layer goes.
KXGenericCoreVideoMovieRenderLayer::~KXGenericCoreVideoMovieRenderLayer()
{
    if (KXAttributeObserving* controller = movieAttributes_->attributeObservingController()) {
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, mediaDidChangeSelector(), KXActualDidAttributeChanges, &KXMediaAttribute::protocol());
        controller->removeObserverSelectorOfChangesOfAttributes(
            this, transparentColorDidChangeSelector(), KXActualDidAttributeChanges, transparentColorSwitchAndColor());
    }
}

bool KXGenericCoreVideoMovieRenderLayer::isTransparentColorInEffect() { return transparentColorInEffect() != nullptr; }

// The kind of movie is tested first and overrides the object's own settings. An enabled switch is
// not enough either: the stored colour may be null, and then nothing is keyed.
plat::Color* KXGenericCoreVideoMovieRenderLayer::transparentColorInEffect()
{
    // Scenes turn under the viewer: keying them would cut holes that move with the view.
    if (movieObjectAttributes_->isQuorQTVR() || movieObjectAttributes_->isQuorPanoramaObject()) return nullptr;
    if (!transparentColorAttributes_->isTransparentColorEnabled()) return nullptr;
    return transparentColorAttributes_->transparentColor();
}

// One tolerance below the threshold is enough for something to remain. Hue 1, chroma 1 and
// lightness 0.5 give true; 1 for all three gives false, as the threshold is about 0.998.
bool KXGenericCoreVideoMovieRenderLayer::removesSomeColor()
{
    return transparentColorAttributes_->hueTolerance() < kFullRemovalTolerance
        || transparentColorAttributes_->chromaTolerance() < kFullRemovalTolerance
        || transparentColorAttributes_->lightnessTolerance() < kFullRemovalTolerance;
}

// A forced request wins without looking at the colour. Otherwise plain playback is not cached, and
// neither is a colour removal that leaves nothing to draw.
bool KXGenericCoreVideoMovieRenderLayer::willCacheRenderingInRegionForce(const KXRegion*, bool force)
{
    return force || (isTransparentColorInEffect() && removesSomeColor());
}

// The intent and its influence make no difference to the answer, so both questions share one rule.
bool KXGenericCoreVideoMovieRenderLayer::willCacheRenderingInRegionWithTransformationIntent(
    const KXRegion* region, const KXTransformationIntent*, int, bool force)
{
    return willCacheRenderingInRegionForce(region, force);
}

// Full removal is the one case counted as empty. A missing renderer or an undrawable rectangle is
// not reported here; drawing then simply does nothing.
bool KXGenericCoreVideoMovieRenderLayer::isEmpty() { return isTransparentColorInEffect() && !removesSomeColor(); }

// The region is the whole movie rectangle even where keying removes pixels. That is why the
// rectangle is the one attribute the bounds depend on.
plat::Ref<KXRegion> KXGenericCoreVideoMovieRenderLayer::calculateBoundingRegion()
{
    return KXRegion::regionWithRect(movieAttributes_->movieRect());
}

void KXGenericCoreVideoMovieRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXMovieRectAttribute::protocol(), quorObject());
}

// The set depends on state as well as on the class: the frame content joins it under the condition
// at the end. Whatever can flip that condition has to lead to
// visualizationMaskAttributesSetDidChange, which is the job of the two observers.
void KXGenericCoreVideoMovieRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    plat::Object* object = quorObject();
    for (const plat::Protocol* attribute : { &KXMediaAttribute::protocol(), &KXMovieRectAttribute::protocol(),
             &KXTransparentColorEnabledAttribute::protocol(), &KXTransparentColorAttribute::protocol(),
             &KXTransparentColorHueToleranceAttribute::protocol(),
             &KXTransparentColorChromaToleranceAttribute::protocol(),
             &KXTransparentColorLightnessToleranceAttribute::protocol() })
        set->addAttributeForObject(attribute, object);
    // Only a movie that can be transparent changes its shape with each frame.
    KXMovie* movie = movieObjectAttributes_->quorMovie();
    // Without a movie the opacity test adds nothing, but a transparent colour in effect still
    // brings the frame content in.
    if ((movie && !movie->isOpaque()) || isTransparentColorInEffect())
        set->addAttributeForObject(&KXMovieFrameContentAttribute::protocol(), object);
}

// Here the frame content is listed unconditionally: a new frame changes the pixels of an opaque
// movie too, though not its outline.
void KXGenericCoreVideoMovieRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    plat::Object* object = quorObject();
    for (const plat::Protocol* attribute : { &KXMediaAttribute::protocol(), &KXMovieRectAttribute::protocol(),
             &KXMovieFrameContentAttribute::protocol(), &KXTransparentColorEnabledAttribute::protocol(),
             &KXTransparentColorAttribute::protocol(), &KXTransparentColorHueToleranceAttribute::protocol(),
             &KXTransparentColorChromaToleranceAttribute::protocol(),
             &KXTransparentColorLightnessToleranceAttribute::protocol() })
        set->addAttributeForObject(attribute, object);
}

void KXGenericCoreVideoMovieRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    KXMovieRenderer* renderer = movieAttributes_->movieRenderer();
    const plat::Rect r = movieAttributes_->movieRect();
    // The early return stands before the state is saved, so every save below meets its restore.
    if (!context || !renderer || !isDrawableRect(r)) return;
    const plat::Rect source = movieAttributes_->relativeMovieSourceRect();
    // Null when no colour is in effect. The tolerances are passed along in either case, and the
    // Ref holds the colour for the length of the draw.
    plat::Ref<plat::Color> color(transparentColorInEffect());
    context->saveGState();
    // The flip comes after the save so that the restore undoes it. Otherwise whatever is drawn
    // next in this context would be upside down.
    flipAboutRect(*context, r);
    renderer->drawCurrentFrameInRect(r, source, color.get(), transparentColorAttributes_->hueTolerance(),
        transparentColorAttributes_->chromaTolerance(), transparentColorAttributes_->lightnessTolerance());
    context->restoreGState();
}

// New media may differ from the old in opacity, which decides whether the frame content belongs to
// the mask's attributes.
void KXGenericCoreVideoMovieRenderLayer::KXGenericCoreVideoMovieRenderLayer_mediaDidChange(KXAttributeNotification*)
{
    visualizationMaskAttributesSetDidChange(nullptr);
}

void KXGenericCoreVideoMovieRenderLayer::KXGenericCoreVideoMovieRenderLayer_transparentColorEnablementDidChange(
    KXAttributeNotification*)
{
    // Turning the switch, or setting or clearing the colour, can start or end keying, and with it
    // the mask's dependence on the frame content.
    visualizationMaskAttributesSetDidChange(nullptr);
}

// MARK: - The controller layer

plat::Ref<KXMovieControllerRenderLayer> KXMovieControllerRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    // The layer calls KXMovieObject directly, so offering the controller interface is not enough
    // for an object of another class.
    auto* movieObject = plat::objectCast<KXMovieObject>(quorObject);
    return movieObject ? makeWithMovieObject(movieObject, cachingPolicy) : nullptr;
}

plat::Ref<KXMovieControllerRenderLayer> KXMovieControllerRenderLayer::makeWithMovieObject(
    KXMovieObject* movieObject, int32_t cachingPolicy)
{
    // The controller rectangle comes through this interface, and the layer reads it without a null
    // check.
    plat::Object* controller = implementationOf(movieObject, KXMovieControllerAttributes::protocol());
    if (!plat::query<KXMovieControllerAttributes>(controller)) return nullptr;
    return plat::make<KXMovieControllerRenderLayer>(movieObject, cachingPolicy, controller);
}

KXMovieControllerRenderLayer::KXMovieControllerRenderLayer(
    KXMovieObject* movieObject, int32_t cachingPolicy, plat::Object* controllerImplementation)
    : KXGenericRenderLayer(movieObject, cachingPolicy)
    , movieObject_(movieObject)
    , controllerImplementation_(controllerImplementation)
    , controllerAttributes_(plat::query<KXMovieControllerAttributes>(controllerImplementation))
{
}

// Drawing, emptiness and the need for a transparency layer all go by this one answer, so they
// agree on whether there is a bar.
bool KXMovieControllerRenderLayer::isControllerShown()
{
    return movieObject_->quorHasController() && movieObject_->quorCanUseController();
}

void KXMovieControllerRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // Whether the bar is shown is settled before the movie object is asked for it, so a hidden bar
    // is not requested at all.
    if (!context || !isControllerShown()) return;
    KXMovieWithController* bar = movieObject_->movieWithController();
    const plat::Rect rect = controllerAttributes_->movieControllerRect();
    if (!bar || !isDrawableRect(rect)) return;
    context->saveGState();
    flipAboutRect(*context, rect);
    bar->drawController(rect);
    context->restoreGState();
}

// The rectangle is returned whether or not the bar is shown; a hidden bar is reported through
// isEmpty instead.
plat::Ref<KXRegion> KXMovieControllerRenderLayer::calculateBoundingRegion()
{
    return KXRegion::regionWithRect(controllerAttributes_->movieControllerRect());
}

// The bounds share the mask's attributes, so turning the controller on or off counts as a change
// even when its rectangle stays the same.
void KXMovieControllerRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    fillVisualizationMaskAttributesSet(set);
}

// Next to the rectangle stand the two conditions of isControllerShown, since either can make the
// bar appear or vanish.
void KXMovieControllerRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    plat::Object* object = quorObject();
    for (const plat::Protocol* attribute : { &KXMovieControllerRectAttribute::protocol(),
             &KXMovieObjectCanUseControllerAttribute::protocol(), &KXMovieObjectHasControllerAttribute::protocol() })
        set->addAttributeForObject(attribute, object);
}

// The visual state is added for the looks alone: it calls for new drawing but leaves the mask and
// bounds as they were.
void KXMovieControllerRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    fillVisualizationMaskAttributesSet(set);
    set->addAttributeForObject(&KXMovieControllerVisualStateAttribute::protocol(), quorObject());
}
