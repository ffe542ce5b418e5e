#include "basekit/graphics/CGEGlyphMask.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace {

// Images are made rarely (a mask drawn through an image, or derived from); one lock for all
// keeps two threads from making two images of one mask.
std::mutex& imageLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

} // namespace

CGEGlyphMask* CGEGlyphMaskCreate(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0) return nullptr;
    size_t pixels = size_t(width) * height;
    // Eight bytes to spare: the last row is read eight bytes at a time when it is multiplied
    // into a layer.
    void* block = std::malloc(offsetof(CGEGlyphMask, bytes) + pixels + 8);
    if (!block) return nullptr;
    auto* mask = static_cast<CGEGlyphMask*>(block);
    new (&mask->retainCount) std::atomic<uint64_t>(1);
    mask->width = width;
    mask->height = height;
    new (&mask->image) std::atomic<plat::Image*>(nullptr);
    return mask;
}

CGEGlyphMask* CGEGlyphMaskRetain(CGEGlyphMask* mask)
{
    if (mask) mask->retainCount.fetch_add(1, std::memory_order_relaxed);
    return mask;
}

void CGEGlyphMaskRelease(CGEGlyphMask* mask)
{
    if (!mask) return;
    uint64_t left = mask->retainCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 1) {
        // With an image, its provider holds one reference: nobody else does any more. Letting
        // the image go releases that last reference (unless a context still holds the image).
        if (plat::Image* image = mask->image.exchange(nullptr, std::memory_order_acq_rel)) image->release();
        return;
    }
    if (left == 0) {
        std::atomic_thread_fence(std::memory_order_acquire);
        std::free(mask);
    }
}

plat::Image* CGEGlyphMaskGetImage(CGEGlyphMask* mask)
{
    if (!mask) return nullptr;
    if (plat::Image* image = mask->image.load(std::memory_order_acquire)) return image;
    std::lock_guard guard(imageLock());
    if (plat::Image* image = mask->image.load(std::memory_order_acquire)) return image;
    size_t pixels = CGEGlyphMaskGetPixelCount(mask);
    CGEGlyphMaskRetain(mask);
    auto provider = plat::DataProvider::createWithBytes(
        mask->bytes, pixels, [mask](const void*, size_t) { CGEGlyphMaskRelease(mask); });
    if (!provider) {
        CGEGlyphMaskRelease(mask);
        return nullptr;
    }
    auto image = plat::Image::createMask(mask->width, mask->height, 8, 8, mask->width, provider, {}, true);
    if (!image) return nullptr; // the provider went with its reference
    plat::Image* raw = image.leak();
    mask->image.store(raw, std::memory_order_release);
    return raw;
}
