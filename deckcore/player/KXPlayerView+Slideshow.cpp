// The player view's slideshows: the card slideshow, which walks through the stack's cards with
// ordinary navigation operations, and the picture slideshow, whose engine shows pictures in a
// view of its own mounted in place of the card view.
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/player/KXPlayerViewImpl.h"
#include "deckcore/render/KXPresentationContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"

namespace {

// Scheduling and cancelling both take the selector from here, so a cancel names the same request
// that was scheduled.
const plat::Sel& nextSlideSelector()
{
    static const plat::Sel selector("KXPlayerView_scheduledNextSlide");
    return selector;
}

const plat::Sel& returnSelector()
{
    static const plat::Sel selector("KXPlayerView_scheduledReturnToOriginalSlide");
    return selector;
}

} // namespace

// One cache for the whole process, shared by the player views; slideshowAttributes() fills and
// renews it.
plat::Ref<KXSlideshowAttributes>& KXPlayerView_sharedDefaultSlideshowAttributes()
{
    static plat::Ref<KXSlideshowAttributes> attributes;
    return attributes;
}

// MARK: State

bool KXPlayerView::isSlideshow() const
{
    // A card slideshow keeps its state in a flag, another one in the card view's presentation
    // context. liveSlideshow picks the place, so it must be set before the state is switched on
    // and cleared only after it is switched off. Cleared too early, the flag would stay on and the
    // next card slideshow would be refused as already running.
    return impl_->liveSlideshow ? impl_->isSlideShowModeEnabled : impl_->cardView->isSlideshow();
}

void KXPlayerView::setIsSlideshow(bool flag)
{
    if (impl_->liveSlideshow)
        impl_->isSlideShowModeEnabled = flag;
    else
        impl_->cardView->setPresentationContext(flag ? KXSlideshowContext::presentationContext().get() : nullptr);
}

bool KXPlayerView::isPictureShow() const { return impl_->isPictureShow; }

void KXPlayerView::pausePictureShow()
{
    // Asks the member, not slideshow(), so that pausing does not create an engine.
    if (impl_->slideshow) impl_->slideshow->pauseSlideshow();
}

void KXPlayerView::resumePictureShow()
{
    if (impl_->slideshow) impl_->slideshow->resumeSlideshow();
}
bool KXPlayerView::isLiveSlideshow() const { return impl_->liveSlideshow; }
bool KXPlayerView::isSlideshowPaused() const { return impl_->paused; }
KXCard* KXPlayerView::originalCard() const { return impl_->originalCard.get(); }
bool KXPlayerView::slideshowExecutedByAction() const { return impl_->slideShowExecutedByAction; }

plat::Value KXPlayerView::slideshowAttributes() const
{
    Impl& d = *impl_;
    // The attributes given to the running card slideshow come first; otherwise the defaults
    // answer, read again when they were marked as changed.
    if (d.liveSlideShowAttributes) return plat::Value(d.liveSlideShowAttributes.get());
    plat::Ref<KXSlideshowAttributes>& cached = KXPlayerView_sharedDefaultSlideshowAttributes();
    if (!cached || d.slideShowAttributesChanged) {
        cached = KXSlideshowAttributes::defaultSlideshowAttributes();
        d.slideShowAttributesChanged = false;
    }
    return plat::Value(cached.get());
}

KXCard* KXPlayerView::nextCardForSlideshow() const
{
    if (KXCard* card = nextCard()) return card;
    KXStack* stack = impl_->stack.get();
    if (!stack) return nullptr;
    // The defaults' "_stopsAfterEnd" (which the stored attributes never hold: so a slideshow can
    // always start on the last card, going on with the first).
    const plat::Dictionary defaults
        = plat::UserDefaults::standardUserDefaults()->dictionaryForKey(KXSlideshowAttributesKeyString);
    // A missing entry counts as not stopping, so the search goes on with the stack's poster card.
    if (const plat::Value* stops = defaults.find("_stopsAfterEnd"); stops && stops->asBool()) return nullptr;
    return stack->posterCard();
}

KXSlideshow* KXPlayerView::slideshow()
{
    if (!impl_->slideshow) impl_->slideshow = plat::make<KXSlideshow>();
    return impl_->slideshow.get();
}

// MARK: Starting and stopping

void KXPlayerView::startSlideshowWithOptions(const plat::Value& options)
{
    // A start while a slideshow runs is ignored; marking it a card slideshow first would make a
    // mounted picture slideshow look stopped.
    if (isSlideshow()) return;
    // Set before the call below, which reads it to take the card slideshow's path and to find the
    // right running state.
    impl_->liveSlideshow = true;
    startSlideshowWithDataSourceOptions(this, options);
}

void KXPlayerView::startSlideshowWithDataSourceOptions(plat::Object* dataSource, const plat::Value& options)
{
    Impl& d = *impl_;
    plat::Ref<KXPlayerView> keep(this);
    // The kind of data source decides: picture show attributes make it a picture show, while the
    // view itself or a null source does not.
    d.isPictureShow = dynamic_cast<KXPictureShowActionAttributes*>(dataSource) != nullptr;
    if (isSlideshow() && !d.isPictureShow) return;
    // Options that are not a dictionary count as none. The copy can then take the start index
    // without touching the caller's value.
    plat::Dictionary checked = options.isDictionary() ? options.asDictionary() : plat::Dictionary();
    // The cards' slideshow starts on the card shown; a picture show starts with its first picture.
    if (!d.isPictureShow && !checked.find(KXSlideshowStartIndexOption))
        checked.set(KXSlideshowStartIndexOption, plat::Value(activeCardIndex()));
    KXDocument* document = this->document();
    if (d.liveSlideshow) {
        // Attributes of an earlier show must not carry over when this start brings none.
        d.liveSlideShowAttributes = nullptr;
        if (const plat::Value* given = checked.find(KXCustomSlideshowAttributesKey))
            d.liveSlideShowAttributes = KXSlideshowAttributes::attributesFromValue(*given);
        const plat::Value* byAction = checked.find(KXSlideshowExecutedByActionKey);
        d.slideShowExecutedByAction = byAction && byAction->asBool();
        d.originalCard = d.cardView->card();
        if (document) document->slideshowWillStart();
        // The attributes in force decide (the defaults' when none were given): a show that stops
        // after the end, started on the last card, may jump once to the first.
        plat::Ref<KXSlideshowAttributes> attributes = KXSlideshowAttributes::attributesFromValue(slideshowAttributes());
        // With 5 cards and the show started on index 4, the flag is set: the first step goes to
        // index 0 instead of stopping, and clears it, so the next arrival at index 4 ends the
        // show. The test of cardCount() keeps an empty stack from computing 0 - 1, which would
        // wrap around.
        d.needOnceJumpToBegin
            = attributes && attributes->stopsAfterEnd() && cardCount() && activeCardIndex() == cardCount() - 1;
        // Only the first step is scheduled here; later ones are scheduled as navigations end. The
        // step does nothing unless the slideshow is on when it comes, which the next statement
        // sees to.
        if (attributes && attributes->startsNextSlideAutomatically())
            plat::Thread::performAfterDelay(this, nextSlideSelector(), {}, attributes->durationBetweenSlides());
        setIsSlideshow(true);
        if (document) document->setRequiredSlideshowItemType(KXSlideshowLiveSlides);
        if (plat::Window* window = this->window()) window->makeFirstResponder(d.cardView.get());
        return;
    }
    setIsSlideshow(true);
    if (document) document->setRequiredSlideshowItemType(KXSlideshowItemImage);
    slideshow()->runSlideshowWithDataSourceDelegateOptions(dataSource, this, plat::Value(std::move(checked)));
    // Consumers that were already watching the card view are moved to the pictures. This is done
    // only when the background exists, since the mixed frames need it as their base.
    if (hasConsumers() && createSlideshowBackgroundPixelBuffer()) {
        d.cardView->stopCapturingForConsumer(this);
        slideshow()->transitionView()->startCapturingForConsumer(this);
    }
}

void KXPlayerView::stopSlideshow()
{
    Impl& d = *impl_;
    plat::Ref<KXPlayerView> keep(this);
    d.isPictureShow = false;
    plat::Ref<KXSlideshowAttributes> attributes = KXSlideshowAttributes::attributesFromValue(slideshowAttributes());
    // returnToOriginalSlide ends the show itself before it navigates, so interruptSlideshow is
    // called directly only on the other path.
    if (d.liveSlideshow && attributes && attributes->returnsToOriginalCard()) {
        // A pending step must not fire while the way back is being prepared.
        cancelSlideshowRequests();
        returnToOriginalSlide();
    } else {
        interruptSlideshow();
    }
}

void KXPlayerView::interruptSlideshow()
{
    Impl& d = *impl_;
    if (!isSlideshow()) return;
    plat::Ref<KXPlayerView> keep(this);
    // Without this, the manager becoming idle later would call back into a show that has already
    // ended.
    if (d.idleObservedManager) {
        plat::NotificationCenter::defaultCenter().removeObserver(
            this, KXActionExecutionManagerDidBecomeIdleNotification, d.idleObservedManager);
        d.idleObservedManager = nullptr;
    }
    KXDocument* document = this->document();
    if (!d.liveSlideshow) {
        // A picture show is only told to stop here; the view is put back in slideshowDidStop.
        setIsSlideshow(false);
        if (d.slideshow) d.slideshow->stopSlideshow(this);
        return;
    }
    cancelSlideshowRequests();
    stopTransition();
    // Switched off before anyone is notified, so an observer that interrupts the show again
    // returns at the first check.
    setIsSlideshow(false);
    if (plat::Window* window = this->window()) window->makeFirstResponder(d.cardView.get());
    plat::NotificationCenter::defaultCenter().postNotificationName(KXPlayerViewSlideshowDidStopNotification, this);
    if (document) document->slideshowDidStop();
    d.liveSlideShowAttributes = nullptr;
    // Cleared last, because setIsSlideshow and isSlideshow depend on it to reach the card
    // slideshow's own flag.
    d.liveSlideshow = false;
}

void KXPlayerView::pauseSlideshowIfNeeded()
{
    if (!isSlideshow() || impl_->paused) return;
    impl_->paused = true;
    // Dropping the pending requests is enough to hold the show: while paused is set, the end of a
    // navigation schedules no new one.
    cancelSlideshowRequests();
}

void KXPlayerView::resumeSlideshowIfNeeded()
{
    if (!impl_->paused) return;
    impl_->paused = false;
    // Goes on as after a finished card change, so the next step is scheduled afresh instead of
    // taking up the rest of the old delay.
    performNavigationDidFinish();
}

void KXPlayerView::cancelSlideshowRequests()
{
    // Either request may be pending, a step or the return, so both are cancelled.
    plat::Thread::cancelPreviousPerformRequests(this, nextSlideSelector(), {});
    plat::Thread::cancelPreviousPerformRequests(this, returnSelector(), {});
}

// The next step is then scheduled with a delay of 0. goToNextSlide and returnToOriginalSlide clear
// the mark, so it serves for one step.
void KXPlayerView::ignoreDurationBetweenSlides() { impl_->delayedByAction = true; }

// MARK: Stepping

void KXPlayerView::stopActionsThenWait(bool& mustWait)
{
    Impl& d = *impl_;
    mustWait = false;
    KXDocument* document = this->document();
    KXActionExecutionManager* manager = document ? document->actionExecutionManager() : nullptr;
    if (!manager || !manager->areAnyActionsRunning()) return;
    manager->stopAllActionQueues();
    // Asked a second time because the stop may have ended everything, in which case the step can
    // go on at once.
    if (!manager->areAnyActionsRunning()) return;
    // Actions that outlive the stop postpone the step until the manager is idle; the step then
    // comes without the time between slides.
    mustWait = true;
    d.delayedByAction = true;
    // Already waiting for this manager: a second observer would make the step come twice.
    if (d.idleObservedManager == manager) return;
    d.idleObservedManager = manager;
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [this, manager](const plat::Notification&) {
            plat::Ref<KXPlayerView> keep(this);
            plat::NotificationCenter::defaultCenter().removeObserver(
                this, KXActionExecutionManagerDidBecomeIdleNotification, manager);
            // Cleared before the step, which may find actions running again and must then be able
            // to register anew.
            impl_->idleObservedManager = nullptr;
            performNavigationDidFinish();
        },
        KXActionExecutionManagerDidBecomeIdleNotification, manager);
}

namespace {

// The delegate's controller takes precedence and the document's is the fallback. The answer may be
// null, and callers check it before isNavigating, which uses it unchecked.
KXNavigationController* controllerOf(KXPlayerView* view)
{
    KXPlayerViewDelegate* delegate = view->delegate();
    KXNavigationController* controller = delegate ? delegate->navigationControllerForPlayerView(view) : nullptr;
    if (!controller)
        if (KXDocument* document = view->document()) controller = document->navigationController();
    return controller;
}

bool isNavigating(KXPlayerView* view, KXNavigationController* controller)
{
    return view->navigationOperation() || controller->currentNavigationOperation()
        || controller->isNavigationOperationRunning();
}

} // namespace

// Answers true once an operation has been handed to the controller, and false when the show is
// off, has to wait for actions, is already navigating or has reached its end.
bool KXPlayerView::goToNextSlide()
{
    Impl& d = *impl_;
    // The mark has done its work once the step arrives; stopActionsThenWait sets it again if this
    // step has to be postponed.
    d.delayedByAction = false;
    if (!isSlideshow()) return false;
    plat::Ref<KXPlayerView> keep(this);
    bool mustWait = false;
    stopActionsThenWait(mustWait);
    if (mustWait) return false;
    KXNavigationController* controller = controllerOf(this);
    if (!controller || isNavigating(this, controller)) return false;
    plat::Ref<KXSlideshowAttributes> attributes = KXSlideshowAttributes::attributesFromValue(slideshowAttributes());
    if (!attributes) return false;
    const size_t count = numberOfSlideshowItems();
    const size_t current = activeCardIndex();
    // An index of 0x7fffffff leads to the first item instead of being increased.
    size_t destination = current == 0x7fffffff ? 0 : current + 1;
    // With 5 items and the current index 4, the destination 5 is out of range. A show that stops
    // after the end then stays put, unless its one jump is still open; any other goes on with
    // index 0.
    if (destination >= count) {
        if (attributes->stopsAfterEnd() && !d.needOnceJumpToBegin) return false;
        d.needOnceJumpToBegin = false;
        destination = 0;
    }
    plat::Ref<KXNavigationOperation> operation
        = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
            {}, uint32_t(destination), attributes->transition());
    // Taken from the card view now, while it still shows the card being left.
    operation->setSourceCardUserSpaceToViewSpaceTransform(d.cardView->userSpaceToViewSpaceCGAffineTransform());
    operation->setSourceCardViewTransform(d.cardView->transformToBase());
    controller->startNavigationOperation(operation.get());
    return true;
}

void KXPlayerView::KXPlayerView_scheduledNextSlide() { goToNextSlide(); }

void KXPlayerView::KXPlayerView_scheduledReturnToOriginalSlide() { returnToOriginalSlide(); }

void KXPlayerView::performNavigationDidFinishForceNextSlide(bool force)
{
    Impl& d = *impl_;
    // Other navigations end here too, so nothing is scheduled unless an unpaused card slideshow is
    // running.
    if (!d.liveSlideshow || d.paused || !isSlideshow()) return;
    plat::Ref<KXPlayerView> keep(this);
    plat::Ref<KXSlideshowAttributes> attributes = KXSlideshowAttributes::attributesFromValue(slideshowAttributes());
    if (!attributes) return;
    const size_t current = activeCardIndex();
    const double delay = d.delayedByAction ? 0 : attributes->durationBetweenSlides();
    // Leaves one request pending at most, even when several navigations end before the delay is
    // over.
    cancelSlideshowRequests();
    // With 5 items and the current index 4, 4 + 1 reaches the count and the show is at its end. An
    // open jump to the beginning lets it take one more step.
    if (attributes->stopsAfterEnd() && current != 0x7fffffff && current + 1 >= numberOfSlideshowItems()
        && !d.needOnceJumpToBegin) {
        // The return waits for the usual delay, so the last card is seen for its full time;
        // without a return the show ends at once.
        if (attributes->returnsToOriginalCard())
            plat::Thread::performAfterDelay(this, returnSelector(), {}, delay);
        else
            interruptSlideshow();
    } else if (force || attributes->startsNextSlideAutomatically()) {
        // force schedules the step even when the attributes leave advancing to the user.
        plat::Thread::performAfterDelay(this, nextSlideSelector(), {}, delay);
    }
    // Asked again because interruptSlideshow above may have ended the show, and the document
    // should then hear of no further index.
    if (isSlideshow() && current != 0x7fffffff)
        if (KXDocument* document = this->document()) document->slideshowDidChangeCurrentIndex(current);
}

void KXPlayerView::returnToOriginalSlide()
{
    Impl& d = *impl_;
    d.delayedByAction = false;
    plat::Ref<KXPlayerView> keep(this);
    bool mustWait = false;
    stopActionsThenWait(mustWait);
    if (mustWait) return;
    KXNavigationController* controller = controllerOf(this);
    if (controller && isNavigating(this, controller)) return;
    // The transition is taken and held before interruptSlideshow, which drops the show's own
    // attributes; asked afterwards, slideshowAttributes() would answer with the defaults.
    plat::Ref<KXSlideshowAttributes> attributes = KXSlideshowAttributes::attributesFromValue(slideshowAttributes());
    plat::Ref<KXTransition> transition(attributes ? attributes->transition() : nullptr);
    plat::Ref<KXCard> original = d.originalCard;
    interruptSlideshow();
    // The card where the show began may have gone meanwhile: then the show only ends (asking for
    // it would answer "Cannot find card").
    KXStack* stack = d.stack.get();
    const size_t index = original && stack ? stack->indexOfQuorChild(original.get()) : size_t(0x7fffffff);
    // The range check also catches a card that is no longer in the stack, as well as the large
    // index used when there is no original card or no stack.
    if (!controller || !stack || index >= stack->quorCount()) return;
    plat::Ref<KXNavigationOperation> operation
        = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
            {}, uint32_t(index), transition.get());
    operation->setIgnoresSlideshow(true);
    controller->startNavigationOperation(operation.get());
}

// MARK: The picture slideshow

size_t KXPlayerView::numberOfSlideshowItems()
{
    // The document counts the items of the type the running show required; without a document the
    // cards are counted.
    KXDocument* document = this->document();
    return document ? document->numberOfSlideshowItems() : cardCount();
}

plat::Value KXPlayerView::slideshowItemAtIndex(size_t index)
{
    KXDocument* document = this->document();
    return document ? document->slideshowItemAtIndex(index) : plat::Value();
}

std::string KXPlayerView::nameOfSlideshowItemAtIndex(size_t index)
{
    KXDocument* document = this->document();
    return document ? document->nameOfSlideshowItemAtIndex(index) : std::string();
}

void KXPlayerView::slideshowDidChangeCurrentIndex(size_t index)
{
    if (KXDocument* document = this->document()) document->slideshowDidChangeCurrentIndex(index);
}

void KXPlayerView::slideshowWillStart()
{
    plat::Ref<KXPlayerView> keep(this);
    if (KXDocument* document = this->document()) document->slideshowWillStart();
    setIsSlideshow(true);
    // Any transition ends before mountSlideshow takes the presentation view out of its superview.
    stopTransition();
    mountSlideshow();
}

void KXPlayerView::slideshowDidStop()
{
    plat::Ref<KXPlayerView> keep(this);
    setIsSlideshow(false);
    // The card view is back in place before the notification and the document's notice, so those
    // who react find the normal view.
    unmountSlideshow();
    plat::NotificationCenter::defaultCenter().postNotificationName(KXPlayerViewSlideshowDidStopNotification, this);
    if (KXDocument* document = this->document()) document->slideshowDidStop();
}

void KXPlayerView::mountSlideshow()
{
    Impl& d = *impl_;
    KXTransitionView* pictures = slideshow()->transitionView();
    plat::View* presentation = d.presentationView;
    // Pictures that are already mounted are left alone; going on would take them out and record
    // their place a second time.
    if (!pictures || !presentation || presentation == pictures) return;
    // The pictures take the presentation view's place (and frame).
    plat::View* superview = presentation->superview();
    // The superview and the frame are read before the removal, which detaches the view from its
    // place.
    const plat::Rect frame = presentation->frame();
    d.slideshowContentViewKeep = superview;
    d.slideshowContentView = superview;
    presentation->removeFromSuperview();
    pictures->setFrame(frame);
    if (superview) superview->addSubview(pictures);
    // From here on isPictureSlideshowMounted answers true, and captured frames are mixed over the
    // white background.
    d.presentationView = pictures;
}

void KXPlayerView::unmountSlideshow()
{
    Impl& d = *impl_;
    KXTransitionView* pictures = d.slideshow ? d.slideshow->transitionView() : nullptr;
    if (d.slideshowContentView && pictures) {
        // The frame comes from the pictures, so a resize during the show carries over to the card
        // view.
        const plat::Rect frame = pictures->frame();
        pictures->removeFromSuperview();
        d.cardView->setFrame(frame);
        d.slideshowContentView->addSubview(d.cardView.get());
    }
    d.slideshowContentView = nullptr;
    d.slideshowContentViewKeep = nullptr;
    // Done even when nothing was mounted, so the card view is the one presented after this call in
    // either case.
    d.presentationView = d.cardView.get();
    if (hasConsumers()) {
        if (pictures) pictures->stopCapturingForConsumer(this);
        // Capture goes back to the card view for consumers that kept watching through the show.
        d.cardView->startCapturingForConsumer(this);
        removeSlideshowBackgroundPixelBuffer();
    }
    // Only when this view supplied the items do their indexes match the stack's cards; then the
    // card last shown becomes the active one. With other pictures the active card stays as it was.
    if (d.slideshow && d.slideshow->dataSource() == this && d.stack) {
        const size_t index = d.slideshow->indexOfCurrentSlideshowItem();
        if (index < d.stack->quorCount()) setActiveCard(plat::objectCast<KXCard>(d.stack->quorChildAtIndex(index)));
    }
    if (plat::Window* window = this->window()) {
        window->makeFirstResponder(d.cardView.get());
        window->display();
    }
}

// A card slideshow has no view of its own, so it answers null; a picture show answers the view its
// pictures were mounted in.
plat::View* KXPlayerView::slideshowView() { return impl_->liveSlideshow ? nullptr : impl_->slideshowContentView; }

std::optional<plat::Rect> KXPlayerView::slideshowFrame()
{
    Impl& d = *impl_;
    if (d.isFullScreen) return d.cardView->frame();
    // Outside full screen the card's own rectangle, from the origin at the stack's card size, is
    // converted to the view; without a stack its size is that of a default plat::Size.
    const plat::Size size = d.stack ? d.stack->quorCardSize() : plat::Size();
    return d.cardView->viewBoundingRectForUserRect(plat::Rect(plat::Point(), size));
}
