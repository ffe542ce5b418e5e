// The show and hide transition of a card object: the transition running while the object comes
// out of, or vanishes into, nothing, and how far it has got. These attributes are held by a node
// unit, KXShowHideTransitionNodeUnit, under the role "Transition Unit"; the object hands them out
// through KXShowHideTransitionAttributesImplementation. The show/hide action sets the transition
// through KXMutableShowHideTransitionAttributes and learns of its end when the transition
// attribute returns to null (its did-change); the show/hide render layers observe both attributes
// and draw the object through the transition.
//
// The unit owns its own KXTransitionPlayer (made on the first `setTransition`) and turns its ticks
// into notices, posted on the object without user info:
//   start:     will/did change of the transition attribute, 64 (continuous change begins) of the
//              frame attribute, will/did change of the frame attribute with time 0;
//   new frame: will/did change of the frame attribute, the time being the player's;
//   end:       128 of the frame attribute, will/did change of the transition attribute to null.
// A transition of duration 0 never runs: it is dropped again within `setTransition`. Setting null
// while one runs ends it at time 1, its end posted once. Setting another transition while one runs
// keeps the clock going with the new effect and duration. The same object again: nothing.
//
// Stored form: the unit under its role with no keys (a running transition is never stored; keys
// of any kind are ignored on load). Main thread only.
#pragma once

#include "deckcore/effects/KXTransitionPlayer.h"
#include "deckcore/model/KXShowHideTransitionAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;

class KXShowHideTransitionNodeUnit : public KXNodeUnit, public KXTransitionPlayerDelegate {
    QUOR_OBJECT(KXShowHideTransitionNodeUnit, KXNodeUnit)
public:
    KXShowHideTransitionNodeUnit() = default;

    KXTransition* transition() const { return transition_.get(); }
    double transitionTime() const { return transitionTime_; }
    void setTransition(KXTransition* transition);
    // Made on the first `setTransition`; null before.
    KXTransitionPlayer* transitionPlayer() const { return player_.get(); }

    // MARK: The unit interface
    plat::Ref<NSEProtocolSet> attributes() const override;
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    // The two transition attribute groups (not the single attributes).
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::string description() const override;

    // MARK: The player's delegate (another player's calls are ignored)
    void transitionPlayerDidPlayNewFrame(KXTransitionPlayer* player) override;
    void transitionPlayerDidFinish(KXTransitionPlayer* player) override;

protected:
    ~KXShowHideTransitionNodeUnit() override;

private:
    void post(uint32_t change, const plat::Protocol& attribute);
    void replaceTransition(KXTransition* transition);

    plat::Ref<KXTransition> transition_;
    double transitionTime_ = 0;
    plat::Ref<KXTransitionPlayer> player_;
};

class KXShowHideTransitionAttributesImplementation : public KXWeaklyReferencedObject,
                                                     public KXNodeUnitBasedQuorImplementationCreating,
                                                     public KXMutableShowHideTransitionAttributes {
    QUOR_OBJECT(KXShowHideTransitionAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` is (or stands for) a show/hide transition unit.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);

    KXShowHideTransitionAttributesImplementation(plat::Object* unit, KXNode* node);

    KXNode* node() const { return node_.get(); }
    KXShowHideTransitionNodeUnit* nodeUnit() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    KXTransition* transition() override;
    double transitionTime() override;
    void setTransition(KXTransition* transition) override;

protected:
    ~KXShowHideTransitionAttributesImplementation() override;

private:
    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> unit_;
};
