/*
 * Keeps the show/hide transition of a card object in a node unit and offers it through the
 * transition attributes interface. The unit reports which attributes and interfaces it supports
 * and names the class that answers for them. That class registers a factory which pairs a node
 * with a unit. The resulting object holds no transition state itself: it finds the unit again on
 * each call and forwards to it, and the node serves as its object and its observing controller.
 */
#include "deckcore/model/KXShowHideTransitionNodeUnit.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/transition/KXTransition.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_PROTOCOL(KXShowHideTransitionAttribute, "KXShowHideTransitionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShowHideTransitionFrameAttribute, "KXShowHideTransitionFrameAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShowHideTransitionAttributes, "KXShowHideTransitionAttributes", &KXAttributes::protocol(),
    &KXShowHideTransitionAttribute::protocol(), &KXShowHideTransitionFrameAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableShowHideTransitionAttributes, "KXMutableShowHideTransitionAttributes",
    &KXShowHideTransitionAttributes::protocol())

QUOR_DEFINE_CLASS(KXShowHideTransitionNodeUnit, "KXShowHideTransitionNodeUnit",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXShowHideTransitionNodeUnit(); }); })

QUOR_DEFINE_CLASS(
    KXShowHideTransitionAttributesImplementation, "KXShowHideTransitionAttributesImplementation", [](plat::Class& c) {
        // The class both adopts the creating protocol and registers its factory function, which
        // builds an instance from a node and one of its units.
        c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
        c.adopt(KXMutableShowHideTransitionAttributes::protocol());
        KXRegisterQuorImplementationFactory(
            c, &KXShowHideTransitionAttributesImplementation::quorImplementationWithNodeUnit);
    })

// MARK: - KXShowHideTransitionNodeUnit

// The player, the notices and the end come with the show/hide package; until then the unit only
// holds the transition it is given.
KXShowHideTransitionNodeUnit::~KXShowHideTransitionNodeUnit()
{
    // The player reports to its delegate, so a player that outlives the unit must not be left
    // pointing at it.
    if (player_) player_->setDelegate(nullptr);
}

void KXShowHideTransitionNodeUnit::setTransition(KXTransition* transition) { transition_ = transition; }

plat::Ref<NSEProtocolSet> KXShowHideTransitionNodeUnit::attributes() const
{
    // These are the single attributes; the interfaces that read and set them are listed separately
    // below.
    return plat::make<NSEProtocolSet>(NSEProtocolList {
        &KXShowHideTransitionAttribute::protocol(), &KXShowHideTransitionFrameAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXShowHideTransitionNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList {
        &KXShowHideTransitionAttributes::protocol(), &KXMutableShowHideTransitionAttributes::protocol() });
}

bool KXShowHideTransitionNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    // Compares with the same two protocols that implementedQuorInterfaces lists, without building
    // a set. The two lists must agree, so an interface added to one belongs in the other as well.
    return KXProtocolsEqual(&KXShowHideTransitionAttributes::protocol(), &interface)
        || KXProtocolsEqual(&KXMutableShowHideTransitionAttributes::protocol(), &interface);
}

const plat::Class* KXShowHideTransitionNodeUnit::quorImplementationClassForQuorInterface(
    const plat::Protocol& interface) const
{
    // One class serves both the readable and the mutable interface; for any other the answer is
    // null.
    return implementsQuorInterface(interface) ? &KXShowHideTransitionAttributesImplementation::classObject() : nullptr;
}

// The unit's own keys come with the show/hide package; its identity is stored already, so that a
// stack reads back as it was written.
std::vector<std::string> KXShowHideTransitionNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    return KXNodeUnit::keysForExtraStoringWithCodingContext(context);
}

std::string KXShowHideTransitionNodeUnit::description() const
{
    // Without a transition the text ends in " - nil".
    return plat::format("%@ - %@", { KXNodeUnit::description(), transition_ ? transition_->description() : "nil" });
}

void KXShowHideTransitionNodeUnit::transitionPlayerDidPlayNewFrame(KXTransitionPlayer*) { }

void KXShowHideTransitionNodeUnit::transitionPlayerDidFinish(KXTransitionPlayer*) { }

// MARK: - KXShowHideTransitionAttributesImplementation

plat::Ref<plat::Object> KXShowHideTransitionAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // A null node, or a unit with no KXShowHideTransitionNodeUnit behind it, gives an empty
    // reference, so callers must check the result.
    if (!node || !KXNodeUnitBehind<KXShowHideTransitionNodeUnit>(unit)) return {};
    // The constructor takes the unit first and the node second, the reverse of this function's
    // order.
    return plat::make<KXShowHideTransitionAttributesImplementation>(unit, node);
}

KXShowHideTransitionAttributesImplementation::KXShowHideTransitionAttributesImplementation(
    plat::Object* unit, KXNode* node)
    : node_(node)
    , unit_(unit)
{
}

KXShowHideTransitionAttributesImplementation::~KXShowHideTransitionAttributesImplementation() = default;

KXShowHideTransitionNodeUnit* KXShowHideTransitionAttributesImplementation::nodeUnit() const
{
    // The unit is kept as a plain object and resolved anew on each call. That can come back null,
    // which is why the accessors below test it although the factory has already checked once.
    return KXNodeUnitBehind<KXShowHideTransitionNodeUnit>(unit_.get());
}

plat::Object* KXShowHideTransitionAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXShowHideTransitionAttributesImplementation::attributeObservingController()
{
    // Observation goes through the node, the same one quorObject returns, and not through this
    // object.
    return node_.get();
}

KXTransition* KXShowHideTransitionAttributesImplementation::transition()
{
    KXShowHideTransitionNodeUnit* unit = nodeUnit();
    return unit ? unit->transition() : nullptr;
}

double KXShowHideTransitionAttributesImplementation::transitionTime()
{
    KXShowHideTransitionNodeUnit* unit = nodeUnit();
    // Without a unit the time is 0, which is also the value at the start of a transition; whether
    // one is running has to be asked of transition().
    return unit ? unit->transitionTime() : 0;
}

void KXShowHideTransitionAttributesImplementation::setTransition(KXTransition* transition)
{
    // Null is passed on like any other value, since it is how a transition is taken away; without
    // a unit the call is dropped silently.
    if (KXShowHideTransitionNodeUnit* unit = nodeUnit()) unit->setTransition(transition);
}
