// Which renderers a view's OpenGL surface may use, the fall-back to Quartz drawing when it
// cannot, live resize, the display's colour profile, and what the view does when shown or moved
// between windows.
#include "basekit/views/NSEView.h"
#include "basekit/views/NSEViewPrivate.h"
#include "basekit/views/NSWindow+NSEWindowPartial.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

namespace {

using RendererLists = std::map<std::string, std::set<std::string>>;

bool contains(const RendererLists& lists, const std::string& vendor, const std::string& name)
{
    auto it = lists.find(vendor);
    return it != lists.end() && it->second.count(name);
}

// Moves `name` one step: out of `from` when it is there, else into `to`.
void moveOneStep(RendererLists& from, RendererLists& to, const std::string& name, const std::string& vendor)
{
    auto it = from.find(vendor);
    if (it != from.end() && it->second.count(name)) {
        it->second.erase(name);
        // An emptied vendor entry has to go, because rendererAllowedLocked tests allowed_.empty().
        // A vendor left behind with no names would still make the allow list count as in use and
        // refuse every renderer.
        if (it->second.empty()) from.erase(it);
        return;
    }
    // Taking a renderer from one list to the other needs two calls. If "R" is disallowed, the
    // first allowOpenGLRenderer erases it from disallowed_, and the second puts it into allowed_,
    // after which renderers outside that list are refused.
    to[vendor].insert(name);
}

} // namespace

// A non-empty allow list decides alone and the disallow list is not consulted. With no allow list,
// whatever is not disallowed passes. The caller holds openGLLock_.
bool NSEView::rendererAllowedLocked(const plat::OpenGLRendererInfo& info) const
{
    if (!allowed_.empty()) return contains(allowed_, info.vendor, info.renderer);
    return !contains(disallowed_, info.vendor, info.renderer);
}

void NSEView::allowOpenGLRenderer(const std::string& name, const std::string& vendor)
{
    {
        std::lock_guard lock(openGLLock_);
        moveOneStep(disallowed_, allowed_, name, vendor);
    }
    recheckRendererAfterListChange();
}

void NSEView::disallowOpenGLRenderer(const std::string& name, const std::string& vendor)
{
    {
        std::lock_guard lock(openGLLock_);
        moveOneStep(allowed_, disallowed_, name, vendor);
    }
    recheckRendererAfterListChange();
}

void NSEView::recheckRendererAfterListChange()
{
    // The answer is computed under the lock, but the surface is disabled after the lock is
    // released. Without an attached context there is nothing to judge yet. isOpenGLRendererAllowed
    // takes openGLLock_ again, so that lock must be recursive.
    bool allowed = true;
    {
        std::lock_guard lock(openGLLock_);
        if (!isOpenGLSurfaceEnabled_ || !isOpenGLContextAssociated_) return;
        allowed = isOpenGLRendererAllowed();
    }
    if (!allowed) disableOpenGLSurfaceForRenderer();
}

bool NSEView::allowsOpenGLRenderer(const std::string& name, const std::string& vendor)
{
    std::lock_guard lock(openGLLock_);
    plat::OpenGLRendererInfo info;
    info.vendor = vendor;
    info.renderer = name;
    return rendererAllowedLocked(info);
}

std::map<std::string, std::set<std::string>> NSEView::allowedOpenGLRenderers()
{
    std::lock_guard lock(openGLLock_);
    return allowed_;
}

std::map<std::string, std::set<std::string>> NSEView::disallowedOpenGLRenderers()
{
    std::lock_guard lock(openGLLock_);
    return disallowed_;
}

bool NSEView::isOpenGLRendererAllowed()
{
    std::lock_guard lock(openGLLock_);
    if (allowed_.empty() && disallowed_.empty()) return true;
    // With a list in use, a missing context or one that cannot be locked counts as refused.
    // displayPass points coreGLContext_ at the context it has locked before it asks.
    if (!coreGLContext_ || !coreGLContext_->lock()) return false;
    plat::OpenGLRendererInfo info = plat::openGLRendererInfo();
    coreGLContext_->unlock();
    // Unreadable strings count as a refused renderer while any list is in use.
    if (info.vendor.empty() || info.renderer.empty()) return false;
    return rendererAllowedLocked(info);
}

// The layer's 64-bit count: 4 GiB and more read as what they are.
uint64_t NSEView::openGLRendererVideoMemory()
{
    if (!openGLContext_) return 0;
    return plat::openGLRendererInfo().videoMemory;
}

void NSEView::setOpenGLRendererMinVideoMemory(uint64_t bytes)
{
    if (bytes == minVideoMemory_) return;
    uint64_t old = std::exchange(minVideoMemory_, bytes);
    // Only a raised minimum can rule out a renderer that was acceptable before, so a lowered one
    // just stores the value. Going from 256 MiB to 512 MiB on a 384 MiB renderer disables the
    // surface; going back to 256 MiB does not enable it again.
    if (bytes <= old || !isOpenGLSurfaceEnabled_) return;
    uint64_t memory = 0;
    {
        std::lock_guard lock(openGLLock_);
        if (!isOpenGLContextAssociated_) return;
        memory = openGLRendererVideoMemory();
    }
    if (memory < bytes) disableOpenGLSurfaceForRenderer();
}

void NSEView::disableOpenGLSurfaceForRenderer()
{
    // With no Quartz drawing to take over, the surface is detached at once and nothing is redrawn.
    if (!isQuartzBackingEnabled_) {
        disableOpenGLSurfaceDetachingImmediately(true);
        return;
    }
    // The platform level is past the one where a fall-back during the window's own drawing
    // had to wait for the next turn of the loop.
    delayedFallBackToQuartz();
}

void NSEView::scheduleFallBackToQuartz()
{
    plat::WeakRef<NSEView> weak(this);
    // The block holds a weak reference, so a pending fall-back does not keep the view alive and
    // does nothing once the view is gone. The extra modes let it run during modal panels and event
    // tracking too.
    plat::RunLoop::current()->performBlock(
        [weak] {
            if (plat::Ref<NSEView> view = weak.lock()) view->delayedFallBackToQuartz();
        },
        { plat::DefaultRunLoopMode, plat::ModalPanelRunLoopMode, plat::EventTrackingRunLoopMode });
}

// Marks the area for the next Quartz display, whereas fallBackToQuartz draws it before returning.
void NSEView::delayedFallBackToQuartz()
{
    disableOpenGLSurfaceDetachingImmediately(false);
    setNeedsDisplayInRect(openGLSurfaceBounds());
}

void NSEView::fallBackToQuartz()
{
    disableOpenGLSurfaceDetachingImmediately(false);
    displayRect(openGLSurfaceBounds());
}

void NSEView::setDisablesOpenGLSurfaceInLiveResize(bool flag)
{
    if (flag == disablesInLiveResize_) return;
    if (flag) {
        // When the flag changes in the middle of a resize, the start hook has already run, or the
        // end hook will see the flag cleared, so the matching step is done here.
        if (inLiveResize()) disableOpenGLSurfaceForLiveResizeIfNeeded();
        disablesInLiveResize_ = true;
    } else {
        disablesInLiveResize_ = false;
        if (inLiveResize()) reenableOpenGLSurfaceForLiveResizeIfNeeded();
    }
}

void NSEView::viewWillStartLiveResize()
{
    if (disablesInLiveResize_) disableOpenGLSurfaceForLiveResizeIfNeeded();
    plat::View::viewWillStartLiveResize();
}

void NSEView::viewDidEndLiveResize()
{
    plat::View::viewDidEndLiveResize();
    if (disablesInLiveResize_) reenableOpenGLSurfaceForLiveResizeIfNeeded();
}

void NSEView::disableOpenGLSurfaceForLiveResizeIfNeeded()
{
    // Remembers whether the surface was on, so that the end of the resize does not switch on a
    // surface that was already off before it.
    disabledDueToLiveResize_ = isOpenGLSurfaceEnabled_;
    if (!disabledDueToLiveResize_) return;
    disableOpenGLSurfaceDetachingImmediately(false);
    setNeedsDisplayInRect(openGLSurfaceBounds());
}

void NSEView::reenableOpenGLSurfaceForLiveResizeIfNeeded()
{
    if (!disabledDueToLiveResize_) return;
    disabledDueToLiveResize_ = false;
    enableOpenGLSurface();
    setNeedsDisplayInRect(openGLSurfaceBounds());
}

plat::ColorSpace* NSEView::colorSyncProfile()
{
    // Looked up on first use and cached until the profile or window changes. Outside a window the
    // result is null, and the next call tries again.
    if (!profile_ && window()) profile_ = NSEWindowDisplayColorSyncProfile(*window());
    return profile_.get();
}

void NSEView::observeScreenProfile()
{
    if (observingScreenProfile_ || !window()) return;
    plat::WeakRef<NSEView> weak(this);
    // The address of observingScreenProfile_ serves as the observer key, and forgetScreenProfile
    // must pass the same address to remove it. The flag itself keeps a second call from
    // registering twice.
    plat::NotificationCenter::defaultCenter().addObserver(
        &observingScreenProfile_,
        [weak](const plat::Notification&) {
            if (plat::Ref<NSEView> view = weak.lock()) view->windowDidChangeScreenProfile();
        },
        plat::WindowDidChangeScreenProfileNotification, window());
    observingScreenProfile_ = true;
}

void NSEView::forgetScreenProfile()
{
    profile_ = nullptr;
    if (observingScreenProfile_) {
        plat::NotificationCenter::defaultCenter().removeObserver(&observingScreenProfile_);
        observingScreenProfile_ = false;
    }
}

void NSEView::windowDidChangeScreenProfile()
{
    // Dropping the cached profile makes the next colorSyncProfile call read the new one. The whole
    // surface is then invalidated, since its pixels were drawn for the old profile.
    profile_ = nullptr;
    if (openGLContext_) openGLContext_->invalidateColorProfile();
    setNeedsDisplayOpenGLSurface(true);
}

void NSEView::setHidden(bool hidden)
{
    plat::View::setHidden(hidden);
    if (hidden || !isOpenGLSurfaceEnabled_) return;
    // Attached and detached at once: the whole surface is invalid for the next pass.
    std::lock_guard lock(openGLLock_);
    openGLContext();
    if (!isOpenGLContextAssociated_ && associateOpenGLContext()) disassociateOpenGLContext();
}

void NSEView::viewWillMoveToWindow(plat::Window* newWindow)
{
    // window() is still the old window here, so its observer, autodisplay and context attachment
    // are released before the base class goes on. A view that had no window has nothing to
    // release.
    if (window()) {
        forgetScreenProfile();
        if (isOpenGLSurfaceEnabled_) disableAutodisplay();
        std::lock_guard lock(openGLLock_);
        if (isOpenGLContextAssociated_) disassociateOpenGLContext();
    }
    plat::View::viewWillMoveToWindow(newWindow);
}

void NSEView::viewDidMoveToWindow()
{
    // A view taken out of its window gets here with no window, so autodisplay stays off until it
    // is placed in one again.
    if (isOpenGLSurfaceEnabled_ && window()) enableAutodisplay();
    plat::View::viewDidMoveToWindow();
}
