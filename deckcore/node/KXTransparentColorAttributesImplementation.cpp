/*
 * Answers the transparent colour interface for a node by forwarding to the node's unit. The
 * factory checks its arguments, then the constructor keeps both and registers the new object with
 * the node. Each getter and setter looks the unit up afresh; without one, getters return false,
 * null or 0 and setters do nothing.
 */
#include "deckcore/node/KXTransparentColorAttributesImplementation.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXTransparentColorNodeUnit.h"

QUOR_DEFINE_CLASS(
    KXTransparentColorAttributesImplementation, "KXTransparentColorAttributesImplementation", [](plat::Class& c) {
        c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
        c.adopt(KXTransparentColorAttributes::protocol());
        // Ties the factory to the class object, which is what the unit's
        // quorImplementationClassForQuorInterface hands out.
        KXRegisterQuorImplementationFactory(
            c, &KXTransparentColorAttributesImplementation::quorImplementationWithNodeUnit);
    })

plat::Ref<plat::Object> KXTransparentColorAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // The constructor dereferences the node unchecked, so a null node must be stopped here, as
    // must an object with no transparent colour unit behind it.
    if (!node || !KXNodeUnitBehind<KXTransparentColorNodeUnit>(unit)) return {};
    return plat::make<KXTransparentColorAttributesImplementation>(unit, node);
}

KXTransparentColorAttributesImplementation::KXTransparentColorAttributesImplementation(plat::Object* unit, KXNode* node)
    : node_(node)
    , unit_(unit)
{
    // Runs after both members are set, so the node is given an object that can already reach its
    // unit.
    node->associateImplementationWithInterface(this, KXTransparentColorAttributes::protocol());
}

KXTransparentColorAttributesImplementation::~KXTransparentColorAttributesImplementation() = default;

KXTransparentColorNodeUnit* KXTransparentColorAttributesImplementation::nodeUnit() const
{
    // Looked up on every call and not cached, so a replaced unit is followed; the result may be
    // null and callers must test it.
    return KXNodeUnitBehind<KXTransparentColorNodeUnit>(unit_.get());
}

plat::Object* KXTransparentColorAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXTransparentColorAttributesImplementation::attributeObservingController() { return node_.get(); }

bool KXTransparentColorAttributesImplementation::isTransparentColorEnabled() const
{
    auto* unit = nodeUnit();
    return unit && unit->isTransparentColorEnabled();
}

plat::Color* KXTransparentColorAttributesImplementation::transparentColor() const
{
    auto* unit = nodeUnit();
    return unit ? unit->transparentColor() : nullptr;
}

double KXTransparentColorAttributesImplementation::hueTolerance() const
{
    auto* unit = nodeUnit();
    return unit ? unit->hueTolerance() : 0;
}

double KXTransparentColorAttributesImplementation::chromaTolerance() const
{
    auto* unit = nodeUnit();
    return unit ? unit->chromaTolerance() : 0;
}

double KXTransparentColorAttributesImplementation::lightnessTolerance() const
{
    auto* unit = nodeUnit();
    return unit ? unit->lightnessTolerance() : 0;
}

void KXTransparentColorAttributesImplementation::setTransparentColorEnabled(bool enabled)
{
    if (auto* unit = nodeUnit()) unit->setTransparentColorEnabled(enabled);
}

void KXTransparentColorAttributesImplementation::setTransparentColor(plat::Color* color)
{
    if (auto* unit = nodeUnit()) unit->setTransparentColor(color);
}

void KXTransparentColorAttributesImplementation::setHueTolerance(double tolerance)
{
    // Range checks, undo and notifications are left to the unit: 1.5 is passed on as it is and
    // kept there as 1, while NaN leaves the old tolerance in place.
    if (auto* unit = nodeUnit()) unit->setHueTolerance(tolerance);
}

void KXTransparentColorAttributesImplementation::setChromaTolerance(double tolerance)
{
    if (auto* unit = nodeUnit()) unit->setChromaTolerance(tolerance);
}

void KXTransparentColorAttributesImplementation::setLightnessTolerance(double tolerance)
{
    if (auto* unit = nodeUnit()) unit->setLightnessTolerance(tolerance);
}
