// A picture in memory. Its bytes are the picture's PNG form; for purging it is written to a TIFF
// file on the save thread and read back from it at its next use.
#pragma once

#include "deckcore/media/KXMediaRepresentation.h"
#include "platform/graphics/PlatformImage.h"

#include <mutex>

class KXImageMediaRepresentation : public KXMediaRepresentation,
                                   public KXPurgableObject,
                                   public KXSaveOperationQueueObject {
    QUOR_OBJECT(KXImageMediaRepresentation, KXMediaRepresentation)
public:
    // Null without a picture.
    static plat::Ref<KXImageMediaRepresentation> initWithImage(plat::PlatformImage* image);

    // Always "png": the bytes handed out are PNG, whatever the picture was made from.
    std::string mediaType() override { return "png"; }
    std::optional<plat::Data> mediaData() override;
    // The picture, read back from its file after a purge; a use.
    plat::Ref<plat::PlatformImage> image();

    void prepareToPurge() override;
    void purge() override;
    uint32_t purgableSize() override;
    void writeDataToFileInSeparateThread() override;

    // The file that holds the picture once the save thread wrote it (empty before).
    std::string fileName() const;
    bool isPurged() const;

    KXImageMediaRepresentation() = default;

protected:
    ~KXImageMediaRepresentation() override;

private:
    // Drops the picture when a purge waits and the file exists; answers whether it did.
    bool purgeIfNeeded();

    mutable std::recursive_mutex imageLock_; // the picture and the pending flag
    mutable std::recursive_mutex fileNameLock_; // the file name
    plat::Ref<plat::PlatformImage> image_;
    std::string fileName_;
    bool isPurgePending_ = false;
};
