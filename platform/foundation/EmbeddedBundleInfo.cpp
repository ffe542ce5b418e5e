/*
 * Finds the ".quor_bundle_info" section of a 64-bit ELF file and parses its bytes as a property
 * list. The file header leads to the section table, that to the table of section names, and a
 * matching name to the bytes. Counts, sizes and indexes taken from the file are checked before
 * they size a buffer or select an element; a failed check or a short read answers nullopt.
 */
#include "platform/foundation/EmbeddedBundleInfo.h"

#include "platform/foundation/PropertyList.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {
constexpr size_t kLargestSection = 64 * 1024;
constexpr size_t kLargestSectionCount = 4096;

// pread may deliver less than asked, so it is repeated until `size` bytes are in. A file that ends
// early fails: 64 bytes wanted from a 40-byte file gives 40, then 0, then false.
bool readAt(int fd, uint64_t offset, void* into, size_t size)
{
    uint8_t* bytes = static_cast<uint8_t*>(into);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, bytes + done, size - done, off_t(offset + done));
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}
} // namespace

std::optional<Dictionary> embeddedBundleInfoOfExecutable(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer { fd };
    Elf64_Ehdr header {};
    if (!readAt(fd, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0
        || header.e_shnum > kLargestSectionCount || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(fd, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return std::nullopt;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_size == 0 || names.sh_size > kLargestSection) return std::nullopt;
    // The extra NUL stops strcmp inside the buffer when the last name in the table is
    // unterminated.
    std::vector<char> nameBytes(names.sh_size + 1, '\0');
    if (!readAt(fd, names.sh_offset, nameBytes.data(), names.sh_size)) return std::nullopt;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= names.sh_size || std::strcmp(&nameBytes[section.sh_name], ".quor_bundle_info") != 0)
            continue;
        // A SHT_NOBITS section occupies no bytes in the file, so there is nothing to read.
        if (section.sh_type == SHT_NOBITS || section.sh_size == 0 || section.sh_size > kLargestSection)
            return std::nullopt;
        std::vector<uint8_t> bytes(section.sh_size);
        if (!readAt(fd, section.sh_offset, bytes.data(), bytes.size())) return std::nullopt;
        // The text ends at its terminating NUL.
        while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
        Value info = PropertyList::read(std::span<const uint8_t>(bytes));
        if (!info.isDictionary()) return std::nullopt;
        return info.asDictionary();
    }
    return std::nullopt;
}

} // namespace plat
