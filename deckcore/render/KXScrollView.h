// The scroll view of the player's card and of text views on cards, with its clip view and
// scrollers.
//
// Code can make it non-scrollable: its clip view then stays where it is when asked to scroll
// (a selection made visible, autoscrolling), while the user can still move it with a scroller or
// the wheel. It announces what the user does: a scroller drag between
// "KXScrollViewDidStartScrollingNotification" and "KXScrollViewDidEndScrollingNotification", every
// wheel event with "KXScrollWheelDidStartScrollingNotification", and the wheel's rest, half a second
// after its last event (a run-loop timer), with "KXScrollWheelDidEndScrollingNotification". The
// object of each is the scroll view.
//
// A clip view can follow its own frame, as one read from an interface file does (the player's):
// whenever it is moved or resized it then scrolls to its document view's origin. The text views'
// clip views keep their place instead.
//
// It archives (keyed) with its frame, border, scroller flags, the disabled flag under
// "KXQuorScrollable" (as the clip view does; a value that is not a number or boolean reads as
// false) and its document view when that archives, so a copy for a duplicate view is an archive
// and back.
//
// Main thread only.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/ui/ScrollView.h"

namespace plat {
class Timer;
} // namespace plat
class KXScrollView;

inline constexpr const char* KXScrollViewDidStartScrollingNotification = "KXScrollViewDidStartScrollingNotification";
inline constexpr const char* KXScrollViewDidEndScrollingNotification = "KXScrollViewDidEndScrollingNotification";
inline constexpr const char* KXScrollWheelDidStartScrollingNotification = "KXScrollWheelDidStartScrollingNotification";
inline constexpr const char* KXScrollWheelDidEndScrollingNotification = "KXScrollWheelDidEndScrollingNotification";

class KXClipView : public plat::ClipView, public plat::Coding {
    QUOR_OBJECT(KXClipView, plat::ClipView)
public:
    KXClipView() = default;

    bool isScrollable() const { return !isScrollingDisabled_; }
    void setScrollable(bool flag) { isScrollingDisabled_ = !flag; }
    // While scrolling is disabled, the current origin: the view does not move.
    plat::Point constrainScrollPoint(plat::Point proposed) const override;
    // From now on each change of our frame brings us back to the document view's origin.
    void observeOwnFrame();
    // Our frame changed: back to the document view's origin.
    void ownFrameChanged();

    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

protected:
    ~KXClipView() override;

private:
    bool isScrollingDisabled_ = false;
    bool observesOwnFrame_ = false;
};

// Tells its scroll view when the user starts dragging it (a press) and stops (the release).
class KXScroller : public plat::Scroller {
    QUOR_OBJECT(KXScroller, plat::Scroller)
public:
    KXScroller() = default;

    // The scroll view it belongs to when that is a KXScrollView, else null.
    KXScrollView* enclosingQuorScrollView() const;
    void mouseDown(plat::Event* event) override;
    void mouseUp(plat::Event* event) override;

private:
    bool tracking_ = false;
};

class KXScrollView : public plat::ScrollView, public plat::Coding {
    QUOR_OBJECT(KXScrollView, plat::ScrollView)
public:
    static plat::Ref<KXScrollView> create(plat::Rect frame);

    // Code may scroll it (true at first). The user's scrollers and wheel scroll it either way.
    bool isScrollable() const { return !isScrollingDisabled_; }
    void setScrollable(bool flag);
    bool isTrackingScroller() const { return isTrackingScroller_; }
    void setIsTrackingScroller(bool flag);
    bool isScrollingByScrollWheel() const { return isScrollingByScrollWheel_; }
    void setIsScrollingByScrollWheel(bool flag);
    // The clip view lets itself be moved while any of the three allows it.
    void updateClipViewScrollableState();

    // The content view when it is a KXClipView (always, unless replaced), else null.
    KXClipView* quorContentView() const;

    void willStartTrackingScroller(plat::Scroller* scroller);
    void didFinishTrackingScroller(plat::Scroller* scroller);
    // Announces the event, scrolls, and (re)starts the half-second rest timer.
    void scrollWheel(plat::Event* event) override;
    // The wheel came to rest: the end notification, the timer dropped.
    void scrollWheelDidEnd();
    // Whether a rest timer is pending (tests wait for it), and the timer itself (null when none).
    bool hasPendingScrollWheelEnd() const;
    plat::Timer* scrollWheelTimer() const { return scrollWheelTimer_.get(); }

    // Lays the scroll view out; a text view that does not grow sideways, as the document, takes
    // the content's width, so its text wraps at the visible width whatever size the scroll view
    // was made at.
    void tile() override;

    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

    KXScrollView() = default;

protected:
    ~KXScrollView() override;
    plat::Ref<plat::ClipView> makeClipView() const override;
    plat::Ref<plat::Scroller> makeScroller() const override;

private:
    plat::Ref<plat::Timer> scrollWheelTimer_;
    bool isScrollingDisabled_ = false;
    bool isTrackingScroller_ = false;
    bool isScrollingByScrollWheel_ = false;
};
