/*
 * Turns camera samples into frames that clients can show. A native processor creates the capture
 * output, and its handler wraps each sample's bytes in a pixel buffer without copying them. The
 * Quartz and OpenGL processors own no output: they take a finished native frame, either returned
 * by outputFrameForPreprocessedFrame or delivered through the session callback, and wrap it again
 * as an image or an OpenGL-ready buffer. A Quartz frame that cannot become an image at once keeps
 * its source and its processor, and decodes on first request. Sample use counts, frame locks and
 * one decode mutex per processor keep that late work consistent across threads.
 */
#include "deckcore/video/KXVideoFrameProcessors.h"

#include "basekit/capture/QTSampleBuffer+QTESampleBuffer.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/media/Capture.h"

#include <algorithm>
#include <atomic>

// The two wrapping processors also adopt the session client protocol because their frames arrive
// through the session callback below. The native pair gets its samples straight from its own
// output and needs no such adoption.
QUOR_DEFINE_CLASS(KXNativeVideoFrameProcessor, "KXNativeVideoFrameProcessor")
QUOR_DEFINE_CLASS(KXNativeVideoPreviewFrameProcessor, "KXNativeVideoPreviewFrameProcessor")
QUOR_DEFINE_CLASS(KXNativeVideoFrame, "KXNativeVideoFrameProcessor_KXCapturedVideoFrame")
QUOR_DEFINE_CLASS(KXQuartzVideoFrameProcessor, "KXQuartzVideoFrameProcessor",
    [](plat::Class& c) { c.adopt(KXCaptureDeviceSessionClient::protocol()); })
QUOR_DEFINE_CLASS(KXQuartzVideoPreviewFrameProcessor, "KXQuartzVideoPreviewFrameProcessor")
QUOR_DEFINE_CLASS(KXQuartzVideoFrame, "KXQuartzVideoFrameProcessor_KXCapturedVideoFrame")
QUOR_DEFINE_CLASS(KXNativeOpenGLVideoFrameProcessor, "KXNativeOpenGLVideoFrameProcessor",
    [](plat::Class& c) { c.adopt(KXCaptureDeviceSessionClient::protocol()); })
QUOR_DEFINE_CLASS(KXNativeOpenGLVideoPreviewFrameProcessor, "KXNativeOpenGLVideoPreviewFrameProcessor")
QUOR_DEFINE_CLASS(KXNativeOpenGLVideoFrame, "KXNativeOpenGLVideoFrameProcessor_KXCapturedVideoFrame")

// MARK: - Pixel buffers over samples

plat::Ref<CVEPixelBuffer> KXPixelBufferOverCaptureSample(plat::CaptureSample* sample)
{
    if (!sample || !sample->bytes()) return nullptr;
    const int bits = plat::captureBitsPerPixel(sample->pixelFormat());
    if (bits == 0 || sample->width() <= 0 || sample->height() <= 0) return nullptr;
    const size_t width = size_t(sample->width()), height = size_t(sample->height());
    // Rounds the bits of a row up to whole bytes: 5 pixels of 16 bits need (80 + 7) / 8 = 10
    // bytes.
    const size_t rowNeeds = (width * size_t(bits) + 7) / 8;
    const size_t bytesPerRow = sample->bytesPerRow();
    // A row shorter than the width needs, or bytes that end before the last row does, would let
    // readers walk past the sample.
    if (bytesPerRow < rowNeeds) return nullptr;
    // Keeps the sum on the next line from wrapping around, which would let a huge height pass the
    // length test. The divisor is not zero, since bytesPerRow is at least rowNeeds and that is at
    // least 1.
    if (height > (SIZE_MAX - rowNeeds) / bytesPerRow) return nullptr;
    // The last row may lack its padding. For 2 pixels of 32 bits, rows of 16 bytes and 3 rows, 16
    // * 2 + 8 = 40 bytes are enough, not 48.
    if (sample->length() < bytesPerRow * (height - 1) + rowNeeds) return nullptr;
    // The buffer points into the sample's memory, so its release callback carries this reference
    // and drops it when the buffer is done with the bytes.
    plat::Ref<plat::CaptureSample> keep(sample);
    return CVEPixelBuffer::createWithBytes(width, height, sample->pixelFormat(), const_cast<uint8_t*>(sample->bytes()),
        bytesPerRow, [keep](void*) mutable { keep = nullptr; });
}

// MARK: - Native

const std::vector<uint32_t>& KXNativeVideoFrameProcessor::requestedPixelFormatTypes()
{
    // 24-bit RGB and 'yuvs' are not asked for here, though convertRows can read both.
    static const std::vector<uint32_t> types { plat::CapturePixelFormat32BGRA, plat::CapturePixelFormat32ARGB,
        plat::CapturePixelFormat32ABGR, plat::CapturePixelFormat32RGBA, plat::CapturePixelFormat422YpCbCr8 };
    return types;
}

// The output's handler holds the processor weakly, so the output needs nothing here (and the
// last reference may go on the streaming thread, inside that very handler).
KXNativeVideoFrameProcessor::~KXNativeVideoFrameProcessor() = default;

// The virtual isPreview alone separates the two native classes here, so the preview subclass needs
// no output code of its own. The inputs play no part in the choice.
plat::Ref<plat::CaptureOutput> KXNativeVideoFrameProcessor::createCaptureOutputForCaptureInputs(
    const std::vector<plat::Ref<plat::CaptureDeviceInput>>&)
{
    auto output = plat::CaptureVideoDataOutput::make();
    if (!output) return nullptr;
    if (isPreview())
        output->setAutomaticallyDropsLateFrames(true);
    else
        output->setPixelFormatTypes(requestedPixelFormatTypes());
    // The handler holds the processor weakly: a frame in flight after the processor went is
    // dropped.
    output->setFrameHandler([weak = plat::WeakRef<KXNativeVideoFrameProcessor>(this)](
                                plat::CaptureVideoDataOutput&, plat::CaptureSample& frame, plat::CaptureConnection&) {
        if (auto processor = weak.lock()) processor->captureOutputDidOutputVideoFrame(frame);
    });
    // The processor owns the output strongly. A strong processor reference in the handler would
    // close a cycle and neither would be freed.
    output_ = output;
    return output;
}

// Clears the handler first so that the output stops calling in, then forgets the output only if it
// is the current one. Abandoning an older output therefore leaves a newer one in place.
void KXNativeVideoFrameProcessor::abandonCaptureOutput(plat::CaptureOutput* output)
{
    if (auto* video = plat::objectCast<plat::CaptureVideoDataOutput>(output)) video->setFrameHandler(nullptr);
    if (output == output_.get()) output_ = nullptr;
}

void KXNativeVideoFrameProcessor::captureOutputDidOutputVideoFrame(plat::CaptureSample& sample)
{
    // The frame is built inside the callable, so no buffer is made until deliverFrame calls it.
    // The result is null when the sample is not a whole frame.
    deliverFrame([&] { return plat::Ref<KXCapturedFrame>(KXNativeVideoFrame::make(&sample)); });
}

plat::Ref<KXNativeVideoFrame> KXNativeVideoFrame::make(plat::CaptureSample* sample)
{
    plat::Ref<CVEPixelBuffer> buffer = KXPixelBufferOverCaptureSample(sample);
    if (!buffer) return nullptr;
    return plat::make<KXNativeVideoFrame>(buffer.get(), sample);
}

KXNativeVideoFrame::KXNativeVideoFrame(CVEPixelBuffer* imageBuffer, plat::CaptureSample* sample)
    : imageBuffer_(imageBuffer)
    , sample_(sample)
{
    // Without a chunky buffer of its own the frame reads the sample's bytes: they stay in use.
    if (sample_ && (!imageBuffer_ || imageBuffer_->isPlanar())) {
        sample_->incrementSampleUseCount();
        // Remembers that this frame raised the count, so that the destructor lowers it exactly
        // once and leaves counts raised by others alone.
        holdsSampleUse_ = true;
    }
}

KXNativeVideoFrame::~KXNativeVideoFrame()
{
    // The flag is set only with a sample present, and members are released after this body, so
    // sample_ is still valid here.
    if (holdsSampleUse_) sample_->decrementSampleUseCount();
}

plat::CaptureSample* KXNativeVideoFrame::sampleBuffer() const { return sample_.get(); }
plat::Object* KXNativeVideoFrame::frameRepresentation() { return imageBuffer_.get(); }
CVEPixelBuffer* KXNativeVideoFrame::imageBuffer() const { return imageBuffer_.get(); }

// MARK: - Quartz

namespace {

// Process-wide cache where -1 means not read yet. Several threads may ask at once, hence the
// atomics; two that both find -1 merely read the default twice. The format uses 64 bits so that no
// 32-bit format code can be mistaken for -1.
struct CachedDefaults {
    std::atomic<int> shouldInterpolate { -1 };
    std::atomic<int> isAlphaPremultiplied { -1 };
    std::atomic<int64_t> pixelFormatType { -1 };
};

CachedDefaults& cachedDefaults()
{
    static CachedDefaults defaults;
    return defaults;
}

bool readBoolDefault(const char* key, bool absent)
{
    // A boolean alone cannot tell a missing key from a stored NO, so the object is looked up first
    // and `absent` answers for a missing one.
    plat::Value value = plat::UserDefaults::standardUserDefaults()->objectForKey(key);
    if (value.isNull()) return absent;
    return plat::UserDefaults::standardUserDefaults()->boolForKey(key);
}

uint8_t clampByte(int value) { return uint8_t(std::clamp(value, 0, 255)); }

// One pixel into the target layout: 'BGRA' or 32-bit ARGB.
inline void storePixel(uint8_t* out, uint32_t target, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Anything other than 'BGRA' is written as ARGB, so a further target format needs its own
    // branch here as well as in pixelFormatType.
    if (target == CVEPixelFormatType32BGRA) {
        out[0] = b, out[1] = g, out[2] = r, out[3] = a;
    } else {
        out[0] = a, out[1] = r, out[2] = g, out[3] = b;
    }
}

// Video-range BT.601, as cameras deliver 4:2:2.
inline void storeYCbCr(uint8_t* out, uint32_t target, int y, int cb, int cr)
{
    // Fixed-point arithmetic with factors scaled by 256; adding 128 before the shift rounds. For y
    // 81, cb 90, cr 240: c = 19370, d = -38, e = 112, which gives red 65306 >> 8 = 255, green 2 >>
    // 8 = 0 and blue -110 >> 8 = -1, clamped to 0. Without the clamp that blue would wrap to 255.
    const int c = 298 * (y - 16), d = cb - 128, e = cr - 128;
    storePixel(out, target, clampByte((c + 409 * e + 128) >> 8), clampByte((c - 100 * d - 208 * e + 128) >> 8),
        clampByte((c + 516 * d + 128) >> 8), 255);
}

// Converts one frame of a capture format into 'BGRA' or 32-bit ARGB rows.
bool convertRows(const uint8_t* source, size_t sourceRowBytes, uint32_t sourceFormat, size_t width, size_t height,
    uint8_t* destination, size_t destinationRowBytes, uint32_t target)
{
    // Each row starts from its own stride, so padding at the end of source or destination rows is
    // skipped even when the two strides differ.
    for (size_t row = 0; row < height; ++row) {
        const uint8_t* in = source + row * sourceRowBytes;
        uint8_t* out = destination + row * destinationRowBytes;
        switch (sourceFormat) {
        case plat::CapturePixelFormat32BGRA:
            // The indexes pick r, g, b, a out of the source order. The BGRA bytes 10, 20, 30, 255
            // become 255, 30, 20, 10 in an ARGB target. Colour is not multiplied by alpha.
            for (size_t x = 0; x < width; ++x, in += 4, out += 4) storePixel(out, target, in[2], in[1], in[0], in[3]);
            break;
        case plat::CapturePixelFormat32ARGB:
            for (size_t x = 0; x < width; ++x, in += 4, out += 4) storePixel(out, target, in[1], in[2], in[3], in[0]);
            break;
        case plat::CapturePixelFormat32ABGR:
            for (size_t x = 0; x < width; ++x, in += 4, out += 4) storePixel(out, target, in[3], in[2], in[1], in[0]);
            break;
        case plat::CapturePixelFormat32RGBA:
            for (size_t x = 0; x < width; ++x, in += 4, out += 4) storePixel(out, target, in[0], in[1], in[2], in[3]);
            break;
        case plat::CapturePixelFormat24RGB:
            for (size_t x = 0; x < width; ++x, in += 3, out += 4) storePixel(out, target, in[0], in[1], in[2], 255);
            // The source has no alpha, so the pixel is made opaque.
            break;
        case plat::CapturePixelFormat422YpCbCr8: // Cb Y0 Cr Y1
        case plat::CapturePixelFormat422YpCbCr8Yuvs: { // Y0 Cb Y1 Cr
            const bool uyvy = sourceFormat == plat::CapturePixelFormat422YpCbCr8;
            // Four source bytes carry two pixels that share one Cb and Cr. In '2vuy' order 128,
            // 16, 128, 235 gives a black pixel, then a white one.
            for (size_t x = 0; x < width; x += 2, in += 4) {
                int cb = uyvy ? in[0] : in[1], y0 = uyvy ? in[1] : in[0], cr = uyvy ? in[2] : in[3],
                    y1 = uyvy ? in[3] : in[2];
                storeYCbCr(out, target, y0, cb, cr);
                out += 4;
                if (x + 1 < width) {
                    storeYCbCr(out, target, y1, cb, cr);
                    out += 4;
                }
            }
            break;
        }
        default:
            // An unknown format fails on the first row, before anything is written. The caller
            // then discards the target buffer.
            return false;
        }
    }
    return true;
}

plat::Ref<plat::Image> imageWithPixelBuffer(CVEPixelBuffer* buffer)
{
    // The mark goes on the buffer itself, before the image is made from it. For an incoming native
    // buffer, other holders of that buffer see the mark too.
    if (KXQuartzVideoFrameProcessor::isAlphaPremultiplied()) buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    return CGEImageCreateWithPixelBuffer(buffer, CVEPixelBuffer::LockReadOnly, nullptr,
        KXQuartzVideoFrameProcessor::shouldInterpolate(), plat::RenderingIntent::Default);
}

} // namespace

bool KXQuartzVideoFrameProcessor::shouldInterpolate()
{
    auto& cached = cachedDefaults().shouldInterpolate;
    int value = cached.load();
    if (value < 0) cached.store(value = readBoolDefault("_KX_ShouldInterpolate", true));
    return value != 0;
}

bool KXQuartzVideoFrameProcessor::isAlphaPremultiplied()
{
    auto& cached = cachedDefaults().isAlphaPremultiplied;
    int value = cached.load();
    if (value < 0) cached.store(value = readBoolDefault("_KX_IsAlphaPremultiplied", false));
    return value != 0;
}

// The stored setting is a switch, not a format code, so the result is one of exactly the two
// layouts that storePixel can write.
uint32_t KXQuartzVideoFrameProcessor::pixelFormatType()
{
    auto& cached = cachedDefaults().pixelFormatType;
    int64_t value = cached.load();
    if (value < 0)
        cached.store(value
            = readBoolDefault("_KX_PixelFormatType", false) ? CVEPixelFormatType32BGRA : CVEPixelFormatType32ARGB);
    return uint32_t(value);
}

// Affects later questions only; images already made keep the settings they were made with.
void KXQuartzVideoFrameProcessor::resetCachedDefaultsForTesting()
{
    cachedDefaults().shouldInterpolate = -1;
    cachedDefaults().isAlphaPremultiplied = -1;
    cachedDefaults().pixelFormatType = -1;
}

KXQuartzVideoFrameProcessor::~KXQuartzVideoFrameProcessor() = default;

const plat::Class* KXQuartzVideoFrameProcessor::preprocessingFrameProcessorClass() const
{
    return &KXNativeVideoFrameProcessor::classObject();
}

// Without this override the preview class would inherit the full native class as its source.
const plat::Class* KXQuartzVideoPreviewFrameProcessor::preprocessingFrameProcessorClass() const
{
    return &KXNativeVideoPreviewFrameProcessor::classObject();
}

// A representation that is not a pixel buffer is passed on as null, and the new frame then relies
// on the sample. Passing `this` lets the frame come back to this processor for a late decode.
plat::Ref<KXCapturedFrame> KXQuartzVideoFrameProcessor::makeFrame(KXCapturedFrame* frame)
{
    if (!frame) return nullptr;
    auto* buffer = plat::objectCast<CVEPixelBuffer>(frame->frameRepresentation());
    return plat::make<KXQuartzVideoFrame>(buffer, frame->sampleBuffer(), this);
}

plat::Ref<KXCapturedFrame> KXQuartzVideoFrameProcessor::outputFrameForPreprocessedFrame(KXCapturedFrame* frame)
{
    return makeFrame(frame);
}

void KXQuartzVideoFrameProcessor::captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
    KXCaptureDeviceSession*, KXCapturedFrame* frame, const plat::Class&)
{
    // Same wrapping as outputFrameForPreprocessedFrame, but the result is delivered instead of
    // returned. The session and the class are not consulted.
    deliverFrame([&] { return makeFrame(frame); });
}

uint64_t KXQuartzVideoFrameProcessor::decodeCount() const
{
    // A decode may be raising the count on another thread under this same mutex.
    std::lock_guard lock(const_cast<std::mutex&>(decompressionMutex_));
    return decodeCount_;
}

// Copies the source into a fresh buffer of the target format and makes an image of that. The mutex
// is held for the whole conversion, so frames of one processor wait for each other. A sample is
// required even when a pixel buffer is given, because the description is taken from it.
plat::Ref<plat::Image> KXQuartzVideoFrameProcessor::KXQuartzVideoFrameProcessor_createImageWithPixelBufferSampleBuffer(
    CVEPixelBuffer* pixelBuffer, plat::CaptureSample* sample)
{
    if (!sample) return nullptr;
    std::lock_guard lock(decompressionMutex_);
    Description description { sample->pixelFormat(), sample->width(), sample->height(), sample->bytesPerRow() };
    // A new format, size or row length makes the checks below run again.
    if (!(description == frameImageDescription_)) {
        frameImageDescription_ = description;
        hasDecompressionSession_ = false;
    }
    const uint32_t target = pixelFormatType();
    if (!hasDecompressionSession_) {
        // Once a description passes, the flag lets later frames of the same shape skip these
        // checks. A failing one leaves the flag false, so it is tested again next time.
        if (description.width <= 0 || description.height <= 0
            || plat::captureBitsPerPixel(description.pixelFormat) == 0)
            return nullptr;
        hasDecompressionSession_ = true;
    }
    // The source: the buffer's bytes when it has any and they can be locked, else the sample's
    // while it is in use.
    const uint8_t* source = nullptr;
    size_t sourceRowBytes = 0, width = 0, height = 0;
    uint32_t sourceFormat = 0;
    bool locked = false;
    // Size, stride and format all come from the source actually chosen, not from the description,
    // since a buffer may differ from its sample.
    if (pixelBuffer && !pixelBuffer->isPlanar() && pixelBuffer->dataSize() != 0
        && pixelBuffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) {
        locked = true;
        source = static_cast<const uint8_t*>(pixelBuffer->baseAddress());
        sourceRowBytes = pixelBuffer->bytesPerRow();
        width = pixelBuffer->width();
        height = pixelBuffer->height();
        // With a use count of zero the sample's bytes are not relied on. A Quartz frame that keeps
        // no pixel buffer raises the count in its constructor so that this branch works later.
        sourceFormat = pixelBuffer->pixelFormatType();
    } else if (sample->sampleUseCount() != 0) {
        // Only a whole frame is read.
        if (plat::Ref<CVEPixelBuffer> over = KXPixelBufferOverCaptureSample(sample)) {
            source = sample->bytes();
            sourceRowBytes = sample->bytesPerRow();
            width = size_t(sample->width());
            height = size_t(sample->height());
            sourceFormat = sample->pixelFormat();
        }
    }
    plat::Ref<plat::Image> image;
    if (source) {
        // Counts attempts with a readable source, including those whose conversion then fails.
        ++decodeCount_;
        plat::Ref<CVEPixelBuffer> decoded = CVEPixelBuffer::create(width, height, target);
        if (decoded && decoded->lockBaseAddress(0)) {
            bool converted = convertRows(source, sourceRowBytes, sourceFormat, width, height,
                static_cast<uint8_t*>(decoded->baseAddress()), decoded->bytesPerRow(), target);
            // Writing ends before the buffer is handed on to become an image.
            decoded->unlockBaseAddress(0);
            if (converted) {
                plat::CaptureStatistics::notePixelCopy();
                image = imageWithPixelBuffer(decoded.get());
            }
        }
    }
    // Reached on success and failure alike once the source is locked. An early return added above
    // would leave the buffer locked.
    if (locked) pixelBuffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    return image;
}

KXQuartzVideoFrame::KXQuartzVideoFrame(
    CVEPixelBuffer* imageBuffer, plat::CaptureSample* sample, KXQuartzVideoFrameProcessor* processor)
    : sample_(sample)
{
    // Tries the cheap way first. If no image results, a chunky buffer is kept for decoding; a
    // planar or missing one is not, and the sample's bytes serve instead.
    if (imageBuffer) {
        image_ = imageWithPixelBuffer(imageBuffer);
        if (!image_ && !imageBuffer->isPlanar()) pixelBuffer_ = imageBuffer;
    }
    if (!image_) {
        if (!pixelBuffer_ && sample_) {
            sample_->incrementSampleUseCount();
            holdsSampleUse_ = true;
        }
        // The processor is kept only while a decode is still to come; a frame that already has its
        // image does not hold it.
        frameProcessor_ = processor;
    }
}

KXQuartzVideoFrame::~KXQuartzVideoFrame()
{
    // Still needed when the image was never requested or no decode succeeded; image() clears the
    // flag after a success.
    if (holdsSampleUse_) sample_->decrementSampleUseCount();
}

plat::CaptureSample* KXQuartzVideoFrame::sampleBuffer() const { return sample_.get(); }

bool KXQuartzVideoFrame::isFrameProcessed() const
{
    // image() may be setting image_ on another thread.
    std::lock_guard lock(lock_);
    return image_ != nullptr;
}

plat::Image* KXQuartzVideoFrame::image()
{
    // Two threads may ask at once: one decodes, the other waits for its image.
    std::lock_guard lock(lock_);
    // A missing processor with no image means there is no way to decode, so the answer stays null.
    // Once set, image_ is not replaced, so the returned pointer is good as long as the frame
    // lives.
    if (image_ || !frameProcessor_) return image_.get();
    // The frame's lock is taken before the processor's decode mutex. The decode never asks for a
    // frame's lock, and must not, or two threads could block each other.
    image_ = frameProcessor_->KXQuartzVideoFrameProcessor_createImageWithPixelBufferSampleBuffer(
        pixelBuffer_.get(), sample_.get());
    // The sources are let go only after a success; a failed decode keeps them for the next
    // request.
    if (image_) {
        if (pixelBuffer_)
            pixelBuffer_ = nullptr;
        else if (holdsSampleUse_) {
            sample_->decrementSampleUseCount();
            // Cleared along with the decrement, or the destructor would lower the count a second
            // time.
            holdsSampleUse_ = false;
        }
        // This may drop the last reference to the processor. The decode has returned by now and
        // released its mutex.
        frameProcessor_ = nullptr;
    }
    return image_.get();
}

// May run a whole decode on the calling thread; isFrameProcessed tells beforehand whether the
// image is ready.
plat::Object* KXQuartzVideoFrame::frameRepresentation() { return image(); }

// MARK: - OpenGL

const plat::Class* KXNativeOpenGLVideoFrameProcessor::preprocessingFrameProcessorClass() const
{
    return &KXNativeVideoFrameProcessor::classObject();
}

// Names the preview twin, so that preview OpenGL frames are not built from the full native output.
const plat::Class* KXNativeOpenGLVideoPreviewFrameProcessor::preprocessingFrameProcessorClass() const
{
    return &KXNativeVideoPreviewFrameProcessor::classObject();
}

plat::Ref<KXCapturedFrame> KXNativeOpenGLVideoFrameProcessor::outputFrameForPreprocessedFrame(KXCapturedFrame* frame)
{
    if (!frame) return nullptr;
    return KXNativeOpenGLVideoFrame::make(
        plat::objectCast<CVEPixelBuffer>(frame->frameRepresentation()), frame->sampleBuffer());
}

void KXNativeOpenGLVideoFrameProcessor::captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
    KXCaptureDeviceSession*, KXCapturedFrame* frame, const plat::Class&)
{
    // Both ways in share one function, so returned and delivered frames follow the same rules.
    deliverFrame([&] { return outputFrameForPreprocessedFrame(frame); });
}

plat::Ref<KXNativeOpenGLVideoFrame> KXNativeOpenGLVideoFrame::make(
    CVEPixelBuffer* pixelBuffer, plat::CaptureSample* sample)
{
    plat::Ref<CVEPixelBuffer> buffer(pixelBuffer);
    // Only the yes or no matters here, so the detailed results are declined with null pointers. A
    // missing buffer and an unsuitable one both lead to the sample.
    if (!buffer || !CVEPixelBufferIsOpenGLCompatible(buffer.get(), nullptr, nullptr, nullptr, nullptr, nullptr)) {
        buffer = QTESampleBufferOpenGLCompatiblePixelBuffer(sample);
    }
    // A frame from make therefore has a buffer; the public constructor does not check for one.
    if (!buffer) return nullptr;
    return plat::make<KXNativeOpenGLVideoFrame>(buffer.get(), sample);
}

// Holds plain references to both objects and, unlike the native and Quartz frames, never changes
// the sample's use count.
KXNativeOpenGLVideoFrame::KXNativeOpenGLVideoFrame(CVEPixelBuffer* pixelBuffer, plat::CaptureSample* sample)
    : pixelBuffer_(pixelBuffer)
    , sample_(sample)
{
}

KXNativeOpenGLVideoFrame::~KXNativeOpenGLVideoFrame() = default;

plat::CaptureSample* KXNativeOpenGLVideoFrame::sampleBuffer() const { return sample_.get(); }
plat::Object* KXNativeOpenGLVideoFrame::frameRepresentation() { return pixelBuffer_.get(); }
CVEPixelBuffer* KXNativeOpenGLVideoFrame::pixelBuffer() const { return pixelBuffer_.get(); }
