// The show and hide transition of a card object as the rest of the system sees it: the running
// transition and how far it has got. The show/hide action sets it; the kinds name the unit that
// holds it (KXShowHideTransitionNodeUnit, deckcore/effects) under its role among their default
// units.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Protocol.h"

class KXTransition;

inline constexpr const char* KXShowHideTransitionUnitRole = "Transition Unit";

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
