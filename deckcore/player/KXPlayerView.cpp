// The player view: its view tree, the presentation modes and their layout, the card it shows,
// the routing of keys and clicks that stop transitions and steer slideshows, and its share of
// the navigation stages.
#include "deckcore/player/KXPlayerView.h"

#include "deckcore/actions/KXHomeStack.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/player/KXBackgroundViewRenderer.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPlayerViewImpl.h"
#include "deckcore/player/KXUI.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace {

// The graphics a background renderer draws, or null.
KXGraphics* graphicsOfRenderer(plat::Object* renderer)
{
    // A renderer that offers no background attributes gives null. isBackgroundRatherLightInRect
    // then finds no solid colour and goes on to sample the drawn background.
    auto* attributes = plat::query<KXBackgroundAttributes>(renderer);
    return attributes ? attributes->backgroundGraphics() : nullptr;
}

bool playerViewIsInTree(const plat::View* view, const plat::View* root) { return view && view->isDescendantOf(root); }

} // namespace

QUOR_DEFINE_CLASS(KXPlayerView, "KXPlayerView", [](plat::Class& c) {
    c.method("KXPlayerView_scheduledNextSlide", &KXPlayerView::KXPlayerView_scheduledNextSlide);
    c.method("KXPlayerView_scheduledReturnToOriginalSlide", &KXPlayerView::KXPlayerView_scheduledReturnToOriginalSlide);
    c.method("KXPlayerView_transitionDestinationCardDidChangeChildren:",
        &KXPlayerView::KXPlayerView_transitionDestinationCardDidChangeChildren);
    c.adopt(KXCapturingDataSource::protocol());
    c.adopt(KXCapturingConsumer::protocol());
})

// MARK: Card view delegate

void KXPlayerViewRoles::cardViewWillSetCard(KXCardView* cardView, KXCard* card)
{
    // The delegate hears of the change only when the card view is a KXPlayerCardView; one of
    // another class is passed over without notice.
    if (KXPlayerViewDelegate* delegate = view->delegate())
        if (auto* player = plat::objectCast<KXPlayerCardView>(cardView))
            delegate->cardViewInPlayerViewWillSetCard(player, view, card);
}

void KXPlayerViewRoles::cardViewDidSetCard(KXCardView* cardView, KXCard* card)
{
    if (KXPlayerViewDelegate* delegate = view->delegate())
        if (auto* player = plat::objectCast<KXPlayerCardView>(cardView))
            delegate->cardViewInPlayerViewDidSetCard(player, view, card);
}

// MARK: Set-up

plat::Ref<KXPlayerView> KXPlayerView::initWithFrame(plat::Rect frame)
{
    auto view = plat::make<KXPlayerView>();
    view->setFrame(frame);
    // Laid out explicitly, so the result does not depend on whether setting the frame posted a
    // change notification.
    view->layoutForCurrentMode();
    return view;
}

KXPlayerView::KXPlayerView()
    : impl_(std::make_unique<Impl>(this))
{
    onceInit();
}

void KXPlayerView::onceInit()
{
    // Built in code: the container (a scroll view) fills the view; its document view keeps the
    // card container in the middle, which holds the card view at its border thickness. The card
    // container is a plain one: no fill, no border, thickness 0.
    Impl& d = *impl_;
    d.containerView = KXScrollView::create(bounds());
    d.containerView->setHasHorizontalScroller(true);
    d.containerView->setHasVerticalScroller(true);
    d.containerView->setAutohidesScrollers(true);
    d.containerView->setBorderType(plat::BorderType::NoBorder);
    d.containerView->quorContentView()->observeOwnFrame();
    d.documentWrapper = KXCenteringDocumentViewWrapper::initWithFrame(d.containerView->contentView()->bounds());
    d.containerView->setDocumentView(d.documentWrapper.get());
    d.cardSuperview = KXTintedView::initWithFrame(plat::Rect(0, 0, 32, 32));
    d.cardSuperview->setDrawsFill(false);
    d.cardSuperview->setDrawsBorder(false);
    d.cardSuperview->setBorderThickness(0);
    d.documentWrapper->addSubview(d.cardSuperview.get());
    d.documentWrapper->setSubviewToCenter(d.cardSuperview.get());
    const double t = d.cardSuperview->borderThickness();
    // The card view sits just inside the border. adjustCardViewSize and exitBorderlesMode read the
    // same thickness, so size and position agree with it.
    d.cardView = KXPlayerCardView::create(plat::Rect(t, t, 32, 32));
    d.cardSuperview->addSubview(d.cardView.get());
    addSubview(d.containerView.get());
    // This is the view that the mode methods move between superviews. It starts as the card view,
    // but setPresentationView can put another in its place, so the two must not be taken for the
    // same thing.
    d.presentationView = d.cardView.get();

    auto& center = plat::NotificationCenter::defaultCenter();
    // The change is only noted in a flag here; nothing is restarted from inside the notification.
    center.addObserver(
        this, [this](const plat::Notification&) { impl_->slideShowAttributesChanged = true; },
        KXSlideshowDidChangeAttributesNotification);
    center.addObserver(
        this, [this](const plat::Notification&) { setupBackgroundAttributes(); },
        KXUICoverDesktopBackgroundDidChangeNotification);
    // The observer registered next depends on this: without posted frame changes, a resize would
    // not bring the layout up to date.
    setPostsFrameChangedNotifications(true);
    // The last argument limits the observer to this view's own frame. Without it, a resize of any
    // other view that posts the notification would run the layout too.
    center.addObserver(
        this, [this](const plat::Notification&) { layoutForCurrentMode(); }, plat::ViewFrameDidChangeNotification,
        this);

    d.cardView->setDelegate(&d.roles);
    d.cardView->setPlayerView(this);
}

KXPlayerView::~KXPlayerView()
{
    Impl& d = *impl_;
    // The registered blocks hold a plain pointer to this view, so they have to go before its
    // members do. The same holds for the stack's background observer.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (d.stackBackgroundObserver) d.stackBackgroundObserver->invalidate();
    // The card view may outlive this view or may have been given to another player view by now, so
    // each link is cleared only if it still points here.
    if (d.cardView->playerView() == this) d.cardView->setPlayerView(nullptr);
    if (d.cardView->delegate() == &d.roles) d.cardView->setDelegate(nullptr);
    // A card slideshow ends with the view (nothing may retain the view any more, so no notice
    // names it); a picture slideshow's engine goes with the view and no longer reaches it.
    if (d.liveSlideshow && d.isSlideShowModeEnabled)
        if (KXDocument* document = this->document()) document->slideshowDidStop();
    // Delegate and data source point to the roles object inside Impl, which goes with this view.
    // The transition view, the composition view and the drawables may be held elsewhere, so each
    // must forget it first.
    if (d.transitionView) {
        d.transitionView->setDelegate(nullptr);
        d.transitionView->setDataSource(nullptr);
    }
    if (d.graphicCompositionView) d.graphicCompositionView->setDelegate(nullptr);
    for (KXRendererStreamDrawable* drawable :
        { d.transitionSourceCardDrawable.get(), d.transitionDestinationCardDrawable.get() })
        if (drawable) drawable->setAutoInvalidationDelegate(nullptr);
    // Sources hold their consumers weakly; this view leaves them anyway.
    d.cardView->stopCapturingForConsumer(this);
}

// MARK: Accessors

KXStack* KXPlayerView::stack() const { return impl_->stack.get(); }

KXDocument* KXPlayerView::document() const
{
    // The document is reached through the stack, so without a stack there is none. Callers have to
    // allow for null.
    return impl_->stack ? dynamic_cast<KXDocument*>(impl_->stack->support()) : nullptr;
}

void KXPlayerView::setStack(KXStack* stack)
{
    Impl& d = *impl_;
    // Setting the same stack again changes nothing, which keeps the card now shown instead of
    // going back to the stack's first one. goToCardInStackWithTransitionNow relies on this for a
    // move within one stack.
    if (stack == d.stack.get()) return;
    if (d.stackBackgroundObserver) d.stackBackgroundObserver->invalidate();
    d.stackBackgroundObserver = nullptr;
    // Stored before the card is chosen, because firstShownCardOfStack finds the document through
    // this field. In the other order it would compare the home stack's path with that of the
    // previous document.
    d.stack = stack;
    d.cardView->setCard(firstShownCardOfStack(stack));
    if (stack)
        d.stackBackgroundObserver = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification*) { setupBackgroundAttributes(); }, KXActualDidAttributeChanges,
            &KXBackgroundGraphicsAttribute::protocol(), stack, -0.75f);
    // Runs for a null stack as well, so that a background view stops drawing the stack just left.
    setupBackgroundAttributes();
}

KXCard* KXPlayerView::firstShownCardOfStack(KXStack* stack) const
{
    if (!stack) return nullptr;
    // The home stack opens where it was last left; every other stack, and the home stack whose
    // remembered card is gone (the index past its end), on its poster card.
    KXDocument* owner = document();
    KXHomeStack* home = KXSharedHomeStack();
    // An empty path is ruled out first, so a document without a file cannot be taken for the home
    // stack when that has no path either.
    if (owner && home && !owner->filePath().empty() && home->homeStackPath() == owner->filePath()) {
        const uint32_t index = home->defaultCardIndex();
        // With 5 cards, a remembered index of 4 opens the last card, while 5 falls through to the
        // poster card.
        if (index < stack->quorCount())
            if (auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(index))) return card;
    }
    return stack->posterCard();
}

KXPlayerViewDelegate* KXPlayerView::delegate() const { return impl_->delegate; }
void KXPlayerView::setDelegate(KXPlayerViewDelegate* delegate) { impl_->delegate = delegate; }
KXPlayerCardView* KXPlayerView::cardView() const { return impl_->cardView.get(); }
plat::View* KXPlayerView::cardContainerView() const { return impl_->cardSuperview.get(); }
plat::View* KXPlayerView::containerView() const { return impl_->containerView.get(); }
plat::View* KXPlayerView::presentationView() const { return impl_->presentationView; }
void KXPlayerView::setPresentationView(plat::View* view) { impl_->presentationView = view; }
KXBackgroundRendererView* KXPlayerView::backgroundView() const { return impl_->backgroundView.get(); }
double KXPlayerView::cardContainerBorderThickness() const { return impl_->cardSuperview->borderThickness(); }
bool KXPlayerView::isFullScreen() const { return impl_->isFullScreen; }
bool KXPlayerView::isBorderless() const { return impl_->isBorderless; }
// A borderless view reports itself as not opaque, since its background may be clear and what lies
// behind it must then be drawn.
bool KXPlayerView::isOpaque() const { return !impl_->isBorderless; }
KXFullScreenAttributes* KXPlayerView::fullScreenAttributes() const { return impl_->fullScreenAttributes.get(); }

void KXPlayerView::setFullScreenAttributes(KXFullScreenAttributes* attributes)
{
    impl_->fullScreenAttributes = attributes;
    setupBackgroundAttributes();
}

// The stack supplies the background whenever presentationSettings gives null.
plat::Object* KXPlayerView::backgroundRenderer() const { return impl_->stack.get(); }

plat::Object* KXPlayerView::presentationSettings() const
{
    // The way leads from the stack's document to its window controller and on to the settings. A
    // missing link gives null, and callers then fall back on the stack.
    KXDocument* owner = document();
    KXMainWindowController* controller = owner ? owner->currentWindowController() : nullptr;
    return controller ? controller->playerSettingsDataSource() : nullptr;
}

plat::Ref<plat::Color> KXPlayerView::selfBackgroundColor() const
{
    const Impl& d = *impl_;
    // The two modes exclude each other, so a borderless view in an opaque window passes this block
    // and gets null from the full-screen test below, just as an ordinary view does.
    if (d.isBorderless) {
        plat::Window* w = window();
        if (w && !w->isOpaque()) return plat::Color::clear();
    }
    if (!d.isFullScreen) return nullptr;
    plat::Color* color = d.fullScreenAttributes ? d.fullScreenAttributes->backGroundColor() : nullptr;
    // Full screen without a colour of its own is opaque black.
    return color ? plat::Ref<plat::Color>(color) : plat::Color::createDeviceRGB(0, 0, 0, 1);
}

void KXPlayerView::setupBackgroundAttributes()
{
    KXBackgroundRendererView* background = impl_->backgroundView.get();
    // The background view is first made on entering full screen. Until then this does nothing, so
    // setStack and the observers can call it in any mode.
    if (!background) return;
    plat::Object* settings = presentationSettings();
    background->setBackgroundRenderer(settings ? settings : backgroundRenderer());
    background->setBackgroundColor(selfBackgroundColor().get());
    background->setNeedsDisplay(true);
}

KXCard* KXPlayerView::activeCard() const { return impl_->cardView->card(); }
void KXPlayerView::setActiveCard(KXCard* card) { impl_->cardView->setCard(card); }

// 0x7fffffff stands for no position: there is no stack, no card, or the stack's answer lies at or
// past its child count. Callers therefore need to test for just this one value.
size_t KXPlayerView::activeCardIndex() const
{
    KXStack* stack = impl_->stack.get();
    if (!stack) return 0x7fffffff;
    KXCard* card = activeCard();
    const size_t index = card ? stack->indexOfQuorChild(card) : size_t(0x7fffffff);
    return index < stack->quorCount() ? index : size_t(0x7fffffff);
}

size_t KXPlayerView::cardCount() const { return impl_->stack ? impl_->stack->quorCount() : 0; }

KXCard* KXPlayerView::nextCard() const
{
    const size_t index = activeCardIndex();
    // There is no wrapping round. In a stack of 5 cards, index 3 leads to the card at 4, and index
    // 4 gives null.
    if (index == 0x7fffffff || index + 1 >= cardCount()) return nullptr;
    return plat::objectCast<KXCard>(impl_->stack->quorChildAtIndex(index + 1));
}

// MARK: Layout

plat::Size KXPlayerView::frameSizeForStackSize(plat::Size size, bool withScrollView) const
{
    KXScrollView* container = impl_->containerView.get();
    // In full screen and borderless modes the container is out of the tree, so the stack's size is
    // used as it is.
    if (!withScrollView || !container->superview()) return size;
    // Space for scrollers is counted only when they stay visible. onceInit lets them hide, so with
    // that setting neither takes up room in the result.
    const bool scrollers = !container->autohidesScrollers();
    return plat::ScrollView::frameSizeForContentSize(size, scrollers, scrollers, container->borderType());
}

void KXPlayerView::adjustCardViewSize()
{
    Impl& d = *impl_;
    // The size comes from the stack rather than from the card shown, so it is known even while the
    // card view is empty. Without a stack a default size is used.
    const plat::Size cardSize = d.stack ? d.stack->quorCardSize() : plat::Size();
    const plat::Rect R = d.cardView->viewBoundingRectForUserRect(plat::Rect(plat::Point(), cardSize));
    const double t = d.cardSuperview->borderThickness();
    // The border is added on both sides. If the card measures 800 by 600 in the view and the
    // border is 5 thick, the container becomes 810 by 610 and the presentation view 800 by 600.
    d.cardSuperview->setFrameSize(plat::Size(R.size.width + 2 * t, R.size.height + 2 * t));
    if (d.presentationView) d.presentationView->setFrameSize(R.size);
    // The scrollers must be told that the content has changed size. Outside the tree the container
    // shows none, so the step is skipped.
    if (d.containerView->superview()) d.containerView->reflectScrolledClipView(d.containerView->contentView());
}

void KXPlayerView::centrateCardView()
{
    plat::View* view = impl_->cardView.get();
    plat::View* superview = view->superview();
    if (!superview) return;
    const plat::Rect around = superview->bounds();
    const plat::Size size = view->frame().size;
    // Uses the frame as it is, so the size has to be set first. A view of 800 by 600 in an area of
    // 1000 by 800 goes to (100, 100); one 1200 wide gets x -100 and sticks out equally on both
    // sides.
    view->setFrameOrigin(plat::Point(around.origin.x + around.size.width / 2 - size.width / 2,
        around.origin.y + around.size.height / 2 - size.height / 2));
}

// Runs on each change of this view's frame and after each change of mode. Every branch also checks
// the superview or the background view, so a tree that does not yet fit the mode is left alone.
void KXPlayerView::layoutForCurrentMode()
{
    Impl& d = *impl_;
    const plat::Rect area = bounds();
    auto centreIn = [](plat::View* view, plat::Rect around) {
        const plat::Size size = view->frame().size;
        view->setFrameOrigin(plat::Point(around.origin.x + (around.size.width - size.width) / 2,
            around.origin.y + (around.size.height - size.height) / 2));
    };
    if (d.isFullScreen && d.backgroundView) {
        d.backgroundView->setFrame(area);
        if (d.presentationView && d.presentationView->superview() == d.backgroundView.get())
            centreIn(d.presentationView, d.backgroundView->bounds());
    } else if (d.isBorderless) {
        if (d.presentationView && d.presentationView->superview() == this) centreIn(d.presentationView, area);
    } else if (d.containerView->superview() == this) {
        d.containerView->setFrame(area);
        d.containerView->reflectScrolledClipView(d.containerView->contentView());
    }
}

void KXPlayerView::makeBorderlessWithFullScreen(bool fullScreen)
{
    Impl& d = *impl_;
    // A call for the mode already in force returns here, before the slideshow is paused. Going
    // straight from one of the two modes to the other is allowed and runs on.
    if ((d.isFullScreen && fullScreen) || (d.isBorderless && !fullScreen)) return;
    // The slideshow is paused while views change their superview. A new early return below this
    // line would have to resume it, or it would stay paused.
    pauseSlideshowIfNeeded();
    // One of the two flags is set and the other cleared, so the modes cannot be on together. Both
    // false means the ordinary layout with the scroll view.
    d.isBorderless = !fullScreen;
    d.isFullScreen = fullScreen;
    // The strong reference keeps the presentation view alive between leaving one superview and
    // joining the next.
    plat::Ref<plat::View> presentation(d.presentationView);
    plat::Ref<KXScrollView> container = d.containerView;
    if (presentation) {
        if (fullScreen) {
            // Made once and kept for later entries. It has to exist before
            // setupBackgroundAttributes is called, which returns at once without it.
            if (!d.backgroundView) d.backgroundView = KXBackgroundRendererView::initWithFrame(bounds());
            // Read on each entry: the attributes' colour may have changed meanwhile.
            setupBackgroundAttributes();
            d.backgroundView->setFrame(bounds());
            addSubview(d.backgroundView.get());
            d.backgroundView->addSubview(presentation.get());
        } else {
            // From full screen the background goes; the presentation view sits on the view itself.
            if (d.backgroundView) d.backgroundView->removeFromSuperview();
            presentation->setFrameOrigin(plat::Point());
            addSubview(presentation.get());
        }
    }
    // The container leaves the tree in both modes. frameSizeForStackSize, adjustCardViewSize and
    // the layout look at its superview to learn whether the scroll view is in use.
    container->removeFromSuperview();
    layoutForCurrentMode();
    resumeSlideshowIfNeeded();
}

void KXPlayerView::exitBorderlesMode()
{
    Impl& d = *impl_;
    // Nothing to undo in the ordinary layout, and the slideshow is not disturbed.
    if (!d.isFullScreen && !d.isBorderless) return;
    pauseSlideshowIfNeeded();
    plat::Ref<plat::View> presentation(d.presentationView);
    if (presentation) presentation->removeFromSuperview();
    // Reads the mode before the flags are reset below; a borderless view has no background to take
    // down.
    if (d.isFullScreen && d.backgroundView) d.backgroundView->removeFromSuperview();
    addSubview(d.containerView.get());
    if (presentation) {
        const double t = d.cardSuperview->borderThickness();
        d.cardSuperview->addSubview(presentation.get());
        // Puts the view back just inside the border, where onceInit placed the card view, and so
        // undoes the centring of the other modes.
        presentation->setFrameOrigin(plat::Point(t, t));
    }
    // Reset before the layout, which chooses its branch by these flags. With an old flag still
    // set, the scroll view would not be fitted to the new bounds.
    d.isFullScreen = d.isBorderless = false;
    layoutForCurrentMode();
    resumeSlideshowIfNeeded();
}

bool KXPlayerView::isBackgroundRatherLightInRect(plat::Rect rect) const
{
    // Settles the question as cheaply as it can: plain graphics answer at once, a solid colour
    // answers by its components, and for the rest the background is drawn and sampled.
    plat::Object* settings = presentationSettings();
    KXGraphics* graphics = graphicsOfRenderer(settings ? settings : backgroundRenderer());
    // Graphics of the plain class fill nothing.
    if (graphics && &graphics->isa() == &KXGraphics::classObject()) return false;
    auto* fill = plat::objectCast<KXColor>(graphics);
    plat::Ref<plat::Color> solid = fill && fill->isQuorSolid() ? fill->quorSolidColor() : nullptr;
    // Patterns and gradients have no single colour that speaks for them, so they go on to the
    // sampling.
    if (solid && !solid->pattern() && !dynamic_cast<KXGradientColor*>(solid.get())) {
        // The HSB brightness is the largest of the three components.
        const auto rgba = solid->rgba();
        // This measures brightness, not how light a colour seems to the eye: (0.2, 0.6, 0.1)
        // counts as light, and so does pure blue with its 1. Exactly 0.5 counts as dark.
        return std::max({ rgba.red, rgba.green, rgba.blue }) > 0.5;
    }
    // Anything else is sampled: the full-screen background drawn into one pixel. Outside full
    // screen there is none, and the pixel stays transparent black.
    KXBackgroundRendererView* background = impl_->backgroundView.get();
    const plat::Rect area = background ? convertRectToView(rect, background) : plat::Rect();
    // An empty area, which is also the case without a background view, counts as dark.
    if (area.isEmpty()) return false;
    uint32_t pixel = 0;
    if (background && background->superview()) {
        plat::Ref<plat::BitmapContext> context
            = plat::BitmapContext::create(&pixel, 1, 1, 8, 4, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
        if (!context) return false;
        // Squeezes the area into the single pixel. For an area at (50, 20) of 100 by 40, the
        // translation applied to a point comes first: (150, 60) becomes (100, 40) and is then
        // scaled to (1, 1).
        context->scaleCTM(
            area.size.width > 0 ? 1 / area.size.width : 1, area.size.height > 0 ? 1 / area.size.height : 1);
        context->translateCTM(-area.origin.x, -area.origin.y);
        context->setInterpolationQuality(plat::InterpolationQuality::High);
        // Makes the bitmap the current context while drawRect runs; the scope ends with the block,
        // so later drawing is not sent to the pixel.
        plat::CurrentGraphicsContextScope scope(context.get());
        plat::setCurrentGraphicsContextFlipped(true);
        background->drawRect(area);
        context->flush();
    }
    // Premultiplied ARGB in a host-order word: take the alpha out, then the HSV value.
    const double alpha = double(pixel >> 24);
    // Colour in the pixel is already multiplied by alpha, so dividing by alpha recovers it. With
    // alpha 128 and a largest component of 96 the value is 0.75, which is light. At alpha 0 the
    // divisor is 255, which avoids a division by zero and gives 0 for a transparent pixel.
    const double divisor = alpha > 0 ? alpha : 255;
    const double value
        = std::max({ double((pixel >> 16) & 0xff), double((pixel >> 8) & 0xff), double(pixel & 0xff) }) / divisor;
    return value > 0.5;
}

// MARK: Events

void KXPlayerView::doCommandBySelector(const plat::Sel& selector)
{
    // Interpreting a key ends in this method or in insertText when the key means something. The
    // flag carries that back to handleKeyDownEvent.
    impl_->didHandleKeyEvent = true;
    plat::View::doCommandBySelector(selector);
}

void KXPlayerView::insertText(const std::string& text)
{
    impl_->didHandleKeyEvent = true;
    plat::View::insertText(text);
}

bool KXPlayerView::handleKeyDownEvent(plat::Event* event)
{
    Impl& d = *impl_;
    plat::Ref<KXPlayerView> keep(this);
    // Cleared for each key, or the mark left by an earlier one would make an unknown key look
    // handled.
    d.didHandleKeyEvent = false;
    bool handled = false;
    // A playing transition comes first and uses the key up, so the same key does not also move or
    // stop the slideshow.
    if (isTransitionPlaying()) {
        stopTransition();
        handled = true;
    } else if (d.liveSlideshow && isSlideshow()) {
        if (plat::Ref<KXSlideshowAttributes> attributes
            = KXSlideshowAttributes::attributesFromValue(slideshowAttributes());
            attributes && attributes->useKeystrokeOnExitCard(event)) {
            // When goToNextSlide returns false the key is not used up and goes on to the ordinary
            // interpretation below.
            handled = goToNextSlide();
        } else {
            stopSlideshow();
            handled = true;
        }
    }
    if (handled) return true;
    if (event) interpretKeyEvents({ event });
    // False tells the caller that nobody wanted the key; the transition view then passes it to its
    // base class.
    return d.didHandleKeyEvent;
}

bool KXPlayerView::handleMouseDownEvent(plat::Event*)
{
    Impl& d = *impl_;
    plat::Ref<KXPlayerView> keep(this);
    // As with keys, a click during a transition ends it and does nothing more.
    if (isTransitionPlaying()) {
        stopTransition();
        return true;
    }
    if (d.liveSlideshow && isSlideshow()) {
        plat::Ref<KXSlideshowAttributes> attributes = KXSlideshowAttributes::attributesFromValue(slideshowAttributes());
        if (attributes && attributes->useClickOnExitCard()) {
            stopSlideshow();
        } else {
            cancelSlideshowRequests();
            ignoreDurationBetweenSlides();
            performNavigationDidFinishForceNextSlide(true);
        }
        return true;
    }
    return false;
}

void KXPlayerView::presentationWillInterrupt()
{
    plat::Ref<KXPlayerView> keep(this);
    // Ends the transition and interrupts the slideshow in one go, where an ordinary key during a
    // transition would only do the first.
    stopTransition();
    interruptSlideshow();
}

// MARK: Navigation

void KXPlayerView::performNavigationOperation(KXNavigationOperation* operation)
{
    Impl& d = *impl_;
    if (!operation) return;
    plat::Ref<KXPlayerView> keep(this);
    // Finishing can clear the stored operation, and with it this view's reference, while the
    // operation is still in use here.
    plat::Ref<KXNavigationOperation> held(operation);
    // The delegate is asked at each stage. When it refuses, nothing changes, not even the stored
    // operation.
    if (d.delegate && !d.delegate->canPerformNavigationOperationInPlayerView(this)) return;
    // Stage 11 puts the transition view in place, 12 changes the card, and 14 ends the operation.
    // The view has nothing to do at other stages.
    switch (operation->stage()) {
    case 11: {
        setNavigationOperation(operation);
        KXTransitionView* view = transitionView();
        if (KXTransition* transition = operation->transition()) {
            view->setTransitionEffect(transition->effect());
            view->setTransitionDuration(transition->duration());
        }
        showTransitionView();
        break;
    }
    case 12:
        // An operation that came through stage 11 is already stored and observed; one that starts
        // here is stored now, so that it can be finished later.
        if (!d.operation) setNavigationOperation(operation);
        goToCardInStackWithTransition(operation->destinationCard(), operation->destinationStack(),
            operation->transition(), !operation->ignoresSlideshow());
        break;
    case 14:
        finishNavigationOperationIfNeeded();
        break;
    default:
        break;
    }
}

void KXPlayerView::goToCardInStackWithTransition(KXCard* card, KXStack* stack, KXTransition* transition, bool interrupt)
{
    Impl& d = *impl_;
    plat::Ref<KXPlayerView> keep(this);
    if (d.liveSlideshow && isSlideshow() && interrupt) {
        plat::Ref<KXSlideshowAttributes> attributes = KXSlideshowAttributes::attributesFromValue(slideshowAttributes());
        // An automatic step that is still waiting would soon replace the card just asked for, so
        // it is cancelled before the move.
        if (attributes && attributes->startsNextSlideAutomatically()) cancelSlideshowRequests();
    }
    // While a picture slideshow is mounted the card view is out of sight: the card changes
    // without a transition and the operation finishes, so that the controller is free again.
    if (!d.liveSlideshow && isSlideshow()) transition = nullptr;
    goToCardInStackWithTransitionNow(card, stack, transition);
}

void KXPlayerView::goToCardInStackWithTransitionNow(KXCard* card, KXStack* stack, KXTransition* transition)
{
    Impl& d = *impl_;
    // A running transition has to be over before the new cards are stored, since transitionDidEnd
    // clears both fields.
    stopTransition();
    // Without a place to play the transition (the presentation view is out of the tree) the card
    // changes at once as well: an operation that never finished would hold the controller.
    if (!transition || transition->isFastestTransition() || !playerViewIsInTree(d.presentationView, this)) {
        d.cardView->setCard(card);
        d.cardView->activate();
        finishNavigationOperationIfNeeded();
        return;
    }
    KXTransitionView* view = transitionView();
    view->setTransitionEffect(transition->effect());
    view->setTransitionDuration(transition->duration());
    // The operation's source wins, because the card may have been shown by another window's view.
    // Otherwise the source is the card shown here, which must be read before showTransitionView
    // empties the card view.
    KXCard* source = d.operation && d.operation->sourceCard() ? d.operation->sourceCard() : d.cardView->card();
    d.transitionSourceCard = source;
    d.transitionDestinationCard = card;
    // The transition view is reused, so images left from an earlier transition have to be marked
    // stale before this one is rendered.
    view->invalidateStartImage();
    view->invalidateEndImage();
    showTransitionView();
    startTransition();
    // Comes last because a new stack gives the card view that stack's first card, and the source
    // and its placement were read from the card view above. transitionDidEnd puts the destination
    // there afterwards.
    setStack(stack);
}

void KXPlayerView::finishNavigationOperationIfNeeded()
{
    Impl& d = *impl_;
    // A strong copy, since the controller's notice may clear the field while the operation is
    // being finished.
    plat::Ref<KXNavigationOperation> operation = d.operation;
    if (!operation) return;
    plat::Ref<KXPlayerView> keep(this);
    // At stage 14 the operation is already ending, so the controller is not asked to finish it
    // again; the view only lets go of it and tells its delegate.
    if (operation->stage() != 14) {
        KXNavigationController* controller = d.delegate ? d.delegate->navigationControllerForPlayerView(this) : nullptr;
        // The delegate's controller has precedence; the document's is used when there is no
        // delegate or it has none to give.
        if (!controller)
            if (KXDocument* document = this->document()) controller = document->navigationController();
        if (controller) controller->finishNavigationOperation(operation.get());
    }
    // The notice may have cleared the field already, or a new operation may have been stored
    // meanwhile, and that one must stay.
    if (d.operation == operation) setNavigationOperation(nullptr);
    if (d.delegate) d.delegate->navigationOperationDidFinishInPlayerView(this);
}

KXNavigationOperation* KXPlayerView::navigationOperation() const { return impl_->operation.get(); }

void KXPlayerView::setNavigationOperation(KXNavigationOperation* operation)
{
    Impl& d = *impl_;
    if (operation == d.operation.get()) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    // The observer of the operation being replaced goes first. Left in place, it would run beside
    // the new one, and a single notice would be handled twice.
    if (d.operation) center.removeObserver(this, KXNavigationControllerDidFinishNavigationOperationNotification);
    d.operation = operation;
    if (!operation) return;
    KXNavigationController* controller = d.delegate ? d.delegate->navigationControllerForPlayerView(this) : nullptr;
    if (!controller)
        if (KXDocument* document = this->document()) controller = document->navigationController();
    if (!controller) return;
    // Listens to the controller found now, not to whichever one the delegate might name later.
    center.addObserver(
        this,
        [this](const plat::Notification&) {
            plat::Ref<KXPlayerView> keep(this);
            // Clearing the operation also removes the observer that is running, so this comes
            // before performNavigationDidFinish, which may lead to a new operation with an
            // observer of its own.
            setNavigationOperation(nullptr);
            performNavigationDidFinish();
        },
        KXNavigationControllerDidFinishNavigationOperationNotification, controller);
}
