// Helpers of the window tests: reading the real window back from the X server, injecting input
// through XTest, and waiting for the toolkit without sleeps.
#pragma once

// clang-format off
// gtest before X11's headers, which define None as a macro.
#include <gtest/gtest.h>
// clang-format on

#include "platform/graphics/BitmapContext.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"
#include "tests/support/MainLoopWaiting.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// X11 names these constants as macros; here they are ordering modes.
#undef Above
#undef Below

#include <cstdint>
#include <vector>

namespace quortest {

// Pixels as 0xRRGGBB, rows top first.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int yFromTop) const { return rgb[size_t(yFromTop) * size_t(width) + size_t(x)]; }
};

inline Display* xDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// A property of an X window as 32-bit items (atoms, windows, cardinals), at most `limit` of them;
// empty when absent or of another format.
inline std::vector<unsigned long> windowProperty32(
    unsigned long window, const char* name, Atom type = AnyPropertyType, long limit = 4096)
{
    Display* d = xDisplay();
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(
            d, window, XInternAtom(d, name, False), 0, limit, False, type, &actual, &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        auto* longs = reinterpret_cast<unsigned long*>(data);
        items.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return items;
}

inline GdkWindow* gdkWindowOf(const plat::Window& window)
{
    return gdk_x11_window_lookup_for_display(gdk_display_get_default(), window.windowSystemID());
}

// What the X server shows of the window's content.
inline Pixels screenshot(const plat::Window& window)
{
    plat::synchronizeWithDisplay();
    Pixels out;
    GdkWindow* g = gdkWindowOf(window);
    if (!g) return out;
    out.width = gdk_window_get_width(g);
    out.height = gdk_window_get_height(g);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(g, 0, 0, out.width, out.height);
    if (!pixbuf) return {};
    int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* p = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const guchar* px = p + y * stride + x * channels;
            out.rgb.push_back(uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]);
        }
    g_object_unref(pixbuf);
    return out;
}

// The same from a native bitmap (premultiplied, opaque here), rows top first.
inline Pixels pixelsOf(const plat::BitmapContext& bitmap)
{
    Pixels out;
    out.width = int(bitmap.width());
    out.height = int(bitmap.height());
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(bitmap.data()) + size_t(y) * bitmap.bytesPerRow());
        for (int x = 0; x < out.width; ++x) out.rgb.push_back(row[x] & 0xFFFFFF);
    }
    return out;
}

// The largest difference of one channel between two pictures of the same size (256 when the
// sizes differ).
inline int largestDifference(const Pixels& a, const Pixels& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        for (int shift : { 0, 8, 16 }) {
            int d = int((a.rgb[i] >> shift) & 0xFF) - int((b.rgb[i] >> shift) & 0xFF);
            worst = std::max(worst, d < 0 ? -d : d);
        }
    return worst;
}

// Runs the main run loop in short slices until `done` holds (the toolkit's events are GLib
// sources, which end no slice by themselves); answers whether `done` held. The limit is as generous as the
// other waits': a CI machine running several X servers at once has been seen to take over 10 s
// between a gesture's XTest events and the step they make.
inline bool runUntil(const std::function<bool()>& done, double realSeconds = 30)
{
    plat::RunLoop* loop = plat::RunLoop::main();
    auto keepAlive = plat::make<plat::RunLoopSource>(0, [](plat::RunLoopSource*) {});
    loop->addSource(keepAlive.get(), plat::DefaultRunLoopMode);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    // The answer is the look that ended the wait: asking again could catch a passing state (a
    // window manager restacking) gone a moment later.
    bool reached = done();
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        loop->runInMode(plat::DefaultRunLoopMode, 0.005, false);
        reached = done();
    }
    loop->removeSource(keepAlive.get(), plat::DefaultRunLoopMode);
    keepAlive->invalidate();
    return reached;
}

// Runs the main loop until the toolkit has shown the window's backing store again.
inline bool waitForScreenUpdate(const plat::Window& window, uint64_t after)
{
    return runUntil([&] { return window.screenUpdateCount() > after; });
}

// Shows the window and waits until its content is on the screen.
inline bool showAndWait(plat::Window& window)
{
    uint64_t before = window.screenUpdateCount();
    window.orderFront();
    return waitForScreenUpdate(window, before);
}

// X root coordinates of a point in the original's screen coordinates.
inline void rootPoint(plat::Point screen, int& x, int& y)
{
    Display* d = xDisplay();
    int height = DisplayHeight(d, DefaultScreen(d));
    x = int(screen.x);
    y = height - int(screen.y) - 1;
}

// A window's place on the root window (X coordinates, top left).
inline XRectangle rootGeometry(unsigned long window)
{
    plat::synchronizeWithDisplay();
    Display* d = xDisplay();
    ::Window root = 0, child = 0;
    int x = 0, y = 0, rx = 0, ry = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(d, window, &root, &x, &y, &w, &h, &border, &depth);
    XTranslateCoordinates(d, window, root, 0, 0, &rx, &ry, &child);
    return XRectangle { short(rx), short(ry), (unsigned short)w, (unsigned short)h };
}

// The toplevel windows of the server, bottom first.
inline std::vector<unsigned long> stackingOrder()
{
    plat::synchronizeWithDisplay();
    Display* d = xDisplay();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> order;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable)
                order.push_back(children[i]);
        }
        XFree(children);
    }
    return order;
}

} // namespace quortest
