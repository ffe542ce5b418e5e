// Bytes that stay where they are, read a chunk at a time when used: the media file of a zipped
// package, left in the archive by the zip reader. Nothing is held in memory; `mediaData` reads
// the bytes whole each time it is asked (for the few who need them so), `reader` hands out a
// reader of them. Not purged, having nothing to drop.
#pragma once

#include "deckcore/media/KXMediaRepresentation.h"
#include "deckcore/storage/KXSeekableReader.h"

#include <functional>
#include <memory>

class KXNewMedia;

class KXMediaStreamRepresentation : public KXMediaRepresentation {
    QUOR_OBJECT(KXMediaStreamRepresentation, KXMediaRepresentation)
public:
    using ReaderMaker = std::function<std::unique_ptr<KXSeekableReader>()>;
    // `makeReader` gives a new reader of the bytes each time it is called (null when they can
    // no longer be had).
    static plat::Ref<KXMediaStreamRepresentation> initWithReaderMakerMediaType(
        ReaderMaker makeReader, std::string mediaType);

    std::string mediaType() override { return mediaType_; }
    // The bytes, read now; nothing when they cannot be read whole.
    std::optional<plat::Data> mediaData() override;
    // Where a photograph was taken, from its first MiB (where a picture's EXIF block is).
    plat::Value GPSDictionary() override;
    // A new reader of the bytes; null when they can no longer be had.
    std::unique_ptr<KXSeekableReader> reader() const { return makeReader_ ? makeReader_() : nullptr; }

    // A reader of the bytes an item's `mediaData` answers, found in the same order (the data
    // representation's, else the first representation's that has some), read in chunks where
    // they lie (a stream representation's, a file read by position) rather than loaded whole;
    // null when there are none.
    static std::unique_ptr<KXSeekableReader> readerForMedia(const KXNewMedia& media);

    KXMediaStreamRepresentation() = default;

protected:
    ~KXMediaStreamRepresentation() override = default;

private:
    ReaderMaker makeReader_;
    std::string mediaType_;
};
