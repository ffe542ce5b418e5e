// Two timed animations that move a set of items from one progress value: the storyboard's
// items (from an items cache) and a media strip's (from a data source asked at every step). Each
// item moves itself when told the progress. The editing application supplies the items, the
// cache and the data source; nothing in the player starts these animations.
//
//   auto animation = KXStoryboardAnimation::create(cache, 0.3);
//   animation->startAnimation();   // each frame: every item of the cache gets the progress
//
// Both run with the ease-in-ease-out curve, in the default, event-tracking and modal-panel
// modes (so they go on while the user drags or a panel is up). Items receive the progress itself
// (0 to 1 over the duration), not the curve's value. The item list is read at every step, so
// items added or removed meanwhile take part from the next step on. Main thread only.
#pragma once

#include "platform/ui/Animation.h"

#include <vector>

// An item that moves itself to a point of the animation.
class KXAnimatedItem {
public:
    virtual ~KXAnimatedItem() = default;
    virtual void animateWithProgress(double progress) = 0;
};

// The storyboard's items, by index from 0. The cache is a plat::Object adopting this.
class KXStoryboardItemsCache {
public:
    virtual ~KXStoryboardItemsCache() = default;
    virtual size_t numberOfItems() = 0;
    virtual KXAnimatedItem* objectInStoryboardItemsAtIndex(size_t index) = 0;
};

class KXMediaStripAnimation;

// Hands a media strip animation its items afresh at every step.
class KXMediaStripAnimationDataSource {
public:
    virtual ~KXMediaStripAnimationDataSource() = default;
    virtual std::vector<KXAnimatedItem*> itemsEnumeratorForAnimation(KXMediaStripAnimation* animation) = 0;
};

class KXStoryboardAnimation : public plat::Animation {
    QUOR_OBJECT(KXStoryboardAnimation, plat::Animation)
public:
    // `cache` must adopt KXStoryboardItemsCache (anything else counts as no items); retained.
    static plat::Ref<KXStoryboardAnimation> create(plat::Object* cache, double duration);
    plat::Object* items() const { return items_.get(); }
    void setItems(plat::Object* cache);

    std::vector<std::string> runLoopModesForAnimating() const override;
    void setCurrentProgress(double progress) override;

    explicit KXStoryboardAnimation(double duration = 0);

protected:
    ~KXStoryboardAnimation() override = default;

private:
    plat::Ref<plat::Object> items_;
};

class KXMediaStripAnimation : public plat::Animation {
    QUOR_OBJECT(KXMediaStripAnimation, plat::Animation)
public:
    // The data source is not retained: its creator keeps it for the animation's life.
    static plat::Ref<KXMediaStripAnimation> create(KXMediaStripAnimationDataSource* dataSource, double duration);
    KXMediaStripAnimationDataSource* dataSource() const { return dataSource_; }

    std::vector<std::string> runLoopModesForAnimating() const override;
    void setCurrentProgress(double progress) override;

    explicit KXMediaStripAnimation(double duration = 0);

protected:
    ~KXMediaStripAnimation() override = default;

private:
    KXMediaStripAnimationDataSource* dataSource_ = nullptr;
};
