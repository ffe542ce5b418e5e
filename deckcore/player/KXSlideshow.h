// Double until issue 35 (Player II): the picture slideshow engine, with the data-source
// interface its clients answer. The double tells its delegate that the slideshow starts, keeps
// the data source and the current index (the options' "IKSlideshowStartIndex"), shows the
// current item's picture in a transition view of its own, and on `stopSlideshow` tells the
// delegate that it stopped. It advances only when told (`goToItemAtIndex`); the timer, the
// transitions between pictures and the keys come with the real engine. Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

class KXTransitionView;
namespace plat {
class View;
}

inline constexpr const char* KXSlideshowStartIndexOption = "IKSlideshowStartIndex";
inline constexpr const char* KXTransitionBackgroundColor = "KXTransitionBackgroundColor";

// What the engine asks of whoever supplies the pictures. An item is an image object or the path
// of an image file.
class KXSlideshowDataSource {
public:
    virtual size_t numberOfSlideshowItems() = 0;
    virtual plat::Value slideshowItemAtIndex(size_t index) = 0;
    virtual std::string nameOfSlideshowItemAtIndex(size_t) { return {}; }
    virtual bool canExportSlideshowItemAtIndexToApplication(size_t, const std::string&) { return true; }
    virtual void slideshowWillStart() { }
    virtual void slideshowDidStop() { }
    virtual void slideshowDidChangeCurrentIndex(size_t) { }
    // Where the pictures are shown; none: the engine's own place.
    virtual plat::View* slideshowView() { return nullptr; }
    virtual std::optional<plat::Rect> slideshowFrame() { return std::nullopt; }

protected:
    ~KXSlideshowDataSource() = default;
};

// Marks a data source that is a picture-show action's (its slideshow does not follow the cards).
class KXPictureShowActionAttributes {
protected:
    ~KXPictureShowActionAttributes() = default;
};

class KXSlideshow : public plat::Object {
    QUOR_OBJECT(KXSlideshow, plat::Object)
public:
    KXSlideshow();

    // `dataSource` and `delegate` are objects answering KXSlideshowDataSource; neither retained.
    void runSlideshowWithDataSourceDelegateOptions(
        plat::Object* dataSource, plat::Object* delegate, const plat::Value& options);
    void stopSlideshow(plat::Object* sender);
    bool isRunning() const { return running_; }
    KXTransitionView* transitionView() const { return transitionView_.get(); }
    plat::Object* dataSource() const { return dataSource_.get(); }
    size_t indexOfCurrentSlideshowItem() const { return index_; }
    // Shows that item and tells the data source.
    void goToItemAtIndex(size_t index);
    void pauseSlideshow() { paused_ = true; }
    void resumeSlideshow() { paused_ = false; }
    bool isPaused() const { return paused_; }
    // The item shown (null before a start).
    const plat::Value& currentItem() const { return item_; }

protected:
    ~KXSlideshow() override;

private:
    KXSlideshowDataSource* source() const;

    plat::Ref<KXTransitionView> transitionView_;
    plat::WeakRef<plat::Object> dataSource_, delegate_;
    plat::Value item_;
    size_t index_ = 0;
    bool running_ = false, paused_ = false;
};
