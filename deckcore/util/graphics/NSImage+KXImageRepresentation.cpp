/*
 * Picks a representation out of an image and turns it into file bytes. The encoder by type uses a
 * bitmap the image already has and redraws only without one; the plain PNG call goes through it,
 * while the sized one redraws in every case. Both paths share one error for an image that yields
 * no bitmap.
 */
#include "deckcore/util/graphics/NSBitmapImageRep+KXExtensions.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"

namespace {

plat::Data nothingToEncode(plat::Error* error)
{
    plat::setError(error,
        plat::Error(plat::CocoaErrorDomain, plat::FileWriteUnknownError, "The image has nothing that can be encoded."));
    return {};
}

} // namespace

// The result is a bare pointer into the image's list; a caller that needs it beyond the image must
// hold its own reference.
plat::ImageRep* quorImageRepOfClass(const plat::PlatformImage& image, const plat::Class& cls)
{
    for (const auto& rep : image.representations())
        if (rep->isKindOf(cls)) return rep.get();
    return nullptr;
}

plat::Data quorRepresentationUsingTypeProperties(const plat::PlatformImage& image, plat::BitmapImageFileType type,
    const plat::Dictionary& properties, plat::Error* error)
{
    plat::Ref<plat::BitmapImageRep> bitmap(quorImageRepOfClass<plat::BitmapImageRep>(image));
    // A bitmap found above is encoded as it stands, without conversion to RGBA.
    if (!bitmap) bitmap = quorRGBA8888BitmapRepresentationFromImageRepresentation(image.bestRepresentation());
    if (!bitmap) return nothingToEncode(error);
    return bitmap->representationUsingType(type, properties, error);
}

plat::Data quorPNGRepresentation(const plat::PlatformImage& image, plat::Error* error)
{
    return quorRepresentationUsingTypeProperties(image, plat::BitmapImageFileType::PNG, {}, error);
}

plat::Data quorPNGRepresentationWithWideHigh(
    const plat::PlatformImage& image, int64_t wide, int64_t high, plat::Error* error)
{
    auto bitmap
        = quorRGBA8888BitmapRepresentationWithWideHighFromImageRepresentation(wide, high, image.bestRepresentation());
    if (!bitmap) return nothingToEncode(error);
    return bitmap->representationUsingType(plat::BitmapImageFileType::PNG, {}, error);
}
