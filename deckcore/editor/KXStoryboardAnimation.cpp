/*
 * Passes the raw progress of a platform animation on to a set of items that move themselves. Each
 * step goes to the base class first; then the current items are fetched, from a retained cache
 * object or from a data source held by plain pointer, and told the same number. Both classes take
 * their run loop modes from one shared list.
 */
#include "deckcore/editor/KXStoryboardAnimation.h"

#include "platform/foundation/RunLoop.h"

QUOR_DEFINE_CLASS(KXStoryboardAnimation, "KXStoryboardAnimation")
QUOR_DEFINE_CLASS(KXMediaStripAnimation, "KXMediaStripAnimation")

namespace {

std::vector<std::string> animatingModes()
{
    return { plat::DefaultRunLoopMode, plat::EventTrackingRunLoopMode, plat::ModalPanelRunLoopMode };
}

} // namespace

KXStoryboardAnimation::KXStoryboardAnimation(double duration)
    : plat::Animation(duration)
{
    setAnimationCurve(plat::AnimationCurve::EaseInOut);
}

plat::Ref<KXStoryboardAnimation> KXStoryboardAnimation::create(plat::Object* cache, double duration)
{
    auto animation = plat::make<KXStoryboardAnimation>(duration);
    animation->setItems(cache);
    return animation;
}

void KXStoryboardAnimation::setItems(plat::Object* cache) { items_ = plat::Ref<plat::Object>(cache); }

std::vector<std::string> KXStoryboardAnimation::runLoopModesForAnimating() const { return animatingModes(); }

void KXStoryboardAnimation::setCurrentProgress(double progress)
{
    plat::Animation::setCurrentProgress(progress);
    plat::Ref<plat::Object> keep = items_; // an item may replace the cache
    // The cache is held as a plain plat::Object and cast at each step, so null or an object
    // without the cache interface moves nothing.
    auto* cache = dynamic_cast<KXStoryboardItemsCache*>(keep.get());
    if (!cache) return;
    // The count is asked again on each turn, so a list that shrinks while its items move ends the
    // loop early; null items are skipped.
    for (size_t i = 0; i < cache->numberOfItems(); ++i)
        if (KXAnimatedItem* item = cache->objectInStoryboardItemsAtIndex(i)) item->animateWithProgress(progress);
}

KXMediaStripAnimation::KXMediaStripAnimation(double duration)
    : plat::Animation(duration)
{
    setAnimationCurve(plat::AnimationCurve::EaseInOut);
}

plat::Ref<KXMediaStripAnimation> KXMediaStripAnimation::create(
    KXMediaStripAnimationDataSource* dataSource, double duration)
{
    auto animation = plat::make<KXMediaStripAnimation>(duration);
    animation->dataSource_ = dataSource;
    return animation;
}

std::vector<std::string> KXMediaStripAnimation::runLoopModesForAnimating() const { return animatingModes(); }

void KXMediaStripAnimation::setCurrentProgress(double progress)
{
    plat::Animation::setCurrentProgress(progress);
    if (!dataSource_) return;
    for (KXAnimatedItem* item : dataSource_->itemsEnumeratorForAnimation(this))
        if (item) item->animateWithProgress(progress);
}
