// The font size of an object that shows text, as the stack scales it with the card size. The
// text kinds answer it when they come; until then nothing on a card does.
#pragma once

#include "deckcore/node/KXAttribute.h"

class KXGenericFontAttributes : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual float quorFontSize() = 0;
    virtual void setQuorFontSize(float size) = 0;
};
