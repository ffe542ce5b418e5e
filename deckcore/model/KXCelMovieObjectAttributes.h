// The interfaces of cel and animated-picture movies beyond the playable ones: the number of
// frames, the erase-when-done flag, and the frame rate. The picture layers only ask whether an
// object offers KXCelMovieObjectAttributes (its current frame then has the transparent colour
// removed at each drawing); the path animation reads the frame rate of the movie it drives.
#pragma once

#include "deckcore/node/KXAttributes.h"

#include <cstdint>

class KXCelMovieObjectFrameCountAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual uint32_t quorFrameCount() = 0;
};

class KXMovieObjectEraseWhenDoneAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool quorEraseWhenDone() = 0;
};

class KXCelMovieObjectAttributes : public virtual KXAttributes,
                                   public virtual KXCelMovieObjectFrameCountAttribute,
                                   public virtual KXMovieObjectEraseWhenDoneAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setQuorEraseWhenDone(bool flag) = 0;
};

class KXFramesPerSecondAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual double quorFramesPerSecond() = 0;
};
