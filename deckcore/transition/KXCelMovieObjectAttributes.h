// The interface of cel movie objects, whose frames the image layer draws; the image layer only
// asks whether an object offers it. Stand-in until the cel movies come.
#pragma once

#include "deckcore/node/KXAttributes.h"

class KXCelMovieObjectAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
};
