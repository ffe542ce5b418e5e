// The attributes of an object on a card: what the player lets the user do with it (drag,
// resize, rotate, click), its visibility, locking, group membership, its per-object effect, its
// part in path animations, and the drop-off target it names. Each attribute is an interface of
// its own (announced when it changes); the groups gather the getters and setters.
#pragma once

#include "deckcore/node/KXAttributes.h"

#include <string>

class KXEffect;
class KXUID;

#define KX_CARD_OBJECT_ATTRIBUTE(Name, Base)                                                                           \
    class Name : public virtual Base {                                                                                 \
    public:                                                                                                            \
        QUOR_PROTOCOL_DECL()                                                                                           \
    };
KX_CARD_OBJECT_ATTRIBUTE(KXCardObjectRotatableAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXCardObjectResizableAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXCardObjectDraggableAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXCardObjectHiddenAttribute, KXVisualAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXCardObjectLockedAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXCardObjectFlattenAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXCardObjectNoClickAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXCardObjectDropOffOnlyAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXCardObjectSendActionsOnDropAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXCardObjectGroupAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXCardObjectEffectPerObjectAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXEffectNameAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXEffectVisualAttribute, KXVisualAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXAnimatedObjectAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXInteractiveInAnimationAttribute, KXAttribute)
KX_CARD_OBJECT_ATTRIBUTE(KXAutoplayAttribute, KXAttribute)
// The editor's selection handles; told with the locked attribute, so that a locked object's
// handles are drawn again.
KX_CARD_OBJECT_ATTRIBUTE(KXSelectionKnobsProviderAttribute, KXAttribute)
// Hit testing is set up again when this is announced.
KX_CARD_OBJECT_ATTRIBUTE(KXUserObjectHitTesterAttribute, KXAttribute)
#undef KX_CARD_OBJECT_ATTRIBUTE

class KXCardObjectAttributes : public virtual KXAttributes,
                               public virtual KXCardObjectRotatableAttribute,
                               public virtual KXCardObjectResizableAttribute,
                               public virtual KXCardObjectDraggableAttribute,
                               public virtual KXCardObjectHiddenAttribute,
                               public virtual KXCardObjectLockedAttribute,
                               public virtual KXCardObjectFlattenAttribute,
                               public virtual KXCardObjectNoClickAttribute,
                               public virtual KXCardObjectDropOffOnlyAttribute,
                               public virtual KXCardObjectSendActionsOnDropAttribute,
                               public virtual KXCardObjectGroupAttribute,
                               public virtual KXCardObjectEffectPerObjectAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool canBeRotatable() = 0;
    virtual bool isRotatable() = 0;
    virtual bool canBeResizable() = 0;
    virtual bool isResizable() = 0;
    virtual bool canBeDraggable() = 0;
    virtual bool isDraggable() = 0;
    virtual bool canBeHidden() = 0;
    virtual bool isHidden() = 0;
    virtual bool isHiddenInPlayer() = 0;
    virtual bool isVisibleInEditor() = 0;
    virtual bool isLocked() = 0;
    virtual bool canBeFlatten() = 0;
    virtual bool isNoClick() = 0;
    virtual bool isDropOffOnly() = 0;
    virtual bool canSendActionsOnDrop() = 0;
    virtual bool isGroupObject() = 0;
    virtual bool supportsEffectPerObject() = 0;
    virtual bool hasEffectPerObject() = 0;
    virtual KXEffect* effectPerObject() = 0;
};

class KXMutableCardObjectAttributes : public virtual KXCardObjectAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setResizable(bool flag) = 0;
    virtual void setRotatable(bool flag) = 0;
    virtual void setDraggable(bool flag) = 0;
    virtual void setHidden(bool flag) = 0;
    virtual void setHiddenInPlayer(bool flag) = 0;
    virtual void setLocked(bool flag) = 0;
    virtual void setDropOffOnly(bool flag) = 0;
    virtual void setNoClick(bool flag) = 0;
    virtual void makeGroupObject() = 0;
    virtual void makeNonGroupObject() = 0;
    virtual void setIsVisibleInEditor(bool flag) = 0;
};

// The kinds that offer a per-object effect declare it (image, movie, live video, web page).
class KXEffectPerObjectAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXEffectPerObjectAttributes() = default;
};

// Kinds that play themselves (movies, live video): the base of autoplay.
class KXPlayableObjectAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXPlayableObjectAttributes() = default;
    virtual bool isQuorPlaying() = 0;
    // Starts playing for `requestor` (the object that asked, such as a card being pictured).
    virtual void quorStart(plat::Object* requestor) = 0;
    virtual void quorStop() = 0;
};

// The UID of the object's drop-off target, answered by its snap options (the editor support's
// snap-options unit).
class KXMutableSnappingTargetUIDIdentification {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXMutableSnappingTargetUIDIdentification() = default;
    virtual KXUID* dropOffTargetUID() = 0;
    virtual void setDropOffTargetUID(KXUID* uid) = 0;
};

// What the card-group controller does for group objects (its full interface comes with the card
// groups).
class KXCardGroupObjectsController {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXCardGroupObjectsController() = default;
    virtual void makeGroupObject(plat::Object* object) = 0;
    virtual void makeNonGroupObject(plat::Object* object) = 0;
    virtual void removeGroupObject(plat::Object* object) = 0;
};
