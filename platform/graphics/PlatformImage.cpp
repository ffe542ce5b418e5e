#include "platform/graphics/PlatformImage.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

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

PlatformImage::~PlatformImage()
{
    // A focus left locked still owes the thread its saved graphics state.
    if (focusContext_) unlockFocus();
}

bool PlatformImage::lockFocus()
{
    // The most a side may have: bitmaps beyond this are refused by the representation anyway.
    constexpr double MaxSide = 1 << 20;
    if (focusContext_) return false;
    if (!std::isfinite(size_.width) || !std::isfinite(size_.height) || size_.width <= 0 || size_.height <= 0
        || size_.width > MaxSide || size_.height > MaxSide)
        return false;
    auto width = int64_t(std::ceil(size_.width)), height = int64_t(std::ceil(size_.height));
    // Premultiplied alpha first in byte order (A, R, G, B), the layout the painting library
    // edits in, so its pixel readers can read focused images as they are.
    auto rep = BitmapImageRep::create(
        width, height, 8, 4, true, false, DeviceRGBColorSpace, AlphaFirstBitmapFormat, (width * 4 + 15) & ~int64_t(15));
    if (!rep) return false;
    rep->setSize(size_);
    auto context = BitmapContext::create(rep->bitmapData(), size_t(width), size_t(height), 8,
        size_t(rep->bytesPerRow()), ColorSpace::deviceRGB(), uint32_t(ImageAlphaInfo::PremultipliedFirst));
    if (!context) return false;
    // The image's units cover the whole bitmap (a fraction of a pixel is stretched to a whole
    // one), so a bitmap drawn back into a new focus lands pixel for pixel.
    context->scaleCTM(double(width) / size_.width, double(height) / size_.height);
    drawInRect(*context, Rect(0, 0, size_.width, size_.height));
    focusRep_ = rep;
    focusContext_ = context;
    saveCurrentGraphicsState();
    setCurrentGraphicsContext(context.get());
    return true;
}

void PlatformImage::unlockFocus()
{
    if (!focusContext_) return;
    restoreCurrentGraphicsState();
    focusContext_->flush();
    reps_.clear();
    reps_.push_back(std::move(focusRep_));
    focusContext_ = nullptr;
}

GraphicsContext* PlatformImage::focusContext() const { return focusContext_.get(); }

namespace {

struct NameTable {
    std::mutex lock;
    std::map<std::string, Ref<PlatformImage>> images;
};

NameTable& nameTable()
{
    static NameTable* table = new NameTable; // never freed: images may be named until exit
    return *table;
}

} // namespace

bool PlatformImage::setName(const std::string& name)
{
    Ref<PlatformImage> released; // let go outside the lock: freeing an image may name another
    NameTable& t = nameTable();
    std::lock_guard guard(t.lock);
    if (!name.empty()) {
        auto held = t.images.find(name);
        if (held != t.images.end()) return held->second.get() == this;
    }
    if (!name_.empty()) {
        auto old = t.images.find(name_);
        if (old != t.images.end()) {
            released = std::move(old->second);
            t.images.erase(old);
        }
    }
    name_ = name;
    if (!name.empty()) t.images.emplace(name, Ref<PlatformImage>(this));
    return true;
}

std::string PlatformImage::name() const
{
    std::lock_guard guard(nameTable().lock);
    return name_;
}

Ref<PlatformImage> PlatformImage::imageNamed(const std::string& name)
{
    NameTable& t = nameTable();
    std::lock_guard guard(t.lock);
    auto found = t.images.find(name);
    return found == t.images.end() ? nullptr : found->second;
}

} // namespace plat
