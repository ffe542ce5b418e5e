// The first bytes of a file a bundle names as its code: any bytes are judged without harm, and
// what passes really is a 64-bit ELF shared object of this byte order, so that the dynamic
// loader never sees anything else.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/LoadableHeader.h"

#include <cstring>
#include <elf.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!plat::isLoadableSharedObjectHeader(data, size)) return 0;
    if (size < sizeof(Elf64_Ehdr)) fuzz::fail("a header shorter than an ELF header passed");
    Elf64_Ehdr header;
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) fuzz::fail("a header without the ELF magic passed");
    if (header.e_ident[EI_CLASS] != ELFCLASS64) fuzz::fail("a header that is not 64-bit passed");
    if (header.e_type != ET_DYN) fuzz::fail("a header of no shared object passed");
    // Bytes after the header never change the answer.
    if (!plat::isLoadableSharedObjectHeader(data, sizeof header))
        fuzz::fail("the answer depends on bytes past the header");
    return 0;
}
