// A regular file of an archive's tree whose bytes live in a file on disk rather than in memory:
// the reader puts entries above 10 MB into temporary files so that opening a package with large
// movies does not hold them. The bytes are read anew each time they are asked for and never kept;
// writing (as a file or into another archive) copies them through a small buffer.
//
// A wrapper over a temporary file (one KXTemporaryFilesManager counts) counts itself among the
// file's holders while it lives, so the file goes with the last of them: a media item that took
// a large entry's file over keeps it after the archive's tree is gone.
#pragma once

#include "platform/foundation/FileWrapper.h"

#include <string>

class KXZipFileWrapper : public plat::FileWrapper {
    QUOR_OBJECT(KXZipFileWrapper, plat::FileWrapper)
public:
    KXZipFileWrapper()
        : plat::FileWrapper(Kind::RegularFile)
    {
    }
    // A wrapper over the regular file at `path`; null when there is none. A registered
    // temporary file is registered once more, for the wrapper's lifetime.
    [[nodiscard]] static plat::Ref<KXZipFileWrapper> fileWrapperWithPath(
        const std::string& path, plat::Error* error = nullptr);

    // The file's bytes, read now (empty when it cannot be read, which is logged).
    plat::Data regularFileContents() const override;
    const std::string& quorContentFilePath() const { return filePath_; }
    // The file name, else the preferred file name.
    std::string quorFilename() const { return filename().empty() ? preferredFilename() : filename(); }
    [[nodiscard]] bool writeToFile(const std::string& path, bool atomically, plat::Error* error = nullptr);

protected:
    ~KXZipFileWrapper() override;

private:
    std::string filePath_;
    // This wrapper counted itself among the holders of a temporary file.
    bool registered_ = false;
};

// The file whose bytes a regular file wrapper stands for, when they are not in memory: the
// file of a `KXZipFileWrapper`, or the file a lazily read wrapper has not read yet; else empty.
std::string quorContentFilePath(const plat::FileWrapper& wrapper);
