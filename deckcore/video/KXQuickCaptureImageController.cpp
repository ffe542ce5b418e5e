/*
 * Takes one still picture from a camera: a request picks a device, opens a session on it, lets one
 * frame pass and answers the requester with the next one as an image. Frames enter on the
 * session's capture thread and go to the main thread with the request number read on arrival. The
 * number rises when a request starts and again when it ends, which makes late frames recognisable.
 * Picture, error and cancel end a request alike: requester cleared, number raised, session
 * deactivated and then destroyed.
 */
#include "deckcore/video/KXQuickCaptureImageController.h"

#include "basekit/capture/QTCaptureDevice+QTECaptureDevice.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "deckcore/video/KXVideoFrameProcessors.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/media/Capture.h"

#include <mutex>

const char* const KXVideoDeviceUniqueIDKey = "KXVideoDeviceUniqueIDKey";

QUOR_DEFINE_CLASS(KXQuickCaptureImageController, "KXQuickCaptureImageController",
    [](plat::Class& c) { c.adopt(KXCaptureDeviceSessionClient::protocol()); })

KXQuickCaptureImageController* KXQuickCaptureImageController::sharedQuickCaptureImageController()
{
    // Made once and kept for the life of the process.
    static KXQuickCaptureImageController* shared = plat::make<KXQuickCaptureImageController>().leak();
    return shared;
}

const plat::Class& KXQuickCaptureImageController::frameProcessorClass()
{
    return KXQuartzVideoFrameProcessor::classObject();
}

KXQuickCaptureImageController::~KXQuickCaptureImageController()
{
    // Deactivation goes through captureSession_, so it has to come before the session is let go.
    deactivateCapturingSession();
    destroyCapturingSession();
}

bool KXQuickCaptureImageController::isInputDeviceValid(plat::CaptureDevice* device)
{
    return device && device->isConnected() && !QTECaptureDeviceIsInUseByAnotherApplication(device)
        && !device->isSuspended();
}

void KXQuickCaptureImageController::updateVideoDevice()
{
    plat::Ref<plat::CaptureDevice> chosen;
    std::string preferred = plat::UserDefaults::standardUserDefaults()->stringForKey(KXVideoDeviceUniqueIDKey);
    if (!preferred.empty()) {
        plat::Ref<plat::CaptureDevice> device = plat::CaptureDevice::deviceWithUniqueID(preferred);
        if (isInputDeviceValid(device.get())) chosen = device;
    }
    if (!chosen) {
        plat::Ref<plat::CaptureDevice> device = plat::CaptureDevice::defaultInputDevice(plat::CaptureMediaTypeVideo);
        if (isInputDeviceValid(device.get())) chosen = device;
    }
    if (!chosen)
        for (auto& device : plat::CaptureDevice::inputDevices(plat::CaptureMediaTypeVideo))
            if (isInputDeviceValid(device.get())) {
                chosen = device;
                break;
            }
    // Assigned even when nothing was usable: null replaces an earlier choice, and requestImageFor
    // then refuses the request.
    videoDevice_ = chosen;
}

void KXQuickCaptureImageController::createCapturingSession()
{
    // A session already held is kept whatever videoDevice_ now says; another camera takes effect
    // only after destroyCapturingSession.
    if (captureSession_) return;
    captureSession_ = KXCaptureDeviceSession::captureDeviceSessionForDevice(videoDevice_.get());
    if (!captureSession_) return;
    // The callback holds a bare this and listens to this one session only.
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const plat::Notification& notification) { captureDeviceSessionRuntimeErrorNotification(notification); },
        KXCaptureDeviceSessionRuntimeErrorNotification, captureSession_.get());
}

void KXQuickCaptureImageController::activateCapturingSession()
{
    if (captureSession_) captureSession_->activateForClientWithFrameProcessorClass(this, frameProcessorClass());
}

void KXQuickCaptureImageController::deactivateCapturingSession()
{
    if (captureSession_) captureSession_->deactivateForClientWithFrameProcessorClass(this, frameProcessorClass());
}

void KXQuickCaptureImageController::destroyCapturingSession()
{
    if (!captureSession_) return;
    // Needs the session pointer to name the registration, so it runs before the pointer is
    // cleared.
    plat::NotificationCenter::defaultCenter().removeObserver(
        this, KXCaptureDeviceSessionRuntimeErrorNotification, captureSession_.get());
    captureSession_ = nullptr;
}

bool KXQuickCaptureImageController::requestImageFor(KXImageRequestor* requestor)
{
    QUOR_ASSERT_MAIN_THREAD("KXQuickCaptureImageController");
    // Refused before updateVideoDevice, so a second caller cannot change the camera under the
    // running request.
    if (consumer_ || !requestor) return false;
    updateVideoDevice();
    if (!videoDevice_) return false;
    createCapturingSession();
    if (!captureSession_) return false;
    // Frames are counted from here: whatever was handed over for an earlier request is ignored.
    ++requestNumber_;
    didReceiveFirstFrame_ = false;
    // Set before activation, because the error handler may run inside it and must know whom to
    // answer.
    consumer_ = requestor;
    // A camera that fails to open at once ends the request through the error, with no image.
    activateCapturingSession();
    return true;
}

void KXQuickCaptureImageController::cancelRequestFor(KXImageRequestor* requestor)
{
    // Only the pending requester can cancel; a call from another one, or after the answer, changes
    // nothing.
    if (!requestor || consumer_ != requestor) return;
    consumer_ = nullptr;
    ++requestNumber_;
    deactivateCapturingSession();
    destroyCapturingSession();
    didReceiveFirstFrame_ = false;
}

void KXQuickCaptureImageController::captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
    KXCaptureDeviceSession*, KXCapturedFrame* frame, const plat::Class&)
{
    // The reference travels in the closure and keeps the frame alive until didReceiveFrame has
    // returned.
    plat::Ref<KXCapturedFrame> kept(frame);
    uint64_t request = requestNumber_.load();
    plat::Thread::performOnMainThread(
        [kept, request] { sharedQuickCaptureImageController()->didReceiveFrame(kept.get(), request); }, false);
}

void KXQuickCaptureImageController::didReceiveFrame(KXCapturedFrame* frame, uint64_t requestNumber)
{
    // The first request runs as number 1 and its second frame raises that to 2, so a third frame
    // already queued with 1 is dropped here. The next request runs as 3.
    if (requestNumber != requestNumber_.load() || !consumer_) return;
    if (!didReceiveFirstFrame_) {
        didReceiveFirstFrame_ = true;
        return;
    }
    KXImageRequestor* requestor = consumer_;
    consumer_ = nullptr;
    ++requestNumber_;
    deactivateCapturingSession();
    destroyCapturingSession();
    plat::Ref<plat::PlatformImage> image;
    // A missing frame, or one whose representation is not a plat::Image, leaves the image null,
    // and the requester is answered with null.
    if (auto* cgImage = plat::objectCast<plat::Image>(frame ? frame->frameRepresentation() : nullptr))
        image = quorImageWithCGImage(cgImage);
    didReceiveFirstFrame_ = false;
    // Comes last, when the controller is idle again, so the requester may start a new request from
    // inside this call.
    requestor->quickCaptureImageControllerDidProduceImage(this, image.get());
}

void KXQuickCaptureImageController::captureDeviceSessionRuntimeErrorNotification(const plat::Notification&)
{
    KXImageRequestor* requestor = consumer_;
    consumer_ = nullptr;
    ++requestNumber_;
    deactivateCapturingSession();
    destroyCapturingSession();
    didReceiveFirstFrame_ = false;
    if (requestor) requestor->quickCaptureImageControllerDidProduceImage(this, nullptr);
}
