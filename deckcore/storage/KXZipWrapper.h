// A folder file wrapper that is also a zip archive. Made from a path or from bytes, it reads the
// archive into a tree of ordinary file wrappers; made over children, it writes them as one zip
// file. Saved stack packages, tablet packages and the zip files the core opens go through it.
//
//   auto zip = KXZipWrapper::zipWrapperWithPath("/path/My.stack", &document);
//   plat::FileWrapper* contents = zip->fileWrapperNamed("Contents");
//
//   auto out = KXZipWrapper::zipWrapperWithFileWrappers(children);
//   out->setDelegate(&document);              // which entries are deflated
//   bool ok = out->writeToFile("/path/Copy.stack", true, false);
//
// The form is standard zip (local headers, central directory, end record; stored or raw-deflate
// entries, CRC-32) with the departures docs/zip-archive.md lists: the local headers written
// before the first central-directory record begin "KX" 3 4, dates are zero, and an empty regular
// file has a local header but no central-directory record (it does not come back on reading).
//
// Reading never fails as a whole: entries are found through the central directory (whose end
// record may be followed by an archive comment), and when the directory is damaged or missing by
// walking the local headers one after another. An entry that cannot be read whole, with the
// size and CRC it declares, is left out, as is one whose name would leave its folder or name
// nothing ("..", ".", empty components); the rest are kept. Nothing is allocated that the
// archive's own bytes do not account for.
//
// Of an archive file, entries above 10,485,760 bytes and stored ones above 64 KB stay in it (`KXZipEntryFileWrapper`);
// of one in memory, those above 10 MB go to temporary files (`KXZipFileWrapper`). 4 GiB or more: never read or written.
//
// Not thread-safe, like every file wrapper.
#pragma once

#include "deckcore/storage/KXFileHeader.h"
#include "deckcore/storage/KXZipRecords.h"
#include "platform/foundation/FileWrapper.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class KXURL;
class KXZipDeflatedForm;
class KXZipOutputStream;
class KXZipWrapper;

// Asked while an archive is read or written; both answers are optional.
class KXZipWrapperDelegate {
public:
    virtual ~KXZipWrapperDelegate() = default;
    // 0 stores the entry; 1 to 9 deflate it at that level (kept only when it gets smaller).
    virtual unsigned compressLevelForFileWrapper(const plat::FileWrapper& wrapper, KXZipWrapper& zipWrapper)
    {
        return 0;
    }
    // Reading put an entry under another name in its folder than the one it had in the archive.
    virtual void zipWrapperDidChangeFileNameFromToName(
        KXZipWrapper& zipWrapper, const std::string& from, const std::string& to)
    {
    }

    // Deflated forms spare a later write the deflating of files it writes again unchanged. A
    // delegate that keeps them says so once per write (a form copies the deflated bytes, which a
    // delegate that drops them need not pay for); it is then handed the form of every entry the
    // write deflated, made now or reused.
    virtual bool keepsDeflatedFormsForZipWrapper(KXZipWrapper& zipWrapper) { return false; }
    virtual void zipWrapperDidWriteDeflatedForm(KXZipWrapper& zipWrapper, const plat::FileWrapper& wrapper,
        const std::shared_ptr<const KXZipDeflatedForm>& form)
    {
    }
    // Asked before a file is deflated: a form kept from an earlier write. The writer copies it only
    // when it was made from the very bytes the file holds now (the same storage, size and CRC-32)
    // at the level asked for; any other form is ignored and the file deflated again.
    virtual std::shared_ptr<const KXZipDeflatedForm> deflatedFormForFileWrapper(
        const plat::FileWrapper& wrapper, KXZipWrapper& zipWrapper)
    {
        return nullptr;
    }
};

// A regular file wrapper whose bytes are not at hand until it is written (a media item's file):
// it writes them to the archive itself, and the archive patches the sizes and CRC in afterwards.
class KXZipStreamedContents {
public:
    enum Result { Failed = 0, Written = 1, WriteAgain = 2 };
    virtual ~KXZipStreamedContents() = default;
    // Writes the entry's bytes at the stream's position and hands out their CRC-32 and length.
    // `WriteAgain` rewinds the stream to the entry's local header and asks again, with
    // `retrying` set (the user chose a replacement file); `Failed` fails the archive with
    // `error`.
    virtual Result writeToZipStream(
        KXZipOutputStream& stream, bool retrying, uint32_t& crc, uint64_t& writtenLength, plat::Error* error)
        = 0;
};

class KXZipWrapper : public plat::FileWrapper {
    QUOR_OBJECT(KXZipWrapper, plat::FileWrapper)
public:
    KXZipWrapper()
        : plat::FileWrapper(Kind::Directory)
    {
    }

    // MARK: Reading
    // The archive at `path` (a symbolic link is followed); null when the file cannot be opened
    // or is 4 GiB or larger.
    static plat::Ref<KXZipWrapper> zipWrapperWithPath(
        const std::string& path, KXZipWrapperDelegate* delegate = nullptr);
    static plat::Ref<KXZipWrapper> zipWrapperWithSymbolicLinkDestination(
        const std::string& destination, KXZipWrapperDelegate* delegate = nullptr)
    {
        return zipWrapperWithPath(destination, delegate);
    }
    // The archive in memory; null when the bytes are 4 GiB or more.
    static plat::Ref<KXZipWrapper> zipWrapperWithContents(
        const plat::Data& contents, KXZipWrapperDelegate* delegate = nullptr);

    // MARK: Writing
    // A wrapper over children, to be written; null when a name is not a plain file name.
    static plat::Ref<KXZipWrapper> zipWrapperWithFileWrappers(
        const std::map<std::string, plat::Ref<plat::FileWrapper>>& children, plat::Error* error = nullptr);

    // Writes the children as one zip file. Atomically, the archive is written beside the
    // destination and renamed over it, so a failed write leaves the old file; otherwise the
    // destination is written in place and a failed write leaves it partly written. The error is
    // filled only by streamed contents that failed; every other failure answers false alone.
    // The name-update flag is accepted and ignored, as archives keep no file names to update.
    [[nodiscard]] bool quorWriteToURL(const KXURL& url, bool atomically, bool updateFilenames, plat::Error* error);
    [[nodiscard]] bool writeToFile(const std::string& path, bool atomically, bool updateFilenames);
    // Writes the archive at the stream's position (a memory stream gives the archive as bytes).
    [[nodiscard]] bool writeToStream(KXZipOutputStream& stream, plat::Error* error);

    KXZipWrapperDelegate* delegate() const { return delegate_; }
    void setDelegate(KXZipWrapperDelegate* delegate) { delegate_ = delegate; }

    // The central-directory record and name bytes kept for each entry, in the order written.
    // Only while a write runs.
    const std::vector<plat::Ref<KXFileHeader>>& fileHeaders() const { return fileHeaders_; }

    // What the reading and writing sources share; opaque elsewhere.
    struct Input;
    struct Entry;
    struct Writer;

protected:
    ~KXZipWrapper() override;

private:
    // Reading.
    void readArchive(Input& input);
    void scanLocalHeader();
    bool scanZipFileInConsecutiveOrder(uint64_t searchEnd);
    bool addFileWrapperForPath(const std::string& name, const Entry& entry);
    plat::Ref<plat::FileWrapper> fileWrapperForEntry(const std::string& name, const Entry& entry);
    bool dataOffsetForEntry(Entry& entry);

    // Writing.
    [[nodiscard]] bool writeFileWrappers(
        const plat::FileWrapper& folder, const std::string& parentPath, Writer& writer, plat::Error* error);
    [[nodiscard]] bool writeFileWrapper(const plat::FileWrapper& wrapper, const std::string& key,
        const std::string& parentPath, Writer& writer, plat::Error* error);

    Input* input_ = nullptr; // only while the archive is read
    std::vector<plat::Ref<KXFileHeader>> fileHeaders_; // only while the archive is written
    KXZipWrapperDelegate* delegate_ = nullptr; // not retained
};

// A file's entry as a write deflated it: the bytes it was made from (held, so that their storage
// cannot pass to other bytes while the form lives), the level, the CRC-32 and the raw-deflate
// bytes. Only the writer makes one, from what it has just deflated; being immutable, it may be
// copied into any later archive in place of deflating the same bytes again, which gives the same
// entry byte for byte.
class KXZipDeflatedForm {
public:
    // Whether the form stands for `contents`, whose CRC-32 is `crc`, deflated at `level`: the
    // same storage (the very bytes, not equal ones, so that no comparison of the contents is
    // needed) and the same CRC (storage wrapped without a copy may have been written over).
    bool isFormOf(const plat::Data& contents, uint32_t crc, unsigned level) const
    {
        return source_.sharesStorageWith(contents) && source_.bytes() == contents.bytes()
            && source_.size() == contents.size() && crc_ == crc && level_ == level;
    }
    const plat::Data& source() const { return source_; }
    uint32_t crc() const { return crc_; }
    unsigned level() const { return level_; }
    const plat::Data& deflated() const { return deflated_; }

private:
    friend struct KXZipWrapper::Writer;
    KXZipDeflatedForm(plat::Data source, unsigned level, uint32_t crc, plat::Data deflated)
        : source_(std::move(source))
        , deflated_(std::move(deflated))
        , crc_(crc)
        , level_(level)
    {
    }
    plat::Data source_;
    plat::Data deflated_;
    uint32_t crc_;
    unsigned level_;
};

// Names the reader takes apart at "/" and "\": the components of an entry's name (without the
// folder mark at its end), or nothing when a component is empty, "." or "..", so that no entry
// can name a place outside its folder or an unnamed one.
std::vector<std::string> KXZipNameComponents(std::string_view name);
