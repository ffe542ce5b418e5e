// Bytes in memory with their media type. For purging they are written as they are to a file on
// the save thread and read back at their next use.
#pragma once

#include "deckcore/media/KXMediaRepresentation.h"

#include <mutex>

class KXMediaDataRepresentation : public KXMediaRepresentation,
                                  public KXPurgableObject,
                                  public KXSaveOperationQueueObject {
    QUOR_OBJECT(KXMediaDataRepresentation, KXMediaRepresentation)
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

    void prepareToPurge() override;
    void purge() override;
    uint32_t purgableSize() override;
    void writeDataToFileInSeparateThread() override;

    std::string fileName() const;
    bool isPurged() const;

    KXMediaDataRepresentation() = default;

protected:
    ~KXMediaDataRepresentation() override;

private:
    bool purgeIfNeeded();

    mutable std::recursive_mutex dataLock_; // the bytes and the pending flag
    mutable std::recursive_mutex fileNameLock_; // the file name
    std::optional<plat::Data> data_;
    std::string mediaType_;
    std::string fileName_;
    bool isPurgePending_ = false;
};
