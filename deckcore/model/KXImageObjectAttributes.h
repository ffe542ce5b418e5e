// What a card asks of the picture objects on it after reading them: whether the picture their
// media names was found. The image kinds answer it when they come; until then nothing does.
#pragma once

#include "deckcore/node/KXAttribute.h"

class KXImageObjectAttributes : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // False when the object names a picture that could not be found.
    virtual bool hasQuorImage() = 0;
};
