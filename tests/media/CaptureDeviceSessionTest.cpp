// The capture device session's bookkeeping: shared sessions, needs per client and class, the last
// frame's decay, deliveries and their exceptions, deactivation while a delivery runs, and the
// frame processors between the capture output and the clients. A session of no device runs
// without a camera; tests hand frames in themselves, as the capture thread would.
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/video/KXCaptureDeviceSession.h"
#include "deckcore/video/KXVideoCaptureDevicePlaceholderRenderer.h"
#include "deckcore/video/KXVideoFrameProcessors.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Image.h"
#include "platform/media/Capture.h"
#include "platform/runtime/Exception.h"
#include "tests/support/MainLoopWaiting.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// A processor class of its own, so that a test hands frames in under it.
class TestFrameProcessor : public KXFrameProcessor {
    QUOR_OBJECT(TestFrameProcessor, KXFrameProcessor)
public:
    TestFrameProcessor() = default;
};

class TestFrame : public KXCapturedFrame {
    QUOR_OBJECT(TestFrame, KXCapturedFrame)
public:
    explicit TestFrame(int number = 0)
        : number(number)
    {
    }
    plat::CaptureSample* sampleBuffer() const override { return nullptr; }
    bool isFrameProcessed() const override { return true; }
    plat::Object* frameRepresentation() override { return nullptr; }
    int number;
};

struct RecordingClient : KXCaptureDeviceSessionClient {
    void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
        KXCaptureDeviceSession*, KXCapturedFrame* frame, const plat::Class& cls) override
    {
        std::lock_guard lock(mutex);
        frames.emplace_back(frame);
        classes.push_back(&cls);
        if (raises) throw plat::Exception("TestException", "the client fails");
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    std::mutex mutex;
    std::vector<plat::Ref<KXCapturedFrame>> frames;
    std::vector<const plat::Class*> classes;
    bool raises = false;
};

} // namespace

QUOR_DEFINE_CLASS(TestFrameProcessor, "TestFrameProcessor")
QUOR_DEFINE_CLASS(TestFrame, "TestFrame")

namespace {

const plat::Class& testClass() { return TestFrameProcessor::classObject(); }

plat::Ref<KXCaptureDeviceSession> cameralessSession()
{
    return KXCaptureDeviceSession::captureDeviceSessionForDeviceSet({});
}

// A frame of the test class as the capture thread would hand it in.
void handIn(KXCaptureDeviceSession* session, int number)
{
    auto processor = plat::make<TestFrameProcessor>();
    session->frameProcessorDidOutputFrame(processor.get(), plat::make<TestFrame>(number).get());
}

int storedNumber(KXCaptureDeviceSession* session, const plat::Class& cls = testClass())
{
    auto frame = session->frameForFrameProcessorClass(cls);
    return frame ? static_cast<TestFrame*>(frame.get())->number : -1;
}

// A video sample of solid colour in a capture format (BGRA bytes given as b, g, r, a).
plat::Ref<plat::CaptureSample> solidSample(
    uint32_t format, int width, int height, const uint8_t bgra[4], size_t cut = 0)
{
    const int bits = plat::captureBitsPerPixel(format);
    size_t rowBytes = size_t(width) * size_t(bits) / 8;
    std::vector<uint8_t> bytes(rowBytes * size_t(height));
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        if (format == plat::CapturePixelFormat32BGRA) {
            std::copy(bgra, bgra + 4, bytes.begin() + long(i));
        } else { // UYVY of a grey: Y from the green, no colour
            bytes[i] = 128, bytes[i + 1] = bgra[1], bytes[i + 2] = 128, bytes[i + 3] = bgra[1];
        }
    }
    bytes.resize(bytes.size() - cut);
    return plat::CaptureSample::makeVideo(format, width, height, rowBytes, std::move(bytes), 1000);
}

// The first pixel of an image drawn into a BGRA bitmap (b, g, r, a).
std::array<uint8_t, 4> firstPixel(plat::Image* image)
{
    auto context = plat::BitmapContext::create(
        nullptr, image->width(), image->height(), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    context->drawImage({ { 0, 0 }, { double(image->width()), double(image->height()) } }, *image);
    const auto* pixels = static_cast<const uint8_t*>(context->data());
    return { pixels[0], pixels[1], pixels[2], pixels[3] };
}

} // namespace

TEST(CaptureDeviceSession, EqualDeviceSetsShareOneSessionWhileItLives)
{
    auto first = cameralessSession();
    EXPECT_EQ(first.get(), cameralessSession().get());
    auto listed = [](KXCaptureDeviceSession* session) {
        auto sessions = KXCaptureDeviceSession::existingCaptureDeviceSessions();
        return std::find(sessions.begin(), sessions.end(), plat::Ref<KXCaptureDeviceSession>(session))
            != sessions.end();
    };
    EXPECT_TRUE(listed(first.get()));
    // Once released, the next request makes a new session.
    plat::WeakRef<KXCaptureDeviceSession> weak(first.get());
    first = nullptr;
    EXPECT_FALSE(weak.lock());
    auto second = cameralessSession();
    EXPECT_TRUE(second);
    EXPECT_TRUE(listed(second.get()));
}

TEST(CaptureDeviceSession, ClientIdentifiersKeepTheWholeAddress)
{
    // Two addresses equal in their low 32 bits.
    const void* low = reinterpret_cast<const void*>(uintptr_t(0x12345678));
    const void* high = reinterpret_cast<const void*>(uintptr_t(0x7f0012345678));
    EXPECT_EQ(KXCaptureDeviceSession::clientIdentifierForAddress(low), "0x12345678");
    EXPECT_EQ(KXCaptureDeviceSession::clientIdentifierForAddress(high), "0x7f0012345678");
}

TEST(CaptureDeviceSession, TheLargestDecayWishHolds)
{
    auto session = cameralessSession();
    struct Step {
        const char* what;
        std::function<void()> change;
        double interval;
    };
    const Step steps[] = {
        { "10 and 5",
            [&] {
                session->setFrameDecayIntervalForClientIdentifier(10, "a"),
                    session->setFrameDecayIntervalForClientIdentifier(5, "b");
            },
            10 },
        { "without the 10", [&] { session->removeFrameDecayIntervalForClientIdentifier("a"); }, 5 },
        { "none", [&] { session->removeFrameDecayIntervalForClientIdentifier("b"); }, 0 },
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(session->frameDecayInterval(), step.interval) << step.what;
    }
    EXPECT_EQ(session->frameDecayIntervalForClientIdentifier("a"), 0);
}

TEST(CaptureDeviceSession, TheLastFrameOutlivesItsClientForTheDecayInterval)
{
    auto session = cameralessSession();
    RecordingClient client;
    session->setFrameDecayIntervalForClientIdentifier(10, "client");
    session->activateForClientWithFrameProcessorClass(&client, testClass());
    EXPECT_TRUE(session->isRunning());
    handIn(session.get(), 1);
    ASSERT_EQ(client.count(), 1u);
    session->deactivateForClient(&client);
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(storedNumber(session.get()), 1) << "kept while it decays";
    // Back within the interval: the frame stays, also once the old timer would have fired.
    session->activateForClientWithFrameProcessorClass(&client, testClass());
    session->setFrameDecayIntervalForClientIdentifier(0.05, "short");
    session->removeFrameDecayIntervalForClientIdentifier("client");
    EXPECT_EQ(session->frameDecayInterval(), 0.05);
    EXPECT_EQ(storedNumber(session.get()), 1);

    // Gone once the (short) interval passed after the client left.
    session->deactivateForClient(&client);
    EXPECT_TRUE(quortest::runMainUntil([&] { return storedNumber(session.get()) == -1; }));

    // Interval 0: gone at once.
    session->removeFrameDecayIntervalForClientIdentifier("short");
    session->activateForClientWithFrameProcessorClass(&client, testClass());
    handIn(session.get(), 2);
    session->deactivateForClient(&client);
    EXPECT_EQ(storedNumber(session.get()), -1);
}

TEST(CaptureDeviceSession, ARaisingClientIsLoggedAndTheNextStillGetsTheFrame)
{
    auto session = cameralessSession();
    RecordingClient raising, next;
    raising.raises = true;
    session->activateForClientWithFrameProcessorClass(&raising, testClass());
    session->activateForClientWithFrameProcessorClass(&next, testClass());
    testing::internal::CaptureStderr();
    handIn(session.get(), 7);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Exception was raised while notifying a capture device session client. Ignored.\n"),
        std::string::npos);
    EXPECT_NE(log.find("the client fails"), std::string::npos);
    ASSERT_EQ(next.count(), 1u);
    EXPECT_EQ(static_cast<TestFrame*>(next.frames[0].get())->number, 7);
    session->deactivateForClient(&raising);
    session->deactivateForClient(&next);
}

TEST(CaptureDeviceSession, OneNeedPerClientAndClass)
{
    auto session = cameralessSession();
    RecordingClient a, b;
    // A repeated activation adds no need that a deactivation would leave behind.
    session->activateForClientWithFrameProcessorClass(&a, testClass());
    session->activateForClientWithFrameProcessorClass(&a, testClass());
    EXPECT_EQ(session->referenceCountOfFrameProcessorClass(testClass()), 1u);
    session->deactivateForClientWithFrameProcessorClass(&a, testClass());
    EXPECT_EQ(session->referenceCountOfFrameProcessorClass(testClass()), 0u);
    EXPECT_FALSE(session->isRunning());

    // Deactivating a class the client never activated leaves the other client's need alone.
    session->activateForClientWithFrameProcessorClass(&a, testClass());
    session->activateForClientWithFrameProcessorClass(&b, KXNativeVideoFrameProcessor::classObject());
    session->deactivateForClientWithFrameProcessorClass(&b, testClass());
    EXPECT_EQ(session->referenceCountOfFrameProcessorClass(testClass()), 1u);
    handIn(session.get(), 3);
    EXPECT_EQ(a.count(), 1u);
    EXPECT_EQ(b.count(), 0u);
    session->deactivateForClient(&a);
    session->deactivateForClient(&b);
    EXPECT_FALSE(session->isRunning());
}

TEST(CaptureDeviceSession, DeactivationWaitsForADeliveryOnAnotherThread)
{
    auto session = cameralessSession();
    struct BlockingClient : KXCaptureDeviceSessionClient {
        void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
            KXCaptureDeviceSession*, KXCapturedFrame*, const plat::Class&) override
        {
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            finished = true;
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false, release = false;
        std::atomic<bool> finished { false };
    } client;
    session->activateForClientWithFrameProcessorClass(&client, testClass());
    std::thread capture([&] { handIn(session.get(), 1); });
    {
        std::unique_lock lock(client.mutex);
        client.changed.wait(lock, [&] { return client.inside; });
    }
    std::thread releaser([&] {
        // Let the main thread enter the deactivation first; it must wait for us either way.
        std::this_thread::yield();
        std::lock_guard lock(client.mutex);
        client.release = true;
        client.changed.notify_all();
    });
    session->deactivateForClientWithFrameProcessorClass(&client, testClass());
    EXPECT_TRUE(client.finished) << "returned while the delivery still ran";
    capture.join();
    releaser.join();

    // From inside its own callback, on the delivering thread, a client deactivates at once.
    struct SelfRemovingClient : KXCaptureDeviceSessionClient {
        void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
            KXCaptureDeviceSession* session, KXCapturedFrame*, const plat::Class& cls) override
        {
            session->deactivateForClientWithFrameProcessorClass(this, cls);
            ++calls;
        }
        int calls = 0;
    } selfRemoving;
    session->activateForClientWithFrameProcessorClass(&selfRemoving, testClass());
    handIn(session.get(), 2);
    handIn(session.get(), 3);
    EXPECT_EQ(selfRemoving.calls, 1);
}

TEST(CaptureDeviceSession, AnActivationStartsTheProcessorChainAndDerivesFromAStoredFrame)
{
    auto session = cameralessSession();
    RecordingClient native, quartz;
    session->activateForClientWithFrameProcessorClass(&native, KXNativeVideoFrameProcessor::classObject());
    auto* processor = static_cast<KXNativeVideoFrameProcessor*>(
        session->frameProcessorOfClass(KXNativeVideoFrameProcessor::classObject()));
    ASSERT_TRUE(processor);
    const uint8_t red[4] = { 0, 0, 255, 255 };
    processor->captureOutputDidOutputVideoFrame(*solidSample(plat::CapturePixelFormat32BGRA, 8, 4, red));
    ASSERT_EQ(native.count(), 1u);
    auto* buffer = plat::objectCast<CVEPixelBuffer>(native.frames[0]->frameRepresentation());
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->pixelFormatType(), CVEPixelFormatType32BGRA);
    EXPECT_EQ(buffer->baseAddress(), native.frames[0]->sampleBuffer()->bytes()) << "the sample's own bytes";

    // The Quartz class gets its processor as a client of the native class, and a frame of its own
    // at once from the stored native frame.
    session->activateForClientWithFrameProcessorClass(&quartz, KXQuartzVideoFrameProcessor::classObject());
    EXPECT_EQ(session->referenceCountOfFrameProcessorClass(KXNativeVideoFrameProcessor::classObject()), 2u);
    auto derived = session->frameForFrameProcessorClass(KXQuartzVideoFrameProcessor::classObject());
    ASSERT_TRUE(derived);
    EXPECT_TRUE(derived->isFrameProcessed());

    // Later frames reach both classes, the derived one nested in the native delivery.
    processor->captureOutputDidOutputVideoFrame(*solidSample(plat::CapturePixelFormat32BGRA, 8, 4, red));
    EXPECT_EQ(native.count(), 2u);
    ASSERT_EQ(quartz.count(), 1u);
    auto* image = plat::objectCast<plat::Image>(quartz.frames[0]->frameRepresentation());
    ASSERT_TRUE(image);
    auto pixel = firstPixel(image);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(pixel[1], 0);

    // Samples shorter than their rows claim, or of no capture format, make no frame.
    processor->captureOutputDidOutputVideoFrame(*solidSample(plat::CapturePixelFormat32BGRA, 8, 4, red, 1));
    processor->captureOutputDidOutputVideoFrame(
        *plat::CaptureSample::makeVideo(0, 8, 4, 32, std::vector<uint8_t>(128), 5));
    EXPECT_EQ(native.count(), 2u);

    session->deactivateForClient(&quartz);
    EXPECT_FALSE(session->frameProcessorOfClass(KXQuartzVideoFrameProcessor::classObject()));
    EXPECT_EQ(session->referenceCountOfFrameProcessorClass(KXNativeVideoFrameProcessor::classObject()), 1u);
    session->deactivateForClient(&native);
    EXPECT_FALSE(session->frameProcessorOfClass(KXNativeVideoFrameProcessor::classObject()));
}

TEST(CaptureDeviceSession, QuartzFramesOfOtherFormatsAreDecodedOnceIntoTheFormatTheDefaultNames)
{
    auto* defaults = plat::UserDefaults::standardUserDefaults();
    struct Case {
        std::optional<bool> setting;
        uint32_t format;
    };
    const Case cases[] = { { true, CVEPixelFormatType32BGRA }, { false, CVEPixelFormatType32ARGB },
        { std::nullopt, CVEPixelFormatType32ARGB } };
    for (const auto& c : cases) {
        if (c.setting)
            defaults->setBoolForKey(*c.setting, "_KX_PixelFormatType");
        else
            defaults->removeObjectForKey("_KX_PixelFormatType");
        KXQuartzVideoFrameProcessor::resetCachedDefaultsForTesting();
        EXPECT_EQ(KXQuartzVideoFrameProcessor::pixelFormatType(), c.format);
    }
    defaults->removeObjectForKey("_KX_PixelFormatType");
    KXQuartzVideoFrameProcessor::resetCachedDefaultsForTesting();

    // A UYVY frame is not an image as it is: decoded when first asked for, and only once.
    auto processor = plat::make<KXQuartzVideoFrameProcessor>();
    const uint8_t grey[4] = { 0, 180, 0, 255 };
    auto sample = solidSample(plat::CapturePixelFormat422YpCbCr8, 8, 4, grey);
    auto native = KXNativeVideoFrame::make(sample.get());
    ASSERT_TRUE(native);
    auto frame = processor->outputFrameForPreprocessedFrame(native.get());
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->isFrameProcessed());
    auto* image = plat::objectCast<plat::Image>(frame->frameRepresentation());
    ASSERT_TRUE(image);
    EXPECT_TRUE(frame->isFrameProcessed());
    EXPECT_EQ(frame->frameRepresentation(), image);
    EXPECT_EQ(processor->decodeCount(), 1u);
    auto pixel = firstPixel(image);
    // Video-range luma 180 is about 191 in full range, grey.
    EXPECT_NEAR(pixel[0], 191, 2);
    EXPECT_EQ(pixel[0], pixel[1]);
    EXPECT_EQ(pixel[1], pixel[2]);
}

TEST(CameraPlaceholder, APanelOfTheTintWithTheIconAndTheLabelCentred)
{
    auto renderer = KXVideoCaptureDevicePlaceholderRenderer::placeholderRendererForVideoCaptureDevice(nullptr);
    ASSERT_TRUE(renderer);
    auto context
        = plat::BitmapContext::create(nullptr, 200, 100, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    {
        plat::CurrentGraphicsContextScope scope(context.get());
        renderer->drawRectWithBounds({}, { { 0, 0 }, { 200, 100 } });
    }
    const auto* pixels = static_cast<const uint8_t*>(context->data());
    auto at = [&](int x, int y) { return pixels + size_t(y) * context->bytesPerRow() + size_t(x) * 4; };
    // The tint, premultiplied (b, g, r, a), away from the frame, the icon and the label.
    const uint8_t* tint = at(5, 50);
    EXPECT_NEAR(tint[3], 64, 1);
    EXPECT_NEAR(tint[2], 16, 1);
    EXPECT_NEAR(tint[1], 32, 1);
    EXPECT_NEAR(tint[0], 48, 1);
    // Something lighter than the tint in the middle band (the icon above, the label below).
    int lighter = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 60; x < 140; ++x) lighter += at(x, y)[3] > 100;
    EXPECT_GT(lighter, 50);
}
