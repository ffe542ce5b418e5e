/*
 * Plays a data source's items through one transition view, holding the current index, a cache of
 * items and at most one pending timer. A run sets the source, settings and start index, then
 * places the view and shows the first picture. Each step, from the timer, a click or a key, loads
 * the next item and starts a transition; the index moves on only when that transition ends, and
 * there the next timer is set or the show stops. Stopping detaches the view and drops the source
 * and delegate, both held weakly, so the same object can run another show.
 */
#include "deckcore/player/KXSlideshow.h"

#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/util/threads/KXThreadTimers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <sys/stat.h>
#include <unistd.h>

// The registered selector must match the string KXSlideshow_autoPlay gives its timer, since the
// timer finds the method by that name.
QUOR_DEFINE_CLASS(KXSlideshow_KXTransitionView, "KXSlideshow_KXTransitionView")
QUOR_DEFINE_CLASS(KXSlideshow, "KXSlideshow",
    [](plat::Class& c) { c.method("KXSlideshow_stepSlideshow:", &KXSlideshow::KXSlideshow_stepSlideshow); })

namespace {

// Flexible width and height: the transition view fills its content view.
constexpr unsigned FillingAutoresizingMask = 18;

bool isReadableRegularFile(const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file passes, while a directory or an
    // empty path does not.
    struct stat info { };
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
        && ::access(path.c_str(), R_OK) == 0;
}

} // namespace

// MARK: The transition view

plat::Ref<KXSlideshow_KXTransitionView> KXSlideshow_KXTransitionView::initWithFrameSlideshow(
    plat::Rect frame, KXSlideshow* slideshow)
{
    auto view = plat::make<KXSlideshow_KXTransitionView>();
    view->setFrame(frame);
    view->slideshow_ = slideshow;
    view->setDelegate(slideshow);
    return view;
}

void KXSlideshow_KXTransitionView::mouseUp(plat::Event* event)
{
    // Held because stopping calls the delegate, which may release the slideshow. Stop is asked
    // before step, so on the last item a click that could do both ends the show.
    plat::Ref<KXSlideshow> slideshow(slideshow_);
    if (slideshow && slideshow->KXSlideshow_shouldSlideshowStopOnMouseClick())
        slideshow->stopSlideshow(this);
    else if (slideshow && slideshow->KXSlideshow_shouldSlideshowStepOnMouseClick())
        slideshow->KXSlideshow_stepSlideshow(nullptr);
    else
        super::mouseUp(event);
}

void KXSlideshow_KXTransitionView::keyDown(plat::Event* event)
{
    plat::Ref<KXSlideshow> slideshow(slideshow_);
    if (slideshow && slideshow->KXSlideshow_shouldSlideshowStopOnKeystroke(event))
        slideshow->stopSlideshow(this);
    else if (slideshow && slideshow->KXSlideshow_shouldSlideshowStepOnKeystroke())
        slideshow->KXSlideshow_stepSlideshow(nullptr);
    else
        super::keyDown(event);
}

// MARK: Life

KXSlideshow::KXSlideshow()
{
    // The callback captures this without retaining it, so the destructor has to remove the
    // observer.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification&) { defaultSlideshowAttributesDidChange(); },
        KXSlideshowDidChangeAttributesNotification);
    // Must exist before the settings are taken, because taking them writes the effect and duration
    // into this view.
    transitionView_ = KXSlideshow_KXTransitionView::initWithFrameSlideshow(plat::Rect(), this);
    defaultSlideshowAttributesDidChange();
}

KXSlideshow::~KXSlideshow()
{
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    invalidateTimer();
    // The view may outlive the slideshow while a superview holds it. It has a plain pointer back,
    // so that pointer and the delegate are cleared here.
    transitionView_->slideshow_ = nullptr;
    transitionView_->setDelegate(nullptr);
}

KXSlideshow* KXSlideshow::sharedKXSlideshow()
{
    static plat::Ref<KXSlideshow> shared = plat::make<KXSlideshow>();
    return shared.get();
}

void KXSlideshow::defaultSlideshowAttributesDidChange()
{
    slideshowAttributes_ = KXSlideshowAttributes::defaultSlideshowAttributes();
    KXSlideshow_updateTransition();
}

// MARK: Accessors

KXSlideshowDataSource* KXSlideshow::source() const { return dynamic_cast<KXSlideshowDataSource*>(dataSource_.get()); }

void KXSlideshow::setDataSource(plat::Object* dataSource)
{
    // The same source again returns without a reload, which is why a run calls reloadData itself.
    if (dataSource == dataSource_.get()) return;
    dataSource_ = plat::WeakRef<plat::Object>(dataSource);
    reloadData();
}

// Stores the settings only; the transition view gets the new effect and duration when
// KXSlideshow_updateTransition runs next.
void KXSlideshow::setSlideshowAttributes(KXSlideshowAttributes* attributes) { slideshowAttributes_ = attributes; }

void KXSlideshow::setSlideshowContentView(plat::View* view) { slideshowContentView_ = view; }

plat::Window* KXSlideshow::window() const { return slideshowContentView_ ? slideshowContentView_->window() : nullptr; }

void KXSlideshow::reloadData()
{
    index_ = 0;
    // Items are cached by index alone, so entries of an earlier source would be taken for the new
    // one's.
    cachedItems_.clear();
}

// Drops only the cached entry; a picture already on screen stays until the item is fetched and set
// again.
void KXSlideshow::reloadSlideshowItemAtIndex(uint32_t index) { cachedItems_.erase(index); }

// MARK: Items

size_t KXSlideshow::itemCount() const
{
    // The source is held weakly: once it is gone the count is 0, and the next step that is not
    // paused ends the show.
    KXSlideshowDataSource* items = source();
    return items ? items->numberOfSlideshowItems() : 0;
}

plat::Ref<plat::Object> KXSlideshow::itemAtIndex(uint32_t index)
{
    if (auto cached = cachedItems_.find(index); cached != cachedItems_.end()) return cached->second;
    KXSlideshowDataSource* items = source();
    if (!items || index >= items->numberOfSlideshowItems()) return nullptr;
    const plat::Value answer = items->slideshowItemAtIndex(index);
    plat::Ref<plat::Object> item;
    if (answer.isString()) {
        // A picture file's path: the picture read from it (a file that is not a picture gives none).
        if (isReadableRegularFile(answer.asString()))
            item = plat::PlatformImage::createWithContentsOfFile(answer.asString());
    } else if (plat::Object* object = answer.asObject()) {
        item = object;
    }
    if (item) cachedItems_[index] = item;
    return item;
}

uint32_t KXSlideshow::indexOfNextSlideshowItem() const
{
    const size_t count = itemCount();
    // Widened to 64 bits so that the largest index cannot wrap to 0. With 3 items, index 1 gives
    // 2; index 2 gives 3 when the show stops after its end and 0 when it starts over.
    const uint64_t next = uint64_t(index_) + 1;
    // A data source that lost items meanwhile is never asked past its count.
    if (next >= count) return slideshowAttributes_ && slideshowAttributes_->stopsAfterEnd() ? uint32_t(count) : 0;
    return uint32_t(next);
}

// With no items both sides are 0, so this is true even for a show that starts over.
bool KXSlideshow::shouldStop() const { return indexOfNextSlideshowItem() == itemCount(); }

bool KXSlideshow::KXSlideshow_shouldSlideshowStopOnMouseClick() const
{
    KXSlideshowAttributes* a = slideshowAttributes_.get();
    // A click can end the show only on its last item, whereas the keystroke predicate below has no
    // such condition.
    return a && (a->useClickOnExitCard() || a->leavesLastPictureOnExit()) && shouldStop();
}

bool KXSlideshow::KXSlideshow_shouldSlideshowStepOnMouseClick() const
{
    return slideshowAttributes_ && slideshowAttributes_->useClickOnNextSlide();
}

bool KXSlideshow::KXSlideshow_shouldSlideshowStopOnKeystroke(plat::Event* event) const
{
    return slideshowAttributes_ && slideshowAttributes_->useKeystrokeOnExitCard(event);
}

bool KXSlideshow::KXSlideshow_shouldSlideshowStepOnKeystroke() const
{
    return slideshowAttributes_ && slideshowAttributes_->useKeystrokeOnNextSlide();
}

// MARK: Running

void KXSlideshow::runSlideshowWithDataSourceDelegateOptions(
    plat::Object* dataSource, plat::Object* delegate, const plat::Value& options)
{
    // The delegate is called during the run and may let go of the slideshow.
    plat::Ref<KXSlideshow> keep(this);
    setDataSource(dataSource);
    // A new data source starts from the first item; the same one again does too.
    reloadData();
    setDelegate(delegate);
    if (options.isDictionary()) {
        if (plat::Ref<KXSlideshowAttributes> given
            = KXSlideshowAttributes::attributesFromValue(options[KXSlideshowCustomAttributesOption]))
            setSlideshowAttributes(given.get());
        if (const plat::Value& start = options[KXSlideshowStartIndexOption]; start.isNumber()) {
            // With 5 items, 3 starts at index 3, while 5 and -1 both start at 0. The count is that
            // of the source set above, so the source has to come first.
            const int64_t asked = start.asInt();
            // Never an index the data source does not have: past the count, the show starts at
            // the first item.
            index_ = asked > 0 && uint64_t(asked) < itemCount() ? uint32_t(asked) : 0;
        }
    }
    if (auto* told = dynamic_cast<KXSlideshowDataSource*>(delegate)) told->slideshowWillStart();
    // Sets the content view that window() reads below; without it there is no window to make the
    // transition view first responder, and keys would not reach keyDown.
    maintainTransitionView();
    transitionView_->setBackgroundColor(
        options.isDictionary() ? options[KXTransitionBackgroundColor].asObject<plat::Color>() : nullptr);
    if (plat::Window* window = this->window()) window->makeFirstResponder(transitionView_.get());
    // Needed here because the options may have replaced the settings without touching the
    // transition view.
    KXSlideshow_updateTransition();
    transitionView_->setStartImage(itemAtIndex(index_).get());
    // The end image as the start one: nothing moves until the first step.
    transitionView_->setEndImageAsStartImage();
    redraw();
    if (slideshowAttributes_ && slideshowAttributes_->startsNextSlideAutomatically()) KXSlideshow_autoPlay();
    running_ = true;
}

void KXSlideshow::maintainTransitionView()
{
    KXSlideshowDataSource* items = source();
    plat::View* content = items ? items->slideshowView() : nullptr;
    setSlideshowContentView(content ? content : ownContentView_);
    plat::View* view = slideshowContentView_.get();
    // With no view to run in, the transition view stays wherever a client has put it.
    if (!view) return;
    transitionView_->setFrame(view->bounds());
    transitionView_->setAutoresizingMask(FillingAutoresizingMask);
    // The source's own mask and frame come after the defaults so that they override them; an empty
    // answer leaves the default.
    if (isRunningInExternalView() && items) {
        if (std::optional<unsigned> mask = items->slideshowAutoresizingMask())
            transitionView_->setAutoresizingMask(*mask);
        if (std::optional<plat::Rect> frame = items->slideshowFrame()) transitionView_->setFrame(*frame);
    }
    if (isRunningInExternalView() || !transitionView_->superview()) view->addSubview(transitionView_.get());
}

void KXSlideshow::KXSlideshow_updateTransition()
{
    KXTransition* transition = slideshowAttributes_ ? slideshowAttributes_->transition() : nullptr;
    transitionView_->setTransitionEffect(transition ? transition->effect() : nullptr);
    // Settings without a transition give a null effect and a duration of 0.
    transitionView_->setTransitionDuration(transition ? transition->duration() : 0);
}

void KXSlideshow::KXSlideshow_autoPlay()
{
    // Drops a pending timer first, so two advances cannot run side by side. The new timer fires
    // once and the next is set after the transition: 3 seconds between slides and a 1-second
    // transition give a change about every 4 seconds.
    invalidateTimer();
    const double seconds = slideshowAttributes_ ? slideshowAttributes_->durationBetweenSlides() : 0;
    autoPlayTimer_ = KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
        seconds, this, plat::Sel("KXSlideshow_stepSlideshow:"), false);
}

void KXSlideshow::invalidateTimer()
{
    if (autoPlayTimer_) autoPlayTimer_->invalidate();
    // Clearing the pointer also lets KXSlideshow_stepSlideshow recognise and ignore a late firing
    // of the old timer.
    autoPlayTimer_ = nullptr;
}

void KXSlideshow::redraw() { transitionView_->setNeedsDisplay(true); }

void KXSlideshow::KXSlideshow_stepSlideshow(plat::Timer* timer)
{
    // A firing already on its way when its timer was dropped or replaced.
    if (timer && timer != autoPlayTimer_.get()) return;
    plat::Ref<KXSlideshow> keep(this);
    invalidateTimer();
    // The timer is already used up here, so a paused automatic show waits until resumeSlideshow
    // sets another.
    if (paused_) return;
    // Nothing to show: the show ends at its first step.
    if (itemCount() == 0) {
        stopSlideshow(nullptr);
        return;
    }
    if (shouldStop()) {
        // The last picture stays until a click or a key ends the show.
        if (!(slideshowAttributes_ && slideshowAttributes_->leavesLastPictureOnExit())) stopSlideshow(nullptr);
        return;
    }
    // The picture shown becomes the start image, the next one the end image.
    transitionView_->setStartImageAsEndImage();
    transitionView_->setEndImage(itemAtIndex(indexOfNextSlideshowItem()).get());
    // When no transition starts, there is no end to wait for, so the step is completed directly.
    if (!transitionView_->startTransition()) KXSlideshow_transitionDidEnd();
}

void KXSlideshow::KXSlideshow_transitionDidEnd()
{
    plat::Ref<KXSlideshow> keep(this);
    index_ = indexOfNextSlideshowItem();
    if (KXSlideshowDataSource* items = source()) items->slideshowDidChangeCurrentIndex(index_);
    // stopSlideshow clears running_ before it stops a transition; without this test the end of
    // that transition could set a new timer or stop the show again.
    if (!running_) return;
    // An automatic show sets the timer on its last item too, so that picture gets its full time
    // before the next step ends the show.
    if (slideshowAttributes_ && slideshowAttributes_->startsNextSlideAutomatically())
        KXSlideshow_autoPlay();
    else if (shouldStop())
        stopSlideshow(nullptr);
}

void KXSlideshow::transitionViewDidFinishTransition(KXTransitionView* view)
{
    // A stopped transition counts as a finished one, so the index moves on in both cases.
    if (view == transitionView_.get()) KXSlideshow_transitionDidEnd();
}

void KXSlideshow::transitionViewDidStopTransition(KXTransitionView* view)
{
    if (view == transitionView_.get()) KXSlideshow_transitionDidEnd();
}

void KXSlideshow::stopSlideshow(plat::Object*)
{
    plat::Ref<KXSlideshow> keep(this);
    // Cleared before the transition is stopped, for the test in KXSlideshow_transitionDidEnd.
    running_ = false;
    invalidateTimer();
    if (transitionView_->isTransitionPlaying()) transitionView_->stopTransition();
    // Has to precede clearing the content view, which isRunningInExternalView looks at.
    if (isRunningInExternalView()) transitionView_->removeFromSuperview();
    setSlideshowContentView(nullptr);
    // Told before the source is dropped, since dropping it resets the index and the cache. The
    // delegate is cleared last, so a second stop has nobody to tell.
    if (auto* told = dynamic_cast<KXSlideshowDataSource*>(delegate_.get())) told->slideshowDidStop();
    setDataSource(nullptr);
    setDelegate(nullptr);
}

// Only sets the flag: a transition under way plays on, and a pending timer still fires but its
// step does nothing.
void KXSlideshow::pauseSlideshow() { paused_ = true; }

void KXSlideshow::resumeSlideshow()
{
    plat::Ref<KXSlideshow> keep(this);
    paused_ = false;
    if (slideshowAttributes_ && slideshowAttributes_->startsNextSlideAutomatically())
        KXSlideshow_autoPlay();
    else if (shouldStop())
        stopSlideshow(nullptr);
}

void KXSlideshow::setIndexOfCurrentSlideshowItem(uint32_t index)
{
    plat::Ref<KXSlideshow> keep(this);
    // Stopped before the index is compared and set, because the end of a transition moves the
    // index itself.
    if (transitionView_->isTransitionPlaying()) transitionView_->stopTransition();
    if (index == index_) return;
    if (index < itemCount()) {
        index_ = index;
        if (KXSlideshowDataSource* items = source()) items->slideshowDidChangeCurrentIndex(index_);
        // Back to the start of the range, with both images the same, so the chosen item shows
        // without a transition.
        transitionView_->setTransitionTime(transitionView_->transitionPlayRangeStartTime());
        transitionView_->setStartImage(itemAtIndex(index_).get());
        transitionView_->setEndImageAsStartImage();
        // A show that is not running only changes its picture. In a running one that stops after
        // its end, choosing the last item, such as index 2 of 3, ends it here.
        if (running_) {
            if (slideshowAttributes_ && slideshowAttributes_->startsNextSlideAutomatically()) {
                if (shouldStop())
                    stopSlideshow(nullptr);
                else
                    KXSlideshow_autoPlay();
            } else if (shouldStop()) {
                stopSlideshow(nullptr);
            }
        }
    }
    redraw();
}
