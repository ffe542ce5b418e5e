/*
 * Serves presses, cursors and activation for a movie object's item along two paths split by
 * isInteractiveMovie_. objectCanBeActivated sets that flag from the movie, and createView,
 * setupView, setupViewFrameInCanvasLayer, activateInCanvasLayer and deactivate all read it, so it
 * has to run before an activation. On the interactive path movieForView supplies the view's movie,
 * activation prepares the rendering view and installs the imaging procedure, and deactivation
 * undoes this and carries the angles back. On the other path trackOrdinaryMouseDown sorts a press
 * by its hit code, which rests on the same movieFrameInContext that places the view.
 */
#include "deckcore/movie/KXInteractiveMovieObject.h"

#include "basekit/views/NSEView.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXMovieView.h"
#include "deckcore/movie/KXMovieWithController.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXView.h"
#include "platform/ui/Event.h"

// The constructor registers the observer by selector, so this name has to stay equal to the string
// in kMediaWillChange.
QUOR_DEFINE_CLASS(KXInteractiveMovieObject, "KXInteractiveMovieObject",
    [](plat::Class& c) { c.method("mediaWillChange:", &KXInteractiveMovieObject::mediaWillChange); })
QUOR_DEFINE_CLASS(KXInteractiveLiveObject, "KXInteractiveLiveObject")

// What the panorama's imaging procedure is given: the item, weakly, so that a call that comes
// while the item is going finds nothing to tell.
struct KXInteractiveMovieObject::ImagingReference {
    plat::WeakRef<KXInteractiveMovieObject> item;
};

namespace {

const plat::Sel kMediaWillChange("mediaWillChange:");
constexpr float kMediaPriority = -0.25f;
// Installed before the image reaches the screen.
constexpr uint32_t kImagingCompletePreScreen = 1;

// Both helpers hand null on, so callers can chain layer, context and view and test only the final
// result.
KXCanvasLayerContext* contextOf(KXCanvasSublayer* layer) { return layer ? layer->context() : nullptr; }
plat::View* renderingViewOf(KXCanvasLayerContext* context) { return context ? context->renderingView() : nullptr; }

// A new image of the panorama: the card redraws over it.
int32_t InteractiveMovieObjectQTVRImagingCompleteProc(KXQTVRInstance*, void* refCon)
{
    if (!refCon) return 0;
    // The lock gives a strong reference that keeps the item alive until the redraw request has
    // returned. A gone item, an item on no layer and a rendering view that is no KXView all end in
    // a plain 0.
    plat::Ref<KXInteractiveMovieObject> item
        = static_cast<KXInteractiveMovieObject::ImagingReference*>(refCon)->item.lock();
    KXCanvasSublayer* layer = item ? item->activeParentCanvasLayer() : nullptr;
    if (auto* view = plat::objectCast<KXView>(renderingViewOf(contextOf(layer)))) view->interactiveSubviewDidUpdate();
    return 0;
}

bool objectHasClickActions(plat::Object* node)
{
    // A null node, or one that is no actor, counts as having no click actions.
    auto* actor = node ? plat::query<KXActor>(node) : nullptr;
    return actor && !actor->quorActionsForEvent(KXActionEvent::click()).empty();
}

} // namespace

KXInteractiveMovieObject::KXInteractiveMovieObject(plat::Object* node)
    : KXInteractiveViewItem(node)
{
    // The observer asks for the kind sent before the change, so the old movie is let go while the
    // old media is still in place, and the next movieForView call fetches afresh. A node without
    // an observing controller gets no such notice.
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(node))
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(
            this, kMediaWillChange, KXAttributeWillChange, &KXMediaAttribute::protocol(), kMediaPriority);
}

KXInteractiveMovieObject::~KXInteractiveMovieObject()
{
    // First of all: no panorama image may reach the item from here on. (The base removes the
    // attribute observers.)
    removeImagingProcedure();
    releaseMovieForView();
}

KXMovieObjectAttributes* KXInteractiveMovieObject::movieObjectAttributes()
{
    // The reference keeps whichever object answered for the protocol alive while raw interface
    // pointers to it are in use. A failed query is not remembered: the next call asks again.
    if (!movieObjectAttributesOwner_ && node())
        movieObjectAttributesOwner_ = node()->queryQuorInterface(KXMovieObjectAttributes::protocol());
    return plat::query<KXMovieObjectAttributes>(movieObjectAttributesOwner_.get());
}

KXMovie* KXInteractiveMovieObject::objectMovie()
{
    KXMovieObjectAttributes* attributes = movieObjectAttributes();
    return attributes ? attributes->quorMovie() : nullptr;
}

KXMovieWithController* KXInteractiveMovieObject::movieWithController()
{
    KXMovieObjectAttributes* attributes = movieObjectAttributes();
    return attributes ? attributes->movieWithController() : nullptr;
}

bool KXInteractiveMovieObject::objectCanBeActivated()
{
    KXMovie* movie = objectMovie();
    // The answer is taken anew on each call and overwrites the flag; an object without a movie
    // clears it.
    isInteractiveMovie_ = movie && movie->isInteractiveMovie();
    return isInteractiveMovie_;
}

// MARK: - Presses

bool KXInteractiveMovieObject::wantsToPassThroughMouseDownEventInInteractiveContext(
    plat::Event*, KXInteractiveCanvasContext*)
{
    KXMovie* movie = objectMovie();
    if (movie && movie->isInteractiveMovie()) return false;
    KXMovieObjectAttributes* attributes = movieObjectAttributes();
    if (attributes && (attributes->quorHasController() || attributes->isQuorStartingOnClick())) return false;
    if (objectHasClickActions(node())) return false;
    auto* cardObject = plat::query<KXCardObjectAttributes>(node());
    // An object without card attributes cannot be moved, so it lets the press through once the
    // earlier tests have found nothing. A draggable one keeps the press even with no controller
    // and no actions.
    return !cardObject || !(cardObject->isDraggable() || cardObject->isResizable() || cardObject->isRotatable());
}

void KXInteractiveMovieObject::trackMouseWithMouseDownEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    // Both tests are needed: the flag is already set when the item has merely been asked whether
    // it can activate, and until it is active the press takes the ordinary path.
    if (isInteractiveMovie_ && isActive()) {
        KXInteractiveViewItem::trackMouseWithMouseDownEventInInteractiveContext(event, context);
        return;
    }
    trackOrdinaryMouseDown(event, context);
}

void KXInteractiveMovieObject::trackOrdinaryMouseDown(plat::Event* event, KXInteractiveCanvasContext* context)
{
    if (!event || !context) return;
    // The object's actions may remove it while the press lasts.
    plat::Ref<KXInteractiveMovieObject> keep(this);
    plat::Ref<plat::Object> object(node());
    KXCanvasLayerContext* canvasContext = context->context();
    plat::View* view = renderingViewOf(canvasContext);
    if (!view) return;
    // Where the press happened, whatever the pointer does before it is handled.
    const plat::Point point = view->convertPointFromView(event->locationInWindow(), nullptr);
    // The hit is decided before any tracking, because a drag may move the object away from the
    // point. The same code is used again at the end to decide on click actions.
    const int hit = hitTestMovieWithControllerInContext(point, canvasContext);
    // Set by whichever tracking call runs below; a press that does not drag, resize or rotate
    // leaves it false.
    bool moved = false;
    // A press on the bar goes to the controller alone. It cannot start or stop the movie through
    // start-on-click, and since the hit is not HitMovie and moved stays false, neither click nor
    // drop-off actions follow.
    if (hit == KXMovieWithController::HitController) {
        if (KXMovieWithController* controller = movieWithController())
            controller->handleMouseDownInControllerInViewInMovieFrame(event, view, movieFrameInContext(canvasContext));
    } else {
        // The owner is retained because tracking runs for the length of the press while the
        // attributes are still in use. Only one kind of tracking runs: dragging wins over
        // resizing, and resizing over rotating.
        plat::Ref<plat::Object> cardObjectOwner(object->queryQuorInterface(KXCardObjectAttributes::protocol()));
        auto* cardObject = plat::query<KXCardObjectAttributes>(cardObjectOwner.get());
        if (cardObject && cardObject->isDraggable())
            context->trackMouseForDraggableItemWithMouseDownEventWasDragged(this, event, &moved);
        else if (cardObject && cardObject->isResizable())
            context->trackMouseForResizableItemWithMouseDownEventWasResized(this, event, &moved);
        else if (cardObject && cardObject->isRotatable())
            context->trackMouseForRotatableItemWithMouseDownEventWasRotated(this, event, &moved);
        KXMovieObjectAttributes* attributes = movieObjectAttributes();
        // A start-on-click press acts as a toggle: a playing object stops, any other starts. A
        // press that moved the object does neither, so dragging a playing movie leaves it playing.
        if (!moved && attributes && attributes->isQuorStartingOnClick()) {
            auto* playable = plat::query<KXPlayableObjectAttributes>(object.get());
            KXActionMediaPlayer* player = KXActionMediaPlayer::sharedActionMediaPlayer();
            if (playable && playable->isQuorPlaying())
                player->stopMovie(object.get());
            else
                player->playMovieMovieOwner(object.get(), nullptr);
        }
    }
    auto* cardObject = plat::query<KXCardObjectAttributes>(object.get());
    // The two settings hold back click actions only. When neither is set, a press on the movie
    // that also moved it reaches both calls below, click first and drop-off second.
    const bool takesClicks = !cardObject || !(cardObject->isNoClick() || cardObject->isDropOffOnly());
    if (takesClicks && hit == KXMovieWithController::HitMovie) context->sendClickActionsForItemIfNeeded(this);
    if (moved) context->sendDropOffActionsFromItemIfNeeded(this);
}

plat::Ref<KXCursor> KXInteractiveMovieObject::cursorAtPointModifierFlagsInCanvasLayer(
    plat::Point point, uint32_t modifierFlags, KXCanvasSublayer* layer)
{
    plat::Ref<KXCursor> own
        = KXInteractiveViewItem::cursorAtPointModifierFlagsInCanvasLayer(point, modifierFlags, layer);
    KXMovie* movie = objectMovie();
    // An interactive movie returns here even when the base has no cursor, so the controller bar
    // test is for ordinary movies only.
    if (own || (movie && movie->isInteractiveMovie())) return own;
    if (hitTestMovieWithControllerInContext(point, contextOf(layer)) != KXMovieWithController::HitController)
        return nullptr;
    // A layer that is no interactive canvas context, or that has no default of its own, falls back
    // to the general default cursor.
    auto* context = dynamic_cast<KXInteractiveCanvasContext*>(layer);
    plat::Ref<KXCursor> cursor = context ? context->defaultInteractiveModeCursor() : nullptr;
    return cursor ? cursor : plat::Ref<KXCursor>(KXCursor::defaultCursor());
}

// MARK: - Geometry

plat::Rect KXInteractiveMovieObject::movieFrameInContext(KXCanvasLayerContext* context)
{
    auto* geometry = plat::query<KXGeometryAttributes>(node());
    auto* view = plat::objectCast<KXView>(renderingViewOf(context));
    if (!geometry) return {};
    plat::Rect frame = geometry->frameBoundingRect();
    KXMovieObjectAttributes* attributes = movieObjectAttributes();
    KXMovieWithController* controller = movieWithController();
    if (attributes && controller && attributes->quorHasController() && attributes->quorCanUseController()) {
        // The frame holds the bar: an object that keeps its bar within its bounds has it already;
        // otherwise the bar hangs below the bounds and the frame grows by it.
        auto* bar = plat::query<KXMovieControllerAttributes>(node());
        // With bounds from 0 to 200 in height, a bar at 180 to 200 is contained and the frame
        // stays as it is. A bar at 200 to 220 is not, so the controller enlarges the frame, and it
        // needs the view's flip state to know which way is down.
        const bool barWithinBounds
            = bar && plat::rectContainsRect(geometry->boundingRect(), bar->movieControllerRect());
        if (!barWithinBounds) frame = controller->movieFrameForMovieAreaIsFlipped(frame, view && view->isFlipped());
    }
    // The conversion comes last because the geometry and the bar are compared in user coordinates.
    // Without a KXView the frame stays in those coordinates.
    return view ? view->viewBoundingRectForUserRect(frame) : frame;
}

int KXInteractiveMovieObject::hitTestMovieWithControllerInContext(plat::Point point, KXCanvasLayerContext* context)
{
    KXMovieWithController* controller = movieWithController();
    // Without a controller object even a point inside the movie gives HitNothing, so
    // trackOrdinaryMouseDown sends no click actions for it.
    if (!controller) return KXMovieWithController::HitNothing;
    return controller->hitTestPointInViewInMovieFrame(point, renderingViewOf(context), movieFrameInContext(context));
}

// MARK: - The view

KXMovieView* KXInteractiveMovieObject::movieView() const { return plat::objectCast<KXMovieView>(view()); }

plat::Ref<plat::View> KXInteractiveMovieObject::createView()
{
    if (!isInteractiveMovie_) return nullptr;
    // The view starts with an empty frame; setupViewFrameInCanvasLayer gives it the real one.
    plat::Ref<KXMovieView> view = KXMovieView::create({});
    KXMovieObjectAttributes* attributes = movieObjectAttributes();
    view->setControllerVisible(attributes && attributes->quorHasController());
    return view;
}

KXMovie* KXInteractiveMovieObject::movieForView()
{
    // The choice is made once and kept until releaseMovieForView, so repeated set-ups get the same
    // movie and a panorama keeps its turned position between them.
    if (!movieForView_) {
        KXMovie* movie = objectMovie();
        if (!movie) return nullptr;
        // A panorama turns in a movie of its own; the object's takes over its angles at the end.
        if (movie->isPanoramaObject() || movie->isQTVRMovie())
            movieForView_ = movie->createQTVRMovie();
        else
            movieForView_ = movie;
    }
    return movieForView_.get();
}

void KXInteractiveMovieObject::setupView(plat::View* view)
{
    auto* movieView = plat::objectCast<KXMovieView>(view);
    if (isInteractiveMovie_ && movieView) movieView->setMovie(movieForView());
}

void KXInteractiveMovieObject::setupViewFrameInCanvasLayer(KXCanvasSublayer* layer)
{
    if (isInteractiveMovie_ && view()) view()->setFrame(movieFrameInContext(contextOf(layer)));
}

void KXInteractiveMovieObject::releaseMovieForView()
{
    // The view is detached from the movie before the item drops its own reference.
    if (KXMovieView* movieView = this->movieView()) movieView->setMovie(nullptr);
    movieForView_ = nullptr;
}

void KXInteractiveMovieObject::mediaWillChange(KXAttributeNotification*) { releaseMovieForView(); }

// MARK: - Activation

void KXInteractiveMovieObject::activateInCanvasLayer(KXCanvasSublayer* layer)
{
    KXMovie* movie = objectMovie();
    plat::View* renderingView = renderingViewOf(contextOf(layer));
    if (isInteractiveMovie_ && renderingView) {
        if (auto* surfaceView = plat::objectCast<NSEView>(renderingView)) {
            // The state is noted before any renderer is disallowed, so deactivation turns the
            // surface on again only where it was on before.
            wasOpenGLEnabled_ = surfaceView->isOpenGLSurfaceEnabled();
            if (wasOpenGLEnabled_) {
                openGLView_ = surfaceView;
                for (const char* renderer : kOpenGLRenderersWithoutMovieViews)
                    surfaceView->disallowOpenGLRenderer(renderer, kOpenGLRendererVendor);
                // Asked again because the calls above may have turned the surface off. If they
                // did, the card is drawn at once without it, before the movie view appears.
                if (!surfaceView->isOpenGLSurfaceEnabled()) surfaceView->displayIfNeeded();
            }
        }
        // Paired with stopRenderInteractiveSubview in deactivate; the two have to stay balanced.
        if (auto* view = plat::objectCast<KXView>(renderingView)) view->beginRenderInteractiveSubview();
        if (movie) movie->deactivateMovieRenderer();
    }
    KXInteractiveViewItem::activateInCanvasLayer(layer);
    if (!isInteractiveMovie_) return;
    // The instance is looked up only after the base has activated, because it belongs to the movie
    // of the view. A movie that yields no instance gets no procedure.
    if (KXQTVRInstance* instance = KXMovie::QTVRInstanceForMovie(movieView() ? movieView()->movie() : nullptr)) {
        // An earlier procedure holds a raw pointer to the old reference, so it has to be taken off
        // before the next line replaces that reference.
        removeImagingProcedure();
        imagingReference_ = std::make_unique<ImagingReference>();
        imagingReference_->item = this;
        imagingInstance_ = instance;
        instance->setImagingCompleteProcedure(
            InteractiveMovieObjectQTVRImagingCompleteProc, imagingReference_.get(), kImagingCompletePreScreen);
    }
}

void KXInteractiveMovieObject::removeImagingProcedure()
{
    // The procedure is cleared before the reference it was given is destroyed; in the other order
    // a late image could reach freed memory. With nothing installed the call does nothing.
    if (imagingInstance_) imagingInstance_->setImagingCompleteProcedure(nullptr, nullptr, 0);
    imagingInstance_ = nullptr;
    imagingReference_.reset();
}

void KXInteractiveMovieObject::deactivate()
{
    if (!isInteractiveMovie_) return;
    // Cleared before anything else is undone, so a nested or second call returns at the test
    // above.
    isInteractiveMovie_ = false;
    plat::Ref<KXInteractiveMovieObject> keep(this);
    plat::Ref<KXMovie> movie(objectMovie());
    // Fetched while the item still has its layer, since the view is needed after the base has
    // deactivated.
    plat::Ref<plat::View> renderingView(renderingViewOf(contextOf(activeParentCanvasLayer())));

    // The card shows the panorama where the user left it.
    KXMovie* viewMovie = movieView() ? movieView()->movie() : nullptr;
    // The angles have to be copied before releaseMovieForView takes the movie from the view. With
    // no movie left in the view, the object's angles stay as they are.
    if (movie && viewMovie && (movie->isPanoramaObject() || movie->isQTVRMovie())) {
        movie->setTiltAngle(KXMovie::tiltAngleForMovie(viewMovie));
        movie->setPanAngle(KXMovie::panAngleForMovie(viewMovie));
        movie->setFieldOfView(KXMovie::fieldOfViewForMovie(viewMovie));
    }
    removeImagingProcedure();

    if (movie) {
        movie->activateMovieRenderer();
        movie->deactivateMovieRenderer();
    }
    KXInteractiveViewItem::deactivate();
    releaseMovieForView();
    invalidateView();
    // The card draws the movie again only now that the view has given it up, the reverse of the
    // order in activation.
    if (movie) movie->activateMovieRenderer();
    // The activation counted the movie view among the rendering view's interactive subviews.
    if (auto* view = plat::objectCast<KXView>(renderingView.get())) view->stopRenderInteractiveSubview();

    if (wasOpenGLEnabled_) {
        wasOpenGLEnabled_ = false;
        // The view is held weakly and may have gone during the activation; then there is no
        // surface to restore.
        if (plat::Ref<plat::View> view = openGLView_.lock())
            if (auto* surfaceView = plat::objectCast<NSEView>(view.get())) {
                for (const char* renderer : kOpenGLRenderersWithoutMovieViews)
                    surfaceView->allowOpenGLRenderer(renderer, kOpenGLRendererVendor);
                // The renderers are allowed again first, so that the surface is not enabled while
                // its renderer is still disallowed.
                surfaceView->enableOpenGLSurface();
                surfaceView->setNeedsDisplayOpenGLSurface(true);
            }
        openGLView_ = nullptr;
    }
}
