// A picture in memory. Its bytes are the picture's PNG form; for purging it is written to a TIFF
// file on the save thread and read back from it at its next use.
#pragma once

#include "deckcore/media/KXPurgableMediaRepresentation.h"
#include "platform/graphics/PlatformImage.h"

class KXImageMediaRepresentation : public KXPurgableMediaRepresentation {
    QUOR_OBJECT(KXImageMediaRepresentation, KXPurgableMediaRepresentation)
public:
    // Null without a picture.
    static plat::Ref<KXImageMediaRepresentation> initWithImage(plat::PlatformImage* image);

    // Always "png": the bytes handed out are PNG, whatever the picture was made from.
    std::string mediaType() override { return "png"; }
    std::optional<plat::Data> mediaData() override;
    // The picture, read back from its file after a purge; a use.
    plat::Ref<plat::PlatformImage> image();

    uint32_t purgableSize() override;

    KXImageMediaRepresentation() = default;

protected:
    ~KXImageMediaRepresentation() override { reportGone(); }
    bool holdsContents() const override { return bool(image_); }
    void dropContents() override { image_.reset(); }
    void loadContentsFromFile(const std::string& path) override;
    // The picture as TIFF.
    std::optional<plat::Data> fileBytesOfContents() override;
    bool writesFileAtomically() const override { return true; }

private:
    plat::Ref<plat::PlatformImage> image_; // guarded by the contents lock
};
