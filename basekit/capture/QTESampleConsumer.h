// The interfaces of capture sample delivery: who feeds samples into a capture multisession
// (QTECaptureMultisession.h), who turns them into another form on the way (sample processors,
// such as the pixel-format processor) and who receives them (sample consumers).
//
// A consumer names an output identifier (which capture output feeds it: the decompressed video
// or audio output of the session's devices, or an output that a factory of its own makes) and
// optionally a processor class. Consumers of one identifier and class share one output and one
// processor; they receive samples captured after they registered, and can leave at once or after
// the samples already captured have reached them.
//
//   class Preview : public plat::Object, public QTESampleConsumer {
//       void captureMultisessionDidOutputSample(QTECaptureMultisession*, plat::Object* sample,
//           QTESampleOutputIdentifier, const QTESampleProcessorClass*, plat::CaptureSample*,
//           plat::CaptureConnection*) override { show(plat::objectCast<CVEPixelBuffer>(sample)); }
//       ...
//   };
//   session->addSampleConsumer(preview, QTEPixelFormatProcessor::sampleProcessorClass(),
//                              QTESampleOutputIdentifier::decompressedVideo(), options, &error);
//
// Samples reach consumers and processors on the capture layer's delivery thread of each output,
// one sample at a time per output, with no lock held: a consumer may add or remove consumers,
// itself included, from inside its callbacks.
#pragma once

#include "platform/media/Capture.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <vector>

class CVEPixelBuffer;
class QTECaptureMultisession;
class QTECaptureSampleOutputFactory;
class QTESampleProcessor;

// Which capture output feeds a consumer: one of the two reserved outputs of a session's devices
// (decompressed video, decompressed audio), or the output a factory makes. Not retained; the
// null identifier is "none".
class QTESampleOutputIdentifier {
public:
    constexpr QTESampleOutputIdentifier() = default;
    QTESampleOutputIdentifier(QTECaptureSampleOutputFactory* factory)
        : bits_(reinterpret_cast<uintptr_t>(factory))
    {
    }
    // Video frames as pixel buffers (all bits set).
    static constexpr QTESampleOutputIdentifier decompressedVideo() { return QTESampleOutputIdentifier(~uintptr_t(0)); }
    // Sound as data (all bits set but the lowest).
    static constexpr QTESampleOutputIdentifier decompressedAudio() { return QTESampleOutputIdentifier(~uintptr_t(1)); }

    bool isDecompressedVideo() const { return bits_ == ~uintptr_t(0); }
    bool isDecompressedAudio() const { return bits_ == ~uintptr_t(1); }
    // The factory; null for the reserved outputs and for none.
    QTECaptureSampleOutputFactory* factory() const
    {
        return isDecompressedVideo() || isDecompressedAudio() ? nullptr
                                                              : reinterpret_cast<QTECaptureSampleOutputFactory*>(bits_);
    }
    uintptr_t bits() const { return bits_; }
    explicit operator bool() const { return bits_ != 0; }
    friend bool operator==(QTESampleOutputIdentifier, QTESampleOutputIdentifier) = default;

private:
    explicit constexpr QTESampleOutputIdentifier(uintptr_t bits)
        : bits_(bits)
    {
    }
    uintptr_t bits_ = 0;
};

// What a capture output sends its samples to (the root of a delivery tree).
class QTECaptureConsumer {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~QTECaptureConsumer() = default;
    // captureOutput:didOutputVideoFrame:withSampleBuffer:fromConnection:
    virtual void captureOutputDidOutputVideoFrame(plat::CaptureOutput* output, CVEPixelBuffer* videoFrame,
        plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection)
        = 0;
    // captureOutput:didOutputAudioSampleBuffer:fromConnection:
    virtual void captureOutputDidOutputAudioSampleBuffer(
        plat::CaptureOutput* output, plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection)
        = 0;
};

// Who receives samples from a multisession. Consumers are never retained: a consumer removes
// itself before it goes.
class QTESampleConsumer {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~QTESampleConsumer() = default;
    // captureMultisession:didFinishProcessingSamplesFromOutputWithIdentifier:usingProcessorOfClass:
    // The consumer's last sample has been delivered (after a removal that let the captured samples
    // through); removing it again from here frees its registration.
    virtual void captureMultisessionDidFinishProcessingSamples(QTECaptureMultisession* multisession,
        QTESampleOutputIdentifier identifier, const class QTESampleProcessorClass* processorClass)
        = 0;
    // captureMultisession:didOutputSample:fromOutputWithIdentifier:usingProcessorOfClass:withBuffer:fromConnection:
    // One sample: a pixel buffer (video), a QTESampleBufferData (sound) or what the processor
    // made of it (a QTEMultiformatPixelBufferSet or a pixel buffer), with the captured buffer it
    // came from.
    virtual void captureMultisessionDidOutputSample(QTECaptureMultisession* multisession, plat::Object* sample,
        QTESampleOutputIdentifier identifier, const class QTESampleProcessorClass* processorClass,
        plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection)
        = 0;
};

// Where a processor hands what it made of a sample.
class QTESampleProcessorDestination {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~QTESampleProcessorDestination() = default;
    // sampleProcessor:didOutputSample:withBuffer:fromConnection:
    virtual void sampleProcessorDidOutputSample(QTESampleProcessor* processor, plat::Object* sample,
        plat::CaptureSample* sampleBuffer, plat::CaptureConnection* connection)
        = 0;
};

// The option dictionaries of every consumer of a processor that has options, in the order of the
// consumers' registrations (newest first); immutable.
class QTESampleConsumersOptions : public plat::Object {
    QUOR_OBJECT(QTESampleConsumersOptions, plat::Object)
public:
    explicit QTESampleConsumersOptions(std::vector<plat::Dictionary> options)
        : options_(std::move(options))
    {
    }
    const std::vector<plat::Dictionary>& options() const { return options_; }
    size_t count() const { return options_.size(); }
    const plat::Dictionary& operator[](size_t index) const { return options_[index]; }

    bool isEqual(const plat::Object* other) const override;
    plat::Ref<plat::Object> copyObject() const override
    {
        return plat::Ref<plat::Object>(const_cast<QTESampleConsumersOptions*>(this));
    }

protected:
    ~QTESampleConsumersOptions() override = default;

private:
    const std::vector<plat::Dictionary> options_;
};

// A processor of samples, made by its class (below) for one node of a delivery tree and used on
// the delivery thread of its output, one sample at a time.
class QTESampleProcessor : public plat::Object {
    QUOR_OBJECT(QTESampleProcessor, plat::Object)
public:
    // The processor is leaving its tree.
    virtual void invalidate() = 0;
    // processSample:withBuffer:fromConnection:forDestination:withConsumersOptions:
    // Hands zero or more results to `destination`; `consumersOptions` (may be null) holds the
    // options of the consumers it serves.
    virtual void processSample(plat::Object* sample, plat::CaptureSample* sampleBuffer,
        plat::CaptureConnection* connection, QTESampleProcessorDestination* destination,
        QTESampleConsumersOptions* consumersOptions)
        = 0;

protected:
    ~QTESampleProcessor() override = default;
};

// The class side of a processor: what consumers name when they register. One object per
// processor class for the whole process (QTESampleProcessorClassOf below), so classes compare by
// address.
class QTESampleProcessorClass {
public:
    virtual ~QTESampleProcessorClass() = default;
    virtual const char* name() const = 0;
    // The class whose results this one processes (its node is the parent of this class's), or
    // null when it takes the captured samples.
    virtual const QTESampleProcessorClass* preprocessorClass() const = 0;
    // The options this class registers with as a consumer of its preprocessor.
    virtual plat::Dictionary preprocessorOptions() const = 0;
    // A new processor of the class (null when it cannot be made).
    virtual plat::Ref<QTESampleProcessor> newSampleProcessor() const = 0;
};

// The class object of processor type T, which provides
//   static const QTESampleProcessorClass* preprocessorClass();
//   static plat::Dictionary preprocessorOptions();
// and is default-constructible. Define one per class in its source file:
//   const QTESampleProcessorClass* MyProcessor::sampleProcessorClass()
//   {
//       static const QTESampleProcessorClassOf<MyProcessor> cls;
//       return &cls;
//   }
template <class T> class QTESampleProcessorClassOf final : public QTESampleProcessorClass {
public:
    const char* name() const override { return T::classObject().name().c_str(); }
    const QTESampleProcessorClass* preprocessorClass() const override { return T::preprocessorClass(); }
    plat::Dictionary preprocessorOptions() const override { return T::preprocessorOptions(); }
    plat::Ref<QTESampleProcessor> newSampleProcessor() const override { return plat::make<T>(); }
};

// An output identifier that is an object: it makes the outputs for its identifier.
class QTECaptureSampleOutputFactory {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~QTECaptureSampleOutputFactory() = default;
    // newCaptureSampleOutputWithConsumer: a new capture output that sends its samples to
    // `consumer` (null when none can be made).
    virtual plat::Ref<plat::CaptureOutput> newCaptureSampleOutputWithConsumer(QTECaptureConsumer* consumer) = 0;
    // removeConsumerFromCaptureSampleOutput: the output sends nothing more.
    virtual void removeConsumerFromCaptureSampleOutput(plat::CaptureOutput* output) = 0;
};
