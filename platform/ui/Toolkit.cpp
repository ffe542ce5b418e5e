#include "platform/ui/Toolkit.h"

#include "platform/foundation/Applications.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopObserver.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Assert.h"
#include "platform/ui/Event.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace plat {

namespace {

std::atomic<bool> gInvalidated { false };
int gStarted = 0; // 0 not tried, 1 running, -1 no display

// AppKit's display observer runs after everything else of the pass that may invalidate.
constexpr int64_t kDisplayPassOrder = 2000000;

void displayPass()
{
    bool invalidated = gInvalidated.exchange(false, std::memory_order_acq_rel);
    // Held for the pass: a view's drawing may let go of another window.
    std::vector<Ref<Window>> windows;
    for (Window* window : Window::windows()) windows.emplace_back(window);
    for (const Ref<Window>& window : windows) {
        if (!window->isVisible()) continue;
        if (invalidated || window->viewsNeedDisplay()) window->displayIfNeeded();
    }
}

} // namespace

bool startToolkit()
{
    if (gStarted) return gStarted > 0;
    QUOR_ASSERT_MAIN_THREAD("startToolkit");
    // The toolkit's own GDK backend choice is kept; the X11 parts below check for it.
    gStarted = gtk_init_check(nullptr, nullptr) ? 1 : -1;
    if (gStarted < 0) return false;
    // GTK's sources live on the default GLib context, which the main run loop waits on in every
    // mode; the display pass is an observer of every common mode for the same reason.
    static Ref<RunLoopObserver> observer = make<RunLoopObserver>(RunLoopActivity::BeforeWaiting | RunLoopActivity::Exit,
        true, kDisplayPassOrder, [](RunLoopObserver*, uint32_t) { displayPass(); });
    RunLoop::main()->addObserver(observer.get(), CommonRunLoopModes);
    ui::screensChanged(false);
    // Applications started in front carry the event's time, so that the window manager lets the
    // new window take the focus. The toolkit's context is made on the main thread only; a launch
    // from another thread goes without it.
    setApplicationLaunchContextMaker([](std::uint32_t eventTime, bool inForeground) -> void* {
        if (!inForeground || !Thread::isMainThread() || !toolkitIsRunning()) return nullptr;
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return nullptr;
        GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
        gdk_app_launch_context_set_timestamp(context, eventTime ? eventTime : GDK_CURRENT_TIME);
        return context;
    });
    return true;
}

bool toolkitIsRunning() { return gStarted > 0; }

void synchronizeWithDisplay()
{
    if (!toolkitIsRunning()) return;
    gdk_display_sync(gdk_display_get_default());
}

namespace {
// Main thread only, as the beeps that consult it.
std::function<void()>& beepHandler()
{
    static std::function<void()> handler;
    return handler;
}
} // namespace

void beep()
{
    if (const std::function<void()>& handler = beepHandler()) {
        handler();
        return;
    }
    if (!toolkitIsRunning()) return;
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
}

void setBeepHandlerForTesting(std::function<void()> handler) { beepHandler() = std::move(handler); }

namespace ui {

std::mutex& invalidationLock()
{
    static std::mutex lock;
    return lock;
}

void noteInvalidation()
{
    gInvalidated.store(true, std::memory_order_release);
    RunLoop::main()->wakeUp();
}

bool rectIsUsable(const Rect& r)
{
    return finite(r.origin.x) && finite(r.origin.y) && finite(r.size.width) && finite(r.size.height);
}

uint64_t modifierFlagsFromToolkit(guint state)
{
    uint64_t flags = 0;
    if (state & GDK_SHIFT_MASK) flags |= EventModifier::Shift;
    if (state & GDK_LOCK_MASK) flags |= EventModifier::CapsLock;
    if (state & GDK_CONTROL_MASK) flags |= EventModifier::Control;
    if (state & GDK_MOD1_MASK) flags |= EventModifier::Option;
    if (state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK)) flags |= EventModifier::Command;
    return flags;
}

double eventTimestamp(guint32 time) { return time / 1000.0; }

} // namespace ui
} // namespace plat
