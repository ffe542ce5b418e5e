// A regular file of an archive's tree whose bytes stay in the archive file: the reader makes
// one of each entry above 10 MB, and of each stored entry above 64 KB, of an archive it reads
// from a file, after checking the entry whole (its size and CRC-32), instead of holding its bytes
// or unpacking it to a temporary file. Its bytes are read
// from the archive each time they are asked for and never kept; `reader()` reads them a chunk at
// a time, and writing it into another archive copies them through a small buffer. The archive
// stays open while the wrapper or a reader of it lives.
#pragma once

#include "deckcore/storage/KXZipEntryReader.h"
#include "platform/foundation/FileWrapper.h"

#include <memory>

class KXZipEntryFileWrapper : public plat::FileWrapper {
    QUOR_OBJECT(KXZipEntryFileWrapper, plat::FileWrapper)
public:
    KXZipEntryFileWrapper()
        : plat::FileWrapper(Kind::RegularFile)
    {
    }
    static plat::Ref<KXZipEntryFileWrapper> wrapperForEntry(
        std::shared_ptr<const KXZipArchiveFile> archive, const KXZipEntryLocation& location);

    // A new reader of the entry's bytes.
    std::unique_ptr<KXZipEntryReader> reader() const;
    uint64_t entrySize() const { return location_.uncompressedSize; }
    // The bytes, read now (empty when they cannot be read, which is logged).
    plat::Data regularFileContents() const override;

protected:
    ~KXZipEntryFileWrapper() override;

private:
    std::shared_ptr<const KXZipArchiveFile> archive_;
    KXZipEntryLocation location_;
};
