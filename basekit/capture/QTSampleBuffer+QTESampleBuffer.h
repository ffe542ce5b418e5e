// Sample-buffer extensions QTSampleBuffer(QTESampleBuffer): a captured sample's bytes as a data
// object that keeps the sample alive, and a pixel buffer over a video sample's bytes (no copy).
//
//   if (plat::Ref<CVEPixelBuffer> frame = QTESampleBufferOpenGLCompatiblePixelBuffer(sample))
//       context->bindTextureForPixelBuffer(frame.get(), ...);
//
// Safe on any thread (samples are immutable).
#pragma once

#include "basekit/graphics/CVEPixelBuffer.h"
#include "platform/media/Capture.h"

#include <cstddef>
#include <cstdint>

// The bytes of a sample, kept alive with it: the sample is retained and its use count raised for
// the object's whole life.
class QTESampleBufferData : public plat::Object {
    QUOR_OBJECT(QTESampleBufferData, plat::Object)
public:
    explicit QTESampleBufferData(plat::CaptureSample* sampleBuffer);
    const uint8_t* bytes() const { return sampleBuffer_->bytes(); }
    size_t length() const { return sampleBuffer_->length(); }
    plat::CaptureSample* sampleBuffer() const { return sampleBuffer_.get(); }
    // Immutable: a copy is the object itself.
    plat::Ref<plat::Object> copyObject() const override;
    // A data value holding a copy of the bytes.
    plat::Value mutableCopy() const;

protected:
    ~QTESampleBufferData() override;

private:
    plat::Ref<plat::CaptureSample> sampleBuffer_;
};

// QTE_retainDataForAllSamples: a new data object over the sample's bytes (null for null).
plat::Ref<QTESampleBufferData> QTESampleBufferRetainDataForAllSamples(plat::CaptureSample* sampleBuffer);

// QTE_pixelBuffer: a pixel buffer over a video sample's bytes in the sample's format, its rows
// length ÷ height bytes long; the buffer keeps the sample (retained, use count raised) until it
// goes. Null for a sample whose use count is 0, without bytes, without a positive size, or whose
// rows would be shorter than its width needs (a short or damaged sample: reading its rows would
// run past its bytes).
plat::Ref<CVEPixelBuffer> QTESampleBufferPixelBuffer(plat::CaptureSample* sampleBuffer);

// QTE_openGLCompatiblePixelBuffer: the same, but null unless OpenGL takes the format and can
// unpack the rows: the largest of the alignments 8, 4, 2, 1 dividing the row length must cover
// the bits at the end of a row that hold no whole pixel.
plat::Ref<CVEPixelBuffer> QTESampleBufferOpenGLCompatiblePixelBuffer(plat::CaptureSample* sampleBuffer);
