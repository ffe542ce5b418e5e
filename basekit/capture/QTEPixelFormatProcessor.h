// The pixel-format processor: a sample processor (QTESampleConsumer.h) that gives each consumer
// of a capture multisession its video frames in the pixel format it asked for.
//
// Consumers state their wishes in their options: a list of acceptable pixel formats, most wanted
// first, or only that the frame must be usable by OpenGL, by an image or by a bitmap context. For
// each source format the processor works out the fewest destination formats that serve every
// consumer (a greedy cover: a format serving several consumers first, then the better-ranked),
// converts the frame into each on the graphics card (a rectangle texture drawn once per format
// into a pixel-buffer drawable), and hands the consumers one QTEMultiformatPixelBufferSet holding
// the source frame and all its conversions. When nothing had to be converted they get the frame
// itself.
//
//   plat::Dictionary options { { QTESampleConsumerOptionsPixelFormatTypesKey,
//                                plat::Value::array({ int64_t(CVEPixelFormatType32BGRA) }) } };
//   session->addSampleConsumer(me, QTEPixelFormatProcessor::sampleProcessorClass(),
//                              QTESampleOutputIdentifier::decompressedVideo(), options, &error);
//   ...
//   void captureMultisessionDidOutputSample(..., plat::Object* sample, ...) override
//   {
//       CVEPixelBuffer* frame = QTEPixelBufferForPixelFormat(sample, { 'BGRA', 1 });
//   }
//
// Pixel-format pairs are {type, alpha information}: 1 premultiplied, -1 no alpha, 0 straight
// alpha (also a buffer without the kCVEPixelBufferAlphaInfoKey attachment). A straight-alpha
// conversion result is tagged 0, and requests and lookups for straight alpha use 0 as well.
#pragma once

#include "basekit/capture/QTESampleConsumer.h"
#include "basekit/foundation/NSEPixelFormatValue.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/views/NSEOpenGLTexture.h"
#include "basekit/views/NSEPixelBufferLink.h"
#include "basekit/views/NSEPixelBufferOpenGLDrawable.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// The keys of a consumer's options (each holds its own name).
// A number (a pixel-format type, any alpha information), a boxed pair (NSEPixelFormatValue), or
// an array of such, most wanted first. Absent or empty: the compatibility wishes below apply.
extern const char* const QTESampleConsumerOptionsPixelFormatTypesKey;
// Booleans, read only when no pixel-format types are given.
extern const char* const QTESampleConsumerOptionsOpenGLCompatibilityKey;
extern const char* const QTESampleConsumerOptionsCGImageCompatibilityKey;
extern const char* const QTESampleConsumerOptionsCGBitmapContextCompatibilityKey;

// One frame in several pixel formats: the source frame and its conversions, at most one per pair.
// Conversions arrive as pixel-buffer links and become pixel buffers when looked up or enumerated.
// Immutable once handed out (a copy is the set itself); safe to read from several threads.
class QTEMultiformatPixelBufferSet : public plat::Object {
    QUOR_OBJECT(QTEMultiformatPixelBufferSet, plat::Object)
public:
    // QTEMultiformatPixelBufferSet_initWithOriginalPixelFormat:
    static plat::Ref<QTEMultiformatPixelBufferSet> create(NSEPixelFormat originalPixelFormat);

    NSEPixelFormat originalPixelFormat() const { return original_; }
    size_t pixelFormatCount() const;
    bool containsPixelBufferForPixelFormat(NSEPixelFormat pixelFormat) const;
    // The member of that pair as a pixel buffer (borrowed), or null when the set has none or a
    // link cannot give its buffer.
    CVEPixelBuffer* pixelBufferForPixelFormat(NSEPixelFormat pixelFormat);
    // Every member as a pixel buffer; empty when a link cannot give its buffer (the enumeration
    // yields nothing then).
    std::vector<plat::Ref<CVEPixelBuffer>> pixelBuffers();
    bool isSynchronized() const;

    // QTEMultiformatPixelBufferSet_addPixelBuffer: / _addPixelBufferLink: — true when the set
    // grew (a member of the same pair leaves it unchanged).
    bool addPixelBuffer(CVEPixelBuffer* pixelBuffer);
    bool addPixelBufferLink(NSEPixelBufferLink* link);

    // The pair of a buffer: its type and its alpha information attachment (0 when absent).
    static NSEPixelFormat pixelFormatOf(const CVEPixelBuffer* pixelBuffer);

    plat::Ref<plat::Object> copyObject() const override;
    std::string description() const override;

    explicit QTEMultiformatPixelBufferSet(NSEPixelFormat originalPixelFormat)
        : original_(originalPixelFormat)
    {
    }

protected:
    ~QTEMultiformatPixelBufferSet() override = default;

private:
    struct Member {
        NSEPixelFormat pixelFormat;
        plat::Ref<CVEPixelBuffer> pixelBuffer;
        plat::Ref<NSEPixelBufferLink> link; // until it gave its buffer
    };
    mutable std::mutex lock_;
    std::vector<Member> members_;
    const NSEPixelFormat original_;
    bool isSynchronized_ = true;
};

// What a consumer of the processor received, as a pixel buffer of the pair: the set's member, or
// the frame itself when it is of that pair (compared as the set compares). Null otherwise.
CVEPixelBuffer* QTEPixelBufferForPixelFormat(plat::Object* sample, NSEPixelFormat pixelFormat);

// Destination formats for one source pair: type → alpha flags (1 no alpha, 2 straight, 4
// premultiplied; a sum for several), in the order the types were first chosen.
using QTEPixelFormatConversionMap = std::vector<std::pair<uint32_t, uint32_t>>;

class QTEPixelFormatProcessor : public QTESampleProcessor {
    QUOR_OBJECT(QTEPixelFormatProcessor, QTESampleProcessor)
public:
    enum : uint32_t { AlphaFlagNone = 1, AlphaFlagStraight = 2, AlphaFlagPremultiplied = 4 };

    // The class consumers name.
    static const QTESampleProcessorClass* sampleProcessorClass();
    static const QTESampleProcessorClass* preprocessorClass() { return nullptr; }
    static plat::Dictionary preprocessorOptions() { return {}; }

    // What the processor converts, overridable by subclasses:
    // QTEPixelFormatProcessor_convertsPixelFormat:openGLCompatibility: — whether frames of the
    // source are converted at all (default: when OpenGL takes the source type).
    virtual bool convertsPixelFormat(NSEPixelFormat source, bool openGLCompatible) const;
    // ...:toPixelFormat: — and into that destination (default: when OpenGL takes it too).
    virtual bool convertsPixelFormatToPixelFormat(
        NSEPixelFormat source, bool openGLCompatible, NSEPixelFormat destination) const;
    // convertsPixelFormat:toPixelFormat: — the same with the flag worked out from the source.
    bool convertsPixelFormatToPixelFormat(NSEPixelFormat source, NSEPixelFormat destination) const;
    // QTEPixelFormatProcessor_compatibilityPixelFormatForPixelFormat:openGLCompatibility: — the
    // format serving consumers with compatibility wishes: ('BGRA', 1) for an OpenGL-compatible
    // source, (0, 0) (none) otherwise.
    virtual NSEPixelFormat compatibilityPixelFormatForPixelFormat(NSEPixelFormat source, bool openGLCompatible) const;

    void processSample(plat::Object* sample, plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection,
        QTESampleProcessorDestination* destination, QTESampleConsumersOptions* consumersOptions) override;
    void invalidate() override { }

    // QTEPixelFormatProcessor_destinationPixelFormatsForSourcePixelFormat: — the conversions
    // for frames of the source pair under the options last seen (cached until they change);
    // null when it cannot be worked out. Public for tests.
    const QTEPixelFormatConversionMap* destinationPixelFormatsForSourcePixelFormat(NSEPixelFormat source);
    // Takes new options as processSample does (true when they changed).
    bool setConsumersOptions(QTESampleConsumersOptions* consumersOptions);

    QTEPixelFormatProcessor() = default;

protected:
    ~QTEPixelFormatProcessor() override;

private:
    bool convertPixelBuffer(CVEPixelBuffer* source, NSEPixelFormat sourceFormat, bool staticPixelFormatType,
        plat::Ref<NSEOpenGLTexture>& texture, NSEPixelFormat destination, plat::Ref<QTEMultiformatPixelBufferSet>& set);

    plat::Ref<QTESampleConsumersOptions> consumersOptions_;
    // One table per source alpha information -1, 0, 1: source type → its conversions.
    std::array<std::map<uint32_t, QTEPixelFormatConversionMap>, 3> conversionMaps_;
    plat::Ref<NSEPixelBufferOpenGLDrawable> converter_;
};
