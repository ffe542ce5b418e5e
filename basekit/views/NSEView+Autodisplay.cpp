// The OpenGL context of a view: made on demand, attached to the view while passes need it,
// updated after geometry changes, and autodisplay, which starts passes by itself from a
// run-loop observer on the main thread or from a display link's thread.
#include "basekit/views/NSEView.h"
#include "basekit/views/NSEViewPrivate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/Window.h"

#include <epoxy/gl.h>

// Keeps an OpenGL context attached to the view and makes the surface redraw itself. The context is
// created on first request, attached by associateOpenGLContext() and taken off by
// disassociateOpenGLContext(), neither of which takes openGLLock_ itself; the methods here that
// replace or detach the context hold it. A geometry change only raises a flag and invalidates the
// surface. Autodisplay runs from one of two sources, chosen by autodisplayMode_, and starting one
// drops the other. The callbacks handed out hold the view weakly, so a late one finds nothing and
// returns.
void NSEView::performOnMain(void (NSEView::*method)())
{
    if (plat::Thread::isMainThread()) {
        (this->*method)();
        return;
    }
    plat::WeakRef<NSEView> weak(this);
    plat::Thread::performOnMainThread(
        [weak, method] {
            if (plat::Ref<NSEView> view = weak.lock()) (view.get()->*method)();
        },
        false);
}

plat::Ref<NSEOpenGLContext> NSEView::openGLContext()
{
    std::lock_guard lock(openGLLock_);
    if (!openGLContext_) {
        openGLContext_ = createDefaultOpenGLContext();
        coreGLContext_ = openGLContext_.get();
    }
    return openGLContext_;
}

void NSEView::setOpenGLContext(NSEOpenGLContext* context)
{
    if (context == openGLContext_.get()) return;
    std::lock_guard lock(openGLLock_);
    if (context == openGLContext_.get()) return;
    // Comes before the pointer is replaced, because disassociateOpenGLContext() deletes
    // bufferTexture_ in the old context and must still find it in openGLContext_.
    if (isOpenGLContextAssociated_) disassociateOpenGLContext();
    clipper_ = nullptr;
    textureRectangleChecked_ = storageHintChecked_ = framebufferStabilityChecked_ = false;
    if (openGLContext_ && openGLContext_->view() == this) openGLContext_->clearDrawable();
    openGLContext_ = context;
    coreGLContext_ = context;
}

bool NSEView::associateOpenGLContext()
{
    if (!window() || !openGLContext_) return isOpenGLContextAssociated_;
    openGLContext_->setView(this);
    // setView() may not take, so the result is read back; on refusal the caller gets the earlier
    // association state, not a plain false.
    if (openGLContext_->view() != this) return isOpenGLContextAssociated_;
    if ((minVideoMemory_ != 0 && openGLRendererVideoMemory() < minVideoMemory_) || !isOpenGLRendererAllowed()) {
        openGLContext_->clearDrawable();
        return isOpenGLContextAssociated_;
    }
    requestDisplayLinkUpdate();
    observeScreenProfile();
    // The address of the flag serves as the observer's identity, so disassociateOpenGLContext()
    // can remove this registration alone, and the flag keeps repeated associations from
    // registering twice.
    if (!observingGlobalFrame_) {
        plat::WeakRef<NSEView> weak(this);
        plat::NotificationCenter::defaultCenter().addObserver(
            &observingGlobalFrame_,
            [weak](const plat::Notification&) {
                if (plat::Ref<NSEView> view = weak.lock()) view->openGLSurfaceNeedsUpdate();
            },
            plat::ViewGlobalFrameDidChangeNotification, this);
        observingGlobalFrame_ = true;
    }
    isOpenGLContextAssociated_ = true;
    isOpenGLContextUpdateQueried_ = false;
    return true;
}

void NSEView::disassociateOpenGLContext()
{
    if (observingGlobalFrame_) {
        plat::NotificationCenter::defaultCenter().removeObserver(&observingGlobalFrame_);
        observingGlobalFrame_ = false;
    }
    // A texture name has meaning only in its own context, so that context is locked and made
    // current before the delete; with another one current, the name could belong to a different
    // texture.
    if (bufferTexture_ && openGLContext_) {
        if (openGLContext_->lock()) {
            plat::OpenGLContextScope scope(openGLContext_.get());
            if (scope.isCurrent()) glDeleteTextures(1, &bufferTexture_);
            openGLContext_->unlock();
        }
    }
    bufferTexture_ = 0;
    if (openGLContext_ && openGLContext_->view() == this) openGLContext_->clearDrawable();
    isOpenGLContextAssociated_ = false;
    textureRectangleChecked_ = storageHintChecked_ = framebufferStabilityChecked_ = false;
    markWholeSurfaceInvalid();
}

void NSEView::updateOpenGLContext()
{
    // An update can put the context on another renderer, so the cached extension answers are
    // dropped and asked for again when next needed.
    textureRectangleChecked_ = storageHintChecked_ = framebufferStabilityChecked_ = false;
    if (openGLContext_) openGLContext_->update();
    if (clipper_) clipper_->noteContextUpdated();
    requestDisplayLinkUpdate();
}

void NSEView::openGLSurfaceNeedsUpdate()
{
    isOpenGLContextUpdateQueried_ = true;
    markWholeSurfaceInvalid();
}

bool NSEView::lockAssociatedOpenGLContext()
{
    openGLLock_.lock();
    // On true the lock stays held, and the caller must release it with
    // unlockAssociatedOpenGLContext(); on false it has already been released.
    if (isOpenGLContextAssociated_) return true;
    openGLLock_.unlock();
    return false;
}

void NSEView::unlockAssociatedOpenGLContext() { openGLLock_.unlock(); }

void NSEView::enableOpenGLSurface()
{
    if (isOpenGLSurfaceEnabled_) return;
    if (disablesInLiveResize_ && inLiveResize()) {
        disabledDueToLiveResize_ = true;
        return;
    }
    isOpenGLSurfaceEnabled_ = true;
    // Invalidated before autodisplay starts, so that its first callback finds something to draw.
    markWholeSurfaceInvalid();
    if (window()) enableAutodisplay();
}

void NSEView::disableOpenGLSurfaceDetachingImmediately(bool detach)
{
    if (!isOpenGLSurfaceEnabled_) {
        disabledDueToLiveResize_ = false;
        return;
    }
    if (!window()) return;
    // Stopped before openGLLock_ is taken: stopping a display link waits for a callback in flight,
    // and one that wanted the lock would never finish while this thread held it.
    disableAutodisplay();
    std::lock_guard lock(openGLLock_);
    if (isOpenGLContextAssociated_ && detach) disassociateOpenGLContext();
    isOpenGLSurfaceEnabled_ = false;
}

void NSEView::setOpenGLSurfaceAutodisplayMode(uint32_t mode)
{
    if (mode == autodisplayMode_) return;
    if (window() && isOpenGLSurfaceEnabled_) {
        // disableAutodisplay() picks what to stop by autodisplayMode_, so the old source must be
        // stopped before the mode changes and the new one started after.
        disableAutodisplay();
        autodisplayMode_ = mode;
        enableAutodisplay();
    } else {
        autodisplayMode_ = mode;
    }
}

void NSEView::enableAutodisplay()
{
    plat::WeakRef<NSEView> weak(this);
    if (autodisplayMode_ == AutodisplayByDisplayLink) {
        dropObserver();
        if (!displayLink_) {
            plat::Ref<plat::Screen> screen = window() ? window()->screen() : nullptr;
            displayLink_ = plat::DisplayLink::createWithScreenNumber(screen ? screen->screenNumber() : 0);
            if (!displayLink_) return;
            // The link's thread reaches the view only while it lives.
            displayLink_->setOutputCallback([weak](const plat::DisplayLinkTime&) {
                if (plat::Ref<NSEView> view = weak.lock()) view->displayOpenGLSurfaceIfNeeded();
            });
        }
        updateDisplayLink();
        // updateDisplayLink() has just run, so a request still queued is cancelled: its block
        // expects 1, finds 0 and does nothing.
        displayLinkUpdateScheduled_ = 0;
        displayLink_->start();
    } else if (autodisplayMode_ == AutodisplayByEventLoop) {
        dropDisplayLink();
        if (!observer_) {
            observer_ = plat::make<plat::RunLoopObserver>(plat::RunLoopActivity::BeforeTimers, true,
                int64_t(openGLSurfaceAutodisplayRunLoopOrdering()), [weak](plat::RunLoopObserver*, uint32_t) {
                    if (plat::Ref<NSEView> view = weak.lock()) view->autodisplayByEventLoop();
                });
        }
        if (!observerScheduled_) {
            plat::RunLoop::main()->addObserver(observer_.get(), plat::CommonRunLoopModes);
            observerScheduled_ = true;
        }
    }
}

// The link's callback is cut before it stops (stop waits for a callback in flight, unless called
// from one), so no later frame reaches the view.
void NSEView::dropDisplayLink()
{
    if (!displayLink_) return;
    displayLink_->setOutputCallback({});
    displayLink_->stop();
    displayLink_ = nullptr;
}

// Invalidated as well as unscheduled: a run loop pass already holding the observer skips it.
void NSEView::dropObserver()
{
    if (!observer_) return;
    observer_->invalidate();
    if (observerScheduled_) plat::RunLoop::main()->removeObserver(observer_.get(), plat::CommonRunLoopModes);
    observer_ = nullptr;
    observerScheduled_ = false;
}

void NSEView::disableAutodisplay()
{
    if (autodisplayMode_ == AutodisplayByDisplayLink) {
        // Stopped but kept with its callback, so enableAutodisplay() need only start it again.
        if (displayLink_ && displayLink_->isRunning()) displayLink_->stop();
        displayLinkUpdateScheduled_ = 0;
    } else if (autodisplayMode_ == AutodisplayByEventLoop) {
        // Kept for the next start.
        if (observer_ && observerScheduled_)
            plat::RunLoop::main()->removeObserver(observer_.get(), plat::CommonRunLoopModes);
        observerScheduled_ = false;
    }
}

void NSEView::autodisplayByEventLoop()
{
    plat::Rect visible;
    // isOpenGLSurfaceValid() also fills in the visible rectangle, so it has to be evaluated first;
    // an empty one means there is nothing to show.
    if (isOpenGLSurfaceValid(&visible) || plat::rectIsEmpty(visible) || needsDisplay()) return;
    if (displayOpenGLSurfaceAsNeededPass() == DisplayFailed && isQuartzBackingEnabled_) delayedFallBackToQuartz();
}

void NSEView::requestDisplayLinkUpdate()
{
    int expected = 0;
    // Only the request that turns 0 into 1 queues a block, so ten requests before the main thread
    // gets to it cost one update.
    if (!displayLinkUpdateScheduled_.compare_exchange_strong(expected, 1)) return;
    plat::WeakRef<NSEView> weak(this);
    auto update = [weak] {
        plat::Ref<NSEView> view = weak.lock();
        if (!view) return;
        int scheduled = 1;
        if (view->displayLinkUpdateScheduled_.compare_exchange_strong(scheduled, 0)) view->updateDisplayLink();
    };
    // Even on the main thread the update waits for the run loop instead of running inside the
    // caller.
    if (plat::Thread::isMainThread())
        plat::RunLoop::main()->performBlock(update);
    else
        plat::Thread::performOnMainThread(update, false);
}

// The link follows the screen that shows the view's window.
void NSEView::updateDisplayLink()
{
    if (!displayLink_ || !window()) return;
    if (plat::Ref<plat::Screen> screen = window()->screen()) {
        if (screen->screenNumber() != 0) displayLink_->setCurrentScreenNumber(screen->screenNumber());
    }
}
