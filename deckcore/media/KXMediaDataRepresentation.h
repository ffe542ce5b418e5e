// Bytes in memory with their media type. For purging they are written as they are to a file on
// the save thread and read back at their next use.
#pragma once

#include "deckcore/media/KXPurgableMediaRepresentation.h"

class KXMediaDataRepresentation : public KXPurgableMediaRepresentation {
    QUOR_OBJECT(KXMediaDataRepresentation, KXPurgableMediaRepresentation)
public:
    // Bytes that make a PDF document (as Poppler reads them) take the type "pdf" whatever type
    // is given: a PDF pasted as a picture stays a PDF.
    static plat::Ref<KXMediaDataRepresentation> initWithDataMediaType(const plat::Data& data, std::string mediaType);
    // The same with another representation's bytes; null when it has none.
    static plat::Ref<KXMediaDataRepresentation> initWithRepresentationMediaType(
        KXMediaRepresentation* other, std::string mediaType);

    std::string mediaType() override { return mediaType_; }
    // The bytes, read back from their file after a purge; a use.
    std::optional<plat::Data> mediaData() override;
    plat::Value GPSDictionary() override;

    uint32_t purgableSize() override;

    KXMediaDataRepresentation() = default;

protected:
    ~KXMediaDataRepresentation() override { reportGone(); }
    bool holdsContents() const override { return data_.has_value(); }
    void dropContents() override { data_.reset(); }
    void loadContentsFromFile(const std::string& path) override { data_ = KXMediaReadFile(path); }
    std::optional<plat::Data> fileBytesOfContents() override;
    bool writesFileAtomically() const override { return false; }

private:
    std::optional<plat::Data> data_; // guarded by the contents lock
    std::string mediaType_;
};
