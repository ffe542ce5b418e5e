// The pixels of a bitmap together with what it takes to read them: size, sample layout, alpha,
// colour space, format and orientation. A plain value for the authoring side's image handling.
//
// An instance is immutable (its bytes are a shared plat::Data) or mutable (bytes of its own,
// changed through mutableData()); its description never changes. Copying follows the value
// classes: the copy of an immutable instance is the instance itself, the copy of a mutable one an
// immutable instance holding a snapshot of its bytes; a mutable copy always has bytes of its own.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <span>
#include <vector>

class KXBitmapImageData : public plat::Object {
    QUOR_OBJECT(KXBitmapImageData, plat::Object)
public:
    // Bitmap format bits.
    enum : int32_t {
        AlphaFirst = 1,
        AlphaNonpremultiplied = 2,
        FloatingPointSamples = 4,
    };
    // The layout of the samples, as the graphics layer's bitmap info gives alpha.
    enum : uint32_t {
        BitmapInfoNone = 0,
        BitmapInfoPremultipliedLast = 1,
        BitmapInfoPremultipliedFirst = 2,
        BitmapInfoLast = 3,
        BitmapInfoFirst = 4,
    };

    struct Description {
        uint32_t width = 0, height = 0;
        uint32_t bitsPerSample = 0, samplesPerPixel = 0;
        bool hasAlpha = false;
        uint32_t colorSpaceSignature = 0; // four characters, as 'RGB '
        int32_t bitmapFormat = 0;
        uint32_t bytesPerRow = 0, bitsPerPixel = 0;
        bool isFlippedHorizontally = false, isFlippedVertically = false;
    };

    // An immutable instance over the data; the description is kept as it comes.
    static plat::Ref<KXBitmapImageData> initWithData(plat::Data data, const Description& description);
    // A mutable instance owning the bytes.
    static plat::Ref<KXBitmapImageData> initWithMutableData(std::vector<uint8_t> bytes, const Description& description);

    // The bytes, of either form; those of a mutable instance as they are now (the view follows its
    // changes until the bytes are resized).
    std::span<const uint8_t> data() const;
    // The bytes of a mutable instance; null for an immutable one.
    std::vector<uint8_t>* mutableData() { return isMutable_ ? &mutableData_ : nullptr; }
    bool isMutable() const { return isMutable_; }

    const Description& layout() const { return description_; }
    uint32_t width() const { return description_.width; }
    uint32_t height() const { return description_.height; }
    uint32_t bitsPerSample() const { return description_.bitsPerSample; }
    uint32_t samplesPerPixel() const { return description_.samplesPerPixel; }
    bool hasAlpha() const { return description_.hasAlpha; }
    uint32_t colorSpaceSignature() const { return description_.colorSpaceSignature; }
    int32_t bitmapFormat() const { return description_.bitmapFormat; }
    uint32_t bytesPerRow() const { return description_.bytesPerRow; }
    uint32_t bitsPerPixel() const { return description_.bitsPerPixel; }
    bool isFlippedHorizontally() const { return description_.isFlippedHorizontally; }
    bool isFlippedVertically() const { return description_.isFlippedVertically; }

    // Alpha information from the format bits alone (hasAlpha does not enter it):
    //   floating-point samples                 0 (none)
    //   alpha first, not premultiplied         4     alpha first, premultiplied   2
    //   alpha last, not premultiplied          3     alpha last, premultiplied    1
    uint32_t bitmapInfo() const;

    plat::Ref<KXBitmapImageData> copy() const;
    plat::Ref<KXBitmapImageData> mutableCopy() const;
    plat::Ref<plat::Object> copyObject() const override { return copy(); }
    plat::Ref<plat::Object> mutableCopyObject() const override { return mutableCopy(); }

    KXBitmapImageData() = default;

protected:
    ~KXBitmapImageData() override = default;

private:
    plat::Data data_;
    std::vector<uint8_t> mutableData_;
    bool isMutable_ = false;
    Description description_;
};
