// The capture view and quick capture over the test camera: the frame's place in the view, the
// preview following the camera as it is unplugged and plugged in again, the view leaving its
// session when it goes; the still picture made from the second frame after the request, one
// request at a time, and a session error ending the request with no picture.
#include "basekit/graphics/CVEPixelBuffer.h"
#include "deckcore/video/KXCaptureDeviceSession.h"
#include "deckcore/video/KXCaptureView.h"
#include "deckcore/video/KXQuickCaptureImageController.h"
#include "deckcore/video/KXVideoFrameProcessors.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/media/Capture.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TestCamera.h"

#include <atomic>
#include <gtest/gtest.h>

namespace {

using quortest::TestCamera;

plat::Ref<plat::CaptureDevice> captureViewCamera(const std::string& name)
{
    for (auto& device : plat::CaptureDevice::inputDevices())
        if (device->localizedDisplayName() == name) return device;
    return nullptr;
}

// Waits for a state the device monitor or the streaming thread brings, looking every few
// milliseconds (a frame arriving on the streaming thread does not wake the main loop).
bool captureViewWaitFor(const std::function<bool()>& done) { return quortest::runMainWatching(done); }

class CameraTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCamera::available());
        TestCamera::reset();
        ASSERT_TRUE(captureViewWaitFor(
            [] { return captureViewCamera(TestCamera::CameraA) && captureViewCamera(TestCamera::CameraB); }));
    }
    void TearDown() override
    {
        plat::UserDefaults::standardUserDefaults()->removeObjectForKey(KXVideoDeviceUniqueIDKey);
        TestCamera::reset();
        captureViewWaitFor(
            [] { return captureViewCamera(TestCamera::CameraA) && captureViewCamera(TestCamera::CameraB); });
    }
};

// A frame of one colour as the Quartz class hands it on.
plat::Ref<KXCapturedFrame> colouredFrame(uint8_t b, uint8_t g, uint8_t r)
{
    std::vector<uint8_t> bytes(4 * 4 * 4);
    for (size_t i = 0; i < bytes.size(); i += 4) bytes[i] = b, bytes[i + 1] = g, bytes[i + 2] = r, bytes[i + 3] = 255;
    auto sample = plat::CaptureSample::makeVideo(plat::CapturePixelFormat32BGRA, 4, 4, 16, std::move(bytes), 1);
    auto processor = plat::make<KXQuartzVideoFrameProcessor>();
    return processor->outputFrameForPreprocessedFrame(KXNativeVideoFrame::make(sample.get()).get());
}

std::array<uint8_t, 4> firstPixel(plat::PlatformImage* image)
{
    auto context
        = plat::BitmapContext::create(nullptr, 4, 4, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    plat::CurrentGraphicsContextScope scope(context.get());
    image->drawInRect(*context, { { 0, 0 }, { 4, 4 } });
    const auto* pixels = static_cast<const uint8_t*>(context->data());
    return { pixels[0], pixels[1], pixels[2], pixels[3] };
}

struct Requestor : KXImageRequestor {
    void quickCaptureImageControllerDidProduceImage(KXQuickCaptureImageController*, plat::PlatformImage* image) override
    {
        images.emplace_back(image);
    }
    std::vector<plat::Ref<plat::PlatformImage>> images;
};

} // namespace

TEST(CaptureView, AFrameIsFittedIntoTheBoundsKeepingItsAspect)
{
    struct Case {
        plat::Rect bounds;
        double width, height;
        plat::Rect fitted;
    };
    const Case cases[] = {
        { { { 0, 0 }, { 400, 400 } }, 640, 480, { { 0, 50 }, { 400, 300 } } },
        { { { 10, 20 }, { 400, 100 } }, 640, 480, { { 10 + (400 - 400.0 / 3) / 2, 20 }, { 400.0 / 3, 100 } } },
        { { { 0, 0 }, { 320, 240 } }, 320, 240, { { 0, 0 }, { 320, 240 } } },
    };
    for (const auto& c : cases) {
        plat::Rect fitted = KXCaptureView::fittedFrameRect(c.bounds, c.width, c.height);
        EXPECT_NEAR(fitted.origin.x, c.fitted.origin.x, 1e-9);
        EXPECT_NEAR(fitted.origin.y, c.fitted.origin.y, 1e-9);
        EXPECT_NEAR(fitted.size.width, c.fitted.size.width, 1e-9);
        EXPECT_NEAR(fitted.size.height, c.fitted.size.height, 1e-9);
    }
}

TEST_F(CameraTest, ASessionClosesAnUnpluggedCameraAndReopensItWhenItComesBack)
{
    auto cameraA = captureViewCamera(TestCamera::CameraA);
    auto session = KXCaptureDeviceSession::captureDeviceSessionForDevice(cameraA.get());
    struct Counter : KXCaptureDeviceSessionClient {
        void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
            KXCaptureDeviceSession*, KXCapturedFrame* frame, const plat::Class&) override
        {
            if (plat::objectCast<CVEPixelBuffer>(frame->frameRepresentation())) ++frames;
        }
        std::atomic<int> frames { 0 };
    } client;
    int errors = 0;
    plat::NotificationCenter::defaultCenter().addObserver(
        &errors, [&](const plat::Notification&) { ++errors; }, KXCaptureDeviceSessionRuntimeErrorNotification,
        session.get());
    session->activateForClientWithFrameProcessorClass(&client, KXNativeVideoFrameProcessor::classObject());
    EXPECT_TRUE(cameraA->isOpen());
    ASSERT_TRUE(captureViewWaitFor([&] { return client.frames > 0; }));

    TestCamera::remove(TestCamera::CameraA);
    ASSERT_TRUE(captureViewWaitFor([&] { return !cameraA->isConnected() && !cameraA->isOpen(); }));
    EXPECT_TRUE(session->isRunning());
    TestCamera::add(TestCamera::standardDevices()[0]);
    ASSERT_TRUE(captureViewWaitFor([&] { return cameraA->isOpen(); }));
    int before = client.frames;
    ASSERT_TRUE(captureViewWaitFor([&] { return client.frames > before + 2; }));

    session->deactivateForClient(&client);
    EXPECT_FALSE(cameraA->isOpen());
    plat::NotificationCenter::defaultCenter().removeObserver(&errors);
    (void)errors;
}

TEST_F(CameraTest, ThePreviewFollowsTheCameraAndEndsWithTheView)
{
    auto cameraA = captureViewCamera(TestCamera::CameraA);
    auto session = KXCaptureDeviceSession::captureDeviceSessionForDevice(cameraA.get());
    auto view = plat::make<KXCaptureView>();
    view->setFrame({ { 0, 0 }, { 400, 400 } });
    view->setCaptureDeviceSession(session.get());
    view->startPreviewing();
    EXPECT_TRUE(view->isActive());
    EXPECT_TRUE(session->isRunning());
    ASSERT_TRUE(captureViewWaitFor([&] { return view->currentFrame() != nullptr; }));
    auto* buffer = plat::objectCast<CVEPixelBuffer>(view->currentFrame()->frameRepresentation());
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->width(), 320u);
    EXPECT_EQ(buffer->height(), 240u);

    // Unplugged: inactive, no frame (the placeholder shows); plugged in again: the preview resumes.
    TestCamera::remove(TestCamera::CameraA);
    ASSERT_TRUE(captureViewWaitFor([&] { return !view->isActive(); }));
    EXPECT_FALSE(view->currentFrame());
    EXPECT_FALSE(session->isRunning());
    TestCamera::add(TestCamera::standardDevices()[0]);
    ASSERT_TRUE(captureViewWaitFor([&] { return view->isActive() && view->currentFrame() != nullptr; }));

    // The last release ends the preview and the session's activation.
    view = nullptr;
    EXPECT_FALSE(session->isRunning());
}

TEST_F(CameraTest, QuickCaptureMakesThePictureOfTheSecondFrameAfterTheRequest)
{
    auto* controller = KXQuickCaptureImageController::sharedQuickCaptureImageController();
    Requestor first, second;
    // The preferred camera by its stable identifier.
    auto cameraB = captureViewCamera(TestCamera::CameraB);
    plat::UserDefaults::standardUserDefaults()->setStringForKey(cameraB->uniqueID(), KXVideoDeviceUniqueIDKey);
    ASSERT_TRUE(controller->requestImageFor(&first));
    EXPECT_EQ(controller->videoDevice(), cameraB.get());
    EXPECT_FALSE(controller->requestImageFor(&second)) << "one request at a time";
    // Frames handed over for an earlier request do not count; of this request's, the first is
    // dropped and the second makes the picture. Handed over here, on the main thread, before
    // any frame of the camera comes through the run loop.
    const uint64_t request = controller->requestNumber();
    controller->didReceiveFrame(colouredFrame(255, 0, 0).get(), request - 1);
    controller->didReceiveFrame(colouredFrame(0, 255, 0).get(), request);
    controller->didReceiveFrame(colouredFrame(0, 0, 255).get(), request);
    ASSERT_EQ(first.images.size(), 1u);
    ASSERT_TRUE(first.images[0]);
    auto pixel = firstPixel(first.images[0].get());
    EXPECT_EQ(pixel[2], 255) << "red, the second frame";
    EXPECT_EQ(pixel[1], 0);
    EXPECT_FALSE(controller->isRequestPending());

    // A picture from the camera itself.
    Requestor third;
    ASSERT_TRUE(controller->requestImageFor(&third));
    ASSERT_TRUE(captureViewWaitFor([&] { return !third.images.empty(); }));
    ASSERT_TRUE(third.images[0]);
    EXPECT_EQ(third.images[0]->size().width, 320);
}

TEST_F(CameraTest, ASessionErrorEndsTheRequestWithNoPicture)
{
    auto* controller = KXQuickCaptureImageController::sharedQuickCaptureImageController();
    Requestor requestor;
    ASSERT_TRUE(controller->requestImageFor(&requestor));
    auto sessions = KXCaptureDeviceSession::existingCaptureDeviceSessions();
    ASSERT_EQ(sessions.size(), 1u);
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXCaptureDeviceSessionRuntimeErrorNotification, sessions[0].get());
    ASSERT_EQ(requestor.images.size(), 1u);
    EXPECT_FALSE(requestor.images[0]);
    EXPECT_FALSE(controller->isRequestPending());
    EXPECT_FALSE(sessions[0]->isRunning());

    // The next request starts afresh.
    Requestor next;
    ASSERT_TRUE(controller->requestImageFor(&next));
    ASSERT_TRUE(captureViewWaitFor([&] { return !next.images.empty(); }));
    EXPECT_TRUE(next.images[0]);

    // With every camera held elsewhere, no request.
    TestCamera::setInUse(TestCamera::CameraA, true);
    TestCamera::setInUse(TestCamera::CameraB, true);
    ASSERT_TRUE(captureViewWaitFor([] {
        return captureViewCamera(TestCamera::CameraA)->isInUseByAnotherApplication()
            && captureViewCamera(TestCamera::CameraB)->isInUseByAnotherApplication();
    }));
    Requestor refused;
    EXPECT_FALSE(controller->requestImageFor(&refused));
}
