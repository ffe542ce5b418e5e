/*
 * Lets the user scroll a view that code may not move. The scroll view keeps three flags (disabled,
 * scroller being dragged, wheel event being handled) and pushes their combination into its clip
 * view, which answers a proposed scroll point with its present origin while not scrollable. A
 * scroller's press and release open and close the drag's window, and a wheel event opens one just
 * around the base class's handling of it. Notifications mark these moments, and a timer that
 * further wheel events push back reports the wheel's rest. Decoding rebuilds the view first, then
 * lifts the disabled flag briefly to restore the scroll position.
 */
#include "deckcore/render/KXScrollView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Event.h"
#include "platform/ui/TextView.h"

#include <cmath>

namespace {

// Despite its wording the key holds the disabled flag: true stored here means that code may not
// scroll.
constexpr const char* kScrollableKey = "KXQuorScrollable";
// In seconds. Wheel events at 0.0 s and 0.3 s give a single end, at 0.8 s.
constexpr double kScrollWheelRest = 0.5;

// One bad component discards the whole rect, so no NaN, infinity or negative size reaches the
// layout: origin (10, 20) with size (-1, 50) comes back as a default rect, not as a clipped one.
plat::Rect decodedRect(plat::KeyedUnarchiver& coder, std::string_view key)
{
    const plat::Value value = coder.decodeValue(key);
    if (value.kind() != plat::Value::Kind::Rect) return {};
    const plat::Rect r = value.asRect();
    if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width)
        || !std::isfinite(r.size.height) || r.size.width < 0 || r.size.height < 0)
        return {};
    return r;
}

// The stored flag: numbers and booleans as a boolean, anything else (an archive from elsewhere)
// as false rather than a failed archive.
bool decodedDisabledFlag(plat::KeyedUnarchiver& coder)
{
    // An archive without the key leaves scrolling enabled.
    if (!coder.containsValueForKey(kScrollableKey)) return false;
    const plat::Value value = coder.decodeValue(kScrollableKey);
    return (value.isBool() || value.isNumber()) && value.asBool();
}

} // namespace

QUOR_DEFINE_CLASS(KXClipView, "KXClipView", [](plat::Class& c) { c.adopt(plat::Coding::protocol()); })
QUOR_DEFINE_CLASS(KXScroller, "KXScroller")
QUOR_DEFINE_CLASS(KXScrollView, "KXScrollView", [](plat::Class& c) { c.adopt(plat::Coding::protocol()); })

// MARK: Clip view

void KXClipView::observeOwnFrame()
{
    // Keeps a second call from registering again; the destructor reads the same flag to know
    // whether there is a registration to remove.
    if (observesOwnFrame_) return;
    observesOwnFrame_ = true;
    setPostsFrameChangedNotifications(true);
    // The callback captures a bare this, so the registration must not outlive the view.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification&) { ownFrameChanged(); }, plat::ViewFrameDidChangeNotification, this);
}

KXClipView::~KXClipView()
{
    if (observesOwnFrame_) plat::NotificationCenter::defaultCenter().removeObserver(this);
}

void KXClipView::ownFrameChanged()
{
    if (plat::View* document = documentView()) scrollToPoint(document->frame().origin);
}

plat::Point KXClipView::constrainScrollPoint(plat::Point proposed) const
{
    if (isScrollingDisabled_) return bounds().origin;
    return plat::ClipView::constrainScrollPoint(proposed);
}

// The frame observation is not archived: a decoded clip view needs observeOwnFrame() called again
// to follow its frame.
void KXClipView::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeBool(isScrollingDisabled_, kScrollableKey);
}

bool KXClipView::initWithCoder(plat::KeyedUnarchiver& coder)
{
    isScrollingDisabled_ = decodedDisabledFlag(coder);
    return true;
}

// MARK: Scroller

KXScrollView* KXScroller::enclosingQuorScrollView() const
{
    if (auto* scroll = plat::objectCast<KXScrollView>(superview())) return scroll;
    return plat::objectCast<KXScrollView>(plat::ScrollView::enclosingScrollView(this));
}

void KXScroller::mouseDown(plat::Event* event)
{
    // Observers and the base class's handling can run code that lets go of this scroller, so it
    // holds itself until the call returns.
    plat::Ref<KXScroller> keepAlive = this;
    KXScrollView* scroll = enclosingQuorScrollView();
    // The scroll view is told before the base class handles the press, so its clip view already
    // accepts movement. A second press without a release announces nothing, and without a
    // KXScrollView tracking_ stays false, which keeps mouseUp() silent too.
    if (scroll && !tracking_) {
        tracking_ = true;
        scroll->willStartTrackingScroller(this);
    }
    plat::Scroller::mouseDown(event);
}

void KXScroller::mouseUp(plat::Event* event)
{
    plat::Ref<KXScroller> keepAlive = this;
    // Runs before tracking ends, so a last movement made here still gets through.
    plat::Scroller::mouseUp(event);
    if (!tracking_) return;
    tracking_ = false;
    if (KXScrollView* scroll = enclosingQuorScrollView()) scroll->didFinishTrackingScroller(this);
}

// MARK: Scroll view

plat::Ref<KXScrollView> KXScrollView::create(plat::Rect frame)
{
    auto view = plat::make<KXScrollView>();
    // A second step after construction, so that virtual calls made from it reach this class's
    // overrides, such as makeClipView().
    view->setUp(frame);
    return view;
}

KXScrollView::~KXScrollView()
{
    // A view that goes away during the wheel's rest announces no end.
    if (scrollWheelTimer_) scrollWheelTimer_->invalidate();
}

plat::Ref<plat::ClipView> KXScrollView::makeClipView() const { return plat::make<KXClipView>(); }

plat::Ref<plat::Scroller> KXScrollView::makeScroller() const { return plat::make<KXScroller>(); }

KXClipView* KXScrollView::quorContentView() const { return plat::objectCast<KXClipView>(contentView()); }

void KXScrollView::tile()
{
    // Must come first: the width read below is the one this layout gives the clip view.
    plat::ScrollView::tile();
    auto* text = dynamic_cast<plat::TextView*>(documentView());
    plat::ClipView* clip = contentView();
    if (!text || !clip || text->isHorizontallyResizable()) return;
    const double width = clip->frame().size.width;
    // An equal width ends the work, which also stops a resize that leads back to tile() from going
    // round again.
    if (!std::isfinite(width) || text->frame().size.width == width) return;
    plat::Ref<plat::TextView> keep(text);
    text->setConstrainedFrameSize({ width, text->frame().size.height });
    // The height follows the text laid out at the new width.
    text->sizeToFit();
}

void KXScrollView::setScrollable(bool flag)
{
    if (flag == isScrollable()) return;
    isScrollingDisabled_ = !flag;
    updateClipViewScrollableState();
}

void KXScrollView::setIsTrackingScroller(bool flag)
{
    if (flag == isTrackingScroller_) return;
    isTrackingScroller_ = flag;
    updateClipViewScrollableState();
}

void KXScrollView::setIsScrollingByScrollWheel(bool flag)
{
    if (flag == isScrollingByScrollWheel_) return;
    isScrollingByScrollWheel_ = flag;
    updateClipViewScrollableState();
}

void KXScrollView::updateClipViewScrollableState()
{
    // Recomputed from all three flags, so the end of one cause does not lock out another:
    // disabled, with a wheel event finishing during a drag, gives false || true || false, still
    // movable. Callers change their flag first.
    if (KXClipView* clip = quorContentView())
        clip->setScrollable(isScrollable() || isTrackingScroller_ || isScrollingByScrollWheel_);
}

void KXScrollView::willStartTrackingScroller(plat::Scroller*)
{
    plat::Ref<KXScrollView> keepAlive = this;
    // Before the notification, so an observer that scrolls in response is not held back.
    setIsTrackingScroller(true);
    plat::NotificationCenter::defaultCenter().postNotificationName(KXScrollViewDidStartScrollingNotification, this);
}

void KXScrollView::didFinishTrackingScroller(plat::Scroller*)
{
    plat::Ref<KXScrollView> keepAlive = this;
    setIsTrackingScroller(false);
    plat::NotificationCenter::defaultCenter().postNotificationName(KXScrollViewDidEndScrollingNotification, this);
}

void KXScrollView::scrollWheel(plat::Event* event)
{
    plat::Ref<KXScrollView> keepAlive = this;
    // Covers this event only, not the rest period: between two wheel events code is held back
    // again. Raised before the base class scrolls, or a disabled clip view would stay put.
    setIsScrollingByScrollWheel(true);
    plat::NotificationCenter::defaultCenter().postNotificationName(KXScrollWheelDidStartScrollingNotification, this);
    plat::ScrollView::scrollWheel(event);
    const plat::Date rest { plat::Clock::now().sinceReferenceDate + kScrollWheelRest };
    if (scrollWheelTimer_ && scrollWheelTimer_->isValid()) {
        scrollWheelTimer_->setFireDate(rest);
    } else {
        // Weak, because the view owns the timer and a strong reference in its callback would close
        // a cycle.
        plat::WeakRef<KXScrollView> weak(this);
        scrollWheelTimer_ = plat::Timer::make(rest, 0, [weak](plat::Timer*) {
            if (plat::Ref<KXScrollView> view = weak.lock()) view->scrollWheelDidEnd();
        });
        plat::RunLoop* loop = plat::RunLoop::current();
        // The two further modes let the rest be noticed during a mouse drag or a modal panel.
        for (const char* mode :
            { plat::DefaultRunLoopMode, plat::EventTrackingRunLoopMode, plat::ModalPanelRunLoopMode })
            loop->addTimer(scrollWheelTimer_.get(), mode);
    }
    setIsScrollingByScrollWheel(false);
}

void KXScrollView::scrollWheelDidEnd()
{
    plat::Ref<KXScrollView> keepAlive = this;
    // Dropped before posting, so an observer finds no pending end, and a timer started by a wheel
    // event it sends is not lost here.
    if (scrollWheelTimer_) {
        scrollWheelTimer_->invalidate();
        scrollWheelTimer_ = nullptr;
    }
    plat::NotificationCenter::defaultCenter().postNotificationName(KXScrollWheelDidEndScrollingNotification, this);
}

bool KXScrollView::hasPendingScrollWheelEnd() const { return scrollWheelTimer_ && scrollWheelTimer_->isValid(); }

void KXScrollView::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeValue(plat::Value(frame()), "frame");
    coder.encodeInt(int64_t(borderType()), "borderType");
    coder.encodeBool(hasVerticalScroller(), "hasVerticalScroller");
    coder.encodeBool(hasHorizontalScroller(), "hasHorizontalScroller");
    coder.encodeBool(autohidesScrollers(), "autohidesScrollers");
    coder.encodeBool(isScrollingDisabled_, kScrollableKey);
    coder.encodeValue(plat::Value(contentView()->bounds()), "contentBounds");
    plat::View* document = documentView();
    // A document that cannot archive leaves no key, which the decoder takes as a view without a
    // document.
    if (dynamic_cast<const plat::Coding*>(document)) coder.encodeObject(document, "documentView");
}

bool KXScrollView::initWithCoder(plat::KeyedUnarchiver& coder)
{
    setUp(decodedRect(coder, "frame"));
    const int64_t border = coder.decodeInt("borderType");
    // An archived number outside 0 to 3 must not become an enum value: 2 is cast, 7 gives
    // NoBorder.
    setBorderType(border >= 0 && border <= 3 ? plat::BorderType(border) : plat::BorderType::NoBorder);
    setHasVerticalScroller(coder.decodeBool("hasVerticalScroller"));
    setHasHorizontalScroller(coder.decodeBool("hasHorizontalScroller"));
    setAutohidesScrollers(coder.decodeBool("autohidesScrollers"));
    isScrollingDisabled_ = decodedDisabledFlag(coder);
    updateClipViewScrollableState();
    if (coder.containsValueForKey("documentView")) {
        plat::Ref<plat::View> document = coder.decodeObjectOfClass<plat::View>("documentView");
        // A key that is present but yields no view fails the whole decode.
        if (!document) return false;
        setDocumentView(document.get());
    }
    // The copy shows what the original showed.
    const bool wasDisabled = isScrollingDisabled_;
    // While disabled, the clip view would keep its origin and ignore the stored one. This follows
    // setDocumentView(), so the position is applied with the document in place.
    isScrollingDisabled_ = false;
    updateClipViewScrollableState();
    contentView()->scrollToPoint(decodedRect(coder, "contentBounds").origin);
    isScrollingDisabled_ = wasDisabled;
    updateClipViewScrollableState();
    return true;
}
