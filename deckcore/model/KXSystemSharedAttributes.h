// The attributes the text view shares with the system controls: whether the object is drawn
// without its background, and whether the user can edit its content in the player.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Protocol.h"

class KXSystemTransparencyAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isTransparent() { return false; }
};

class KXSystemEditableAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isEditable() { return false; }
};
