/*
 * Joins a node's resizing behaviour unit to the node's interface query. The factory checks the
 * unit and makes the object; the constructor asks the node for subattributes and then registers
 * the object under four protocols. After that the ratio preference is read from and written to the
 * unit, while object and observing questions are answered with the node itself.
 */
#include "deckcore/node/KXMutableResizingBehaviorAttributesImplementation.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"

QUOR_DEFINE_CLASS(KXMutableResizingBehaviorAttributesImplementation,
    "KXMutableResizingBehaviorAttributesImplementation", [](plat::Class& c) {
        c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
        c.adopt(KXStandaloneMutableResizingBehaviorAttributes::protocol());
        KXRegisterQuorImplementationFactory(
            c, &KXMutableResizingBehaviorAttributesImplementation::quorImplementationWithNodeUnit);
    })

namespace {

const plat::Protocol* const kServed[] = {
    &KXResizingBehaviorAttributes::protocol(),
    &KXMutableResizingBehaviorAttributes::protocol(),
    &KXStandaloneResizingBehaviorAttributes::protocol(),
    &KXStandaloneMutableResizingBehaviorAttributes::protocol(),
};
} // namespace

plat::Ref<plat::Object> KXMutableResizingBehaviorAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // An empty result means that this class can't serve the unit; the constructor uses `node`
    // without a test of its own.
    if (!node || !KXNodeUnitBehind<KXResizingBehaviorNodeUnit>(unit)) return {};
    return plat::make<KXMutableResizingBehaviorAttributesImplementation>(unit, node);
}

KXMutableResizingBehaviorAttributesImplementation::KXMutableResizingBehaviorAttributesImplementation(
    plat::Object* unit, KXNode* node)
    : node_(node)
    , unit_(unit)
{
    // Asked once, at construction: subattributes the node gains later are not picked up.
    // `subObject_` holds the answer because `sub_` is a bare pointer into it.
    if (plat::Object* answer = node->queryQuorInterface(KXResizingBehaviorSubattributes::protocol())) {
        subObject_ = answer;
        sub_ = plat::query<KXResizingBehaviorSubattributes>(answer);
    }
    for (const plat::Protocol* interface : kServed) node->associateImplementationWithInterface(this, *interface);
}

KXMutableResizingBehaviorAttributesImplementation::~KXMutableResizingBehaviorAttributesImplementation() = default;

KXResizingBehaviorNodeUnit* KXMutableResizingBehaviorAttributesImplementation::nodeUnit() const
{
    // Looked up on each call rather than stored. When no unit is found, the preference reads false
    // and a write does nothing.
    return KXNodeUnitBehind<KXResizingBehaviorNodeUnit>(unit_.get());
}

plat::Object* KXMutableResizingBehaviorAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXMutableResizingBehaviorAttributesImplementation::attributeObservingController()
{
    return node_.get();
}

bool KXMutableResizingBehaviorAttributesImplementation::prefersToMaintainSizeAspectRatio() const
{
    KXResizingBehaviorNodeUnit* unit = nodeUnit();
    return unit && unit->prefersToMaintainSizeAspectRatio();
}

void KXMutableResizingBehaviorAttributesImplementation::setPrefersToMaintainSizeAspectRatio(bool prefers)
{
    if (KXResizingBehaviorNodeUnit* unit = nodeUnit()) unit->setPrefersToMaintainSizeAspectRatio(prefers);
}
