/*
 * Draws a node object and its sub-objects through renderers, and redraws the parts that change.
 * Sub-objects are split into runs with one renderer per run, because an object that leaves a trail
 * needs a drawable that keeps its earlier drawing. While a child is edited by a live view, what
 * lies above that child moves to a separate window layer and the rest stays in the view layer.
 * Attribute notifications come in before and after a change, are turned into rectangles by the
 * renderers, and mark one of the two layers for display. The renderer lists are built lazily:
 * changes clear validity flags, and the next call to a list getter rebuilds from the sets of
 * ignored children, so those sets must be current first.
 */
#include "deckcore/render/KXUserObjectView.h"

#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXVisualUserObject.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/node/KXVisualization.h"
#include "deckcore/render/KXAnimationTrails.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXPresentationContext.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXRendererStreamDrawable.h"
#include "deckcore/util/system/KXSystem.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using plat::Rect;

namespace {

// Views observe before the layers that draw (layers observe at 0.25).
constexpr float kUserObjectViewObservingPriority = -0.75f;
// Anti-aliased edges reach this far (window units) beyond what the renderers report.
constexpr double kInvalidationGrowth = 1.05;

// The three observer selectors and the drawing selector must spell the same strings as the class
// registration below, since that is how the calls find their methods.
const plat::Sel& willChangeVisualSelector()
{
    static const plat::Sel selector("KXUserObjectView_userObjectWillChangeVisualAttribute:");
    return selector;
}

const plat::Sel& didChangeVisualSelector()
{
    static const plat::Sel selector("KXUserObjectView_userObjectDidChangeVisualAttribute:");
    return selector;
}

const plat::Sel& didChangeChildrenSelector()
{
    static const plat::Sel selector("KXUserObjectView_userObjectDidChangeChildren:");
    return selector;
}

const plat::Sel& drawWindowLayerSelector()
{
    static const plat::Sel selector("KXUserObjectView_drawWindowLayerRect:");
    return selector;
}

// What the view redraws for: its object's visual attributes and the changes its sub-objects
// forward (which the node layer announces under an attribute of their own).
NSEProtocolArray visualAttributes()
{
    // The list ends with nullptr instead of carrying a count. It is static because the returned
    // pointer outlives the call, and registering and unregistering both pass this same list.
    static const plat::Protocol* const list[]
        = { &KXVisualAttribute::protocol(), &KXVisualSubobjectsAttribute::protocol(), nullptr };
    return list;
}

// An object that does not answer to KXNodeChild counts as one that is erased normally, so it can
// share a renderer with its neighbours.
bool isDontErase(plat::Object* object)
{
    auto* child = plat::query<KXNodeChild>(object);
    return child && child->dontErase();
}

} // namespace

QUOR_DEFINE_CLASS(KXUserObjectView, "KXUserObjectView", [](plat::Class& c) {
    // These names are the ones the selectors above hold. Renaming a method string here without its
    // selector would break the notification or the window layer drawing.
    c.method("KXUserObjectView_userObjectWillChangeVisualAttribute:",
        &KXUserObjectView::KXUserObjectView_userObjectWillChangeVisualAttribute);
    c.method("KXUserObjectView_userObjectDidChangeVisualAttribute:",
        &KXUserObjectView::KXUserObjectView_userObjectDidChangeVisualAttribute);
    c.method("KXUserObjectView_userObjectDidChangeChildren:",
        &KXUserObjectView::KXUserObjectView_userObjectDidChangeChildren);
    c.method("KXUserObjectView_drawWindowLayerRect:", &KXUserObjectView::KXUserObjectView_drawWindowLayerRect);
    c.method("KXUserObjectView_finalizeUpdate", &KXUserObjectView::KXUserObjectView_finalizeUpdate);
    c.adopt(KXCapturingDataSource::protocol());
})

plat::Ref<KXUserObjectView> KXUserObjectView::create(Rect frame)
{
    auto view = plat::make<KXUserObjectView>();
    view->initWithFrame(frame);
    return view;
}

KXUserObjectView::KXUserObjectView() = default;

void KXUserObjectView::initWithFrame(Rect frame) { KXView::initWithFrame(frame); }

KXUserObjectView::~KXUserObjectView()
{
    // Pending work and frames go first, then the observers, and the render delegate after them, so
    // that nothing calls back into a half-destroyed view.
    cancelUpdate();
    dropFrames();
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (userObject_ && observing_) unregisterObservingUserObjectAttributesChange();
    if (renderDelegate_) {
        // The limits this view still accepts are its retains of the controller: a view freed
        // without declining them would keep the controller and its caches alive for good.
        KXRenderCacheController* controller = renderDelegate_->renderCacheController();
        // The key is the accepted loss in ten-thousandths, so key 2500 gives 1 - 0.25 = 0.75 as
        // the limit. It is released as many times as it was accepted.
        for (const auto& [key, count] : acceptedDrawingQualityLosses())
            for (uint32_t i = 0; i < count; ++i)
                controller->releaseWithStorableValidnessLimit(1 - float(key) * 0.0001f);
        // The delegate was created with this view as its drawable, so that link is cut before the
        // view is gone.
        renderDelegate_->clearDrawable();
    }
    if (windowLayer_) removeWindowLayer(windowLayer_);
}

const plat::Protocol& KXUserObjectView::visualizationProtocol() const { return KXVisualization::protocol(); }

// MARK: The object and the context

void KXUserObjectView::setUserObject(KXUserObject* object)
{
    // Setting the same object again keeps the renderers, the trails and the window layer as they
    // are.
    if (object == userObject_.get()) return;
    if (userObject_) {
        // This has to come before userObject_ is replaced, because unregistering finds the
        // observing controller through the old object.
        if (observing_) unregisterObservingUserObjectAttributesChange();
        if (windowLayer_) {
            removeWindowLayer(windowLayer_);
            windowLayer_ = nullptr;
        }
        windowLayerRenderers_.clear();
        previousWindowLayerRenderers_.clear();
        hasPreviousWindowLayerRenderers_ = false;
        // Trails belong to the old object's children. Both maps go, or a drawable could be matched
        // again by a stale key.
        drawableByRenderer_.clear();
        drawableByObjects_.clear();
        viewLayerRenderers_.clear();
        previousViewLayerRenderers_.clear();
        hasPreviousViewLayerRenderers_ = false;
        // The visualization was queried from the old object; clearing it makes
        // userObjectVisualization() ask the new one.
        visualization_ = nullptr;
        interactiveChild_ = nullptr;
        ignoredChildren_.clear();
        viewLayerIgnored_.clear();
        windowLayerIgnored_.reset();
        // With no ignored children and no edited child, the empty sets are already the right
        // answer, so they count as valid.
        layersIgnoredChildrenValid_ = true;
    }
    userObject_ = object;
    viewLayerRenderersValid_ = false;
    windowLayerRenderersValid_ = false;
    // A null object is allowed: nothing is observed, and the redraw below clears what was shown.
    if (userObject_) registerObservingUserObjectAttributesChange();
    setNeedsDisplayOpenGLSurface(true);
}

void KXUserObjectView::setPresentationContext(KXPresentationContext* context)
{
    // The change hook runs for a different context, not for a repeated one.
    if (context == presentationContext_.get()) return;
    presentationContext_ = context;
    presentationContextDidChange();
}

// Visual attributes are observed both before and after a change, so that the old place and the new
// place of a moved object are both redrawn. Children are observed after the change, when the new
// list can be read.
void KXUserObjectView::registerObservingUserObjectAttributesChange()
{
    KXAttributeObserving* controller = KXAttributeObservingControllerOf(userObject_.get());
    if (!controller) return;
    controller->addObserverSelectorOfChangesOfAttributesWithPriority(this, willChangeVisualSelector(),
        KXActualWillAttributeChanges, visualAttributes(), kUserObjectViewObservingPriority);
    controller->addObserverSelectorOfChangesOfAttributesWithPriority(this, didChangeVisualSelector(),
        KXActualDidAttributeChanges, visualAttributes(), kUserObjectViewObservingPriority);
    controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, didChangeChildrenSelector(),
        KXActualDidAttributeChanges, &KXNodeContainerChildrenAttribute::protocol(), kUserObjectViewObservingPriority);
    // Reached only when a controller was found, so the flag tells the destructor and
    // setUserObject() whether there is something to undo.
    observing_ = true;
}

void KXUserObjectView::unregisterObservingUserObjectAttributesChange()
{
    observing_ = false;
    KXAttributeObserving* controller = KXAttributeObservingControllerOf(userObject_.get());
    if (!controller) return;
    // Removal names the same selector, kind of change and attributes as the registration did.
    // Change the two methods together.
    controller->removeObserverSelectorOfChangesOfAttributes(
        this, willChangeVisualSelector(), KXActualWillAttributeChanges, visualAttributes());
    controller->removeObserverSelectorOfChangesOfAttributes(
        this, didChangeVisualSelector(), KXActualDidAttributeChanges, visualAttributes());
    controller->removeObserverSelectorOfChangesOfAttribute(
        this, didChangeChildrenSelector(), KXActualDidAttributeChanges, &KXNodeContainerChildrenAttribute::protocol());
}

// Caches the visualization on first use. The result is null when there is no object or when its
// interface is not a KXGenericVisualization, and callers have to expect that.
KXGenericVisualization* KXUserObjectView::userObjectVisualization()
{
    if (!visualization_ && userObject_)
        visualization_
            = plat::objectCast<KXGenericVisualization>(userObject_->queryQuorInterface(visualizationProtocol()));
    return visualization_.get();
}

// The order is the drawing order, lowest first. Splitting the layers and closing runs around
// trails both depend on it.
KXUserObjectView::ObjectList KXUserObjectView::visualizationSubobjects()
{
    ObjectList list;
    if (KXGenericVisualization* visualization = userObjectVisualization())
        for (const plat::Ref<plat::Object>& subobject : visualization->subobjects()) list.push_back(subobject.get());
    return list;
}

// MARK: Leaving sub-objects out

void KXUserObjectView::ignoreChild(plat::Object* child)
{
    if (!child) return;
    // Requests are counted per child: after two calls, the child comes back only with the second
    // unignoreChild(). This lets editing and disableVisualizationForNode() overlap on the same
    // child.
    auto& entry = ignoredChildren_[child];
    if (!entry.first) entry.first = child;
    ++entry.second;
    // The layer sets are derived from ignoredChildren_, and the renderers from those sets, so both
    // are marked stale. No redraw is requested here; that is left to the caller.
    layersIgnoredChildrenValid_ = false;
    invalidateRenderers();
}

void KXUserObjectView::unignoreChild(plat::Object* child)
{
    auto found = ignoredChildren_.find(child);
    // A child that was not ignored is passed over without touching the renderers.
    if (found == ignoredChildren_.end()) return;
    if (--found->second.second == 0) ignoredChildren_.erase(found);
    layersIgnoredChildrenValid_ = false;
    invalidateRenderers();
}

std::set<plat::Object*> KXUserObjectView::ignoredChildren() const
{
    std::set<plat::Object*> set;
    for (const auto& entry : ignoredChildren_) set.insert(entry.first);
    return set;
}

void KXUserObjectView::disableVisualizationForNode(plat::Object* node)
{
    if (!plat::query<KXNodeChild>(node)) return;
    // The region is taken first, because invalidateRegionOfChild() returns at once for a child
    // that is already ignored.
    invalidateRegionOfChild(node);
    ignoreChild(node);
}

void KXUserObjectView::reenableVisualizationForNode(plat::Object* node)
{
    if (!plat::query<KXNodeChild>(node)) return;
    // Here the order is the reverse of disabling: the child must be back before its region can be
    // found. If another request still ignores it, the next call marks nothing.
    unignoreChild(node);
    invalidateRegionOfChild(node);
}

// Derives what each layer leaves out. With sub-objects A, B, C, D and C being edited and ignored,
// the window layer leaves out A, B and C and draws D, while the view leaves out C and D and draws
// A and B.
void KXUserObjectView::validateLayersIgnoredChildren()
{
    // Without a visualization the sets stay marked stale, so the work is tried again once there is
    // one.
    if (layersIgnoredChildrenValid_ || !userObjectVisualization()) return;
    viewLayerIgnored_ = ignoredChildren();
    windowLayerIgnored_.reset();
    if (interactiveChild_) {
        ObjectList subobjects = visualizationSubobjects();
        auto at = std::find(subobjects.begin(), subobjects.end(), interactiveChild_.get());
        // When the edited child is topmost there is nothing to draw above it. windowLayerIgnored_
        // then stays unset, which means the window layer has no renderers.
        if (at != subobjects.end() && at + 1 != subobjects.end()) {
            // The window layer leaves out what lies below the edited child, the view what lies
            // above it; neither draws the child itself (it is ignored).
            windowLayerIgnored_.emplace(subobjects.begin(), at);
            viewLayerIgnored_.insert(at + 1, subobjects.end());
            for (const auto& entry : ignoredChildren_) windowLayerIgnored_->insert(entry.first);
        }
    }
    layersIgnoredChildrenValid_ = true;
}

bool KXUserObjectView::childDrawsInViewLayer(plat::Object* child) const
{
    // Without a split everything belongs to the view. With one, what the window layer leaves out
    // is counted as the view's, and that includes the edited child. The answer is as current as
    // the last validateLayersIgnoredChildren().
    return !windowLayerIgnored_ || windowLayerIgnored_->count(child);
}

// MARK: View-based interaction

void KXUserObjectView::beginViewBasedInteractionForNodeChild(plat::Object* child)
{
    if (!child) return;
    // Set before ignoreChild(), so that a rebuild triggered from there on already sees where the
    // layers split.
    interactiveChild_ = child;
    ignoreChild(child);
    holdScreenUpdatesUntilNextTurn();
    // Adding the layer may draw it at once. While this flag is set, such a drawing does not start
    // a frame update, since the layers are not both in place yet.
    waitingForInteractiveSubview_ = true;
    // An earlier window layer is replaced, so that one at most is attached.
    if (windowLayer_) removeWindowLayer(windowLayer_);
    windowLayer_ = addWindowLayerWithDrawingSelector(drawWindowLayerSelector());
    waitingForInteractiveSubview_ = false;
    setNeedsDisplayOpenGLSurface(true);
}

void KXUserObjectView::endViewBasedInteractionForNodeChild(plat::Object* child)
{
    holdScreenUpdatesUntilNextTurn();
    if (windowLayer_) {
        removeWindowLayer(windowLayer_);
        windowLayer_ = nullptr;
    }
    // The child stays alive to the end of the method, although the lines below give up this view's
    // own hold on it.
    plat::Ref<plat::Object> keep(child);
    unignoreChild(child);
    interactiveChild_ = nullptr;
    // Marked stale again here because the split depends on interactiveChild_, which has just
    // changed, and because unignoreChild() returns early for a child that was not ignored.
    layersIgnoredChildrenValid_ = false;
    invalidateRenderers();
    setNeedsDisplayOpenGLSurface(true);
}

// The view without the child and the live view's window layer reach the screen together. A
// display pass that finds the window held leaves it held, and these changes come from events (a
// click, a typing action, a card change) that flush nothing of their own: the hold ends on the
// next turn of the run loop, once everything the event changed is drawn. Left to a later
// flush, the window would show nothing more until some other change flushed it (a card change
// without a transition never does).
void KXUserObjectView::holdScreenUpdatesUntilNextTurn()
{
    plat::Window* window = this->window();
    if (!window) return;
    window->disableScreenUpdatesUntilFlush();
    // The block holds the window weakly, so a window that closes before the next turn is skipped
    // and not kept alive.
    plat::WeakRef<plat::Window> weak(window);
    plat::RunLoop::main()->performBlock([weak] {
        if (plat::Ref<plat::Window> held = weak.lock()) {
            // Drawing comes before the flush, so that the flush which ends the hold shows the
            // finished content.
            held->displayIfNeeded();
            held->flushWindow();
        }
    });
}

// MARK: Hibernation

void KXUserObjectView::hibernate()
{
    // Repeated calls do nothing. The flag is set before the hook runs, and while it is set the
    // visual attribute handlers and invalidateRegionOfChild() return at once.
    if (hibernating_) return;
    hibernating_ = true;
    fallToHibernating();
}

void KXUserObjectView::dehibernate()
{
    if (!hibernating_) return;
    hibernating_ = false;
    awakeFromHibernating();
}

// MARK: Render delegate and caches

KXGenericRenderDelegate* KXUserObjectView::renderDelegate()
{
    // Created on first use, together with its cache controller. Code that must not create one,
    // such as the destructor, tests renderDelegate_ directly.
    if (!renderDelegate_) {
        renderDelegate_ = KXGenericRenderDelegate::delegateWithDrawable(this);
        plat::Ref<KXRenderCacheController> controller = createRenderCacheController();
        renderDelegate_->setRenderCacheController(controller.get());
    }
    return renderDelegate_.get();
}

plat::Ref<KXRenderCacheController> KXUserObjectView::createRenderCacheController()
{
    return plat::make<KXGenericRenderCacheController>();
}

KXRenderCacheController* KXUserObjectView::renderCacheController() { return renderDelegate()->renderCacheController(); }

void KXUserObjectView::acceptDrawingQualityLoss(float loss)
{
    // A loss of 0.25 is kept as a limit of 0.75. The retain here is paired with a release in
    // declineDrawingQualityLoss(), in the screen profile change or in the destructor.
    renderCacheController()->retainWithStorableValidnessLimit(1 - loss);
    KXView::acceptDrawingQualityLoss(loss);
}

void KXUserObjectView::declineDrawingQualityLoss(float loss)
{
    // Looked up before the base class forgets the loss. Without this check, declining a loss that
    // was not accepted would release a limit that was not retained for it.
    const bool wasAccepted = acceptedDrawingQualityLosses().count(drawingQualityLossKey(loss)) != 0;
    KXView::declineDrawingQualityLoss(loss);
    if (wasAccepted && renderDelegate_)
        renderDelegate_->renderCacheController()->releaseWithStorableValidnessLimit(1 - loss);
}

bool KXUserObjectView::renderDelegateWillQueryRenderCache(KXRenderDelegate*, const KXRegion*, const KXIndexPath*,
    KXGenericRenderer*, uint32_t*, float* acceptableValidnessLimit)
{
    // The limit has the same form as the retained ones: an acceptable loss of 0.25 gives 0.75. The
    // caller may pass no place for it.
    if (acceptableValidnessLimit) *acceptableValidnessLimit = 1 - acceptableDrawingQualityLoss();
    return true;
}

void KXUserObjectView::KXUserObjectView_windowDidChangeScreenProfile()
{
    // Without a delegate there are no caches to replace, and one made later starts with a new
    // controller.
    if (!renderDelegate_) return;
    // No cache drawn for the old profile is used again. The limits this view accepted move to
    // the new controller, one retain per request, so that the old one is not kept alive by them.
    plat::Ref<KXRenderCacheController> old(renderDelegate_->renderCacheController());
    // The old controller is held locally, so releasing its limits in the loop cannot free it while
    // it is still in use.
    plat::Ref<KXRenderCacheController> fresh = createRenderCacheController();
    for (const auto& [key, count] : acceptedDrawingQualityLosses()) {
        const float limit = 1 - float(key) * 0.0001f;
        for (uint32_t i = 0; i < count; ++i) {
            fresh->retainWithStorableValidnessLimit(limit);
            old->releaseWithStorableValidnessLimit(limit);
        }
    }
    renderDelegate_->setRenderCacheController(fresh.get());
    setNeedsDisplayOpenGLSurface(true);
}

// MARK: Renderers

plat::Ref<KXGenericRenderer> KXUserObjectView::rendererWithObjects(const ObjectList& objects, bool subobjectsOnly)
{
    KXGenericVisualization* visualization = userObjectVisualization();
    if (!visualization) return nullptr;
    plat::Array ignored;
    for (const plat::Ref<plat::Object>& subobject : visualization->subobjects())
        if (std::find(objects.begin(), objects.end(), subobject.get()) == objects.end())
            ignored.push_back(plat::Value(subobject.get()));
    plat::Dictionary options;
    options.set(KXIgnoredSubobjectsVisualizationOption, plat::Value(std::move(ignored)));
    if (subobjectsOnly) options.set(KXSubobjectsOnlyVisualizationOption, plat::Value(true));
    return visualization->queryRendererWithVisualizationOptions(plat::Value(std::move(options)));
}

KXRendererStreamDrawable* KXUserObjectView::drawableForObjects(const ObjectList& objects) const
{
    // Lists match by content and order. A trail's run holds a single object, so its key is a list
    // of one.
    auto found = drawableByObjects_.find(objects);
    return found == drawableByObjects_.end() ? nullptr : found->second.get();
}

// Splits the objects into runs from bottom to top. With A, B, T, C where T leaves a trail, the
// result is the object's own drawing, then A with B, then T, then C. Without trails, one renderer
// draws everything, own drawing included. Renderers of trails are also added to dontEraseRenderers
// when the caller passes it.
KXUserObjectView::RendererList KXUserObjectView::renderersForObjects(
    const ObjectList& objects, bool includeBackground, RendererList* dontEraseRenderers)
{
    RendererList result;
    if (!userObjectVisualization()) return result;
    ObjectList run;
    bool runOpen = false, runDontErase = false;
    auto closeRun = [&] {
        plat::Ref<KXGenericRenderer> renderer = rendererWithObjects(run, !includeBackground);
        if (renderer) {
            result.push_back(renderer);
            if (runDontErase) {
                if (dontEraseRenderers) dontEraseRenderers->push_back(renderer);
            } else {
                // An ordinary run is drawn directly, so a drawable still linked to this renderer
                // would be the wrong target.
                drawableByRenderer_.erase(renderer.get());
            }
        }
        run.clear();
        runOpen = false;
        // Only the lowest renderer may include the object's own drawing; a second one would paint
        // over the runs below it.
        includeBackground = false;
    };
    // The loop goes one step past the end, where the null object closes the last open run.
    for (size_t i = 0; i <= objects.size(); ++i) {
        plat::Object* object = i < objects.size() ? objects[i] : nullptr;
        const bool dontErase = object && isDontErase(object);
        // A run ends at the end of the list, where trailing and ordinary objects meet, and between
        // two trailing neighbours, because each trail needs its own drawable.
        const bool runEnds = !object || dontErase != runDontErase || (dontErase && runDontErase);
        if (result.empty() && dontErase && includeBackground) {
            // The object's own drawing lies below the first trail.
            if (plat::Ref<KXGenericRenderer> background = rendererWithObjects({}, false)) result.push_back(background);
            includeBackground = false;
        }
        KXRendererStreamDrawable* own = object ? drawableForObjects({ object }) : nullptr;
        // An ordinary object with an old trail also ends the run before it. For A, B, C where B
        // once left a trail, the order becomes A, the kept trail, then B with C, which puts the
        // trail just below B.
        if ((runEnds || (!dontErase && own)) && runOpen) closeRun();
        if (own && !dontErase) {
            // A trail the object left keeps its place in the order after the object stops
            // leaving trails: a renderer that draws nothing holds the drawable there.
            if (plat::Ref<KXGenericRenderer> placeholder = rendererWithObjects({}, true)) {
                result.push_back(placeholder);
                own->setRendererInvalidate(placeholder.get(), false);
                drawableByRenderer_.try_emplace(
                    placeholder.get(), placeholder, plat::Ref<KXRendererStreamDrawable>(own));
            }
            includeBackground = false;
        }
        if (!runOpen && object) {
            runOpen = true;
            runDontErase = dontErase;
        }
        if (object) run.push_back(object);
    }
    return result;
}

plat::Ref<KXRendererStreamDrawable> KXUserObjectView::rendererStreamDrawable(KXGenericRenderer* renderer)
{
    // The size is cut to whole pixels, so 640.7 becomes 640, and a negative size becomes 0. This
    // call is the reason for buildingRenderers_: it reads the renderer lists while one of them is
    // being built.
    const Rect content = contentBoundingRect();
    const auto width = uint32_t(std::max(0.0, content.size.width));
    const auto height = uint32_t(std::max(0.0, content.size.height));
    auto drawable = KXStreamDrawable::drawableWithWidthHeight<KXRendererStreamDrawable>(width, height);
    if (!drawable) return nullptr;
    // Flips the vertical axis: with a height of 480, y = 0 goes to 480 and y = 480 goes to 0.
    drawable->setRendererTransform({ 1, 0, 0, -1, 0, double(height) });
    drawable->setRenderer(renderer);
    drawable->setRenderDelegate(renderDelegate());
    drawable->setAutoInvalidates(false);
    return drawable;
}

void KXUserObjectView::updateStreamDrawables(const RendererList& dontErase, const RendererList& removed)
{
    if (dontErase.empty()) return;
    // Old links go before new ones are made. A renderer found in both lists would otherwise lose
    // the link it has just been given.
    for (const plat::Ref<KXGenericRenderer>& renderer : removed) drawableByRenderer_.erase(renderer.get());
    ObjectList subobjects = visualizationSubobjects();
    for (const plat::Ref<KXGenericRenderer>& renderer : dontErase) {
        // Works back from a renderer to the objects it draws, the reverse of
        // rendererWithObjects(). The result is the key under which a trail is found again.
        std::vector<plat::Object*> ignored = renderer->ignoredSubobjects();
        ObjectList objects;
        for (plat::Object* subobject : subobjects)
            if (std::find(ignored.begin(), ignored.end(), subobject) == ignored.end()) objects.push_back(subobject);
        plat::Ref<KXRendererStreamDrawable> drawable(drawableForObjects(objects));
        if (drawable) {
            // The drawable is reused with the new renderer and is not invalidated, so the trail
            // drawn so far survives a rebuild of the lists.
            drawable->setRendererInvalidate(renderer.get(), false);
        } else {
            drawable = rendererStreamDrawable(renderer.get());
            if (!drawable) continue;
            // Without clearing, each drawing adds to the last one, and that is what makes the
            // trail.
            drawable->setClearsContextBeforeDraw(false);
        }
        // Drawing looks a drawable up by renderer. The second map, by objects, lets the trail
        // outlive the renderer.
        drawableByRenderer_[renderer.get()] = { renderer, drawable };
        drawableByObjects_[objects] = drawable;
    }
}

const std::vector<plat::Ref<KXGenericRenderer>>& KXUserObjectView::viewLayerRenderers()
{
    // Has to come before the validity test and the filter below, since both rely on a current set
    // of ignored children.
    validateLayersIgnoredChildren();
    if (viewLayerRenderersValid_) return viewLayerRenderers_;
    // The first list replaced since the last drawing is the one kept. Further rebuilds before that
    // drawing leave it alone, and drawViewLayerContentRect() drops it.
    if (!hasPreviousViewLayerRenderers_) {
        previousViewLayerRenderers_ = std::move(viewLayerRenderers_);
        hasPreviousViewLayerRenderers_ = true;
    }
    viewLayerRenderers_.clear();
    ObjectList objects;
    for (plat::Object* subobject : visualizationSubobjects())
        if (!viewLayerIgnored_.count(subobject)) objects.push_back(subobject);
    RendererList dontErase;
    viewLayerRenderers_ = renderersForObjects(objects, true, &dontErase);
    // A renderer that now belongs to the view is taken out of the window layer's list, so that it
    // is not drawn twice.
    std::erase_if(windowLayerRenderers_, [&](const plat::Ref<KXGenericRenderer>& r) {
        return std::find(viewLayerRenderers_.begin(), viewLayerRenderers_.end(), r) != viewLayerRenderers_.end();
    });
    // Making a drawable asks for contentBoundingRect(), which would call this method again while
    // the list is not yet valid. The flag makes it read the lists as they are.
    buildingRenderers_ = true;
    updateStreamDrawables(dontErase, previousViewLayerRenderers_);
    buildingRenderers_ = false;
    // With no objects no run is opened and the list comes back empty, so the object's own drawing
    // is requested separately.
    if (objects.empty() && userObjectVisualization()) {
        viewLayerRenderers_.clear();
        if (plat::Ref<KXGenericRenderer> alone = rendererWithObjects({}, false)) viewLayerRenderers_.push_back(alone);
    }
    viewLayerRenderersValid_ = true;
    return viewLayerRenderers_;
}

void KXUserObjectView::releaseCurrentWindowLayerRenderers()
{
    // Keeps the first list replaced since the last drawing, as the view layer does; a later one is
    // simply dropped.
    if (!hasPreviousWindowLayerRenderers_) {
        previousWindowLayerRenderers_ = std::move(windowLayerRenderers_);
        hasPreviousWindowLayerRenderers_ = true;
    }
    windowLayerRenderers_.clear();
}

const std::vector<plat::Ref<KXGenericRenderer>>& KXUserObjectView::windowLayerRenderers()
{
    validateLayersIgnoredChildren();
    // No split means no window layer content. The list is emptied and still counts as valid.
    if (!windowLayerIgnored_) {
        releaseCurrentWindowLayerRenderers();
        windowLayerRenderersValid_ = true;
        return windowLayerRenderers_;
    }
    if (windowLayerRenderersValid_) return windowLayerRenderers_;
    releaseCurrentWindowLayerRenderers();
    ObjectList objects;
    for (plat::Object* subobject : visualizationSubobjects())
        if (!windowLayerIgnored_->count(subobject)) objects.push_back(subobject);
    RendererList dontErase;
    // The object's own drawing lies below the sub-objects and stays with the view layer, so it is
    // left out here.
    windowLayerRenderers_ = renderersForObjects(objects, false, &dontErase);
    std::erase_if(viewLayerRenderers_, [&](const plat::Ref<KXGenericRenderer>& r) {
        return std::find(windowLayerRenderers_.begin(), windowLayerRenderers_.end(), r) != windowLayerRenderers_.end();
    });
    buildingRenderers_ = true;
    updateStreamDrawables(dontErase, previousWindowLayerRenderers_);
    buildingRenderers_ = false;
    windowLayerRenderersValid_ = true;
    return windowLayerRenderers_;
}

KXRendererStreamDrawable* KXUserObjectView::streamDrawableForRenderer(KXGenericRenderer* renderer) const
{
    // Null means that the renderer has no trail and is drawn directly.
    auto found = drawableByRenderer_.find(renderer);
    return found == drawableByRenderer_.end() ? nullptr : found->second.second.get();
}

// Drops the composed frames and marks both lists stale. The lists themselves stay until the
// getters replace them, because the old renderers are still needed to find their drawables.
void KXUserObjectView::invalidateRenderers()
{
    releaseFrame(viewRendererFrame_);
    releaseFrame(windowRendererFrame_);
    viewLayerRenderersValid_ = false;
    windowLayerRenderersValid_ = false;
}

// MARK: Drawing

void KXUserObjectView::drawQuartzRect(Rect rect)
{
    preDrawContentRect(rect);
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) {
        context->saveGState();
        drawViewLayerContentRect(rect);
        context->restoreGState();
    }
    // With a window layer, what is drawn last has to lie above that layer, so its own drawing
    // method makes this call instead.
    if (!windowLayer_) postDrawContentRect(rect);
}

void KXUserObjectView::drawViewLayerContentRect(Rect rect)
{
    // A copy, so that a rebuild of the member list during drawing cannot change what is being
    // walked through.
    RendererList renderers = viewLayerRenderers();
    if (hasConsumers()) {
        // The layer is composed into a frame for the consumers and that frame is what shows.
        if (plat::Ref<CVEPixelBuffer> frame = drawRenderers(renderers, rect, true, true)) {
            releaseFrame(viewRendererFrame_);
            viewRendererFrame_ = std::move(frame);
        }
        // Zero means that no time has been taken for the current update. Whichever layer draws
        // first sets it, so the two layers do not both start one.
        if (frameTime_ == 0) {
            frameTime_ = plat::Clock::now().sinceReferenceDate;
            if (isRenderInteractiveSubview())
                updateAfterDelay();
            else
                KXUserObjectView_finalizeUpdate();
        }
    } else {
        drawRenderers(renderers, rect, false, true);
    }
    // The replaced list is needed up to this drawing and no longer. Clearing the flag lets the
    // next rebuild keep a new one.
    previousViewLayerRenderers_.clear();
    hasPreviousViewLayerRenderers_ = false;
}

void KXUserObjectView::drawWindowLayerContentRect(Rect rect)
{
    RendererList renderers = windowLayerRenderers();
    if (hasConsumers()) {
        if (plat::Ref<CVEPixelBuffer> frame = drawRenderers(renderers, rect, true, true)) {
            releaseFrame(windowRendererFrame_);
            windowRendererFrame_ = std::move(frame);
        }
    } else {
        drawRenderers(renderers, rect, false, true);
    }
    previousWindowLayerRenderers_.clear();
    hasPreviousWindowLayerRenderers_ = false;
}

void KXUserObjectView::KXUserObjectView_drawWindowLayerRect(Rect rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (context) context->saveGState();
    drawWindowLayerContentRect(rect);
    if (context) context->restoreGState();
    // The time is taken here and not in drawWindowLayerContentRect(). While the layer is still
    // being added, the update is left to a later drawing.
    if (!waitingForInteractiveSubview_ && frameTime_ == 0 && hasConsumers()) {
        frameTime_ = plat::Clock::now().sinceReferenceDate;
        KXUserObjectView_finalizeUpdate();
    }
    postDrawContentRect(rect);
}

// Joins the regions of both layers in the object's own coordinates; callers convert to the view's.
// Empty when no renderer reports a region.
Rect KXUserObjectView::contentBoundingRect()
{
    auto region = KXMutableRegion::region();
    // While a list is being built (a trail drawable takes the content's size), the lists as
    // they stand.
    for (const plat::Ref<KXGenericRenderer>& renderer : buildingRenderers_ ? viewLayerRenderers_ : viewLayerRenderers())
        renderer->unionBoundingRegionWithRegion(region.get());
    for (const plat::Ref<KXGenericRenderer>& renderer :
        buildingRenderers_ ? windowLayerRenderers_ : windowLayerRenderers())
        renderer->unionBoundingRegionWithRegion(region.get());
    if (region->isEmpty()) return {};
    return region->boundingRect();
}

void KXUserObjectView::enableOpenGLSurface()
{
    if (KXSystem::sharedSystem()->isOpenGLEnabled()) KXView::enableOpenGLSurface();
}

// MARK: Invalidation

Rect KXUserObjectView::invalidationRectForChangedRect(Rect rect) const
{
    // The growth is given in window units and converted, so it stays the same on screen when the
    // view is scaled. The signs are removed because a flipped view can turn a size negative, and
    // that would shrink the rectangle. At scale 1, (10, 10, 20, 20) grows to 8.95 through 31.05
    // and rounds out to (8, 8, 24, 24).
    const plat::Size grow = convertSizeFromView({ kInvalidationGrowth, kInvalidationGrowth }, nullptr);
    return plat::rectIntegral(plat::rectInset(rect, -std::fabs(grow.width), -std::fabs(grow.height)));
}

void KXUserObjectView::setNeedsDisplayInRectInViewLayer(Rect rect, bool inViewLayer)
{
    // Tested before growing, because an empty rectangle would otherwise grow into a small one and
    // cause a needless redraw.
    if (!plat::rectIsFinite(rect) || rect.isEmpty()) return;
    rect = invalidationRectForChangedRect(rect);
    if (inViewLayer)
        setNeedsDisplayInViewLayerRect(rect);
    else if (windowLayer_)
        setNeedsDisplayInRectInWindowLayer(rect, windowLayer_);
}

void KXUserObjectView::invalidateRegionOfChild(plat::Object* child)
{
    if (hibernating_ || !child || ignoredChildren_.count(child)) return;
    // Builds the same description that a sub-object's change notification carries, with the child
    // as its single entry, so the renderers can answer as they do for a real change.
    plat::Dictionary description;
    description.set(KXVisualSubobjectKey, plat::Value(child));
    plat::Dictionary info;
    info.set(KXVisualSubobjectChangeDescriptionsKey, plat::Value(plat::Array { plat::Value(std::move(description)) }));
    const plat::Value userInfo(std::move(info));
    // childDrawsInViewLayer() reads the layer sets without checking them, so they are brought up
    // to date first.
    validateLayersIgnoredChildren();
    const bool inViewLayer = childDrawsInViewLayer(child);
    const RendererList& renderers = inViewLayer ? viewLayerRenderers() : windowLayerRenderers();
    auto region = KXMutableRegion::region();
    for (const plat::Ref<KXGenericRenderer>& renderer : renderers)
        if (plat::Ref<KXMutableRegion> part = renderer->boundingRegionOfAttributeOfQuorObject(
                &KXVisualSubobjectsAttribute::protocol(), userObject_.get(), userInfo))
            region->addRegion(part.get());
    region->applyAffineTransform(userSpaceToViewSpaceCGAffineTransform());
    if (!region->isEmpty()) setNeedsDisplayInRectInViewLayer(region->boundingRect(), inViewLayer);
}

void KXUserObjectView::userObjectWillDidChangeVisualAttribute(KXAttributeNotification* notification)
{
    auto region = KXMutableRegion::region();
    const plat::Value info = notification->userInfo();
    for (const plat::Ref<KXGenericRenderer>& renderer : windowLayerRenderers())
        if (plat::Ref<KXMutableRegion> part = renderer->boundingRegionOfAttributeSetOfQuorObject(
                notification->attributeProtocolSet(), notification->object(), info))
            region->addRegion(part.get());
    // Decided before the view's renderers add their part: the view layer is chosen only when no
    // window layer renderer reported a region.
    const bool inViewLayer = region->isEmpty();
    for (const plat::Ref<KXGenericRenderer>& renderer : viewLayerRenderers())
        if (plat::Ref<KXMutableRegion> part = renderer->boundingRegionOfAttributeSetOfQuorObject(
                notification->attributeProtocolSet(), notification->object(), info))
            region->addRegion(part.get());
    region->applyAffineTransform(userSpaceToViewSpaceCGAffineTransform());
    if (region->isEmpty()) return;
    setNeedsDisplayInRectInViewLayer(region->boundingRect(), inViewLayer);
}

void KXUserObjectView::updateTrailOfAnimatedObject(plat::Object* object)
{
    // Whether an animated child leaves a trail is decided before each change, from the leg of
    // the animation playing it.
    auto* node = plat::objectCast<KXNode>(object);
    // Nodes that are not temporary keep the dontErase setting they have.
    if (!node || !node->isTemporary()) return;
    const std::optional<bool> leavesTrail = KXAnimatedObjectLeavesTrail(node);
    // No value means that the animation does not decide the matter, so the flag stays as it is.
    if (!leavesTrail) return;
    const bool trail = *leavesTrail;
    const bool had = node->dontErase();
    node->setDontErase(trail);
    // The trail left so far goes with the next drawing.
    if (had && !trail)
        setNeedsDisplayInRectInViewLayer(
            viewBoundingRectForUserRect(contentBoundingRect()), childDrawsInViewLayer(node));
}

void KXUserObjectView::KXUserObjectView_userObjectWillChangeVisualAttribute(KXAttributeNotification* notification)
{
    if (hibernating_ || !notification) return;
    // A child's change comes as a change of the shown object's visual subobjects.
    updateTrailOfAnimatedObject(notification->object());
    if (const plat::Value info = notification->userInfo(); info.isDictionary())
        if (const plat::Value* changes = info.asDictionary().find(KXVisualSubobjectChangeDescriptionsKey);
            changes && changes->isArray())
            for (const plat::Value& change : changes->asArray())
                if (change.isDictionary())
                    if (const plat::Value* child = change.asDictionary().find(KXVisualSubobjectKey))
                        updateTrailOfAnimatedObject(child->asObject());
    userObjectWillDidChangeVisualAttribute(notification);
}

void KXUserObjectView::KXUserObjectView_userObjectDidChangeVisualAttribute(KXAttributeNotification* notification)
{
    if (hibernating_ || !notification) return;
    userObjectWillDidChangeVisualAttribute(notification);
}

void KXUserObjectView::KXUserObjectView_userObjectDidChangeChildren(KXAttributeNotification* notification)
{
    // Hibernation is not tested here, unlike in the visual handlers, because the renderer lists
    // must follow the children even then.
    if (!notification) return;
    // The split depends on the position of the edited child, so added, removed or reordered
    // children can move others between the layers.
    if (windowLayer_) {
        layersIgnoredChildrenValid_ = false;
        invalidateRenderers();
    }
    const plat::Value info = notification->userInfo();
    if (info.isDictionary())
        if (const plat::Value* removed = info.asDictionary().find(KXNodeChildrenForRemovalKey);
            removed && removed->isArray())
            for (const plat::Value& entry : removed->asArray()) {
                plat::Object* child = entry.asObject();
                if (!child || !isDontErase(child)) continue;
                // Looked up before contentBoundingRect() is called, since that may rebuild the
                // layer sets without the removed child and give a different answer.
                const bool inViewLayer = childDrawsInViewLayer(child);
                setNeedsDisplayInRectInViewLayer(viewBoundingRectForUserRect(contentBoundingRect()), inViewLayer);
                // The trail goes with its child. Left in the map, it would be taken up again if
                // the same object were added back.
                drawableByObjects_.erase(ObjectList { child });
            }
    // The children changed: the lists are built again at the next drawing, and the current
    // view-layer list is kept until then so that the drawables of replaced renderers go.
    previousViewLayerRenderers_ = std::move(viewLayerRenderers_);
    hasPreviousViewLayerRenderers_ = true;
    viewLayerRenderers_.clear();
    // Comes after the list has been moved away; the getters then rebuild, and leave the list kept
    // above in place.
    invalidateRenderers();
    layersIgnoredChildrenValid_ = false;
}

// MARK: Windows

void KXUserObjectView::viewWillMoveToWindow(plat::Window* window)
{
    // The observer is tied to the window being left, so it goes before the move. The token is
    // reset to 0 to show that none is registered.
    if (screenProfileToken_) {
        plat::NotificationCenter::defaultCenter().removeObserverToken(screenProfileToken_);
        screenProfileToken_ = 0;
    }
    KXView::viewWillMoveToWindow(window);
}

void KXUserObjectView::viewDidMoveToWindow()
{
    if (plat::Window* window = this->window()) {
        // The block holds the view weakly, so the registration does not keep the view alive.
        plat::WeakRef<KXUserObjectView> weak(this);
        screenProfileToken_ = plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [weak](const plat::Notification&) {
                if (plat::Ref<KXUserObjectView> view = weak.get())
                    view->KXUserObjectView_windowDidChangeScreenProfile();
            },
            plat::WindowDidChangeScreenProfileNotification, window);
    }
    KXView::viewDidMoveToWindow();
}
