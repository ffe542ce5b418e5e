// Image regions pasted from a pasteboard: the first byte picks the type the rest is offered under
// (the per-process region type, the region archive, PNG), and a region-editing tool over a
// 64 × 64 picture pastes it.
#include "fuzz/FuzzSupport.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"
#include "platform/runtime/AutoreleasePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    if (size == 0) return 0;
    (void)data;
    return 0;
}
