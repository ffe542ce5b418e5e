// Takes one still picture from a camera for whoever asks: it picks a usable video device, runs a
// capture device session for images, waits for the second frame after the request (the first is
// dropped), turns it into an image, stops capturing and hands the image over. One request runs
// at a time. Main thread only; the picture arrives on the main thread.
//
//   class Inspector : public KXImageRequestor {
//       void quickCaptureImageControllerDidProduceImage(KXQuickCaptureImageController*, plat::PlatformImage* image)
//       override;
//   };
//   if (!KXQuickCaptureImageController::sharedQuickCaptureImageController()->requestImageFor(&inspector)) ...
//
// The preferred camera is the one whose unique identifier the user default
// "KXVideoDeviceUniqueIDKey" holds (plat::CaptureDevice::uniqueID, stable across runs), when it
// is usable; else the default video device, else the first usable one.
#pragma once

#include "deckcore/video/KXCaptureDeviceSession.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <atomic>
#include <cstdint>

namespace plat {
class CaptureDevice;
class Notification;
class PlatformImage;
}
class KXQuickCaptureImageController;

extern const char* const KXVideoDeviceUniqueIDKey;

class KXImageRequestor {
public:
    virtual ~KXImageRequestor() = default;
    // The picture, or null when none could be taken (main thread).
    virtual void quickCaptureImageControllerDidProduceImage(
        KXQuickCaptureImageController* controller, plat::PlatformImage* image)
        = 0;
};

class KXQuickCaptureImageController : public plat::Object, public KXCaptureDeviceSessionClient {
    QUOR_OBJECT(KXQuickCaptureImageController, plat::Object)
public:
    // The one controller of the process.
    static KXQuickCaptureImageController* sharedQuickCaptureImageController();
    static const plat::Class& frameProcessorClass();

    // True when the request was taken; false while one is pending (that one goes on), for no
    // requester, or when no usable camera or no session can be had. The requester is not retained:
    // it stays until it is answered or calls cancelRequestFor.
    bool requestImageFor(KXImageRequestor* requestor);
    // Forgets a pending requester that goes away; capturing stops.
    void cancelRequestFor(KXImageRequestor* requestor);
    plat::CaptureDevice* videoDevice() const { return videoDevice_.get(); }
    bool isRequestPending() const { return consumer_ != nullptr; }
    // The number of the running request (or of the last one): frames handed over for another
    // number are ignored.
    uint64_t requestNumber() const { return requestNumber_.load(); }

    // The building blocks.
    void updateVideoDevice();
    static bool isInputDeviceValid(plat::CaptureDevice* device);
    void createCapturingSession();
    void activateCapturingSession();
    void deactivateCapturingSession();
    void destroyCapturingSession();
    void didReceiveFrame(KXCapturedFrame* frame, uint64_t requestNumber);
    void captureDeviceSessionRuntimeErrorNotification(const plat::Notification& notification);

    void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
        KXCaptureDeviceSession* session, KXCapturedFrame* frame, const plat::Class& frameProcessorClass) override;

    KXQuickCaptureImageController() = default;

protected:
    ~KXQuickCaptureImageController() override;

private:
    plat::Ref<KXCaptureDeviceSession> captureSession_;
    KXImageRequestor* consumer_ = nullptr;
    plat::Ref<plat::CaptureDevice> videoDevice_;
    // Frames counted for the running request only: each request gets a number of its own, and
    // frames handed over for an earlier one are ignored.
    std::atomic<uint64_t> requestNumber_ { 0 };
    bool didReceiveFirstFrame_ = false;
};
