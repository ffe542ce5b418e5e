// One media file in the "Resources" tree of a stack package: a regular file whose contents are
// the item's bytes, handed out only when the tree is written. Written into a folder, a file the
// item keeps on disk is copied from there through a small buffer; written into a zip package,
// the item streams itself (KXNewMedia+ZipStreaming.cpp), which may ask the user for a
// replacement of a file that cannot be read. The wrapper keeps the item alive.
//
// Main thread only, like the item.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "platform/foundation/FileWrapper.h"

class KXMediaFileWrapper : public plat::FileWrapper, public KXZipStreamedContents {
    QUOR_OBJECT(KXMediaFileWrapper, plat::FileWrapper)
public:
    explicit KXMediaFileWrapper(plat::Ref<KXNewMedia> media);

    KXNewMedia* media() const { return media_.get(); }

    // The item's bytes (its `mediaData`), or nothing when it has none.
    plat::Data regularFileContents() const override;
    Result writeToZipStream(
        KXZipOutputStream& stream, bool retrying, uint32_t& crc, uint64_t& writtenLength, plat::Error* error) override;

private:
    plat::Ref<KXNewMedia> media_;
};
