/*
 * Defines the run-time protocol objects for the interfaces declared in the header, each with its
 * name and the protocols it descends from. Single attributes come first, each under KXAttribute or
 * KXVisualAttribute; KXCardObjectAttributes then gathers eleven of them, and the mutable group
 * descends from that one. The last four protocols name no parent, just as their C++ classes have
 * no base.
 */
#include "deckcore/model/KXCardObjectAttributes.h"

// The parents passed here repeat the C++ base classes by hand, so a changed base or a new
// attribute in the group has to be entered in both places, or the protocol and the class disagree.
// Only the hidden and effect-visual attributes descend from KXVisualAttribute: from
// KXMutableCardObjectAttributes the chain runs through KXCardObjectAttributes and
// KXCardObjectHiddenAttribute to it. Effect name, effect visual, animated,
// interactive-in-animation, autoplay, selection knobs and hit tester stay outside the group, so a
// class that has them must adopt them separately.
QUOR_DEFINE_PROTOCOL(KXCardObjectRotatableAttribute, "KXCardObjectRotatableAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardObjectResizableAttribute, "KXCardObjectResizableAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardObjectDraggableAttribute, "KXCardObjectDraggableAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardObjectHiddenAttribute, "KXCardObjectHiddenAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardObjectLockedAttribute, "KXCardObjectLockedAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardObjectFlattenAttribute, "KXCardObjectFlattenAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardObjectNoClickAttribute, "KXCardObjectNoClickAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardObjectDropOffOnlyAttribute, "KXCardObjectDropOffOnlyAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXCardObjectSendActionsOnDropAttribute, "KXCardObjectSendActionsOnDropAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardObjectGroupAttribute, "KXCardObjectGroupAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXCardObjectEffectPerObjectAttribute, "KXCardObjectEffectPerObjectAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXEffectNameAttribute, "KXEffectNameAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXEffectVisualAttribute, "KXEffectVisualAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXAnimatedObjectAttribute, "KXAnimatedObjectAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXInteractiveInAnimationAttribute, "KXInteractiveInAnimationAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXAutoplayAttribute, "KXAutoplayAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSelectionKnobsProviderAttribute, "KXSelectionKnobsProviderAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXUserObjectHitTesterAttribute, "KXUserObjectHitTesterAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardObjectAttributes, "KXCardObjectAttributes", &KXAttributes::protocol(),
    &KXCardObjectRotatableAttribute::protocol(), &KXCardObjectResizableAttribute::protocol(),
    &KXCardObjectDraggableAttribute::protocol(), &KXCardObjectHiddenAttribute::protocol(),
    &KXCardObjectLockedAttribute::protocol(), &KXCardObjectFlattenAttribute::protocol(),
    &KXCardObjectNoClickAttribute::protocol(), &KXCardObjectDropOffOnlyAttribute::protocol(),
    &KXCardObjectSendActionsOnDropAttribute::protocol(), &KXCardObjectGroupAttribute::protocol(),
    &KXCardObjectEffectPerObjectAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXMutableCardObjectAttributes, "KXMutableCardObjectAttributes", &KXCardObjectAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXEffectPerObjectAttributes, "KXEffectPerObjectAttributes")
QUOR_DEFINE_PROTOCOL(KXPlayableObjectAttributes, "KXPlayableObjectAttributes")
QUOR_DEFINE_PROTOCOL(KXMutableSnappingTargetUIDIdentification, "KXMutableSnappingTargetUIDIdentification")
QUOR_DEFINE_PROTOCOL(KXCardGroupObjectsController, "KXCardGroupObjectsController")
