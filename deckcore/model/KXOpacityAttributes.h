// The opacity of an object on a card as an attribute: 0 (invisible) to 1 (opaque), kept in the
// object's node data by the kinds that show it. A kind adopts it by deriving from
// KXCardObjectOpacity and adopting KXMutableOpacityAttributes in its class record.
#pragma once

#include "deckcore/node/KXAttributes.h"

class KXOpacityAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXOpacityAttributes : public virtual KXAttributes, public virtual KXOpacityAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual float quorOpacity() = 0;
};

class KXMutableOpacityAttributes : public virtual KXOpacityAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // Undoable, announced will-then-did as a change of KXOpacityAttribute.
    virtual void setQuorOpacity(float opacity) = 0;
};

// The opacity read from and written to a card object's node data (1 for any other object).
class KXCardObjectOpacity : public virtual KXMutableOpacityAttributes {
public:
    float quorOpacity() override;
    void setQuorOpacity(float opacity) override;

    // Adds to a kind's attribute-to-notification map that a stored "opacity" is announced as a
    // change of KXOpacityAttribute.
    static void addOpacityToNotificationMap(plat::Dictionary& map);
};
