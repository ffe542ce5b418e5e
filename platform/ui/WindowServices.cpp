// The window's services beyond drawing and events: controller and delegate, the main window,
// levels, sheets, miniaturising, full screen, saved frames; and the application's share of them
// (the active state, hiding on deactivation, the Windows menu's list).
//
// Everything reaches the window manager through GTK's window calls: keep-above and keep-below
// for levels, transient modal dialogs for sheets, iconifying for miniaturising (the window
// manager's report is the truth: without one nothing iconifies), full screen on a monitor.
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Event.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace plat {

namespace {

struct ApplicationState {
    bool active = false;
    // Our windows that hold the toolkit's focus now (at most one, but a focus-out may come after
    // the next window's focus-in).
    std::vector<Window*> focused;
    guint resignCheck = 0;
    Window* main = nullptr;
    Window* lastKey = nullptr;
    std::vector<Application::WindowsItem> items;
};

ApplicationState& app()
{
    static ApplicationState state;
    return state;
}

GtkWindow* gtkWindowOf(const Window* window)
{
    GtkWidget* widget = ui::toolkitWidgetOf(window);
    return widget ? GTK_WINDOW(widget) : nullptr;
}

void post(const char* name, Object* object) { NotificationCenter::defaultCenter().postNotificationName(name, object); }

// Every window lives in the list of all windows; held while the application tells them.
std::vector<Ref<Window>> heldWindows()
{
    std::vector<Ref<Window>> list;
    for (Window* w : Window::windows()) list.emplace_back(w);
    return list;
}

std::vector<Application::WindowsItem>::iterator itemOf(Window* window)
{
    auto& items = app().items;
    return std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.window == window; });
}

gboolean checkResign(gpointer);

} // namespace

// The services' access to the window's state and the toolkit's events for them.
struct WindowServicesToolkit {
    static void becomeActive()
    {
        ApplicationState& state = app();
        if (state.active) return;
        state.active = true;
        post(ApplicationDidBecomeActiveNotification, nullptr);
        for (const Ref<Window>& w : heldWindows())
            if (w->iconifiedOnDeactivation_) {
                w->iconifiedOnDeactivation_ = false;
                w->deminiaturize(nullptr);
            }
    }

    static void resignActive()
    {
        ApplicationState& state = app();
        if (!state.active) return;
        state.active = false;
        post(ApplicationDidResignActiveNotification, nullptr);
        for (const Ref<Window>& w : heldWindows())
            if (w->hidesOnDeactivate_ && w->visible_ && !w->miniaturized_ && !w->isOverlay()) {
                w->iconifiedOnDeactivation_ = true;
                w->miniaturize(nullptr);
            }
    }

    static gboolean stateEvent(GtkWidget*, GdkEventWindowState* event, gpointer data)
    {
        if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
        Ref<Window> w(static_cast<Window*>(data));
        bool iconified = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
        if (iconified == w->miniaturized_) return FALSE;
        w->miniaturized_ = iconified;
        if (iconified) {
            post(WindowDidMiniaturizeNotification, w.get());
        } else {
            // Brought back by the user: it no longer waits for the application's activation.
            w->iconifiedOnDeactivation_ = false;
            if (w->delegate_) w->delegate_->windowDidDeminiaturize(w.get());
            post(WindowDidDeminiaturizeNotification, w.get());
        }
        return FALSE;
    }

    static void forget(Window* w)
    {
        ApplicationState& state = app();
        if (std::find(state.focused.begin(), state.focused.end(), w) != state.focused.end())
            ui::windowFocusChanged(w, false);
        if (state.main == w) state.main = nullptr;
        if (state.lastKey == w) state.lastKey = nullptr;
        std::erase_if(state.items, [&](const auto& item) { return item.window == w; });
        if (w->sheetParent_ && w->sheetParent_->sheet_.get() == w) w->sheetParent_->sheet_ = nullptr;
        if (w->sheet_) w->sheet_->sheetParent_ = nullptr;
    }

    static void applySizeHints(Window* w)
    {
        GtkWindow* gw = gtkWindowOf(w);
        if (!gw) return;
        // The hints bind the content area; our sizes are the frame's.
        Size decorations = w->frameRectForContent(Rect()).size;
        // The toolkit window holds the menu bar: its sizes include it.
        decorations.height -= w->menuBarHeight();
        auto side = [](double v, double less) { return int(std::clamp(std::round(v - less), 0.0, Window::MaxSide)); };
        GdkGeometry geometry {};
        geometry.min_width = side(w->minSize_.width, decorations.width);
        geometry.min_height = side(w->minSize_.height, decorations.height);
        geometry.max_width = std::max(geometry.min_width, side(w->maxSize_.width, decorations.width));
        geometry.max_height = std::max(geometry.min_height, side(w->maxSize_.height, decorations.height));
        gtk_window_set_geometry_hints(gw, nullptr, &geometry, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
};

namespace {

gboolean checkResign(gpointer)
{
    ApplicationState& state = app();
    state.resignCheck = 0;
    if (state.focused.empty()) WindowServicesToolkit::resignActive();
    return G_SOURCE_REMOVE;
}

} // namespace

// MARK: What the window tells the services

namespace ui {

void windowFocusChanged(Window* window, bool in)
{
    ApplicationState& state = app();
    std::erase(state.focused, window);
    if (in) {
        state.focused.push_back(window);
        WindowServicesToolkit::becomeActive();
        return;
    }
    // The focus-in of another window of ours may be queued behind this focus-out: decide once
    // the toolkit has handled what it has (an idle turn comes after its events).
    if (state.focused.empty() && !state.resignCheck)
        state.resignCheck = g_idle_add_full(G_PRIORITY_LOW, checkResign, nullptr, nullptr);
}

void windowBecameKey(Window* window)
{
    app().lastKey = window;
    if (window->canBecomeMainWindow()) window->makeMainWindow();
}

void windowOrderedIn(Window* window)
{
    if (!window->isExcludedFromWindowsMenu() && itemOf(window) == app().items.end())
        Application::addWindowsItem(window, window->title(), false);
}

void windowOrderedOut(Window* window)
{
    if (app().main == window) app().main = nullptr;
    // The toolkit tells an unmapped window of no focus loss: it has none now.
    windowFocusChanged(window, false);
}

void windowClosed(Window* window) { Application::removeWindowsItem(window); }

void windowTitleChanged(Window* window)
{
    auto it = itemOf(window);
    if (it != app().items.end() && !it->isFilename) it->title = window->title();
}

void windowFreed(Window* window) { WindowServicesToolkit::forget(window); }

void connectWindowServices(Window* window, GtkWidget* widget)
{
    g_signal_connect(widget, "window-state-event", G_CALLBACK(WindowServicesToolkit::stateEvent), window);
}

} // namespace ui

// MARK: The application

bool Application::isActive() { return app().active; }

void Application::activateIgnoringOtherApps(bool)
{
    if (!toolkitIsRunning()) return;
    Window* target = app().lastKey;
    if (!target || !target->isVisible()) {
        target = nullptr;
        for (Window* w : Window::windows())
            if (w->isVisible() && !w->isOverlay()) {
                target = w;
                break;
            }
    }
    if (GtkWindow* gw = gtkWindowOf(target)) gtk_window_present(gw);
}

void Application::addWindowsItem(Window* window, const std::string& title, bool isFilename)
{
    if (!window) return;
    auto it = itemOf(window);
    if (it != app().items.end()) {
        it->title = title;
        it->isFilename = isFilename;
        return;
    }
    app().items.push_back(WindowsItem { window, title, isFilename });
}

void Application::changeWindowsItem(Window* window, const std::string& title, bool isFilename)
{
    addWindowsItem(window, title, isFilename);
}

void Application::removeWindowsItem(Window* window)
{
    std::erase_if(app().items, [&](const auto& item) { return item.window == window; });
}

std::vector<Application::WindowsItem> Application::windowsItems() { return app().items; }

// MARK: Controller, delegate, main window

void Window::setWindowController(WindowController* controller)
{
    controller_ = controller;
    setNextResponder(controller);
}

void Window::performClose(Object*)
{
    if (delegate_ && !delegate_->windowShouldClose(this)) return;
    close();
}

bool Window::canBecomeMainWindow() const { return canBecomeKeyWindow(); }

void Window::makeMainWindow()
{
    if (!canBecomeMainWindow() || app().main == this) return;
    Ref<Window> keep(this);
    app().main = this;
    if (delegate_) delegate_->windowDidBecomeMain(this);
    post(WindowDidBecomeMainNotification, this);
}

bool Window::isMainWindow() const { return app().main == this; }

Window* Window::mainWindow() { return app().main; }

void Window::mouseDown(Event* event)
{
    GtkWindow* gw = gtkWindowOf(this);
    if (!movableByBackground_ || !movable_ || !gw || !event || event->type() != EventType::LeftMouseDown) {
        Responder::mouseDown(event);
        return;
    }
    int x, y, w, h;
    ui::rectToToolkit(Rect(convertBaseToScreen(event->locationInWindow()), Size()), x, y, w, h);
    gtk_window_begin_move_drag(gw, 1, x, y, guint32(std::llround(event->timestamp() * 1000)));
}

// MARK: Levels, opacity, sizes

void Window::setLevel(int level)
{
    level_ = level;
    if (GtkWindow* gw = gtkWindowOf(this)) {
        gtk_window_set_keep_above(gw, level > WindowLevel::Normal);
        gtk_window_set_keep_below(gw, level < WindowLevel::Normal);
    }
}

void Window::setAlphaValue(double alpha)
{
    alpha_ = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    if (GtkWidget* widget = ui::toolkitWidgetOf(this)) gtk_widget_set_opacity(widget, alpha_);
}

void Window::setMinSize(Size size)
{
    minSize_ = Size(std::isfinite(size.width) ? std::clamp(size.width, 0.0, MaxSide) : 0,
        std::isfinite(size.height) ? std::clamp(size.height, 0.0, MaxSide) : 0);
    WindowServicesToolkit::applySizeHints(this);
}

void Window::setMaxSize(Size size)
{
    maxSize_ = Size(std::isfinite(size.width) ? std::clamp(size.width, 0.0, MaxSide) : MaxSide,
        std::isfinite(size.height) ? std::clamp(size.height, 0.0, MaxSide) : MaxSide);
    WindowServicesToolkit::applySizeHints(this);
}

void Window::setContentMinSize(Size size) { setMinSize(frameRectForContent(Rect { {}, size }).size); }

bool Window::isExcludedFromWindowsMenu() const
{
    return excludedFromWindowsMenu_ ? *excludedFromWindowsMenu_ : !(styleMask() & WindowStyle::Titled);
}

// MARK: Miniaturising

void Window::miniaturize(Object*)
{
    GtkWindow* gw = gtkWindowOf(this);
    if (!gw || miniaturized_) return;
    Ref<Window> keep(this);
    if (delegate_) delegate_->windowWillMiniaturize(this);
    post(WindowWillMiniaturizeNotification, this);
    gtk_window_iconify(gw);
    gdk_display_flush(gdk_display_get_default());
}

void Window::performMiniaturize(Object* sender)
{
    if (styleMask_ & WindowStyle::Miniaturizable) miniaturize(sender);
}

bool Window::validateUserInterfaceItem(const Sel& action)
{
    static const Sel close("performClose:"), minimize("performMiniaturize:");
    if (action == close) return styleMask_ & WindowStyle::Closable;
    if (action == minimize) return styleMask_ & WindowStyle::Miniaturizable;
    return Responder::validateUserInterfaceItem(action);
}

void Window::deminiaturize(Object*)
{
    GtkWindow* gw = gtkWindowOf(this);
    if (!gw) return;
    iconifiedOnDeactivation_ = false;
    gtk_window_deiconify(gw);
    gdk_display_flush(gdk_display_get_default());
}

// MARK: Full screen

void Window::enterFullScreenOnScreen(Screen* screen)
{
    // A screen whose monitor has gone since (the list is made again at every change) is no
    // monitor to ask for: the window's own screen, else the main one, takes its place.
    Ref<Screen> target;
    for (const Ref<Screen>& listed : Screen::screens())
        if (listed.get() == screen) target = listed;
    if (!target) target = this->screen();
    if (!target) target = Screen::mainScreen();
    GtkWindow* gw = gtkWindowOf(this);
    if (!target || !gw) return;
    if (!fullScreen_) frameBeforeFullScreen_ = frame_;
    fullScreen_ = true;
    // Full screen shows no menu bar.
    ui::updateMenuBar(this);
    // The window manager takes the decorations away: the frame is the content, the monitor's
    // rectangle, asked here first so that its report of the same geometry counts as ours.
    Rect content = contentRectForFrame(frame_);
    extents_ = FrameExtents {};
    frame_ = content;
    setFrame(target->frame(), true);
    gtk_window_fullscreen_on_monitor(gw, gtk_window_get_screen(gw), target->monitorIndex());
    gdk_display_flush(gdk_display_get_default());
}

void Window::exitFullScreen()
{
    GtkWindow* gw = gtkWindowOf(this);
    if (!fullScreen_ || !gw) return;
    fullScreen_ = false;
    gtk_window_unfullscreen(gw);
    ui::updateMenuBar(this);
    Rect content = contentRectForFrame(frame_);
    extents_ = ui::isBorderlessStyle(styleMask_) ? FrameExtents {} : titledFrameExtents();
    frame_ = frameRectForContent(content);
    setFrame(frameBeforeFullScreen_, true);
}

// MARK: Sheets

void Window::beginSheet(Window* sheet, std::function<void(long)> completion)
{
    if (!sheet || sheet == this || sheet_ || sheet->sheetParent_) return;
    Ref<Window> keep(this);
    sheet_ = sheet;
    sheet->sheetParent_ = this;
    sheetCompletion_ = std::move(completion);
    if (delegate_) delegate_->windowWillBeginSheet(this);
    post(WindowWillBeginSheetNotification, this);
    if (GtkWindow* gs = gtkWindowOf(sheet)) {
        // A dialog that the window manager keeps over its parent, and that takes the
        // application's input while it is up.
        gtk_window_set_type_hint(gs, GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_transient_for(gs, gtkWindowOf(this));
        gtk_window_set_modal(gs, TRUE);
    }
    // Centred on the parent's content, its top edge at the content's top edge.
    Rect content = contentRectForFrame(frame_);
    Rect f = sheet->frame();
    sheet->setFrameOrigin(
        Point(std::round(content.minX() + (content.size.width - f.size.width) / 2), content.maxY() - f.size.height));
    sheet->makeKeyAndOrderFront();
}

void Window::endSheet(Window* sheet, long returnCode)
{
    if (!sheet || sheet_.get() != sheet) return;
    Ref<Window> keep(this);
    Ref<Window> keepSheet(sheet);
    sheet->orderOut();
    if (GtkWindow* gs = gtkWindowOf(sheet)) {
        gtk_window_set_modal(gs, FALSE);
        gtk_window_set_transient_for(gs, nullptr);
    }
    sheet->sheetParent_ = nullptr;
    sheet_ = nullptr;
    auto completion = std::move(sheetCompletion_);
    sheetCompletion_ = nullptr;
    // Told before the completion runs, which may begin the next sheet.
    if (delegate_) delegate_->windowDidEndSheet(this);
    post(WindowDidEndSheetNotification, this);
    if (completion) completion(returnCode);
}

// MARK: Saved frames

std::string Window::stringWithSavedFrame() const
{
    Rect f = frame();
    Ref<Screen> s = screen();
    if (!s) s = Screen::mainScreen();
    Rect v = s ? s->visibleFrame() : Rect();
    std::ostringstream out;
    for (double n :
        { f.origin.x, f.origin.y, f.size.width, f.size.height, v.origin.x, v.origin.y, v.size.width, v.size.height })
        out << std::llround(n) << ' ';
    std::string text = out.str();
    text.pop_back();
    return text;
}

bool Window::setFrameFromString(const std::string& string)
{
    // Four numbers (the frame) or eight (the frame, then the visible frame of the screen it was
    // saved on); anything else, a non-finite number or a negative size leaves the window as it is.
    std::istringstream in(string);
    std::vector<double> numbers;
    std::string word;
    while (in >> word) {
        errno = 0;
        char* end = nullptr;
        double v = std::strtod(word.c_str(), &end);
        if (end != word.c_str() + word.size() || errno == ERANGE || !std::isfinite(v)) return false;
        numbers.push_back(v);
    }
    if (numbers.size() != 4 && numbers.size() != 8) return false;
    if (numbers[2] < 0 || numbers[3] < 0) return false;
    setFrame(Rect(numbers[0], numbers[1], numbers[2], numbers[3]), true);
    return true;
}

namespace {
std::string savedFrameKey(const std::string& name) { return "NSWindow Frame " + name; }
} // namespace

bool Window::setFrameUsingName(const std::string& name)
{
    if (name.empty()) return false;
    std::string saved = UserDefaults::standardUserDefaults()->stringForKey(savedFrameKey(name));
    return !saved.empty() && setFrameFromString(saved);
}

void Window::saveFrameUsingName(const std::string& name) const
{
    if (name.empty()) return;
    UserDefaults::standardUserDefaults()->setStringForKey(stringWithSavedFrame(), savedFrameKey(name));
}

} // namespace plat
