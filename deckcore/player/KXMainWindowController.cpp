/*
 * Runs a document's main window: it follows the document's current stack, sizes the card container
 * to the stack's cards, and handles window title, frames, sheets, mode switches and menu
 * validation. Setting a document registers for its stack-change notices, which detach and reattach
 * an attribute observer on the stack; that observer resizes the container. Loading the window sets
 * up the toolbar, registers for modal notices, activates the card view and converts old actions.
 * Code that must not build the window as a side effect checks isWindowLoaded() before calling
 * window(). One counter, shared by the process, decides the go-home menu key.
 */
#include "deckcore/player/KXMainWindowController.h"

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXHomeStack.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/player/KXApplicationServices.h"
#include "deckcore/player/KXBackgroundWindowController.h"
#include "deckcore/player/KXModeSwitching.h"
#include "deckcore/player/KXUI.h"
#include "deckcore/util/interface/EXToolbarController.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

// These strings are the action names that validateItem compares against, so renaming one here
// means renaming it there too.
QUOR_DEFINE_CLASS(KXMainWindowController, "KXMainWindowController", [](plat::Class& c) {
    c.method("titleCard:", &KXMainWindowController::titleCard);
    c.method("runMakeEveryCardNextCardExtra:", &KXMainWindowController::runMakeEveryCardNextCardExtra);
    c.method("toggleContinuousSpellChecking:", &KXMainWindowController::toggleContinuousSpellChecking);
    c.method("hideShowToolbar:", &KXMainWindowController::hideShowToolbar);
    c.method("customizeToolbar:", &KXMainWindowController::customizeToolbar);
})

namespace {

plat::NotificationCenter& center() { return plat::NotificationCenter::defaultCenter(); }

// A format of the main strings table; the key itself when the table has none.
std::string mainString(const std::string& key)
{
    std::string text = KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "");
    return text.empty() ? key : text;
}

// Replaces the "%@" and "%u" of `format` in order with `arguments`.
std::string fillFormat(const std::string& format, const std::vector<std::string>& arguments)
{
    // Arguments are copied without being scanned again, so a card title containing "%@" stays as
    // it is. A placeholder with no argument left is dropped, and surplus arguments are ignored.
    // For example "%@ - Card %u" with "Deck" and "3" gives "Deck - Card 3".
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '@' || format[i + 1] == 'u')) {
            if (next < arguments.size()) out += arguments[next++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string lastPathComponent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string deletingExtension(const std::string& name)
{
    // Only the last extension goes: "a.b.c" becomes "a.b". A name whose only dot comes first, such
    // as ".deck", is kept whole, since cutting there would leave nothing.
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Whether [origin, origin + length] of the frame lies within the visible one, with a tolerance
// of 0.0005 times the larger of the extents compared (an extent of 0 counts as 1).
bool within(double low, double high, double visibleLow, double visibleHigh)
{
    // With edges of 1920.5 and 1920 the tolerance is about 0.96, so half a unit of overshoot still
    // counts as inside. With both edges at 0 it is 0.0005.
    auto tolerance = [](double a, double b) {
        double extent = std::max(std::fabs(a), std::fabs(b));
        return 0.0005 * (extent == 0 ? 1 : extent);
    };
    return low >= visibleLow - tolerance(low, visibleLow) && high <= visibleHigh + tolerance(high, visibleHigh);
}

// The go-home key moves aside around modal window loops.
void observeModalWindowsForTheGoHomeKey()
{
    // Once for the process, not per controller: every controller hears each notice, and one
    // that comes or goes during a modal run would unbalance the count.
    static const char key = 0;
    static bool observing = false;
    if (observing) return;
    observing = true;
    // The address of the static key identifies this observer. It belongs to no controller, so a
    // controller that removes its own observers on destruction leaves this one registered.
    center().addObserver(
        &key,
        [](const plat::Notification&) {
            KXMainWindowController::updateAlternateGoToHomeMenuItemToTemporaryKeyEquivalent(true);
        },
        KXWillRunModalWindowNotification);
    center().addObserver(
        &key,
        [](const plat::Notification&) {
            KXMainWindowController::updateAlternateGoToHomeMenuItemToTemporaryKeyEquivalent(false);
        },
        KXDidEndModalWindowNotification);
}

} // namespace

void quorMakeTransparent(plat::Window* window)
{
    if (window) window->setAlphaValue(0);
}

void quorMakeNonTransparent(plat::Window* window)
{
    if (window) window->setAlphaValue(1.0);
}

KXMainWindowController::KXMainWindowController() = default;

KXMainWindowController::~KXMainWindowController()
{
    // The registered callbacks capture a raw pointer to this controller, so they must be gone
    // before it is. The stack observer is separate from the notification center's list and is
    // invalidated on its own.
    center().removeObserver(this);
    if (stackObserver_) stackObserver_->invalidate();
    // Checking that the window is loaded keeps destruction from building one. The delegate is
    // cleared only if it is still this controller, so a delegate installed by someone else stays.
    if (plat::Window* w = isWindowLoaded() ? window() : nullptr)
        if (w->delegate() == this) w->setDelegate(nullptr);
}

// MARK: Document and stack

KXDocument* KXMainWindowController::quorDocument() const { return plat::objectCast<KXDocument>(document()); }

void KXMainWindowController::setDocument(plat::Document* document)
{
    // Taken before the base class stores the new document, because quorDocument() reads the stored
    // one.
    KXDocument* old = quorDocument();
    // Setting the same document again must stop here, or its stack notices would be registered a
    // second time.
    if (document == plat::WindowController::document()) return;
    if (old) {
        forgetDocument(old);
        detachFromStack();
        // The document stops naming a controller that no longer belongs to it.
        if (old->mainWindowController() == this) old->setMainWindowController(nullptr);
    }
    // The old document is fully let go before this call and the new one is observed only after it:
    // currentActiveStack() goes through the stored document, so attaching earlier would pick the
    // old stack.
    plat::WindowController::setDocument(document);
    if (KXDocument* now = quorDocument()) {
        observeDocument(now);
        attachToStackAndUpdateView();
        // The size is not left to the observer, which reports only later changes; the container
        // has to match the new stack's card size now.
        stackDidChangeAttributes(nullptr);
    }
}

void KXMainWindowController::observeDocument(KXDocument* document)
{
    // The two notices bracket a change of stack: the observer leaves the old stack before it is
    // replaced and joins the new one afterwards. Both are limited to this document, so other
    // documents' changes do not reach this controller.
    center().addObserver(
        this, [this](const plat::Notification&) { detachFromStack(); }, KXDocumentWillChangeCurrentStack, document);
    center().addObserver(
        this, [this](const plat::Notification&) { attachToStackAndUpdateView(); }, KXDocumentDidChangeCurrentStack,
        document);
}

void KXMainWindowController::forgetDocument(KXDocument* document)
{
    // The notices are named one by one because removing the controller altogether would also drop
    // its modal window registrations, which outlast a change of document.
    center().removeObserver(this, KXDocumentWillChangeCurrentStack, document);
    center().removeObserver(this, KXDocumentDidChangeCurrentStack, document);
}

KXStack* KXMainWindowController::currentActiveStack() const
{
    KXDocument* owner = quorDocument();
    return owner ? owner->existingStack() : nullptr;
}

KXCard* KXMainWindowController::activeCard() const
{
    KXCardView* view = cardView();
    return view ? view->card() : nullptr;
}

// The result of window() is discarded on purpose: the call builds the window if need be, so that
// its card view can exist by the time cardView() is asked. Without a card view the card is not
// kept anywhere for later.
void KXMainWindowController::setActiveCard(KXCard* card)
{
    (void)window();
    if (KXCardView* view = cardView()) view->setCard(card);
}

KXNavigationController* KXMainWindowController::navigationController() const
{
    KXDocument* owner = quorDocument();
    return owner ? owner->navigationController() : nullptr;
}

bool KXMainWindowController::needsHelpCoachingHintForObject(plat::Object* object)
{
    // An object that does not offer the snap options interface gives null here and needs no hint.
    auto* options = plat::query<KXMutableSnapOptionsAttributes>(object);
    return options && options->isDropOffTarget();
}

void KXMainWindowController::attachToStack()
{
    // Detaching first means that repeated calls leave one observer at most, and that a document
    // without a stack ends up with none.
    detachFromStack();
    KXStack* stack = currentActiveStack();
    if (!stack) return;
    // The callback holds a raw pointer to the controller, so stackObserver_ has to be invalidated
    // before the controller dies or the stack is swapped.
    stackObserver_ = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [this](KXAttributeNotification* notification) { stackDidChangeAttributes(notification); },
        KXActualDidAttributeChanges, nullptr, stack, -0.25f);
}

void KXMainWindowController::detachFromStack()
{
    if (stackObserver_) stackObserver_->invalidate();
    stackObserver_ = nullptr;
}

// The argument is unused: the current stack is read afresh whatever changed. That is why
// setDocument and willBindToModelOnLoad can pass null to force a layout.
void KXMainWindowController::stackDidChangeAttributes(plat::Object*)
{
    KXStack* stack = currentActiveStack();
    plat::View* container = cardViewContainer();
    if (!stack || !container) return;
    // Only the size follows the stack; the container keeps its origin. A container at (0, 44) with
    // a 1024 by 768 card becomes (0, 44, 1024, 768).
    setCardViewFrame(plat::Rect { container->frame().origin, stack->quorCardSize() });
}

void KXMainWindowController::setCardViewFrame(plat::Rect frame)
{
    plat::View* container = cardViewContainer();
    if (!container) return;
    container->setFrame(frame);
    container->setNeedsDisplay(true);
}

// MARK: Loading

void KXMainWindowController::windowDidLoad()
{
    // The steps run in a fixed order: the toolbar and the container's size come in the will step,
    // the card view's activation and the action conversion in the did step, with the binding
    // between them.
    awakeFromNib();
    willBindToModelOnLoad();
    bindToModelOnLoad();
    didBindToModelOnLoad();
}

void KXMainWindowController::setupBottomToolbar()
{
    KXUI* ui = KXUI::sharedUI();
    const plat::Value shown = ui->settingsForKey(KXUIModeIsBottomToolbarShown);
    // A missing setting is different from a stored false: it is written back as true, so the
    // toolbar starts out shown and later reads find a definite value. The flag also decides the
    // smallest card area in mainWindowMinCardAreaSize.
    if (shown.isNull()) {
        ui->setSettingsForKey(plat::Value(true), KXUIModeIsBottomToolbarShown);
        bottomToolbarVisible_ = true;
    } else {
        bottomToolbarVisible_ = shown.asBool();
    }
}

void KXMainWindowController::willBindToModelOnLoad()
{
    if (plat::Window* w = window()) {
        if (toolbarController_) {
            // The toolbar controller needs its window before setupToolbar runs. One that already
            // has a window keeps it.
            if (!toolbarController_->window()) toolbarController_->setWindow(w);
            toolbarController_->setupToolbar();
        }
        // Posted after the toolbar setup, so listeners meet a window whose toolbar has been
        // through it.
        center().postNotificationName(KXDocumentWindowDidLoadNotification, w);
    }
    observeModalWindowsForTheGoHomeKey();
    // The flag makes registration happen once per controller, even if this step runs again.
    if (!observingModalWindows_) {
        observingModalWindows_ = true;
        center().addObserver(
            this, [this](const plat::Notification& n) { willRunModalWindow(&n); }, KXWillRunModalWindowNotification);
        center().addObserver(
            this, [this](const plat::Notification& n) { didEndModalWindow(&n); }, KXDidEndModalWindowNotification);
    }
    // Gives the container its size in case the document was set before the window existed, when
    // there was no container to resize.
    stackDidChangeAttributes(nullptr);
}

void KXMainWindowController::didBindToModelOnLoad()
{
    activateOnLoad();
    convertOldVersionActions();
}

void KXMainWindowController::convertOldVersionActions()
{
    KXStack* stack = currentActiveStack();
    if (!stack) return;
    // The stack, its cards and the cards' own children (one level below each card).
    std::vector<plat::Ref<KXNode>> nodes { plat::Ref<KXNode>(stack) };
    // The nodes are gathered with strong references before any conversion, so a conversion that
    // altered the tree could neither disturb these loops nor free a node still to be visited. A
    // stack of two cards with three children each gives 1 + 2 + 6 = 9 nodes; anything nested
    // deeper is not visited.
    for (size_t i = 0; i < stack->quorCount(); ++i) {
        auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(i));
        if (!card) continue;
        nodes.emplace_back(card);
        for (size_t j = 0; j < card->quorCount(); ++j)
            if (KXNode* child = card->quorChildAtIndex(j)) nodes.emplace_back(child);
    }
    for (const plat::Ref<KXNode>& node : nodes) {
        // Only user objects can have an actor, and one without an actor has no actions to convert.
        auto* object = plat::objectCast<KXUserObject>(node.get());
        KXActor* actor = object ? object->actor() : nullptr;
        if (!actor) continue;
        for (const plat::Ref<KXAction>& action : actor->quorActions()) action->convertOldVersionAttributesIfNeeded();
    }
}

void KXMainWindowController::activateOnLoad()
{
    // Reached from didBindToModelOnLoad, so the view becomes active only once the binding is done.
    if (KXCardView* view = cardView()) view->activate();
}

// MARK: Sheets

bool KXMainWindowController::isSheetRunning() const { return sheetWindow() != nullptr; }

plat::Window* KXMainWindowController::sheetWindow() const
{
    // The window as built: asking for it would build it.
    plat::Window* w = const_cast<KXMainWindowController*>(this)->isWindowLoaded()
        ? const_cast<KXMainWindowController*>(this)->window()
        : nullptr;
    return w ? w->attachedSheet() : nullptr;
}

// MARK: Undo

plat::UndoManager* KXMainWindowController::preferedUndoManager() const { return preferedUndoManager_.get(); }

void KXMainWindowController::setPreferedUndoManager(plat::UndoManager* manager) { preferedUndoManager_ = manager; }

// MARK: Window title

std::string KXMainWindowController::windowTitleForDocumentDisplayName(const std::string& displayName) const
{
    std::string name = displayName;
    KXDocument* owner = quorDocument();
    // The extension is dropped only for the home stack, and only if the display name still is the
    // full file name. A home file "Home.deck" shown as "Home.deck" becomes "Home"; a display name
    // that differs from the file name is left alone.
    if (owner && !owner->filePath().empty()) {
        KXHomeStack* homes = KXSharedHomeStack();
        const std::string home = homes ? homes->homeStackPath() : std::string();
        if (!home.empty() && owner->filePath() == home && lastPathComponent(home) == displayName)
            name = deletingExtension(displayName);
    }
    // Bit 0 asks for the card number and bit 1 for the card title; higher bits are ignored. For
    // card 3 of 12 titled "Intro" in "Deck", 1 gives "Deck - Card 3", 2 gives "Deck - Intro" and 3
    // gives "Deck - Intro (3 of 12)", given the untranslated formats.
    const int64_t flags = plat::UserDefaults::standardUserDefaults()->integerForKey(KXStackTitleKey);
    if ((flags & 3) == 0) return name;
    KXCard* card = activeCard();
    KXStack* stack = currentActiveStack();
    const std::string title = card ? card->quorTitle() : std::string();
    // Indexes start at 0 and titles count from 1, so index 2 shows as 3. The number 0 stands for
    // no card.
    const std::string number = std::to_string(card ? card->quorIndex() + 1 : 0);
    if ((flags & 3) == 3) {
        const std::string count = std::to_string(stack ? stack->quorCount() : 0);
        // Arguments are filled in strictly by position, so a translated format must keep the order
        // name, title, number, count.
        return fillFormat(mainString("%@ - %@ (%u of %u)"), { name, title, number, count });
    }
    if (flags & 1) return fillFormat(mainString("%@ - Card %u"), { name, number });
    return fillFormat(mainString("%@ - %@"), { name, title });
}

void KXMainWindowController::synchronizeWindowTitleWithDocumentName()
{
    // Without a card neither the title nor the notice goes out. With a card the notice is posted
    // even if the window is not loaded yet.
    if (!activeCard()) return;
    KXDocument* owner = quorDocument();
    if (plat::Window* w = isWindowLoaded() ? window() : nullptr)
        w->setTitle(windowTitleForDocumentDisplayName(owner ? owner->displayName() : std::string()));
    center().postNotificationName(KXDocumentTitleHasChangedNotification, currentActiveStack());
}

// MARK: Window frames

plat::Size KXMainWindowController::mainWindowMinCardAreaSize() const
{
    // This is the card area alone, not the window; windowFrameSizeAdjustedToCurrentContent adds
    // the surrounding room. The bottom toolbar raises the minimum width from 150 to 640 and leaves
    // the height at 100.
    return bottomToolbarVisible_ ? plat::Size { 640, 100 } : plat::Size { 150, 100 };
}

plat::Rect KXMainWindowController::constrainSizeOfWindowFrameForScreen(
    plat::Rect frame, const plat::Screen* screen) const
{
    // Holds the main screen for the whole call, since `screen` is only a raw pointer to it.
    plat::Ref<plat::Screen> fallback;
    if (!screen) {
        fallback = plat::Screen::mainScreen();
        screen = fallback.get();
    }
    if (!screen) return frame;
    const plat::Rect visible = screen->visibleFrame();
    // These limits apply while the window is not loaded: no minimum, and the largest side a window
    // may have.
    plat::Size minimum { 0, 0 }, maximum { plat::Window::MaxSide, plat::Window::MaxSide };
    if (plat::Window* w = const_cast<KXMainWindowController*>(this)->isWindowLoaded()
            ? const_cast<KXMainWindowController*>(this)->window()
            : nullptr) {
        minimum = w->minSize();
        maximum = w->maxSize();
    }
    plat::Rect r = frame;
    // The height is first cut to the screen, then raised to the window's minimum, then capped by
    // its maximum, so the minimum wins over the screen. With 1000 asked, 700 visible and a minimum
    // of 800, the result is 800. The width follows the same steps.
    r.size.height
        = std::min(std::max(std::min(frame.size.height, visible.size.height), minimum.height), maximum.height);
    r.size.width = std::min(std::max(std::min(frame.size.width, visible.size.width), minimum.width), maximum.width);
    // The tolerance leaves a frame alone when it misses an edge only by a rounding error, so it
    // does not shift by a fraction.
    const bool inside = within(r.minX(), r.maxX(), visible.minX(), visible.maxX())
        && within(r.minY(), r.maxY(), visible.minY(), visible.maxY());
    if (!inside) {
        // The low edge is fixed first, then the high one, each axis by itself. On a screen from 0
        // to 1000, a frame 400 wide at x 800 ends at 1200 and is moved back to x 600.
        r.origin.x = std::max(visible.minX(), r.origin.x);
        if (r.maxX() > visible.maxX()) r.origin.x = visible.maxX() - r.size.width;
        r.origin.y = std::max(visible.minY(), r.origin.y);
        if (r.maxY() > visible.maxY()) r.origin.y = visible.maxY() - r.size.height;
    }
    return r;
}

plat::Size KXMainWindowController::windowFrameSizeAdjustedToCurrentContent() const
{
    plat::Size size = mainWindowMinCardAreaSize();
    KXStack* stack = currentActiveStack();
    if (activeCard() && stack) {
        const plat::Size cardSize = stack->quorCardSize();
        // The card can only enlarge the minimum area. With the bottom toolbar shown, a 500 by 400
        // card gives 640 by 400.
        size.width = std::max(size.width, cardSize.width);
        size.height = std::max(size.height, cardSize.height);
    }
    plat::Window* w = const_cast<KXMainWindowController*>(this)->isWindowLoaded()
        ? const_cast<KXMainWindowController*>(this)->window()
        : nullptr;
    // The room the window's other content takes beside the card's container.
    if (plat::View* container = cardViewContainer(); container && w) {
        plat::View* outer = container->superview() ? container->superview() : container;
        // The corner of the view around the container, converted out of its own coordinates, tells
        // how far the content is pushed in. A corner at (0, 44) adds 44 to the height and nothing
        // to the width.
        const plat::Point corner = outer->convertPointToView(outer->bounds().origin, nullptr);
        size.width += corner.x;
        size.height += corner.y;
    }
    // With a window the result is a frame size, including what the window puts around its content.
    // Without one it is the bare content size.
    return w ? w->frameRectForContent(plat::Rect { {}, size }).size : size;
}

plat::Rect KXMainWindowController::windowWillUseStandardFrame(plat::Window* window, plat::Rect)
{
    if (!window) return {};
    const plat::Rect current = window->frame();
    // The proposed frame is ignored; the standard frame is computed from the current position and
    // content alone.
    plat::Rect r;
    r.size = windowFrameSizeAdjustedToCurrentContent();
    // Origins are at the bottom, so y is chosen to hold the top edge still. A window at y 200 with
    // height 600 has its top at 800; shrinking it to 500 gives y 300.
    r.origin = { current.origin.x, current.origin.y + current.size.height - r.size.height };
    plat::Ref<plat::Screen> screen = window->screen();
    if (!screen) screen = plat::Screen::mainScreen();
    r = constrainSizeOfWindowFrameForScreen(r, screen.get());
    // The earlier call lets small overshoots pass within its tolerance; this pass compares exactly
    // and moves the frame by whatever remains.
    if (screen) {
        const plat::Rect visible = screen->visibleFrame();
        if (r.origin.x < visible.minX()) r.origin.x = visible.minX();
        if (r.origin.y < visible.minY()) r.origin.y = visible.minY();
        if (r.maxX() > visible.maxX()) r.origin.x -= r.maxX() - visible.maxX();
        if (r.maxY() > visible.maxY()) r.origin.y -= r.maxY() - visible.maxY();
    }
    // Only the origin is rounded to whole units; the size stays as computed.
    r.origin = { std::round(r.origin.x), std::round(r.origin.y) };
    return r;
}

void KXMainWindowController::updateContentMinSizeForWindow(plat::Size size, plat::Window* window, bool animated)
{
    if (!window) return;
    window->setContentMinSize(size);
    // Read back after the content minimum is set, because the comparison below is between whole
    // frames, not content sizes.
    const plat::Size minimum = window->minSize();
    plat::Rect frame = window->frame();
    if (frame.size.width < minimum.width) frame.size.width = minimum.width;
    if (frame.size.height < minimum.height) {
        // Growing upwards would move the title bar, so the origin drops by the height gained: from
        // 300 to a minimum of 400, y falls by 100. A frame that is already large enough keeps its
        // size.
        frame.origin.y -= minimum.height - frame.size.height;
        frame.size.height = minimum.height;
    }
    window->setFrame(frame, animated);
}

// MARK: Window delegate

void KXMainWindowController::windowDidResize(plat::Window* window)
{
    // The saved frame is filed under the document's path, so a document that has no file yet has
    // nothing to be stored under.
    KXDocument* owner = quorDocument();
    if (!window || !activeCard() || !owner || owner->filePath().empty()) return;
    const std::string frame = window->stringWithSavedFrame();
    if (frame.empty()) return;
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    // The stored dictionary is read, changed and written back whole. Starting from the existing
    // entry keeps the other documents' frames and any other keys saved for this one.
    plat::Dictionary states = defaults->dictionaryForKey(KXDocumentWindowStatesKey);
    plat::Dictionary entry;
    if (const plat::Value* old = states.find(owner->filePath()); old && old->isDictionary())
        entry = old->asDictionary();
    entry.set(KXMainWindowFrameAsStringKey, plat::Value(frame));
    states.set(owner->filePath(), plat::Value(entry));
    defaults->setObjectForKey(plat::Value(states), KXDocumentWindowStatesKey);
}

void KXMainWindowController::windowDidBecomeMain(plat::Window* window)
{
    // Several documents in the editor's windows: the others go back to the editor.
    KXApplicationServices* application = KXApplicationServices::shared();
    plat::DocumentController* controller = plat::DocumentController::sharedDocumentController();
    if (application && application->isMultiDocumentMode() && controller) {
        // The loop runs over a local list of strong references, so switching modes cannot change
        // the list underneath it or free a document in use.
        const std::vector<plat::Ref<plat::Document>> documents = controller->documents();
        for (const plat::Ref<plat::Document>& each : documents) {
            auto* other = plat::objectCast<KXDocument>(each.get());
            auto* modes = dynamic_cast<KXEditingModesDocument*>(each.get());
            // Protected stacks stay in whatever mode they are in, as does this window's own
            // document.
            if (!other || !modes || each.get() == document() || other->isStackProtected()) continue;
            if (modes->isInQuorCastingMode()) {
                // Casting is checked first, and the export is stopped before the editor takes
                // over.
                modes->stopExport();
                modes->switchToEditor();
            } else if (other->isInPurePlayerMode() || other->isInPresentationMode()) {
                // Pure player and presentation modes have to be left explicitly before the switch,
                // here without animation; plain player mode below goes straight to the editor.
                modes->exitPurePlayerModeWithAnimation(false);
                modes->switchToEditor();
            } else if (other->isInPlayerMode()) {
                modes->switchToEditor();
            }
        }
    }
    center().postNotificationName(KXDocumentWindowDidBecomeMainNotification, window);
}

void KXMainWindowController::windowWillClose(plat::Window* window)
{
    plat::DocumentController* controller = plat::DocumentController::sharedDocumentController();
    const auto& documents = controller ? controller->documents() : std::vector<plat::Ref<plat::Document>> {};
    // The closing document may still be in the list at this point, so a list holding just this
    // document counts as the last one as much as an empty list does.
    const bool last = documents.empty() || (documents.size() == 1 && documents.front().get() == document());
    if (last) center().postNotificationName(KXLastDocumentWindowWillCloseNotification, window);
}

namespace {
// Sheets and modal windows up now, process-wide: the main menu is the application's.
int temporaryGoHomeKeyDepth = 0;
} // namespace

// Begin and end calls must come in pairs. A sheet takes the count from 0 to 1 and sets Option with
// "h"; a modal window inside it makes 2 and changes nothing. The first end brings it back to 1,
// the second to 0, and only then does Command with "H" return.
void KXMainWindowController::updateAlternateGoToHomeMenuItemToTemporaryKeyEquivalent(bool temporary)
{
    // A modal window inside a sheet (or a sheet inside a modal run) ends before the other: the
    // key comes back only when the last of them ends.
    if (temporary) {
        if (temporaryGoHomeKeyDepth++ > 0) return;
    } else {
        // An end without a matching begin is ignored, so the count cannot go negative and swallow
        // the next begin.
        if (temporaryGoHomeKeyDepth == 0) return;
        if (--temporaryGoHomeKeyDepth > 0) return;
    }
    // The count is settled before the menu is looked up, so a missing menu or item does not upset
    // the pairing.
    plat::Application* application = plat::Application::shared();
    plat::Menu* menu = application ? application->mainMenu() : nullptr;
    plat::MenuItem* go = menu ? menu->itemWithTag(KXGoMenuItemTag) : nullptr;
    plat::MenuItem* home = go && go->submenu() ? go->submenu()->itemWithTag(KXGoToHomeMenuItemTag) : nullptr;
    if (!home) return;
    if (temporary) {
        home->setKeyEquivalent("h");
        home->setKeyEquivalentModifierMask(plat::EventModifier::Option);
    } else {
        home->setKeyEquivalent("H");
        home->setKeyEquivalentModifierMask(plat::EventModifier::Command);
    }
}

void KXMainWindowController::windowWillBeginSheet(plat::Window*)
{
    updateAlternateGoToHomeMenuItemToTemporaryKeyEquivalent(true);
}

void KXMainWindowController::windowDidEndSheet(plat::Window*)
{
    updateAlternateGoToHomeMenuItemToTemporaryKeyEquivalent(false);
}

// Nothing is done here for the go-home key: the process-wide observer handles it, and counting
// here as well would add one step per controller.
void KXMainWindowController::willRunModalWindow(const plat::Notification*) { }
void KXMainWindowController::didEndModalWindow(const plat::Notification*) { }

// MARK: Mode switching

bool KXMainWindowController::modeControllerSupportsMinimalWindowMode(plat::Object* controller, KXModeSwitcher* switcher)
{
    // A null controller, or one of another class, counts as not supporting the mode, so the
    // previous controller can be passed in unchecked.
    auto* main = plat::objectCast<KXMainWindowController>(controller);
    return main && main->modeSwitcherCardView(switcher) && main->supportsMinimalWindowMode();
}

KXMinimalWindowApplier* KXMainWindowController::minimalWindowApplier() const
{
    // The applier belongs to the document and is reachable only if the document offers the editing
    // modes interface; callers must expect null.
    auto* modes = dynamic_cast<KXEditingModesDocument*>(document());
    return modes ? modes->minimalWindowApplier() : nullptr;
}

void KXMainWindowController::willBecomeWorkingInModeSwitcher(KXModeSwitcher* switcher)
{
    if (!switcher) return;
    // The comparison has to happen before the switch, while the previous controller is known. Only
    // a difference is remembered, and didBecomeWorkingInModeSwitcher acts on it.
    if (modeControllerSupportsMinimalWindowMode(this, switcher)
        != modeControllerSupportsMinimalWindowMode(switcher->previousModeController(), switcher))
        pendingMinimalWindowModeRefresh_ = true;
}

void KXMainWindowController::didBecomeWorkingInModeSwitcher(KXModeSwitcher* switcher)
{
    // The flag is read and cleared at once, so it serves this switch only, even when there is no
    // applier to use it.
    const bool pending = pendingMinimalWindowModeRefresh_;
    pendingMinimalWindowModeRefresh_ = false;
    const bool supports = modeControllerSupportsMinimalWindowMode(this, switcher);
    if (KXMinimalWindowApplier* applier = minimalWindowApplier()) {
        // The applier gets the new card view on each switch, or null if the mode is unsupported,
        // so it does not hold on to the previous controller's view. The support setting is touched
        // only when it differs between the two controllers.
        applier->replaceCardView(supports ? cardView() : nullptr);
        if (pending) applier->setSupportsMinimalWindowMode(supports);
    }
    if (KXCardView* view = cardView()) {
        // Undoes the hibernation from didBecomeNonWorkingInModeSwitcher; the surface is then
        // marked for drawing again.
        view->dehibernate();
        view->setNeedsDisplayOpenGLSurface(true);
    }
    if (KXBackgroundWindowController* background = KXBackgroundWindowController::backgroundWindowController())
        background->validateAndDisplay(true);
}

void KXMainWindowController::willBecameNonWorkingInModeSwitcher(KXModeSwitcher*)
{
    // The tool view is detached in the will step, before didBecomeNonWorkingInModeSwitcher puts
    // the card view into hibernation.
    if (auto* modes = dynamic_cast<KXEditingModesDocument*>(document())) modes->detachToolView();
}

void KXMainWindowController::didBecomeNonWorkingInModeSwitcher(KXModeSwitcher*)
{
    if (KXCardView* view = cardView()) view->hibernate();
}

bool KXMainWindowController::shouldDisableAnimationInModeSwitcher(KXModeSwitcher* switcher) const
{
    // A switch across all windows goes without animation; a null switcher leaves animation on.
    return switcher && switcher->switchesAllWindows();
}

// MARK: Actions

bool KXMainWindowController::isClosingDocument() const
{
    KXDocument* owner = quorDocument();
    // From the start of the close, not only once it is done: the leave actions and the history
    // run while the document is already on its way out.
    return owner && owner->isClosing();
}

void KXMainWindowController::titleCard(plat::Object*)
{
    plat::Ref<KXAlert> alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("TitleCardAlertMessageText"));
    alert->setInformativeText(KXAlertsText("TitleCardAlertInfomativeText"));
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    alert->addButtonWithTitle(KXAlertsText("Make Title Card"));
    alert->addButtonWithTitle(KXAlertsText("Cancel"));
    // The document and card are looked up only after the alert closes, so the move uses what is
    // current then.
    if (alert->runModal() != KXAlert::FirstButtonReturn) return;
    KXDocument* owner = quorDocument();
    // In the storyboard the card is the one shown, elsewhere the document's current card.
    auto* modes = dynamic_cast<KXEditingModesDocument*>(owner);
    // A strong reference keeps the card alive while moveToQuorBegin takes it from its old place to
    // the front.
    plat::Ref<KXCard> card(modes && modes->isInStoryboardMode() ? activeCard()
            : owner                                             ? owner->currentCard()
                                                                : nullptr);
    if (!card) return;
    card->moveToQuorBegin();
    // Makes the moved card the document's current one, also when it was picked from the
    // storyboard's active card.
    owner->setCurrentCard(card.get());
}

void KXMainWindowController::runMakeEveryCardNextCardExtra(plat::Object*)
{
    KXDocument* owner = quorDocument();
    if (!owner) return;
    plat::Ref<KXAlert> alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("MakeEveryCardNextCardAlertMessageText"));
    alert->setInformativeText(KXAlertsText("MakeEveryCardNextCardAlertInfomativeText"));
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    alert->addButtonWithTitle(KXAlertsText("MakeEveryCardNextCardOKButton"));
    alert->addButtonWithTitle(KXAlertsText("Cancel"));
    // The sheet's answer arrives after this method has returned. The weak reference neither
    // prolongs the document's life nor leaves a dangling pointer if it closes first.
    plat::WeakRef<KXDocument> weakOwner(owner);
    // The sheet goes on the document's current window, which need not be this controller's. A
    // window that is not loaded is not built for it, and null is passed instead.
    plat::Window* sheetOn = nullptr;
    if (auto* current = owner->currentWindowController())
        sheetOn = current->isWindowLoaded() ? current->window() : nullptr;
    alert->beginSheetModalForWindow(sheetOn, [weakOwner](KXAlert&, int code) {
        plat::Ref<KXDocument> document = weakOwner.lock();
        if (code != KXAlert::FirstButtonReturn || !document) return;
        KXStack* stack = document->existingStack();
        if (!stack) return;
        // Each card with an actor gets an action object of its own for the click event; cards
        // without one are passed over.
        for (size_t i = 0; i < stack->quorCount(); ++i)
            if (auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(i)))
                if (KXActor* actor = card->actor())
                    actor->addQuorActionForEvent(plat::make<KXNextCardAction>().get(), KXActionEvent::click());
    });
}

void KXMainWindowController::toggleContinuousSpellChecking(plat::Object*)
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    // The new value is stored before the notice goes out, so a listener that reads the default
    // sees the state after the toggle.
    defaults->setIntegerForKey(
        defaults->boolForKey(KXTextViewContinuousSpellCheckingKey) ? 0 : 1, KXTextViewContinuousSpellCheckingKey);
    center().postNotificationName(KXTextViewContinuousSpellCheckingNotification);
}

plat::Toolbar* KXMainWindowController::windowToolbar() const
{
    auto* self = const_cast<KXMainWindowController*>(this);
    // Menu validation comes through here, and it must not build a window just to find out whether
    // there is a toolbar.
    plat::Window* w = self->isWindowLoaded() ? self->window() : nullptr;
    return w ? plat::Toolbar::toolbarOfWindow(w) : nullptr;
}

void KXMainWindowController::hideShowToolbar(plat::Object*)
{
    if (plat::Toolbar* toolbar = windowToolbar()) toolbar->setVisible(!toolbar->isVisible());
}

void KXMainWindowController::customizeToolbar(plat::Object*) { }

bool KXMainWindowController::isModalSessionPresent() const
{
    KXDocument* owner = quorDocument();
    if (!owner) return false;
    // All main window controllers of the document are asked, so a sheet on one window also
    // disables the basic actions on its sibling windows.
    for (const auto& controller : owner->windowControllers())
        if (auto* main = plat::objectCast<KXMainWindowController>(controller.get()); main && main->isSheetRunning())
            return true;
    return false;
}

bool KXMainWindowController::validateUserInterfaceItem(const plat::Sel& action)
{
    return validateItem(action, nullptr, nullptr);
}

bool KXMainWindowController::validateMenuItem(plat::MenuItem* item)
{
    return item && validateItem(item->action(), item, nullptr);
}

bool KXMainWindowController::validateToolbarItem(plat::ToolbarItem* item)
{
    return item && validateItem(item->action(), nullptr, item);
}

// Menu items, toolbar items and plain actions share these rules. The answer is the return value,
// and for the two toggles the menu item's check mark is set as a side effect, which happens only
// when a menu item is passed.
bool KXMainWindowController::validateItem(const plat::Sel& action, plat::MenuItem* menuItem, plat::ToolbarItem*)
{
    KXDocument* owner = quorDocument();
    const bool basic = !isSheetRunning() && !isClosingDocument() && !isModalSessionPresent();
    const std::string& name = action.name();
    const bool editable = owner && !owner->isStackProtected() && !owner->isInPresentationMode();
    if (name == "hideShowToolbar:") {
        plat::Toolbar* toolbar = windowToolbar();
        // Without a toolbar there is no visibility to show, so the check mark is left as it was
        // and the general rule decides.
        if (!toolbar) return basic;
        if (menuItem) menuItem->setState(toolbar->isVisible() ? plat::MenuItem::OnState : plat::MenuItem::OffState);
        return true;
    }
    // No palette to run on GTK 3.
    if (name == "customizeToolbar:") return false;
    if (name == "toggleContinuousSpellChecking:") {
        if (menuItem)
            menuItem->setState(
                plat::UserDefaults::standardUserDefaults()->boolForKey(KXTextViewContinuousSpellCheckingKey)
                    ? plat::MenuItem::OnState
                    : plat::MenuItem::OffState);
        return true;
    }
    if (name == "runMakeEveryCardNextCardExtra:") return editable;
    if (name == "titleCard:") {
        KXCard* card = owner ? owner->currentCard() : nullptr;
        // Index 0 is already the front of the stack, so there would be nothing to move.
        return editable && card && card->quorIndex() != 0;
    }
    // Actions not named above are available unless a sheet is up on one of the document's windows
    // or the document is closing.
    return basic;
}
