// What the rest of the system asks of objects that show a movie or other media: the media
// attribute that pictures, buttons and cel movies announce too, the interface the in-use lists
// and the player's movie items ask of movie objects (deckcore/movie/KXMovieObject.h), and the
// attributes the movie's render layers read and watch (deckcore/movie/KXMovieRenderLayers.h):
//
//   KXVisualAttribute <- KXMovieRectAttribute, KXMovieFrameContentAttribute,
//                        KXMovieControllerRectAttribute, KXMovieObjectHasControllerAttribute,
//                        KXMovieObjectCanUseControllerAttribute, KXMovieControllerVisualStateAttribute
//   KXAttributes      <- KXMovieAttributes (the movie's rectangle, source and renderer)
//                     <- KXMovieControllerAttributes (the controller bar's rectangle)
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Protocol.h"

class KXMovie;
class KXMovieRenderer;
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
    // Whether the movie shown is a QuickTime VR scene, or a panorama: such movies are never
    // keyed by a transparent colour. By default asked of `quorMovie`.
    virtual bool isQuorQTVR();
    virtual bool isQuorPanoramaObject();
};

// Where the movie's picture lies in the object's (flipped) coordinates.
class KXMovieRectAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Rect movieRect() = 0;
};

// The picture the movie shows now: announced (continuously while the movie plays) for each new
// frame.
class KXMovieFrameContentAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// What the movie render layer draws: the frame renderer's current frame, the part of it given by
// the relative source rectangle (fractions of the frame from its lower left; (0, 0, 1, 1) is the
// whole frame), stretched into the movie rectangle.
class KXMovieAttributes : public virtual KXAttributes,
                          public virtual KXMovieRectAttribute,
                          public virtual KXMovieFrameContentAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Rect relativeMovieSourceRect() = 0;
    // Null while the movie shows nothing.
    virtual KXMovieRenderer* movieRenderer() = 0;
};

// Where the controller bar lies in the object's (flipped) coordinates.
class KXMovieControllerRectAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Rect movieControllerRect() = 0;
};

// Announced when the object's controller setting, or whether the bar fits, changes.
class KXMovieObjectHasControllerAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMovieObjectCanUseControllerAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
// Announced when the bar's look changes (a button pressed, the position moved).
class KXMovieControllerVisualStateAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXMovieControllerAttributes : public virtual KXAttributes, public virtual KXMovieControllerRectAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
