// Reading a place file (a KML document, or a KMZ archive holding one) for the values of its
// placemark: the map placemark action exports them to the web player and, on a desktop without a
// globe application, opens the place as a "geo:" address.
//
// The KML goes through the platform's XML reader (no external entities, no network, bounded
// entity expansion and nesting, 64 MB at most). The text of every element named by a placemark
// key ("name", "longitude", "latitude", "altitude", "range", "tilt", "heading", "altitudeMode",
// "gx:altitudeMode", "coordinates") is collected, each piece the reader delivers trimmed of white
// space at both ends before it is joined; a later element of the same name replaces an earlier
// one (the placemark's "name" wins over the document's). A document that does not parse gives
// what was collected before the error.
//
// A KMZ is read through its first top-level entry in the archive's central directory (the local
// header at the start when the directory is missing): stored or deflated, at most
// `KXPlacemarkMaxEntrySize` bytes once inflated, with the CRC-32 it declares. Nothing else of the
// archive is read, so an archive of many or huge entries costs no more than its first.
#pragma once

#include "platform/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

inline constexpr size_t KXPlacemarkMaxEntrySize = size_t(64) << 20;

// The element names collected (made once).
const std::set<std::string, std::less<>>& KXPlacemarkKeys();

// The placemark values of KML bytes.
plat::Dictionary KXPlacemarkOfKML(plat::Data kml);

// The bytes of the first top-level entry of a zip archive, read through `read` (which fills
// `out` with `length` bytes at `offset` of an archive of `size` bytes, false when it cannot);
// nothing (and why, in `error`) when there is no such entry or it cannot be read whole.
using KXZipByteSource = std::function<bool(uint64_t offset, size_t length, std::string& out)>;
std::optional<plat::Data> KXFirstEntryOfZip(uint64_t size, const KXZipByteSource& read, std::string* error = nullptr);
std::optional<plat::Data> KXFirstEntryOfZipData(std::string_view archive, std::string* error = nullptr);
std::optional<plat::Data> KXFirstEntryOfZipFile(const std::string& path, std::string* error = nullptr);

// The placemark values of the place file at `path`: a ".kmz" (any case) as an archive, anything
// else as KML. Empty when the file cannot be read.
plat::Dictionary KXPlacemarkOfFile(const std::string& path);

// "geo:latitude,longitude[,altitude]" of the placemark's point ("coordinates", else "longitude"
// and "latitude" with "altitude"); empty when it has no point in range.
std::string KXGeoURIOfPlacemark(const plat::Dictionary& placemark);
