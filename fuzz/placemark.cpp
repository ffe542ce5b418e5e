// Place files of the map placemark action: a KMZ archive (bytes beginning "PK") read through its
// first top-level entry, else KML. Any bytes are read or refused without harm; an entry read is
// within the size limit; the placemark holds texts under placemark keys only; and the "geo:"
// address made of it, when there is one, is one the desktop may open.
#include "deckcore/library/KXPlacemarkReader.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/URLOpener.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    plat::Data kml(input);
    if (input.starts_with("PK")) {
        std::string error;
        std::optional<plat::Data> entry = KXFirstEntryOfZipData(input, &error);
        if (!entry) {
            if (error.empty()) fuzz::fail("a refused archive without a reason");
            return 0;
        }
        if (entry->size() > KXPlacemarkMaxEntrySize) fuzz::fail("an entry beyond the limit");
        kml = std::move(*entry);
    }
    plat::Dictionary placemark = KXPlacemarkOfKML(std::move(kml));
    for (const auto& [key, value] : placemark) {
        if (!KXPlacemarkKeys().contains(key)) fuzz::failTexts("a value under another key", key, "");
        if (!value.isString()) fuzz::failTexts("a value that is no text", key, "");
    }
    const std::string address = KXGeoURIOfPlacemark(placemark);
    if (!address.empty() && !plat::isOpenableURL(address))
        fuzz::failTexts("a place address the desktop refuses", address, "");
    return 0;
}
