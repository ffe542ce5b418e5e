// PDF pictures as image representations (one per page, cropped to the art box and turned by the
// page's rotation): any bytes are read or refused without harm.
#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Data bytes(data, size);
    KXPDFArtBoxImageRep::canInitWithData(bytes);
    for (const auto& rep : KXPDFArtBoxImageRep::imageRepsForAllPDFPagesWithData(bytes)) {
        rep->size();
        rep->copy();
    }
    return 0;
}
