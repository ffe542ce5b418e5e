// The show and hide transition of a card object: the transition running while the object comes
// out of, or vanishes into, nothing, and how far it has got. The show/hide action sets the
// transition through KXMutableShowHideTransitionAttributes and learns of its end when the
// transition attribute returns to null (its did-change).
//
// Double until the transitions issue (which brings the stored node unit with its transition
// player and the render layers that draw the object through the effect): KXShowHideTransitionUnit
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

#include "deckcore/node/KXAttributes.h"
#include "platform/foundation/Timer.h"

class KXConcreteCardObject;
class KXNode;
class KXTransition;

class KXShowHideTransitionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXShowHideTransitionFrameAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXShowHideTransitionAttributes : public virtual KXAttributes,
                                       public virtual KXShowHideTransitionAttribute,
                                       public virtual KXShowHideTransitionFrameAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The running transition, or null.
    virtual KXTransition* transition() = 0;
    // From 0 at the start to 1 at the end; keeps its last value after the end.
    virtual double transitionTime() = 0;
};

class KXMutableShowHideTransitionAttributes : public virtual KXShowHideTransitionAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // A transition starts the object's show or hide effect; null ends a running one.
    virtual void setTransition(KXTransition* transition) = 0;
};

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
