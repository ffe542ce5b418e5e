// A media file on disk, read on first use. Beside the path it keeps the file's identity (device
// and inode), so a file that was moved or renamed inside its folder is found again there. A
// temporary file (removed when done) is registered with KXTemporaryFilesManager, and so is every
// further holder of a file that is temporary already: the file goes with its last holder.
//
// Main thread only.
#pragma once

#include "deckcore/media/KXMediaRepresentation.h"

#include <sys/types.h>

class KXMediaFileRepresentation : public KXMediaRepresentation, public KXPurgableObject {
    QUOR_OBJECT(KXMediaFileRepresentation, KXMediaRepresentation)
public:
    // Null unless a file exists at the path and is readable; an existing file that cannot be
    // read has shown the readability alert.
    static plat::Ref<KXMediaFileRepresentation> initWithPathRemoveWhenDone(
        const std::string& path, bool removeWhenDone);
    static plat::Ref<KXMediaFileRepresentation> initWithPath(const std::string& path)
    {
        return initWithPathRemoveWhenDone(path, false);
    }
    // Another holder of the other representation's file, of the given type (empty: worked out
    // from the file). When the other removes its file when done, it is kept alive with this one.
    static plat::Ref<KXMediaFileRepresentation> initWithRepresentationMediaType(
        KXMediaFileRepresentation* other, std::string mediaType);

    // The stored type; else the file's type, or its lower-cased extension when that type is not
    // a supported media type. Kept once worked out.
    std::string mediaType() override;
    // The file's bytes, read once; a use.
    std::optional<plat::Data> mediaData() override;
    // Bytes are loaded, or the file (found again if it moved) is readable and not empty.
    bool isValid() override;
    plat::Value GPSDictionary() override;

    const std::string& path() const { return filePath_; }
    // The path after finding a moved file again.
    const std::string& resolvedPath();
    // When the path no longer names the file: looks for the file by its identity in the folder
    // it was in, and follows it there (its temporary registration moves with it).
    void updatePathFromFSRefIfNeeded();
    // There is a path, the file is readable and (links followed) larger than 0 bytes.
    bool isFilePathValid() const;
    bool removeWhenDone() const { return removeWhenDone_; }

    // Nothing to write out: the file holds the bytes already.
    void prepareToPurge() override { }
    // Drops the bytes read (the file stays).
    void purge() override;
    uint32_t purgableSize() override;

    std::string description() const override;

    KXMediaFileRepresentation() = default;

protected:
    ~KXMediaFileRepresentation() override;

private:
    plat::Ref<KXMediaFileRepresentation> fileRepresentation_;
    std::string filePath_;
    bool removeWhenDone_ = false;
    std::optional<plat::Data> data_;
    std::string mediaType_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool fsRefValid_ = false;
    // This holder counted itself among the users of a temporary file.
    bool registered_ = false;
};

// A file the user linked rather than copied; stored and read as a file representation.
class KXMediaLinkRepresentation : public KXMediaFileRepresentation {
    QUOR_OBJECT(KXMediaLinkRepresentation, KXMediaFileRepresentation)
public:
    KXMediaLinkRepresentation() = default;

protected:
    ~KXMediaLinkRepresentation() override = default;
};
