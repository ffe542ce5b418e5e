#include "basekit/capture/QTSampleBuffer+QTESampleBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"

QUOR_DEFINE_CLASS(QTESampleBufferData, "__QTESampleBufferData")

QTESampleBufferData::QTESampleBufferData(plat::CaptureSample* sampleBuffer)
    : sampleBuffer_(sampleBuffer)
{
    QUOR_ASSERT(sampleBuffer, "sample data without a sample");
    sampleBuffer_->incrementSampleUseCount();
}

QTESampleBufferData::~QTESampleBufferData() { sampleBuffer_->decrementSampleUseCount(); }

plat::Ref<plat::Object> QTESampleBufferData::copyObject() const
{
    return plat::Ref<plat::Object>(const_cast<QTESampleBufferData*>(this));
}

plat::Value QTESampleBufferData::mutableCopy() const
{
    const uint8_t* b = bytes();
    return plat::Value(plat::Data(b, b ? length() : 0));
}

plat::Ref<QTESampleBufferData> QTESampleBufferRetainDataForAllSamples(plat::CaptureSample* sampleBuffer)
{
    if (!sampleBuffer) return {};
    return plat::make<QTESampleBufferData>(sampleBuffer);
}

namespace {

// The bits a row of `width` pixels of the format needs (0 when the format is unknown).
uint64_t bitsForRow(uint32_t pixelFormat, size_t width)
{
    if (const CVEPixelFormatDescription* d = CVEPixelFormatGetDescription(pixelFormat)) {
        if (d->planar || d->bitsPerBlock <= 0 || d->blockWidth <= 0) return 0;
        uint64_t blocks = (width + size_t(d->blockWidth) - 1) / size_t(d->blockWidth);
        return blocks * uint64_t(d->bitsPerBlock);
    }
    return uint64_t(plat::captureBitsPerPixel(pixelFormat)) * width;
}

// The pixel buffer over the sample's bytes, with its row length; null when the sample cannot be
// one (see the header).
plat::Ref<CVEPixelBuffer> pixelBufferOver(plat::CaptureSample* sample, size_t* bytesPerRowOut)
{
    if (!sample || sample->sampleUseCount() <= 0 || sample->length() == 0 || !sample->bytes()) return {};
    if (sample->width() <= 0 || sample->height() <= 0) return {};
    size_t width = size_t(sample->width());
    size_t height = size_t(sample->height());
    size_t bytesPerRow = sample->length() / height;
    // A short sample (fewer bytes than its format claims) gives rows too short for its width:
    // reading them as rows would run past the sample's bytes.
    uint64_t bits = bitsForRow(sample->pixelFormat(), width);
    if (bits == 0 || uint64_t(bytesPerRow) * 8 < bits) return {};
    if (bytesPerRowOut) *bytesPerRowOut = bytesPerRow;
    sample->retain();
    sample->incrementSampleUseCount();
    // The buffer only reads the sample's bytes; the pixel buffer's interface takes writable
    // memory for buffers of its own.
    void* base = const_cast<uint8_t*>(sample->bytes());
    return CVEPixelBuffer::createWithBytes(width, height, sample->pixelFormat(), base, bytesPerRow, [sample](void*) {
        sample->decrementSampleUseCount();
        sample->release();
    });
}

} // namespace

plat::Ref<CVEPixelBuffer> QTESampleBufferPixelBuffer(plat::CaptureSample* sampleBuffer)
{
    return pixelBufferOver(sampleBuffer, nullptr);
}

plat::Ref<CVEPixelBuffer> QTESampleBufferOpenGLCompatiblePixelBuffer(plat::CaptureSample* sampleBuffer)
{
    if (!sampleBuffer) return {};
    int32_t internalFormat = 0, bitsPerBlock = 0, blockWidth = 0;
    uint32_t format = 0, type = 0;
    if (!CVEPixelFormatTypeIsOpenGLCompatible(
            sampleBuffer->pixelFormat(), &internalFormat, &format, &type, &bitsPerBlock, &blockWidth))
        return {};
    if (bitsPerBlock <= 0 || blockWidth <= 0 || sampleBuffer->height() <= 0) return {};
    size_t bytesPerRow = sampleBuffer->length() / size_t(sampleBuffer->height());
    // OpenGL unpacks rows at an alignment of 8, 4, 2 or 1 bytes: the largest dividing the row
    // length must cover the bits at the end of a row that hold no whole pixel.
    int64_t alignment = bytesPerRow % 8 == 0 ? 8 : bytesPerRow % 4 == 0 ? 4 : bytesPerRow % 2 == 0 ? 2 : 1;
    int64_t b = bitsPerBlock, p = blockWidth;
    int64_t r = int64_t((uint64_t(bytesPerRow) * 8) % uint64_t(b));
    int64_t wholePixels = (p * r) / b;
    int64_t usedBits = (b * wholePixels + p - 1) / p;
    if (alignment * 8 <= r - usedBits) return {};
    return pixelBufferOver(sampleBuffer, nullptr);
}
