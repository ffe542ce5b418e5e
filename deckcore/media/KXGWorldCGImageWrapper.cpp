#include "deckcore/media/KXGWorldCGImageWrapper.h"

#include "basekit/graphics/CGEDataProvider.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

QUOR_DEFINE_CLASS(KXGWorldCGImageWrapper, "KXGWorldCGImageWrapper")

plat::Ref<KXGWorldCGImageWrapper> KXGWorldCGImageWrapper::gWorldCGImageWithSize(plat::Size size)
{
    auto wrapper = plat::make<KXGWorldCGImageWrapper>();
    if (!wrapper->initWithSize(size)) return {};
    return wrapper;
}

bool KXGWorldCGImageWrapper::initWithSize(plat::Size size)
{
    if (gWorld_) return false;
    // The size arrives as two single-precision numbers.
    const float w = float(size.width), h = float(size.height);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > kMaximumSide || h > kMaximumSide) return false;
    const size_t pixelsWide = size_t(std::ceil(w)), pixelsHigh = size_t(std::ceil(h));
    const size_t imageWide = size_t(w), imageHigh = size_t(h);
    const size_t bytesPerRow = (pixelsWide * 4 + 15) / 16 * 16;
    const size_t byteCount = pixelsHigh * bytesPerRow;
    if (byteCount > size_t(std::numeric_limits<int32_t>::max())) return false;

    void* memory = std::calloc(byteCount, 1);
    if (!memory) return false;
    // From here the provider owns the memory: it frees it when the last of the image and the
    // world lets go of it.
    plat::Ref<plat::DataProvider> provider = CGEDataProviderCreateWithBytes(memory, byteCount);
    if (!provider) {
        std::free(memory);
        return false;
    }
    plat::Ref<plat::ColorSpace> space = plat::ColorSpace::deviceRGB();
    plat::Ref<plat::Image> image
        = plat::Image::create(imageWide, imageHigh, 8, 32, bytesPerRow, space, plat::BitmapInfo::Native, provider);
    if (!image) return false;
    plat::Ref<plat::BitmapContext> world = plat::BitmapContext::create(memory, pixelsWide, pixelsHigh, 8, bytesPerRow,
        space, plat::BitmapInfo::Native, [provider](void*) mutable { provider = nullptr; });
    if (!world) return false;

    cgImage_ = std::move(image);
    gWorld_ = std::move(world);
    gWorldData_ = memory;
    gWorldDataSize_ = int32_t(byteCount);
    return true;
}

KXGWorldCGImageWrapper::~KXGWorldCGImageWrapper()
{
    // The world goes first, then the image, which frees the memory unless someone else still
    // holds either.
    gWorld_ = nullptr;
    cgImage_ = nullptr;
}

void KXGWorldCGImageWrapper::clear()
{
    if (gWorldData_) std::memset(gWorldData_, 0, size_t(gWorldDataSize_));
}
