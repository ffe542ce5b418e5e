// Pictures pasted from another program: the first byte picks the type the rest is offered under
// (PNG, TIFF, JPEG or PDF), read with PlatformImage::createWithPasteboard. Any bytes give a
// picture or nothing without harm; a picture comes exactly when the type's own decoder makes
// one (for bitmaps, the one that also refuses cut files), and is never larger than the
// decoders' pixel limit.
#include "fuzz/FuzzSupport.h"
#include "fuzz/PictureSize.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PDFDocument.h"
#include "platform/graphics/PDFPage.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Pasteboard.h"

#include <cmath>

namespace {

// Pictures and pages of more than a million pixels are left out (PictureSize.h says why).
constexpr int64_t kPixelLimit = 1 << 20;

bool pageIsSmall(const plat::Data& bytes)
{
    plat::Ref<plat::PDFDocument> document = plat::PDFDocument::createWithData(bytes);
    plat::Ref<plat::PDFPage> page = document ? document->page(1) : nullptr;
    if (!page) return true;
    plat::Rect box = page->boxRect(plat::PDFBox::Crop);
    return box.size.width * box.size.height <= double(kPixelLimit);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    plat::AutoreleasePool pool;
    static plat::Pasteboard* board = plat::Pasteboard::pasteboardWithName("fuzz pasteboard image");
    static const char* const kTypes[]
        = { plat::PNGPasteboardType, plat::TIFFPasteboardType, "image/jpeg", plat::PDFPasteboardType };
    const char* type = kTypes[data[0] % 4];
    const plat::Data bytes(data + 1, size - 1);
    bool pdf = type == plat::PDFPasteboardType;
    if (pdf ? !pageIsSmall(bytes) : !fuzz::declaresAtMostPixels(bytes, kPixelLimit)) return 0;

    board->declareTypes({ type });
    board->setDataForType(bytes, type);
    if (!plat::PlatformImage::canInitWithPasteboard(board)) fuzz::fail("an offered picture type is not seen");
    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::createWithPasteboard(board);
    if (!pdf && bool(image) != bool(plat::PlatformImage::createWithData(bytes)))
        fuzz::fail("a pasted picture where its decoder makes none, or none where it makes one");
    if (!image) return 0;
    plat::Size picture = image->size();
    if (!(picture.width > 0 && picture.height > 0 && std::isfinite(picture.width) && std::isfinite(picture.height))
        || picture.width * picture.height > double(plat::Image::MaxDecodedPixels))
        fuzz::fail("a pasted picture of a size no decoder makes");
    return 0;
}
