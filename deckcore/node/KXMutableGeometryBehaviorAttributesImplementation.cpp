/*
 * Answers a node's geometry behaviour interfaces from its behaviour unit and from the resizing and
 * subattribute objects the node supplies. The factory collects these and gives up without a
 * behaviour unit or a resizing behaviour; the constructor then registers the result with the node
 * under the read-only and the mutable interface. The unit is looked up on each call, while the
 * other sources are fixed at creation. A free function at the end packs the capabilities into one
 * permissions value.
 */
#include "deckcore/node/KXMutableGeometryBehaviorAttributesImplementation.h"

#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXNode.h"

QUOR_DEFINE_CLASS(KXMutableGeometryBehaviorAttributesImplementation,
    "KXMutableGeometryBehaviorAttributesImplementation", [](plat::Class& c) {
        c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
        c.adopt(KXMutableGeometryBehaviorAttributes::protocol());
        KXRegisterQuorImplementationFactory(
            c, &KXMutableGeometryBehaviorAttributesImplementation::quorImplementationWithNodeUnit);
    })

plat::Ref<plat::Object> KXMutableGeometryBehaviorAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    if (!node || !KXNodeUnitBehind<KXGeometryBehaviorNodeUnit>(unit)) return {};
    plat::Ref<plat::Object> resizing(node->queryQuorInterface(KXStandaloneResizingBehaviorAttributes::protocol()));
    // The resizing getters use resizing_ without a null test, so no object may be made without it;
    // the two queries that follow may come back empty.
    if (!resizing) return {};
    plat::Ref<plat::Object> mutableResizing(
        node->queryQuorInterface(KXStandaloneMutableResizingBehaviorAttributes::protocol()));
    plat::Ref<plat::Object> sub(node->queryQuorInterface(KXGeometryBehaviorSubattributes::protocol()));
    return plat::make<KXMutableGeometryBehaviorAttributesImplementation>(
        unit, node, resizing.get(), mutableResizing.get(), sub.get());
}

KXMutableGeometryBehaviorAttributesImplementation::KXMutableGeometryBehaviorAttributesImplementation(plat::Object* unit,
    KXNode* node, plat::Object* resizing, plat::Object* mutableResizing, plat::Object* subattributes)
    : node_(node)
    , unit_(unit)
    , resizingObject_(resizing)
    , mutableResizingObject_(mutableResizing)
    , subObject_(subattributes)
    , resizing_(plat::query<KXStandaloneResizingBehaviorAttributes>(resizing))
    , mutableResizing_(plat::query<KXStandaloneMutableResizingBehaviorAttributes>(mutableResizing))
    , sub_(plat::query<KXGeometryBehaviorSubattributes>(subattributes))
{
    // Runs inside the constructor, so `node` must not be null and the object is registered before
    // the factory returns it.
    node->associateImplementationWithInterface(this, KXGeometryBehaviorAttributes::protocol());
    node->associateImplementationWithInterface(this, KXMutableGeometryBehaviorAttributes::protocol());
}

KXMutableGeometryBehaviorAttributesImplementation::~KXMutableGeometryBehaviorAttributesImplementation() = default;

KXGeometryBehaviorNodeUnit* KXMutableGeometryBehaviorAttributesImplementation::nodeUnit() const
{
    return KXNodeUnitBehind<KXGeometryBehaviorNodeUnit>(unit_.get());
}

plat::Object* KXMutableGeometryBehaviorAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXMutableGeometryBehaviorAttributesImplementation::attributeObservingController()
{
    return node_.get();
}

void KXMutableGeometryBehaviorAttributesImplementation::setPrefersToMaintainSizeAspectRatio(bool prefers)
{
    // A read-only resizing behaviour leaves mutableResizing_ null, and the request is dropped.
    if (mutableResizing_) mutableResizing_->setPrefersToMaintainSizeAspectRatio(prefers);
}

bool KXMutableGeometryBehaviorAttributesImplementation::prefersToMaintainSizeScaleAspectRatio() const
{
    KXGeometryBehaviorNodeUnit* unit = nodeUnit();
    // Answers false once the unit is gone; the setter below is then ignored.
    return unit && unit->prefersToMaintainSizeScaleAspectRatio();
}

void KXMutableGeometryBehaviorAttributesImplementation::setPrefersToMaintainSizeScaleAspectRatio(bool prefers)
{
    if (KXGeometryBehaviorNodeUnit* unit = nodeUnit()) unit->setPrefersToMaintainSizeScaleAspectRatio(prefers);
}

KXGeometryPermissions KXGeometryPermissionsOf(KXGeometryBehaviorAttributes* b)
{
    if (!b) return {};
    // Filled by position, so these calls must stay in the member order of KXGeometryPermissions.
    // Each call returns bool, so swapping canSkew and canRotate would still compile and exchange
    // the two permissions.
    return { b->canBreakSizeScaleAspectRatio(), b->canScaleHorizontally(), b->canScaleVertically(),
        b->canFlipHorizontally(), b->canFlipVertically(), b->canSkew(), b->canRotate(), b->canMoveHorizontally(),
        b->canMoveVertically() };
}
