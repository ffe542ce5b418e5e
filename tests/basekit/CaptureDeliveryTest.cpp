// Capture sample delivery and the multisession around it: consumers' host-time windows, leaving at
// once or after the captured samples, shared processor nodes, counted running, shared sessions,
// and pixel buffers over captured samples. Samples are made here and fed to the tree through an
// output factory of the test's own, so every step is on the test's thread.
#include "basekit/capture/QTECaptureMultisession.h"
#include "basekit/capture/QTESampleProcessorNode.h"
#include "basekit/capture/QTSampleBuffer+QTESampleBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "platform/runtime/Exception.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// An output identifier whose output the test drives by hand.
class HandFedOutputs final : public QTECaptureSampleOutputFactory {
public:
    plat::Ref<plat::CaptureOutput> newCaptureSampleOutputWithConsumer(QTECaptureConsumer* consumer) override
    {
        consumer_ = consumer;
        output_ = plat::CaptureVideoDataOutput::make();
        connection_ = plat::CaptureConnection::make(output_.get(), plat::CaptureMediaTypeVideo);
        ++outputsMade;
        return output_;
    }
    void removeConsumerFromCaptureSampleOutput(plat::CaptureOutput*) override { consumer_ = nullptr; }

    // One 4 × 2 'BGRA' frame of that host time into the tree (nothing when the tree let go).
    void send(uint64_t hostTime)
    {
        if (!consumer_) return;
        auto sample = plat::CaptureSample::makeVideo(
            CVEPixelFormatType32BGRA, 4, 2, 16, std::vector<uint8_t>(32, 0x80), hostTime);
        plat::Ref<CVEPixelBuffer> frame = QTESampleBufferPixelBuffer(sample.get());
        ASSERT_TRUE(frame);
        consumer_->captureOutputDidOutputVideoFrame(output_.get(), frame.get(), sample.get(), connection_.get());
    }
    bool attached() const { return consumer_ != nullptr; }
    plat::CaptureOutput* output() const { return output_.get(); }

    int outputsMade = 0;

private:
    QTECaptureConsumer* consumer_ = nullptr;
    plat::Ref<plat::CaptureOutput> output_;
    plat::Ref<plat::CaptureConnection> connection_;
};

// A consumer that writes down what reaches it ("sample 10", "finish") and may act on it.
class Recorder final : public plat::Object, public QTESampleConsumer {
public:
    void captureMultisessionDidOutputSample(QTECaptureMultisession*, plat::Object* sample, QTESampleOutputIdentifier,
        const QTESampleProcessorClass* processorClass, plat::CaptureSample* buffer, plat::CaptureConnection*) override
    {
        lastSample = sample;
        lastClass = processorClass;
        events.push_back("sample " + std::to_string(buffer->hostTime()));
        if (onSample) onSample(events.size());
    }
    void captureMultisessionDidFinishProcessingSamples(
        QTECaptureMultisession*, QTESampleOutputIdentifier, const QTESampleProcessorClass*) override
    {
        events.push_back("finish");
        if (onFinish) onFinish();
    }

    std::vector<std::string> events;
    std::function<void(size_t)> onSample;
    std::function<void()> onFinish;
    plat::Ref<plat::Object> lastSample;
    const QTESampleProcessorClass* lastClass = nullptr;

protected:
    ~Recorder() override = default;
};

// A processor that wraps each sample in a tag object and may act before handing it on.
class TaggingProcessor : public QTESampleProcessor {
    QUOR_OBJECT(TaggingProcessor, QTESampleProcessor)
public:
    static const QTESampleProcessorClass* sampleProcessorClass()
    {
        static const QTESampleProcessorClassOf<TaggingProcessor> cls;
        return &cls;
    }
    static const QTESampleProcessorClass* preprocessorClass() { return nullptr; }
    static plat::Dictionary preprocessorOptions() { return {}; }

    void processSample(plat::Object* sample, plat::CaptureSample* buffer, plat::CaptureConnection* connection,
        QTESampleProcessorDestination* destination, QTESampleConsumersOptions* options) override
    {
        seenOptions = options ? options->count() : 0;
        if (beforeHandingOn) beforeHandingOn();
        destination->sampleProcessorDidOutputSample(this, sample, buffer, connection);
    }
    void invalidate() override { ++invalidations; }

    static inline std::function<void()> beforeHandingOn;
    static inline size_t seenOptions = 0;
    static inline int invalidations = 0;
};
QUOR_DEFINE_CLASS(TaggingProcessor, "TestTaggingProcessor")

// A processor whose results come from TaggingProcessor's.
class AfterTaggingProcessor : public TaggingProcessor {
    QUOR_OBJECT(AfterTaggingProcessor, TaggingProcessor)
public:
    static const QTESampleProcessorClass* sampleProcessorClass()
    {
        static const QTESampleProcessorClassOf<AfterTaggingProcessor> cls;
        return &cls;
    }
    static const QTESampleProcessorClass* preprocessorClass() { return TaggingProcessor::sampleProcessorClass(); }
    static plat::Dictionary preprocessorOptions() { return { { "from", "after" } }; }
};
QUOR_DEFINE_CLASS(AfterTaggingProcessor, "TestAfterTaggingProcessor")

struct Fixture {
    // Identifiers are not retained: the factory outlives the session.
    HandFedOutputs outputs;
    QTESampleOutputIdentifier id { &outputs };
    plat::Ref<QTECaptureMultisession> session = QTECaptureMultisession::create({});
    QTESampleProcessorNode* root() const { return session->rootNodeForOutputIdentifier(id); }
};

} // namespace

TEST(CaptureDelivery, SamplesOfOneHostTimeAreCountedAndAStopAtTheSecondDeliversTwo)
{
    Fixture f;
    auto all = plat::make<Recorder>();
    auto stopping = plat::make<Recorder>();
    ASSERT_TRUE(f.session->addSampleConsumer(all.get(), nullptr, f.id, {}));
    ASSERT_TRUE(f.session->addSampleConsumer(stopping.get(), nullptr, f.id, {}));
    EXPECT_EQ(f.outputs.outputsMade, 1); // one output for both

    // Leaving from inside its own second sample: the stop is that sample, so the consumer hears
    // its finish right after it, and frees itself from there.
    std::vector<bool> answers;
    stopping->onSample = [&](size_t n) {
        if (n == 2) answers.push_back(f.session->removeSampleConsumer(stopping.get(), nullptr, f.id, false));
    };
    stopping->onFinish
        = [&] { answers.push_back(f.session->removeSampleConsumer(stopping.get(), nullptr, f.id, false)); };

    uint64_t count = 0;
    for (int i = 0; i < 3; ++i) {
        f.outputs.send(10);
        EXPECT_EQ(f.root()->lastSampleHostTimeAndCount(&count), 10u);
        EXPECT_EQ(count, uint64_t(i + 1));
    }
    EXPECT_EQ(all->events, (std::vector<std::string> { "sample 10", "sample 10", "sample 10" }));
    EXPECT_EQ(stopping->events, (std::vector<std::string> { "sample 10", "sample 10", "finish" }));
    EXPECT_EQ(answers, (std::vector<bool> { false, true }));
    EXPECT_EQ(f.root()->consumerCount(), 1u);

    // A consumer added now starts after the last sample that entered; a sample without a host
    // time reaches nobody new.
    auto late = plat::make<Recorder>();
    ASSERT_TRUE(f.session->addSampleConsumer(late.get(), nullptr, f.id, {}));
    f.outputs.send(10);
    f.outputs.send(0);
    f.outputs.send(11);
    EXPECT_EQ(late->events, (std::vector<std::string> { "sample 11" }));
    EXPECT_TRUE(f.session->removeSampleConsumer(all.get(), nullptr, f.id, false));
    EXPECT_TRUE(f.session->removeSampleConsumer(late.get(), nullptr, f.id, false));
}

TEST(CaptureDelivery, LeavingAtOnceOrAfterTheCapturedSamples)
{
    Fixture f;
    auto consumer = plat::make<Recorder>();
    const QTESampleProcessorClass* tagging = TaggingProcessor::sampleProcessorClass();

    // Without finish, a consumer not being served is gone at once and hears nothing more.
    ASSERT_TRUE(f.session->addSampleConsumer(consumer.get(), tagging, f.id, {}));
    f.outputs.send(5);
    EXPECT_TRUE(f.session->removeSampleConsumer(consumer.get(), tagging, f.id, false));
    f.outputs.send(6);
    EXPECT_EQ(consumer->events, (std::vector<std::string> { "sample 5" }));
    EXPECT_FALSE(f.outputs.attached()); // its last consumer gone, the output left the session
    EXPECT_EQ(f.session->sampleOutputForIdentifier(f.id), nullptr);
    EXPECT_TRUE(f.session->outputs().empty());

    // With finish, while a captured sample is still on its way down (it entered the tree, not
    // yet the consumer's node): NO, then that sample, the finish notice, and a removal from
    // there answers YES.
    consumer->events.clear();
    ASSERT_TRUE(f.session->addSampleConsumer(consumer.get(), tagging, f.id, {}));
    std::vector<std::string> order;
    bool removed = false;
    TaggingProcessor::beforeHandingOn = [&] {
        if (std::exchange(removed, true)) return;
        bool gone = f.session->removeSampleConsumer(consumer.get(), tagging, f.id, true);
        order.push_back(gone ? "YES" : "NO");
    };
    consumer->onSample = [&](size_t) { order.push_back("sample"); };
    consumer->onFinish = [&] {
        order.push_back("finish");
        order.push_back(f.session->removeSampleConsumer(consumer.get(), tagging, f.id, true) ? "YES" : "NO");
    };
    f.outputs.send(7);
    f.outputs.send(8);
    TaggingProcessor::beforeHandingOn = nullptr;
    EXPECT_EQ(order, (std::vector<std::string> { "NO", "sample", "finish", "YES" }));
    EXPECT_EQ(consumer->lastClass, tagging);
    // Removing what is not registered (any more) answers YES.
    EXPECT_TRUE(f.session->removeSampleConsumer(consumer.get(), tagging, f.id, true));
    EXPECT_TRUE(f.session->removeSampleConsumer(
        consumer.get(), nullptr, QTESampleOutputIdentifier::decompressedVideo(), false));
}

TEST(CaptureDelivery, ConsumersOfAClassShareItsNodeBelowItsPreprocessorsAndItsOptionsReachTheProcessor)
{
    Fixture f;
    auto a = plat::make<Recorder>(), b = plat::make<Recorder>(), c = plat::make<Recorder>();
    const QTESampleProcessorClass* tagging = TaggingProcessor::sampleProcessorClass();
    const QTESampleProcessorClass* after = AfterTaggingProcessor::sampleProcessorClass();
    ASSERT_TRUE(f.session->addSampleConsumer(a.get(), after, f.id, { { "want", 1 } }));
    ASSERT_TRUE(f.session->addSampleConsumer(b.get(), after, f.id, { { "want", 2 } }));
    ASSERT_TRUE(f.session->addSampleConsumer(c.get(), tagging, f.id, {}));

    QTESampleProcessorNode* taggingNode = f.root()->nodeForSampleProcessorClass(tagging, false);
    ASSERT_TRUE(taggingNode);
    EXPECT_EQ(f.root()->consumerCount(), 1u); // the tagging node only
    QTESampleProcessorNode* afterNode = taggingNode->nodeForSampleProcessorClass(after, false);
    ASSERT_TRUE(afterNode);
    EXPECT_EQ(afterNode->consumerCount(), 2u);
    EXPECT_EQ(taggingNode->consumerCount(), 2u); // c and the node below

    f.outputs.send(3);
    EXPECT_EQ(a->events.size(), 1u);
    EXPECT_EQ(b->events.size(), 1u);
    EXPECT_EQ(c->events.size(), 1u);
    EXPECT_EQ(a->lastClass, after);
    // Registering again with other options replaces them: still two option sets below.
    ASSERT_TRUE(f.session->addSampleConsumer(a.get(), after, f.id, { { "want", 3 } }));
    f.outputs.send(4);
    EXPECT_EQ(TaggingProcessor::seenOptions, 2u);

    // The last consumer of a class takes its node with it; the last of all, the output.
    int invalidationsBefore = TaggingProcessor::invalidations;
    EXPECT_TRUE(f.session->removeSampleConsumer(a.get(), after, f.id, false));
    EXPECT_TRUE(f.session->removeSampleConsumer(b.get(), after, f.id, false));
    EXPECT_EQ(taggingNode->nodeForSampleProcessorClass(after, false), nullptr);
    EXPECT_GT(TaggingProcessor::invalidations, invalidationsBefore);
    EXPECT_TRUE(f.outputs.attached());
    EXPECT_TRUE(f.session->removeSampleConsumer(c.get(), tagging, f.id, false));
    EXPECT_FALSE(f.outputs.attached());
}

TEST(CaptureDelivery, ProgrammingErrorsRaiseWithTheirReasons)
{
    Fixture f;
    auto consumer = plat::make<Recorder>();
    auto reasonOf = [](const std::function<void()>& body) {
        try {
            body();
        } catch (const plat::Exception& e) {
            EXPECT_EQ(e.name(), plat::InvalidArgumentException);
            return e.reason();
        }
        return std::string("no exception");
    };
    EXPECT_EQ(
        reasonOf([&] { f.session->addSampleConsumer(nullptr, nullptr, f.id, {}); }), "Sample consumer may not be nil.");
    EXPECT_EQ(reasonOf([&] { f.session->removeSampleConsumer(consumer.get(), nullptr, {}, false); }),
        "Capture sample output identifier may not be nil.");
    EXPECT_EQ(reasonOf([&] { f.session->sampleOutputForIdentifier({}); }),
        "Capture sample output identifier may not be nil.");
    EXPECT_EQ(reasonOf([&] { QTECaptureMultisession::createWithPrimaryDevice(nullptr); }),
        "Primary capture device may not be nil.");

    // Running is counted: two starts and one stop leave it running; a stop too many raises.
    f.session->startRunning();
    f.session->startRunning();
    f.session->stopRunning();
    EXPECT_TRUE(f.session->isRunning());
    f.session->stopRunning();
    EXPECT_FALSE(f.session->isRunning());
    EXPECT_EQ(reasonOf([&] { f.session->stopRunning(); }), "Capture multisession is already stopped.");
    EXPECT_EQ(f.session->runningCount(), 0u);

    // A processor hands results only as itself, with a buffer and a connection.
    ASSERT_TRUE(f.session->addSampleConsumer(consumer.get(), TaggingProcessor::sampleProcessorClass(), f.id, {}));
    QTESampleProcessorNode* node
        = f.root()->nodeForSampleProcessorClass(TaggingProcessor::sampleProcessorClass(), false);
    ASSERT_TRUE(node);
    auto stranger = plat::make<TaggingProcessor>();
    auto sample = plat::CaptureSample::makeVideo(CVEPixelFormatType32BGRA, 1, 1, 4, std::vector<uint8_t>(4), 1);
    auto connection = plat::CaptureConnection::make(f.outputs.output(), plat::CaptureMediaTypeVideo);
    EXPECT_EQ(reasonOf([&] {
        node->sampleProcessorDidOutputSample(stranger.get(), sample.get(), sample.get(), connection.get());
    }),
        "Invalid sample processor " + stranger->description() + ".");
    EXPECT_EQ(
        reasonOf([&] { node->sampleProcessorDidOutputSample(nullptr, sample.get(), sample.get(), connection.get()); }),
        "Sample processor may not be nil.");
    EXPECT_TRUE(f.session->removeSampleConsumer(consumer.get(), TaggingProcessor::sampleProcessorClass(), f.id, false));
}

TEST(CaptureMultisession, EqualDeviceSetsShareOneSessionWhileItLives)
{
    plat::Ref<QTECaptureMultisession> first = QTECaptureMultisession::sharedMultisessionForPrimaryDeviceSet({});
    plat::Ref<QTECaptureMultisession> second = QTECaptureMultisession::sharedMultisessionForPrimaryDeviceSet({});
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    auto alive = QTECaptureMultisession::sharedMultisessions();
    EXPECT_NE(std::find(alive.begin(), alive.end(), first), alive.end());
    alive.clear();

    plat::WeakRef<QTECaptureMultisession> weak(first.get());
    first = nullptr;
    second = nullptr;
    EXPECT_FALSE(weak.lock());
    EXPECT_TRUE(QTECaptureMultisession::sharedMultisessions().empty());
    // The next request makes a new one.
    EXPECT_TRUE(QTECaptureMultisession::sharedMultisessionForPrimaryDeviceSet({}));
}

TEST(CaptureSampleBuffers, PixelBuffersLieOverTheSampleAndRefuseShortOrUnalignableRows)
{
    // A whole frame: the buffer reads the sample's own bytes and keeps the sample in use.
    auto sample = plat::CaptureSample::makeVideo(CVEPixelFormatType32BGRA, 4, 2, 16, std::vector<uint8_t>(32, 7), 1);
    {
        plat::Ref<CVEPixelBuffer> buffer = QTESampleBufferPixelBuffer(sample.get());
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->baseAddress(), sample->bytes());
        EXPECT_EQ(buffer->bytesPerRow(), 16u);
        EXPECT_EQ(sample->sampleUseCount(), 2);
        plat::Ref<QTESampleBufferData> data = QTESampleBufferRetainDataForAllSamples(sample.get());
        EXPECT_EQ(data->length(), 32u);
        EXPECT_EQ(sample->sampleUseCount(), 3);
    }
    EXPECT_EQ(sample->sampleUseCount(), 1);

    struct Case {
        const char* what;
        uint32_t format;
        int width, height;
        size_t length;
        bool pixelBuffer, openGL;
    };
    const Case cases[] = {
        // A sample shorter than it claims: length ÷ height gives rows shorter than the width needs.
        { "short BGRA", CVEPixelFormatType32BGRA, 4, 2, 30, false, false },
        { "short 2vuy", CVEPixelFormatType422YpCbCr8, 4, 2, 12, false, false },
        // A whole frame of a type OpenGL does not take here.
        { "whole 2vuy", CVEPixelFormatType422YpCbCr8, 4, 2, 16, true, false },
        // 24-bit rows of 5 pixels in 15 bytes: the 1-byte alignment covers no partial pixel.
        { "24RGB odd rows", CVEPixelFormatType24RGB, 5, 2, 30, true, true },
        // 16-byte rows: 8 bits at the end hold no whole pixel, within the 8-byte alignment.
        { "24RGB padded rows", CVEPixelFormatType24RGB, 5, 2, 32, true, true },
        // 17-byte rows: 16 bits at the end, and only the 1-byte alignment divides the rows.
        { "24RGB unalignable rows", CVEPixelFormatType24RGB, 5, 2, 34, true, false },
        { "empty", CVEPixelFormatType32BGRA, 4, 2, 0, false, false },
        { "no height", CVEPixelFormatType32BGRA, 4, 0, 32, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = plat::CaptureSample::makeVideo(c.format, c.width, c.height, c.height ? c.length / size_t(c.height) : 0,
            std::vector<uint8_t>(c.length, 1), 1);
        EXPECT_EQ(bool(QTESampleBufferPixelBuffer(s.get())), c.pixelBuffer);
        EXPECT_EQ(bool(QTESampleBufferOpenGLCompatiblePixelBuffer(s.get())), c.openGL);
    }
    // A sample no longer in use gives none.
    sample->decrementSampleUseCount();
    EXPECT_FALSE(QTESampleBufferPixelBuffer(sample.get()));
}
