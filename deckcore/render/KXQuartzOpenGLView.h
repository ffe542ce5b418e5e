// The lowest view of the rendering pipeline. It reduces NSEView's drawing hooks to one: a
// subclass draws its content in drawQuartzRect, and that drawing lands on the Quartz surface or,
// while the OpenGL surface is shown, in the Quartz texture composited into it.
//
// Its second service is window layers: borderless, transparent child windows that ignore the
// mouse and lie exactly over the view, each hosting one view placed with the view's own frame,
// bounds and rotation. What a hosted view draws appears in the view's coordinates but above
// every subview of the window (the user object view draws the objects above an object being
// edited through a real view this way). The platform draws such overlays with their parent.
//
//   plat::Window* layer = view->addWindowLayerWithDrawingSelector(plat::Sel("drawOverlayRect:"));
//   view->setNeedsDisplayInRectInWindowLayer(dirty, layer);
//   ...
//   view->removeWindowLayer(layer);
//
// Main thread only, except the invalidation operations that NSEView allows from any thread.
#pragma once

#include "basekit/views/NSEView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Sel.h"
#include "platform/ui/Window.h"

#include <vector>

class KXRegion;

class KXQuartzOpenGLView : public NSEView {
    QUOR_OBJECT(KXQuartzOpenGLView, NSEView)
public:
    static plat::Ref<KXQuartzOpenGLView> create(plat::Rect frame);
    // The set-up every view of the pipeline gets: Quartz backing on, the OpenGL surface off during
    // live resize, no renderer with less than 64 MB of video memory. The OpenGL surface itself
    // stays off; owners or subclasses call enableOpenGLSurface.
    virtual void initWithFrame(plat::Rect frame);
    static constexpr uint64_t MinVideoMemory = 67108864;

    // NSEView's context with the surface behind the window (order -1) and a swap interval of 1.
    plat::Ref<NSEOpenGLContext> createDefaultOpenGLContext() const override;

    // MARK: Drawing
    // The one drawing hook; draws nothing here.
    virtual void drawQuartzRect(plat::Rect rect);
    void drawQuartzSurfaceRect(plat::Rect rect) override;
    bool drawOpenGLSurfaceQuartzTextureRect(plat::Rect rect) override;
    // NSEView's pass for a rectangle that is not empty, then, always, the window layers.
    void drawRect(plat::Rect rect) override;
    // The rectangle of the pass in progress; the zero rectangle outside drawRect.
    plat::Rect rectBeingDrawn() const { return rectBeingDrawn_; }

    // MARK: Window layers
    // A new window layer hosting `view`, owned by the receiver (null when no window can be made).
    plat::Window* addWindowLayerWithView(plat::View* view);
    // A window layer whose hosted view draws by sending `selector` (taking one rectangle) to the
    // receiver; null when the receiver has no such method.
    plat::Window* addWindowLayerWithDrawingSelector(plat::Sel selector);
    // Nothing for a window that is not one of the layers.
    void removeWindowLayer(plat::Window* layer);
    std::vector<plat::Window*> windowLayers() const;
    // The hosted view: the first subview of the layer's content view.
    static plat::View* viewForWindowLayer(plat::Window* layer);
    // Any thread: NSEView::setNeedsDisplayOpenGLSurfaceInRect.
    void setNeedsDisplayInViewLayerRect(plat::Rect rect);
    // The rectangle (view coordinates) of a layer's hosted view; nothing without a window.
    void setNeedsDisplayInRectInWindowLayer(plat::Rect rect, plat::Window* layer);
    // Each rectangle of the region's approximation marked on the OpenGL surface (or the Quartz
    // surface while that is off).
    virtual void setNeedsQuorDisplayInRegion(const KXRegion& region);

    // Where the layers go and how their content is placed (all layers of a view share it).
    struct WindowLayerGeometry {
        plat::Rect contentRect; // screen coordinates
        bool contentViewFlipped = false;
        plat::Rect contentViewBounds;
        double contentViewBoundsRotation = 0; // degrees
    };
    // The geometry for a view in a window: its visible rectangle on the screen, and the content
    // bounds that give the hosted view the place the view has in its superview.
    WindowLayerGeometry windowLayerGeometry() const;
    // How many geometry synchronisations ran (tests: a burst of changes costs one).
    uint64_t windowLayersSynchronizationCount() const { return synchronizations_; }
    bool isWindowLayersGeometryValid() const { return geometryValid_; }

    void viewWillMoveToWindow(plat::Window* window) override;
    void viewDidMoveToWindow() override;

    KXQuartzOpenGLView() = default;

    // Private operations (performed by name for the delayed synchronisation).
    void KXQuartzOpenGLView_synchronizeWindowLayersGeometry();

protected:
    ~KXQuartzOpenGLView() override;

private:
    void viewDidChangeGeometry();
    void windowDidMoveDuringChildAddition();
    void addViewGeometryObserversStartingFromView(plat::View* view);
    void removeViewGeometryObservers();
    void displayWindowLayers();
    void synchronizeGeometryOfWindowLayer(plat::Window* layer, const WindowLayerGeometry& geometry);
    void cancelDelayedSynchronization();

    plat::Rect rectBeingDrawn_;
    std::vector<plat::Ref<plat::Window>> windowLayers_;
    std::vector<plat::NotificationCenter::Token> geometryTokens_;
    plat::NotificationCenter::Token windowMoveToken_ = 0;
    bool geometryValid_ = false;
    bool observesViewGeometry_ = false;
    bool observesWindowMove_ = false;
    uint64_t synchronizations_ = 0;
};

// The content view of every window layer: a plain view whose flippedness and bounds rotation are
// set from outside.
class KXQuartzOpenGLView_KXFlippingView : public plat::View {
    QUOR_OBJECT(KXQuartzOpenGLView_KXFlippingView, plat::View)
public:
    bool isFlipped() const override { return flipped_; }
    void setFlipped(bool flag);
    // Kept for the layer's geometry; the platform's views draw without a bounds rotation.
    double boundsRotation() const { return boundsRotation_; }
    void setBoundsRotation(double degrees) { boundsRotation_ = degrees; }

    KXQuartzOpenGLView_KXFlippingView() = default;

private:
    bool flipped_ = false;
    double boundsRotation_ = 0;
};

// A hosted view that draws by sending a drawing operation (one rectangle) to its parent view,
// which does not keep it: the parent clears it when it goes, and it then draws nothing.
class KXQuartzOpenGLView_KXWindowLayerDrawingView : public NSEView {
    QUOR_OBJECT(KXQuartzOpenGLView_KXWindowLayerDrawingView, NSEView)
public:
    // Null when the parent has no method `selector`. A transparent OpenGL surface redrawn by the
    // event loop, enabled when the OpenGL back end is.
    static plat::Ref<KXQuartzOpenGLView_KXWindowLayerDrawingView> create(
        plat::Rect frame, KXQuartzOpenGLView* parent, plat::Sel selector);

    void clearParentView();
    KXQuartzOpenGLView* parentView() const { return parent_; }
    virtual void drawQuartzRect(plat::Rect rect);
    bool drawOpenGLSurfaceQuartzTextureRect(plat::Rect rect) override;
    void drawQuartzSurfaceRect(plat::Rect rect) override;
    // NSEView's context with a transparent surface (opacity 0) and a swap interval of 1.
    plat::Ref<NSEOpenGLContext> createDefaultOpenGLContext() const override;
    // Clears the surface to transparent black before NSEView's drawing.
    bool drawOpenGLSurfaceRect(plat::Rect rect) override;
    // The parent's, or NSEView's once the parent is cleared.
    bool isFlipped() const override;

    KXQuartzOpenGLView_KXWindowLayerDrawingView() = default;

private:
    KXQuartzOpenGLView* parent_ = nullptr;
    plat::Sel selector_;
};
