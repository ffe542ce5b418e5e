// The stored state of a movie object. This first form carries what the geometry of movie
// objects reads: whether the object shows its controller bar (stored as "hasController").
#pragma once

#include "deckcore/node/KXNodeData.h"

class KXMovieObjectData : public KXNodeData {
    QUOR_OBJECT(KXMovieObjectData, KXNodeData)
public:
    KXMovieObjectData() = default;

    bool hasController() const { return hasController_; }
    void setHasController(bool flag) { hasController_ = flag; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

private:
    bool hasController_ = false;
};
