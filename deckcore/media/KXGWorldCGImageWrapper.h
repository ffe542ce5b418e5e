// A drawing world and an image over one block of pixel memory: what is drawn into the world
// shows in the image without a copy. The effects that render frames into memory draw into
// `gWorld` and hand `cgImage` on to whatever composites them.
//
//   auto wrapper = KXGWorldCGImageWrapper::gWorldCGImageWithSize({ 10.5, 3.2 });
//   wrapper->gWorld()->fillRect({ 0, 0, 11, 4 });      // 11 × 4 pixels, y up
//   wrapper->cgImage();                                 // 10 × 3, the top rows of the same memory
//   wrapper->clear();                                   // every byte 0 again
//
// For a size w × h the world is ⌈w⌉ × ⌈h⌉ pixels of the system's native 32-bit layout
// (premultiplied ARGB words, plat::BitmapInfo::Native), each row rounded up to a multiple of 16
// bytes, and starts out zeroed (transparent). The image is w × h truncated over the same rows,
// so it leaves out a fractional last column and bottom row. The memory belongs to the image,
// which frees it when it goes; the world keeps the image's memory alive as long as it lives
// itself, so neither can outlive the pixels.
//
// Sizes that are not finite, that leave the image without a pixel, or whose sides pass 32767
// (the drawing world's coordinates are 16-bit) make no wrapper. Main thread only, as the
// effects that use it.
#pragma once

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <cstdint>

class KXGWorldCGImageWrapper : public plat::Object {
    QUOR_OBJECT(KXGWorldCGImageWrapper, plat::Object)
public:
    static constexpr double kMaximumSide = 32767;

    // Null when no world or image can be made (above).
    static plat::Ref<KXGWorldCGImageWrapper> gWorldCGImageWithSize(plat::Size size);
    // False, and the wrapper stays empty, when no world or image can be made. Once only.
    bool initWithSize(plat::Size size);

    // The drawing world: a bitmap context over the memory, user space y up.
    plat::BitmapContext* gWorld() const { return gWorld_.get(); }
    plat::Image* cgImage() const { return cgImage_.get(); }
    // The memory and its length in bytes (⌈h⌉ × bytes per row).
    void* gWorldData() const { return gWorldData_; }
    int32_t gWorldDataSize() const { return gWorldDataSize_; }

    // Zeroes the whole memory: every pixel transparent.
    void clear();

    KXGWorldCGImageWrapper() = default;

protected:
    ~KXGWorldCGImageWrapper() override;

private:
    plat::Ref<plat::Image> cgImage_;
    plat::Ref<plat::BitmapContext> gWorld_;
    void* gWorldData_ = nullptr;
    int32_t gWorldDataSize_ = 0;
};
