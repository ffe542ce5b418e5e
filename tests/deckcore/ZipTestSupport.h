// What the zip archive tests share: the package delegate (property lists and node files
// deflated at level 1), a small package tree, archives made by hand record by record, and a
// wrapper tree flattened to its paths and bytes.
#pragma once

#include "deckcore/storage/KXZipRecords.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileWrapper.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace ziptest {

// The compression a stack package asks for.
class PackageDelegate : public KXZipWrapperDelegate {
public:
    unsigned compressLevelForFileWrapper(const plat::FileWrapper& wrapper, KXZipWrapper&) override
    {
        std::string name = wrapper.filename().empty() ? wrapper.preferredFilename() : wrapper.filename();
        std::string extension = plat::filepath::extension(name);
        return extension == "plist" || extension == "kxobject" || extension == "kxstack" || extension == "kxcard";
    }
    void zipWrapperDidChangeFileNameFromToName(KXZipWrapper&, const std::string& from, const std::string& to) override
    {
        renamed.emplace_back(from, to);
    }
    std::vector<std::pair<std::string, std::string>> renamed;
};

inline std::string plistText(const std::string& value)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (int i = 0; i < 8; ++i) text += "\t<key>key" + std::to_string(i) + "</key>\n\t<string>" + value + "</string>\n";
    return text + "</dict>\n</plist>\n";
}

inline std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(random());
    return bytes;
}

inline plat::Ref<plat::FileWrapper> file(const std::string& bytes)
{
    return plat::FileWrapper::regularFileWithContents(plat::Data(bytes));
}

inline plat::Ref<plat::FileWrapper> folder(std::map<std::string, plat::Ref<plat::FileWrapper>> children)
{
    return plat::FileWrapper::directoryWithFileWrappers(children);
}

// A package as a document saves it: property lists, node files, an empty file, media that does
// not compress and media that would, and the previews folder (whose name sorts before a
// sibling's, so that holding it back shows).
inline std::map<std::string, plat::Ref<plat::FileWrapper>> packageChildren()
{
    std::map<std::string, plat::Ref<plat::FileWrapper>> cards;
    for (int c = 0; c < 2; ++c) {
        std::map<std::string, plat::Ref<plat::FileWrapper>> card;
        card["Card.kxcard"] = file(plistText("card " + std::to_string(c)));
        for (int o = 0; o < 3; ++o)
            card["Object_" + std::to_string(o) + ".kxobject"] = file(plistText("object " + std::to_string(o)));
        cards["Card_" + std::to_string(c) + ".kxcard"] = folder(card);
    }
    cards["Stack.kxstack"] = file(plistText("stack"));
    return {
        { "0 empty", file("") },
        { "1 empty", file("") },
        { "Version.plist", file(plistText("version")) },
        { "Contents.plist", file(plistText("contents")) },
        { "Contents",
            folder({
                { "Stack.kxstack", folder(cards) },
                { "Resources",
                    folder(
                        { { "photo.jpg", file(randomBytes(20000, 1)) }, { "sound.aiff", file(std::string(5000, 'a')) },
                            { "noise.plist", file(randomBytes(300, 2)) }, { "MediaAccessor", folder({}) } }) },
                { "quicklook", folder({ { "Info.plist", file(plistText("previews")) } }) },
                { "zz notes.txt", file("last by name, but before the previews") },
            }) },
    };
}

// Every regular file of a tree by its path ("a/b"), and every folder by its path with a
// trailing "/" and no bytes.
inline void flatten(
    const plat::FileWrapper& wrapper, const std::string& prefix, std::map<std::string, std::string>& out)
{
    for (const auto& [name, child] : wrapper.fileWrappers()) {
        if (child->isDirectory()) {
            out[prefix + name + "/"] = "";
            flatten(*child, prefix + name + "/", out);
        } else {
            out[prefix + name] = std::string(child->regularFileContents().view());
        }
    }
}

inline std::map<std::string, std::string> flatten(const plat::FileWrapper& wrapper)
{
    std::map<std::string, std::string> out;
    flatten(wrapper, "", out);
    return out;
}

inline std::string rawDeflate(const std::string& bytes)
{
    z_stream z {};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline uint32_t crcOf(const std::string& bytes)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// One entry of an archive made by hand: what its records declare may differ from its bytes.
struct HandEntry {
    std::string name;
    std::string payload; // as it lies in the archive
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t uncompressedSize = 0;

    static HandEntry stored(std::string name, const std::string& bytes)
    {
        return { std::move(name), bytes, 0, crcOf(bytes), uint32_t(bytes.size()) };
    }
    static HandEntry deflated(std::string name, const std::string& bytes)
    {
        return { std::move(name), rawDeflate(bytes), 8, crcOf(bytes), uint32_t(bytes.size()) };
    }
};

inline void put16(std::string& s, uint16_t v)
{
    s += char(v & 0xFF);
    s += char(v >> 8);
}
inline void put32(std::string& s, uint32_t v)
{
    put16(s, uint16_t(v));
    put16(s, uint16_t(v >> 16));
}

// A standard archive of the entries ("PK" signatures, or "KX" for the first local header),
// with an optional archive comment.
inline std::string handZip(const std::vector<HandEntry>& entries, const std::string& comment = {}, bool kx = false)
{
    std::string archive, directory;
    for (size_t i = 0; i < entries.size(); ++i) {
        const HandEntry& e = entries[i];
        uint32_t offset = uint32_t(archive.size());
        put32(archive, i == 0 && kx ? KXZipFirstLocalHeaderSignature : KXZipLocalHeaderSignature);
        put16(archive, 10);
        put16(archive, 0);
        put16(archive, e.method);
        put32(archive, 0);
        put32(archive, e.crc);
        put32(archive, uint32_t(e.payload.size()));
        put32(archive, e.uncompressedSize);
        put16(archive, uint16_t(e.name.size()));
        put16(archive, 0);
        archive += e.name + e.payload;

        put32(directory, KXZipCentralHeaderSignature);
        put16(directory, 0x0317);
        put16(directory, 10);
        put16(directory, 0);
        put16(directory, e.method);
        put32(directory, 0);
        put32(directory, e.crc);
        put32(directory, uint32_t(e.payload.size()));
        put32(directory, e.uncompressedSize);
        put16(directory, uint16_t(e.name.size()));
        put32(directory, 0);
        put32(directory, 0);
        put32(directory, 0x81A40000);
        put32(directory, offset);
        directory += e.name;
    }
    uint32_t directoryOffset = uint32_t(archive.size());
    archive += directory;
    put32(archive, KXZipEndSignature);
    put32(archive, 0);
    put16(archive, uint16_t(entries.size()));
    put16(archive, uint16_t(entries.size()));
    put32(archive, uint32_t(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, uint16_t(comment.size()));
    return archive + comment;
}

// The central-directory records of an archive, in order, with their names.
struct CentralRecord {
    SFileHeader header;
    std::string name;
};
inline std::vector<CentralRecord> centralRecords(const std::string& archive)
{
    std::vector<CentralRecord> records;
    if (archive.size() < KXZipEndRecordSize) return records;
    auto* bytes = reinterpret_cast<const uint8_t*>(archive.data());
    SDirectory end;
    if (!KXReadSDirectory({ bytes + archive.size() - KXZipEndRecordSize, KXZipEndRecordSize }, end)) return records;
    size_t p = end.DirectoryOffset;
    while (p + KXZipCentralHeaderSize <= archive.size() && KXZipRead32(bytes + p) == KXZipCentralHeaderSignature) {
        CentralRecord r;
        (void)KXReadSFileHeader({ bytes + p, KXZipCentralHeaderSize }, r.header);
        r.name = archive.substr(p + KXZipCentralHeaderSize, r.header.FilenameLength);
        records.push_back(r);
        p += KXZipCentralHeaderSize + r.header.FilenameLength + r.header.ExtraFieldLength + r.header.CommentLength;
    }
    return records;
}

// The archive with "PK" put back in the leading local headers that carry "KX", as standard tools
// want it.
inline std::string withPKSignatures(std::string archive)
{
    for (size_t p = 0; p + KXZipLocalHeaderSize <= archive.size() && archive.compare(p, 4, "KX\x03\x04", 4) == 0;) {
        archive[p] = 'P';
        archive[p + 1] = 'K';
        auto* h = reinterpret_cast<const uint8_t*>(archive.data()) + p;
        p += KXZipLocalHeaderSize + KXZipRead16(h + 26) + KXZipRead16(h + 28) + KXZipRead32(h + 18);
    }
    return archive;
}

inline plat::Ref<KXZipWrapper> readZip(const std::string& archive, KXZipWrapperDelegate* delegate = nullptr)
{
    return KXZipWrapper::zipWrapperWithContents(plat::Data(archive), delegate);
}

} // namespace ziptest
