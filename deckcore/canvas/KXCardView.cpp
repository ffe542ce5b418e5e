/*
 * Shows one card at a zoom and fits it into the enclosing scroll view, keeping observers, canvas
 * layers and notifications in step. The conversions between user and view space here are computed
 * from zoomFactor_, and autosize measures the card through them, so a new zoom or card reaches the
 * frame only when an autosize method runs. autosize chooses the document size, passes the card's
 * offset to autooffsetCardTo and hands the frame to autosizeToFrame, which resizes the view and
 * scrolls the clip view. Scrolling comes back through enclosingScrollViewDidScroll, where
 * isAutosizing_ and autosizingScheduled_ keep the layout from triggering itself.
 */
#include "deckcore/canvas/KXCardView.h"

#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXPresentationContext.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopPerform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

using plat::Point;
using plat::Rect;
using plat::Size;

namespace {

// Throughout the layout: a side counts only when longer than this.
constexpr double kEpsilon = 1.0 / 512;
// Shared by the three observations of the card, which are added in one place and removed in
// another.
constexpr float kViewObservingPriority = -0.75f;
// The last perform of its run-loop turn.
constexpr uint32_t kAutosizingOrder = 4294967295u;

// Both sides must exceed the tolerance: a rect 300 wide and 0.001 high counts as empty.
bool isNonEmpty(const Rect& r) { return r.size.width > kEpsilon && r.size.height > kEpsilon; }

// Rects that don't meet give a zero rect instead of the null rect, so callers need only isNonEmpty
// to detect the case.
Rect intersection(const Rect& a, const Rect& b)
{
    Rect r = plat::rectIntersection(a, b);
    return plat::rectIsNull(r) ? Rect() : r;
}

// Document length along one axis. autosize takes withScrollers only when both scrollers are
// needed, and withoutScrollers for an axis that needs no scroller of its own while the other may.
struct AxisExtents {
    double withoutScrollers, withScrollers;
};

// Along one axis, a card shorter than the visible extent without scrollers is centred in it: the
// content grows back to the centred area's start, and the document reaches the centred area's
// end. Answers the document's extent without scrollers and with them.
AxisExtents centreOnAxis(double without, double with, double cardStart, double cardLength, double& contentStart,
    double& contentLength, double& document)
{
    // A card that fills or exceeds the visible extent has no margin to add, so the content range
    // and the document length stay as they came in.
    if (!(without > cardLength)) return { document, document };
    // The margin is rounded down to a whole unit; the tolerance keeps a value a hair below a whole
    // number from losing a unit. A 200 wide card at 0 in 400 gives a start of -100.
    const double start = cardStart - std::floor((without - cardLength) / 2 + kEpsilon);
    // Content that already begins before the centred area keeps its own start; otherwise the start
    // moves back and both lengths grow by the same distance, leaving the content's end in place.
    if (contentStart > start) {
        document += contentStart - start;
        contentLength += contentStart - start;
        contentStart = start;
    }
    // The second figure is provisional. It stands when the card fits without scrollers but not
    // beside them, for example 390 wide with 400 and 385 available.
    AxisExtents extents { std::max(document, start + without - contentStart), document };
    if (with > cardLength) {
        extents.withScrollers = std::max(document, start + with - contentStart);
        contentLength = std::max(contentLength, start + with - contentStart);
    }
    return extents;
}

// The selector strings must match the names registered in the class definition below. Adding and
// removing an observer both take them from these functions, so the two calls can't drift apart.
const plat::Sel& stackWillChangeSelector()
{
    static const plat::Sel selector("stackWillChange:");
    return selector;
}

const plat::Sel& stackDidChangeSelector()
{
    static const plat::Sel selector("stackDidChange:");
    return selector;
}

const plat::Sel& cardSizeDidChangeSelector()
{
    static const plat::Sel selector("cardSizeDidChange:");
    return selector;
}

// The open document that holds the card's stack.
KXStackDocument* documentOfCard(KXCard* card)
{
    // Matches by identity of the stack node. The result is null without a controller, without a
    // card, for a card outside a stack, or when no open document holds that stack; swipeWithEvent
    // then does nothing.
    plat::DocumentController* controller = plat::DocumentController::sharedDocumentController();
    KXNode* stack = card ? card->stack() : nullptr;
    if (!controller || !stack) return nullptr;
    for (const plat::Ref<plat::Document>& document : controller->documents())
        if (auto* kxDocument = plat::query<KXStackDocument>(document.get()))
            if (kxDocument->stack() == stack) return kxDocument;
    return nullptr;
}

} // namespace

// Makes the methods reachable by name. The attribute observers, the run-loop perform and the
// Escape action are sent by selector, so renaming an entry here means changing the matching
// selector string too.
QUOR_DEFINE_CLASS(KXCardView, "KXCardView", [](plat::Class& c) {
    c.method("stackWillChange:", &KXCardView::stackWillChange);
    c.method("stackDidChange:", &KXCardView::stackDidChange);
    c.method("cardSizeDidChange:", &KXCardView::cardSizeDidChange);
    c.method("KXCardView_autosizeScheduled", &KXCardView::KXCardView_autosizeScheduled);
    c.method("cancelOperation:", &KXCardView::cancelOperation);
    // What the cards read of the view when it changes cards (the model is below the views).
    c.key<KXCardView>("card", [](const KXCardView& view) { return plat::Value(view.card()); });
})

KXCardView::KXCardView() = default;

plat::Ref<KXCardView> KXCardView::create(Rect frame)
{
    auto view = plat::make<KXCardView>();
    view->initWithFrame(frame);
    return view;
}

void KXCardView::initWithFrameIgnoreCreateRootCanvasLayer(Rect frame, bool ignoreCreateRootCanvasLayer)
{
    // The base is set up first. Enabling the surface afterwards decides which path autosizeToFrame
    // takes: grow, scroll, then shrink, instead of a single resize.
    KXUserObjectInteractiveView::initWithFrameIgnoreCreateRootCanvasLayer(frame, ignoreCreateRootCanvasLayer);
    zoomFactor_ = 1;
    enableOpenGLSurface();
    setOpenGLSurfaceAutodisplayMode(AutodisplayByEventLoop);
}

KXCardView::~KXCardView()
{
    // A scheduled autosizing names this view as its target, so it has to be withdrawn before the
    // view is gone.
    plat::RunLoopPerform::cancelPerformsWithTarget(plat::RunLoop::main(), this);
    // During destruction this call runs the version in this class, not a subclass override.
    // observingCard_ limits it to a view that did add its observers to a card.
    if (observingCard_) unregisterObservingUserObjectAttributesChange();
}

// MARK: The card

void KXCardView::setCard(KXCard* card)
{
    // Setting the same card again posts nothing and calls no delegate method.
    if (card == this->card()) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    center.postNotificationName(KXCurrentCardInCardViewWillChange, this);
    // The will call is made only when a card is being replaced, while the did call also follows
    // the first card. Both notifications are posted in either case, and card() still answers the
    // old card until setUserObject.
    if (this->card() && delegate()) delegate()->cardViewWillSetCard(this, card);
    setUserObject(card);
    if (delegate()) delegate()->cardViewDidSetCard(this, card);
    center.postNotificationName(KXCurrentCardInCardViewDidChange, this);
}

KXCard* KXCardView::card() const { return plat::objectCast<KXCard>(userObject()); }

Size KXCardView::cardSize() const
{
    // Without size attributes, or without an object, the size is zero and the layout treats the
    // card as an empty rect at the origin.
    auto* size = plat::query<KXSizeAttributes>(userObject());
    return size ? size->size() : Size();
}

Rect KXCardView::userObjectBounds() const { return Rect({ 0, 0 }, cardSize()); }

Rect KXCardView::cardViewingRect() const { return viewBoundingRectForUserRect(userObjectBounds()); }

Rect KXCardView::contentViewingRect()
{
    const Rect content = contentBoundingRect();
    return content.isEmpty() ? content : viewBoundingRectForUserRect(content);
}

void KXCardView::registerObservingUserObjectAttributesChange()
{
    KXUserObjectInteractiveView::registerObservingUserObjectAttributesChange();
    // The will and did observations of the parent attribute bracket a move to another stack: the
    // first lets go of the old stack, the second follows the new one. The size observation only
    // leads to a redraw.
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(userObject())) {
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, stackWillChangeSelector(),
            KXActualWillAttributeChanges, &KXNodeParentAttribute::protocol(), kViewObservingPriority);
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, stackDidChangeSelector(),
            KXActualDidAttributeChanges, &KXNodeParentAttribute::protocol(), kViewObservingPriority);
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, cardSizeDidChangeSelector(),
            KXActualDidAttributeChanges, &KXSizeAttribute::protocol(), kViewObservingPriority);
        observingCard_ = true;
    }
    registerStackNotifications();
}

void KXCardView::unregisterObservingUserObjectAttributesChange()
{
    // Must run while userObject() is still the card that was registered, because the controller to
    // remove from is looked up through it. Selector, change kind and attribute repeat those of the
    // registration.
    KXUserObjectInteractiveView::unregisterObservingUserObjectAttributesChange();
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(userObject())) {
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, stackWillChangeSelector(), KXActualWillAttributeChanges, &KXNodeParentAttribute::protocol());
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, stackDidChangeSelector(), KXActualDidAttributeChanges, &KXNodeParentAttribute::protocol());
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, cardSizeDidChangeSelector(), KXActualDidAttributeChanges, &KXSizeAttribute::protocol());
    }
    observingCard_ = false;
    unregisterStackNotifications();
}

// The selector handlers forward to virtual hooks, so a subclass can follow the stack without
// registering observers of its own. A parent change thus ends in the unregister hook before it and
// in the register hook after it.
void KXCardView::stackWillChange(KXAttributeNotification*) { cardStackWillChange(); }
void KXCardView::stackDidChange(KXAttributeNotification*) { cardStackDidChange(); }
void KXCardView::cardStackWillChange() { unregisterStackNotifications(); }
void KXCardView::cardStackDidChange() { registerStackNotifications(); }
void KXCardView::registerStackNotifications() { registerObservingCardStackAttributesChanges(); }
void KXCardView::unregisterStackNotifications() { unregisterObservingCardStackAttributesChanges(); }
// Only requests a redraw; the frame and scroll position stay as they are until an autosize method
// runs.
void KXCardView::cardSizeDidChange(KXAttributeNotification*) { setNeedsDisplayOpenGLSurface(true); }

// MARK: Zoom and spaces

void KXCardView::setZoomFactor(float zoom)
{
    // A zoom that is not a positive number has no inverse: the view would map every point to
    // nowhere. It is refused.
    if (!(std::isfinite(zoom) && zoom > 0)) return;
    const float a = zoom == 0 ? 1 : std::fabs(zoom);
    const float b = zoomFactor_ == 0 ? 1 : std::fabs(zoomFactor_);
    // The tolerance is relative: from 2, a request for 2.0005 is dropped (0.0005 against about
    // 0.001), while 2.002 is stored. Nothing is laid out or posted here.
    if (std::fabs(zoom - zoomFactor_) > 0.0005f * std::max(a, b)) zoomFactor_ = zoom;
}

plat::Ref<KXAffineTransform> KXCardView::userSpaceToViewSpaceTransform() const
{
    return KXAffineTransform::transformWithQuorTransformStruct({ zoomFactor_, 0, 0, zoomFactor_, 0, 0 });
}

plat::Ref<KXAffineTransform> KXCardView::viewSpaceToUserSpaceTransform() const
{
    // Dividing is possible because setZoomFactor admits only positive finite values.
    return KXAffineTransform::transformWithQuorTransformStruct({ 1 / zoomFactor_, 0, 0, 1 / zoomFactor_, 0, 0 });
}

Point KXCardView::convertPointFromUserSpaceToViewSpace(Point p) const
{
    // This and the next three conversions bypass the transform objects, so a change to either
    // transform above has to be made here as well.
    return { p.x * zoomFactor_, p.y * zoomFactor_ };
}
Point KXCardView::convertPointFromViewSpaceToUserSpace(Point p) const
{
    return { p.x / zoomFactor_, p.y / zoomFactor_ };
}

Rect KXCardView::viewBoundingRectForUserRect(Rect r) const
{
    // A positive scale without rotation keeps a rect a rect, so scaling origin and size gives the
    // exact bounds. At zoom 2, (10, 5, 100, 50) becomes (20, 10, 200, 100).
    const double z = zoomFactor_;
    return { r.origin.x * z, r.origin.y * z, r.size.width * z, r.size.height * z };
}

Rect KXCardView::userBoundingRectForViewRect(Rect r) const
{
    const double z = zoomFactor_;
    return { r.origin.x / z, r.origin.y / z, r.size.width / z, r.size.height / z };
}

float KXCardView::zoomFactorForFullScreenForScreen(Size cardSize, const plat::Screen* screen)
{
    if (!screen || !(cardSize.width > 0 && cardSize.height > 0)) return 0;
    const Rect frame = screen->frame();
    // The smaller ratio makes the whole card fit: 1024 by 768 on a 1920 by 1200 screen gives
    // min(1.875, 1.5625) = 1.5625. The 0 returned above for a missing screen or an empty card is a
    // value setZoomFactor refuses.
    return float(std::min(frame.size.width / cardSize.width, frame.size.height / cardSize.height));
}

float KXCardView::zoomFactorForFullScreen(Size cardSize)
{
    plat::Window* key = plat::Window::keyWindow();
    plat::Ref<plat::Screen> screen = key ? key->screen() : nullptr;
    // With no key window, or one that has no screen, the main screen decides.
    if (!screen) screen = plat::Screen::mainScreen();
    return zoomFactorForFullScreenForScreen(cardSize, screen.get());
}

// MARK: Activation and canvas layers

void KXCardView::activate()
{
    // Set before the refresh, which reads it through
    // supportsCanvasLayersRunningInCurrentActiveState.
    active_ = true;
    refreshCanvasLayersRunningInCurrentActiveState();
}

void KXCardView::deactivate()
{
    active_ = false;
    refreshCanvasLayersRunningInCurrentActiveState();
}

void KXCardView::refreshCanvasLayersRunningInCurrentActiveState()
{
    setSupportsCanvasLayersRunning(supportsCanvasLayersRunningInCurrentActiveState());
}

void KXCardView::setSupportsCanvasLayersRunning(bool flag)
{
    if (flag == supportsCanvasLayersRunning_) return;
    supportsCanvasLayersRunning_ = flag;
    // Without a root layer the flag is only stored; setupRootCanvasLayer applies it when a root is
    // set up.
    if (KXCanvasRootLayerMixin* root = rootCanvasLayer()) root->setRunningDisabled(!flag);
}

void KXCardView::setupRootCanvasLayer(KXCanvasRootLayerMixin* layer)
{
    KXUserObjectInteractiveView::setupRootCanvasLayer(layer);
    layer->setRunningDisabled(!supportsCanvasLayersRunning_);
}

bool KXCardView::isSlideshow() const { return presentationContext() && presentationContext()->isSlideshowContext(); }

// MARK: Transform-change notification

void KXCardView::beginChangeUserSpaceToViewSpaceTransformNotificationsCoalescing()
{
    ++transformNotificationCoalescing_;
}

void KXCardView::endChangeUserSpaceToViewSpaceTransformNotificationsCoalescing()
{
    // An end without a begin is ignored; decrementing the unsigned count from 0 would wrap it and
    // hold back later notifications.
    if (transformNotificationCoalescing_ == 0) return;
    // Only the outermost end posts: begin, begin, notify, notify, end, end gives one notification,
    // at the last end.
    if (--transformNotificationCoalescing_ == 0) flushChangeUserSpaceToViewSpaceTransformNotifications();
}

void KXCardView::notifyDidChangeUserSpaceToViewSpaceTransform()
{
    hasPendingTransformNotification_ = true;
    if (transformNotificationCoalescing_ == 0) flushChangeUserSpaceToViewSpaceTransformNotifications();
}

void KXCardView::flushChangeUserSpaceToViewSpaceTransformNotifications()
{
    if (!hasPendingTransformNotification_) return;
    // Cleared before posting, so an observer that reports another change from its handler gets a
    // notification for that one too.
    hasPendingTransformNotification_ = false;
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXViewDidChangeUserSpaceToViewSpaceTransformNotification, this);
}

// MARK: Autosizing

void KXCardView::autosizePreservingVisibleCenter() { autosize(true, {}, false); }
// The point passed here is a placeholder: with preserve set, autosize replaces it by the visible
// centre.
void KXCardView::autosizePreservingVisibleArea() { autosize(true, {}, true); }

void KXCardView::autosizeCenteringAtUserPointRespectingLastVisibleContent(Point point, bool respect)
{
    autosize(false, point, respect);
}

void KXCardView::enclosingScrollViewDidScroll()
{
    // Ignores the scrolling that autosize itself causes, and folds further scrolls into the
    // perform already waiting.
    if (isAutosizing_ || autosizingScheduled_) return;
    scheduleAutosizing();
}

void KXCardView::scheduleAutosizing()
{
    plat::RunLoop* loop = plat::RunLoop::current();
    if (!loop) {
        autosizingScheduled_ = false;
        return;
    }
    // Registered for the default mode only, so it waits while the loop runs in another mode.
    plat::RunLoopPerform::performSelector(loop, plat::Sel("KXCardView_autosizeScheduled"), this, plat::Value(),
        kAutosizingOrder, { plat::DefaultRunLoopMode });
    autosizingScheduled_ = true;
}

void KXCardView::KXCardView_autosizeScheduled()
{
    plat::ScrollView* scrollView = plat::ScrollView::enclosingScrollView(this);
    if (!scrollView) {
        autosizingScheduled_ = false;
        return;
    }
    // Our clip views scroll at once (no animated scrolling to wait for).
    autosizeToReflectEnclosingScrollView();
    // Cleared after the hook, so scrolling done by the hook doesn't schedule another round.
    autosizingScheduled_ = false;
}

void KXCardView::enclosingScrollViewDidResize() { autosizeToFitEnclosingScrollView(); }

void KXCardView::autosize(bool preserve, Point userPoint, bool respect)
{
    plat::ScrollView* scrollView = plat::ScrollView::enclosingScrollView(this);
    if (!scrollView) return;
    // The visible sizes with both scrollers and without any.
    const Size frameSize = scrollView->frame().size;
    // Both sizes come from the scroll view's frame, not from the scrollers now showing, so the
    // choice made below doesn't depend on the previous layout.
    const Size with = plat::ScrollView::contentSizeForFrameSize(frameSize, true, true, scrollView->borderType());
    const Size without = plat::ScrollView::contentSizeForFrameSize(frameSize, false, false, scrollView->borderType());
    const double W1 = with.width, H1 = with.height, W0 = without.width, H0 = without.height;
    // The zoomed card and all drawn content.
    const Rect K = plat::rectIntegral(viewBoundingRectForUserRect(userObjectBounds()));
    Rect Q = plat::rectIntegral(contentViewingRect());
    // The document size is tracked apart from Q, because the two are extended by different visible
    // areas below.
    double Dw = Q.size.width, Dh = Q.size.height;
    // The centre to keep.
    Point O;
    bool originKnown = false;
    auto visibleOrigin = [&] {
        if (!originKnown) {
            plat::ClipView* clip = scrollView->contentView();
            // The clip view's frame in this view's coordinates gives the visible corner; it is
            // worked out once, and only if a branch needs it.
            const Rect visible = convertRectFromView(clip->frame(), scrollView);
            O = { visible.minX(), visible.minY() };
            originKnown = true;
        }
        return O;
    };
    Point C = userPoint;
    if (preserve) {
        visibleOrigin();
        // The centre is kept in user space and turned back into view space after autooffsetCardTo
        // has been called. With the corner at 100, W0 400 and zoom 2 it is (100 + 200) / 2 = 150.
        C = convertPointFromViewSpaceToUserSpace({ O.x + W0 / 2, O.y + H0 / 2 });
    }
    // Content the user was looking at stays within the document.
    if (respect && isNonEmpty(lastVisibleContentUserRect_)) {
        const Rect L = plat::rectIntegral(viewBoundingRectForUserRect(lastVisibleContentUserRect_));
        if (isNonEmpty(L)) {
            visibleOrigin();
            // Only the part of the old content that is still visible counts. The document size
            // uses the area without scrollers, Q the smaller area beside them, so Q doesn't claim
            // space a scroller would cover.
            const Rect I1 = intersection(L, Rect(O, { W0, H0 }));
            if (isNonEmpty(I1)) {
                const Rect both = plat::rectUnion(Q, I1);
                Dw = both.size.width;
                Dh = both.size.height;
                const Rect I2 = intersection(L, Rect(O, { W1, H1 }));
                if (isNonEmpty(I2)) Q = plat::rectUnion(Q, I2);
            }
        }
    }
    // A card smaller than the visible area is centred in it.
    const AxisExtents across = centreOnAxis(W0, W1, K.origin.x, K.size.width, Q.origin.x, Q.size.width, Dw);
    const AxisExtents down = centreOnAxis(H0, H1, K.origin.y, K.size.height, Q.origin.y, Q.size.height, Dh);
    // For a card 200 wide at 0 without other content, W0 400 and W1 385: the start becomes -100,
    // the extents 400 and 385, and Q's width 385, so no horizontal scroller is asked for.
    const double Dw0 = across.withoutScrollers, DwS = across.withScrollers;
    const double Dh0 = down.withoutScrollers, DhS = down.withScrollers;
    // Scrollers, document and visible sizes.
    const double Qw = Q.size.width, Qh = Q.size.height;
    // One scroller can force the other. Content 390 wide fits in 400, but once the height needs a
    // vertical scroller only 385 remain and a horizontal one is needed too.
    const bool horizontal = Qw > W0 || (Qw > W1 && (Dw0 > W0 || Qh > H0));
    const bool vertical = Qh > H0 || (Qh > H1 && (Dh0 > H0 || Qw > W0));
    Size D, V;
    // Each scroller takes its space from the other axis: a horizontal one reduces the visible
    // height to H1, a vertical one the width to W1.
    if (horizontal && vertical) {
        D = { DwS, DhS };
        V = { W1, H1 };
    } else if (horizontal) {
        D = { Dw0, Qh };
        V = { W0, H1 };
    } else if (vertical) {
        D = { Qw, Dh0 };
        V = { W1, H0 };
    } else {
        D = { Dw0, Dh0 };
        V = { W0, H0 };
    }
    // The card's offset inside the document.
    autooffsetCardTo({ K.origin.x - Q.origin.x, K.origin.y - Q.origin.y });
    // The frame: the document, scrolled so that the centre stays where it was.
    const Point p = convertPointFromUserSpaceToViewSpace(C);
    // The frame is at least as large as the visible area, so a small document still covers it.
    Rect F({}, { std::max(D.width, V.width), std::max(D.height, V.height) });
    // The frame origin is the negative scroll offset. With W0 400 and the centre at 500 it is 200
    // - 500 = -300, which shows 300 to 700.
    const double fx = std::ceil(W0 / 2 - p.x - kEpsilon), fy = std::ceil(H0 / 2 - p.y - kEpsilon);
    // Limited at both ends: not above 0, which would leave a gap before the document, and not
    // below V - F, which would scroll past its end.
    F.origin.x = fx >= 0 ? 0 : std::max(fx, V.width - F.size.width);
    F.origin.y = fy >= 0 ? 0 : std::max(fy, V.height - F.size.height);
    // What the user sees now, margins not counted as content.
    const Rect content = contentBoundingRect();
    if (!respect) {
        lastVisibleContentUserRect_ = content;
    } else {
        // Measured again, since autooffsetCardTo is virtual and an override may have moved the
        // card in view space.
        const Rect K2 = plat::rectIntegral(viewBoundingRectForUserRect(userObjectBounds()));
        double cx = K2.origin.x, vw = K2.size.width, cy = K2.origin.y, vh = K2.size.height;
        const bool marginX = W0 > K2.size.width, marginY = H0 > K2.size.height;
        if (marginX) {
            cx = K2.origin.x - std::floor((W0 - K2.size.width) / 2 + kEpsilon);
            vw = W0;
        }
        if (marginY) {
            cy = K2.origin.y - std::floor((H0 - K2.size.height) / 2 + kEpsilon);
            vh = H0;
        }
        double left = -F.origin.x, top = -F.origin.y, right = left + W0, bottom = top + H0;
        if (marginX || marginY) {
            // An edge lying on the outer edge of the centring margin is pulled in to the card.
            // With the card at 100 to 300 in 400, a visible 0 to 400 is recorded as 100 to 300.
            if (std::fabs(left - cx) <= kEpsilon) left = K2.origin.x;
            if (std::fabs(right - (cx + vw)) <= kEpsilon) right = K2.origin.x + K2.size.width;
            if (std::fabs(top - cy) <= kEpsilon) top = K2.origin.y;
            if (std::fabs(bottom - (cy + vh)) <= kEpsilon) bottom = K2.origin.y + K2.size.height;
        }
        const Rect N = userBoundingRectForViewRect({ left, top, right - left, bottom - top });
        // The record shrinks to what is still visible and then takes in the drawn content. If
        // nothing of it is left, it starts again from the content alone.
        const Rect kept = intersection(lastVisibleContentUserRect_, N);
        lastVisibleContentUserRect_ = isNonEmpty(kept) ? plat::rectUnion(kept, content) : content;
    }
    // Applied in the superview's coordinates.
    isAutosizing_ = true;
    // The frame was computed in this view's own coordinates; without a superview it is passed on
    // unconverted.
    autosizeToFrame(superview() ? convertRectToView(F, superview()) : F);
    isAutosizing_ = false;
}

void KXCardView::autosizeToFrame(Rect rect)
{
    // A rect with infinite or undefined values leaves both size and scroll position untouched.
    if (!plat::rectIsFinite(rect)) return;
    const Size current = frame().size;
    plat::Ref<plat::Window> held;
    if (isOpenGLSurfaceEnabled()) {
        held = window();
        if (held) held->disableScreenUpdatesUntilFlush();
        // Grows to the larger of the old and new size on each axis first. Going from 800 by 300 to
        // 600 by 500 passes through 800 by 500, so the surface covers both the old and the new
        // area while the clip view scrolls.
        if (rect.size.width > current.width || rect.size.height > current.height)
            setFrameSize({ std::max(current.width, rect.size.width), std::max(current.height, rect.size.height) });
    } else {
        setFrameSize(rect.size);
    }
    if (plat::ScrollView* scrollView = plat::ScrollView::enclosingScrollView(this)) {
        plat::ClipView* clip = scrollView->contentView();
        const Rect inClip = superview() ? clip->convertRectFromView(rect, superview()) : rect;
        // A frame origin of -300 becomes a clip origin of 300. This precedes the final resize
        // below, so the view shrinks only after the scroll position is in place.
        clip->setBoundsOrigin({ -inClip.origin.x, -inClip.origin.y });
    }
    if (isOpenGLSurfaceEnabled()) setFrameSize(rect.size);
    // The surface has its final size: the hold ends here. A display pass that finds the window
    // held does not flush it, so leaving the hold to the next pass would keep every later update
    // of the window off the screen.
    if (held) held->flushWindow();
}

// MARK: Input

void KXCardView::swipeWithEvent(plat::Event* event)
{
    if (!event) return;
    KXStackDocument* document = documentOfCard(card());
    if (!document) return;
    // The sign of the horizontal delta picks the direction; a purely vertical swipe changes
    // nothing.
    if (event->deltaX() < 0)
        document->goToNextCardWithoutLeaveActions(this);
    else if (event->deltaX() > 0)
        document->goToPreviousCardWithoutLeaveActions(this);
}

void KXCardView::cancelOperation(plat::Object*)
{
    // didHandleKeyEvent is called only when the selector was taken.
    if (handleKeyEventSelector(plat::Sel("cancelOperation:"))) didHandleKeyEvent();
}

// MARK: Drawing

void KXCardView::addCardRectToContext(Rect rect, plat::GraphicsContext* context)
{
    // Extends the path that drawBackgroundInContentRect has begun and strokes afterwards, so an
    // override should add its shape without beginning or stroking a path.
    if (context) context->addRect(rect);
}

void KXCardView::drawBackgroundInContentRect(Rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    context->saveGState();
    const Point origin = plat::pointApplyTransform({ 0, 0 }, context->getCTM());
    // Anchors a pattern colour to the view's origin as the current transform places it, so the
    // pattern moves with the view. The fill uses the colour the caller has set and covers the
    // whole bounds, whatever rect is passed.
    context->setPatternPhase({ origin.x, origin.y });
    context->fillRect(bounds());
    // The outline lies on whole pixels of the window, half a pixel inside the card grown by one.
    const Rect grown = plat::rectInset(cardViewingRect(), -1, -1);
    const Rect w = convertRectToView(grown, nullptr);
    const double x = std::round(w.origin.x), y = std::round(w.origin.y);
    const Rect aligned(x, y, std::round(x - w.origin.x + w.size.width), std::round(y - w.origin.y + w.size.height));
    context->beginPath();
    // The half-pixel inset puts a line one unit wide on a single row of pixels instead of
    // spreading it over two.
    addCardRectToContext(convertRectFromView(plat::rectInset(aligned, 0.5, 0.5), nullptr), context);
    context->setRGBStrokeColor(0.095, 0.21, 0.3, 0.5);
    context->strokePath();
    context->restoreGState();
}
