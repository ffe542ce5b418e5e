/*
 * Implements three group layers whose sublayers depend on an object's place in a node tree or on
 * its clip: one for a container's children, one that draws its sublayers in the coordinates of the
 * object's parent, and one that cuts its sublayers to a clip path. Each is built through its make
 * function, which returns null when the object lacks the needed interface, so the other methods
 * use the stored interface pointers unchecked. The two tree layers observe changes of children or
 * parent and, when children change, ask their own observers to expand them again instead of
 * editing sublayers themselves. The container layer also suspends automatic grouping of sublayers
 * while its children change continuously, using two flags and a set of observers that must stay in
 * step.
 */
#include "deckcore/render/KXTreeGroupRenderLayers.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/node/KXVisualization.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Path.h"

#include <cmath>

// Objects are queried for KXClipAttributes, while the attribute sets filled by the clip layer name
// the single KXClipPathAttribute, which KXClipAttributes adopts.
QUOR_DEFINE_PROTOCOL(KXClipPathAttribute, "KXClipPathAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXClipAttributes, "KXClipAttributes", &KXAttributes::protocol(), &KXClipPathAttribute::protocol())

namespace {

// Every observer added below uses this one priority; the matching removals do not pass it.
constexpr float kTreePriority = 0.25f;

// Accepts null, so each make function can pass its object straight in. The answer is stored apart
// from quorObject(), because the interface calls go to the implementation while attributes are
// registered for the object itself.
plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// Each use defines a function holding one selector, built on the first call and reused for adding
// and removing. The macro appends a colon to the name, so TREE_SELECTOR(foo) gives fooSelector()
// with the text "foo:", which has to equal the method string registered at the end of the file.
#define TREE_SELECTOR(name)                                                                                            \
    const plat::Sel& name##Selector()                                                                                  \
    {                                                                                                                  \
        static const plat::Sel selector(#name ":");                                                                    \
        return selector;                                                                                               \
    }
TREE_SELECTOR(KXGenericInternalGroupRenderLayer_subobjectsDidChange)
TREE_SELECTOR(KXGenericInternalGroupRenderLayer_subobjectsWillBeginChangeContinuously)
TREE_SELECTOR(KXGenericInternalGroupRenderLayer_subobjectsDidChangeContinuously)
TREE_SELECTOR(KXGenericInternalGroupRenderLayer_subobjectsDidEndChangeContinuously)
TREE_SELECTOR(KXGenericExternalGroupRenderLayer_siblingsDidChange)
TREE_SELECTOR(KXGenericExternalGroupRenderLayer_superobjectDidChange)
TREE_SELECTOR(KXGenericExternalGroupRenderLayer_superobjectWillChange)
#undef TREE_SELECTOR

// A transform that cannot be inverted stays as it is.
plat::AffineTransform inverseOf(const plat::AffineTransform& t)
{
    // Finiteness is tested before invertibility, so a NaN or infinite entry never reaches the
    // inversion. For a scale by 2 with a shift of 10 along x, the inverse has a = 0.5 and tx = -5;
    // a scale by 0 comes back unchanged.
    for (double v : { t.a, t.b, t.c, t.d, t.tx, t.ty })
        if (!std::isfinite(v)) return t;
    return plat::transformIsInvertible(t) ? plat::transformInvert(t) : t;
}

} // namespace

// MARK: Internal group

plat::Ref<KXGenericInternalGroupRenderLayer> KXGenericInternalGroupRenderLayer::make(
    plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy)
{
    plat::Object* container = implementationOf(quorObject, KXNodeContainer::protocol());
    // The second test asks for the C++ interface as well as the protocol. The constructor repeats
    // this cast into nodeContainer_ without checking it, so layers have to be created through
    // here.
    if (!container || !plat::query<KXNodeContainer>(container)) return nullptr;
    return plat::make<KXGenericInternalGroupRenderLayer>(quorObject, capacity, cachingPolicy, container);
}

// Only the plain change of children is observed from the start. The observers for continuous
// changes are added when automatic grouping is turned on.
KXGenericInternalGroupRenderLayer::KXGenericInternalGroupRenderLayer(
    plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy, plat::Object* containerImplementation)
    : KXGenericGroupRenderLayer(quorObject, capacity, cachingPolicy)
    , containerImplementation_(containerImplementation)
    , nodeContainer_(plat::query<KXNodeContainer>(containerImplementation))
{
    if (KXAttributeObserving* controller = containerController())
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this,
            KXGenericInternalGroupRenderLayer_subobjectsDidChangeSelector(), KXActualDidAttributeChanges,
            &KXNodeContainerChildrenAttribute::protocol(), kTreePriority);
}

// Mirrors the registrations according to the current state, so that the container is not left with
// an observer that no longer exists.
KXGenericInternalGroupRenderLayer::~KXGenericInternalGroupRenderLayer()
{
    if (KXAttributeObserving* controller = containerController()) {
        controller->removeObserverSelectorOfChangesOfAttribute(this,
            KXGenericInternalGroupRenderLayer_subobjectsDidChangeSelector(), KXActualDidAttributeChanges,
            &KXNodeContainerChildrenAttribute::protocol());
        // The begin and end observers exist while grouping is on and also while it is suspended.
        // In the second case the base class reports grouping as off, so the flag has to be tested
        // too.
        if (autogroupsRenderSublayersForEfficientCaching()
            || isAutoGroupingOfRenderSublayersForEfficientCachingCanceled_)
            observeContinuousChanges(false);
        // The third observer is present only between the beginning of a continuous change and the
        // first actual change or the end.
        if (isWaitingForContinuousSubobjectsChange_)
            controller->removeObserverSelectorOfChangesOfAttribute(this,
                KXGenericInternalGroupRenderLayer_subobjectsDidChangeContinuouslySelector(),
                KXActualDidAttributeChanges, &KXNodeContainerChildrenAttribute::protocol());
    }
}

KXAttributeObserving* KXGenericInternalGroupRenderLayer::containerController()
{
    return KXAttributeObservingControllerOf(containerImplementation_.get());
}

// Adds or removes the begin and end observers as a pair. The observer of the first actual change
// is handled separately, because it lives for a shorter time.
void KXGenericInternalGroupRenderLayer::observeContinuousChanges(bool observe)
{
    KXAttributeObserving* controller = containerController();
    if (!controller) return;
    const plat::Protocol* children = &KXNodeContainerChildrenAttribute::protocol();
    if (observe) {
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this,
            KXGenericInternalGroupRenderLayer_subobjectsWillBeginChangeContinuouslySelector(),
            KXAttributeWillBeginChangeContinuously, children, kTreePriority);
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this,
            KXGenericInternalGroupRenderLayer_subobjectsDidEndChangeContinuouslySelector(),
            KXAttributeDidEndChangeContinuously, children, kTreePriority);
    } else {
        controller->removeObserverSelectorOfChangesOfAttribute(this,
            KXGenericInternalGroupRenderLayer_subobjectsWillBeginChangeContinuouslySelector(),
            KXAttributeWillBeginChangeContinuously, children);
        controller->removeObserverSelectorOfChangesOfAttribute(this,
            KXGenericInternalGroupRenderLayer_subobjectsDidEndChangeContinuouslySelector(),
            KXAttributeDidEndChangeContinuously, children);
    }
}

// The sublayers are left as they are here; the layer's observers are told that the expansion is
// out of date and decide when to redo it.
void KXGenericInternalGroupRenderLayer::KXGenericInternalGroupRenderLayer_subobjectsDidChange(KXAttributeNotification*)
{
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

// Registers the object's visual sub-objects as something this layer's picture depends on.
// unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject below answers for exactly this
// attribute on this object.
void KXGenericInternalGroupRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXVisualSubobjectsAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationAttributesSet(set);
}

void KXGenericInternalGroupRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXVisualSubobjectsAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationMaskAttributesSet(set);
}

// Works out which area to redraw when the container's sub-objects change. It prefers the change
// descriptions in info, which name the affected children, and falls back to the area of all
// children when no description could be used. Returns whether anything was added to region.
bool KXGenericInternalGroupRenderLayer::unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    // Objects are compared by identifier rather than by pointer. This test also ends the local
    // call made for a child in addSubobject, since a child carries a different identifier from the
    // container.
    if (!object || !quorObject() || object->quorIdentifier() != quorObject()->quorIdentifier()) return false;
    if (!attributes || !attributes->containsProtocol(&KXVisualSubobjectsAttribute::protocol())) return false;
    bool added = false;
    // What the layers of one sub-object cover, for the attributes they depend on.
    auto addSubobject = [&](plat::Object* subobject) {
        // A child on which no layer in this group depends has no attributes listed here and so
        // adds no area.
        plat::Ref<NSEProtocolSet> own = visualizationAttributes()->attributesForObject(subobject);
        if (!own || own->count() == 0) return;
        // The call stands to the left of the || so that it runs even when added is already true;
        // the other way round, the second child's area would be lost once the first had added
        // something. The empty info keeps the container's descriptions from being applied to the
        // child.
        added = unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(own.get(), subobject, {}, region) || added;
        added = unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(own.get(), subobject, {}, region) || added;
    };
    bool handled = false;
    const plat::Value& descriptions = info["KXVisualSubobjectChangeDescriptions"];
    if (descriptions.isArray()) {
        for (const plat::Value& description : descriptions.asArray()) {
            if (!description.isDictionary()) continue;
            const plat::Value& notificationValue = description["KXVisualSubobjectAttributeNotification"];
            auto* notification
                = notificationValue.isObject() ? notificationValue.asObject<KXAttributeNotification>() : nullptr;
            // A description with a notification is the precise form: it tells which attributes
            // changed on which object, so only their area is added.
            if (notification) {
                plat::Ref<NSEProtocolSet> expanded = notification->attributeProtocolSet()->copyAdoptedProtocols();
                if (!expanded || expanded->count() == 0) break;
                // The object and user info come from the child's notification, not from this call,
                // so the area is judged by what happened to the child.
                added = unionBoundingRegionOfConcreteAttributeSetOfQuorObject(
                            expanded.get(), notification->object(), notification->userInfo(), region)
                    || added;
                handled = true;
                continue;
            }
            // A description that only names the sub-object gives no attributes, so the whole area
            // of that one child counts.
            const plat::Value& subobject = description["KXVisualSubobject"];
            if (subobject.isObject() && subobject.asObject()) {
                addSubobject(subobject.asObject());
                handled = true;
            }
        }
    }
    // handled is set even when a description added no area. A described change that covers nothing
    // therefore does not trigger a redraw of every child.
    if (!handled && nodeContainer_->quorCount() > 0) {
        // Without details every child's area counts.
        for (const plat::Ref<KXNode>& child : nodeContainer_->quorChildren()) {
            if (!child) break;
            addSubobject(child.get());
        }
    }
    return added;
}

// The observers are added before the current state is read. If the children are already changing
// continuously, the beginning has been missed, so grouping starts out suspended and the end
// notification turns it on. Without a controller the flag is false and grouping starts at once.
void KXGenericInternalGroupRenderLayer::enableAutogroupingOfRenderSublayersForEfficientCaching()
{
    observeContinuousChanges(true);
    KXAttributeObserving* controller = containerController();
    isAutoGroupingOfRenderSublayersForEfficientCachingCanceled_ = controller
        && controller->attributesBeingChangedContinuously()->containsProtocol(
            &KXNodeContainerChildrenAttribute::protocol());
    if (!isAutoGroupingOfRenderSublayersForEfficientCachingCanceled_)
        KXGenericGroupRenderLayer::enableAutogroupingOfRenderSublayersForEfficientCaching();
}

// Takes down the begin and end observers and, if a continuous change has begun without an actual
// change yet, the waiting observer as well. The flag is cleared so that a later beginning can
// register it again.
void KXGenericInternalGroupRenderLayer::disableAutogroupingOfRenderSublayersForEfficientCaching()
{
    observeContinuousChanges(false);
    if (isWaitingForContinuousSubobjectsChange_) {
        if (KXAttributeObserving* controller = containerController())
            controller->removeObserverSelectorOfChangesOfAttribute(this,
                KXGenericInternalGroupRenderLayer_subobjectsDidChangeContinuouslySelector(),
                KXActualDidAttributeChanges, &KXNodeContainerChildrenAttribute::protocol());
        isWaitingForContinuousSubobjectsChange_ = false;
    }
    KXGenericGroupRenderLayer::disableAutogroupingOfRenderSublayersForEfficientCaching();
}

// While grouping is suspended the base class already has it off, so its setter is bypassed.
// Turning it off then only means forgetting the plan to resume: the observers go and the flag is
// cleared, and the end of the change finds nothing to turn on.
void KXGenericInternalGroupRenderLayer::setAutogroupsRenderSublayersForEfficientCaching(bool autogroups)
{
    if (!isAutoGroupingOfRenderSublayersForEfficientCachingCanceled_) {
        KXGenericGroupRenderLayer::setAutogroupsRenderSublayersForEfficientCaching(autogroups);
        return;
    }
    // Suspended: turning on waits for the children's continuous change to end.
    if (autogroups) return;
    observeContinuousChanges(false);
    isAutoGroupingOfRenderSublayersForEfficientCachingCanceled_ = false;
}

// Grouping is kept for now, and an observer waits for the first actual change. A continuous change
// that ends without altering the children thus never breaks up the groups.
void KXGenericInternalGroupRenderLayer::KXGenericInternalGroupRenderLayer_subobjectsWillBeginChangeContinuously(
    KXAttributeNotification*)
{
    // Either flag means an earlier beginning has been dealt with; going on would register the
    // waiting observer twice.
    if (isAutoGroupingOfRenderSublayersForEfficientCachingCanceled_ || isWaitingForContinuousSubobjectsChange_) return;
    isWaitingForContinuousSubobjectsChange_ = true;
    if (KXAttributeObserving* controller = containerController())
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this,
            KXGenericInternalGroupRenderLayer_subobjectsDidChangeContinuouslySelector(), KXActualDidAttributeChanges,
            &KXNodeContainerChildrenAttribute::protocol(), kTreePriority);
}

// Runs once per continuous change, as it removes its own observer first. Later steps of the same
// change find grouping already suspended.
void KXGenericInternalGroupRenderLayer::KXGenericInternalGroupRenderLayer_subobjectsDidChangeContinuously(
    KXAttributeNotification*)
{
    if (KXAttributeObserving* controller = containerController())
        controller->removeObserverSelectorOfChangesOfAttribute(this,
            KXGenericInternalGroupRenderLayer_subobjectsDidChangeContinuouslySelector(), KXActualDidAttributeChanges,
            &KXNodeContainerChildrenAttribute::protocol());
    isAutoGroupingOfRenderSublayersForEfficientCachingCanceled_ = true;
    isWaitingForContinuousSubobjectsChange_ = false;
    // The base version is called directly. This class's override would also remove the end
    // observer, and grouping would then never resume.
    KXGenericGroupRenderLayer::disableAutogroupingOfRenderSublayersForEfficientCaching();
}

// Resumes or stands down once the last continuous change is over. If an actual change came, the
// suspended flag is set and grouping is turned on again; if none came, only the waiting observer
// is removed, because grouping was never off.
void KXGenericInternalGroupRenderLayer::KXGenericInternalGroupRenderLayer_subobjectsDidEndChangeContinuously(
    KXAttributeNotification*)
{
    KXAttributeObserving* controller = containerController();
    // Continuous changes can overlap, so the end of one is ignored while the controller still
    // lists the children as changing.
    if (controller
        && controller->attributesBeingChangedContinuously()->containsProtocol(
            &KXNodeContainerChildrenAttribute::protocol()))
        return;
    if (isWaitingForContinuousSubobjectsChange_) {
        if (controller)
            controller->removeObserverSelectorOfChangesOfAttribute(this,
                KXGenericInternalGroupRenderLayer_subobjectsDidChangeContinuouslySelector(),
                KXActualDidAttributeChanges, &KXNodeContainerChildrenAttribute::protocol());
        isWaitingForContinuousSubobjectsChange_ = false;
    }
    if (isAutoGroupingOfRenderSublayersForEfficientCachingCanceled_) {
        isAutoGroupingOfRenderSublayersForEfficientCachingCanceled_ = false;
        // Calls the base version because the begin and end observers are still registered; the
        // override would add them a second time.
        KXGenericGroupRenderLayer::enableAutogroupingOfRenderSublayersForEfficientCaching();
    }
}

// Going through make gives the copy its own observer registrations. The result is null if the
// object no longer offers the container interface.
plat::Ref<KXRenderLayer> KXGenericInternalGroupRenderLayer::copyRemovingRenderSublayers()
{
    return make(quorObject(), renderSublayerCapacity(), cachingPolicy());
}

// MARK: External group

plat::Ref<KXGenericExternalGroupRenderLayer> KXGenericExternalGroupRenderLayer::make(
    plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy)
{
    // Both interfaces are required: the geometry gives the transform between object and parent,
    // and the node child gives the parent whose children are observed.
    plat::Object* geometry = implementationOf(quorObject, KXGeometryAttributes::protocol());
    plat::Object* child = implementationOf(quorObject, KXNodeChild::protocol());
    if (!geometry || !child || !plat::query<KXGeometryAttributes>(geometry) || !plat::query<KXNodeChild>(child))
        return nullptr;
    return plat::make<KXGenericExternalGroupRenderLayer>(quorObject, capacity, cachingPolicy, geometry, child);
}

KXGenericExternalGroupRenderLayer::KXGenericExternalGroupRenderLayer(plat::Object* quorObject, uint32_t capacity,
    int32_t cachingPolicy, plat::Object* geometryImplementation, plat::Object* childImplementation)
    : KXGenericGroupRenderLayer(quorObject, capacity, cachingPolicy)
    , geometryImplementation_(geometryImplementation)
    , childImplementation_(childImplementation)
    , geometryAttributes_(plat::query<KXGeometryAttributes>(geometryImplementation))
    , nodeChild_(plat::query<KXNodeChild>(childImplementation))
{
    // The parent is watched both before and after it changes, so the sibling observer can leave
    // the old parent and join the new one.
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(childImplementation)) {
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this,
            KXGenericExternalGroupRenderLayer_superobjectWillChangeSelector(), KXActualWillAttributeChanges,
            &KXNodeParentAttribute::protocol(), kTreePriority);
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this,
            KXGenericExternalGroupRenderLayer_superobjectDidChangeSelector(), KXActualDidAttributeChanges,
            &KXNodeParentAttribute::protocol(), kTreePriority);
    }
    observeSiblings(true);
}

// The siblings are released through observedParent_, so this works whether or not the object still
// has a parent.
KXGenericExternalGroupRenderLayer::~KXGenericExternalGroupRenderLayer()
{
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(childImplementation_.get())) {
        controller->removeObserverSelectorOfChangesOfAttribute(this,
            KXGenericExternalGroupRenderLayer_superobjectWillChangeSelector(), KXActualWillAttributeChanges,
            &KXNodeParentAttribute::protocol());
        controller->removeObserverSelectorOfChangesOfAttribute(this,
            KXGenericExternalGroupRenderLayer_superobjectDidChangeSelector(), KXActualDidAttributeChanges,
            &KXNodeParentAttribute::protocol());
    }
    observeSiblings(false);
}

void KXGenericExternalGroupRenderLayer::observeSiblings(bool observe)
{
    // The parent observed is remembered, so that leaving it never depends on what the node
    // answers at that moment.
    if (observe) {
        // With no parent nothing is registered, and observedParent_ stays null until
        // superobjectDidChange runs.
        observedParent_ = nodeChild_->quorParent();
        if (observedParent_)
            observedParent_->addObserverSelectorOfChangesOfAttributeWithPriority(this,
                KXGenericExternalGroupRenderLayer_siblingsDidChangeSelector(), KXActualDidAttributeChanges,
                &KXNodeContainerChildrenAttribute::protocol(), kTreePriority);
    } else if (observedParent_) {
        observedParent_->removeObserverSelectorOfChangesOfAttribute(this,
            KXGenericExternalGroupRenderLayer_siblingsDidChangeSelector(), KXActualDidAttributeChanges,
            &KXNodeContainerChildrenAttribute::protocol());
        observedParent_ = nullptr;
    }
}

void KXGenericExternalGroupRenderLayer::KXGenericExternalGroupRenderLayer_siblingsDidChange(KXAttributeNotification*)
{
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

// Leaves the old parent before the change takes place. Until the new parent is set, changes among
// the old siblings no longer reach this layer.
void KXGenericExternalGroupRenderLayer::KXGenericExternalGroupRenderLayer_superobjectWillChange(
    KXAttributeNotification*)
{
    observeSiblings(false);
}

void KXGenericExternalGroupRenderLayer::KXGenericExternalGroupRenderLayer_superobjectDidChange(KXAttributeNotification*)
{
    // Does nothing when the notification before the change has already cleared observedParent_.
    // Otherwise it drops the old registration, which would be lost track of once
    // observeSiblings(true) overwrites the pointer.
    observeSiblings(false);
    observeSiblings(true);
}

// The context arrives in the object's coordinates and is moved to the parent's by the inverse
// transform, while the region goes the other way. With an object shifted by (100, 50), a region at
// (0, 0) is passed on as (100, 50), and the context shifts by (-100, -50), so that spot lands at
// (0, 0) again.
void KXGenericExternalGroupRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    plat::AffineTransform t = geometryAttributes_->affineTransform();
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (context) {
        context->saveGState();
        context->concatCTM(inverseOf(t));
    }
    // The sublayers live in the parent's coordinates.
    plat::Ref<KXMutableRegion> parentRegion = region ? region->mutableCopyRegion() : KXMutableRegion::region();
    parentRegion->applyAffineTransform(t);
    KXGenericGroupRenderLayer::drawRenderSublayersInRegionWithDelegate(parentRegion.get(), delegate);
    // Balances the save above, so the parent's coordinates do not leak into whatever is drawn
    // next.
    if (context) context->restoreGState();
}

// The base class unites the sublayers' regions in the parent's coordinates, while callers expect
// the object's. With the object shifted by (100, 50), a sublayer at (120, 60) is reported at (20,
// 10).
plat::Ref<KXRegion> KXGenericExternalGroupRenderLayer::calculateBoundingRegion()
{
    plat::Ref<KXMutableRegion> region = KXGenericGroupRenderLayer::calculateBoundingRegion()->mutableCopyRegion();
    region->applyAffineTransform(inverseOf(geometryAttributes_->affineTransform()));
    return region->copyRegion();
}

void KXGenericExternalGroupRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // The bounding region is computed with the inverse transform, so moving the object changes it
    // even when no sublayer changes.
    set->addAttributeForObject(&KXAffineTransformAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillBoundingRegionAttributesSet(set);
}

plat::Ref<KXRenderLayer> KXGenericExternalGroupRenderLayer::copyRemovingRenderSublayers()
{
    return make(quorObject(), renderSublayerCapacity(), cachingPolicy());
}

// MARK: Clip group

plat::Ref<KXGenericClipRenderLayer> KXGenericClipRenderLayer::make(
    plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy)
{
    plat::Object* clip = implementationOf(quorObject, KXClipAttributes::protocol());
    if (!clip || !plat::query<KXClipAttributes>(clip)) return nullptr;
    return plat::make<KXGenericClipRenderLayer>(quorObject, capacity, cachingPolicy, clip);
}

// Observes nothing itself. Changes of the clip path are covered by the three attribute sets filled
// below.
KXGenericClipRenderLayer::KXGenericClipRenderLayer(
    plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy, plat::Object* clipImplementation)
    : KXGenericGroupRenderLayer(quorObject, capacity, cachingPolicy)
    , clipImplementation_(clipImplementation)
    , clipAttributes_(plat::query<KXClipAttributes>(clipImplementation))
{
}

// The clip is set before the sublayers draw, so it applies to all of them. Without a path they
// draw unclipped, and the two region methods below treat a missing path the same way.
void KXGenericClipRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    // The enclosing group's saved state ends the clip after the sublayers.
    if (plat::Ref<plat::Path> path = clipPath())
        if (plat::GraphicsContext* context = plat::currentGraphicsContext()) {
            // Starts from an empty path, so that segments left over in the context do not become
            // part of the clip.
            context->beginPath();
            context->addPath(*path);
            context->clip();
        }
    KXGenericGroupRenderLayer::predrawRegionWithDelegate(region, delegate);
}

plat::Ref<KXRegion> KXGenericClipRenderLayer::calculateBoundingRegion()
{
    plat::Ref<KXRegion> region = KXGenericGroupRenderLayer::calculateBoundingRegion();
    plat::Ref<plat::Path> path = clipPath();
    if (!path || region->isEmpty()) return region;
    // Uses the path's bounding box rather than its outline, so the result can be larger than what
    // is visible but not smaller. A circle of radius 50 limits the sublayers to a square of 100 by
    // 100.
    plat::Ref<KXMutableRegion> clipped = KXRegion::regionWithRect(path->boundingBox())->mutableCopyRegion();
    clipped->intersectRegion(region.get());
    return clipped->copyRegion();
}

bool KXGenericClipRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    plat::Ref<plat::Path> path = clipPath();
    if (!path)
        return KXGenericGroupRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
            attributes, object, info, region);
    // The sublayers' area is collected in a separate region, so that only their share is clipped.
    // Intersecting the caller's region would cut away areas that other layers have already added
    // to it.
    plat::Ref<KXMutableRegion> own;
    if (!KXGenericGroupRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
            attributes, object, info, own))
        return false;
    if (!own) return false;
    own->intersectRegion(KXRegion::regionWithRect(path->boundingBox()).get());
    // A change wholly outside the clip adds nothing and reports false. With a path box from 0 to
    // 100 along x, a change from 80 to 150 is cut to 80 to 100, and one from 120 to 150 is
    // dropped.
    if (own->isEmpty()) return false;
    if (!region)
        region = own;
    else
        region->addRegion(own.get());
    return true;
}

// The clip path limits the bounding region computed above, so it is listed here as well as in the
// mask and visualization sets that follow. Leaving it out of one of them would hide a change of
// the path from whatever relies on that set.
void KXGenericClipRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXClipPathAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillBoundingRegionAttributesSet(set);
}

void KXGenericClipRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXClipPathAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationMaskAttributesSet(set);
}

void KXGenericClipRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXClipPathAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationAttributesSet(set);
}

// Reads the clip interface from the object anew, and gives null if it is no longer there.
plat::Ref<KXRenderLayer> KXGenericClipRenderLayer::copyRemovingRenderSublayers()
{
    return make(quorObject(), renderSublayerCapacity(), cachingPolicy());
}

// Binds the selector texts to the methods, since observers are registered by selector and not by
// function pointer. Renaming a method means changing its TREE_SELECTOR line and the string here
// together.
QUOR_DEFINE_CLASS(KXGenericInternalGroupRenderLayer, "KXGenericInternalGroupRenderLayer", [](plat::Class& c) {
    c.method("KXGenericInternalGroupRenderLayer_subobjectsDidChange:",
        &KXGenericInternalGroupRenderLayer::KXGenericInternalGroupRenderLayer_subobjectsDidChange);
    c.method("KXGenericInternalGroupRenderLayer_subobjectsWillBeginChangeContinuously:",
        &KXGenericInternalGroupRenderLayer::KXGenericInternalGroupRenderLayer_subobjectsWillBeginChangeContinuously);
    c.method("KXGenericInternalGroupRenderLayer_subobjectsDidChangeContinuously:",
        &KXGenericInternalGroupRenderLayer::KXGenericInternalGroupRenderLayer_subobjectsDidChangeContinuously);
    c.method("KXGenericInternalGroupRenderLayer_subobjectsDidEndChangeContinuously:",
        &KXGenericInternalGroupRenderLayer::KXGenericInternalGroupRenderLayer_subobjectsDidEndChangeContinuously);
})
QUOR_DEFINE_CLASS(KXGenericExternalGroupRenderLayer, "KXGenericExternalGroupRenderLayer", [](plat::Class& c) {
    // These three cover the sibling observer and the pair of parent observers. The clip layer
    // registers no methods because it observes nothing.
    c.method("KXGenericExternalGroupRenderLayer_siblingsDidChange:",
        &KXGenericExternalGroupRenderLayer::KXGenericExternalGroupRenderLayer_siblingsDidChange);
    c.method("KXGenericExternalGroupRenderLayer_superobjectDidChange:",
        &KXGenericExternalGroupRenderLayer::KXGenericExternalGroupRenderLayer_superobjectDidChange);
    c.method("KXGenericExternalGroupRenderLayer_superobjectWillChange:",
        &KXGenericExternalGroupRenderLayer::KXGenericExternalGroupRenderLayer_superobjectWillChange);
})
QUOR_DEFINE_CLASS(KXGenericClipRenderLayer, "KXGenericClipRenderLayer")
