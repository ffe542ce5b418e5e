// The show and hide transition of a card object: the transition running while the object comes
// out of, or vanishes into, nothing, and how far it has got. The show/hide action sets the
// transition through KXMutableShowHideTransitionAttributes and learns of its end when the
// transition attribute returns to null (its did-change).
//
// The attribute interfaces are in KXShowHideTransitionNodeUnit.h, with the stored node unit that
// replaces this double. Double until then: KXShowHideTransitionUnit
// keeps the running transition beside the object, not in its stored form, and plays nothing. A
// transition with a duration runs for that long on a timer and then ends; setting null (or
// another transition's end) cuts it at once. A transition without a usable duration (0,
// negative, not a number) ends within the set.
//
// Posted on the object, without user info: a start posts will/did change of the transition
// attribute, then the frame attribute's continuous change begins (64) and its time goes to 0
// (will/did); the end posts the frame attribute's continuous change end (128), then will/did
// change of the transition attribute. A transition that never starts posts the transition
// attribute's will/did change twice (set, then dropped).
#pragma once

#include "deckcore/model/KXShowHideTransitionNodeUnit.h"
#include "deckcore/node/KXAttributes.h"
#include "platform/foundation/Timer.h"

class KXConcreteCardObject;
class KXNode;
class KXTransition;

class KXShowHideTransitionUnit : public plat::Object, public KXMutableShowHideTransitionAttributes {
    QUOR_OBJECT(KXShowHideTransitionUnit, plat::Object)
public:
    // The object's unit: the one of its running transition, else a new one (each object has at
    // most one running at a time).
    static plat::Ref<KXShowHideTransitionUnit> unitForObject(KXNode* object);

    explicit KXShowHideTransitionUnit(KXNode* object);

    KXNode* node() const { return node_.get(); }
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    KXTransition* transition() override { return transition_.get(); }
    double transitionTime() override { return time_; }
    void setTransition(KXTransition* transition) override;
    bool isRunning() const { return timer_ != nullptr; }

protected:
    ~KXShowHideTransitionUnit() override;

private:
    void post(uint32_t change, const plat::Protocol& attribute);
    void replaceTransition(KXTransition* transition);
    void finish();

    plat::WeakRef<KXNode> node_;
    plat::Ref<KXTransition> transition_;
    plat::Ref<plat::Timer> timer_;
    plat::Date started_;
    double time_ = 0;
};

// The card objects' interface answer for the show/hide transition interfaces: true when
// `interface` is one of them, with the object's unit (autoreleased) in `answer`.
bool KXQueryShowHideTransitionInterface(
    KXConcreteCardObject* object, const plat::Protocol& interface, plat::Object** answer);
