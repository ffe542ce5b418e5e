// Resource forks as files carry them: the bytes read as a fork, and as an AppleDouble companion
// whose fork is then read. Every resource's data must lie inside the fork, the string lists read
// (every string of 'STR#' resources) and the picture 'PICT' 256 decoded (64 MiB of memory at
// most).
#include "fuzz/FuzzSupport.h"
#include "platform/legacy/LegacyMemory.h"
#include "platform/legacy/PICTReader.h"
#include "platform/legacy/ResourceFork.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

void readFork(const plat::Data& fork)
{
    std::optional<plat::ResourceMap> map = plat::ResourceMap::parse(fork);
    if (!map) return;
    for (const plat::ResourceMap::Reference& r : map->references()) {
        if (r.dataOffset + r.dataLength > fork.size()) fuzz::fail("a resource's data lie outside the fork");
        if (r.type == plat::fourCharCode("STR#"))
            for (int i = 1; i <= 300 && map->indexedString(r.id, i); ++i) { }
    }
    if (std::optional<plat::Data> picture = map->resourceData(plat::fourCharCode("PICT"), 256))
        plat::createImageWithPICTData(picture->span());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::SetLegacyMemoryLimit(size_t(64) << 20);
    plat::AutoreleasePool pool;
    plat::Data bytes(data, size);
    readFork(bytes);
    if (std::optional<plat::Data> fork = plat::resourceForkFromAppleDouble(bytes)) readFork(*fork);
    return 0;
}
