#include "deckcore/player/KXMainWindowController.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXHomeStack.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXMainWindowController, "KXMainWindowController", [](plat::Class& c) {
    c.method("titleCard:", &KXMainWindowController::titleCard);
    c.method("runMakeEveryCardNextCardExtra:", &KXMainWindowController::runMakeEveryCardNextCardExtra);
    c.method("toggleContinuousSpellChecking:", &KXMainWindowController::toggleContinuousSpellChecking);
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
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Whether [origin, origin + length] of the frame lies within the visible one, with a tolerance
// of 0.0005 times the larger of the extents compared (an extent of 0 counts as 1).
bool within(double low, double high, double visibleLow, double visibleHigh)
{
    auto tolerance = [](double a, double b) {
        double extent = std::max(std::fabs(a), std::fabs(b));
        return 0.0005 * (extent == 0 ? 1 : extent);
    };
    return low >= visibleLow - tolerance(low, visibleLow) && high <= visibleHigh + tolerance(high, visibleHigh);
}

} // namespace

KXMainWindowController::KXMainWindowController() = default;

KXMainWindowController::~KXMainWindowController()
{
    center().removeObserver(this);
    if (stackObserver_) stackObserver_->invalidate();
    if (plat::Window* w = isWindowLoaded() ? window() : nullptr)
        if (w->delegate() == this) w->setDelegate(nullptr);
}

// MARK: Document and stack

KXDocument* KXMainWindowController::quorDocument() const { return plat::objectCast<KXDocument>(document()); }

void KXMainWindowController::setDocument(plat::Document* document)
{
    KXDocument* old = quorDocument();
    if (document == plat::WindowController::document()) return;
    if (old) {
        forgetDocument(old);
        detachFromStack();
        // The document stops naming a controller that no longer belongs to it.
        if (old->mainWindowController() == this) old->setMainWindowController(nullptr);
    }
    plat::WindowController::setDocument(document);
    if (KXDocument* now = quorDocument()) {
        observeDocument(now);
        attachToStackAndUpdateView();
        stackDidChangeAttributes(nullptr);
    }
}

void KXMainWindowController::observeDocument(KXDocument* document)
{
    center().addObserver(
        this, [this](const plat::Notification&) { detachFromStack(); }, KXDocumentWillChangeCurrentStack, document);
    center().addObserver(
        this, [this](const plat::Notification&) { attachToStackAndUpdateView(); }, KXDocumentDidChangeCurrentStack,
        document);
}

void KXMainWindowController::forgetDocument(KXDocument* document)
{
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

void KXMainWindowController::attachToStack()
{
    detachFromStack();
    KXStack* stack = currentActiveStack();
    if (!stack) return;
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

void KXMainWindowController::stackDidChangeAttributes(plat::Object*)
{
    KXStack* stack = currentActiveStack();
    plat::View* container = cardViewContainer();
    if (!stack || !container) return;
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
    willBindToModelOnLoad();
    bindToModelOnLoad();
    didBindToModelOnLoad();
}

void KXMainWindowController::willBindToModelOnLoad()
{
    if (plat::Window* w = window()) center().postNotificationName(KXDocumentWindowDidLoadNotification, w);
    if (!observingModalWindows_) {
        observingModalWindows_ = true;
        center().addObserver(
            this, [this](const plat::Notification& n) { willRunModalWindow(&n); }, KXWillRunModalWindowNotification);
        center().addObserver(
            this, [this](const plat::Notification& n) { didEndModalWindow(&n); }, KXDidEndModalWindowNotification);
    }
    stackDidChangeAttributes(nullptr);
}

void KXMainWindowController::didBindToModelOnLoad() { activateOnLoad(); }

void KXMainWindowController::activateOnLoad()
{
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
    if (owner && !owner->filePath().empty()) {
        KXHomeStack* homes = KXSharedHomeStack();
        const std::string home = homes ? homes->homeStackPath() : std::string();
        if (!home.empty() && owner->filePath() == home && lastPathComponent(home) == displayName)
            name = deletingExtension(displayName);
    }
    const int64_t flags = plat::UserDefaults::standardUserDefaults()->integerForKey(KXStackTitleKey);
    if ((flags & 3) == 0) return name;
    KXCard* card = activeCard();
    KXStack* stack = currentActiveStack();
    const std::string title = card ? card->quorTitle() : std::string();
    const std::string number = std::to_string(card ? card->quorIndex() + 1 : 0);
    if ((flags & 3) == 3) {
        const std::string count = std::to_string(stack ? stack->quorCount() : 0);
        return fillFormat(mainString("%@ - %@ (%u of %u)"), { name, title, number, count });
    }
    if (flags & 1) return fillFormat(mainString("%@ - Card %u"), { name, number });
    return fillFormat(mainString("%@ - %@"), { name, title });
}

void KXMainWindowController::synchronizeWindowTitleWithDocumentName()
{
    if (!activeCard()) return;
    KXDocument* owner = quorDocument();
    if (plat::Window* w = isWindowLoaded() ? window() : nullptr)
        w->setTitle(windowTitleForDocumentDisplayName(owner ? owner->displayName() : std::string()));
    center().postNotificationName(KXDocumentTitleHasChangedNotification, currentActiveStack());
}

// MARK: Window frames

plat::Size KXMainWindowController::mainWindowMinCardAreaSize() const
{
    return bottomToolbarVisible_ ? plat::Size { 640, 100 } : plat::Size { 150, 100 };
}

plat::Rect KXMainWindowController::constrainSizeOfWindowFrameForScreen(
    plat::Rect frame, const plat::Screen* screen) const
{
    plat::Ref<plat::Screen> fallback;
    if (!screen) {
        fallback = plat::Screen::mainScreen();
        screen = fallback.get();
    }
    if (!screen) return frame;
    const plat::Rect visible = screen->visibleFrame();
    plat::Size minimum { 0, 0 }, maximum { plat::Window::MaxSide, plat::Window::MaxSide };
    if (plat::Window* w = const_cast<KXMainWindowController*>(this)->isWindowLoaded()
            ? const_cast<KXMainWindowController*>(this)->window()
            : nullptr) {
        minimum = w->minSize();
        maximum = w->maxSize();
    }
    plat::Rect r = frame;
    r.size.height
        = std::min(std::max(std::min(frame.size.height, visible.size.height), minimum.height), maximum.height);
    r.size.width = std::min(std::max(std::min(frame.size.width, visible.size.width), minimum.width), maximum.width);
    const bool inside = within(r.minX(), r.maxX(), visible.minX(), visible.maxX())
        && within(r.minY(), r.maxY(), visible.minY(), visible.maxY());
    if (!inside) {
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
        size.width = std::max(size.width, cardSize.width);
        size.height = std::max(size.height, cardSize.height);
    }
    plat::Window* w = const_cast<KXMainWindowController*>(this)->isWindowLoaded()
        ? const_cast<KXMainWindowController*>(this)->window()
        : nullptr;
    // The room the window's other content takes beside the card's container.
    if (plat::View* container = cardViewContainer(); container && w) {
        plat::View* outer = container->superview() ? container->superview() : container;
        const plat::Point corner = outer->convertPointToView(outer->bounds().origin, nullptr);
        size.width += corner.x;
        size.height += corner.y;
    }
    return w ? w->frameRectForContent(plat::Rect { {}, size }).size : size;
}

plat::Rect KXMainWindowController::windowWillUseStandardFrame(plat::Window* window, plat::Rect)
{
    if (!window) return {};
    const plat::Rect current = window->frame();
    plat::Rect r;
    r.size = windowFrameSizeAdjustedToCurrentContent();
    r.origin = { current.origin.x, current.origin.y + current.size.height - r.size.height };
    plat::Ref<plat::Screen> screen = window->screen();
    if (!screen) screen = plat::Screen::mainScreen();
    r = constrainSizeOfWindowFrameForScreen(r, screen.get());
    if (screen) {
        const plat::Rect visible = screen->visibleFrame();
        if (r.origin.x < visible.minX()) r.origin.x = visible.minX();
        if (r.origin.y < visible.minY()) r.origin.y = visible.minY();
        if (r.maxX() > visible.maxX()) r.origin.x -= r.maxX() - visible.maxX();
        if (r.maxY() > visible.maxY()) r.origin.y -= r.maxY() - visible.maxY();
    }
    r.origin = { std::round(r.origin.x), std::round(r.origin.y) };
    return r;
}

void KXMainWindowController::updateContentMinSizeForWindow(plat::Size size, plat::Window* window, bool animated)
{
    if (!window) return;
    window->setContentMinSize(size);
    const plat::Size minimum = window->minSize();
    plat::Rect frame = window->frame();
    if (frame.size.width < minimum.width) frame.size.width = minimum.width;
    if (frame.size.height < minimum.height) {
        frame.origin.y -= minimum.height - frame.size.height;
        frame.size.height = minimum.height;
    }
    window->setFrame(frame, animated);
}

// MARK: Window delegate

void KXMainWindowController::windowDidResize(plat::Window* window)
{
    KXDocument* owner = quorDocument();
    if (!window || !activeCard() || !owner || owner->filePath().empty()) return;
    const std::string frame = window->stringWithSavedFrame();
    if (frame.empty()) return;
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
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
    center().postNotificationName(KXDocumentWindowDidBecomeMainNotification, window);
}

void KXMainWindowController::windowWillClose(plat::Window* window)
{
    plat::DocumentController* controller = plat::DocumentController::sharedDocumentController();
    const auto& documents = controller ? controller->documents() : std::vector<plat::Ref<plat::Document>> {};
    const bool last = documents.empty() || (documents.size() == 1 && documents.front().get() == document());
    if (last) center().postNotificationName(KXLastDocumentWindowWillCloseNotification, window);
}

// The go-home key equivalent of the main menu moves aside while a sheet or modal window is up;
// there is no main menu before the application shell, so nothing to change yet.
void KXMainWindowController::windowWillBeginSheet(plat::Window*) { }
void KXMainWindowController::windowDidEndSheet(plat::Window*) { }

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
    if (alert->runModal() != KXAlert::FirstButtonReturn) return;
    KXDocument* owner = quorDocument();
    plat::Ref<KXCard> card(owner ? owner->currentCard() : nullptr);
    if (!card) return;
    card->moveToQuorBegin();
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
    plat::WeakRef<KXDocument> weakOwner(owner);
    plat::Window* sheetOn = nullptr;
    if (auto* current = owner->currentWindowController())
        sheetOn = current->isWindowLoaded() ? current->window() : nullptr;
    alert->beginSheetModalForWindow(sheetOn, [weakOwner](KXAlert&, int code) {
        plat::Ref<KXDocument> document = weakOwner.lock();
        if (code != KXAlert::FirstButtonReturn || !document) return;
        KXStack* stack = document->existingStack();
        if (!stack) return;
        for (size_t i = 0; i < stack->quorCount(); ++i)
            if (auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(i)))
                if (KXActor* actor = card->actor())
                    actor->addQuorActionForEvent(plat::make<KXNextCardAction>().get(), KXActionEvent::click());
    });
}

void KXMainWindowController::toggleContinuousSpellChecking(plat::Object*)
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    defaults->setIntegerForKey(
        defaults->boolForKey(KXTextViewContinuousSpellCheckingKey) ? 0 : 1, KXTextViewContinuousSpellCheckingKey);
    center().postNotificationName(KXTextViewContinuousSpellCheckingNotification);
}

bool KXMainWindowController::validateUserInterfaceItem(const plat::Sel& action)
{
    KXDocument* owner = quorDocument();
    bool modalSession = false;
    if (owner)
        for (const auto& controller : owner->windowControllers())
            if (auto* main = plat::objectCast<KXMainWindowController>(controller.get()); main && main->isSheetRunning())
                modalSession = true;
    const bool basic = !isSheetRunning() && !isClosingDocument() && !modalSession;
    const std::string& name = action.name();
    const bool editable = owner && !owner->isStackProtected() && !owner->isInPresentationMode();
    if (name == "toggleContinuousSpellChecking:") return true;
    if (name == "runMakeEveryCardNextCardExtra:") return editable;
    if (name == "titleCard:") {
        KXCard* card = owner ? owner->currentCard() : nullptr;
        return editable && card && card->quorIndex() != 0;
    }
    return basic;
}
