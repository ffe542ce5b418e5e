// A movie object on a card. This first form is a leaf node with the geometry units, its movie
// data, its controller bar and its own geometry adaptor; playing and drawing come with the media
// layer.
#pragma once

#include "deckcore/movie/KXMovieObjectData.h"
#include "deckcore/movie/KXMovieWithController.h"
#include "deckcore/node/KXNode.h"

class KXMovieObject : public KXNode {
    QUOR_OBJECT(KXMovieObject, KXNode)
public:
    KXMovieObject() = default;

    bool isLeaf() const override { return true; }
    const plat::Class& nodeDataClass() const override { return KXMovieObjectData::classObject(); }
    plat::Dictionary defaultUnitClassNames() const override;

    KXMovieObjectData* movieObjectNodeData() { return plat::objectCast<KXMovieObjectData>(nodeData()); }
    // Whether the object shows its controller bar (the node data's flag).
    bool hasController();
    // The movie with its controller bar, made on first use with the object as its delegate.
    KXMovieWithController* movieWithController();

    // Hands out the movie object's own geometry adaptor.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;

private:
    plat::Ref<KXMovieWithController> movieWithController_;
};
