/*
 * Compares the first bytes of a file with the ELF header a library for this build would carry, and
 * answers the first mismatch as a fixed text. The processor and byte order to expect are chosen at
 * compile time, so the check keeps no state. Size, magic, class and byte order are tested before
 * any multi-byte field is read.
 */
#include "platform/foundation/LoadableHeader.h"

#include <cstring>
#include <elf.h>

namespace plat {

namespace {

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "no ELF machine number for this processor"
#endif

static_assert(sizeof(void*) == 8, "code loading expects a 64-bit process");
// A caller that reads LoadableHeaderSize bytes therefore has enough for the length test below.
static_assert(sizeof(Elf64_Ehdr) == LoadableHeaderSize);

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

} // namespace

const char* loadableHeaderProblem(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < sizeof(Elf64_Ehdr)) return "the file is shorter than an ELF header";
    Elf64_Ehdr header;
    // Copied rather than cast, since `bytes` need not be aligned for an Elf64_Ehdr.
    std::memcpy(&header, bytes, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "the file is not an ELF file";
    if (header.e_ident[EI_CLASS] != ELFCLASS64) return "the file is not 64-bit code";
    if (header.e_ident[EI_DATA] != kByteOrder) return "the file has the other byte order";
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
        return "the file has an unknown ELF version";
    // The header's fields are in this machine's byte order once the order above matched.
    if (header.e_type != ET_DYN) return "the file is no shared object";
    if (header.e_machine != kMachine) return "the file is code for another processor";
    if (header.e_ehsize < sizeof(Elf64_Ehdr)) return "the file's ELF header is too short";
    return nullptr;
}

} // namespace plat
