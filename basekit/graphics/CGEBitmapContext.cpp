#include "basekit/graphics/CGEBitmapContext.h"

#include "basekit/graphics/CGEBitmapLayoutSupport.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "platform/runtime/Format.h"

#include <limits>
#include <new>

namespace {

const plat::BitmapContext* bitmapContextOf(const plat::GraphicsContext* context)
{
    return plat::objectCast<plat::BitmapContext>(context);
}

// Bits per pixel of the 16-bit layouts (5-bit RGB, 16-bit gray), whose byte order is the
// order of two bytes; 0 when the layout is not one of them.
size_t sixteenBitPixels(size_t bitsPerComponent, const plat::ColorSpace* space, uint32_t bitmapInfo)
{
    if (bitsPerComponent == 5) return 16;
    if (bitsPerComponent == 16 && space && space->numberOfComponents() == 1
        && plat::alphaInfoOf(bitmapInfo) == plat::ImageAlphaInfo::None)
        return 16;
    return 0;
}

// What a context made over a locked pixel buffer gives back when it lets the memory go: the
// lock it took over and the retain of the buffer. A context that was never made (the record is
// not armed) leaves the lock to the caller.
struct PixelBufferLock {
    plat::Ref<CVEPixelBuffer> buffer;
    uint64_t flags = 0;
    bool armed = false;
};

void unlockPixelBuffer(void* info, void*)
{
    auto* lock = static_cast<PixelBufferLock*>(info);
    if (lock->armed) lock->buffer->unlockBaseAddress(lock->flags);
    delete lock;
}

} // namespace

plat::Ref<plat::BitmapContext> CGEBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
    size_t bytesPerRow, plat::ColorSpace* space, uint32_t bitmapInfo)
{
    return CGEBitmapContextCreateWithData(
        data, width, height, bitsPerComponent, bytesPerRow, space, bitmapInfo, nullptr, nullptr);
}

plat::Ref<plat::BitmapContext> CGEBitmapContextCreateWithData(void* data, size_t width, size_t height,
    size_t bitsPerComponent, size_t bytesPerRow, plat::ColorSpace* space, uint32_t bitmapInfo,
    CGEBitmapContextReleaseDataCallback releaseCallback, void* releaseInfo)
{
    // Rows the drawing layer cannot step over (its strides are int) or memory that cannot be
    // addressed are refused before anything reads the caller's memory.
    size_t total = 0;
    if (bytesPerRow > size_t(std::numeric_limits<int32_t>::max())
        || __builtin_mul_overflow(bytesPerRow, height, &total)) {
        if (data && releaseCallback) releaseCallback(releaseInfo, data);
        return {};
    }
    plat::BitmapContext::ReleaseCallback release;
    if (releaseCallback)
        release = [releaseCallback, releaseInfo](void* memory) { releaseCallback(releaseInfo, memory); };
    uint32_t info = CGEBitmapInfoForPixelBits(bitmapInfo, sixteenBitPixels(bitsPerComponent, space, bitmapInfo));
    return plat::BitmapContext::create(data, width, height, bitsPerComponent, bytesPerRow,
        plat::Ref<plat::ColorSpace>(space), info, std::move(release));
}

plat::Ref<plat::BitmapContext> CGEBitmapContextCreateAsPixelBuffer(
    CVEPixelBuffer* pixelBuffer, void* data, CGEBitmapContextReleaseDataCallback releaseCallback, void* releaseInfo)
{
    auto refuse = [&]() -> plat::Ref<plat::BitmapContext> {
        if (data && releaseCallback) releaseCallback(releaseInfo, data);
        return {};
    };
    if (!pixelBuffer || pixelBuffer->isPlanar()) return refuse();
    int32_t alphaInfo = CGEPixelBufferAlphaInfo(pixelBuffer);
    plat::Ref<plat::ColorSpace> space(pixelBuffer->colorSpace());
    size_t bitsPerComponent = 0;
    int32_t model = -1;
    uint32_t bitmapInfo = 0;
    bool inverted = false;
    if (!CVEPixelFormatTypeIsCGBitmapContextCompatible(
            pixelBuffer->pixelFormatType(), alphaInfo, &bitsPerComponent, &model, &bitmapInfo, &inverted))
        return refuse();
    if (!space) {
        // Contexts have no decode array: white-is-zero gray needs the caller's own space.
        if (inverted) return refuse();
        space = CGEDeviceColorSpaceForModel(model);
        if (!space) return refuse();
    }
    return CGEBitmapContextCreateWithData(data, pixelBuffer->width(), pixelBuffer->height(), bitsPerComponent,
        pixelBuffer->bytesPerRow(), space.get(), bitmapInfo, releaseCallback, releaseInfo);
}

plat::Ref<plat::BitmapContext> CGEBitmapContextCreateWithLockedPixelBuffer(
    CVEPixelBuffer* pixelBuffer, uint64_t lockFlags)
{
    if (!pixelBuffer || !pixelBuffer->baseAddress()) return {};
    auto* lock = new (std::nothrow) PixelBufferLock { plat::Ref<CVEPixelBuffer>(pixelBuffer), lockFlags };
    if (!lock) return {};
    // On failure the callback has already run, unarmed: it dropped the record and its retain and
    // left the lock alone.
    auto context
        = CGEBitmapContextCreateAsPixelBuffer(pixelBuffer, pixelBuffer->baseAddress(), unlockPixelBuffer, lock);
    if (context) lock->armed = true;
    return context;
}

plat::Ref<plat::BitmapContext> CGEBitmapContextCreateWithPixelBuffer(CVEPixelBuffer* pixelBuffer, uint64_t lockFlags)
{
    if (!pixelBuffer || !pixelBuffer->lockBaseAddress(lockFlags)) return {};
    auto context = CGEBitmapContextCreateWithLockedPixelBuffer(pixelBuffer, lockFlags);
    if (!context) pixelBuffer->unlockBaseAddress(lockFlags);
    return context;
}

namespace {

// A provider over the context's memory that keeps the context (the owner of the memory) alive.
plat::Ref<plat::DataProvider> providerOverContext(plat::BitmapContext* context)
{
    plat::Ref<plat::BitmapContext> owner(context);
    return plat::DataProvider::createWithBytes(
        context->bytes(), context->height() * context->bytesPerRow(), [owner](const void*, size_t) {});
}

} // namespace

plat::Ref<plat::Image> CGEBitmapContextCreateImageNoCopy(
    plat::GraphicsContext* context, const double* decode, bool shouldInterpolate, plat::RenderingIntent intent)
{
    auto* bitmap = plat::objectCast<plat::BitmapContext>(context);
    if (!bitmap) return {};
    auto provider = providerOverContext(bitmap);
    if (!provider) return {};
    return CGEImageCreateAsBitmapContext(bitmap, provider.get(), decode, shouldInterpolate, intent);
}

plat::Ref<plat::Image> CGEBitmapContextCreateImageMaskNoCopy(
    plat::GraphicsContext* context, const double* decode, bool shouldInterpolate)
{
    auto* bitmap = plat::objectCast<plat::BitmapContext>(context);
    if (!bitmap) return {};
    auto provider = providerOverContext(bitmap);
    if (!provider) return {};
    return CGEImageMaskCreateAsBitmapContext(bitmap, provider.get(), decode, shouldInterpolate);
}

size_t CGEBitmapContextGetNumberOfComponents(const plat::GraphicsContext* context)
{
    const plat::BitmapContext* bitmap = bitmapContextOf(context);
    if (!bitmap) return 0;
    size_t colors = bitmap->colorSpace() ? bitmap->colorSpace()->numberOfComponents() : 0;
    return CGEComponentsWithAlpha(colors, uint32_t(bitmap->alphaInfo()));
}

std::optional<std::string> CGEBitmapContextCopyDescription(const plat::GraphicsContext* context)
{
    const plat::BitmapContext* bitmap = bitmapContextOf(context);
    if (!bitmap) return std::nullopt;
    return plat::format("<CGContextRef 0x%x: width = %u, height = %u, bits per component = %u, number of components = "
                        "%u, bits per pixel = %u, bytes per row = %u, color space = %@, bitmap info = %i>",
        { uint64_t(reinterpret_cast<uintptr_t>(bitmap)), uint64_t(bitmap->width()), uint64_t(bitmap->height()),
            uint64_t(bitmap->bitsPerComponent()), uint64_t(CGEBitmapContextGetNumberOfComponents(bitmap)),
            uint64_t(bitmap->bitsPerPixel()), uint64_t(bitmap->bytesPerRow()),
            static_cast<const plat::Object*>(bitmap->colorSpace()), int64_t(bitmap->bitmapInfo()) });
}

void CGEBitmapContextShow(plat::GraphicsContext* context)
{
    auto* bitmap = plat::objectCast<plat::BitmapContext>(context);
    if (!bitmap) return;
    auto image = bitmap->colorSpace()
        ? CGEBitmapContextCreateImageNoCopy(bitmap, nullptr, true, plat::RenderingIntent::Default)
        : CGEBitmapContextCreateImageMaskNoCopy(bitmap, nullptr, true);
    CGEImageShowAs(image.get(), "CGContextRef", bitmap);
}
