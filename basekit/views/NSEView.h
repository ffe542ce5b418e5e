// A view that shows its content through two surfaces: the Quartz surface (its ordinary drawing
// into the window's backing store) and an optional OpenGL surface, a rectangle of the view that
// an NSEOpenGLContext draws outside the window's display pass and that the window shows above or
// below its backing store (the context's surface order, 235).
//
// Subclasses fill hooks instead of drawRect:
//
//   class CardView : public NSEView {
//       bool drawOpenGLSurfaceRect(plat::Rect r) override { drawScene(); return NSEView::drawOpenGLSurfaceRect(r); }
//       bool drawOpenGLSurfaceQuartzTextureRect(plat::Rect r) override { drawLabels(); return true; }
//   };
//   view->enableOpenGLSurface();               // in a window: redrawn by autodisplay from now on
//   view->setNeedsDisplayOpenGLSurfaceInRect(r);   // any thread
//
// Quartz drawing meant for the OpenGL surface goes through the Quartz texture: a bitmap the view
// keeps (the Quartz layer) is drawn with the 2D layer and composited onto the surface with
// premultiplied source-over blending; drawing there can switch to OpenGL in mid-course through
// the graphics context's destination (flushCGContext).
//
// Threads: invalidation from any thread; display passes on the main thread or a display link's
// thread, each under the view's OpenGL lock (recursive), which also guards the context and its
// attachment to the view. Lock order: the OpenGL lock, then the invalid list's mutex, then the
// context's lock. Everything else is main-thread only.
#pragma once

#include "basekit/foundation/NSELoading.h"
#include "basekit/graphics/NSEOpenGLCGContextDestination.h"
#include "basekit/views/CGEBitmapRect.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "basekit/views/NSEOpenGLFramebufferClipper.h"
#include "platform/foundation/RunLoopObserver.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/View.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Adds `rect` to `list`, which holds pairwise disjoint rectangles (overlaps of 1/512 or less
// count as disjoint), keeping it so: entries that `rect` covers are removed, the parts of `rect`
// that no entry covers are appended. Answers whether anything was appended.
bool NSEViewAddDisjointRect(std::vector<plat::Rect>& list, plat::Rect rect);

class NSEView : public plat::View, public NSEOpenGLCGContextDestination {
    QUOR_OBJECT(NSEView, plat::View)
public:
    static plat::Ref<NSEView> create(plat::Rect frame);
    // Results of a display pass.
    enum DisplayResult : int { DisplayNothing = -1, DisplayFailed = 0, DisplayDrawn = 1 };
    enum AutodisplayMode : uint32_t { AutodisplayNone = 0, AutodisplayByEventLoop = 1, AutodisplayByDisplayLink = 2 };

    // MARK: Surfaces (view coordinates)
    // The default context: a window-capable, accelerated format with 6 samples, else without,
    // in the default share category. Overrides set its surface order, opacity or swap interval.
    virtual plat::Ref<NSEOpenGLContext> createDefaultOpenGLContext() const;
    bool isOpenGLSurfaceDisplayed() const { return isOpenGLSurfaceDisplayed_; }
    plat::Rect openGLSurfaceBounds() const;
    plat::Rect relativeOpenGLSurfaceBounds() const;
    void setRelativeOpenGLSurfaceBounds(plat::Rect relative);
    // During a display pass: whether `rect` meets the rectangles being drawn (by more than 1/512).
    bool needsToDrawOpenGLSurfaceRect(plat::Rect rect) const;
    // During a display pass: the rectangles being drawn (view coordinates), owned by the pass.
    void getOpenGLSurfaceRectsBeingDrawn(const plat::Rect** rects, int64_t* count);
    // Concurrent drawing is not built: logs and changes nothing.
    void setCanDrawOpenGLSurfaceConcurrently(bool flag);
    bool canDrawOpenGLSurfaceConcurrently() const { return false; }

    // MARK: Hooks
    void drawRect(plat::Rect dirtyRect) override;
    virtual void drawQuartzSurfaceRect(plat::Rect rect);
    // Leaves the rectangle transparent, so that a surface below the window shows.
    virtual void clearQuartzSurfaceRect(plat::Rect rect);
    // Draws the OpenGL surface (model-view = view to window, so view coordinates work); the base
    // draws the Quartz texture. True when the surface was drawn.
    virtual bool drawOpenGLSurfaceRect(plat::Rect rect);
    // The Quartz drawing of the texture, into the current graphics context in view coordinates.
    virtual bool drawOpenGLSurfaceQuartzTextureRect(plat::Rect rect);
    virtual bool isOpenGLSurfaceOpaque() const;
    // True promises that the texture drawing paints every pixel of the rectangles drawn.
    virtual bool isInitialQuartzTextureOpaque() const { return isOpenGLSurfaceOpaque(); }
    // False: every pass draws the whole visible surface, without the clipper.
    virtual bool wantsDefaultOpenGLClipping() const { return true; }
    virtual bool shouldDisplayOpenGLSurface() const { return true; }
    // Must leave `to` set (x, y, width, height).
    virtual void changeOpenGLSurfaceViewport(const int32_t from[4], const int32_t to[4]);
    // Column-major; maps window coordinates inside `viewportRect` onto -1...1.
    virtual void getOpenGLSurfaceProjectionMatrix(float matrix[16], plat::Rect bounds, plat::Rect viewportRect) const;
    virtual uint32_t openGLSurfaceAutodisplayRunLoopOrdering() const { return 599999; }

    // MARK: Invalidation and display (any thread unless marked)
    void setNeedsDisplayOpenGLSurfaceInRect(plat::Rect rect);
    void setNeedsDisplayOpenGLSurface(bool flag);
    bool needsDisplayOpenGLSurface() const;
    bool displayOpenGLSurfaceIfNeeded();
    bool displayOpenGLSurface(); // main thread
    int displayOpenGLSurfaceAsNeededPass();
    int displayOpenGLSurfaceWholePass();
    // -1: the visible part changed; 1: invalid; 0: valid. `viewportRect` gets the visible part.
    int openGLSurfaceValidness(plat::Rect* viewportRect);
    bool isOpenGLSurfaceValid(plat::Rect* viewportRect);
    plat::Rect openGLSurfaceViewportBounds() const;

    // MARK: Context, association, autodisplay
    plat::Ref<NSEOpenGLContext> openGLContext();
    void setOpenGLContext(NSEOpenGLContext* context);
    // Under lockAssociatedOpenGLContext or a pass.
    virtual bool associateOpenGLContext();
    virtual void disassociateOpenGLContext();
    virtual void updateOpenGLContext();
    bool isOpenGLContextAssociated() const { return isOpenGLContextAssociated_; }
    bool lockAssociatedOpenGLContext();
    void unlockAssociatedOpenGLContext();
    virtual void enableOpenGLSurface(); // main thread
    void disableOpenGLSurfaceDetachingImmediately(bool detach); // main thread
    bool isOpenGLSurfaceEnabled() const { return isOpenGLSurfaceEnabled_; }
    void setOpenGLSurfaceAutodisplayMode(uint32_t mode); // main thread
    uint32_t openGLSurfaceAutodisplayMode() const { return autodisplayMode_; }
    // What drives autodisplay now (tests): the observer and whether it is in the run loop, the link.
    plat::RunLoopObserver* autodisplayObserver() const { return observer_.get(); }
    bool isAutodisplayObserverScheduled() const { return observerScheduled_; }
    plat::DisplayLink* autodisplayDisplayLink() const { return displayLink_.get(); }
    void autodisplayByEventLoop(); // one step of mode 1, main thread

    // MARK: Renderers and fall-back to Quartz (main thread unless marked)
    void allowOpenGLRenderer(const std::string& name, const std::string& vendor);
    void disallowOpenGLRenderer(const std::string& name, const std::string& vendor);
    bool allowsOpenGLRenderer(const std::string& name, const std::string& vendor);
    std::map<std::string, std::set<std::string>> allowedOpenGLRenderers();
    std::map<std::string, std::set<std::string>> disallowedOpenGLRenderers();
    void setOpenGLRendererMinVideoMemory(uint64_t bytes);
    uint64_t openGLRendererMinVideoMemory() const { return minVideoMemory_; }
    bool isOpenGLRendererAllowed(); // any thread, under the OpenGL lock
    uint64_t openGLRendererVideoMemory(); // any thread
    void setQuartzBackingEnabled(bool flag) { isQuartzBackingEnabled_ = flag; }
    bool isQuartzBackingEnabled() const { return isQuartzBackingEnabled_; }
    void scheduleFallBackToQuartz();
    void delayedFallBackToQuartz();
    void fallBackToQuartz();
    void setDisablesOpenGLSurfaceInLiveResize(bool flag);
    bool disablesOpenGLSurfaceInLiveResize() const { return disablesInLiveResize_; }
    // The profile of the display under the window and its colour space (one object here).
    plat::ColorSpace* colorSyncProfile();
    plat::ColorSpace* colorSpace() { return colorSyncProfile(); }

    void setHidden(bool hidden) override;
    void viewWillMoveToWindow(plat::Window* window) override;
    void viewDidMoveToWindow() override;
    void viewWillStartLiveResize() override;
    void viewDidEndLiveResize() override;

    // MARK: NSEOpenGLCGContextDestination (inside drawOpenGLSurfaceQuartzTextureRect only)
    plat::Object* destinationOpenGLContext() override;
    plat::Object* flushCGContext(plat::GraphicsContext* context) override;

    // What the last Quartz texture drawing used (tests): the layer's size, the target, the count.
    size_t quartzLayerWidth() const { return layer_.width; }
    size_t quartzLayerHeight() const { return layer_.height; }
    uint32_t lastQuartzTextureTarget() const { return lastTextureTarget_; }
    int32_t lastQuartzTextureCount() const { return lastTextureCount_; }
    // The clipper of clipped passes (made by the first one), the framebuffer copy kept for
    // renderers that lose the framebuffer, and the invalid rectangles listed (0: all or none).
    NSEOpenGLFramebufferClipper* framebufferClipper() const { return clipper_.get(); }
    uint32_t openGLBufferTexture() const { return bufferTexture_; }
    uint64_t openGLInvalidRectCount() const
    {
        std::lock_guard lock(invalidMutex_);
        return invalidCount_;
    }
    // The platform level the renderer workarounds are chosen for (tests pass later ones).
    void setAppKitVersion(double version) { appKitVersion_ = version; }
    // How often drawRect ran (tests).
    uint64_t drawRectCount() const { return drawRectCount_; }

    NSEView() = default;

protected:
    ~NSEView() override;
    // The context is associated from the display link's thread too: the rectangle is kept
    // from the moment the view is in a window.
    bool hostsOpenGLDrawable() const override { return true; }

private:
    struct DrawingInfo;
    struct QuartzTextureInfo;
    struct QuartzLayer {
        void* data = nullptr;
        size_t width = 0, height = 0;
        plat::Ref<plat::BitmapContext> bitmap;
        bool flipped = false;
    };

    void markWholeSurfaceInvalid();
    std::optional<int> preparePass(DrawingInfo& info);
    int runPass(DrawingInfo& info);
    int displayPass(plat::Rect drawnViewBounds);
    void fallBackAfterFailedPass();
    bool drawQuartzTexture(plat::Rect rect);
    void flushQuartzTexture();
    void deleteQuartzTextures();
    void freeQuartzLayer();
    void clearQuartzLayerRects(const QuartzTextureInfo& texture);
    void disableOpenGLSurfaceForRenderer();
    void enableAutodisplay();
    void disableAutodisplay();
    void dropDisplayLink();
    void dropObserver();
    void requestDisplayLinkUpdate();
    void updateDisplayLink();
    void observeScreenProfile();
    void forgetScreenProfile();
    void windowDidChangeScreenProfile();
    void openGLSurfaceNeedsUpdate();
    bool rendererAllowedLocked(const plat::OpenGLRendererInfo& info) const;
    void recheckRendererAfterListChange();
    void performOnMain(void (NSEView::*method)());
    void disableOpenGLSurfaceForLiveResizeIfNeeded();
    void reenableOpenGLSurfaceForLiveResizeIfNeeded();

    mutable std::recursive_mutex openGLLock_;
    plat::Ref<NSEOpenGLContext> openGLContext_;
    NSEOpenGLContext* coreGLContext_ = nullptr; // the context OpenGL calls go to
    uint64_t minVideoMemory_ = 0;
    std::map<std::string, std::set<std::string>> allowed_, disallowed_;
    mutable std::mutex boundsLock_;
    plat::Rect relativeBounds_ { 0, 0, 1, 1 };
    mutable std::mutex viewportRectLock_;
    plat::Rect lastViewportRect_;
    // The invalid list: while the surface is invalid, count 0 means all of it.
    mutable std::mutex invalidMutex_;
    uint64_t invalidCount_ = 0;
    std::vector<plat::Rect> invalidRects_;
    plat::Ref<NSEOpenGLFramebufferClipper> clipper_;
    DrawingInfo* drawing_ = nullptr;
    QuartzLayer layer_;
    plat::Ref<plat::ColorSpace> profile_;
    uint32_t bufferTexture_ = 0;
    std::atomic<int> displayLinkUpdateScheduled_ { 0 };
    // Autodisplay drivers; callbacks hold the view weakly and are cut before the view goes.
    plat::Ref<plat::RunLoopObserver> observer_;
    bool observerScheduled_ = false;
    plat::Ref<plat::DisplayLink> displayLink_;

    std::atomic<bool> isOpenGLSurfaceEnabled_ { false };
    uint32_t autodisplayMode_ = AutodisplayNone;
    std::atomic<bool> isQuartzBackingEnabled_ { false };
    bool disablesInLiveResize_ = false;
    bool disabledDueToLiveResize_ = false;
    std::atomic<bool> isOpenGLContextAssociated_ { false };
    std::atomic<bool> isOpenGLContextUpdateQueried_ { false };
    std::atomic<bool> isOpenGLSurfaceValid_ { false };
    bool isOpenGLSurfaceDisplayed_ = false;
    bool observingScreenProfile_ = false;
    bool observingGlobalFrame_ = false;
    bool textureRectangleChecked_ = false, textureRectanglePresent_ = false;
    // Worked out for the renderer once, again after the context changes.
    bool storageHintChecked_ = false, storageHintUsable_ = false, clientStorageUsable_ = false;
    bool framebufferStabilityChecked_ = false, framebufferStable_ = true;
    uint32_t lastTextureTarget_ = 0;
    int32_t lastTextureCount_ = 0;
    uint64_t drawRectCount_ = 0;
    double appKitVersion_ = NSEAppKitVersionNumber;
};
