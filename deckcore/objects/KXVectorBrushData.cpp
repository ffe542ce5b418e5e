#include "deckcore/objects/KXVectorBrushData.h"

QUOR_DEFINE_CLASS(KXVectorBrushData, "KXVectorBrushData",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXVectorBrushData(); }); })

// The kind name and opacity keys come with the brush.
std::vector<std::string> KXVectorBrushData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    return KXShadowedObjectData::keysForExtraStoringWithCodingContext(context);
}
