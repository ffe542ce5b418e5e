/*
 * Turns GDK's monitors into Screen objects and keeps them in one registry that the lookups read.
 * ui::screensChanged is the centre: it reads the monitors and their ICC profiles, replaces the
 * list, then posts notifications and tells the windows. Its first call with a running toolkit also
 * installs the signal handlers and X event filter that call it again on later changes, so the list
 * is empty until then. The coordinate conversions rely on the primary monitor's rectangle it
 * stores. A test list, while set, takes the place of the monitors in the lookups.
 */
#include "platform/ui/Screen.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/ScreenMetrics.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cstring>
#include <gdk/gdkx.h>
#include <map>
#include <utility>

namespace plat {

QUOR_DEFINE_CLASS(Screen, "NSScreen")

struct ScreenRegistry {
    // Primary monitor first. The list is replaced as a whole, so a screen someone holds lives on
    // with its old values.
    std::vector<Ref<Screen>> screens;
    std::map<uint32_t, Data> profiles; // by screen number: the profile bytes last read
    bool watching = false;
    Rect primary; // the first monitor in the toolkit's space
    // A test's list, in place of the monitors while it is set.
    std::optional<std::vector<Ref<Screen>>> testScreens;
    // Meaningful only while testScreens is set.
    ScreenMetricsProvider providerBeforeTest;
};

// Fills the private fields that Screen offers no setters for. Numbers count from 1 and monitor
// indexes from 0, so screen 2 is monitor 1.
struct ScreenBuilder {
    static Ref<Screen> make(uint32_t number, Rect frame, Rect visibleFrame, double refreshRate, Ref<ColorSpace> space)
    {
        auto screen = plat::make<Screen>();
        screen->number_ = number;
        screen->monitor_ = int(number) - 1;
        screen->frame_ = frame;
        screen->visibleFrame_ = visibleFrame;
        screen->refreshRate_ = refreshRate;
        screen->colorSpace_ = std::move(space);
        return screen;
    }
};

namespace {

ScreenRegistry& registry()
{
    static ScreenRegistry r;
    return r;
}

// A monitor's profile in the X ICC profile convention: "_ICC_PROFILE" for the first monitor,
// "_ICC_PROFILE_<n>" for the others, on the root window. Profiles larger than 16 MiB are not
// profiles anyone made for a monitor; they are ignored.
Data readProfile(GdkDisplay* display, int index)
{
    // The properties exist only on X11; elsewhere the empty answer leads to sRGB.
    if (!GDK_IS_X11_DISPLAY(display)) return {};
    std::string name = index == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(index);
    Display* x = gdk_x11_display_get_xdisplay(display);
    // True asks for an existing atom only: if no client ever made the name, no window can carry
    // the property.
    Atom atom = XInternAtom(x, name.c_str(), True);
    if (atom == None) return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    // XGetWindowProperty takes its length in 32-bit units, so 16 MiB is 4194304 of them.
    constexpr long kMaxLongs = (16 << 20) / 4;
    int status = XGetWindowProperty(
        x, DefaultRootWindow(x), atom, 0, kMaxLongs, False, AnyPropertyType, &type, &format, &count, &after, &bytes);
    Data data;
    // Bytes left over in `after` mean the property exceeds the limit, and a cut profile is
    // useless. With format 8, `count` is a number of bytes.
    if (status == Success && bytes && format == 8 && after == 0 && count > 0) data = Data(bytes, count);
    // Xlib allocated the buffer, so it is freed even when its contents were refused.
    if (bytes) XFree(bytes);
    return data;
}

// Only observes: every event goes on to GDK's own handling.
GdkFilterReturn rootFilter(GdkXEvent* xevent, GdkEvent*, gpointer)
{
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
    char* name = XGetAtomName(event->xproperty.display, event->xproperty.atom);
    // Comparing the 12 characters of the prefix matches the first monitor's property and the
    // numbered ones alike. Removing a property also sends PropertyNotify, so a dropped profile is
    // noticed too.
    bool profile = name && std::strncmp(name, "_ICC_PROFILE", 12) == 0;
    if (name) XFree(name);
    if (profile) ui::screensChanged(true);
    return GDK_FILTER_CONTINUE;
}

void monitorsChanged() { ui::screensChanged(false); }

// Connects once; the handlers stay for the life of the process.
void watch(GdkDisplay* display)
{
    ScreenRegistry& r = registry();
    if (r.watching) return;
    r.watching = true;
    g_signal_connect(
        display, "monitor-added", G_CALLBACK(+[](GdkDisplay*, GdkMonitor*) { monitorsChanged(); }), nullptr);
    g_signal_connect(
        display, "monitor-removed", G_CALLBACK(+[](GdkDisplay*, GdkMonitor*) { monitorsChanged(); }), nullptr);
    g_signal_connect(gdk_display_get_default_screen(display), "size-changed",
        G_CALLBACK(+[](GdkScreen*) { monitorsChanged(); }), nullptr);
    if (GDK_IS_X11_DISPLAY(display)) {
        GdkWindow* root = gdk_get_default_root_window();
        // Adds to the events already selected on the root window instead of replacing them.
        // Without the property mask the filter would see no profile changes.
        gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(root, rootFilter, nullptr);
    }
}

} // namespace

namespace ui {

// Flips y about the primary monitor's bottom edge. With a primary of 1920x1080 at 0,0, a 300x200
// rectangle at 100,50 from the top left gets y 1080 - (50 + 200) = 830.
Rect rectFromToolkit(double x, double y, double width, double height)
{
    const Rect& p = registry().primary;
    return Rect(x - p.origin.x, (p.origin.y + p.size.height) - (y + height), width, height);
}

// The inverse of rectFromToolkit, apart from rounding and limits: y 830 with height 200 has its
// top at 1030, which gives 1080 - 1030 = 50.
void rectToToolkit(const Rect& r, int& x, int& y, int& width, int& height)
{
    const Rect& p = registry().primary;
    // X keeps positions in 16 bits; what lies further out is as good as off every screen.
    auto clampPosition = [](double v) { return int(std::clamp(std::round(v), -30000.0, 30000.0)); };
    x = clampPosition(r.minX() + p.origin.x);
    y = clampPosition(p.origin.y + p.size.height - r.maxY());
    width = int(std::clamp(std::round(rectWidth(r)), 0.0, Window::MaxSide));
    height = int(std::clamp(std::round(rectHeight(r)), 0.0, Window::MaxSide));
}

// Everything is read again either way; `profilesOnly` merely leaves out the notification about
// screen parameters.
void screensChanged(bool profilesOnly)
{
    if (!toolkitIsRunning()) return;
    GdkDisplay* display = gdk_display_get_default();
    watch(display);
    ScreenRegistry& r = registry();
    int count = gdk_display_get_n_monitors(display);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // GDK may name no primary monitor; the first one then serves as the origin.
    if (!primary && count > 0) primary = gdk_display_get_monitor(display, 0);
    GdkRectangle pg {};
    if (primary) gdk_monitor_get_geometry(primary, &pg);
    // Must be set before the loop below, because rectFromToolkit converts every frame relative to
    // it.
    r.primary = Rect(pg.x, pg.y, pg.width, pg.height);

    std::vector<Ref<Screen>> screens;
    std::vector<uint32_t> changedProfiles;
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle g {}, work {};
        gdk_monitor_get_geometry(monitor, &g);
        gdk_monitor_get_workarea(monitor, &work);
        // GDK answers in millihertz, 0 when unknown: 59950 becomes 59.95 Hz, and 0 becomes 60.
        int milliHz = gdk_monitor_get_refresh_rate(monitor);
        Data profile = readProfile(display, i);
        // No profile, or one that gives no colour space, ends as sRGB below.
        Ref<ColorSpace> space = profile.size() ? ColorSpace::createWithICCData(profile.span()) : nullptr;
        auto screen = ScreenBuilder::make(uint32_t(i + 1), rectFromToolkit(g.x, g.y, g.width, g.height),
            rectFromToolkit(work.x, work.y, work.width, work.height), milliHz > 0 ? milliHz / 1000.0 : 60,
            space ? space : ColorSpace::sRGB());
        auto old = r.profiles.find(screen->screenNumber());
        // Two empty profiles are equal without a memcmp, whose pointers might be null. A number
        // seen for the first time is recorded but not reported as changed.
        bool same = old != r.profiles.end() && old->second.size() == profile.size()
            && (profile.size() == 0 || std::memcmp(old->second.bytes(), profile.bytes(), profile.size()) == 0);
        if (!same && old != r.profiles.end()) changedProfiles.push_back(screen->screenNumber());
        r.profiles[screen->screenNumber()] = profile;
        // The primary moves to the front but keeps its number: if it is monitor 1 of two, the list
        // holds screens 2 and 1.
        if (monitor == primary)
            screens.insert(screens.begin(), screen);
        else
            screens.push_back(screen);
    }
    r.screens = std::move(screens);
    // Drawing code that sizes caches by the screens reads them without the toolkit: it gets a
    // copy of the frames as they are now, replaced at every change.
    std::vector<Rect> frames;
    for (const Ref<Screen>& screen : r.screens) frames.push_back(screen->frame());
    // A test's provider is left in place; ending the test comes back here and installs the real
    // one.
    if (!r.testScreens) setScreenMetricsProvider([frames] { return ScreenMetrics { frames, 1 }; });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Posted after the registry is updated, so observers that ask for screens get the new ones.
    for (uint32_t number : changedProfiles)
        if (Ref<Screen> screen = Screen::screenWithNumber(number))
            center.postNotificationName(ScreenColorSpaceDidChangeNotification, screen.get());
    if (!profilesOnly) center.postNotificationName(ApplicationDidChangeScreenParametersNotification);
    for (Window* window : Window::windows()) {
        // Keeps the window alive through the call, in case its handlers release it.
        Ref<Window> keep(window);
        window->screensChanged(changedProfiles);
    }
}

} // namespace ui

void Screen::setScreensForTesting(std::optional<std::vector<Rect>> frames)
{
    ScreenRegistry& r = registry();
    if (frames) {
        // Saved only on the first of several test lists; later the current provider is the test's
        // own.
        if (!r.testScreens) r.providerBeforeTest = screenMetricsProvider();
        std::vector<Ref<Screen>> list;
        for (size_t i = 0; i < frames->size(); ++i) {
            Rect frame = (*frames)[i];
            Ref<Screen> screen = ScreenBuilder::make(uint32_t(i + 1), frame, frame, 60, ColorSpace::sRGB());
            // The display may have fewer monitors than the list has screens: full screen on any
            // of them asks for the first monitor.
            screen->monitor_ = 0;
            list.push_back(std::move(screen));
        }
        r.testScreens = std::move(list);
        setScreenMetricsProvider([frames = *frames] { return ScreenMetrics { frames, 1 }; });
    } else {
        if (!r.testScreens) return;
        // Cleared before ui::screensChanged, which installs its provider only when no test list is
        // set.
        r.testScreens.reset();
        setScreenMetricsProvider(std::exchange(r.providerBeforeTest, nullptr));
        if (toolkitIsRunning()) {
            // Reads the monitors again, posts and tells the windows.
            ui::screensChanged(false);
            // The call above has already posted and told the windows; going on would do both
            // twice.
            return;
        }
    }
    NotificationCenter::defaultCenter().postNotificationName(ApplicationDidChangeScreenParametersNotification);
    for (Window* window : Window::windows()) {
        Ref<Window> keep(window);
        window->screensChanged({});
    }
}

// Returns a copy, so a caller may keep iterating while a change replaces the list.
std::vector<Ref<Screen>> Screen::screens()
{
    if (registry().testScreens) return *registry().testScreens;
    if (!toolkitIsRunning()) return {};
    return registry().screens;
}

Ref<Screen> Screen::mainScreen()
{
    if (Window* key = Window::keyWindow())
        if (Ref<Screen> screen = key->screen()) return screen;
    auto all = screens();
    return all.empty() ? nullptr : all.front();
}

Ref<Screen> Screen::screenWithNumber(uint32_t number)
{
    for (const Ref<Screen>& screen : screens())
        if (screen->screenNumber() == number) return screen;
    return nullptr;
}

Dictionary Screen::deviceDescription() const
{
    return Dictionary {
        { "NSScreenNumber", Value(number_) },
        { "NSDeviceSize", Value(frame_.size) },
        { "NSDeviceResolution", Value(Size(72, 72)) },
        { "NSDeviceIsScreen", Value("YES") },
    };
}

// ScreenBuilder's callers supply a colour space; the fallback serves a Screen made by its plain
// constructor.
Ref<ColorSpace> Screen::colorSpace() const { return colorSpace_ ? colorSpace_ : ColorSpace::sRGB(); }

// Screens are consulted on the main thread only. A colour space that yields no bytes falls back to
// sRGB as well.
Data displayProfileData()
{
    Ref<ColorSpace> space;
    if (Thread::isMainThread())
        if (Ref<Screen> screen = Screen::mainScreen()) space = screen->colorSpace();
    std::vector<uint8_t> bytes = space ? space->copyICCData() : std::vector<uint8_t> {};
    if (bytes.empty()) bytes = ColorSpace::sRGB()->copyICCData();
    return Data(bytes.data(), bytes.size());
}

int Screen::bitsPerPixel() const
{
    if (!toolkitIsRunning()) return 0;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return 0;
    // Every monitor of an X screen shares the root window's depth; the server stores pixels of
    // that depth in the size its pixmap format for the depth gives.
    Display* x = gdk_x11_display_get_xdisplay(display);
    const int depth = DefaultDepth(x, DefaultScreen(x));
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(x, &count);
    int bits = 0;
    // Without a format for this depth, or without a list, the answer stays 0.
    for (int i = 0; formats && i < count; ++i)
        if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    return bits;
}

} // namespace plat
