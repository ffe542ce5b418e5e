// What the rest of the system asks of objects that show a movie or other media: the media
// attribute that pictures, buttons and cel movies announce too, and the interface the in-use lists
// and the player's movie items ask of movie objects (deckcore/movie/KXMovieObject.h).
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Protocol.h"

class KXMovie;
class KXMovieWithController;
class KXNewMedia;

// The media a movie object shows: changes (will, then did) when another media is set.
class KXMediaAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// The interface of objects that show a movie (the in-use lists collect them by it), and what
// the player's movie items ask of them. Only `media` is required: the others answer as for a
// movie object without a movie.
class KXMovieObjectAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXMovieObjectAttributes() = default;
    virtual KXNewMedia* media() = 0;
    // The movie shown, or none.
    virtual KXMovie* quorMovie() { return nullptr; }
    // Whether the object shows its controller bar, and whether the bar can be used at the
    // object's size.
    virtual bool quorHasController() { return false; }
    virtual bool quorCanUseController() { return quorHasController(); }
    // A press (that does not move the object) starts or stops the movie.
    virtual bool isQuorStartingOnClick() { return false; }
    // The movie with its controller bar, or none.
    virtual KXMovieWithController* movieWithController() { return nullptr; }
};
