// PDF files dropped on a card: image objects of the first page or of every page. The first byte
// chooses which; any bytes are read or refused without harm, and every object made shows a
// picture of the page's size. Pages above a million square points are left out to keep runs fast.
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    plat::AutoreleasePool pool;
    const bool firstPageOnly = data[0] & 1;
    plat::Data bytes(data + 1, size - 1);
    for (const auto& rep : KXPDFArtBoxImageRep::imageRepsForAllPDFPagesWithData(bytes))
        if (rep->size().width * rep->size().height > 1e6) return 0;
    for (const auto& object : KXDocument::imageObjectsWithPDFDataFirstPageOnly(bytes, firstPageOnly)) {
        auto* image = plat::objectCast<KXImageObject>(object.get());
        if (!image || !image->media() || !image->hasQuorImage()) std::abort();
        const plat::Size picture = image->media()->image()->size();
        const plat::Size frame = plat::query<KXGeometryAttributes>(object.get())->frameBoundingRect().size;
        if (frame.width != picture.width || frame.height != picture.height) std::abort();
    }
    return 0;
}
