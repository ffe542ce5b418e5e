/*
 * Measures an image by its widest representation, except that an image with a PDF page answers its
 * own size, since vectors have no pixel grid.
 */
#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "deckcore/util/graphics/NSImage+KXImageSize.h"

bool isQuorVectorImage(const plat::PlatformImage& image)
{
    for (const auto& rep : image.representations())
        if (rep->isKindOf<KXPDFArtBoxImageRep>()) return true;
    return false;
}

plat::Size quorPixelsSize(const plat::PlatformImage& image)
{
    if (isQuorVectorImage(image)) return image.size();
    const plat::ImageRep* widest = nullptr;
    // The strict comparison keeps the first of equals: of widths 0, 200, 400 and 400, the first
    // 400 is chosen.
    for (const auto& rep : image.representations())
        if (rep->pixelsWide() > 0 && (!widest || rep->pixelsWide() > widest->pixelsWide())) widest = rep.get();
    if (!widest) widest = image.bestRepresentation();
    if (!widest || widest->pixelsWide() <= 0 || widest->pixelsHigh() <= 0) return image.size();
    return { double(widest->pixelsWide()), double(widest->pixelsHigh()) };
}
