// Pictures from a pasteboard: beside the pasteboard, since the graphics layer does not reach
// the window services.
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PDFDocument.h"
#include "platform/graphics/PDFPage.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/ui/Pasteboard.h"

namespace plat {

namespace {

constexpr const char* kJPEGType = "image/jpeg";

const std::vector<std::string>& pictureTypes()
{
    static const std::vector<std::string> types { PNGPasteboardType, TIFFPasteboardType, kJPEGType, PDFPasteboardType };
    return types;
}

Ref<PlatformImage> firstPageImage(const Data& bytes)
{
    Ref<PDFDocument> document = PDFDocument::createWithData(bytes);
    Ref<PDFPage> page = document ? document->page(1) : nullptr;
    if (!page) return nullptr;
    // The page as shown, one pixel a point; a page larger than the decoders' limit is refused
    // before anything is drawn.
    Rect box = page->boxRect(PDFBox::Crop);
    double pixels = std::ceil(box.size.width) * std::ceil(box.size.height);
    if (!(pixels > 0) || pixels > double(Image::MaxDecodedPixels)) return nullptr;
    Ref<Image> picture = page->createImage(1);
    if (!picture) return nullptr;
    auto image = PlatformImage::create(Size(double(picture->width()), double(picture->height())));
    image->addRepresentation(GraphicsImageRep::create(picture.get()));
    return image;
}

} // namespace

bool PlatformImage::canInitWithPasteboard(Pasteboard* pasteboard)
{
    return pasteboard && pasteboard->availableTypeFromArray(pictureTypes()).has_value();
}

Ref<PlatformImage> PlatformImage::createWithPasteboard(Pasteboard* pasteboard)
{
    if (!pasteboard) return nullptr;
    std::optional<std::string> type = pasteboard->availableTypeFromArray(pictureTypes());
    if (!type) return nullptr;
    std::optional<Data> bytes = pasteboard->dataForType(*type);
    if (!bytes || bytes->empty()) return nullptr;
    if (*type == PDFPasteboardType) return firstPageImage(*bytes);
    return createWithData(*bytes);
}

} // namespace plat
