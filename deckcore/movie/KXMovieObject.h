// A movie object on a card. This first form is a leaf node with the geometry units, its movie
// data, its controller bar and its own geometry adaptor; playing and drawing come with the media
// layer.
#pragma once

#include "deckcore/media/KXMediaObject.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/movie/KXMovieObjectData.h"
#include "deckcore/movie/KXMovieWithController.h"
#include "deckcore/node/KXNode.h"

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
