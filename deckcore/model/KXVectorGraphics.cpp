#include "deckcore/model/KXVectorGraphics.h"

QUOR_DEFINE_CLASS(KXVectorGraphics, "KXVectorGraphics", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.property("isQuorShape", &KXVectorGraphics::isQuorShape, &KXVectorGraphics::setIsQuorShape);
    c.property("path", &KXVectorGraphics::path, &KXVectorGraphics::setPath);
})

QUOR_DEFINE_CLASS(KXVectorGraphicsLineEnding, "KXVectorGraphicsLineEnding", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.property("endingStyle", &KXVectorGraphicsLineEnding::endingStyle, &KXVectorGraphicsLineEnding::setEndingStyle);
})
