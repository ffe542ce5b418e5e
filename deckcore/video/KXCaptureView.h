// A view that previews a capture device session live: it receives OpenGL-ready frames on the
// capture thread, and a display link redraws its OpenGL surface once per refresh whenever a new
// frame arrived. While it has no frame it draws the camera placeholder on its Quartz surface.
// Nothing in the core makes one; programs that link the core do.
//
//   auto view = plat::make<KXCaptureView>();
//   view->setFrame({0, 0, 400, 300});
//   view->setCaptureDeviceSession(KXCaptureDeviceSession::captureDeviceSessionForDevice(camera).get());
//   view->startPreviewing();
//
// A frame is fitted into the bounds keeping its aspect (a 640 × 480 frame in a 400 × 400 view
// fills the width, with 50 points above and below), its first row at the top. Main thread only,
// but for the frames and the display link's drawing.
#pragma once

#include "basekit/views/NSEView.h"
#include "deckcore/video/KXCaptureDeviceSession.h"
#include "deckcore/video/KXVideoCaptureDevicePlaceholderRenderer.h"
#include "platform/runtime/Geometry.h"

#include <atomic>
#include <mutex>

class NSEOpenGLTexture;
namespace plat {
class CaptureDevice;
class DisplayLink;
}

class KXCaptureView : public NSEView, public KXCaptureDeviceSessionClient {
    QUOR_OBJECT(KXCaptureView, NSEView)
public:
    KXCaptureDeviceSession* captureDeviceSession() const { return captureDeviceSession_.get(); }
    void setCaptureDeviceSession(KXCaptureDeviceSession* session);

    bool isPreviewing() const { return isPreviewing_; }
    void startPreviewing();
    void stopPreviewing();
    // Whether the view is a client of its session now.
    bool isActive() const { return isActive_; }
    bool isDisplayLinkRunning() const;
    // The latest frame (any thread).
    plat::Ref<KXCapturedFrame> currentFrame() const;

    // Where a frame of that size is drawn in `bounds`: full height or full width, centred.
    static plat::Rect fittedFrameRect(plat::Rect bounds, double frameWidth, double frameHeight);

    void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
        KXCaptureDeviceSession* session, KXCapturedFrame* frame, const plat::Class& frameProcessorClass) override;

    // NSEView
    plat::Ref<NSEOpenGLContext> createDefaultOpenGLContext() const override;
    bool isOpenGLSurfaceOpaque() const override { return true; }
    bool shouldDisplayOpenGLSurface() const override;
    bool drawOpenGLSurfaceRect(plat::Rect rect) override;
    void drawQuartzSurfaceRect(plat::Rect rect) override;
    bool associateOpenGLContext() override;
    void updateOpenGLContext() override;
    void disassociateOpenGLContext() override;
    void viewWillMoveToWindow(plat::Window* window) override;

    KXCaptureView() = default;

protected:
    ~KXCaptureView() override;
    // The last release ends the preview (and the session's activation) before the view goes.
    void lastRelease() const override;

private:
    bool KXCaptureView_hasActiveVideoDevice() const;
    bool KXCaptureView_activateCaptureDeviceSession();
    void KXCaptureView_deactivateCaptureDeviceSession();
    void KXCaptureView_invalidateCurrentFrame();
    void KXCaptureView_startDisplayLink();
    void KXCaptureView_stopDisplayLink();
    void KXCaptureView_updateDisplayLink();
    void KXCaptureView_scheduleDisplayLinkUpdate();
    void KXCaptureView_displayFrame();
    void KXCaptureView_captureDeviceDidChangeState(plat::CaptureDevice* device);
    void observeDevices(bool observe);

    plat::Ref<KXCaptureDeviceSession> captureDeviceSession_;
    plat::Ref<KXVideoCaptureDevicePlaceholderRenderer> placeholderRenderer_;
    plat::Ref<plat::DisplayLink> displayLink_;
    mutable std::mutex currentFrameLock_;
    plat::Ref<KXCapturedFrame> currentFrame_;
    plat::Ref<plat::Object> currentFrameTexture_;
    bool isPreviewing_ = false;
    bool isActive_ = false;
    std::atomic<bool> isDisplayLinkUpdateScheduled_ { false };
    std::atomic<bool> isNewFrameCaptured_ { false };
    bool observingDevices_ = false;
};
