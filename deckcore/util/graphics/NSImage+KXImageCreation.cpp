#include "deckcore/util/graphics/KXCGImageImageRep.h"
#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "platform/graphics/DataProvider.h"

namespace {

plat::Ref<KXPlatformImage> imageHolding(plat::Ref<KXImageRep> rep, plat::Size size)
{
    auto image = KXPlatformImage::create(size);
    image->addRepresentation(std::move(rep));
    return image;
}

} // namespace

plat::Ref<KXPlatformImage> quorImageWithCGImageSize(plat::Image* cgImage, plat::Size size)
{
    if (!cgImage) return {};
    auto rep = KXCGImageImageRep::create(cgImage);
    rep->setSize(size);
    plat::Size pixels { double(rep->pixelsWide()), double(rep->pixelsHigh()) };
    return imageHolding(std::move(rep), pixels);
}

plat::Ref<KXPlatformImage> quorImageWithCGImage(plat::Image* cgImage)
{
    if (!cgImage) return {};
    return quorImageWithCGImageSize(cgImage, { double(cgImage->width()), double(cgImage->height()) });
}

plat::Ref<KXPlatformImage> quorImageWithData(const plat::Data& data, plat::Error* error)
{
    // Only data that starts like a PDF document is read as one (a cheap test first).
    if (plat::PDFDocument::hasPDFHeader(data)) {
        plat::Error pageError;
        if (auto rep = KXPDFArtBoxImageRep::createWithData(data, &pageError)) {
            plat::Size size = rep->size();
            return imageHolding(std::move(rep), size);
        }
        // A PDF document whose page cannot be shown is an unreadable picture, not a bitmap.
        if (!pageError.domain.empty()) {
            plat::setError(error, pageError);
            return {};
        }
    }
    return KXPlatformImage::createWithData(data, error);
}

plat::Ref<KXPlatformImage> quorImageWithContentsOfFile(const std::string& path, plat::Error* error)
{
    std::optional<plat::Data> bytes = KXPlatformImage::contentsOfFile(path, error);
    return bytes ? quorImageWithData(*bytes, error) : nullptr;
}

plat::Ref<KXPlatformImage> quorImageWithNSImage(KXPlatformImage* image) { return plat::Ref<KXPlatformImage>(image); }

std::vector<plat::Ref<KXPlatformImage>> quorImagesWithContentsOfPDFFile(const std::string& path)
{
    std::vector<plat::Ref<KXPlatformImage>> images;
    auto provider = plat::DataProvider::createWithFile(path);
    if (!provider) return images;
    for (auto& rep : KXPDFArtBoxImageRep::imageRepsForAllPDFPagesWithData(provider->copyData())) {
        plat::Size size = rep->size();
        images.push_back(imageHolding(std::move(rep), size));
    }
    return images;
}
