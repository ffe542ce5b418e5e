#include "deckcore/model/KXLiveObjectData.h"

#include "deckcore/model/KXObjectDataSupport.h"

QUOR_DEFINE_CLASS(KXLiveObjectData, "KXLiveObjectData", [](plat::Class& c) {
    c.property("deviceIndex", &KXLiveObjectData::deviceIndex, &KXLiveObjectData::setDeviceIndex);
    KXAddOpacityKey(c);
})

std::vector<std::string> KXLiveObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObjectData::keysForExtraStoringWithCodingContext(context);
    if (!EXIsObjectStyleCoding(context)) keys.push_back("deviceIndex");
    keys.push_back("opacity");
    return keys;
}
