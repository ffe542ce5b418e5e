// Where a photograph was taken, from the GPS block of its EXIF metadata (libexif).

#include "deckcore/media/KXMediaRepresentation.h"

#include <cmath>
#include <libexif/exif-data.h>
#include <libexif/exif-tag.h>
#include <libexif/exif-utils.h>

namespace {

const KXMediaTaggedItem* firstOfSize(std::span<const KXMediaTaggedItem> items, uint32_t type, size_t size)
{
    for (const KXMediaTaggedItem& item : items)
        if (item.type == type && item.bytes.size() == size) return &item;
    return nullptr;
}

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Degrees + minutes / 60 + seconds / 3600 of three big-endian rationals; nothing for a rational
// without a denominator (a damaged file: no position rather than an infinite one).
std::optional<double> angle(const KXMediaTaggedItem& item)
{
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t numerator = bigEndian32(&item.bytes[size_t(i) * 8]);
        const uint32_t denominator = bigEndian32(&item.bytes[size_t(i) * 8 + 4]);
        if (denominator == 0) return std::nullopt;
        parts[i] = double(numerator) / double(denominator);
    }
    return parts[0] + parts[1] / 60 + parts[2] / 3600;
}

// The sign the first 2-byte reference item gives: -1 for `negative`, 1 for `positive`, items
// beginning otherwise passed over; nothing when no item decides.
std::optional<double> sign(std::span<const KXMediaTaggedItem> items, uint32_t type, char negative, char positive)
{
    for (const KXMediaTaggedItem& item : items) {
        if (item.type != type || item.bytes.size() != 2) continue;
        if (item.bytes[0] == uint8_t(negative)) return -1.0;
        if (item.bytes[0] == uint8_t(positive)) return 1.0;
    }
    return std::nullopt;
}

} // namespace

plat::Value KXMediaRepresentation::GPSDictionaryFromTaggedItems(std::span<const KXMediaTaggedItem> items)
{
    const KXMediaTaggedItem* latitudeItem = firstOfSize(items, KXGPSLatitudeItemType, 24);
    const KXMediaTaggedItem* longitudeItem = firstOfSize(items, KXGPSLongitudeItemType, 24);
    if (!latitudeItem || !longitudeItem) return {};
    std::optional<double> latitude = angle(*latitudeItem), longitude = angle(*longitudeItem);
    std::optional<double> latitudeSign = sign(items, KXGPSLatitudeRefItemType, 'S', 'N');
    std::optional<double> longitudeSign = sign(items, KXGPSLongitudeRefItemType, 'W', 'E');
    if (!latitude || !longitude || !latitudeSign || !longitudeSign) return {};
    const double lat = *latitude * *latitudeSign, lon = *longitude * *longitudeSign;
    plat::Dictionary gps;
    gps.set(KXGPSLatitudeRefKey, plat::Value(lat < 0 ? "S" : "N"));
    gps.set(KXGPSLatitudeKey, plat::Value(lat));
    gps.set(KXGPSLongitudeRefKey, plat::Value(lon < 0 ? "W" : "E"));
    gps.set(KXGPSLongitudeKey, plat::Value(lon));
    return plat::Value(std::move(gps));
}

std::vector<KXMediaTaggedItem> KXMediaRepresentation::GPSTaggedItemsFromEXIFData(const plat::Data& bytes)
{
    std::vector<KXMediaTaggedItem> items;
    if (bytes.empty() || bytes.size() > UINT32_MAX) return items;
    ExifData* exif = exif_data_new();
    if (!exif) return items;
    // Read what is there and nothing more: no entries that libexif would add of its own to fill
    // out the standard's mandatory tags, no maker notes (a separate parser for every camera
    // maker, which the position never needs).
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(exif, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_set_option(exif, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(exif, bytes.bytes(), unsigned(bytes.size()));
    const ExifByteOrder order = exif_data_get_byte_order(exif);
    ExifContent* gps = exif->ifd[EXIF_IFD_GPS];
    for (unsigned i = 0; gps && i < gps->count; ++i) {
        const ExifEntry* entry = gps->entries[i];
        if (!entry || !entry->data || entry->tag < 1 || entry->tag > 4) continue;
        KXMediaTaggedItem item;
        item.type = 0x67700000u | entry->tag;
        const size_t rationalSize = exif_format_get_size(EXIF_FORMAT_RATIONAL);
        if (entry->format == EXIF_FORMAT_RATIONAL && entry->components <= entry->size / rationalSize) {
            // In the file's order; handed on big-endian, as the tagged-item form has them.
            for (unsigned long c = 0; c < entry->components; ++c) {
                const ExifRational r = exif_get_rational(entry->data + c * rationalSize, order);
                for (uint32_t v : { r.numerator, r.denominator })
                    for (int shift = 24; shift >= 0; shift -= 8) item.bytes.push_back(uint8_t(v >> shift));
            }
        } else {
            item.bytes.assign(entry->data, entry->data + entry->size);
        }
        items.push_back(std::move(item));
    }
    exif_data_unref(exif);
    return items;
}

plat::Value KXMediaRepresentation::GPSDictionaryFromPictureData(const plat::Data& bytes)
{
    std::vector<KXMediaTaggedItem> items = GPSTaggedItemsFromEXIFData(bytes);
    return GPSDictionaryFromTaggedItems(items);
}
