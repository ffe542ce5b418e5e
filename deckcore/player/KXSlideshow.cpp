#include "deckcore/player/KXSlideshow.h"

#include "deckcore/transition/KXTransitionView.h"

QUOR_DEFINE_CLASS(KXSlideshow, "KXSlideshow")

KXSlideshow::KXSlideshow()
    : transitionView_(KXTransitionView::initWithFrame(plat::Rect(0, 0, 32, 32)))
{
}

KXSlideshow::~KXSlideshow() = default;

KXSlideshowDataSource* KXSlideshow::source() const { return dynamic_cast<KXSlideshowDataSource*>(dataSource_.get()); }

void KXSlideshow::runSlideshowWithDataSourceDelegateOptions(
    plat::Object* dataSource, plat::Object* delegate, const plat::Value& options)
{
    if (running_) return;
    plat::Ref<KXSlideshow> keep(this);
    dataSource_ = plat::WeakRef<plat::Object>(dataSource);
    delegate_ = plat::WeakRef<plat::Object>(delegate);
    const plat::Value& start = options[KXSlideshowStartIndexOption];
    index_ = start.isNumber() && start.asInt() > 0 ? size_t(start.asInt()) : 0;
    running_ = true;
    paused_ = false;
    if (auto* told = dynamic_cast<KXSlideshowDataSource*>(delegate)) told->slideshowWillStart();
    if (KXSlideshowDataSource* items = source(); items && running_ && index_ < items->numberOfSlideshowItems())
        item_ = items->slideshowItemAtIndex(index_);
}

void KXSlideshow::goToItemAtIndex(size_t index)
{
    KXSlideshowDataSource* items = source();
    if (!running_ || !items || index >= items->numberOfSlideshowItems()) return;
    index_ = index;
    item_ = items->slideshowItemAtIndex(index);
    items->slideshowDidChangeCurrentIndex(index);
}

void KXSlideshow::stopSlideshow(plat::Object*)
{
    if (!running_) return;
    plat::Ref<KXSlideshow> keep(this);
    running_ = false;
    item_ = {};
    if (auto* told = dynamic_cast<KXSlideshowDataSource*>(delegate_.get())) told->slideshowDidStop();
}
