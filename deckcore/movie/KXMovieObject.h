// A movie object on a card. This first form is a leaf node with the geometry units, its movie
// data, its controller bar and its own geometry adaptor; playing and drawing come with the media
// layer.
#pragma once

#include "deckcore/media/KXMediaObject.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/movie/KXMovieObjectData.h"
#include "deckcore/movie/KXMovieWithController.h"
#include "deckcore/node/KXNode.h"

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

class KXMovieObject : public KXNode, public KXMovieObjectAttributes, public KXMediaObject {
    QUOR_OBJECT(KXMovieObject, KXNode)
public:
    KXMovieObject() = default;

    // A new movie object showing `media` at the movie's size; null when the movie does not open.
    static plat::Ref<KXMovieObject> initWithMedia(KXNewMedia* media, plat::Error* error = nullptr);
    // KXMediaObject: opens the movie of the media's file (the error when it does not open) and
    // takes its frame size.
    [[nodiscard]] bool initWithMediaError(KXNewMedia* media, plat::Error* error) override;
    KXNewMedia* media() override;
    // The user's change: undoable through the support's undo manager.
    void setMedia(KXNewMedia* media);

    bool isLeaf() const override { return true; }
    const plat::Class& nodeDataClass() const override { return KXMovieObjectData::classObject(); }
    plat::Dictionary defaultUnitClassNames() const override;

    KXMovieObjectData* movieObjectNodeData() { return plat::objectCast<KXMovieObjectData>(nodeData()); }
    // Whether the object shows its controller bar (the node data's flag).
    bool hasController();
    // The movie with its controller bar, made on first use with the object as its delegate; its
    // bar is shown as the object says.
    KXMovieWithController* movieWithController() override;

    // MARK: Playing in the player
    // The movie opened from the media (kept from the opening).
    KXMovie* quorMovie() override { return movie_.get(); }
    void setQuorMovie(KXMovie* movie) { movie_ = movie; }
    bool quorHasController() override { return hasController(); }
    bool isQuorStartingOnClick() override;

    // Hands out the movie object's own geometry adaptor, and its interactive player item
    // (KXInteractiveMovieObject).
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;

private:
    plat::Ref<KXMovieWithController> movieWithController_;
    plat::Ref<KXMovie> movie_;
};
