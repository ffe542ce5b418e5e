/*
 * Serves media bytes through a stored function that opens a new reader for each request, so no
 * position or buffer is shared between callers. Whole reads and the location lookup both go
 * through that reader. The static lookup at the end picks a reader for an item, preferring sources
 * that can be read in pieces over loading the bytes.
 */
#include "deckcore/media/KXMediaStreamRepresentation.h"

#include "deckcore/media/KXMediaDataRepresentation.h"
#include "deckcore/media/KXMediaFileRepresentation.h"
#include "deckcore/media/KXNewMedia.h"

#include <algorithm>
#include <vector>

QUOR_DEFINE_CLASS(KXMediaStreamRepresentation, "KXMediaStreamRepresentation")

plat::Ref<KXMediaStreamRepresentation> KXMediaStreamRepresentation::initWithReaderMakerMediaType(
    ReaderMaker makeReader, std::string mediaType)
{
    auto rep = plat::make<KXMediaStreamRepresentation>();
    rep->makeReader_ = std::move(makeReader);
    rep->mediaType_ = std::move(mediaType);
    return rep;
}

std::optional<plat::Data> KXMediaStreamRepresentation::mediaData()
{
    std::unique_ptr<KXSeekableReader> bytes = reader();
    if (!bytes) return std::nullopt;
    return bytes->readAll();
}

plat::Value KXMediaStreamRepresentation::GPSDictionary()
{
    constexpr size_t kMetadataReadLimit = 1 << 20;
    std::unique_ptr<KXSeekableReader> bytes = reader();
    if (!bytes) return {};
    // The smaller size is chosen in 64 bits before narrowing: a 300-byte file gets a 300-byte
    // buffer, a 5 GB one gets 1048576 bytes.
    std::vector<uint8_t> start(size_t(std::min<uint64_t>(bytes->size(), kMetadataReadLimit)));
    int64_t n = bytes->readAt(0, start.data(), start.size());
    if (n <= 0) return {};
    // A short read would leave zeros at the end of the buffer, so it is cut to what was read.
    start.resize(size_t(n));
    return GPSDictionaryFromPictureData(plat::Data(std::move(start)));
}

std::unique_ptr<KXSeekableReader> KXMediaStreamRepresentation::readerForMedia(const KXNewMedia& media)
{
    // The same bytes `mediaData` answers, found in the same order.
    if (KXMediaDataRepresentation* data = media.dataRepresentation())
        if (std::optional<plat::Data> bytes = data->mediaData()) return KXSeekableReader::readerWithData(*bytes);
    // The order of the representations decides: the first that yields a reader or bytes wins.
    for (const plat::Ref<KXMediaRepresentation>& rep : media.representations()) {
        if (auto* stream = plat::objectCast<KXMediaStreamRepresentation>(rep.get())) {
            if (std::unique_ptr<KXSeekableReader> reader = stream->reader()) return reader;
            // Asking this one for `mediaData` would only call the same reader maker again, so the
            // search moves on.
            continue;
        }
        // A file that is not valid, cannot be opened or is empty does not end the search; it falls
        // through to `mediaData` below.
        if (auto* file = plat::objectCast<KXMediaFileRepresentation>(rep.get()); file && file->isValid())
            if (std::unique_ptr<KXSeekableReader> reader = KXSeekableReader::readerWithPath(file->resolvedPath());
                reader && reader->size() > 0)
                return reader;
        if (std::optional<plat::Data> bytes = rep->mediaData()) return KXSeekableReader::readerWithData(*bytes);
    }
    return nullptr;
}
