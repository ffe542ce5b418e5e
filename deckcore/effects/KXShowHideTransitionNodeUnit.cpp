/*
 * Runs the transition with which an object appears or vanishes and tells the object's observers
 * how far it has got. The unit holds the transition, the last reported time and a player;
 * `setTransition` starts or ends the player, whose delegate calls come back here and become
 * attribute notices. The attributes implementation keeps only the node and the unit and passes
 * reads and writes on to the unit. Notices run observers' code in the middle of these methods, so
 * the unit keeps itself alive across them.
 */
#include "deckcore/effects/KXShowHideTransitionNodeUnit.h"

#include "deckcore/model/KXTransition.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(KXShowHideTransitionNodeUnit, "KXShowHideTransitionNodeUnit",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXShowHideTransitionNodeUnit(); }); })

QUOR_DEFINE_CLASS(
    KXShowHideTransitionAttributesImplementation, "KXShowHideTransitionAttributesImplementation", [](plat::Class& c) {
        c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
        c.adopt(KXMutableShowHideTransitionAttributes::protocol());
        KXRegisterQuorImplementationFactory(
            c, &KXShowHideTransitionAttributesImplementation::quorImplementationWithNodeUnit);
    })

// MARK: - KXShowHideTransitionNodeUnit

KXShowHideTransitionNodeUnit::~KXShowHideTransitionNodeUnit()
{
    // The delegate goes first: a stop that reported a finish would otherwise call back into a unit
    // that is already being destroyed.
    if (player_) {
        player_->setDelegate(nullptr);
        player_->stop();
    }
}

void KXShowHideTransitionNodeUnit::post(uint32_t change, const plat::Protocol& attribute)
{
    notifyChangeOfAttributeWithUserInfo(change, &attribute);
}

void KXShowHideTransitionNodeUnit::replaceTransition(KXTransition* transition)
{
    // The will-change goes out while `transition()` still gives the old value and the did-change
    // once it gives the new one, so an observer can read both.
    post(KXAttributeWillChange, KXShowHideTransitionAttribute::protocol());
    transition_ = transition;
    post(KXAttributeDidChange, KXShowHideTransitionAttribute::protocol());
}

void KXShowHideTransitionNodeUnit::setTransition(KXTransition* transition)
{
    // Compared by identity: another object with the same effect and duration counts as a new
    // transition. Before there is a player `transition_` is null, so a first call with null ends
    // here and a player is made only for a real transition.
    if (transition == transition_.get()) return;
    // Observers may let the object (and with it the unit) go while they hear of the change.
    plat::Ref<KXShowHideTransitionNodeUnit> keep(this);
    // Held as well, since an observer of the change may drop the last other reference before the
    // effect and duration are read below.
    plat::Ref<KXTransition> kept(transition);
    if (!player_) {
        player_ = plat::make<KXTransitionPlayer>();
        if (!player_) return;
        player_->setDelegate(this);
    } else if (!transition) {
        // Ended from outside: the player is taken to its end, whose finish (when it comes) posts
        // the end itself. Posting it again here would tell observers of two ends.
        const plat::Ref<KXTransition> running = transition_;
        if (player_->isPlaying()) {
            player_->setTransitionTime(1);
            if (player_->isPlaying()) player_->stop();
            player_->setTransitionEffect(nullptr);
        }
        // A changed `transition_` means that the finish has already run or that an observer has
        // set another transition meanwhile. Going on would post a second end or wipe out the new
        // transition.
        if (transition_ != running) return;
        post(KXAttributeDidEndChangeContinuously, KXShowHideTransitionFrameAttribute::protocol());
    }
    replaceTransition(transition);
    if (!transition) return;

    player_->setTransitionEffect(transition->effect());
    player_->setDuration(transition->duration());
    // A second transition while one plays keeps the clock going with its effect and duration.
    if (player_->isPlaying()) return;
    if (player_->start()) {
        // The beginning is announced first and time 0 follows as a change of its own, so observers
        // have a frame to draw before the player's first tick.
        post(KXAttributeWillBeginChangeContinuously, KXShowHideTransitionFrameAttribute::protocol());
        post(KXAttributeWillChange, KXShowHideTransitionFrameAttribute::protocol());
        transitionTime_ = 0;
        post(KXAttributeDidChange, KXShowHideTransitionFrameAttribute::protocol());
        return;
    }
    // Nothing to play (a duration of 0): the transition is dropped again at once.
    player_->setTransitionEffect(nullptr);
    // Observers hear of the transition being set and cleared within one call, with no frame
    // notices between, so code that waits for null still gets its signal.
    replaceTransition(nullptr);
}

plat::Ref<NSEProtocolSet> KXShowHideTransitionNodeUnit::attributes() const
{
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
    return KXProtocolsEqual(&KXShowHideTransitionAttributes::protocol(), &interface)
        || KXProtocolsEqual(&KXMutableShowHideTransitionAttributes::protocol(), &interface);
}

const plat::Class* KXShowHideTransitionNodeUnit::quorImplementationClassForQuorInterface(
    const plat::Protocol& interface) const
{
    return implementsQuorInterface(interface) ? &KXShowHideTransitionAttributesImplementation::classObject() : nullptr;
}

// Only the identity: a running transition is never stored, and loading accepts no other key.
std::vector<std::string> KXShowHideTransitionNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    return KXNodeUnit::keysForExtraStoringWithCodingContext(context);
}

std::string KXShowHideTransitionNodeUnit::description() const
{
    return plat::format("%@ - %@", { KXNodeUnit::description(), transition_ ? transition_->description() : "nil" });
}

void KXShowHideTransitionNodeUnit::transitionPlayerDidPlayNewFrame(KXTransitionPlayer* player)
{
    // Observers may let the object (and with it the unit) go while they hear of the change.
    plat::Ref<KXShowHideTransitionNodeUnit> keep(this);
    if (player && player == player_.get()) {
        // The time is copied between the two notices: at the will-change `transitionTime()` still
        // gives the previous frame's time.
        post(KXAttributeWillChange, KXShowHideTransitionFrameAttribute::protocol());
        transitionTime_ = player->transitionTime();
        post(KXAttributeDidChange, KXShowHideTransitionFrameAttribute::protocol());
    }
    KXTransitionPlayerDelegate::transitionPlayerDidPlayNewFrame(player);
}

void KXShowHideTransitionNodeUnit::transitionPlayerDidFinish(KXTransitionPlayer* player)
{
    plat::Ref<KXShowHideTransitionNodeUnit> keep(this);
    if (player && player == player_.get()) {
        player->setTransitionEffect(nullptr);
        // The frame attribute's end is posted before the transition returns to null, because the
        // show/hide action takes that null as the end of the whole run.
        post(KXAttributeDidEndChangeContinuously, KXShowHideTransitionFrameAttribute::protocol());
        replaceTransition(nullptr);
    }
    KXTransitionPlayerDelegate::transitionPlayerDidFinish(player);
}

// MARK: - KXShowHideTransitionAttributesImplementation

plat::Ref<plat::Object> KXShowHideTransitionAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // A unit of another kind yields no implementation at all, rather than one whose accessors
    // would have nothing to ask.
    if (!node || !KXNodeUnitBehind<KXShowHideTransitionNodeUnit>(unit)) return {};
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
    // Looked up at each call, because `unit_` may be an object that only stands for the unit. When
    // none is found the accessors below answer null or 0, and the setter does nothing.
    return KXNodeUnitBehind<KXShowHideTransitionNodeUnit>(unit_.get());
}

// The node is what observers know as the object; the unit's notices are posted on it, so observing
// also goes through the node.
plat::Object* KXShowHideTransitionAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXShowHideTransitionAttributesImplementation::attributeObservingController()
{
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
    return unit ? unit->transitionTime() : 0;
}

void KXShowHideTransitionAttributesImplementation::setTransition(KXTransition* transition)
{
    if (KXShowHideTransitionNodeUnit* unit = nodeUnit()) unit->setTransition(transition);
}
