// The picture slideshow: shows the items of a data source one after the other in a transition
// view, with the transition of its settings (KXSlideshowAttributes.h) between them. It advances on
// a timer or when told, stops after the last item or starts again with the first, and can be ended
// by a click or a key.
//
//   slideshow->runSlideshowWithDataSourceDelegateOptions(source, delegate, options);
//   ...
//   slideshow->stopSlideshow(nullptr);
//
// Options: "KXCustomSlideshowAttributes" (settings that replace those in force),
// "IKSlideshowStartIndex" (the first item shown), "KXTransitionBackgroundColor" (the transition
// view's background).
//
// Indexes: the data source is never asked for an item at or past its count. A start index past
// the count starts at the first item; a data source without items shows nothing, and the show
// stops at its first step.
//
// Automatic advance uses a thread timer whose work runs on the main thread. The transition view
// runs in the view the data source names (`slideshowView`); a slideshow has no view of its own, so
// a data source that names none shows nothing unless its client places the transition view
// itself (the player view does). Main thread only.
#pragma once

#include "deckcore/effects/KXTransitionView.h"
#include "deckcore/model/KXPictureShowActionAttributes.h"
#include "deckcore/model/KXSlideshowDataSource.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class KXSlideshow;
class KXSlideshowAttributes;
namespace plat {
class Event;
class Timer;
class View;
class Window;
} // namespace plat

inline constexpr const char* KXSlideshowStartIndexOption = "IKSlideshowStartIndex";
inline constexpr const char* KXSlideshowCustomAttributesOption = "KXCustomSlideshowAttributes";
inline constexpr const char* KXTransitionBackgroundColor = "KXTransitionBackgroundColor";

// The slideshow's transition view: it takes first responder and hands clicks and keys to its
// slideshow, which ends or steps the show, or lets the view handle them as any view would.
class KXSlideshow_KXTransitionView : public KXTransitionView {
    QUOR_OBJECT(KXSlideshow_KXTransitionView, KXTransitionView)
public:
    static plat::Ref<KXSlideshow_KXTransitionView> initWithFrameSlideshow(plat::Rect frame, KXSlideshow* slideshow);
    KXSlideshow_KXTransitionView() = default;

    void mouseUp(plat::Event* event) override;
    void keyDown(plat::Event* event) override;
    // The resizing mask the slideshow gave (18: flexible width and height). Kept for the
    // clients; the platform's views do not resize their subviews by masks.
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }

protected:
    ~KXSlideshow_KXTransitionView() override = default;

private:
    friend class KXSlideshow;
    KXSlideshow* slideshow_ = nullptr; // the owner; cleared when it goes
    unsigned autoresizingMask_ = 0;
};

class KXSlideshow : public plat::Object, public KXTransitionViewDelegate {
    QUOR_OBJECT(KXSlideshow, plat::Object)
public:
    // Takes the default settings and follows their change notice.
    KXSlideshow();
    // One for the whole process, made on first use.
    static KXSlideshow* sharedKXSlideshow();

    // `dataSource` and `delegate` answer KXSlideshowDataSource; neither is retained.
    void runSlideshowWithDataSourceDelegateOptions(
        plat::Object* dataSource, plat::Object* delegate, const plat::Value& options);
    // `sender` is not looked at.
    void stopSlideshow(plat::Object* sender);
    void pauseSlideshow();
    void resumeSlideshow();
    bool isRunning() const { return running_; }
    bool isPaused() const { return paused_; }

    uint32_t indexOfCurrentSlideshowItem() const { return index_; }
    // Shows that item at once (an index at or past the count changes nothing but a playing
    // transition, which stops).
    void setIndexOfCurrentSlideshowItem(uint32_t index);
    // Back to the first item, every item asked again.
    void reloadData();
    void reloadSlideshowItemAtIndex(uint32_t index);

    plat::Object* dataSource() const { return dataSource_.get(); }
    // Another data source reloads.
    void setDataSource(plat::Object* dataSource);
    plat::Object* delegate() const { return delegate_.get(); }
    void setDelegate(plat::Object* delegate) { delegate_ = plat::WeakRef<plat::Object>(delegate); }
    KXSlideshowAttributes* slideshowAttributes() const { return slideshowAttributes_.get(); }
    void setSlideshowAttributes(KXSlideshowAttributes* attributes);
    plat::View* slideshowContentView() const { return slideshowContentView_.get(); }
    void setSlideshowContentView(plat::View* view);
    KXSlideshow_KXTransitionView* transitionView() const { return transitionView_.get(); }
    // The content view's window.
    plat::Window* window() const;
    // Whether the show runs in a view that is not the slideshow's own (it has none).
    bool isRunningInExternalView() const
    {
        return slideshowContentView_ && slideshowContentView_.get() != ownContentView_;
    }
    // The pending automatic advance, or null.
    plat::Timer* autoPlayTimer() const { return autoPlayTimer_.get(); }

    size_t itemCount() const;
    // The item at `index`: cached, else asked of the data source (an image file's path gives the
    // image read from it). Null is not cached: the data source is asked again next time. Null
    // without asking for an index at or past the count.
    plat::Ref<plat::Object> itemAtIndex(uint32_t index);
    // The index after the current one; after the last, the count when the show stops after the
    // end, else 0.
    uint32_t indexOfNextSlideshowItem() const;
    // On the last item of a show that stops after the end.
    bool shouldStop() const;

    // The predicates of clicks and keys on the transition view.
    bool KXSlideshow_shouldSlideshowStopOnMouseClick() const;
    bool KXSlideshow_shouldSlideshowStepOnMouseClick() const;
    bool KXSlideshow_shouldSlideshowStopOnKeystroke(plat::Event* event) const;
    bool KXSlideshow_shouldSlideshowStepOnKeystroke() const;

    // Takes the default settings again (the change notice's work).
    void defaultSlideshowAttributesDidChange();
    // The automatic advance's work.
    void KXSlideshow_stepSlideshow(plat::Timer* timer);

    void transitionViewDidFinishTransition(KXTransitionView* view) override;
    void transitionViewDidStopTransition(KXTransitionView* view) override;

protected:
    ~KXSlideshow() override;

private:
    KXSlideshowDataSource* source() const;
    void maintainTransitionView();
    void KXSlideshow_updateTransition();
    void KXSlideshow_autoPlay();
    void KXSlideshow_transitionDidEnd();
    void invalidateTimer();
    void redraw();

    plat::View* ownContentView_ = nullptr; // never set
    plat::Ref<plat::View> slideshowContentView_;
    plat::Ref<KXSlideshow_KXTransitionView> transitionView_;
    plat::Ref<plat::Timer> autoPlayTimer_;
    plat::WeakRef<plat::Object> dataSource_, delegate_;
    plat::Ref<KXSlideshowAttributes> slideshowAttributes_;
    uint32_t index_ = 0;
    std::map<uint32_t, plat::Ref<plat::Object>> cachedItems_;
    bool running_ = false;
    bool paused_ = false;
};
