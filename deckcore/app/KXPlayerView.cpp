// First cut of the player view: state only; the view tree, the card changes, transitions,
// slideshows and capture are to come.
#include "deckcore/app/KXPlayerView.h"

#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXNavigationOperation.h"
#include "deckcore/render/KXPlayerCardView.h"

QUOR_DEFINE_CLASS(KXPlayerView, "KXPlayerView")

struct KXPlayerView::Impl {
    // The Ref keeps the stack alive while it is set here, unlike the delegate below.
    plat::Ref<KXStack> stack;
    // A plain pointer that keeps nothing alive: whoever sets it must clear it with
    // setDelegate(nullptr) before the delegate goes away.
    KXPlayerViewDelegate* delegate = nullptr;
    plat::Ref<KXNavigationOperation> operation;
    // At most one of the two is true, since they are written only as a pair; both false means an
    // ordinary window.
    bool fullScreen = false, borderless = false;
};

plat::Ref<KXPlayerView> KXPlayerView::initWithFrame(plat::Rect frame)
{
    auto view = plat::make<KXPlayerView>();
    view->setFrame(frame);
    return view;
}

KXPlayerView::KXPlayerView()
    : impl_(std::make_unique<Impl>())
{
}
KXPlayerView::~KXPlayerView() = default;

KXStack* KXPlayerView::stack() const { return impl_->stack.get(); }
void KXPlayerView::setStack(KXStack* stack) { impl_->stack = stack; }
KXPlayerViewDelegate* KXPlayerView::delegate() const { return impl_->delegate; }
void KXPlayerView::setDelegate(KXPlayerViewDelegate* delegate) { impl_->delegate = delegate; }
KXPlayerCardView* KXPlayerView::cardView() const { return nullptr; }
plat::View* KXPlayerView::cardContainerView() const { return nullptr; }
plat::View* KXPlayerView::containerView() const { return nullptr; }
plat::View* KXPlayerView::presentationView() const { return nullptr; }
bool KXPlayerView::isFullScreen() const { return impl_->fullScreen; }
bool KXPlayerView::isBorderless() const { return impl_->borderless; }
// Derived from the flag rather than stored, so it cannot fall out of step: a windowed or
// full-screen view is opaque, a borderless one is not.
bool KXPlayerView::isOpaque() const { return !impl_->borderless; }
void KXPlayerView::setFullScreenAttributes(plat::Object*) { }
KXCard* KXPlayerView::activeCard() const { return nullptr; }
void KXPlayerView::setActiveCard(KXCard*) { }
// Stands for "no card", in step with the null activeCard() and the cardCount() of 0. Compare
// against it before using the result as an index.
size_t KXPlayerView::activeCardIndex() const { return 0x7fffffff; }
size_t KXPlayerView::cardCount() const { return 0; }
KXCard* KXPlayerView::nextCard() const { return nullptr; }
plat::Size KXPlayerView::frameSizeForStackSize(plat::Size size, bool) const { return size; }
void KXPlayerView::adjustCardViewSize() { }
void KXPlayerView::centrateCardView() { }
// The argument picks one of two modes: true gives full screen and an opaque view, false gives
// borderless and a view that is not opaque. Both flags are set on each call, so going straight
// from one mode to the other leaves nothing behind.
void KXPlayerView::makeBorderlessWithFullScreen(bool fullScreen)
{
    impl_->fullScreen = fullScreen;
    impl_->borderless = !fullScreen;
}
// Clears both flags, so it leaves full screen as well as borderless mode, and isOpaque() is true
// again.
void KXPlayerView::exitBorderlesMode() { impl_->fullScreen = impl_->borderless = false; }
bool KXPlayerView::isBackgroundRatherLightInRect(plat::Rect) const { return false; }
// False means not consumed, so the caller goes on handling the event itself.
bool KXPlayerView::handleKeyDownEvent(plat::Event*) { return false; }
bool KXPlayerView::handleMouseDownEvent(plat::Event*) { return false; }
void KXPlayerView::presentationWillInterrupt() { }
void KXPlayerView::performNavigationOperation(KXNavigationOperation*) { }
void KXPlayerView::goToCardInStackWithTransition(KXCard*, KXStack*, KXTransition*, bool) { }
void KXPlayerView::finishNavigationOperationIfNeeded() { }
KXNavigationOperation* KXPlayerView::navigationOperation() const { return impl_->operation.get(); }
// The Ref holds the operation until another one, or null, is set in its place.
void KXPlayerView::setNavigationOperation(KXNavigationOperation* operation) { impl_->operation = operation; }
bool KXPlayerView::isSlideshow() const { return false; }
void KXPlayerView::stopSlideshow() { }
bool KXPlayerView::slideshowExecutedByAction() const { return false; }
plat::Value KXPlayerView::slideshowAttributes() const { return {}; }
void KXPlayerView::startSlideshowWithOptions(const plat::Value&) { }
void KXPlayerView::startSlideshowWithDataSourceOptions(plat::Object*, const plat::Value&) { }
void KXPlayerView::interruptSlideshow() { }
void KXPlayerView::pauseSlideshowIfNeeded() { }
void KXPlayerView::resumeSlideshowIfNeeded() { }
void KXPlayerView::showTransition(plat::Object*) { }
void KXPlayerView::stopTransition() { }
bool KXPlayerView::isTransitionPlaying() const { return false; }
void KXPlayerView::showGraphicCompositionDuringTimeIntervalStopOnMouseClick(plat::Object*, double, bool) { }
bool KXPlayerView::isGraphicCompositionPlaying() const { return false; }
void KXPlayerView::stopGraphicComposition() { }
void KXPlayerView::startCapturingForConsumer(plat::Object*) { }
void KXPlayerView::stopCapturingForConsumer(plat::Object*) { }
