#include "platform/graphics/PlatformImage.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/DataProvider.h"

#include <algorithm>

namespace plat {

QUOR_DEFINE_CLASS(PlatformImage, "KXPlatformImage")

Ref<PlatformImage> PlatformImage::create(Size size)
{
    auto image = make<PlatformImage>();
    image->size_ = size;
    return image;
}

Ref<PlatformImage> PlatformImage::createWithData(const Data& bytes, Error* error)
{
    auto bitmap = BitmapImageRep::createWithData(bytes, error);
    if (!bitmap) return {};
    auto image = create(bitmap->size());
    image->addRepresentation(std::move(bitmap));
    return image;
}

std::optional<Data> PlatformImage::contentsOfFile(const std::string& path, Error* error)
{
    auto provider = DataProvider::createWithFile(path);
    if (!provider) {
        Error e(CocoaErrorDomain, FileNoSuchFileError, "The file could not be read: " + path);
        e.userInfo.set(FilePathErrorKey, Value(path));
        setError(error, std::move(e));
        return std::nullopt;
    }
    return provider->copyData();
}

Ref<PlatformImage> PlatformImage::createWithContentsOfFile(const std::string& path, Error* error)
{
    std::optional<Data> bytes = contentsOfFile(path, error);
    return bytes ? createWithData(*bytes, error) : nullptr;
}

void PlatformImage::addRepresentation(Ref<ImageRep> rep)
{
    if (rep) reps_.push_back(std::move(rep));
}

void PlatformImage::removeRepresentation(const ImageRep* rep)
{
    std::erase_if(reps_, [rep](const Ref<ImageRep>& r) { return r.get() == rep; });
}

ImageRep* PlatformImage::bestRepresentation() const
{
    for (const auto& rep : reps_)
        if (rep->isVector()) return rep.get();
    ImageRep* best = nullptr;
    for (const auto& rep : reps_)
        if (!best || rep->pixelsWide() * rep->pixelsHigh() > best->pixelsWide() * best->pixelsHigh()) best = rep.get();
    return best;
}

bool PlatformImage::drawInRect(GraphicsContext& context, const Rect& rect) const
{
    ImageRep* rep = bestRepresentation();
    if (!rep) return false;
    context.saveGState();
    context.setBlendMode(BlendMode::Normal);
    bool drawn = rep->drawInRect(context, rect);
    context.restoreGState();
    return drawn;
}

} // namespace plat
