/*
 * Makes platform images from a graphics-layer image, from bytes or from files. A single file is
 * loaded and handed to the bytes route, which tries the PDF page first and the bitmap decoder
 * second; the page-per-image route reads its file through a data provider instead. Images built
 * here around a representation all pass through one helper.
 */
#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/GraphicsImageRep.h"

namespace {

plat::Ref<plat::PlatformImage> imageHolding(plat::Ref<plat::ImageRep> rep, plat::Size size)
{
    auto image = plat::PlatformImage::create(size);
    image->addRepresentation(std::move(rep));
    return image;
}

} // namespace

plat::Ref<plat::PlatformImage> quorImageWithCGImageSize(plat::Image* cgImage, plat::Size size)
{
    if (!cgImage) return {};
    auto rep = plat::GraphicsImageRep::create(cgImage);
    rep->setSize(size);
    // The two sizes may differ: a 200 by 100 pixel image asked for at 100 by 50 gives a
    // representation of 100 by 50 inside an image of 200 by 100.
    plat::Size pixels { double(rep->pixelsWide()), double(rep->pixelsHigh()) };
    return imageHolding(std::move(rep), pixels);
}

plat::Ref<plat::PlatformImage> quorImageWithCGImage(plat::Image* cgImage)
{
    if (!cgImage) return {};
    return quorImageWithCGImageSize(cgImage, { double(cgImage->width()), double(cgImage->height()) });
}

plat::Ref<plat::PlatformImage> quorImageWithData(const plat::Data& data, plat::Error* error)
{
    // Only data that starts like a PDF document is read as one (a cheap test first).
    if (plat::PDFDocument::hasPDFHeader(data)) {
        // A local error keeps a failed PDF attempt out of the caller's error when the data goes on
        // to the bitmap decoder; it is passed on only if its domain is set.
        plat::Error pageError;
        if (auto rep = KXPDFArtBoxImageRep::createWithData(data, &pageError)) {
            // The size is read before the call because the representation is moved into it, and
            // argument order is unspecified.
            plat::Size size = rep->size();
            return imageHolding(std::move(rep), size);
        }
        // A PDF document whose page cannot be shown is an unreadable picture, not a bitmap.
        if (!pageError.domain.empty()) {
            plat::setError(error, pageError);
            return {};
        }
    }
    return plat::PlatformImage::createWithData(data, error);
}

plat::Ref<plat::PlatformImage> quorImageWithContentsOfFile(const std::string& path, plat::Error* error)
{
    std::optional<plat::Data> bytes = plat::PlatformImage::contentsOfFile(path, error);
    return bytes ? quorImageWithData(*bytes, error) : nullptr;
}

plat::Ref<plat::PlatformImage> quorImageWithNSImage(plat::PlatformImage* image)
{
    return plat::Ref<plat::PlatformImage>(image);
}

std::vector<plat::Ref<plat::PlatformImage>> quorImagesWithContentsOfPDFFile(const std::string& path)
{
    std::vector<plat::Ref<plat::PlatformImage>> images;
    auto provider = plat::DataProvider::createWithFile(path);
    if (!provider) return images;
    for (auto& rep : KXPDFArtBoxImageRep::imageRepsForAllPDFPagesWithData(provider->copyData())) {
        plat::Size size = rep->size();
        images.push_back(imageHolding(std::move(rep), size));
    }
    return images;
}
