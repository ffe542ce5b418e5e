/*
 * An image as a list of representations, of which one is picked at each draw. Data from memory or
 * from a file becomes a single bitmap representation that also gives the image its size; further
 * ones can be added later. Failures on the way in come back as null, with the error filled by the
 * step that failed.
 */
#include "deckcore/util/graphics/KXPlatformImage.h"

#include "deckcore/util/graphics/KXBitmapImageRep.h"
#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "platform/graphics/DataProvider.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXPlatformImage, "KXPlatformImage")

plat::Ref<KXPlatformImage> KXPlatformImage::create(plat::Size size)
{
    auto image = plat::make<KXPlatformImage>();
    image->size_ = size;
    return image;
}

plat::Ref<KXPlatformImage> KXPlatformImage::createWithData(const plat::Data& bytes, plat::Error* error)
{
    auto bitmap = KXBitmapImageRep::createWithData(bytes, error);
    if (!bitmap) return {};
    // The size is read before the bitmap is moved into the list, after which the local reference
    // is empty.
    auto image = create(bitmap->size());
    image->addRepresentation(std::move(bitmap));
    return image;
}

std::optional<plat::Data> KXPlatformImage::contentsOfFile(const std::string& path, plat::Error* error)
{
    // A missing provider is reported as a missing file, with the path in both the message and the
    // user info.
    auto provider = plat::DataProvider::createWithFile(path);
    if (!provider) {
        plat::Error e(plat::CocoaErrorDomain, plat::FileNoSuchFileError, "The file could not be read: " + path);
        e.userInfo.set(plat::FilePathErrorKey, plat::Value(path));
        plat::setError(error, std::move(e));
        return std::nullopt;
    }
    return provider->copyData();
}

plat::Ref<KXPlatformImage> KXPlatformImage::createWithContentsOfFile(const std::string& path, plat::Error* error)
{
    std::optional<plat::Data> bytes = contentsOfFile(path, error);
    // Either step may fail, and both write to the same error, so the caller need not tell reading
    // from decoding.
    return bytes ? createWithData(*bytes, error) : nullptr;
}

void KXPlatformImage::addRepresentation(plat::Ref<KXImageRep> rep)
{
    if (rep) reps_.push_back(std::move(rep));
}

void KXPlatformImage::removeRepresentation(const KXImageRep* rep)
{
    // Compares by identity: an equal but separate representation stays, and one added twice goes
    // entirely.
    std::erase_if(reps_, [rep](const plat::Ref<KXImageRep>& r) { return r.get() == rep; });
}

KXImageRep* KXPlatformImage::bestRepresentation() const
{
    // A PDF page wins over bitmaps of whatever size; with several, the first added is taken.
    for (const auto& rep : reps_)
        if (rep->isKindOf<KXPDFArtBoxImageRep>()) return rep.get();
    KXImageRep* best = nullptr;
    // The largest pixel area wins, so 200 by 100 beats 120 by 120. The strict comparison keeps the
    // earlier one on a tie, and an empty list gives null.
    for (const auto& rep : reps_)
        if (!best || rep->pixelsWide() * rep->pixelsHigh() > best->pixelsWide() * best->pixelsHigh()) best = rep.get();
    return best;
}

bool KXPlatformImage::drawInRect(plat::GraphicsContext& context, const plat::Rect& rect) const
{
    KXImageRep* rep = bestRepresentation();
    if (!rep) return false;
    context.saveGState();
    // The image is composited normally whatever blend mode the caller had set; the restore brings
    // that mode back.
    context.setBlendMode(plat::BlendMode::Normal);
    bool drawn = rep->drawInRect(context, rect);
    context.restoreGState();
    return drawn;
}
