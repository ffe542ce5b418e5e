// The player view's transitions (a transition view laid over the card view, fed two off-screen
// renderings of the cards) and graphic compositions over the card.
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/player/KXPlayerViewImpl.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace {

// Plays a change of card as an animation between two off-screen images, and lays graphic
// compositions over the card. For a transition, showTransitionView builds one drawable per card
// over a shared area and puts the transition view in place of the card; startTransition then
// renders both images and begins. The end, whether reported by the transition view, posted to the
// run loop or forced by stopTransition, runs through transitionDidEnd, which restores the card
// view, finishes the navigation operation and clears the state in Impl. Source and destination
// must be set before showTransitionView is called.
constexpr float kObservingPriority = -0.75f;
constexpr uint16_t kEscapeKeyCode = 53;

// Adding and removing the observer both use this selector, so the two calls match. Its text has to
// equal the method name that KXPlayerView registers in its class definition.
const plat::Sel& childrenDidChangeSelector()
{
    static const plat::Sel selector("KXPlayerView_transitionDestinationCardDidChangeChildren:");
    return selector;
}

bool isInTree(const plat::View* view, const plat::View* root) { return view && view->isDescendantOf(root); }

// The card is asked for the protocol that the card view names, so the kind of visualization
// follows the view. A null card, or an answer of another class, gives null, and the callers then
// get no renderer.
KXGenericVisualization* visualizationOf(KXCard* card, KXPlayerCardView* view)
{
    return card ? plat::objectCast<KXGenericVisualization>(card->queryQuorInterface(view->visualizationProtocol()))
                : nullptr;
}

plat::Size sizeOfCard(KXCard* card)
{
    auto* size = card ? plat::query<KXSizeAttributes>(card) : nullptr;
    return size ? size->size() : plat::Size();
}

// Joins card space to view space and then view space to window space, in that order. Both cards
// are measured in window space so that their images can share one area.
plat::AffineTransform toWindow(KXPlayerCardView* view)
{
    return plat::transformConcat(view->userSpaceToViewSpaceCGAffineTransform(), view->transformToBase());
}

// The drawable has the size of the whole shared area, not of its card. Both images of a transition
// therefore have the same pixel size, and each card keeps its place within them.
plat::Ref<KXRendererStreamDrawable> makeDrawable(KXGenericRenderer* renderer, const plat::AffineTransform& transform,
    plat::Rect area, KXPlayerCardView* view, KXRendererStreamDrawableAutoInvalidationDelegate* delegate)
{
    auto drawable = KXStreamDrawable::drawableWithWidthHeight<KXRendererStreamDrawable>(
        uint32_t(std::lround(area.size.width)), uint32_t(std::lround(area.size.height)));
    if (!drawable) return nullptr;
    // Moves the area's corner to the drawable's origin. With an area starting at (100, 50) and a
    // card placed by tx 120 and ty 80, the shifted transform has tx 20 and ty 30.
    plat::AffineTransform shifted = transform;
    shifted.tx -= area.origin.x;
    shifted.ty -= area.origin.y;
    drawable->setRendererTransform(shifted);
    drawable->setRenderer(renderer);
    drawable->setRenderDelegate(view->renderDelegate());
    drawable->setAutoInvalidates(true);
    drawable->setAutoInvalidationDelegate(delegate);
    return drawable;
}

// The delegate is cleared before the reference goes, because the drawable may still be held
// elsewhere and must not report changes for a transition that is over.
void dropDrawable(plat::Ref<KXRendererStreamDrawable>& drawable)
{
    if (drawable) drawable->setAutoInvalidationDelegate(nullptr);
    drawable = nullptr;
}

} // namespace

QUOR_DEFINE_CLASS(KXPlayerView_KXTransitionView, "KXPlayerView_KXTransitionView")

void KXPlayerView_KXTransitionView::keyDown(plat::Event* event)
{
    // Handling the key can end the transition, and transitionDidEnd takes this view out of its
    // superview. The extra reference keeps it alive until the method returns.
    plat::Ref<KXPlayerView_KXTransitionView> keep(this);
    // Escape is caught ahead of handleKeyDownEvent, which would stop a playing transition and
    // return, leaving the slideshow running. presentationWillInterrupt deals with both.
    if (playerView_ && event && event->keyCode() == kEscapeKeyCode) {
        playerView_->presentationWillInterrupt();
        return;
    }
    if (playerView_ && playerView_->handleKeyDownEvent(event)) return;
    KXTransitionView::keyDown(event);
}

void KXPlayerView_KXTransitionView::mouseDown(plat::Event* event)
{
    // As with keys, a click can detach this view while its own handler is still running.
    plat::Ref<KXPlayerView_KXTransitionView> keep(this);
    if (playerView_ && playerView_->handleMouseDownEvent(event)) return;
    KXTransitionView::mouseDown(event);
}

// MARK: Roles

CVEPixelBuffer* KXPlayerViewRoles::startImageForTransitionView(KXTransitionView* transitionView)
{
    KXRendererStreamDrawable* drawable = view->impl_->transitionSourceCardDrawable.get();
    if (!drawable) return nullptr;
    // The colour space is set on each request, before the pixels are asked for, so the image
    // follows the profile the transition view has now and not the one it had when the drawable was
    // made.
    drawable->setColorProfileColorSpace(transitionView->colorSyncProfile(), transitionView->colorSpace());
    return drawable->pixelBuffer();
}

CVEPixelBuffer* KXPlayerViewRoles::endImageForTransitionView(KXTransitionView* transitionView)
{
    KXPlayerView::Impl& d = *view->impl_;
    KXRendererStreamDrawable* drawable = d.transitionDestinationCardDrawable.get();
    if (!drawable) return nullptr;
    // The flag falls when the children of a card changing into itself have changed. The drawable
    // keeps its size and transform and gets a new renderer with a fresh list of ignored objects.
    // If no renderer can be had, the old one stays in place and the next request tries again.
    if (!d.isTransitionDestinationCardRendererValid)
        if (plat::Ref<KXGenericRenderer> renderer = view->transitionDestinationCardRenderer())
            drawable->setRenderer(renderer.get());
    drawable->setColorProfileColorSpace(transitionView->colorSyncProfile(), transitionView->colorSpace());
    return drawable->pixelBuffer();
}

void KXPlayerViewRoles::transitionViewDidFinishTransition(KXTransitionView* transitionView)
{
    // A notice counts only when it comes from the current transition view. Finishing and being
    // stopped share one clean-up, so the navigation operation is finished either way.
    if (transitionView == view->impl_->transitionView.get()) view->transitionDidEnd();
}

void KXPlayerViewRoles::transitionViewDidStopTransition(KXTransitionView* transitionView)
{
    if (transitionView == view->impl_->transitionView.get()) view->transitionDidEnd();
}

void KXPlayerViewRoles::graphicCompositionViewDidFinishRendering(KXGraphicCompositionView* compositionView)
{
    // Here too the sender must be the current view, so a notice from another composition view
    // cannot end the running show.
    if (compositionView == view->impl_->graphicCompositionView.get()) view->graphicCompositionDidEnd();
}

void KXPlayerViewRoles::graphicCompositionViewDidStopRendering(KXGraphicCompositionView* compositionView)
{
    if (compositionView == view->impl_->graphicCompositionView.get()) view->graphicCompositionDidEnd();
}

void KXPlayerViewRoles::rendererStreamDrawableDidAutoInvalidateInRects(
    KXRendererStreamDrawable* drawable, std::span<const plat::Rect>)
{
    KXPlayerView::Impl& d = *view->impl_;
    if (!d.transitionView) return;
    // The drawable tells which image is stale. The card could not: in a transition from a card to
    // itself both drawables show the same one.
    if (drawable == d.transitionSourceCardDrawable.get())
        d.transitionView->invalidateStartImage();
    else if (drawable == d.transitionDestinationCardDrawable.get())
        d.transitionView->invalidateEndImage();
}

// MARK: Transitions

KXTransitionView* KXPlayerView::transitionView()
{
    Impl& d = *impl_;
    // Made on first use and kept for later transitions, so effect, duration and images from the
    // last one have to be replaced before the next. The small frame is provisional;
    // showTransitionView sets the real one.
    if (!d.transitionView) {
        d.transitionView = plat::make<KXPlayerView_KXTransitionView>();
        d.transitionView->setFrame(plat::Rect(0, 0, 32, 32));
        d.transitionView->setDelegate(&d.roles);
        d.transitionView->setDataSource(&d.roles);
        static_cast<KXPlayerView_KXTransitionView*>(d.transitionView.get())->setPlayerView(this);
    }
    return d.transitionView.get();
}

KXCard* KXPlayerView::transitionSourceCard() const { return impl_->transitionSourceCard.get(); }
KXCard* KXPlayerView::transitionDestinationCard() const { return impl_->transitionDestinationCard.get(); }
bool KXPlayerView::isTransitionPlaying() const
{
    // A transition waiting for its posted end counts as playing although the transition view is
    // not running. A key or click in that gap then ends it through stopTransition instead of
    // acting on the card.
    return impl_->isTransitionEndPending || (impl_->transitionView && impl_->transitionView->isTransitionPlaying());
}

void KXPlayerView::stopTransition()
{
    Impl& d = *impl_;
    // One waiting for its end ends now, as a stopped one does.
    if (d.isTransitionEndPending) {
        // Cleared before the end runs, so the block already posted by startTransition finds
        // nothing pending and does not end the transition twice.
        d.isTransitionEndPending = false;
        transitionDidEnd();
        return;
    }
    // The pending case has returned above, so a true answer here comes from the transition view
    // itself and the pointer cannot be null. The clean-up follows from the stop notice in the
    // roles.
    if (isTransitionPlaying()) d.transitionView->stopTransition();
}

std::vector<plat::Object*> KXPlayerView::ignoredSubobjectsOfSameCardTransition(KXCard* card) const
{
    // Collects the children to leave out of the end image when a card changes into itself: the
    // stack's temporary objects and the movies marked hidden. A null card gives an empty list.
    std::vector<plat::Object*> ignored;
    if (!card) return ignored;
    std::vector<KXNode*> temporary;
    if (auto* stack = plat::objectCast<KXStack>(card->stack())) temporary = stack->temporaryObjects();
    for (size_t i = 0, n = card->quorCount(); i < n; ++i) {
        KXNode* child = card->quorChildAtIndex(i);
        const bool isTemporary = std::find(temporary.begin(), temporary.end(), child) != temporary.end();
        bool isHiddenMovie = false;
        // Both queries must succeed. A hidden object that is no movie is not listed on this
        // ground, nor is a movie without card object attributes.
        if (plat::query<KXMovieObjectAttributes>(child))
            if (auto* attributes = plat::query<KXCardObjectAttributes>(child)) isHiddenMovie = attributes->isHidden();
        if (isTemporary || isHiddenMovie) ignored.push_back(child);
    }
    return ignored;
}

plat::Ref<KXGenericRenderer> KXPlayerView::transitionDestinationCardRenderer()
{
    Impl& d = *impl_;
    KXGenericVisualization* visualization = visualizationOf(d.transitionDestinationCard.get(), d.cardView.get());
    if (!visualization) return nullptr;
    plat::Value options;
    // Pointers are compared, so only the very same card gets the option. For two different cards
    // the renderer is asked for with an empty value and nothing is left out.
    if (d.transitionDestinationCard == d.transitionSourceCard) {
        plat::Array ignored;
        for (plat::Object* object : ignoredSubobjectsOfSameCardTransition(d.transitionDestinationCard.get()))
            ignored.push_back(plat::Value(object));
        plat::Dictionary dictionary;
        dictionary.set(KXIgnoredSubobjectsVisualizationOption, plat::Value(std::move(ignored)));
        options = plat::Value(std::move(dictionary));
    }
    plat::Ref<KXGenericRenderer> renderer = visualization->queryRendererWithVisualizationOptions(options);
    // Set on success alone, so that after a failure endImageForTransitionView asks again.
    if (renderer) d.isTransitionDestinationCardRendererValid = true;
    return renderer;
}

void KXPlayerView::KXPlayerView_transitionDestinationCardDidChangeChildren(KXAttributeNotification*)
{
    // The change is only noted here. The new renderer is fetched when the transition view next
    // asks for its end image, so several changes before that request lead to one new renderer.
    impl_->isTransitionDestinationCardRendererValid = false;
    if (impl_->transitionView) impl_->transitionView->invalidateEndImage();
}

void KXPlayerView::showTransitionView()
{
    Impl& d = *impl_;
    KXTransitionView* view = transitionView();
    KXCard* source = d.transitionSourceCard.get();
    KXCard* destination = d.transitionDestinationCard.get();
    // From here to the point where the card view is emptied, each early return leaves the card
    // view with its card and does not add the transition view.
    if (!source && !destination) return;
    KXPlayerCardView* cardView = d.cardView.get();
    const plat::Size S = sizeOfCard(source), D = sizeOfCard(destination);

    plat::AffineTransform sourceTransform = toWindow(cardView), destinationTransform = sourceTransform;
    const plat::Size windowSize = window() ? window()->frame().size : bounds().size;
    if (d.isFullScreen) {
        float z = KXCardView::zoomFactorForFullScreen(D);
        // Written as !(z > 0) so that NaN is caught along with 0 and negative values; isfinite
        // catches infinity. Any of these would spoil the area worked out below.
        if (!(z > 0) || !std::isfinite(z)) z = 1;
        // Centres the zoomed card in the window and turns its y axis over. With a 1000 by 800
        // window, a 400 by 300 card and z 2, tx is 100 and ty is 700, so card y 0 lands at 700 and
        // card y 300 at 100.
        destinationTransform = { z, 0, 0, -z, (windowSize.width - z * D.width) / 2,
            windowSize.height - (windowSize.height - z * D.height) / 2 };
    }
    // The operation carries the source card's transforms when that card was shown by another
    // window's view; a card this view still shows is placed as the view places it.
    if (d.operation && d.operation->sourceCard() && d.operation->sourceCard() != cardView->card())
        sourceTransform = plat::transformConcat(
            d.operation->sourceCardUserSpaceToViewSpaceTransform(), d.operation->sourceCardViewTransform());

    const plat::Rect sourceArea = plat::rectApplyTransform(plat::Rect(plat::Point(), S), sourceTransform);
    const plat::Rect destinationArea = plat::rectApplyTransform(plat::Rect(plat::Point(), D), destinationTransform);
    // One union serves both images, which keeps the cards lined up with each other. A source at
    // (0, 0) and a destination at (50, -20), both 400 by 300, give an area at (0, -20) of 450 by
    // 320.
    const plat::Rect area = plat::rectIntegral(plat::rectUnion(sourceArea, destinationArea));
    if (std::lround(area.size.width) <= 0 || std::lround(area.size.height) <= 0) return;

    KXGenericVisualization* sourceVisualization = visualizationOf(source, cardView);
    plat::Ref<KXGenericRenderer> sourceRenderer = sourceVisualization ? sourceVisualization->queryRenderer() : nullptr;
    if (!sourceRenderer) return;
    d.transitionSourceCardDrawable = makeDrawable(sourceRenderer.get(), sourceTransform, area, cardView, &d.roles);
    if (plat::Ref<KXGenericRenderer> destinationRenderer = transitionDestinationCardRenderer())
        d.transitionDestinationCardDrawable
            = makeDrawable(destinationRenderer.get(), destinationTransform, area, cardView, &d.roles);
    // Only a card changing into itself is watched, since a change to its children puts the list of
    // ignored objects out of date.
    if (destination && destination == source)
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(destination)) {
            controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, childrenDidChangeSelector(),
                KXActualDidAttributeChanges, &KXNodeContainerChildrenAttribute::protocol(), kObservingPriority);
            // Kept apart from the destination so that transitionDidEnd knows whether an observer
            // was added, and on which card to remove it.
            d.observedTransitionCard = destination;
        }
    // The transition needs both images. This test comes before the card view loses its card, so a
    // failure here leaves the card on screen.
    if (!d.transitionDestinationCardDrawable || !d.transitionSourceCardDrawable) {
        dropDrawable(d.transitionSourceCardDrawable);
        dropDrawable(d.transitionDestinationCardDrawable);
        return;
    }
    // The middle of the destination card in its own coordinates, (200, 150) for a 400 by 300 card.
    // transitionDidEnd centres a scrolled card view on it.
    d.transitionCenter = plat::Point(D.width / 2, D.height / 2);
    // The card is taken out only after the operation's source has been compared with it. Emptied
    // earlier, the view would make a card it still shows look like one from another window.
    cardView->setCard(nullptr);

    // The transition's area in the card view: window space back through the card view.
    const plat::AffineTransform base = cardView->transformToBase();
    // A transform without an inverse, such as one that scales to zero, is replaced by the identity
    // so that a frame can still be worked out.
    const plat::AffineTransform fromWindow
        = plat::transformIsInvertible(base) ? plat::transformInvert(base) : plat::transformIdentity();
    const plat::Rect sourceInView = plat::rectApplyTransform(sourceArea, fromWindow);
    plat::Rect destinationInView = plat::rectApplyTransform(destinationArea, fromWindow);
    // In full screen the card view is itself resized and centred further down, so the destination
    // is placed at its corner.
    if (d.isFullScreen) destinationInView.origin = plat::Point();
    view->setFrame(plat::rectIntegral(plat::rectUnion(sourceInView, destinationInView)));

    // Remembered for transitionDidEnd, which turns the surface on again only if it was on before
    // the transition view covered the card view.
    d.wasOpenGLSurfaceEnabled = cardView->isOpenGLSurfaceEnabled();
    cardView->disableOpenGLSurfaceDetachingImmediately(false);
    cardView->setNeedsDisplay(true);
    if (d.isFullScreen && cardView->superview()) {
        const plat::Rect around = cardView->superview()->bounds();
        const plat::Size size = view->frame().size;
        const plat::Rect centred(around.origin.x + (around.size.width - size.width) / 2,
            around.origin.y + (around.size.height - size.height) / 2, size.width, size.height);
        // The card view takes the transition view's size, centred and cut to its superview. An 800
        // by 600 transition in a 1000 by 800 superview starts at (100, 100).
        cardView->setFrame(plat::rectIntersection(centred, around));
    }
    cardView->addSubview(view);
    if (plat::Window* window = this->window()) window->makeFirstResponder(view);
}

void KXPlayerView::startTransition()
{
    Impl& d = *impl_;
    plat::Ref<KXPlayerView> keep(this);
    KXTransitionView* view = transitionView();
    // Consumers move from the card view, which is now empty, to the transition view.
    // transitionDidEnd hands them back.
    if (hasConsumers()) {
        d.cardView->stopCapturingForConsumer(this);
        view->startCapturingForConsumer(this);
    }
    // Both cards are rendered before the transition plays.
    d.roles.startImageForTransitionView(view);
    d.roles.endImageForTransitionView(view);
    // True means the transition view is running and will report its end through the roles. False
    // leaves the end to the block posted below.
    if (view->startTransition()) return;
    // A transition of no time ends on the next pass, as a playing one ends from its timer: the
    // event that asked for the change (a click on the card, a key) is then over. Ended inside its
    // handling, the card view took the new card while the press was still being tracked, and the
    // window went on showing the card left.
    const uint64_t request = ++d.transitionEndRequest;
    // The flag and the number work together. If request 1 is stopped and request 2 is made before
    // the first block runs, the flag is set again, but that block holds 1, finds 2 and leaves the
    // newer transition alone.
    d.isTransitionEndPending = true;
    // A waiting end must not keep a closed player view alive, so the block holds it weakly and
    // does nothing once it is gone.
    plat::WeakRef<KXPlayerView> weak(this);
    plat::RunLoop::main()->performBlock([weak, request] {
        plat::Ref<KXPlayerView> view = weak.lock();
        if (!view || !view->impl_->isTransitionEndPending || view->impl_->transitionEndRequest != request) return;
        view->impl_->isTransitionEndPending = false;
        view->transitionDidEnd();
    });
}

void KXPlayerView::transitionDidEnd()
{
    Impl& d = *impl_;
    plat::Ref<KXPlayerView> keep(this);
    KXPlayerCardView* cardView = d.cardView.get();
    // These strong copies outlast the fields cleared further down, so both cards stay alive while
    // the card view is being changed.
    plat::Ref<KXCard> source = d.transitionSourceCard, destination = d.transitionDestinationCard;
    const bool sameCard = destination && destination == source;
    // The movies of the card get back the visibility the card gives them, once the transition
    // has shown them as they were.
    if (KXDocument* owner = document(); sameCard && owner) owner->refreshMoviesHiddenStateForCard(destination.get());
    KXTransitionView* view = transitionView();
    // With the presentation view out of the tree there is nothing to show again, but the operation
    // is still finished, since the controller would otherwise go on waiting for it.
    if (isInTree(d.presentationView, this)) {
        plat::Window* window = this->window();
        if (window) window->disableScreenUpdatesUntilFlush();
        // An operation already at stage 14 brings the source card back. In other cases, also
        // without an operation, the destination is shown.
        cardView->setCard(d.operation && d.operation->stage() == 14 ? source.get() : destination.get());
        if (d.isFullScreen) {
            // A card of no size would give zoom 0, a transform nothing can be drawn through.
            float z = KXCardView::zoomFactorForFullScreen(cardView->cardSize());
            if (!(z > 0) || !std::isfinite(z)) z = 1;
            // Zoom, size and position depend on each other in this order: the frame is computed
            // from the zoom, and centring uses the new frame.
            cardView->setZoomFactor(z);
            adjustCardViewSize();
            centrateCardView();
        } else if (plat::ScrollView::enclosingScrollView(cardView)) {
            KXDocument* document = this->document();
            if (!document || document->fileType() != "KXWebDocumentType")
                cardView->autosizeCenteringAtUserPointRespectingLastVisibleContent(d.transitionCenter, false);
        }
        if (window) window->makeFirstResponder(cardView);
        view->removeFromSuperview();
        if (d.wasOpenGLSurfaceEnabled)
            cardView->enableOpenGLSurface();
        else
            cardView->disableOpenGLSurfaceDetachingImmediately(false);
        cardView->setNeedsDisplay(true);
        finishNavigationOperationIfNeeded();
        // The hold above ends with this flush: a display pass that finds the window held leaves
        // it held, and every later update of the window would stay off the screen.
        if (window) {
            window->displayIfNeeded();
            window->flushWindow();
        }
        view->setTransitionEffect(nullptr);
        if (d.isBorderless && window && !window->isOpaque()) window->invalidateShadow();
    } else {
        finishNavigationOperationIfNeeded();
    }
    // Removal has to name the same selector, kind of change and protocol as the registration in
    // showTransitionView.
    if (d.observedTransitionCard) {
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(d.observedTransitionCard.get()))
            controller->removeObserverSelectorOfChangesOfAttribute(this, childrenDidChangeSelector(),
                KXActualDidAttributeChanges, &KXNodeContainerChildrenAttribute::protocol());
        d.observedTransitionCard = nullptr;
    }
    dropDrawable(d.transitionSourceCardDrawable);
    dropDrawable(d.transitionDestinationCardDrawable);
    // With the flag, drawables and cards cleared, image requests get null until the next
    // showTransitionView builds a new pair.
    d.isTransitionDestinationCardRendererValid = false;
    d.transitionSourceCard = nullptr;
    d.transitionDestinationCard = nullptr;
    if (hasConsumers()) {
        view->stopCapturingForConsumer(this);
        cardView->startCapturingForConsumer(this);
    }
    cardView->activate();
}

void KXPlayerView::showTransition(plat::Object* object)
{
    Impl& d = *impl_;
    auto* transition = plat::objectCast<KXTransition>(object);
    d.cardView->deactivate();
    if (!isInTree(d.presentationView, this)) return;
    KXTransitionView* view = transitionView();
    view->setTransitionEffect(transition ? transition->effect() : nullptr);
    view->setTransitionDuration(transition ? transition->duration() : 0);
    // Plays an effect on the card without leaving it: both ends are the current card. This is the
    // case in which objects are ignored and the card's children are watched.
    d.transitionSourceCard = d.transitionDestinationCard = d.cardView->card();
    view->invalidateStartImage();
    view->invalidateEndImage();
    showTransitionView();
    startTransition();
}

// MARK: Graphic compositions

KXGraphicCompositionView* KXPlayerView::graphicCompositionView()
{
    Impl& d = *impl_;
    if (!d.graphicCompositionView) {
        d.graphicCompositionView = KXGraphicCompositionView::initWithFrame(plat::Rect(0, 0, 32, 32));
        d.graphicCompositionView->setDelegate(&d.roles);
    }
    return d.graphicCompositionView.get();
}

bool KXPlayerView::isGraphicCompositionPlaying() const
{
    return impl_->graphicCompositionView && impl_->graphicCompositionView->isRendering();
}

void KXPlayerView::showGraphicCompositionDuringTimeIntervalStopOnMouseClick(
    plat::Object* composition, double seconds, bool stopOnMouseClick)
{
    Impl& d = *impl_;
    plat::Ref<KXPlayerView> keep(this);
    // With nowhere to show it, or nothing that is a composition, the show ends at once, and says
    // so: the action that asked waits for the end notice.
    auto* graphicComposition = plat::objectCast<KXGraphicComposition>(composition);
    if (!graphicComposition || !isInTree(d.presentationView, this)) {
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXPlayerViewGraphicCompositionDidEndNotification, this);
        return;
    }
    // A show already running ends first (and says so), so the card view is set aside once and
    // comes back as it was.
    if (isGraphicCompositionPlaying()) stopGraphicComposition();
    KXGraphicCompositionView* view = graphicCompositionView();
    KXPlayerCardView* cardView = d.cardView.get();
    cardView->deactivate();
    view->setGraphicComposition(graphicComposition);
    view->setRenderingDuration(seconds);
    view->setStopsOnMouseClick(stopOnMouseClick);
    view->setFrame(cardView->cardViewingRect());
    // Transitions save their state in the same field, so a composition and a transition must not
    // overlap, or the second would record the surface as already off.
    d.wasOpenGLSurfaceEnabled = cardView->isOpenGLSurfaceEnabled();
    cardView->disableOpenGLSurfaceDetachingImmediately(false);
    cardView->setNeedsDisplay(true);
    cardView->addSubview(view);
    if (plat::Window* window = this->window()) window->makeFirstResponder(view);
    // Unlike in a transition, the card view keeps its consumers; the composition view is captured
    // as well and leaves again at the end.
    if (hasConsumers()) view->startCapturingForConsumer(this);
    // A start that fails is ended by hand, so the card view comes back and the end notification is
    // still posted.
    if (!view->startRendering()) graphicCompositionDidEnd();
}

void KXPlayerView::graphicCompositionDidEnd()
{
    Impl& d = *impl_;
    plat::Ref<KXPlayerView> keep(this);
    KXGraphicCompositionView* view = graphicCompositionView();
    KXPlayerCardView* cardView = d.cardView.get();
    plat::Window* window = this->window();
    cardView->activate();
    if (window) {
        window->disableScreenUpdatesUntilFlush();
        window->makeFirstResponder(cardView);
    }
    view->removeFromSuperview();
    if (d.wasOpenGLSurfaceEnabled)
        cardView->enableOpenGLSurface();
    else
        cardView->disableOpenGLSurfaceDetachingImmediately(false);
    cardView->setNeedsDisplay(true);
    if (hasConsumers()) view->stopCapturingForConsumer(this);
    // The hold above ends with this flush, as at the end of a transition.
    if (window) {
        window->displayIfNeeded();
        window->flushWindow();
    }
    view->setGraphicComposition(nullptr);
    // Posted last, when the card view is back and the composition has been let go, so an observer
    // can start another show from here.
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXPlayerViewGraphicCompositionDidEndNotification, this);
}

void KXPlayerView::stopGraphicComposition()
{
    Impl& d = *impl_;
    // The field is read directly, because graphicCompositionView() would create a view merely to
    // stop it.
    if (!d.graphicCompositionView) return;
    if (d.graphicCompositionView->isRendering()) d.graphicCompositionView->stopRendering();
    if (hasConsumers()) d.graphicCompositionView->stopCapturingForConsumer(this);
}
