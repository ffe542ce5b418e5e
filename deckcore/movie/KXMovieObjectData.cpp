#include "deckcore/movie/KXMovieObjectData.h"

QUOR_DEFINE_CLASS(KXMovieObjectData, "KXMovieObjectData", [](plat::Class& c) {
    c.property("hasController", &KXMovieObjectData::hasController, &KXMovieObjectData::setHasController);
})

std::vector<std::string> KXMovieObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeData::keysForExtraStoringWithCodingContext(context);
    keys.push_back("hasController");
    return keys;
}
