/*
 * Runs the window in which a stack of cards is played, moving one player view between a titled, a
 * borderless and a full-screen window as the stack's settings or a command ask. Loading builds the
 * view, binding gives it the stack, and adjustWindowFrame then fits zoom, card and window and
 * settles the mode. During a mode oldWindow_ holds the titled window, while fullScreenMode_ and
 * borderlessMode_ tell which mode is in force. Slideshows are stopped and restarted round
 * miniaturizing and sheets. Mouse events over the drawn pixels of the card view's first window
 * layer go to the card view instead.
 */
#include "deckcore/player/KXPlayerWindowController.h"

#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXBorderlessAttributes.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXApplicationServices.h"
#include "deckcore/player/KXBackgroundWindowController.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPresentationSync.h"
#include "deckcore/player/KXSystemUI.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/FontManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolkit.h"

#include <cmath>
#include <cstring>

// Commands are found by these strings, and validateItem compares against the same spellings, so a
// renamed command has to change in both places. "cancelOperation:" leads to
// cancelOperationCommand, not to cancelOperation, which takes no sender.
QUOR_DEFINE_CLASS(KXPlayerWindowController, "KXPlayerWindowController", [](plat::Class& c) {
    c.method("borderlessWindowMode:", &KXPlayerWindowController::borderlessWindowMode);
    c.method("slideshow:", &KXPlayerWindowController::slideshow);
    c.method("liveSlideShow:", &KXPlayerWindowController::liveSlideShow);
    c.method("changeFontTrait:", &KXPlayerWindowController::changeFontTrait);
    c.method("insertTab:", &KXPlayerWindowController::insertTab);
    c.method("insertBacktab:", &KXPlayerWindowController::insertBacktab);
    c.method("insertNewline:", &KXPlayerWindowController::insertNewline);
    c.method("cancelOperation:", &KXPlayerWindowController::cancelOperationCommand);
})

namespace {

plat::NotificationCenter& center() { return plat::NotificationCenter::defaultCenter(); }

// The style of the window built in loadWindow; the borderless and full-screen windows are created
// with style 0.
constexpr uint64_t TitledStyle = plat::WindowStyle::Titled | plat::WindowStyle::Closable
    | plat::WindowStyle::Miniaturizable | plat::WindowStyle::Resizable;

// These types make shouldSendLocationEvent remember an event number. Moves, scrolls and enter or
// exit events are judged afresh by the pixel under them.
bool isPress(plat::EventType type)
{
    return type == plat::EventType::LeftMouseDown || type == plat::EventType::RightMouseDown
        || type == plat::EventType::OtherMouseDown;
}

bool isDragOrRelease(plat::EventType type)
{
    using T = plat::EventType;
    // Drags and releases belong to an earlier press, so shouldSendLocationEvent settles them by
    // event number before it looks at any position.
    return type == T::LeftMouseUp || type == T::RightMouseUp || type == T::OtherMouseUp || type == T::LeftMouseDragged
        || type == T::RightMouseDragged || type == T::OtherMouseDragged;
}

// The button a mouse event is about: left 0, right 1, others their number.
long buttonOf(plat::Event* event)
{
    using T = plat::EventType;
    // The result is the key under which shouldSendLocationEvent stores a press, so the press,
    // drags and release of one button must give the same number.
    switch (event->type()) {
    case T::LeftMouseDown:
    case T::LeftMouseUp:
    case T::LeftMouseDragged:
        return 0;
    case T::RightMouseDown:
    case T::RightMouseUp:
    case T::RightMouseDragged:
        return 1;
    default:
        return event->buttonNumber();
    }
}

// The alpha of the window layer's pixel under `point` (base coordinates), or nothing when the
// layer has nothing drawn to read.
std::optional<uint8_t> alphaAt(plat::Window* layer, plat::Point point)
{
    // Pending drawing is done first; otherwise the alpha could come from pixels that no longer
    // match what the layer should show.
    layer->displayIfNeeded();
    plat::BitmapContext* backing = layer->backingStore();
    if (!backing || !backing->data()) return std::nullopt;
    const long x = long(std::floor(point.x));
    // Base coordinates grow upwards while the rows in memory run from the top, so the row is
    // flipped. In a backing 100 rows high, y = 0.5 gives row 99 and y = 99.2 gives row 0.
    const long row = long(backing->height()) - 1 - long(std::floor(point.y));
    // The signed values are tested for being negative before the casts to size_t, which would turn
    // -1 into a huge number.
    if (x < 0 || row < 0 || size_t(x) >= backing->width() || size_t(row) >= backing->height()) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(backing->data());
    // Native-endian premultiplied ARGB words: alpha is the high byte of each word.
    uint32_t word;
    // Rows are stepped by bytesPerRow, since a row may be padded beyond width times 4. Copying the
    // word out avoids reading a uint32_t through a byte pointer.
    std::memcpy(&word, bytes + size_t(row) * backing->bytesPerRow() + size_t(x) * 4, 4);
    return uint8_t(word >> 24);
}

// The localized text of the main strings table, the key itself when the table has none.
std::string playerString(const std::string& key)
{
    std::string text = KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "");
    return text.empty() ? key : text;
}

// Gives or takes one trait from each font of a selection (the sender of "changeFont:").
class FontTraitConverter : public plat::Object, public plat::FontConverter {
    QUOR_OBJECT(FontTraitConverter, plat::Object)
public:
    FontTraitConverter(uint64_t trait, bool remove)
        : trait_(trait)
        , remove_(remove)
    {
    }
    // The receiver of the font change calls back here for a font, so the sender needs no knowledge
    // of the selection. The trait and the direction are fixed at construction.
    plat::Ref<plat::Font> convertFont(const plat::Font& font) const override
    {
        plat::FontManager& fonts = plat::FontManager::shared();
        return remove_ ? fonts.convertFontToNotHaveTrait(font, trait_) : fonts.convertFontToHaveTrait(font, trait_);
    }

private:
    uint64_t trait_;
    bool remove_;
};

// The text view being edited: the key window's first responder (the main window's while another
// program has the focus), or null.
plat::TextView* editedTextView()
{
    // With no key window the main window stands in, so menu items still find the text being
    // edited. A first responder that is not a text view gives null through the cast.
    plat::Window* key = plat::Window::keyWindow();
    if (!key) key = plat::Window::mainWindow();
    return key ? dynamic_cast<plat::TextView*>(key->firstResponder()) : nullptr;
}

// The font at the insertion point of the text view being edited, or null.
plat::Ref<plat::Font> selectedFont()
{
    plat::TextView* text = editedTextView();
    if (!text) return nullptr;
    // Typing attributes describe the text that would be typed next, so a font is found even when
    // nothing is selected.
    const plat::Value* font = text->typingAttributes().find(plat::FontAttributeName);
    return font ? plat::Ref<plat::Font>(font->asObject<plat::Font>()) : nullptr;
}

} // namespace

QUOR_DEFINE_CLASS(FontTraitConverter, "KXPlayerWindowControllerFontTraitConverter")

KXPlayerWindowController::KXPlayerWindowController() = default;

KXPlayerWindowController::~KXPlayerWindowController()
{
    // The observer blocks capture this, so they must be gone before the members they use are
    // destroyed.
    center().removeObserver(this);
    // A window can outlive the controller through other references. Its delegate is cleared just
    // when it is still this object, so that a delegate set by someone else stays.
    for (plat::Window* w : { static_cast<plat::Window*>(borderlessWindow_.get()),
             static_cast<plat::Window*>(fullScreenWindow_.get()), oldWindow_.get() })
        if (w && w->delegate() == this) w->setDelegate(nullptr);
    // The view may also live on inside a window's content; without this it would keep a pointer to
    // a destroyed delegate.
    if (playerView_) {
        playerView_->setDelegate(nullptr);
        playerView_->setStack(nullptr);
    }
}

// MARK: Building

plat::Ref<KXPlayerView> KXPlayerWindowController::makePlayerView(plat::Rect frame)
{
    return KXPlayerView::initWithFrame(frame);
}

// Makes the player view first and the window second, so the controller can work with a view alone.
// The 640 by 480 frame is a starting size, and adjustWindowFrame fits the window once a stack is
// shown.
void KXPlayerWindowController::loadWindow()
{
    plat::Ref<KXPlayerView> view = makePlayerView(plat::Rect { {}, { 640, 480 } });
    if (!view) return;
    playerView_ = view;
    view->setDelegate(this);
    // A fresh record has no colour: the full-screen background is black.
    if (!view->fullScreenAttributes()) view->setFullScreenAttributes(plat::make<KXFullScreenAttributes>().get());
    // Without a running toolkit no window is built, which is why the methods below test for a null
    // window even after loading.
    if (!plat::toolkitIsRunning()) return;
    plat::Ref<KXWindow> built = KXWindow::create(plat::Rect { {}, { 640, 480 } }, TitledStyle);
    if (!built) return;
    built->setContentView(view.get());
    built->setDelegate(this);
    // The controller keeps its own references to the window, and closing happens at each mode
    // switch, so a close must not release the window as well.
    built->setReleasedWhenClosed(false);
    setWindow(built.get());
}

void KXPlayerWindowController::windowDidLoad()
{
    // The base class finishes its part before handleWindowDidLoad reads the stack's settings and
    // sets the UI mode.
    KXMainWindowController::windowDidLoad();
    handleWindowDidLoad();
}

// Mode switches come through here too, by way of moveContentToWindow. The notification follows the
// base call so that observers asking for window() get the new one.
void KXPlayerWindowController::setWindow(plat::Window* window)
{
    KXMainWindowController::setWindow(window);
    center().postNotificationName(KXPlayerDidChangeWindowNotification, this);
}

KXPlayerView* KXPlayerWindowController::playerView()
{
    // The call is made for its effect: asking for the window triggers the load that creates
    // playerView_. cardView and cardViewContainer don't do this and return null before loading.
    if (!playerView_) (void)window();
    return playerView_.get();
}

KXCardView* KXPlayerWindowController::cardView() const { return playerView_ ? playerView_->cardView() : nullptr; }

plat::View* KXPlayerWindowController::cardViewContainer() const
{
    return playerView_ ? playerView_->cardContainerView() : nullptr;
}

plat::Ref<plat::Screen> KXPlayerWindowController::windowScreen()
{
    // isWindowLoaded is asked first because window() would otherwise start a load. The same guard
    // recurs throughout the class.
    plat::Window* w = isWindowLoaded() ? window() : nullptr;
    return w ? w->screen() : nullptr;
}

KXPresentationSync* KXPlayerWindowController::presentationSync() const
{
    KXNavigationController* navigation = navigationController();
    return navigation ? navigation->presentationSync() : nullptr;
}

// MARK: Stack settings

bool KXPlayerWindowController::isFullScreen() const
{
    // This is the stack's setting, not the window's present state, which fullScreenMode_ holds;
    // verifyWindowMode brings the two together. No active stack reads as false, as in the three
    // getters below.
    KXStack* stack = currentActiveStack();
    return stack && stack->shouldPlayInFullScreen();
}

bool KXPlayerWindowController::isTitlebarDisabled() const
{
    KXStack* stack = currentActiveStack();
    return stack && stack->isPresentationPlaysWithoutTitleBar();
}

bool KXPlayerWindowController::isMenuShown() const
{
    KXStack* stack = currentActiveStack();
    return stack && stack->isPresentationMenuVisible();
}

bool KXPlayerWindowController::isBackgroundGraphics() const
{
    KXStack* stack = currentActiveStack();
    return stack && stack->backgroundGraphics();
}

plat::Size KXPlayerWindowController::adjustedCardSize() const
{
    // The size comes from the stack the view shows, not from currentActiveStack, so it is empty
    // until the view has been given one.
    KXStack* stack = playerView_ ? playerView_->stack() : nullptr;
    if (!stack) return {};
    const plat::Rect card { {}, stack->quorCardSize() };
    KXCardView* view = cardView();
    // The card view turns the card's rectangle into its own scaled one, so
    // verifyCardViewZoomFactor has to run before this size is used to fit a window.
    return view ? view->viewBoundingRectForUserRect(card).size : card.size;
}

// MARK: Binding

void KXPlayerWindowController::bindToModelOnLoad()
{
    // The stack is set on the view here, before didBindToModelOnLoad fits the window, since
    // adjustWindowFrame returns at once when the view has no stack.
    if (playerView_) playerView_->setStack(currentActiveStack());
}

void KXPlayerWindowController::attachToStackAndUpdateView()
{
    KXMainWindowController::attachToStackAndUpdateView();
    if (playerView_) playerView_->setStack(currentActiveStack());
}

void KXPlayerWindowController::didBindToModelOnLoad()
{
    // Activation and fitting come before the observers are added, so notifications posted during
    // these steps don't reach the handlers registered below.
    activateOnLoad();
    if (isWindowLoaded() && window()) {
        // The size is settled before centring, because the centred origin depends on it.
        adjustWindowFrame();
        centerWindowFrame();
    }
    center().addObserver(
        this, [this](const plat::Notification&) { applicationDidBecomeActive(); },
        plat::ApplicationDidBecomeActiveNotification);
    center().addObserver(
        this, [this](const plat::Notification&) { screenParametersDidChange(); },
        "NSApplicationDidChangeScreenParametersNotification");
    center().addObserver(
        this, [this](const plat::Notification&) { defaultBorderlessAttributesDidChange(); },
        KXBorderlessDidChangeAttributesNotification);
    center().addObserver(
        this, [this](const plat::Notification&) { synchronizeWindowTitleWithDocumentName(); },
        KXStackTitleDidChangeNotification);
    // The observer is tied to this card view, so a card change in another player's view doesn't
    // set the current card of this document.
    if (KXCardView* view = cardView()) {
        observingCardView_ = true;
        center().addObserver(
            this, [this](const plat::Notification&) { activeCardDidChange(); }, KXCurrentCardInCardViewDidChange, view);
    }
    // Both handlers are run once by hand to pick up the state that existed before they were
    // registered. Until the first has run borderlessAttributes_ may be null, so a borderless
    // window opened by the fitting above gets its level and shadow from the defaults here.
    defaultBorderlessAttributesDidChange();
    activeCardDidChange();
}

void KXPlayerWindowController::handleWindowDidLoad()
{
    plat::Window* w = window();
    // A full-screen window without a title bar would otherwise go on covering the screen after the
    // user switches to another application.
    if (w && isTitlebarDisabled() && isFullScreen()) w->setHidesOnDeactivate(true);
    setupUIMode();
    KXApplicationServices* controller = KXApplicationServices::shared();
    // In a stack takeaway the timers and arriving actions are started here, once the window
    // exists.
    if (controller && controller->isStackTakeawayController()) runAutomaticTimersAndArrivingActions();
}

void KXPlayerWindowController::activeCardDidChange()
{
    // The document's current card is the one the player shows: navigation takes its source card
    // from there, and the first card is shown before any navigation sets one.
    KXCard* shown = cardView() ? cardView()->card() : nullptr;
    // Nothing is written while no card is shown, so a document keeps its current card until the
    // view has one.
    if (KXDocument* owner = quorDocument(); owner && shown) owner->setCurrentCard(shown);
    synchronizeWindowTitleWithDocumentName();
}

void KXPlayerWindowController::runAutomaticTimersAndArrivingActions()
{
    // The synchroniser starts the stack's timers as well as the card's: a stack handed over by
    // another application arrives here with neither running.
    if (KXPresentationSync* sync = presentationSync()) sync->runAutomaticTimersAndArrivingActions();
}

// MARK: Fitting the window

void KXPlayerWindowController::verifyCardViewZoomFactor()
{
    KXCardView* view = cardView();
    KXStack* stack = currentActiveStack();
    if (!view) return;
    // Any case without a usable full-screen factor falls back to 1, so leaving full screen also
    // undoes an earlier enlargement.
    float zoom = 1;
    if (stack && isFullScreen()) {
        plat::Ref<plat::Screen> screen = windowScreen();
        if (!screen) screen = plat::Screen::mainScreen();
        const float factor = KXCardView::zoomFactorForFullScreenForScreen(stack->quorCardSize(), screen.get());
        // A card of zero size (or no screen) gives no usable factor: the card keeps its own size.
        if (std::isfinite(factor) && factor > 0) zoom = factor;
    }
    view->setZoomFactor(zoom);
}

// The order matters: the zoom decides the card's size, the size decides its centring, and
// verifyWindowMode may replace the controller's window. Hence window() is read after that call and
// not at the top.
void KXPlayerWindowController::adjustWindowFrame()
{
    if (!playerView_ || !playerView_->stack()) return;
    verifyCardViewZoomFactor();
    playerView_->adjustCardViewSize();
    playerView_->centrateCardView();
    verifyWindowMode();
    // A full-screen window takes its frame from the screen, so the fitting to the card's size
    // below doesn't apply.
    if (fullScreenMode_) {
        playerView_->makeBorderlessWithFullScreen(true);
        playerView_->setNeedsDisplay(true);
        return;
    }
    plat::Window* w = isWindowLoaded() ? window() : nullptr;
    if (!w) return;
    const plat::Rect best = bestWindowFrameForCurrentStack();
    const plat::Rect current = w->frame();
    plat::Rect frame;
    frame.size = best.size;
    // The new frame keeps the old centre. A window at x = 100 and 800 wide has its centre at 500;
    // a best width of 640 puts the new origin at 500 - 320 = 180. Rounding keeps the edges on
    // whole points.
    frame.origin = plat::Point(std::round(current.origin.x + current.size.width / 2 - best.size.width / 2),
        std::round(current.origin.y + current.size.height / 2 - best.size.height / 2));
    plat::Ref<plat::Screen> screen = w->screen();
    frame = constrainSizeOfWindowFrameForScreen(frame, screen.get());
    // Comparing sizes alone leaves a window of the right size where the user put it, even if
    // rounding gave a slightly different origin.
    if (frame.size != current.size) w->setFrame(frame, true);
    if (auto* card = plat::objectCast<KXPlayerCardView>(cardView())) card->adjustCardFrame();
}

plat::Rect KXPlayerWindowController::bestWindowFrameForCurrentStack()
{
    plat::Window* w = isWindowLoaded() ? window() : nullptr;
    // The player view turns the card's size into the size its own frame needs; without a view the
    // card's size stands for the content.
    const plat::Size content
        = playerView_ ? playerView_->frameSizeForStackSize(adjustedCardSize(), true) : adjustedCardSize();
    if (!w) return plat::Rect { {}, content };
    // Turning content into frame adds the window's decorations. The origin is passed through
    // unchanged, and adjustWindowFrame uses just the size.
    const plat::Rect frame = w->frameRectForContent(plat::Rect { w->frame().origin, content });
    return plat::Rect { w->frame().origin, frame.size };
}

void KXPlayerWindowController::centerWindowFrame()
{
    plat::Window* w = isWindowLoaded() ? window() : nullptr;
    if (!w) return;
    plat::Ref<plat::Screen> screen = w->screen();
    if (!screen) screen = plat::Screen::mainScreen();
    if (!screen) return;
    // The visible frame leaves out the menu bar and the Dock. With 1440 by 875 visible and a
    // window of 640 by 502, the offsets are 400 and 186.5 from the visible origin, which need not
    // be zero.
    const plat::Rect visible = screen->visibleFrame();
    plat::Rect frame = w->frame();
    frame.origin = { visible.origin.x + (visible.size.width - frame.size.width) / 2,
        visible.origin.y + (visible.size.height - frame.size.height) / 2 };
    w->setFrame(frame, true);
}

void KXPlayerWindowController::verifyWindowMode()
{
    setupRoundedCornersIfNeeded();
    // The title bar setting decides first: full screen is taken up here just when the title bar is
    // off. Both calls return early when the wanted mode is already in force, so this can be called
    // repeatedly.
    if (isTitlebarDisabled())
        makeWindowBorderlessWithFullScreen(isFullScreen());
    else
        exitBorderlessModeIfNeeded();
}

void KXPlayerWindowController::setupRoundedCornersIfNeeded()
{
    auto* card = plat::objectCast<KXPlayerCardView>(cardView());
    KXDocument* owner = quorDocument();
    if (!card || !owner) return;
    // A protected stack rounds the corners in player mode; presentation and pure player modes
    // round them whatever the protection.
    card->setRoundsCardCorners(owner->isInPresentationMode() || owner->isInPurePlayerMode()
        || (owner->isInPlayerMode() && owner->isStackProtected()));
}

void KXPlayerWindowController::stackDidChangeAttributes(plat::Object* notification)
{
    plat::Window* w = isWindowLoaded() ? window() : nullptr;
    // A hidden window skips the base class's handling and the card's refitting, but the mode below
    // is still brought up to date.
    if (w && w->isVisible()) {
        KXMainWindowController::stackDidChangeAttributes(notification);
        setupRoundedCornersIfNeeded();
        if (auto* card = plat::objectCast<KXPlayerCardView>(cardView())) card->adjustCardFrame();
    }
    // The window's mode waits for the player view to show the stack: before that the card has
    // no size to fit a window to.
    if (!isWindowLoaded() || !playerView_ || !playerView_->stack()) return;
    setupUIMode();
    // Without a title bar the window follows the card, so the whole fitting runs and includes
    // verifyWindowMode. With one, just the mode is checked and a size chosen by the user stays.
    if (isTitlebarDisabled())
        adjustWindowFrame();
    else
        verifyWindowMode();
    coverDesktopAttributesDidChange();
}

void KXPlayerWindowController::coverDesktopAttributesDidChange()
{
    KXStack* stack = currentActiveStack();
    // While notifications are suspended the background is left alone, so a batch of changes
    // doesn't redraw it at each step.
    if (stack && stack->arePresentationNotificationsSuspended()) return;
    KXBackgroundWindowController* background = KXBackgroundWindowController::backgroundWindowController();
    if (!background) return;
    plat::Ref<plat::Screen> screen = windowScreen();
    background->validateAndDisplayOnScreen(false, screen.get());
}

// MARK: Modes

void KXPlayerWindowController::moveContentToWindow(plat::Window* from, plat::Window* to, plat::Size size)
{
    // The responder is read before the content is detached, because detaching it can change the
    // window's first responder.
    plat::Responder* responder = from->firstResponder();
    const bool windowWasResponder = responder == from;
    // This reference keeps the content alive between the two windows; the old window lets go of it
    // on the next line.
    plat::Ref<plat::View> content(from->contentView());
    from->setContentView(nullptr);
    if (content) {
        content->setFrameSize(size);
        to->setContentView(content.get());
    }
    to->setDelegate(this);
    // The new window is installed after it has its content and delegate, so observers of the
    // change notification find it complete. It also makes the old window's later close look
    // foreign to windowWillClose.
    setWindow(to);
    // If the old window itself was its first responder, the new window takes that part; passing
    // the old window on would send keys to a window about to close.
    if (windowWasResponder)
        to->makeFirstResponder(to);
    else if (responder)
        to->makeFirstResponder(responder);
}

void KXPlayerWindowController::makeWindowBorderlessWithFullScreen(bool fullScreen)
{
    // Returns just when the same mode is asked for again. Going from borderless to full screen
    // passes: current is then the borderless window, oldWindow_ still holds the titled one, and
    // the borderless window is closed at the end.
    if ((fullScreen && fullScreenMode_) || (!fullScreen && borderlessMode_)) return;
    plat::Window* current = isWindowLoaded() ? window() : nullptr;
    // The flags are set before any window work, and the view is told even when there is no window,
    // so the mode holds for a controller with a view alone.
    fullScreenMode_ = fullScreen;
    borderlessMode_ = !fullScreen;
    if (playerView_) playerView_->makeBorderlessWithFullScreen(fullScreen);
    if (!current) return;
    const plat::Size size = adjustedCardSize();
    // The card keeps its place on the screen: the titled window's content rectangle (its frame
    // less the real decorations), moved by the centring offsets of a card smaller than the view.
    plat::Window* titled = oldWindow_ ? oldWindow_.get() : current;
    plat::Point origin = titled->contentRectForFrame(titled->frame()).origin;
    if (plat::View* container = playerView_ ? playerView_->containerView() : nullptr) {
        const plat::Rect visible = container->visibleRect();
        // With 800 by 600 visible and a card of 640 by 480, the origin moves up 60 and right 80. A
        // card 800 high in the same area moves the origin down 200, so its top edge stays where
        // the view's top was; a card that is too wide keeps its left edge.
        if (size.height < visible.size.height) origin.y += (visible.size.height - size.height) * 0.5;
        if (size.width < visible.size.width) origin.x += (visible.size.width - size.width) * 0.5;
        if (visible.size.height < size.height) origin.y -= size.height - visible.size.height;
    }
    // Taken before the content moves, since setWindow then replaces the controller's window. When
    // coming from the other mode it is already set, and must go on naming the titled window.
    if (!oldWindow_) oldWindow_ = current;
    plat::Ref<plat::Screen> screen = current->screen();
    if (!screen) screen = plat::Screen::mainScreen();
    plat::Window* target = nullptr;
    if (fullScreen) {
        // Each mode's window is made once and reused at later switches, so its level, shadow,
        // title and frame are set again below where they matter.
        if (!fullScreenWindow_)
            fullScreenWindow_ = KXFullScreenBorderlessWindow::create(plat::Rect { origin, size }, 0);
        target = fullScreenWindow_.get();
    } else {
        if (!borderlessWindow_) borderlessWindow_ = KXBorderlessWindow::create(plat::Rect { origin, size }, 0);
        target = borderlessWindow_.get();
    }
    if (!target) return;
    target->setReleasedWhenClosed(false);
    if (current != target) {
        moveContentToWindow(current, target, size);
        target->setBackgroundColor(plat::Color::black());
        KXDocument* owner = quorDocument();
        const std::string title = oldWindow_->title();
        target->setTitle(title);
        // The represented file name falls back to the title for a document that has no path yet.
        target->setRepresentedFilename(owner && !owner->filePath().empty() ? owner->filePath() : title);
        target->setHasShadow(borderlessAttributes_ && borderlessAttributes_->needShadow());
    }
    // The level is taken from the titled window, and defaultBorderlessAttributesDidChange goes
    // back to it when the on-top setting is switched off.
    oldLevel_ = oldWindow_->level();
    if (!fullScreen) {
        target->setFrame(target->frameRectForContent(plat::Rect { origin, size }), false);
        const bool onTop = borderlessAttributes_ && borderlessAttributes_->isOnTop();
        target->setLevel(onTop ? plat::WindowLevel::Status : oldLevel_);
    } else {
        // The full-screen window sizes itself to the screen, so the card has to be centred again
        // in the larger area.
        target->enterFullScreenOnScreen(screen.get());
        if (playerView_) playerView_->centrateCardView();
    }
    if (playerView_) playerView_->setNeedsDisplay(true);
    target->makeKeyAndOrderFront();
    target->makeMainWindow();
    // The window left behind: the titled one, or the other mode's window.
    if (current != target && current != oldWindow_.get()) current->close();
    if (oldWindow_.get() != target && oldWindow_->isVisible()) oldWindow_->close();
    // Comes last because the UI mode is set for this controller just when it is the document's
    // current window controller.
    setupUIMode();
}

void KXPlayerWindowController::exitBorderlessModeIfNeeded()
{
    if (!borderlessMode_ && !fullScreenMode_) return;
    // The presentation is interrupted while its view still sits in the old window, before any
    // content moves.
    if (playerView_) playerView_->presentationWillInterrupt();
    fullScreenMode_ = borderlessMode_ = false;
    // A local reference holds the titled window through the switch, whatever happens to oldWindow_
    // on the way.
    plat::Ref<plat::Window> titled = oldWindow_;
    plat::Window* current = isWindowLoaded() ? window() : nullptr;
    // A controller without windows still has to take its view out of borderless display.
    if (!titled || !current) {
        if (playerView_) playerView_->exitBorderlesMode();
        oldWindow_ = nullptr;
        return;
    }
    // Full screen is left before the content moves, while the window still has its view.
    if (current->isFullScreen()) current->exitFullScreen();
    // The content gets the titled window's own content size, not the card's, so it fills the frame
    // that window kept.
    moveContentToWindow(current, titled.get(), titled->contentRectForFrame(titled->frame()).size);
    if (playerView_) playerView_->exitBorderlesMode();
    // The titled window is shown before the other closes, so the application isn't left without a
    // window in between. As moveContentToWindow has already made it the controller's window,
    // windowWillClose ignores the close that follows.
    titled->makeKeyAndOrderFront();
    current->close();
    KXDocument* owner = quorDocument();
    if (owner && !owner->filePath().empty()) titled->setRepresentedFilename(owner->filePath());
    oldWindow_ = nullptr;
}

void KXPlayerWindowController::borderlessWindowMode(plat::Object*)
{
    // The command toggles borderless mode alone; validateItem keeps its menu item disabled in full
    // screen.
    if (borderlessMode_)
        exitBorderlessModeIfNeeded();
    else
        makeWindowBorderlessWithFullScreen(false);
}

void KXPlayerWindowController::defaultBorderlessAttributesDidChange()
{
    // The attributes are fetched even outside borderless mode, because the next switch reads them
    // from this member.
    borderlessAttributes_ = KXBorderlessAttributes::defaultBorderlessAttributes();
    if (!borderlessMode_ || !borderlessWindow_) return;
    borderlessWindow_->setLevel(borderlessAttributes_->isOnTop() ? plat::WindowLevel::Status : oldLevel_);
    borderlessWindow_->setHasShadow(borderlessAttributes_->needShadow());
    // A changed shadow setting needs the shadow worked out again, as the window's shape itself
    // hasn't changed.
    borderlessWindow_->invalidateShadow();
}

// MARK: Staying on the screen

void KXPlayerWindowController::applicationDidBecomeActive()
{
    if (!fullScreenMode_) return;
    if (plat::Window* w = isWindowLoaded() ? window() : nullptr) w->makeKeyAndOrderFront();
}

void KXPlayerWindowController::screenParametersDidChange()
{
    if (!fullScreenMode_ || !fullScreenWindow_) return;
    // The window covers its screen, or the main screen when its monitor is gone.
    fullScreenWindow_->setFrame(fullScreenWindow_->frame(), fullScreenWindow_->isVisible());
    // The new screen can have another size, so the zoom and the card's centring are worked out
    // again after the window has moved.
    adjustWindowFrame();
}

void KXPlayerWindowController::windowDidMove(plat::Window* window)
{
    // Setting the origin below moves the window and can bring another call here; the flag makes
    // that inner call return at once.
    if (inResizeMainWindow_ || !window) return;
    inResizeMainWindow_ = true;
    // A full-screen window that moved goes back to its own screen's origin (not the main
    // screen's: on a second monitor that would take it off its screen).
    if (fullScreenMode_) {
        plat::Ref<plat::Screen> screen = window->screen();
        if (!screen) screen = plat::Screen::mainScreen();
        if (screen && window->frame().origin != screen->frame().origin) window->setFrameOrigin(screen->frame().origin);
    }
    inResizeMainWindow_ = false;
}

// MARK: UI mode

void KXPlayerWindowController::setupUIMode()
{
    KXDocument* owner = quorDocument();
    // Only the document's current window controller may change the system UI, so a second
    // controller doesn't override the mode of the one in front.
    if (!owner || owner->currentWindowController() != this) return;
    KXSystemUI& ui = KXSystemUI::sharedSystemUI();
    if (isMenuShown())
        ui.setupWithModeOptions(KXSystemUIModeNormal, 0);
    else
        ui.setupWithModeOptions(KXSystemUIModeAllHidden, KXSystemUIOptionAutoShowMenuBar);
    // Remembered so that windowWillClose reverts the UI just when a mode was put in force.
    setUIMode_ = ui.isUIModeSet();
}

void KXPlayerWindowController::revertUIMode()
{
    KXSystemUI::sharedSystemUI().revertChanges();
    setUIMode_ = false;
}

// MARK: Slideshows

bool KXPlayerWindowController::stopSlideShow()
{
    // The result tells the caller whether a show was running. The miniaturize and sheet handlers
    // store it and hand it to restoreSlideShow, so a show that wasn't running isn't started
    // afterwards.
    if (!playerView_ || !playerView_->isSlideshow()) return false;
    // A picture show keeps its place; a card slideshow stops and starts again from the card shown.
    if (playerView_->isPictureShow())
        playerView_->pausePictureShow();
    else
        playerView_->stopSlideshow();
    return true;
}

void KXPlayerWindowController::restoreSlideShow(bool restart)
{
    if (!restart || !playerView_) return;
    if (playerView_->isPictureShow()) {
        playerView_->resumePictureShow();
        return;
    }
    // A show begun with custom settings restarts with them; without session settings an empty
    // value lets the view use its own choice.
    playerView_->startSlideshowWithOptions(sessionSlideshowAttributes_
            ? plat::Value::dict({ { KXCustomSlideshowAttributesKey, plat::Value(sessionSlideshowAttributes_) } })
            : plat::Value());
}

KXSlideshowAttributes* KXPlayerWindowController::sessionSlideshowAttributes()
{
    // Filled from the defaults on first use, so slideshowAttributesForDialog has settings to read
    // even before any live show.
    if (!sessionSlideshowAttributes_) sessionSlideshowAttributes_ = KXSlideshowAttributes::defaultSlideshowAttributes();
    return sessionSlideshowAttributes_.get();
}

void KXPlayerWindowController::slideshow(plat::Object*) { startSlideShowIsLive(false); }

void KXPlayerWindowController::liveSlideShow(plat::Object*)
{
    KXDocument* owner = quorDocument();
    // The document's player view is asked first, so a show running there is stopped even if this
    // controller's view is another one.
    KXPlayerView* view = owner ? owner->playerView() : playerView_.get();
    if (view && view->isSlideshow()) {
        view->stopSlideshow();
        return;
    }
    startSlideShowIsLive(true);
}

void KXPlayerWindowController::startSlideShowIsLive(bool live)
{
    // Registered at the first slideshow command and once per controller; the flag prevents a
    // second registration, which would deliver each change twice.
    if (!observingSlideshowDefaults_) {
        observingSlideshowDefaults_ = true;
        center().addObserver(
            this, [this](const plat::Notification& n) { defaultSlideshowAttributesDidChange(n); },
            KXSlideshowDidChangeAttributesNotification);
    }
    if (!playerView_) return;
    // Keeps the controller alive while the view or the dialog runs code that could release the
    // last other reference.
    plat::Ref<KXPlayerWindowController> keep(this);
    if (!live) {
        if (playerView_->isSlideshow()) {
            playerView_->stopSlideshow();
            return;
        }
        // A plain show drops the session settings, so a restart after a sheet doesn't bring back
        // those of an earlier live show.
        sessionSlideshowAttributes_ = nullptr;
        playerView_->startSlideshow();
        return;
    }
    if (playerView_->isSlideshow()) {
        // The settings are read before the show stops, and are offered when the dialog is next
        // opened.
        lastSlideShowOptions_ = KXSlideshowAttributes::attributesFromValue(playerView_->slideshowAttributes());
        playerView_->stopSlideshow();
        return;
    }
    plat::Ref<KXSlideshowAttributes> chosen = slideshowAttributesFromDialog();
    if (chosen) startSlideShowWithAttributes(chosen.get());
}

void KXPlayerWindowController::startSlideShowWithAttributes(KXSlideshowAttributes* attributes)
{
    if (!attributes || !playerView_) return;
    // Once there are last options, they are what the dialog is filled from, so the session copy is
    // left as it is.
    if (!lastSlideShowOptions_) sessionSlideshowAttributes_ = attributes;
    playerView_->startSlideshowWithOptions(plat::Value::dict(
        { { KXCustomSlideshowAttributesKey, plat::Value(plat::Ref<KXSlideshowAttributes>(attributes)) } }));
}

plat::Ref<KXSlideshowAttributes> KXPlayerWindowController::slideshowAttributesForDialog()
{
    plat::Ref<KXSlideshowAttributes> fresh = KXSlideshowAttributes::defaultSlideshowAttributes();
    // Before any live show has been stopped, the dialog gets the defaults with four settings taken
    // from the session.
    if (!lastSlideShowOptions_) {
        KXSlideshowAttributes* session = sessionSlideshowAttributes();
        fresh->setStartsNextSlideAutomatically(session->startsNextSlideAutomatically());
        fresh->setUseKeystrokeOnExitCard(session->useKeystrokeOnExitCard());
        fresh->setDurationBetweenSlides(session->durationBetweenSlides());
        fresh->setStopsAfterEnd(session->stopsAfterEnd());
        return fresh;
    }
    if (!modifiedAttributesSet_.empty()) {
        // Only the settings changed in the defaults since the last show are copied, so the user's
        // other choices survive. If the duration alone was changed, the last options get the new
        // duration and, below, the transition, and keep the rest. Clearing the list prevents the
        // same change from overriding a later choice.
        for (const std::string& key : modifiedAttributesSet_)
            lastSlideShowOptions_->setValueForKey(fresh->valueForKey(key), key);
        modifiedAttributesSet_.clear();
        lastSlideShowOptions_->setTransition(fresh->transition());
    }
    return lastSlideShowOptions_;
}

void KXPlayerWindowController::defaultSlideshowAttributesDidChange(const plat::Notification& notification)
{
    // Without last options there is nothing to merge into, since the dialog then starts from the
    // current defaults.
    if (!lastSlideShowOptions_) return;
    const plat::Value* keys = notification.userInfo().isDictionary()
        ? notification.userInfo().asDictionary().find(KXSlideshowAttributesNotificationModifiedSetting)
        : nullptr;
    if (!keys || !keys->isArray()) return;
    for (const plat::Value& key : keys->asArray())
        if (key.isString()
            && std::find(modifiedAttributesSet_.begin(), modifiedAttributesSet_.end(), key.asString())
                == modifiedAttributesSet_.end())
            modifiedAttributesSet_.push_back(key.asString());
}

namespace {
KXPlayerWindowController::SlideshowDialog& slideshowDialog()
{
    // One dialog function is shared by all controllers. It is null until setSlideshowDialog is
    // called.
    static KXPlayerWindowController::SlideshowDialog dialog = nullptr;
    return dialog;
}
} // namespace

void KXPlayerWindowController::setSlideshowDialog(SlideshowDialog dialog) { slideshowDialog() = dialog; }

plat::Ref<KXSlideshowAttributes> KXPlayerWindowController::slideshowAttributesFromDialog()
{
    // Without the dialog (a program without the application's panels) no live show starts, as
    // when the dialog is cancelled.
    if (!slideshowDialog()) return nullptr;
    plat::Ref<KXSlideshowAttributes> offered = slideshowAttributesForDialog();
    return slideshowDialog()(offered.get());
}

// The show's state is kept in a flag of its own, apart from the one for sheets, so each pair of
// handlers restores what it stopped itself.
void KXPlayerWindowController::windowWillMiniaturize(plat::Window*) { miniaturizeWhenSlideShow_ = stopSlideShow(); }

void KXPlayerWindowController::windowDidDeminiaturize(plat::Window*)
{
    restoreSlideShow(miniaturizeWhenSlideShow_);
    miniaturizeWhenSlideShow_ = false;
}

void KXPlayerWindowController::windowWillBeginSheet(plat::Window* window)
{
    KXMainWindowController::windowWillBeginSheet(window);
    beginSheetWhenSlideShow_ = stopSlideShow();
    // A presentation may have hidden the cursor, which the user needs in the sheet.
    // windowDidEndSheet restores the earlier state, so the two calls belong together; the modal
    // window handlers below pair up in the same way.
    if (auto* view = cardView()) view->showCursor();
}

void KXPlayerWindowController::windowDidEndSheet(plat::Window* window)
{
    KXMainWindowController::windowDidEndSheet(window);
    restoreSlideShow(beginSheetWhenSlideShow_);
    beginSheetWhenSlideShow_ = false;
    if (auto* view = cardView()) view->restorePreviosCursorVisabilityState();
}

void KXPlayerWindowController::willRunModalWindow(const plat::Notification* notification)
{
    KXMainWindowController::willRunModalWindow(notification);
    if (auto* view = cardView()) view->showCursor();
}

void KXPlayerWindowController::didEndModalWindow(const plat::Notification* notification)
{
    KXMainWindowController::didEndModalWindow(notification);
    if (auto* view = cardView()) view->restorePreviosCursorVisabilityState();
}

// MARK: Keys and commands

void KXPlayerWindowController::keyDown(plat::Event* event)
{
    // The player view gets the key first, and just keys it doesn't handle reach the base class.
    if (playerView_ && playerView_->handleKeyDownEvent(event)) return;
    KXMainWindowController::keyDown(event);
}

void KXPlayerWindowController::mouseMoved(plat::Event* event)
{
    if (KXCardView* view = cardView()) view->handleMouseMoved(event);
}

void KXPlayerWindowController::insertTab(plat::Object*)
{
    // During a transition the key ends it; otherwise it does nothing here. Backtab and newline
    // share this behaviour.
    if (playerView_ && playerView_->isTransitionPlaying()) playerView_->stopTransition();
}

void KXPlayerWindowController::insertBacktab(plat::Object* sender) { insertTab(sender); }
void KXPlayerWindowController::insertNewline(plat::Object* sender) { insertTab(sender); }

void KXPlayerWindowController::cancelOperation()
{
    if (!playerView_) return;
    // The transition is ended before the show is tested, so one cancel can end both.
    if (playerView_->isTransitionPlaying()) playerView_->stopTransition();
    // The slideshow command stops a running show.
    if (playerView_->isSlideshow()) slideshow(nullptr);
}

void KXPlayerWindowController::cancelOperationCommand(plat::Object*)
{
    // The command is passed to the card view by name, so what cancelling does is decided there.
    if (auto* card = cardView()) card->tryToPerformWith(plat::Sel("cancelOperation:"), plat::Value());
}

void KXPlayerWindowController::changeFontTrait(plat::Object* sender)
{
    auto* item = plat::objectCast<plat::MenuItem>(sender);
    if (!item || !plat::Application::shared()) return;
    // The item's tag is the trait itself and its tick tells the direction: a ticked item with tag
    // 2 removes trait 2, an unticked one adds it.
    auto converter = plat::make<FontTraitConverter>(uint64_t(item->tag()), item->state() == plat::MenuItem::OnState);
    // The text being edited is addressed directly; without one the converter goes to whichever
    // responder takes the command.
    if (plat::TextView* text = editedTextView())
        text->changeFont(converter.get());
    else
        plat::Application::shared()->sendAction(plat::Sel("changeFont:"), nullptr, converter.get());
}

bool KXPlayerWindowController::validateItem(
    const plat::Sel& action, plat::MenuItem* menuItem, plat::ToolbarItem* toolbarItem)
{
    // The base class is always asked, but the slideshow and font commands return their own answer
    // and leave its result unused.
    const bool base = KXMainWindowController::validateItem(action, menuItem, toolbarItem);
    const std::string& name = action.name();
    if (name == "borderlessWindowMode:") {
        if (menuItem)
            menuItem->setTitle(playerString(borderlessMode_ ? "Exit Borderless Window" : "Borderless Window"));
        // Borderless mode can't be toggled from full screen, since the command would switch
        // windows instead of going back.
        return base && !fullScreenMode_;
    }
    if (name == "slideshow:" || name == "liveSlideShow:") {
        const bool running = playerView_ && playerView_->isSlideshow();
        if (menuItem) menuItem->setState(running ? plat::MenuItem::OnState : plat::MenuItem::OffState);
        if (toolbarItem) {
            toolbarItem->setLabel(
                playerString(running ? "KXToolBarSlideshowAlternateLabelKey" : "KXToolBarSlideshowLabelKey"));
            toolbarItem->setToolTip(
                playerString(running ? "KXToolBarSlideshowAlternateToolTipKey" : "KXToolBarSlideshowToolTipKey"));
        }
        // Starting or stopping is barred during a modal session, even while the item shows a
        // running show.
        return playerView_ && playerView_->canDoSlideshow() && !isModalSessionPresent();
    }
    if (name == "changeFontTrait:") {
        // The tag is used as a bit mask against the font's traits, so the tick appears when that
        // bit is set. Items with other tags keep their state.
        if (menuItem && (menuItem->tag() == 1 || menuItem->tag() == 2)) {
            plat::Ref<plat::Font> font = selectedFont();
            const bool has = font && (plat::FontManager::shared().traitsOfFont(*font) & uint32_t(menuItem->tag()));
            menuItem->setState(has ? plat::MenuItem::OnState : plat::MenuItem::OffState);
        }
        auto* card = plat::objectCast<KXPlayerCardView>(cardView());
        return card && card->activeTextField();
    }
    return base;
}

void KXPlayerWindowController::saveEditingState()
{
    if (auto* card = plat::objectCast<KXPlayerCardView>(cardView())) card->saveEditingState();
}

std::optional<std::string> KXPlayerWindowController::activeTextFieldText() const { return std::nullopt; }

// MARK: Location events on window layers

bool KXPlayerWindowController::deliverToCardView(plat::Event* event)
{
    KXCardView* view = cardView();
    using T = plat::EventType;
    switch (event->type()) {
    case T::LeftMouseDown:
        // The press that reaches the card view through a layer brings the application and its
        // window forward, as a press on the card view itself does.
        if (!plat::Application::isActive()) plat::Application::activateIgnoringOtherApps(true);
        // The card view's own window is made key, not the layer, so that keys typed after the
        // click reach the player.
        if (plat::Window* w = view->window()) w->makeKeyWindow();
        view->mouseDown(event);
        break;
    case T::LeftMouseUp:
        view->mouseUp(event);
        break;
    case T::RightMouseDown:
        view->rightMouseDown(event);
        break;
    case T::RightMouseUp:
        view->rightMouseUp(event);
        break;
    case T::MouseMoved:
        view->mouseMoved(event);
        break;
    case T::LeftMouseDragged:
    case T::RightMouseDragged:
    case T::OtherMouseDragged:
        view->mouseDragged(event);
        break;
    case T::MouseEntered:
        view->mouseEntered(event);
        break;
    case T::MouseExited:
        view->mouseExited(event);
        break;
    case T::CursorUpdate:
        view->updateCursorWithMouseEvent(event);
        break;
    case T::ScrollWheel:
        view->scrollWheel(event);
        break;
    case T::OtherMouseDown:
        view->otherMouseDown(event);
        break;
    case T::OtherMouseUp:
        view->otherMouseUp(event);
        break;
    default:
        break;
    }
    // False tells the caller that the event has been dealt with. Types without a case also return
    // false and are dropped.
    return false;
}

// Returns true to let the window have the event, false when the card view took it. Without a card
// view, an event or a layer there is nothing to redirect.
bool KXPlayerWindowController::shouldSendLocationEvent(plat::Window* window, plat::Event* event)
{
    KXCardView* view = cardView();
    if (!view || !event) return true;
    const std::vector<plat::Window*> layers = view->windowLayers();
    if (layers.empty()) return true;
    plat::Window* layer = layers.front();
    const plat::EventType type = event->type();
    // A press that went to the card view keeps its drags and its release there, wherever they
    // go; the drags and release of a press that passed pass too.
    if (isDragOrRelease(type)) {
        auto found = lastCardViewMouseDownEventNumbers_.find(buttonOf(event));
        // A left press number 41 is stored under button 0, so a left drag with number 41 goes to
        // the card view while one with number 42 passes. The position plays no part here.
        if (found == lastCardViewMouseDownEventNumbers_.end() || found->second != event->eventNumber()) return true;
        const bool release = type == plat::EventType::LeftMouseUp || type == plat::EventType::RightMouseUp
            || type == plat::EventType::OtherMouseUp;
        // The entry is dropped before delivery, so it is gone even if the card view's handler
        // leads to further events.
        if (release) lastCardViewMouseDownEventNumbers_.erase(found);
        return deliverToCardView(event);
    }
    plat::Point point = event->locationInWindow();
    plat::Window* from = event->window() ? event->window() : window;
    // Windows have different origins, so the point goes through screen coordinates to reach the
    // layer's own.
    if (from && from != layer) point = layer->convertScreenToBase(from->convertBaseToScreen(point));
    const plat::Size size = layer->contentRectForFrame(layer->frame()).size;
    // The far edges are outside: in a layer 640 wide, x = 639.5 counts as inside and x = 640 does
    // not.
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height) return true;
    const std::optional<uint8_t> alpha = alphaAt(layer, point);
    // Fully transparent pixels let the event through; an alpha of 1 is already enough to send it
    // to the card view.
    if (!alpha || *alpha == 0) return true;
    if (isPress(type)) lastCardViewMouseDownEventNumbers_[buttonOf(event)] = event->eventNumber();
    return deliverToCardView(event);
}

// MARK: Player view delegate

KXNavigationController* KXPlayerWindowController::navigationControllerForPlayerView(KXPlayerView*)
{
    return navigationController();
}

void KXPlayerWindowController::navigationOperationDidFinishInPlayerView(KXPlayerView*)
{
    if (plat::Toolbar* toolbar = windowToolbar()) toolbar->validateVisibleItems();
    plat::Menu* menu = plat::Application::shared() ? plat::Application::shared()->mainMenu() : nullptr;
    // Index 4 exists just when the menu has more than four items, so shorter menus are left alone.
    if (plat::MenuItem* item = menu && menu->numberOfItems() > 4 ? menu->itemAtIndex(4) : nullptr)
        if (item->submenu()) item->submenu()->update();
    // A navigation can lead to a card or stack of another size, so zoom, size and centring are
    // redone in that order. The window's frame is not touched.
    verifyCardViewZoomFactor();
    if (playerView_) {
        playerView_->adjustCardViewSize();
        playerView_->centrateCardView();
    }
}

// MARK: Closing

void KXPlayerWindowController::windowWillClose(plat::Window* window)
{
    // The borderless window closing behind a switch back to the titled one is no closing of
    // the document's window.
    if (window && window != (isWindowLoaded() ? this->window() : nullptr)) return;
    if (playerView_) playerView_->presentationWillInterrupt();
    // A mode this controller put in force goes with its window.
    if (setUIMode_) revertUIMode();
    KXMainWindowController::windowWillClose(window);
}
