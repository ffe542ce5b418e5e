#include "deckcore/media/KXMediaStreamRepresentation.h"

#include "deckcore/media/KXMediaDataRepresentation.h"
#include "deckcore/media/KXMediaFileRepresentation.h"
#include "deckcore/media/KXNewMedia.h"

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

std::unique_ptr<KXSeekableReader> KXMediaStreamRepresentation::readerForMedia(const KXNewMedia& media)
{
    // The same bytes `mediaData` answers, found in the same order.
    if (KXMediaDataRepresentation* data = media.dataRepresentation())
        if (std::optional<plat::Data> bytes = data->mediaData()) return KXSeekableReader::readerWithData(*bytes);
    for (const plat::Ref<KXMediaRepresentation>& rep : media.representations()) {
        if (auto* stream = plat::objectCast<KXMediaStreamRepresentation>(rep.get())) {
            if (std::unique_ptr<KXSeekableReader> reader = stream->reader()) return reader;
            continue;
        }
        if (auto* file = plat::objectCast<KXMediaFileRepresentation>(rep.get()); file && file->isValid())
            if (std::unique_ptr<KXSeekableReader> reader = KXSeekableReader::readerWithPath(file->resolvedPath());
                reader && reader->size() > 0)
                return reader;
        if (std::optional<plat::Data> bytes = rep->mediaData()) return KXSeekableReader::readerWithData(*bytes);
    }
    return nullptr;
}
