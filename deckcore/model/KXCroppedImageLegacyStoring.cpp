/*
 * Answers both values written for older readers from one media item: media set from outside wins,
 * otherwise the owner is asked again at each call.
 */
#include "deckcore/model/KXCroppedImageLegacyStoring.h"

#include "deckcore/util/geometry/KXGeometryText.h"

QUOR_DEFINE_CLASS(KXCroppedImageLegacyStoring, "KXCroppedImageLegacyStoring", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.property("imageUID", &KXCroppedImageLegacyStoring::imageUID);
    c.property("effectedImageBoundsAsString", &KXCroppedImageLegacyStoring::effectedImageBoundsAsString);
})

KXNewMedia* KXCroppedImageLegacyStoring::legacyMedia() const
{
    if (media_) return media_.get();
    return owner_ ? owner_->currentImageMediaForLegacyImageStoring() : nullptr;
}

KXUID* KXCroppedImageLegacyStoring::imageUID() const
{
    KXNewMedia* media = legacyMedia();
    return media ? media->mediaUID() : nullptr;
}

std::string KXCroppedImageLegacyStoring::effectedImageBoundsAsString() const
{
    // Keeps its default without media or image; a 640 by 480 picture gives the rectangle 0, 0,
    // 640, 480.
    plat::Size size;
    if (KXNewMedia* media = legacyMedia())
        if (plat::Ref<plat::PlatformImage> image = media->image()) size = image->size();
    return KXStringFromRect(plat::Rect(0, 0, size.width, size.height));
}
