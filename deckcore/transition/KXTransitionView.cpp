/*
 * Shows a transition as two still pictures: the start picture while it runs, the end picture once
 * the duration has elapsed or it is stopped. Pictures are set directly or fetched from the data
 * source on first use, and show puts each on screen and sends it to the capturing consumers.
 * startTransition schedules a delayed call, and either that call or stopTransition ends the run;
 * playing_ makes sure the delegate hears of it once. The timing values live in a player, of which
 * only the duration steers the run.
 */
#include "deckcore/transition/KXTransitionView.h"

#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "deckcore/transition/KXTransitionEffect.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <algorithm>

namespace {

const plat::Sel& durationSelector()
{
    // Scheduling and cancelling must use the same selector, and its name must match the method
    // registered with the class below.
    static const plat::Sel selector("KXTransitionView_durationDidElapse");
    return selector;
}

} // namespace

QUOR_DEFINE_CLASS(KXTransitionView, "KXTransitionView", [](plat::Class& c) {
    c.method("KXTransitionView_durationDidElapse", &KXTransitionView::KXTransitionView_durationDidElapse);
    c.adopt(KXCapturingDataSource::protocol());
})

plat::Ref<KXTransitionView> KXTransitionView::initWithFrame(plat::Rect frame)
{
    auto view = plat::make<KXTransitionView>();
    view->setFrame(frame);
    return view;
}

KXTransitionView::~KXTransitionView()
{
    // The player may be held elsewhere and must not call back into a view that is gone.
    if (player_) player_->setDelegate(nullptr);
}

void KXTransitionView::setBackgroundColor(plat::Color* color)
{
    backgroundColor_ = color;
    setNeedsDisplay(true);
}

void KXTransitionView::setTransitionEffect(KXTransitionEffect* effect)
{
    if (effect == effect_.get()) return;
    effect_ = effect;
    transitionPlayer()->setTransitionEffect(effect);
    setNeedsDisplay(true);
}

void KXTransitionView::setScalesImagesToFit(bool flag) { scalesImagesToFit_ = flag; }

// MARK: Timing

KXTransitionPlayer* KXTransitionView::transitionPlayer()
{
    // Made on first use by the setters. The getters do not create a player; without one they
    // answer 0, and 1 for the length of the play range.
    if (!player_) {
        player_ = plat::make<KXTransitionPlayer>();
        player_->setDelegate(this);
    }
    return player_.get();
}

void KXTransitionView::setTransitionDuration(double seconds) { transitionPlayer()->setDuration(seconds); }

double KXTransitionView::transitionDuration() const { return player_ ? player_->duration() : 0; }

void KXTransitionView::setTransitionPlayRangeStartTimeDuration(double start, double duration)
{
    transitionPlayer()->setTransitionPlayRangeStartTimeDuration(start, duration);
}

double KXTransitionView::transitionPlayRangeStartTime() const
{
    return player_ ? player_->transitionPlayRangeStartTime() : 0;
}

double KXTransitionView::transitionPlayRangeDuration() const
{
    return player_ ? player_->transitionPlayRangeDuration() : 1;
}

void KXTransitionView::setMaxRenderingFrameRate(double fps) { transitionPlayer()->setMaxFPS(fps); }

double KXTransitionView::maxRenderingFrameRate() const { return player_ ? player_->maxFPS() : 0; }

void KXTransitionView::setTransitionTime(double time) { transitionPlayer()->setTransitionTime(time); }

double KXTransitionView::transitionTime() const { return player_ ? player_->transitionTime() : 0; }

// MARK: Images

void KXTransitionView::setStartImage(plat::Object* image)
{
    // The flag tells a picture set to null from one never set. Without it, setting null on a new
    // view would return here and the data source would still be asked.
    if (image == startImage_.get() && startValid_) return;
    startImage_ = image;
    // The object itself is kept for comparison and the pixel buffer for drawing. A picture of
    // another class leaves the buffer null, and nothing is drawn for it.
    start_ = plat::objectCast<CVEPixelBuffer>(image);
    startValid_ = true;
}

void KXTransitionView::setEndImage(plat::Object* image)
{
    if (image == endImage_.get() && endValid_) return;
    endImage_ = image;
    end_ = plat::objectCast<CVEPixelBuffer>(image);
    endValid_ = true;
}

void KXTransitionView::swapStartImageAndEndImage()
{
    if (startImage_ == endImage_) return;
    // Picture, pixel buffer and flag belong together and have to move together.
    std::swap(startImage_, endImage_);
    std::swap(start_, end_);
    std::swap(startValid_, endValid_);
}

void KXTransitionView::setStartImageAsEndImage()
{
    if (startImage_ == endImage_) return;
    startImage_ = endImage_;
    start_ = end_;
    startValid_ = endValid_;
}

void KXTransitionView::setEndImageAsStartImage()
{
    if (startImage_ == endImage_) return;
    endImage_ = startImage_;
    end_ = start_;
    endValid_ = startValid_;
}

CVEPixelBuffer* KXTransitionView::startImage()
{
    // Even a null answer marks the picture as valid, so the data source is not asked again at each
    // call.
    if (!startValid_) setStartImage(dataSource_ ? dataSource_->startImageForTransitionView(this) : nullptr);
    return start_.get();
}

CVEPixelBuffer* KXTransitionView::endImage()
{
    if (!endValid_) setEndImage(dataSource_ ? dataSource_->endImageForTransitionView(this) : nullptr);
    return end_.get();
}

void KXTransitionView::transitionPlayerDidPlayNewFrame(KXTransitionPlayer*) { }

void KXTransitionView::transitionPlayerDidFinish(KXTransitionPlayer*) { }

bool KXTransitionView::isOpaque() const
{
    if (!backgroundColor_ || backgroundColor_->pattern()) return false;
    // An alpha that rounds to 255 counts as opaque: 0.999 does, 0.99 does not.
    return backgroundColor_->alpha() >= 254.5 / 255;
}

bool KXTransitionView::startTransition()
{
    // A running transition goes on with its own delay and is not restarted.
    if (playing_) return true;
    // The data source and the consumers are called below and might release the view; this
    // reference holds it until the method returns.
    plat::Ref<KXTransitionView> keep(this);
    const double duration = transitionDuration();
    // Written this way so that NaN also ends here. The end picture appears at once, and the
    // delegate gets no message; false is the only sign.
    if (!(duration > 0)) {
        show(endImage());
        return false;
    }
    show(startImage());
    // Asked now, as the real view renders both pictures before it plays.
    endImage();
    playing_ = true;
    plat::Thread::performAfterDelay(this, durationSelector(), {}, duration);
    return true;
}

void KXTransitionView::KXTransitionView_durationDidElapse()
{
    // A delayed call that arrives when no transition is running has nothing to finish.
    if (!playing_) return;
    plat::Ref<KXTransitionView> keep(this);
    // Cleared before the calls out, so a stop from within them does nothing and the delegate can
    // start the next transition from its message.
    playing_ = false;
    show(endImage());
    if (delegate_) delegate_->transitionViewDidFinishTransition(this);
}

void KXTransitionView::stopTransition()
{
    if (!playing_) return;
    plat::Ref<KXTransitionView> keep(this);
    // Target, selector and the empty arguments are those of the scheduling call. A call left
    // pending would cut short a transition started afterwards.
    plat::Thread::cancelPreviousPerformRequests(this, durationSelector(), {});
    playing_ = false;
    show(endImage());
    if (delegate_) delegate_->transitionViewDidStopTransition(this);
}

void KXTransitionView::show(CVEPixelBuffer* image)
{
    // The view is drawn later, in drawRect, while the consumers get the frame before this returns.
    shown_ = image;
    setNeedsDisplay(true);
    sendFrame();
}

void KXTransitionView::drawRect(plat::Rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !shown_) return;
    plat::Ref<plat::Image> image = CGEImageCreateWithPixelBuffer(
        shown_.get(), CVEPixelBuffer::LockReadOnly, nullptr, true, plat::RenderingIntent::Default);
    if (!image) return;
    // The view is flipped and a buffer's rows run down: the picture is drawn upright.
    const double width = double(shown_->width()), height = double(shown_->height());
    context->saveGState();
    // Together the two steps turn y into height - y: with a height of 100, 0 lands on 100 and 100
    // on 0. In the other order the picture would end up outside the view.
    context->translateCTM(0, height);
    context->scaleCTM(1, -1);
    context->drawImage(plat::Rect(0, 0, width, height), *image);
    context->restoreGState();
}

// MARK: Frames

void KXTransitionView::startCapturingForConsumer(plat::Object* consumer)
{
    if (!consumer || !plat::query<KXCapturingConsumer>(consumer)) return;
    // Consumers are held weakly; entries whose object is gone are swept out when a consumer
    // registers.
    std::erase_if(consumers_, [](const Consumer& c) { return !c.object.get(); });
    auto found = std::find_if(
        consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == consumer; });
    if (found != consumers_.end()) {
        // Registrations are counted, so a consumer that started twice has to stop twice.
        ++found->count;
        return;
    }
    consumers_.push_back({ plat::WeakRef<plat::Object>(consumer), 1 });
    // A new consumer need not wait for the next change of picture. The frame goes to the consumers
    // registered earlier as well.
    if (shown_) sendFrame();
}

void KXTransitionView::stopCapturingForConsumer(plat::Object* consumer)
{
    auto found = std::find_if(
        consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == consumer; });
    if (found == consumers_.end()) return;
    // The entry goes with the last matching stop; a stop without a start is ignored above.
    if (--found->count == 0) consumers_.erase(found);
}

void KXTransitionView::sendFrame()
{
    if (!shown_ || consumers_.empty()) return;
    // A consumer may cause another picture to be shown during the loop; this reference keeps the
    // frame alive, and every consumer of this round gets the same one.
    plat::Ref<CVEPixelBuffer> frame = shown_;
    const double time = plat::Clock::now().sinceReferenceDate;
    // The consumers may start or stop capturing while they are called, which changes consumers_.
    // The loop therefore runs over strong references taken beforehand.
    std::vector<plat::Ref<plat::Object>> snapshot;
    for (const Consumer& c : consumers_)
        if (plat::Object* object = c.object.get()) snapshot.emplace_back(object);
    for (const plat::Ref<plat::Object>& object : snapshot) {
        // Checked again before each call, so a consumer that was unregistered by an earlier one
        // gets no further frame.
        const bool registered = std::any_of(
            consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == object.get(); });
        if (!registered) continue;
        if (auto* consumer = plat::query<KXCapturingConsumer>(object.get()))
            consumer->capturingDataSourceDidOutputFrameAtTime(this, frame.get(), time);
    }
}
