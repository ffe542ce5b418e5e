#include "deckcore/storage/KXZipArchiver.h"

#include "deckcore/storage/KXZipOutputStream.h"
#include "deckcore/storage/KXZipRecords.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "deckcore/util/objects/KXUID.h"

#include <cstring>

namespace {

// The deepest folder packed: deeper trees are refused, not walked without end.
constexpr int kMaximumDepth = 256;

// A copy of the folder's tree without its symbolic links; null when a folder below cannot be
// listed (it would otherwise be packed empty, losing what it holds).
plat::Ref<plat::FileWrapper> withoutLinks(const plat::FileWrapper& folder, int depth)
{
    if (depth > kMaximumDepth || folder.childrenCouldNotBeListed()) return nullptr;
    std::map<std::string, plat::Ref<plat::FileWrapper>> children;
    for (const auto& [name, child] : folder.fileWrappers()) {
        if (child->isSymbolicLink()) continue;
        if (child->isDirectory()) {
            auto copy = withoutLinks(*child, depth + 1);
            if (!copy) return nullptr;
            children.emplace(name, std::move(copy));
        } else {
            children.emplace(name, child);
        }
    }
    return plat::FileWrapper::directoryWithFileWrappers(children);
}

// Whether the item at `name` (an entry name of the archive) came back in the tree read, as a
// folder when the name ends in "/".
bool treeHolds(const plat::FileWrapper& root, std::string_view name)
{
    bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    std::vector<std::string> components = KXZipNameComponents(name);
    if (components.empty()) return false;
    const plat::FileWrapper* item = &root;
    for (const auto& component : components) {
        if (!item->isDirectory()) return false;
        item = item->fileWrapperNamed(component);
        if (!item) return false;
    }
    return folder ? item->isDirectory() : item->isRegularFile();
}

// Every entry the central directory lists came back: the reader leaves out what it cannot read
// whole and keeps the rest, which for a package would be a damaged document taken as sound.
// Empty files are the one exception, as the reader leaves them out by design.
bool everyEntryRead(const plat::Data& data, const plat::FileWrapper& root)
{
    const uint8_t* bytes = data.bytes();
    size_t size = data.size();
    // The end record, searched for from the end as far back as its longest comment reaches.
    size_t lowest = size > KXZipEndRecordSize + 0xFFFF ? size - KXZipEndRecordSize - 0xFFFF : 0;
    SDirectory end;
    bool found = false;
    for (size_t at = size - KXZipEndRecordSize + 1; at-- > lowest;) {
        if (KXZipRead32(bytes + at) != KXZipEndSignature) continue;
        if (!KXReadSDirectory({ bytes + at, KXZipEndRecordSize }, end)) return false;
        if (at + KXZipEndRecordSize + end.CommentLength != size) continue;
        found = uint64_t(end.DirectoryOffset) + end.DirectorySize <= at;
        break;
    }
    if (!found) return false;
    size_t position = end.DirectoryOffset;
    size_t directoryEnd = position + end.DirectorySize;
    while (position < directoryEnd) {
        SFileHeader header;
        if (directoryEnd - position < KXZipCentralHeaderSize
            || !KXReadSFileHeader({ bytes + position, KXZipCentralHeaderSize }, header)
            || header.Signature != KXZipCentralHeaderSignature)
            return false;
        size_t nameStart = position + KXZipCentralHeaderSize;
        size_t recordEnd = nameStart + size_t(header.FilenameLength) + header.ExtraFieldLength + header.CommentLength;
        if (recordEnd > directoryEnd) return false;
        std::string_view name(reinterpret_cast<const char*>(bytes + nameStart), header.FilenameLength);
        bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        if ((folder || header.DataDescriptor.UncompressedSize != 0) && !treeHolds(root, name)) return false;
        position = recordEnd;
    }
    return true;
}

} // namespace

// GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
// before a string (or assigned to one), so the letter goes in as a char.
std::string KXZipArchiver::uniqueStringSuffix() { return '-' + quorUIDString(); }

std::optional<plat::Data> KXZipArchiver::dataZipForFileWrapper(const plat::FileWrapper* wrapper)
{
    if (!wrapper || !wrapper->isDirectory()) return std::nullopt;
    auto tree = withoutLinks(*wrapper, 0);
    if (!tree || tree->fileWrappers().empty()) return std::nullopt;
    // No delegate: every entry is stored, as the form asks.
    auto zip = KXZipWrapper::zipWrapperWithFileWrappers(tree->fileWrappers());
    if (!zip) return std::nullopt;
    KXZipOutputStream stream;
    plat::Error ignored;
    if (!zip->writeToStream(stream, &ignored) || !stream.closeAtLength(stream.offset())) return std::nullopt;
    std::vector<uint8_t> bytes = stream.data();
    if (bytes.size() < 4 || KXZipRead32(bytes.data()) != KXZipFirstLocalHeaderSignature) return std::nullopt;
    // The writer marks every header before the first directory record "KX", which includes
    // those of leading empty files; the form marks the first header alone, so that standard
    // tools read every entry once the first two bytes are "PK" again. Entries are stored, so
    // each header is followed by its name, extra field and bytes, as long as the header says.
    for (size_t at = 0; bytes.size() - at >= KXZipLocalHeaderSize;) {
        SLocalFileHeader header;
        if (!KXReadSLocalFileHeader({ bytes.data() + at, KXZipLocalHeaderSize }, header)) break;
        if (header.Signature != KXZipFirstLocalHeaderSignature) break; // the rest are "PK" already
        if (at != 0) {
            bytes[at] = 'P';
            bytes[at + 1] = 'K';
        }
        at += KXZipLocalHeaderSize + header.FilenameLength + header.ExtraFieldLength
            + header.DataDescriptor.CompressedSize;
    }
    return plat::Data(std::move(bytes));
}

plat::Ref<plat::FileWrapper> KXZipArchiver::fileWrapperForDataZip(const plat::Data& data)
{
    if (data.size() < KXZipEndRecordSize) return nullptr;
    std::vector<uint8_t> copy(data.bytes(), data.bytes() + data.size());
    copy[0] = 'P';
    copy[1] = 'K';
    if (KXZipRead32(copy.data()) != KXZipLocalHeaderSignature) return nullptr;
    plat::Data archive(std::move(copy));
    auto zip = KXZipWrapper::zipWrapperWithContents(archive);
    if (!zip || !everyEntryRead(archive, *zip)) return nullptr;
    return zip;
}
