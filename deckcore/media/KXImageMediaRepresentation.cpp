/*
 * Keeps a picture in memory and lets the purging base drop it and bring it back. Callers reach it
 * through image(), which runs under useContents so that a purged picture is loaded again first,
 * and mediaData() encodes that result as PNG. The saving and measuring methods instead take the
 * contents lock and read the field as it stands.
 */
#include "deckcore/media/KXImageMediaRepresentation.h"

#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "platform/graphics/BitmapImageRep.h"

#include <limits>

QUOR_DEFINE_CLASS(KXImageMediaRepresentation, "KXImageMediaRepresentation")

plat::Ref<KXImageMediaRepresentation> KXImageMediaRepresentation::initWithImage(plat::PlatformImage* image)
{
    if (!image) return nullptr;
    auto rep = plat::make<KXImageMediaRepresentation>();
    rep->image_ = image;
    rep->purgeServices().purgableObjectDidUseData(rep.get());
    return rep;
}

plat::Ref<plat::PlatformImage> KXImageMediaRepresentation::image()
{
    // The caller gets its own reference, so the picture stays alive even if a purge drops the
    // field right afterwards.
    plat::Ref<plat::PlatformImage> picture;
    useContents([&] { picture = image_; });
    return picture;
}

void KXImageMediaRepresentation::loadContentsFromFile(const std::string& path)
{
    image_ = quorImageWithContentsOfFile(path);
}

std::optional<plat::Data> KXImageMediaRepresentation::mediaData()
{
    plat::Ref<plat::PlatformImage> picture = image();
    if (!picture) return std::nullopt;
    plat::Data png = quorPNGRepresentation(*picture);
    if (png.empty()) return std::nullopt;
    return png;
}

std::optional<plat::Data> KXImageMediaRepresentation::fileBytesOfContents()
{
    // Goes round image() because saving for a purge must not count as a use or load a dropped
    // picture. The lock covers only the copy of the reference, and the TIFF encoding runs after it
    // is released.
    plat::Ref<plat::PlatformImage> picture;
    {
        std::lock_guard guard(contentsLock());
        picture = image_;
    }
    if (!picture) return std::nullopt;
    plat::Data tiff = quorRepresentationUsingTypeProperties(*picture, plat::BitmapImageFileType::TIFF);
    if (tiff.empty()) return std::nullopt;
    return tiff;
}

uint32_t KXImageMediaRepresentation::purgableSize()
{
    plat::Ref<plat::PlatformImage> picture;
    {
        std::lock_guard guard(contentsLock());
        picture = image_;
    }
    if (!picture) return 0;
    uint64_t size = 0;
    for (const plat::Ref<plat::ImageRep>& rep : picture->representations()) {
        if (auto* bitmap = plat::objectCast<plat::BitmapImageRep>(rep.get())) {
            size += bitmap->byteCount();
        } else if (auto* pdf = plat::objectCast<KXPDFArtBoxImageRep>(rep.get())) {
            // The page is held as its document's bytes; a page drawn at its size costs about
            // its pixels once drawn, which is what stays in memory.
            size += uint64_t(pdf->pixelsWide() > 0 ? pdf->pixelsWide() : int64_t(pdf->size().width))
                * uint64_t(pdf->pixelsHigh() > 0 ? pdf->pixelsHigh() : int64_t(pdf->size().height)) * 4;
        } else {
            // Half the bits per sample times the pixels equals four samples a pixel in bytes: 100
            // × 100 at 8 bits gives 40000.
            size += uint64_t(rep->bitsPerSample()) * uint64_t(rep->pixelsWide()) * uint64_t(rep->pixelsHigh()) / 2;
        }
    }
    // The sum is kept in 64 bits and capped, since a plain cast would wrap a huge picture to a
    // small size.
    return uint32_t(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
}
