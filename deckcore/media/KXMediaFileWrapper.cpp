#include "deckcore/media/KXMediaFileWrapper.h"

#include "deckcore/media/KXMediaFileRepresentation.h"

QUOR_DEFINE_CLASS(KXMediaFileWrapper, "KXMediaFileWrapper")

KXMediaFileWrapper::KXMediaFileWrapper(plat::Ref<KXNewMedia> media)
    : plat::FileWrapper(Kind::RegularFile)
    , media_(std::move(media))
{
    // A file on disk is copied when the tree is written rather than read into memory now; the
    // package's files take the package's permissions, not those of the source.
    if (KXMediaFileRepresentation* file = media_ ? media_->fileRepresentation() : nullptr)
        if (file->isValid() && !file->resolvedPath().empty()) static_cast<void>(setContentsFile(file->resolvedPath()));
    setFileAttributes({});
}

plat::Data KXMediaFileWrapper::regularFileContents() const
{
    if (!contentsFilePath().empty()) return plat::FileWrapper::regularFileContents();
    std::optional<plat::Data> bytes = media_ ? media_->mediaData() : std::nullopt;
    return bytes ? *bytes : plat::Data();
}

KXZipStreamedContents::Result KXMediaFileWrapper::writeToZipStream(
    KXZipOutputStream& stream, bool retrying, uint32_t& crc, uint64_t& writtenLength, plat::Error* error)
{
    if (!media_) return Failed;
    return Result(media_->writeToStreamRetryingCRC32WrittenLengthError(stream, retrying, crc, writtenLength, error));
}
