/*
 * Shows the newest camera frame on an OpenGL surface, or a placeholder while there is none. The
 * session stores each frame in currentFrame_ on its capture thread. The display link then sees
 * isNewFrameCaptured_ and triggers a draw, which takes the frame, clears the flag and binds the
 * frame as a texture. Frame and flag change together under currentFrameLock_. The main thread
 * opens and closes this path: previewing is the caller's wish, active means the view is a client,
 * and the view is active only while previewing. Deactivation comes before a frame is dropped, so
 * no late delivery brings it back.
 */
#include "deckcore/video/KXCaptureView.h"

#include "basekit/capture/QTCaptureDevice+QTECaptureDevice.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "basekit/views/NSEOpenGLTexture.h"
#include "deckcore/video/KXVideoCaptureDevicePlaceholderRenderer.h"
#include "deckcore/video/KXVideoFrameProcessors.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/gl/OpenGLContext.h"
#include "platform/gl/OpenGLPixelFormat.h"
#include "platform/media/Capture.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <epoxy/gl.h>

QUOR_DEFINE_CLASS(
    KXCaptureView, "KXCaptureView", [](plat::Class& c) { c.adopt(KXCaptureDeviceSessionClient::protocol()); })

namespace {

// A muxed device carries picture and sound in one stream, so it counts as a video source too. The
// device must not be null.
bool hasVideo(const plat::CaptureDevice* device)
{
    return device->hasMediaType(plat::CaptureMediaTypeVideo) || device->hasMediaType(plat::CaptureMediaTypeMuxed);
}

} // namespace

KXCaptureView::~KXCaptureView()
{
    if (displayLink_) {
        displayLink_->setOutputCallback(nullptr);
        displayLink_->stop();
    }
    // The observer block holds a bare `this`, so it has to leave the notification center before
    // the view's memory goes.
    observeDevices(false);
}

void KXCaptureView::lastRelease() const
{
    auto* self = const_cast<KXCaptureView*>(this);
    if (self->isPreviewing_ || self->captureDeviceSession_) {
        // The view leaves its session before it goes (a balanced retain keeps it through the
        // calls, which may reach it).
        retain();
        self->stopPreviewing();
        self->setCaptureDeviceSession(nullptr);
        release();
    }
    NSEView::lastRelease();
}

plat::Rect KXCaptureView::fittedFrameRect(plat::Rect bounds, double frameWidth, double frameHeight)
{
    // The negated comparisons catch NaN as well as zero and negative sizes, none of which give a
    // usable aspect; the whole bounds are used instead.
    if (!(frameWidth > 0) || !(frameHeight > 0)) return bounds;
    const double aspect = frameWidth / frameHeight;
    const double bx = bounds.origin.x, by = bounds.origin.y, bw = bounds.size.width, bh = bounds.size.height;
    // Bounds wider than the frame's shape get bars left and right. A 640 × 480 frame in 800 × 300
    // bounds: 300 × 4/3 = 400 is at most 800, so it is drawn 400 wide and starts 200 from the left
    // edge.
    if (bw >= bh * aspect) {
        const double width = bh * aspect;
        return { { bx + (bw - width) / 2, by }, { width, bh } };
    }
    const double height = bw / aspect;
    return { { bx, by + (bh - height) / 2 }, { bw, height } };
}

// MARK: - Session and previewing

bool KXCaptureView::KXCaptureView_hasActiveVideoDevice() const
{
    // One usable video device in the set is enough. A device that is unplugged, suspended or held
    // by another application does not count.
    if (!captureDeviceSession_) return false;
    for (auto& device : captureDeviceSession_->captureDeviceSet())
        if (hasVideo(device.get()) && device->isConnected()
            && !QTECaptureDeviceIsInUseByAnotherApplication(device.get()) && !device->isSuspended())
            return true;
    return false;
}

bool KXCaptureView::KXCaptureView_activateCaptureDeviceSession()
{
    if (!captureDeviceSession_) return isActive_;
    // A repeated call does no harm, because the session counts a client once per class.
    captureDeviceSession_->activateForClientWithFrameProcessorClass(
        this, KXNativeOpenGLVideoFrameProcessor::classObject());
    isActive_ = true;
    return isActive_;
}

void KXCaptureView::KXCaptureView_deactivateCaptureDeviceSession()
{
    // The session waits here for a delivery to this view running on another thread, and that
    // delivery takes currentFrameLock_. Calling this with the lock held could therefore deadlock.
    if (captureDeviceSession_)
        captureDeviceSession_->deactivateForClientWithFrameProcessorClass(
            this, KXNativeOpenGLVideoFrameProcessor::classObject());
    isActive_ = false;
}

void KXCaptureView::KXCaptureView_invalidateCurrentFrame()
{
    // Declared outside the locked block so that the last reference to the frame goes after the
    // lock is released, and freeing a frame never holds up the capture thread.
    plat::Ref<KXCapturedFrame> dropped;
    {
        std::lock_guard lock(currentFrameLock_);
        isNewFrameCaptured_ = false;
        dropped = std::move(currentFrame_);
        currentFrame_ = nullptr;
    }
}

void KXCaptureView::startPreviewing()
{
    QUOR_ASSERT_MAIN_THREAD("KXCaptureView");
    if (isPreviewing_) return;
    // The wish is recorded even when no device is usable now.
    // KXCaptureView_captureDeviceDidChangeState reads it later and starts capture when a device
    // comes back.
    isPreviewing_ = true;
    if (KXCaptureView_hasActiveVideoDevice() && KXCaptureView_activateCaptureDeviceSession())
        KXCaptureView_startDisplayLink();
}

void KXCaptureView::stopPreviewing()
{
    QUOR_ASSERT_MAIN_THREAD("KXCaptureView");
    if (!isPreviewing_) return;
    // A previewing view may be inactive, for instance after its camera was unplugged; then there
    // is nothing to undo. The last frame is kept, so the picture stays after the preview stops.
    if (isActive_) {
        KXCaptureView_deactivateCaptureDeviceSession();
        KXCaptureView_stopDisplayLink();
    }
    isPreviewing_ = false;
}

void KXCaptureView::observeDevices(bool observe)
{
    auto& center = plat::NotificationCenter::defaultCenter();
    // Old registrations go first in either case, so repeated calls do not stack observers and a
    // change is not handled twice.
    if (observingDevices_) {
        center.removeObserver(this, plat::CaptureDeviceAttributeDidChangeNotification);
        observingDevices_ = false;
    }
    if (!observe || !captureDeviceSession_) return;
    observingDevices_ = true;
    for (auto& device : captureDeviceSession_->captureDeviceSet()) {
        if (!hasVideo(device.get())) continue;
        center.addObserver(
            this,
            [this](const plat::Notification& notification) {
                // These three attributes are the ones KXCaptureView_hasActiveVideoDevice tests;
                // other changes cannot alter its answer.
                std::string attribute = notification.userInfo()[plat::CaptureDeviceChangedAttributeKey].asString();
                if (attribute != plat::CaptureDeviceInUseByAnotherApplicationAttribute
                    && attribute != plat::CaptureDeviceSuspendedAttribute
                    && attribute != plat::CaptureDeviceConnectedAttribute)
                    return;
                if (auto* device = plat::objectCast<plat::CaptureDevice>(notification.object()))
                    KXCaptureView_captureDeviceDidChangeState(device);
            },
            plat::CaptureDeviceAttributeDidChangeNotification, device.get());
    }
}

void KXCaptureView::setCaptureDeviceSession(KXCaptureDeviceSession* session)
{
    QUOR_ASSERT_MAIN_THREAD("KXCaptureView");
    if (session == captureDeviceSession_.get()) return;
    if (captureDeviceSession_) {
        if (isActive_)
            KXCaptureView_deactivateCaptureDeviceSession();
        else
            setNeedsDisplay(true);
        observeDevices(false);
        placeholderRenderer_ = nullptr;
        captureDeviceSession_ = nullptr;
    }
    if (session) {
        captureDeviceSession_ = session;
        // Must follow the assignment, since the devices to watch are read from
        // captureDeviceSession_. Observing starts even if no device is usable, or the view would
        // not learn that one became so.
        observeDevices(true);
        if (KXCaptureView_hasActiveVideoDevice()) {
            if (isPreviewing_) {
                if (KXCaptureView_activateCaptureDeviceSession())
                    KXCaptureView_startDisplayLink();
                else
                    KXCaptureView_stopDisplayLink();
            }
            // Leaving here skips the clean-up below, so the previous picture stays up until a new
            // frame replaces it.
            return;
        }
    }
    // Reached with no session or with no usable device. Dropping the frame makes
    // shouldDisplayOpenGLSurface false, and the redraw can then show the placeholder.
    KXCaptureView_stopDisplayLink();
    KXCaptureView_invalidateCurrentFrame();
    setNeedsDisplay(true);
}

void KXCaptureView::KXCaptureView_captureDeviceDidChangeState(plat::CaptureDevice* device)
{
    if (!captureDeviceSession_) return;
    const auto& set = captureDeviceSession_->captureDeviceSet();
    if (std::none_of(set.begin(), set.end(), [&](const auto& member) { return member.get() == device; })) return;
    // The whole set is judged, not just the changed device: if one of two cameras is unplugged and
    // the other still works, the view stays active and keeps its frame.
    if (!KXCaptureView_hasActiveVideoDevice()) {
        if (isActive_) {
            KXCaptureView_deactivateCaptureDeviceSession();
            KXCaptureView_stopDisplayLink();
        }
        KXCaptureView_invalidateCurrentFrame();
    } else if (isPreviewing_ && !isActive_ && KXCaptureView_activateCaptureDeviceSession()) {
        KXCaptureView_startDisplayLink();
    }
    setNeedsDisplay(true);
}

// MARK: - Frames

void KXCaptureView::captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
    KXCaptureDeviceSession*, KXCapturedFrame* frame, const plat::Class&)
{
    // Only the newest frame is kept. If three arrive between two refreshes, the first two are
    // replaced undrawn. The replaced frame is released after the lock, as in
    // KXCaptureView_invalidateCurrentFrame.
    plat::Ref<KXCapturedFrame> previous;
    {
        std::lock_guard lock(currentFrameLock_);
        isNewFrameCaptured_ = true;
        previous = std::move(currentFrame_);
        currentFrame_ = frame;
    }
}

plat::Ref<KXCapturedFrame> KXCaptureView::currentFrame() const
{
    // The reference is taken under the lock, so the caller's frame stays alive even if the capture
    // thread replaces it right after.
    std::lock_guard lock(currentFrameLock_);
    return currentFrame_;
}

bool KXCaptureView::shouldDisplayOpenGLSurface() const
{
    std::lock_guard lock(currentFrameLock_);
    return currentFrame_ != nullptr;
}

// MARK: - Display link

bool KXCaptureView::isDisplayLinkRunning() const { return displayLink_ && displayLink_->isRunning(); }

void KXCaptureView::KXCaptureView_startDisplayLink()
{
    // Without a window the view stays active but unlinked; viewWillMoveToWindow starts the link
    // later.
    if (!window()) return;
    if (!displayLink_) {
        displayLink_ = plat::DisplayLink::createWithScreenNumber(0);
        if (!displayLink_) return;
        // The link holds the view weakly: its thread may still run a call while the view goes.
        displayLink_->setOutputCallback([weak = plat::WeakRef<KXCaptureView>(this)](const plat::DisplayLinkTime&) {
            plat::AutoreleasePool pool;
            if (auto view = weak.lock()) view->KXCaptureView_displayFrame();
        });
    }
    KXCaptureView_updateDisplayLink();
    displayLink_->start();
}

void KXCaptureView::KXCaptureView_stopDisplayLink()
{
    if (displayLink_ && displayLink_->isRunning()) displayLink_->stop();
}

void KXCaptureView::KXCaptureView_displayFrame()
{
    // The flag is atomic, so this check on each refresh needs no lock, and a refresh without a new
    // frame costs no drawing.
    if (isNewFrameCaptured_) displayOpenGLSurface();
}

void KXCaptureView::KXCaptureView_updateDisplayLink()
{
    // Cleared before the work, so a request that comes in during the update schedules another one
    // instead of being lost.
    isDisplayLinkUpdateScheduled_ = false;
    if (!displayLink_ || !window()) return;
    if (plat::Ref<plat::Screen> screen = window()->screen())
        if (screen->screenNumber() != 0) displayLink_->setCurrentScreenNumber(screen->screenNumber());
}

void KXCaptureView::KXCaptureView_scheduleDisplayLinkUpdate()
{
    // The exchange merges requests: if three come before the main thread gets to the block, only
    // the first posts it.
    if (isDisplayLinkUpdateScheduled_.exchange(true)) return;
    plat::Thread::performOnMainThread(
        [weak = plat::WeakRef<KXCaptureView>(this)] {
            if (auto view = weak.lock()) view->KXCaptureView_updateDisplayLink();
        },
        false);
}

bool KXCaptureView::associateOpenGLContext()
{
    if (!NSEView::associateOpenGLContext()) return false;
    KXCaptureView_scheduleDisplayLinkUpdate();
    return true;
}

void KXCaptureView::updateOpenGLContext()
{
    NSEView::updateOpenGLContext();
    KXCaptureView_scheduleDisplayLinkUpdate();
}

void KXCaptureView::disassociateOpenGLContext()
{
    // The texture belongs to the context, so it is let go while the context is still attached.
    currentFrameTexture_ = nullptr;
    NSEView::disassociateOpenGLContext();
}

void KXCaptureView::viewWillMoveToWindow(plat::Window* newWindow)
{
    if (isActive_) {
        if (window() && newWindow)
            KXCaptureView_updateDisplayLink();
        else if (!newWindow)
            KXCaptureView_stopDisplayLink();
    }
    NSEView::viewWillMoveToWindow(newWindow);
    // The link starts once the view is in its window.
    if (isActive_ && !window() && newWindow)
        plat::Thread::performOnMainThread(
            [weak = plat::WeakRef<KXCaptureView>(this)] {
                // Starting is deferred because window() is still null here and
                // KXCaptureView_startDisplayLink would return at once. The view may have been
                // deactivated in the meantime, hence the second check.
                if (auto view = weak.lock())
                    if (view->isActive_) view->KXCaptureView_startDisplayLink();
            },
            false);
}

// MARK: - Drawing

plat::Ref<NSEOpenGLContext> KXCaptureView::createDefaultOpenGLContext() const
{
    // Two attribute lists, each closed by 0, with one more 0 closing the sequence: an accelerated
    // window format, then a window format without that demand.
    static constexpr uint32_t sequence[]
        = { plat::kOpenGLPFAWindow, plat::kOpenGLPFAAccelerated, 0, plat::kOpenGLPFAWindow, 0, 0 };
    plat::Ref<NSEOpenGLContext> context
        = NSEOpenGLContext::contextWithFormatAttributesSequence(sequence, NSEDefaultOpenGLContextShareCategory);
    if (context) {
        const int32_t one = 1;
        // An interval of 1 ties buffer swaps to the vertical retrace, which avoids tearing.
        context->setValues(&one, plat::kOpenGLCPSwapInterval);
    }
    return context;
}

bool KXCaptureView::drawOpenGLSurfaceRect(plat::Rect)
{
    plat::Ref<CVEPixelBuffer> buffer;
    {
        std::lock_guard lock(currentFrameLock_);
        // Flag and frame are handled under one lock. A frame arriving later sets the flag again
        // and gets its own draw. The lock ends before any OpenGL work, so drawing does not block
        // capture.
        isNewFrameCaptured_ = false;
        if (currentFrame_) buffer = plat::objectCast<CVEPixelBuffer>(currentFrame_->frameRepresentation());
    }
    if (!buffer) return false;
    plat::Ref<NSEOpenGLContext> context = openGLContext();
    currentFrameTexture_ = nullptr;
    if (!context) return false;
    plat::Ref<NSEOpenGLTexture> texture = context->bindTextureForPixelBuffer(
        buffer.get(), GL_TEXTURE_RECTANGLE_ARB, 0, true, NSEOpenGLTexturePreserveUnpackState);
    if (!texture) return false;
    currentFrameTexture_ = texture;
    const int64_t alphaInfo = buffer->attachment(kCVEPixelBufferAlphaInfoKey).asInt();
    const double width = double(buffer->width()), height = double(buffer->height());
    buffer = nullptr;

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const bool textureWasOn = glIsEnabled(GL_TEXTURE_RECTANGLE_ARB);
    if (!textureWasOn) glEnable(GL_TEXTURE_RECTANGLE_ARB);
    const bool blendWasOn = glIsEnabled(GL_BLEND);
    GLint equationRGB = 0, equationAlpha = 0, sourceRGB = 0, destinationRGB = 0, sourceAlpha = 0, destinationAlpha = 0;
    if (alphaInfo == -1) {
        // Opaque frames need no blending.
        if (blendWasOn) glDisable(GL_BLEND);
    } else {
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &equationRGB);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equationAlpha);
        glGetIntegerv(GL_BLEND_SRC_RGB, &sourceRGB);
        glGetIntegerv(GL_BLEND_DST_RGB, &destinationRGB);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &sourceAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &destinationAlpha);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // With 1 the colour is added as it is, which suits premultiplied pixels; otherwise it is
        // scaled by alpha first. Half-transparent white over black gives 0.5 either way: 0.5 × 1
        // or 1 × 0.5. Alpha uses GL_ONE, so over the cleared alpha of 1 it stays 1 (0.25 + 0.75 ×
        // 1) and the surface remains opaque.
        glBlendFuncSeparate(
            alphaInfo == 1 ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        if (!blendWasOn) glEnable(GL_BLEND);
    }
    const plat::Rect quad = fittedFrameRect(bounds(), width, height);
    const double left = quad.origin.x, bottom = quad.origin.y, right = quad.origin.x + quad.size.width,
                 top = quad.origin.y + quad.size.height;
    // The buffer's first row at the top.
    glBegin(GL_QUADS);
    // Rectangle textures are addressed in pixels, not from 0 to 1, so the corners use the buffer's
    // width and height.
    glTexCoord2d(0, 0);
    glVertex2d(left, top);
    glTexCoord2d(0, height);
    glVertex2d(left, bottom);
    glTexCoord2d(width, height);
    glVertex2d(right, bottom);
    glTexCoord2d(width, 0);
    glVertex2d(right, top);
    glEnd();
    if (alphaInfo == -1) {
        if (blendWasOn) glEnable(GL_BLEND);
    } else {
        // The context outlives this draw, so the blend settings changed above are put back for
        // whatever draws next.
        glBlendEquationSeparate(GLenum(equationRGB), GLenum(equationAlpha));
        glBlendFuncSeparate(GLenum(sourceRGB), GLenum(destinationRGB), GLenum(sourceAlpha), GLenum(destinationAlpha));
        if (!blendWasOn) glDisable(GL_BLEND);
    }
    if (!textureWasOn) glDisable(GL_TEXTURE_RECTANGLE_ARB);
    return true;
}

void KXCaptureView::drawQuartzSurfaceRect(plat::Rect rect)
{
    // Made at the first draw that needs it and kept for later ones; leaving a session drops it.
    // The first video device of the set is used, or null when there is none.
    if (!placeholderRenderer_) {
        plat::CaptureDevice* device = nullptr;
        if (captureDeviceSession_)
            for (auto& member : captureDeviceSession_->captureDeviceSet())
                if (hasVideo(member.get())) {
                    device = member.get();
                    break;
                }
        placeholderRenderer_
            = KXVideoCaptureDevicePlaceholderRenderer::placeholderRendererForVideoCaptureDevice(device);
    }
    if (placeholderRenderer_) placeholderRenderer_->drawRectWithBounds(rect, bounds());
}
