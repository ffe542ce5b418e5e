// The video frame processors: one native pair that owns a capture output and two derived pairs
// that wrap its frames. Each preview class is a subclass of the class above it, fed by the
// preview twin of its source; nothing in the core activates the preview classes.
//
// | class                                 | output                    | frames of          | representation |
// |---------------------------------------|---------------------------|--------------------|----------------|
// | KXNativeVideoFrameProcessor           | video frames, see below   | (its own)          | CVEPixelBuffer |
// | KXNativeVideoPreviewFrameProcessor    | preview frames            | (its own)          | CVEPixelBuffer |
// | KXQuartzVideoFrameProcessor           | none                      | native             | plat::Image    |
// | KXQuartzVideoPreviewFrameProcessor    | none                      | native preview     | plat::Image    |
// | KXNativeOpenGLVideoFrameProcessor     | none                      | native             | CVEPixelBuffer
// (OpenGL-ready) | | KXNativeOpenGLVideoFrameProcessor...  | none                      | native preview     | as above
// |
//
// The native output asks for the pixel formats 'BGRA', 32 (ARGB), 'ABGR', 'RGBA', '2vuy' in
// that order. A native frame's pixel buffer lies over the sample's own bytes (no copy); a sample
// whose bytes are shorter than its rows claim makes no frame.
//
// Three user defaults steer the Quartz frames, each read once per process:
// "_KX_ShouldInterpolate" (absent: YES) the interpolation flag of the images;
// "_KX_IsAlphaPremultiplied" (absent: NO) marks buffers premultiplied (alpha info 1) before they
// become images; "_KX_PixelFormatType" (read as a boolean: YES 'BGRA', else 32) the format
// frames that cannot become images as they are are decoded into.
#pragma once

#include "deckcore/video/KXCaptureDeviceSession.h"
#include "deckcore/video/KXFrameProcessor.h"

#include <cstdint>
#include <mutex>

class CVEPixelBuffer;
namespace plat {
class Image;
class CaptureVideoDataOutput;
}

// MARK: Native

class KXNativeVideoFrameProcessor : public KXFrameProcessor {
    QUOR_OBJECT(KXNativeVideoFrameProcessor, KXFrameProcessor)
public:
    KXNativeVideoFrameProcessor() = default;

    plat::Ref<plat::CaptureOutput> createCaptureOutputForCaptureInputs(
        const std::vector<plat::Ref<plat::CaptureDeviceInput>>& inputs) override;
    void abandonCaptureOutput(plat::CaptureOutput* output) override;

    // What the output hands in (streaming thread): the delivery with a native frame.
    void captureOutputDidOutputVideoFrame(plat::CaptureSample& sample);

    // The pixel formats asked of the output, most wanted first.
    static const std::vector<uint32_t>& requestedPixelFormatTypes();

protected:
    ~KXNativeVideoFrameProcessor() override;
    // Preview outputs ask for no format and drop late frames.
    virtual bool isPreview() const { return false; }

private:
    plat::Ref<plat::CaptureVideoDataOutput> output_;
};

class KXNativeVideoPreviewFrameProcessor : public KXNativeVideoFrameProcessor {
    QUOR_OBJECT(KXNativeVideoPreviewFrameProcessor, KXNativeVideoFrameProcessor)
public:
    KXNativeVideoPreviewFrameProcessor() = default;

protected:
    bool isPreview() const override { return true; }
};

// A native frame: the sample and a pixel buffer over its bytes. Always processed.
class KXNativeVideoFrame : public KXCapturedFrame {
    QUOR_OBJECT(KXNativeVideoFrame, KXCapturedFrame)
public:
    // Null for a sample that is no whole frame (unknown format, no size, bytes shorter than
    // its rows claim).
    static plat::Ref<KXNativeVideoFrame> make(plat::CaptureSample* sample);
    // Over a given image buffer (null or planar: the sample's use count is raised for the
    // frame's life, so its bytes stay in use).
    KXNativeVideoFrame(CVEPixelBuffer* imageBuffer, plat::CaptureSample* sample);

    plat::CaptureSample* sampleBuffer() const override;
    bool isFrameProcessed() const override { return true; }
    plat::Object* frameRepresentation() override;
    CVEPixelBuffer* imageBuffer() const;

protected:
    ~KXNativeVideoFrame() override;

private:
    plat::Ref<CVEPixelBuffer> imageBuffer_;
    plat::Ref<plat::CaptureSample> sample_;
    bool holdsSampleUse_ = false;
};

// A pixel buffer over a sample's bytes, keeping the sample while the buffer lives; null when the
// sample's format is none of the capture formats or its bytes are shorter than its rows claim.
plat::Ref<CVEPixelBuffer> KXPixelBufferOverCaptureSample(plat::CaptureSample* sample);

// MARK: Quartz

class KXQuartzVideoFrameProcessor : public KXFrameProcessor, public KXCaptureDeviceSessionClient {
    QUOR_OBJECT(KXQuartzVideoFrameProcessor, KXFrameProcessor)
public:
    KXQuartzVideoFrameProcessor() = default;

    const plat::Class* preprocessingFrameProcessorClass() const override;
    plat::Ref<KXCapturedFrame> outputFrameForPreprocessedFrame(KXCapturedFrame* frame) override;
    void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
        KXCaptureDeviceSession* session, KXCapturedFrame* frame, const plat::Class& frameProcessorClass) override;

    // Decodes one frame into a new image: from `pixelBuffer` when given and readable, else from
    // the sample's bytes while the sample is in use; null when it cannot. Serialised per
    // processor.
    plat::Ref<plat::Image> KXQuartzVideoFrameProcessor_createImageWithPixelBufferSampleBuffer(
        CVEPixelBuffer* pixelBuffer, plat::CaptureSample* sample);

    // The cached defaults (read once per process; resetCachedDefaultsForTesting reads them again).
    static bool shouldInterpolate();
    static bool isAlphaPremultiplied();
    static uint32_t pixelFormatType();
    static void resetCachedDefaultsForTesting();

    // For tests: how many decodes ran.
    uint64_t decodeCount() const;

protected:
    ~KXQuartzVideoFrameProcessor() override;

private:
    plat::Ref<KXCapturedFrame> makeFrame(KXCapturedFrame* frame);
    std::mutex decompressionMutex_;
    // The description of the frames the decoder is set up for (format, size, row length).
    struct Description {
        uint32_t pixelFormat = 0;
        int width = 0;
        int height = 0;
        size_t bytesPerRow = 0;
        bool operator==(const Description&) const = default;
    };
    Description frameImageDescription_;
    bool hasDecompressionSession_ = false;
    uint64_t decodeCount_ = 0;
};

class KXQuartzVideoPreviewFrameProcessor : public KXQuartzVideoFrameProcessor {
    QUOR_OBJECT(KXQuartzVideoPreviewFrameProcessor, KXQuartzVideoFrameProcessor)
public:
    KXQuartzVideoPreviewFrameProcessor() = default;
    const plat::Class* preprocessingFrameProcessorClass() const override;
};

// A Quartz frame: an image made at once when the pixel buffer suits images, otherwise decoded
// on the first request (a failed decode answers null and is tried again next time). Safe to ask
// from several threads.
class KXQuartzVideoFrame : public KXCapturedFrame {
    QUOR_OBJECT(KXQuartzVideoFrame, KXCapturedFrame)
public:
    KXQuartzVideoFrame(
        CVEPixelBuffer* imageBuffer, plat::CaptureSample* sample, KXQuartzVideoFrameProcessor* processor);

    plat::CaptureSample* sampleBuffer() const override;
    bool isFrameProcessed() const override;
    plat::Object* frameRepresentation() override;
    plat::Image* image();

protected:
    ~KXQuartzVideoFrame() override;

private:
    mutable std::mutex lock_;
    plat::Ref<plat::Image> image_;
    plat::Ref<plat::CaptureSample> sample_;
    plat::Ref<CVEPixelBuffer> pixelBuffer_;
    plat::Ref<KXQuartzVideoFrameProcessor> frameProcessor_;
    bool holdsSampleUse_ = false;
};

// MARK: OpenGL

class KXNativeOpenGLVideoFrameProcessor : public KXFrameProcessor, public KXCaptureDeviceSessionClient {
    QUOR_OBJECT(KXNativeOpenGLVideoFrameProcessor, KXFrameProcessor)
public:
    KXNativeOpenGLVideoFrameProcessor() = default;

    const plat::Class* preprocessingFrameProcessorClass() const override;
    plat::Ref<KXCapturedFrame> outputFrameForPreprocessedFrame(KXCapturedFrame* frame) override;
    void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
        KXCaptureDeviceSession* session, KXCapturedFrame* frame, const plat::Class& frameProcessorClass) override;
};

class KXNativeOpenGLVideoPreviewFrameProcessor : public KXNativeOpenGLVideoFrameProcessor {
    QUOR_OBJECT(KXNativeOpenGLVideoPreviewFrameProcessor, KXNativeOpenGLVideoFrameProcessor)
public:
    KXNativeOpenGLVideoPreviewFrameProcessor() = default;
    const plat::Class* preprocessingFrameProcessorClass() const override;
};

// An OpenGL frame: a pixel buffer OpenGL can take as it is (the incoming one, else one over the
// sample's bytes when their rows suit OpenGL). Always processed.
class KXNativeOpenGLVideoFrame : public KXCapturedFrame {
    QUOR_OBJECT(KXNativeOpenGLVideoFrame, KXCapturedFrame)
public:
    // Null when neither the buffer nor the sample gives an OpenGL-ready buffer.
    static plat::Ref<KXNativeOpenGLVideoFrame> make(CVEPixelBuffer* pixelBuffer, plat::CaptureSample* sample);

    plat::CaptureSample* sampleBuffer() const override;
    bool isFrameProcessed() const override { return true; }
    plat::Object* frameRepresentation() override;
    CVEPixelBuffer* pixelBuffer() const;

    KXNativeOpenGLVideoFrame(CVEPixelBuffer* pixelBuffer, plat::CaptureSample* sample);

protected:
    ~KXNativeOpenGLVideoFrame() override;

private:
    plat::Ref<CVEPixelBuffer> pixelBuffer_;
    plat::Ref<plat::CaptureSample> sample_;
};
