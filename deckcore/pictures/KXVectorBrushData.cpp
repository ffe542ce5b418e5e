/*
 * Makes the kind name and opacity of a vector brush reachable by key and adds both keys to the
 * superclass's list when the object itself is stored.
 */
#include "deckcore/pictures/KXVectorBrushData.h"

#include "deckcore/model/KXObjectDataSupport.h"

QUOR_DEFINE_CLASS(KXVectorBrushData, "KXVectorBrushData", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXVectorBrushData(); });
    // Bound to the by-value accessors, which forward to the same field as the reference ones.
    c.property("objectKindName", &KXVectorBrushData::objectKindNameValue, &KXVectorBrushData::setObjectKindNameValue);
    KXAddOpacityKey(c);
})

std::string KXVectorBrushData::objectKindNameValue() const { return objectKindName_; }

void KXVectorBrushData::setObjectKindNameValue(std::string name) { setObjectKindName(name); }

std::vector<std::string> KXVectorBrushData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObjectData::keysForExtraStoringWithCodingContext(context);
    // Copying a style takes what any object has, not what this one is.
    if (EXIsObjectStyleCoding(context)) return keys;
    // These names must match the keys registered with the class above, through which the values
    // are reached.
    extraAppendKeys(keys, { "objectKindName", "opacity" });
    return keys;
}
