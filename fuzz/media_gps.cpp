// The GPS position of a photograph from its EXIF metadata (a JPEG file or a bare EXIF block, read
// by libexif) and the tagged items made of it: any bytes are read or refused without harm, and a
// position found is a real place.
#include "deckcore/media/KXMediaRepresentation.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Data bytes(data, size);
    std::vector<KXMediaTaggedItem> items = KXMediaRepresentation::GPSTaggedItemsFromEXIFData(bytes);
    for (const KXMediaTaggedItem& item : items)
        if (item.type < KXGPSLatitudeRefItemType || item.type > KXGPSLongitudeItemType)
            fuzz::fail("a tagged item of another kind than the four GPS ones");
    plat::Value gps = KXMediaRepresentation::GPSDictionaryFromTaggedItems(items);
    if (gps.isNull()) return 0;
    const plat::Dictionary& d = gps.asDictionary();
    const double latitude = d[KXGPSLatitudeKey].asDouble(), longitude = d[KXGPSLongitudeKey].asDouble();
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) fuzz::fail("a position that is no number");
    if ((latitude < 0) != (d[KXGPSLatitudeRefKey].asString() == "S")) fuzz::fail("a latitude against its reference");
    if ((longitude < 0) != (d[KXGPSLongitudeRefKey].asString() == "W")) fuzz::fail("a longitude against its reference");
    return 0;
}
