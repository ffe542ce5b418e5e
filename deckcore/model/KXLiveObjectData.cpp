/*
 * Makes the live object's stored state readable and writable by key, and cleans a stored camera
 * index before the object takes it.
 */
#include "deckcore/model/KXLiveObjectData.h"

#include "deckcore/model/KXObjectDataSupport.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXLiveObjectData, "KXLiveObjectData", [](plat::Class& c) {
    using D = KXLiveObjectData;
    c.key<D>(
        "deviceIndex", [](const D& d) { return int64_t(d.deviceIndex()); },
        [](D& d, const plat::Value& value) { d.setDeviceIndex(D::deviceIndexFromStoredValue(value)); });
    KXAddOpacityKey(c);
})

uint32_t KXLiveObjectData::deviceIndexFromStoredValue(const plat::Value& value)
{
    if (!value.isNumber()) return 0;
    const double index = value.asDouble();
    // The range tests come before the cast because converting an out-of-range double to uint32_t
    // is undefined in C++. So 2.9 gives 2, -3 gives 0 and 5e9 gives 4294967295.
    if (!std::isfinite(index) || index <= 0) return 0;
    if (index >= 4294967295.0) return UINT32_MAX;
    return uint32_t(index);
}

std::vector<std::string> KXLiveObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObjectData::keysForExtraStoringWithCodingContext(context);
    if (!EXIsObjectStyleCoding(context)) keys.push_back("deviceIndex");
    keys.push_back("opacity");
    return keys;
}
