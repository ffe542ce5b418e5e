#include "deckcore/transition/KXTransitionView.h"

#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <algorithm>

namespace {

const plat::Sel& durationSelector()
{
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

KXTransitionView::~KXTransitionView() = default;

CVEPixelBuffer* KXTransitionView::startImage()
{
    if (!startValid_) {
        start_ = dataSource_ ? dataSource_->startImageForTransitionView(this) : nullptr;
        startValid_ = true;
    }
    return start_.get();
}

CVEPixelBuffer* KXTransitionView::endImage()
{
    if (!endValid_) {
        end_ = dataSource_ ? dataSource_->endImageForTransitionView(this) : nullptr;
        endValid_ = true;
    }
    return end_.get();
}

bool KXTransitionView::startTransition()
{
    if (playing_) return true;
    plat::Ref<KXTransitionView> keep(this);
    if (!(duration_ > 0)) {
        show(endImage());
        return false;
    }
    show(startImage());
    // Asked now, as the real view renders both pictures before it plays.
    endImage();
    playing_ = true;
    plat::Thread::performAfterDelay(this, durationSelector(), {}, duration_);
    return true;
}

void KXTransitionView::KXTransitionView_durationDidElapse()
{
    if (!playing_) return;
    plat::Ref<KXTransitionView> keep(this);
    playing_ = false;
    show(endImage());
    if (delegate_) delegate_->transitionViewDidFinishTransition(this);
}

void KXTransitionView::stopTransition()
{
    if (!playing_) return;
    plat::Ref<KXTransitionView> keep(this);
    plat::Thread::cancelPreviousPerformRequests(this, durationSelector(), {});
    playing_ = false;
    show(endImage());
    if (delegate_) delegate_->transitionViewDidStopTransition(this);
}

void KXTransitionView::show(CVEPixelBuffer* image)
{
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
    context->translateCTM(0, height);
    context->scaleCTM(1, -1);
    context->drawImage(plat::Rect(0, 0, width, height), *image);
    context->restoreGState();
}

// MARK: Frames

void KXTransitionView::startCapturingForConsumer(plat::Object* consumer)
{
    if (!consumer || !plat::query<KXCapturingConsumer>(consumer)) return;
    std::erase_if(consumers_, [](const Consumer& c) { return !c.object.get(); });
    auto found = std::find_if(
        consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == consumer; });
    if (found != consumers_.end()) {
        ++found->count;
        return;
    }
    consumers_.push_back({ plat::WeakRef<plat::Object>(consumer), 1 });
    if (shown_) sendFrame();
}

void KXTransitionView::stopCapturingForConsumer(plat::Object* consumer)
{
    auto found = std::find_if(
        consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == consumer; });
    if (found == consumers_.end()) return;
    if (--found->count == 0) consumers_.erase(found);
}

void KXTransitionView::sendFrame()
{
    if (!shown_ || consumers_.empty()) return;
    plat::Ref<CVEPixelBuffer> frame = shown_;
    const double time = plat::Clock::now().sinceReferenceDate;
    std::vector<plat::Ref<plat::Object>> snapshot;
    for (const Consumer& c : consumers_)
        if (plat::Object* object = c.object.get()) snapshot.emplace_back(object);
    for (const plat::Ref<plat::Object>& object : snapshot) {
        const bool registered = std::any_of(
            consumers_.begin(), consumers_.end(), [&](const Consumer& c) { return c.object.get() == object.get(); });
        if (!registered) continue;
        if (auto* consumer = plat::query<KXCapturingConsumer>(object.get()))
            consumer->capturingDataSourceDidOutputFrameAtTime(this, frame.get(), time);
    }
}
