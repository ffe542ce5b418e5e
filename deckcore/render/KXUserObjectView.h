// The view that shows one user object (a card, or one card object) through the rendering
// pipeline. It asks the object for its visualization under the interface its class names, asks
// the visualization for renderers and draws them with a render delegate that owns the view's
// render-cache controller.
//
//   auto view = KXUserObjectView::create({ 0, 0, 640, 480 });
//   view->setUserObject(card);          // observed from now on; redrawn where it changes
//   window->contentView()->addSubview(view.get());
//
// The object's sub-objects are drawn by an ordered list of renderers, each drawing one run of
// consecutive sub-objects: a sub-object that leaves a trail (don't-erase, an animated object)
// gets a run of its own, drawn through a stream drawable that is never cleared, so that its
// trail accumulates. While one sub-object is edited through a real view, the sub-objects below
// it draw in this view and those above it in a window layer lying over the real view. Attribute
// notifications of the object become invalidation rectangles, each in the layer that draws the
// changed part; a hibernating view ignores them.
//
// Main thread only.
#pragma once

#include "deckcore/media/KXCapturing.h"
#include "deckcore/render/KXRenderDelegate.h"
#include "deckcore/render/KXView.h"

#include <map>
#include <set>
#include <vector>

class CVEPixelBuffer;
class CVEPixelBufferPool;
class KXAttributeNotification;
class KXCard;
class KXGenericVisualization;
class KXPresentationContext;
class KXRendererStreamDrawable;
class KXUserObject;
class KXNode;

class KXUserObjectView : public KXView, public KXRenderDelegateDrawable, public KXCapturingDataSource {
    QUOR_OBJECT(KXUserObjectView, KXView)
public:
    static plat::Ref<KXUserObjectView> create(plat::Rect frame);
    void initWithFrame(plat::Rect frame) override;

    // The interface under which views of this class ask objects for their visualization.
    virtual const plat::Protocol& visualizationProtocol() const;

    bool acceptsFirstResponder() const override { return true; }

    // MARK: The object and the context
    KXUserObject* userObject() const { return userObject_.get(); }
    // Nothing for the current object. Otherwise everything derived from the old object (window
    // layer, renderers, drawables, visualization, ignored children) is dropped; the new object is
    // retained and observed.
    virtual void setUserObject(KXUserObject* object);
    // The object's bounds in user space; the zero rectangle here.
    virtual plat::Rect userObjectBounds() const { return {}; }
    KXPresentationContext* presentationContext() const { return presentationContext_.get(); }
    void setPresentationContext(KXPresentationContext* context);
    virtual void presentationContextDidChange() { }
    virtual void registerObservingUserObjectAttributesChange();
    virtual void unregisterObservingUserObjectAttributesChange();

    // MARK: Leaving sub-objects out (counted: ignored twice, un-ignored once stays out)
    void ignoreChild(plat::Object* child);
    void unignoreChild(plat::Object* child);
    std::set<plat::Object*> ignoredChildren() const;
    void disableVisualizationForNode(plat::Object* node);
    void reenableVisualizationForNode(plat::Object* node);

    // MARK: View-based interaction
    // The child is edited through a real view: what lies above it draws in a window layer.
    void beginViewBasedInteractionForNodeChild(plat::Object* child);
    void endViewBasedInteractionForNodeChild(plat::Object* child);
    bool hasWindowLayer() const { return windowLayer_ != nullptr; }
    plat::Window* windowLayer() const { return windowLayer_; }

    // MARK: Hibernation (invalidation by visual-attribute changes is muted meanwhile)
    void hibernate();
    void dehibernate();
    bool isHibernating() const { return hibernating_; }
    virtual void fallToHibernating() { }
    virtual void awakeFromHibernating() { }

    // MARK: Render delegate and caches
    KXGenericRenderDelegate* renderDelegate();
    // A new controller for the delegate; subclasses may answer another kind.
    virtual plat::Ref<KXRenderCacheController> createRenderCacheController();
    KXRenderCacheController* renderCacheController();
    // The limits of accepted losses are retained by the controller (1 − loss).
    void acceptDrawingQualityLoss(float loss) override;
    void declineDrawingQualityLoss(float loss) override;
    bool renderDelegateWillQueryRenderCache(KXRenderDelegate*, const KXRegion*, const KXIndexPath*, KXGenericRenderer*,
        uint32_t* options, float* acceptableValidnessLimit) override;

    // MARK: Drawing
    void drawQuartzRect(plat::Rect rect) override;
    virtual void preDrawContentRect(plat::Rect) { }
    virtual void postDrawContentRect(plat::Rect) { }
    virtual void drawViewLayerContentRect(plat::Rect rect);
    virtual void drawWindowLayerContentRect(plat::Rect rect);
    // The window layer's drawing operation (sent through its selector).
    void KXUserObjectView_drawWindowLayerRect(plat::Rect rect);
    // The union of the renderers' bounding regions (user space); zero when there is none.
    plat::Rect contentBoundingRect();
    // Only when the system allows OpenGL; otherwise the view stays Quartz-only.
    void enableOpenGLSurface() override;

    // MARK: Invalidation
    void invalidateRegionOfChild(plat::Object* child);

    // The renderer lists, rebuilt when invalid (tests and subclasses). Empty without a
    // visualization; the window layer's is empty while nothing lies above an edited child.
    const std::vector<plat::Ref<KXGenericRenderer>>& viewLayerRenderers();
    const std::vector<plat::Ref<KXGenericRenderer>>& windowLayerRenderers();
    // The trail drawable of a renderer (null for one drawn directly).
    KXRendererStreamDrawable* streamDrawableForRenderer(KXGenericRenderer* renderer) const;

    // MARK: Frames (KXCapturingDataSource)
    // A frame is sent at once, then after every drawing while consumers exist.
    void startCapturingForConsumer(plat::Object* consumer) override;
    // The last stop drops every frame and stream drawable.
    void stopCapturingForConsumer(plat::Object* consumer) override;
    bool hasConsumers() const;
    // Views showing a real subview (a movie, a web page) bracket its rendering with these, so
    // that frames include the window's pixels over the card.
    void beginRenderInteractiveSubview() override;
    void stopRenderInteractiveSubview() override;
    bool isRenderInteractiveSubview() const override { return renderInteractiveSubviewCounter_ != 0; }
    void interactiveSubviewDidUpdate() override;
    // The card drawn whole by a renderer of this class's visualization, leaving out what the
    // stack's card-object visibility hides; null for no card. The image stays valid while the
    // caller holds it.
    plat::Ref<plat::Image> getCardImageForCard(KXCard* card);
    // The frame being prepared, 0 when none is pending (tests).
    double frameTime() const { return frameTime_; }
    CVEPixelBufferPool* pixelBufferPool();
    // Sent through a zero-delay perform.
    void KXUserObjectView_finalizeUpdate();

    void viewWillMoveToWindow(plat::Window* window) override;
    void viewDidMoveToWindow() override;

    // Attribute-notification handlers (sent through selectors).
    void KXUserObjectView_userObjectWillChangeVisualAttribute(KXAttributeNotification* notification);
    void KXUserObjectView_userObjectDidChangeVisualAttribute(KXAttributeNotification* notification);
    void KXUserObjectView_userObjectDidChangeChildren(KXAttributeNotification* notification);
    // A new colour profile of the window: caches drawn for the old one are not used again.
    void KXUserObjectView_windowDidChangeScreenProfile();

    KXUserObjectView();

protected:
    ~KXUserObjectView() override;

    KXGenericVisualization* userObjectVisualization();
    void invalidateRenderers();
    // Grown by 1.05 window units on every side, made integral, marked in the layer asked for.
    virtual void setNeedsDisplayInRectInViewLayer(plat::Rect rect, bool inViewLayer);

public:
    // What a changed rectangle (view space) marks: grown by 1.05 window units on every side, so
    // that anti-aliased edges are covered, and made integral.
    plat::Rect invalidationRectForChangedRect(plat::Rect rect) const;

protected:
private:
    using RendererList = std::vector<plat::Ref<KXGenericRenderer>>;
    using ObjectList = std::vector<plat::Object*>;

    void validateLayersIgnoredChildren();
    plat::Ref<KXGenericRenderer> rendererWithObjects(const ObjectList& objects, bool subobjectsOnly);
    RendererList renderersForObjects(
        const ObjectList& objects, bool includeBackground, RendererList* dontEraseRenderers);
    void updateStreamDrawables(const RendererList& dontErase, const RendererList& removed);
    void releaseCurrentWindowLayerRenderers();
    // Draws the renderers for `rect` (view space). With `create`, every renderer draws through
    // its stream drawable and the result is composed into a new frame (answered; null when a
    // buffer, image or context could not be made); `draw` puts it, or the renderers, on screen.
    plat::Ref<CVEPixelBuffer> drawRenderers(const RendererList& renderers, plat::Rect rect, bool create, bool draw);
    KXRendererStreamDrawable* streamDrawableByRendererCreateIfNeeded(KXGenericRenderer* renderer);
    plat::Ref<CVEPixelBuffer> pixelBufferForStreamDrawable(KXRendererStreamDrawable* drawable, const KXRegion* region);
    plat::Ref<CVEPixelBuffer> createMixedFrame(CVEPixelBuffer* base, CVEPixelBuffer* overlay, plat::Point at);
    CVEPixelBuffer* windowBufferPixelBuffer();
    void sendFrameAtTime(CVEPixelBuffer* frame, double time);
    void updateAfterDelay();
    void cancelUpdate();
    void dropFrames();
    static void releaseFrame(plat::Ref<CVEPixelBuffer>& frame);
    void userObjectWillDidChangeVisualAttribute(KXAttributeNotification* notification);
    // A temporary child moved by a playing animation leaves a trail on the legs that ask for one.
    void updateTrailOfAnimatedObject(plat::Object* object);
    plat::Ref<KXRendererStreamDrawable> rendererStreamDrawable(KXGenericRenderer* renderer);
    KXRendererStreamDrawable* drawableForObjects(const ObjectList& objects) const;
    ObjectList visualizationSubobjects();
    // With no window-layer content, or for a child the window layer leaves out (it lies below
    // the edited one): the view draws it.
    bool childDrawsInViewLayer(plat::Object* child) const;
    void holdScreenUpdatesUntilNextTurn();

    plat::Ref<KXUserObject> userObject_;
    // A child is left out while its count is above zero.
    std::map<plat::Object*, std::pair<plat::Ref<plat::Object>, uint32_t>> ignoredChildren_;
    plat::Ref<plat::Object> interactiveChild_;
    std::set<plat::Object*> viewLayerIgnored_;
    std::optional<std::set<plat::Object*>> windowLayerIgnored_;
    plat::Ref<KXGenericVisualization> visualization_;
    plat::Ref<KXGenericRenderDelegate> renderDelegate_;
    plat::Window* windowLayer_ = nullptr;
    RendererList viewLayerRenderers_, previousViewLayerRenderers_;
    RendererList windowLayerRenderers_, previousWindowLayerRenderers_;
    bool hasPreviousViewLayerRenderers_ = false, hasPreviousWindowLayerRenderers_ = false;
    std::map<KXGenericRenderer*, std::pair<plat::Ref<KXGenericRenderer>, plat::Ref<KXRendererStreamDrawable>>>
        drawableByRenderer_;
    std::map<ObjectList, plat::Ref<KXRendererStreamDrawable>> drawableByObjects_;
    plat::Ref<KXPresentationContext> presentationContext_;
    struct Consumer {
        plat::WeakRef<plat::Object> object;
        uint32_t count = 0;
    };
    std::vector<Consumer> consumers_;
    plat::Ref<CVEPixelBuffer> viewRendererFrame_, windowRendererFrame_, windowBufferFrame_;
    plat::Ref<CVEPixelBufferPool> framesPool_;
    double frameTime_ = 0;
    uint32_t renderInteractiveSubviewCounter_ = 0;
    plat::NotificationCenter::Token screenProfileToken_ = 0;
    bool layersIgnoredChildrenValid_ = true;
    bool viewLayerRenderersValid_ = false;
    bool windowLayerRenderersValid_ = false;
    bool hibernating_ = false;
    bool waitingForInteractiveSubview_ = false;
    bool observing_ = false;
    bool buildingRenderers_ = false;
};
