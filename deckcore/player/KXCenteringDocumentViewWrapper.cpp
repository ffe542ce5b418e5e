/*
 * Keeps one subview in the middle of a wrapper that covers at least its superview's bounds, driven
 * by frame and bounds notifications. Changes of the superview or the centred view run
 * environmentDidChange, which sizes the wrapper, places the subview and then corrects the clip
 * view's origin. Changes of the wrapper itself go straight to positionSubview. The observed
 * pointers record which registrations have to be removed, so they change together with those
 * registrations.
 */
#include "deckcore/player/KXCenteringDocumentViewWrapper.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXCenteringDocumentViewWrapper, "KXCenteringDocumentViewWrapper")

plat::Ref<KXCenteringDocumentViewWrapper> KXCenteringDocumentViewWrapper::initWithFrame(plat::Rect frame)
{
    auto view = plat::make<KXCenteringDocumentViewWrapper>();
    view->setFrame(frame);
    return view;
}

KXCenteringDocumentViewWrapper::KXCenteringDocumentViewWrapper()
{
    // Every change of our own size or bounds places the centred view again.
    auto& center = plat::NotificationCenter::defaultCenter();
    // The handlers capture a bare this, so the destructor has to take the registrations off.
    auto place = [this](const plat::Notification&) { positionSubview(); };
    center.addObserver(this, place, plat::ViewFrameDidChangeNotification, this);
    center.addObserver(this, place, plat::ViewBoundsDidChangeNotification, this);
}

KXCenteringDocumentViewWrapper::~KXCenteringDocumentViewWrapper()
{
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

plat::View* KXCenteringDocumentViewWrapper::subviewToCenter() const
{
    plat::View* view = subviewToCenter_.get();
    return view && view->superview() == this ? view : nullptr;
}

plat::View* KXCenteringDocumentViewWrapper::liveSubviewToCenter()
{
    plat::View* view = subviewToCenter();
    // A view that died or moved elsewhere leaves observedSubview_ set, which tells that its
    // registration still has to go.
    if (!view && observedSubview_) observeSubview(nullptr);
    return view;
}

void KXCenteringDocumentViewWrapper::observeSubview(plat::View* view)
{
    auto& center = plat::NotificationCenter::defaultCenter();
    // The old pointer is the key of the registration, so the removal comes before it is
    // overwritten.
    if (observedSubview_)
        center.removeObserver(
            this, plat::ViewFrameDidChangeNotification, static_cast<const plat::Object*>(observedSubview_));
    subviewToCenter_ = plat::WeakRef<plat::View>(view);
    observedSubview_ = view;
    if (view)
        center.addObserver(
            this, [this](const plat::Notification&) { environmentDidChange(); }, plat::ViewFrameDidChangeNotification,
            view);
}

void KXCenteringDocumentViewWrapper::observeSuperview(plat::View* view)
{
    auto& center = plat::NotificationCenter::defaultCenter();
    if (observedSuperview_) {
        // Naming the sender leaves the wrapper's observers of its own frame and bounds in place.
        center.removeObserver(this, plat::ViewFrameDidChangeNotification, observedSuperview_);
        center.removeObserver(this, plat::ViewBoundsDidChangeNotification, observedSuperview_);
    }
    observedSuperview_ = view;
    if (!view) return;
    auto changed = [this](const plat::Notification&) { environmentDidChange(); };
    center.addObserver(this, changed, plat::ViewFrameDidChangeNotification, view);
    center.addObserver(this, changed, plat::ViewBoundsDidChangeNotification, view);
}

// The view must already be a subview: otherwise the recalculation finds it is not ours and forgets
// it at once.
void KXCenteringDocumentViewWrapper::setSubviewToCenter(plat::View* view)
{
    // Both are compared because the weak reference reads null once the view is gone: passing null
    // then still removes the old registration.
    if (view == subviewToCenter_.get() && view == observedSubview_) return;
    observeSubview(view);
    recalculateFrameSize();
}

void KXCenteringDocumentViewWrapper::recalculateFrameSize()
{
    plat::View* inner = liveSubviewToCenter();
    const plat::Size around = superview() ? superview()->bounds().size : plat::Size();
    const plat::Size size = inner ? inner->frame().size : plat::Size();
    // With 800 x 600 around and a centred view of 1024 x 400, the wrapper becomes 1024 x 600 and
    // the view's origin (0, 100).
    setFrameSize(plat::Size(std::max(around.width, size.width), std::max(around.height, size.height)));
    // An unchanged size posts nothing; the centred view may have changed its own.
    positionSubview();
}

void KXCenteringDocumentViewWrapper::positionSubview()
{
    plat::View* inner = liveSubviewToCenter();
    if (!inner) return;
    const plat::Size size = bounds().size;
    const plat::Size innerSize = inner->frame().size;
    // Moving the view can come back here through its frame notification; the same sizes then give
    // the same origin.
    inner->setFrameOrigin(
        plat::Point(std::floor((size.width - innerSize.width) / 2), std::floor((size.height - innerSize.height) / 2)));
}

void KXCenteringDocumentViewWrapper::environmentDidChange()
{
    recalculateFrameSize();
    // A clip view whose bounds were set past our edges (code placing it directly, as a card view
    // autosizing itself does) shows us off centre: it comes back within them.
    auto* clip = dynamic_cast<plat::ClipView*>(superview());
    if (!clip || clip->documentView() != this || constrainingClipView_) return;
    const plat::Point origin = clip->bounds().origin;
    const plat::Point allowed = clip->constrainScrollPoint(origin);
    if (allowed == origin) return;
    // Setting the origin changes the bounds observed here; the flag keeps that nested call from
    // constraining again.
    constrainingClipView_ = true;
    clip->setBoundsOrigin(allowed);
    constrainingClipView_ = false;
}

void KXCenteringDocumentViewWrapper::viewWillMoveToSuperview(plat::View* superview)
{
    plat::View::viewWillMoveToSuperview(superview);
    // The old superview is let go before the move, while its pointer is still good.
    observeSuperview(nullptr);
}

void KXCenteringDocumentViewWrapper::viewDidMoveToSuperview()
{
    plat::View::viewDidMoveToSuperview();
    observeSuperview(superview());
    recalculateFrameSize();
}
