/*
 * Decides whether the desktop cover is wanted, gives its renderer the right graphics and keeps its
 * window directly behind the application's own. Notifications about activation, screens and UI
 * settings drive it. Most lead to validateAndDisplayOnScreen, which either deactivates or
 * activates; activation refreshes the graphics, sets the active flag and then orders the windows.
 * That flag gates the ordering, so a click on the cover has no effect while it is inactive. The
 * decision and the choice of graphics test the same presentation state and must be changed
 * together.
 */
#include "deckcore/player/KXBackgroundWindowController.h"

#include "deckcore/document/EXDocumentController.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXApplicationServices.h"
#include "deckcore/player/KXBackgroundRendererView.h"
#include "deckcore/player/KXBackgroundViewRenderer.h"
#include "deckcore/player/KXBackgroundWindow.h"
#include "deckcore/player/KXUI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXBackgroundWindowController, "KXBackgroundWindowController")

namespace {

// Null when the shared document controller is of another class or has no current document; the
// callers accept both.
KXDocument* currentDocument()
{
    auto* controller = plat::objectCast<EXDocumentController>(plat::DocumentController::sharedDocumentController());
    return controller ? plat::objectCast<KXDocument>(controller->currentDocument()) : nullptr;
}

bool isPresenting(KXDocument* document)
{
    return document && (document->isInPresentationMode() || document->isInPurePlayerMode());
}

bool documentSettingsActive()
{
    KXApplicationServices* controller = KXApplicationServices::shared();
    return controller && controller->areDocumentSpecificPresentationSettingsActive();
}

} // namespace

KXBackgroundWindowController* KXBackgroundWindowController::backgroundWindowController()
{
    // Decided once, whatever the thread (a function's static): only a program whose document
    // controller is the application controller has a cover.
    static KXBackgroundWindowController* shared
        = KXApplicationServices::shared() ? plat::adopt(new KXBackgroundWindowController()).leak() : nullptr;
    return shared;
}

KXBackgroundWindowController::KXBackgroundWindowController()
{
    plat::Ref<plat::Screen> main = plat::Screen::mainScreen();
    plat::Rect frame = main ? main->frame() : plat::Rect();
    // A one by one window stands in until a usable screen is reported, so the window is never made
    // with an empty or infinite frame.
    if (!KXBackgroundWindow::isUsableScreenFrame(frame)) frame = plat::Rect(0, 0, 1, 1);
    plat::Ref<KXBackgroundWindow> window = KXBackgroundWindow::create(frame);
    auto view = KXBackgroundRendererView::initWithFrame(plat::Rect(plat::Point(), frame.size));
    // The view keeps the renderer while the renderer refers to the view weakly, so the two form no
    // ownership cycle.
    renderer_ = plat::make<KXBackgroundViewRenderer>(view.get());
    renderer_->setDelegate(this);
    view->setBackgroundRenderer(renderer_.get());
    // Creation fails when the toolkit is not running. The controller then has a renderer but no
    // window, which is why the other methods test backgroundWindow() for null.
    if (window) {
        window->setBackgroundColor(plat::Color::black());
        window->setOpaque(true);
        window->setHasShadow(false);
        // Closing must not release the window, because the controller goes on using it.
        window->setReleasedWhenClosed(false);
        window->setContentView(view.get());
        window->setDelegate(this);
        // The cover shows on every Space, so switching Spaces does not uncover the desktop.
        window->setCollectionBehavior(plat::WindowCollectionBehavior::CanJoinAllSpaces);
        setWindow(window.get());
    }
    subscribeToNotifications();
}

KXBackgroundWindowController::~KXBackgroundWindowController()
{
    // The observer blocks capture a bare pointer to this controller, so they must be gone before
    // it is. The window and the renderer can outlive it too, hence the cleared delegates.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (plat::Window* w = backgroundWindow()) w->setDelegate(nullptr);
    if (renderer_) renderer_->setDelegate(nullptr);
}

KXBackgroundWindow* KXBackgroundWindowController::backgroundWindow() const
{
    // Tests for a loaded window first, because asking a controller for its window may make one.
    // The cast is needed as window() is not const.
    return isWindowLoaded()
        ? plat::objectCast<KXBackgroundWindow>(const_cast<KXBackgroundWindowController*>(this)->window())
        : nullptr;
}

void KXBackgroundWindowController::subscribeToNotifications()
{
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    center.addObserver(
        this, [this](const plat::Notification& n) { applicationWillResignActive(n); },
        plat::ApplicationDidResignActiveNotification);
    center.addObserver(
        this, [this](const plat::Notification& n) { applicationDidBecomeActive(n); },
        plat::ApplicationDidBecomeActiveNotification);
    center.addObserver(
        this, [this](const plat::Notification& n) { screenParametersDidChange(n); },
        plat::ApplicationDidChangeScreenParametersNotification);
    // The mode and the settings notices share one name: one registration hears both.
    KXUI* ui = KXUI::sharedUI();
    center.addObserver(
        this, [this](const plat::Notification& n) { UIModeSettingsDidChangeNotification(n); },
        KXUIModeDidChangeNotification, ui);
    center.addObserver(
        this, [this](const plat::Notification& n) { UIModeSettingsDidChangeNotification(n); },
        KXUICoverDesktopBackgroundDidChangeNotification, ui);
}

void KXBackgroundWindowController::applicationWillResignActive(const plat::Notification&) { deactivate(); }

void KXBackgroundWindowController::applicationDidBecomeActive(const plat::Notification&)
{
    // After the event that activated us, so our windows are in place first; the cover is shown
    // and drawn again, as it was ordered out while another program was in front.
    plat::Ref<KXBackgroundWindowController> keep(this);
    plat::RunLoop::main()->performBlock([keep] { keep->validateAndDisplay(true); });
}

void KXBackgroundWindowController::screenParametersDidChange(const plat::Notification&)
{
    KXBackgroundWindow* window = backgroundWindow();
    if (!window) return;
    plat::Ref<plat::Screen> screen = window->screen();
    // A window that is on no screen, for instance after its display was unplugged, falls back to
    // the main one.
    if (!screen) screen = plat::Screen::mainScreen();
    if (!screen || !KXBackgroundWindow::isUsableScreenFrame(screen->frame())) {
        // No screen left to cover.
        if (window->isVisible()) window->orderOut();
        return;
    }
    // The empty rectangle is only a placeholder: the constraint ignores the proposal and answers
    // the screen's frame. A hidden window is resized without being drawn or ordered in.
    window->setFrameDisplay(window->constrainFrameRectToScreen(plat::Rect(), screen.get()), window->isVisible());
}

void KXBackgroundWindowController::UIModeSettingsDidChangeNotification(const plat::Notification& notification)
{
    // Only new cover graphics need a redraw; for a mode change it is enough to decide again
    // whether the cover shows.
    validateAndDisplay(notification.name() == KXUICoverDesktopBackgroundDidChangeNotification);
}

// A presentation never falls through to the UI setting. With the setting on but document settings
// inactive, the answer while presenting is still no.
bool KXBackgroundWindowController::shouldBeActive()
{
    KXDocument* document = currentDocument();
    if (isPresenting(document)) {
        if (!documentSettingsActive()) return false;
        KXStack* stack = document->existingStack();
        return stack && stack->isPresentationCoveringDesktopMode() && stack->backgroundGraphics();
    }
    const plat::Value enabled = KXUI::sharedUI()->settingsForKey(KXUIModeIsCoverDesktopEnabled);
    // A missing or non-numeric setting counts as off.
    return enabled.isNumber() && enabled.asBool();
}

// Follows the same split as shouldBeActive, so the cover shows the graphics of the source that
// asked for it. A presenting document without a stack clears the renderer's graphics.
void KXBackgroundWindowController::verifyBackgroundRendererState()
{
    plat::Ref<KXGraphics> graphics;
    KXDocument* document = currentDocument();
    if (documentSettingsActive() && isPresenting(document)) {
        KXStack* stack = document->existingStack();
        graphics = stack ? stack->backgroundGraphics() : nullptr;
    } else {
        // A new value at each request: the renderer takes it each time.
        graphics = KXUI::sharedUI()->backgroundGraphics();
    }
    // Compares identity, not content: an equal but distinct object is still passed on.
    if (graphics.get() != renderer_->backgroundGraphics()) renderer_->setBackgroundGraphics(graphics.get());
}

void KXBackgroundWindowController::activate()
{
    // Returns without hiding a cover that is already up; validateAndDisplayOnScreen is the path
    // that also takes it down.
    if (!shouldBeActive()) return;
    verifyBackgroundRendererState();
    // Must be set before the ordering, which returns at once while the controller is inactive.
    active_ = true;
    updateWindowsOrder();
}

void KXBackgroundWindowController::deactivate()
{
    // Cleared even when there is no window, so a later ordering request cannot bring the cover
    // back.
    active_ = false;
    KXBackgroundWindow* window = backgroundWindow();
    if (window && window->isVisible()) window->orderOut();
}

void KXBackgroundWindowController::updateWindowsOrder()
{
    // The second flag stops a nested request, made while windows are being moved, from starting
    // another pass over them.
    if (!active_ || updateWindowsOrderInProcess_) return;
    updateWindowsOrderInProcess_ = true;
    const std::vector<plat::Window*> windows = applicationWindowsInOrder();
    plat::Window* previous = nullptr;
    for (plat::Window* window : windows) {
        // The first window goes to the front and each later one directly below its predecessor.
        // For A, B and the cover, that gives A in front, B below A and the cover below B. With no
        // windows of ours on screen, the cover itself is the first and is ordered front.
        if (!previous)
            window->orderFront();
        else
            window->orderWindow(plat::WindowOrderingMode::Below, previous->windowNumber());
        previous = window;
    }
    updateWindowsOrderInProcess_ = false;
}

std::vector<plat::Window*> KXBackgroundWindowController::applicationWindows()
{
    std::vector<plat::Window*> windows;
    auto add = [&](plat::Window* window) {
        // The cover is left out because applicationWindowsInOrder appends it last. The search
        // keeps a window shared by two controllers from being listed, and so ordered, twice.
        if (window && window != backgroundWindow()
            && std::find(windows.begin(), windows.end(), window) == windows.end())
            windows.push_back(window);
    };
    // No document of this system has a mode switcher: each contributes the windows of its
    // window controllers (only those already made: asking for the others would make them).
    for (const plat::Ref<plat::Document>& document : plat::DocumentController::sharedDocumentController()->documents())
        for (const plat::Ref<plat::WindowController>& controller : document->windowControllers())
            if (controller->isWindowLoaded()) add(controller->window());
    return windows;
}

std::vector<plat::Window*> KXBackgroundWindowController::applicationWindowsInOrder()
{
    const std::vector<plat::Window*> ours = applicationWindows();
    std::vector<plat::Window*> ordered;
    // The system's list supplies the order and ours the filter. If ours are 10 and 12 and the
    // system lists 12, 7, 10, the result is 12, 10 and then the cover. Windows of ours missing
    // from the system's list are skipped, so the ordering does not bring hidden ones up.
    for (long number : plat::Window::windowNumbers()) {
        auto found
            = std::find_if(ours.begin(), ours.end(), [number](plat::Window* w) { return w->windowNumber() == number; });
        if (found != ours.end()) ordered.push_back(*found);
    }
    // Appended even when it is not on screen yet, since the ordering pass is what first shows it.
    if (KXBackgroundWindow* window = backgroundWindow()) ordered.push_back(window);
    return ordered;
}

void KXBackgroundWindowController::validateAndDisplayOnScreen(bool redisplay, plat::Screen* screen)
{
    if (!shouldBeActive()) {
        deactivate();
        return;
    }
    KXBackgroundWindow* window = backgroundWindow();
    if (window && screen && KXBackgroundWindow::isUsableScreenFrame(screen->frame())) {
        const plat::Rect s = screen->frame();
        const plat::Rect current = window->frame();
        // Shrinks to the screen but never enlarges. For a window of 800 by 600 and a screen of
        // 1920 by 1080 at the origin, the proposed rectangle is 800 by 600 at (560, 240).
        const double width = std::min(current.size.width, s.size.width);
        const double height = std::min(current.size.height, s.size.height);
        window->setFrameDisplay(plat::Rect(s.origin.x + (s.size.width - width) / 2,
                                    s.origin.y + (s.size.height - height) / 2, width, height),
            true);
    }
    // Comes before the redraw request, so the view draws with the graphics just verified.
    activate();
    if (redisplay)
        if (plat::View* view = renderer_->backgroundView()) view->setNeedsDisplay(true);
}
