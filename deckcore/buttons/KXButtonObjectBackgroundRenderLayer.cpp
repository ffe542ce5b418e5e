/*
 * Picks the layer that draws a button's background by the button's style and passes the render
 * calls on to it. Calls that need the layer go through currentBackgroundRenderLayer, which
 * compares the button's style with the one last seen and, when they differ, asks the virtual
 * preferredBackgroundRenderLayer for a replacement. A style change is therefore noticed at the
 * next such call, not at the moment it happens. In the other direction this object observes the
 * chosen layer and announces that layer's changes as its own. Only the icon is observed on the
 * button itself, from constructor to destructor.
 */
#include "deckcore/buttons/KXButtonObjectBackgroundRenderLayer.h"

#include "deckcore/buttons/KXBackgroundCellRenderLayer.h"
#include "deckcore/buttons/KXBorderedBackgroundRenderLayer.h"
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"

// The method is registered under the text that iconDidChangeSelector builds its selector from. The
// two strings must stay identical, or the icon notification has no method to reach.
QUOR_DEFINE_CLASS(KXButtonObjectBackgroundRenderLayer, "KXButtonObjectBackgroundRenderLayer", [](plat::Class& c) {
    c.method("KXButtonObjectBackgroundRenderLayer_iconDidChange:",
        &KXButtonObjectBackgroundRenderLayer::KXButtonObjectBackgroundRenderLayer_iconDidChange);
})
QUOR_DEFINE_CLASS(KXButtonObjectBackgroundRenderlayerInEditor, "KXButtonObjectBackgroundRenderlayerInEditor")
QUOR_DEFINE_CLASS(KXButtonObjectBackgroundRenderlayerInPlayer, "KXButtonObjectBackgroundRenderlayerInPlayer")
QUOR_DEFINE_CLASS(KXButtonObjectPrototypeBackgroundRenderLayer, "KXButtonObjectPrototypeBackgroundRenderLayer")

namespace {

// Given only when the observer is added; the removal in the destructor identifies it without a
// priority.
constexpr float kLayerObservingPriority = 0.25f;

// One selector serves both adding and removing the observer, so the two calls cannot drift apart.
// As a function static it is built on first use and does not depend on the initialization order of
// other files.
const plat::Sel& iconDidChangeSelector()
{
    static const plat::Sel selector("KXButtonObjectBackgroundRenderLayer_iconDidChange:");
    return selector;
}

bool isSystemStyle(const std::string& style) { return style == KXButtonObjectSystemBackgroundStyle; }
bool isShapeStyle(const std::string& style) { return style == KXButtonObjectShapeBackgroundStyle; }

// The system style's face layer of class Face for the object: Face is KXBackgroundCellRenderLayer
// or a subclass taking the same arguments, made only when the plain layer could be.
template <class Face> plat::Ref<KXGenericRenderLayer> makeFaceLayer(plat::Object* object)
{
    // The plain layer made here is dropped at once and serves only as a test of the object.
    // plat::make constructs Face directly, so without this test an object that the plain layer's
    // make refuses would still get a face layer.
    if (!KXBackgroundCellRenderLayer::make(object)) return nullptr;
    return plat::make<Face>(object);
}

} // namespace

// Passes this class's own class object, so the result is the plain class even when the call is
// written through a subclass. The subclasses are reached through makeOfClass.
plat::Ref<KXButtonObjectBackgroundRenderLayer> KXButtonObjectBackgroundRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    return makeOfClass(classObject(), quorObject, cachingPolicy);
}

plat::Ref<KXButtonObjectBackgroundRenderLayer> KXButtonObjectBackgroundRenderLayer::makeOfClass(
    const plat::Class& layerClass, plat::Object* quorObject, int32_t cachingPolicy)
{
    // The object that answers the button protocol is looked up separately from quorObject, and
    // both go to the constructor: quorObject for the render layer, button for the style and the
    // observing controller.
    plat::Object* button = quorObject ? quorObject->queryQuorInterface(KXButtonObjectAttributes::protocol()) : nullptr;
    if (!plat::query<KXButtonObjectAttributes>(button)) return nullptr;
    // Classes are compared by identity, not by inheritance. A new subclass needs its own branch
    // here, otherwise makeOfClass ends in the null at the bottom.
    if (&layerClass == &KXButtonObjectBackgroundRenderlayerInEditor::classObject())
        return plat::make<KXButtonObjectBackgroundRenderlayerInEditor>(quorObject, cachingPolicy, button);
    if (&layerClass == &KXButtonObjectBackgroundRenderlayerInPlayer::classObject())
        return plat::make<KXButtonObjectBackgroundRenderlayerInPlayer>(quorObject, cachingPolicy, button);
    if (&layerClass == &KXButtonObjectPrototypeBackgroundRenderLayer::classObject())
        return plat::make<KXButtonObjectPrototypeBackgroundRenderLayer>(quorObject, cachingPolicy, button);
    if (&layerClass == &KXButtonObjectBackgroundRenderLayer::classObject())
        return plat::make<KXButtonObjectBackgroundRenderLayer>(quorObject, cachingPolicy, button);
    return nullptr;
}

KXButtonObjectBackgroundRenderLayer::KXButtonObjectBackgroundRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* buttonAttributes)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , buttonAttributesOwner_(buttonAttributes)
{
    // Only the icon observer is set up here. The background layer is left for the first
    // currentBackgroundRenderLayer call, because a virtual call from this constructor would run
    // the base version of preferredBackgroundRenderLayer and miss the subclass's choice.
    if (KXButtonObjectAttributes* button = this->buttonAttributes())
        if (KXAttributeObserving* controller = button->attributeObservingController())
            controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, iconDidChangeSelector(),
                KXActualDidAttributeChanges, &KXButtonObjectIconAttribute::protocol(), kLayerObservingPriority);
}

KXButtonObjectBackgroundRenderLayer::~KXButtonObjectBackgroundRenderLayer()
{
    // Mirrors the registration in the constructor: same selector, same kind of change, same
    // attribute. The button is still reachable because buttonAttributesOwner_ is a member and is
    // released only after this body has run.
    if (KXButtonObjectAttributes* button = buttonAttributes())
        if (KXAttributeObserving* controller = button->attributeObservingController())
            controller->removeObserverSelectorOfChangesOfAttribute(
                this, iconDidChangeSelector(), KXActualDidAttributeChanges, &KXButtonObjectIconAttribute::protocol());
    // The background layer may be held elsewhere and live longer than this object, so it must not
    // keep it as an observer.
    if (currentBackgroundRenderLayer_) currentBackgroundRenderLayer_->removeObserver(this);
}

// Reads the member instead of calling currentBackgroundRenderLayer, so an icon change alone never
// makes or swaps a layer. The cast limits the reload to face layers; a shape layer is left as it
// is.
void KXButtonObjectBackgroundRenderLayer::KXButtonObjectBackgroundRenderLayer_iconDidChange(KXAttributeNotification*)
{
    // The textured face's images come from the design the icon's media names.
    if (auto* face = plat::objectCast<KXBackgroundCellRenderLayer>(currentBackgroundRenderLayer_.get()))
        face->systemButtonTypeChanged();
}

// The interface is queried anew on each call and the result can be null, which is why the callers
// test it before use.
KXButtonObjectAttributes* KXButtonObjectBackgroundRenderLayer::buttonAttributes() const
{
    return plat::query<KXButtonObjectAttributes>(buttonAttributesOwner_.get());
}

// Returns the kept layer while the style stays the same, otherwise replaces it. For example, the
// first call with the system style makes a face layer silently, a second call returns that same
// layer, and the first call after a switch to the shape style makes the new layer and sends both
// announcements. The returned pointer is owned by this object and may go away at the next style
// change.
KXGenericRenderLayer* KXButtonObjectBackgroundRenderLayer::currentBackgroundRenderLayer()
{
    KXButtonObjectAttributes* button = buttonAttributes();
    const std::string style = button ? button->backgroundStyle() : std::string();
    // The flag is needed besides the style because currentBackgroundStyle_ starts out empty, which
    // is also what a missing button yields. It also lets a null result be remembered, so a style
    // without a layer is not tried again on every call.
    if (hasChosenLayer_ && style == currentBackgroundStyle_) return currentBackgroundRenderLayer_.get();
    // Must be read before the flag is set in the next statement, or the first choice would be
    // announced too.
    const bool announce = hasChosenLayer_;
    hasChosenLayer_ = true;
    // Flag and style are stored before the announcements below. An observer that reacts by asking
    // this object for its region comes back into this method and leaves through the early return
    // instead of starting another replacement.
    currentBackgroundStyle_ = style;
    // The old layer stops reporting before the assignment lets go of it, so only the current
    // layer's changes are passed on.
    if (currentBackgroundRenderLayer_) currentBackgroundRenderLayer_->removeObserver(this);
    currentBackgroundRenderLayer_ = preferredBackgroundRenderLayer();
    if (currentBackgroundRenderLayer_) currentBackgroundRenderLayer_->addObserver(this);
    // The first choice changes nothing anyone has seen yet.
    if (announce) {
        visualizationAttributesSetDidChange(nullptr);
        boundingRegionDidChange();
    }
    return currentBackgroundRenderLayer_.get();
}

// Makes a new layer on each call and stores nothing. Call currentBackgroundRenderLayer to get the
// kept one; this method is the point where subclasses change the choice.
plat::Ref<KXGenericRenderLayer> KXButtonObjectBackgroundRenderLayer::preferredBackgroundRenderLayer()
{
    KXButtonObjectAttributes* button = buttonAttributes();
    const std::string style = button ? button->backgroundStyle() : std::string();
    if (isSystemStyle(style)) return makeFaceLayer<KXBackgroundCellRenderLayer>(quorObject());
    if (isShapeStyle(style)) return KXBorderedBackgroundRenderLayer::make(quorObject());
    return nullptr;
}

// Differs from the base class in both styles: the system face and the shape each have an editor
// variant.
plat::Ref<KXGenericRenderLayer> KXButtonObjectBackgroundRenderlayerInEditor::preferredBackgroundRenderLayer()
{
    KXButtonObjectAttributes* button = buttonAttributes();
    const std::string style = button ? button->backgroundStyle() : std::string();
    if (isSystemStyle(style)) return makeFaceLayer<KXBackgroundCellRenderLayerInEditor>(quorObject());
    if (isShapeStyle(style)) return KXButtonObjectShapeBackgroundRenderlayerInEditor::make(quorObject());
    return nullptr;
}

// Differs from the base class only in the shape style; the system face is the plain one.
plat::Ref<KXGenericRenderLayer> KXButtonObjectBackgroundRenderlayerInPlayer::preferredBackgroundRenderLayer()
{
    KXButtonObjectAttributes* button = buttonAttributes();
    const std::string style = button ? button->backgroundStyle() : std::string();
    if (isSystemStyle(style)) return makeFaceLayer<KXBackgroundCellRenderLayer>(quorObject());
    if (isShapeStyle(style)) return KXButtonObjectShapeBackgroundRenderlayerInPlayer::make(quorObject());
    return nullptr;
}

// Only the system style gives a layer here. With the shape style the result is null, and the
// forwarding methods then behave as for an unknown style.
plat::Ref<KXGenericRenderLayer> KXButtonObjectPrototypeBackgroundRenderLayer::preferredBackgroundRenderLayer()
{
    KXButtonObjectAttributes* button = buttonAttributes();
    if (button && isSystemStyle(button->backgroundStyle()))
        return makeFaceLayer<KXBackgroundCellRenderLayer>(quorObject());
    return nullptr;
}

// MARK: Forwarding

bool KXButtonObjectBackgroundRenderLayer::isEmpty()
{
    // Asking for the layer can itself replace it, so even this plain query may send change
    // notifications to observers after a style change.
    KXGenericRenderLayer* layer = currentBackgroundRenderLayer();
    return layer && layer->isEmpty();
}

bool KXButtonObjectBackgroundRenderLayer::requiresTransparencyLayer()
{
    KXGenericRenderLayer* layer = currentBackgroundRenderLayer();
    return layer && layer->requiresTransparencyLayer();
}

void KXButtonObjectBackgroundRenderLayer::predrawRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    if (KXGenericRenderLayer* layer = currentBackgroundRenderLayer())
        layer->predrawRegionWithDelegate(region, delegate);
}

void KXButtonObjectBackgroundRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    KXGenericRenderLayer* layer = currentBackgroundRenderLayer();
    if (!layer) {
        // Without a layer the base implementation answers, so the output parameters are not simply
        // left as the caller passed them.
        KXGenericRenderLayer::getRenderCacheValidness(validness, evaluator, includeScaling, includeSkewing,
            includeRotation, includeDevicePointAligning, region, transform, intent);
        return;
    }
    layer->getRenderCacheValidness(validness, evaluator, includeScaling, includeSkewing, includeRotation,
        includeDevicePointAligning, region, transform, intent);
}

bool KXButtonObjectBackgroundRenderLayer::willCacheRenderingInRegionWithTransformationIntent(
    const KXRegion* region, const KXTransformationIntent* intent, int influence, bool force)
{
    KXGenericRenderLayer* layer = currentBackgroundRenderLayer();
    return layer && layer->willCacheRenderingInRegionWithTransformationIntent(region, intent, influence, force);
}

plat::Ref<KXRegion> KXButtonObjectBackgroundRenderLayer::calculateBoundingRegion()
{
    KXGenericRenderLayer* layer = currentBackgroundRenderLayer();
    KXRegion* region = layer ? layer->boundingRegion() : nullptr;
    // A missing layer and a layer without a region both become KXRegion::region(), so the null
    // pointer is not handed on.
    return region ? plat::Ref<KXRegion>(region) : KXRegion::region();
}

bool KXButtonObjectBackgroundRenderLayer::unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    KXGenericRenderLayer* layer = currentBackgroundRenderLayer();
    // The inner layer is asked through its Concrete method, not the Local one of this name.
    // Without a layer the result is false and region stays untouched.
    return layer && layer->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(attributes, object, info, region);
}

void KXButtonObjectBackgroundRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    if (KXGenericRenderLayer* layer = currentBackgroundRenderLayer()) layer->fillVisualizationAttributesSet(set);
    // Added whether or not there is a layer. A button whose style has none still lists the style
    // as something its drawing depends on, so a later change to a drawable style is covered.
    set->addAttributeForObject(&KXButtonObjectBackgroundStyleIdentifierAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXButtonObjectIconAttribute::protocol(), quorObject());
}

void KXButtonObjectBackgroundRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    if (KXGenericRenderLayer* layer = currentBackgroundRenderLayer()) layer->fillVisualizationMaskAttributesSet(set);
    // The mask depends on the style but not on the icon, so unlike the set above the icon is left
    // out here.
    set->addAttributeForObject(&KXButtonObjectBackgroundStyleIdentifierAttribute::protocol(), quorObject());
}

// MARK: Observing the current layer

void KXButtonObjectBackgroundRenderLayer::renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*)
{
    // The sender needs no check, since the observer is removed from a layer before it is replaced.
    visualizationAttributesSetDidChange(nullptr);
}

void KXButtonObjectBackgroundRenderLayer::renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*)
{
    visualizationMaskAttributesSetDidChange(nullptr);
}

void KXButtonObjectBackgroundRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer*)
{
    boundingRegionDidChange();
}

void KXButtonObjectBackgroundRenderLayer::renderLayerWantsToReexpand(KXRenderLayer*)
{
    // Nothing is kept here that would need updating, so the wish goes straight on to this layer's
    // own observers.
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}
