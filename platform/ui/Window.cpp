#include "platform/ui/Window.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Assert.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/NativeControlEmbedding.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"

// The X11 header names its constants Above and Below, which are ordering modes here.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#undef Above
#undef Below

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace plat {

// The commands a window answers as the responder chain's last view stop: File > Close and
// Window > Minimize reach the key window through them.
QUOR_DEFINE_CLASS(Window, "NSWindow", [](Class& c) {
    c.method("performClose:", &Window::performClose);
    c.method("performMiniaturize:", &Window::performMiniaturize);
    c.method("miniaturize:", &Window::miniaturize);
})

namespace {

// A resize the program did not ask for ends once the window has kept its size this long.
constexpr double kLiveResizeQuiet = 0.3;
// More dirty rectangles than this are drawn as their bounding box.
constexpr size_t kMaxDirtyRects = 32;
// How long a geometry asked of the toolkit counts as in flight. A window manager on a busy
// machine can take well over a second to answer (full screen in and out especially); an answer
// that comes after its request has expired is taken for the user's resize, so the limit is
// generous: it only has to end requests that a manager placing windows itself never answers.
constexpr double kAskedLifetime = 5.0;

std::vector<Window*>& allWindows()
{
    static std::vector<Window*> list;
    return list;
}

long gNextNumber = 1;
Window* gKeyWindow = nullptr;
Window::FrameExtents gTitledExtents;

GtkWidget* widgetOf(void* toolkit) { return static_cast<GtkWidget*>(toolkit); }

// The number of the last mouse press (process-wide), and the press each button is held by.
long gLastEventNumber = 0;
long& pressNumberOf(long buttonNumber)
{
    static std::array<long, 32> numbers {};
    return numbers[size_t(std::clamp(buttonNumber, 0L, long(numbers.size() - 1)))];
}

// A left press in progress in a window: what its release would carry. The press ends with the
// toolkit's release, or with one made here when the grab breaks or the window goes (no release
// would ever come, and whoever tracks the press would wait for it for good).
struct LeftPress {
    long number = 0;
    Point location;
    uint64_t modifierFlags = 0;
    double timestamp = 0;
};
struct PressRecord {
    std::optional<LeftPress> inProgress;
    // The last press ended here rather than by the toolkit's release: its late drags and release
    // are dropped, so that nobody sees a second end.
    long endedNumber = 0;
};
std::unordered_map<const Window*, PressRecord>& pressRecords()
{
    static std::unordered_map<const Window*, PressRecord> records;
    return records;
}

double clampSide(double v)
{
    if (!ui::finite(v)) return 0;
    return std::clamp(std::fabs(v), 0.0, Window::MaxSide);
}

double clampOrigin(double v)
{
    if (!ui::finite(v)) return 0;
    return std::clamp(v, -1e6, 1e6);
}

Rect sanitizedFrame(Rect r)
{
    r = rectStandardize(Rect(clampOrigin(r.origin.x), clampOrigin(r.origin.y),
        ui::finite(r.size.width) ? r.size.width : 0, ui::finite(r.size.height) ? r.size.height : 0));
    return Rect(r.origin, Size(clampSide(r.size.width), clampSide(r.size.height)));
}

bool nearlyEqual(const Rect& a, const Rect& b)
{
    return std::fabs(a.origin.x - b.origin.x) < 1 && std::fabs(a.origin.y - b.origin.y) < 1
        && std::fabs(a.size.width - b.size.width) < 1 && std::fabs(a.size.height - b.size.height) < 1;
}

Window::FrameExtents extentsFor(uint64_t style, const Window::FrameExtents& learnt)
{
    return ui::isBorderlessStyle(style) ? Window::FrameExtents {} : learnt;
}

} // namespace

// The toolkit's signals, each with the window as its data.
struct WindowToolkit {
    // The content view fills the content rectangle below the toolbar's strip, which takes the
    // top of it.
    static void layOutRootViews(Window* w, Size content)
    {
        double height = 0;
        View* strip = ui::toolbarStripOf(w, &height);
        height = std::min(height, content.height);
        if (w->contentView_) w->contentView_->setFrame(Rect(0, 0, content.width, content.height - height));
        if (strip) strip->setFrame(Rect(0, content.height - height, content.width, height));
    }

    static void stripInstalled(Window* w, View* oldStrip, double oldHeight)
    {
        double height = 0;
        View* strip = ui::toolbarStripOf(w, &height);
        if (oldStrip && oldStrip != strip) {
            oldStrip->setNextResponder(nullptr);
            oldStrip->setWindowRecursively(nullptr);
        }
        if (strip && strip->window() != w) {
            strip->removeFromSuperview();
            strip->setNextResponder(w);
            strip->setWindowRecursively(w);
        }
        if (height != oldHeight) {
            // The top edge stays; the window grows or shrinks downwards by the difference.
            Rect frame = w->frame_;
            const double delta = height - oldHeight;
            frame.origin.y -= delta;
            frame.size.height = std::max(0.0, frame.size.height + delta);
            w->setFrame(frame, false);
        }
        Size content = w->contentRectForFrame(w->frame_).size;
        layOutRootViews(w, content);
        w->addDirtyRect(Rect(Point(), content));
    }

    static Window* self(gpointer data) { return static_cast<Window*>(data); }
    static GtkWidget* widget(const Window* w) { return w && w->toolkit_ ? widgetOf(w->toolkit_) : nullptr; }
    static GdkWindow* gdkWindow(const Window* w)
    {
        return w && w->toolkit_ ? gtk_widget_get_window(widgetOf(w->toolkit_)) : nullptr;
    }

    static gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer data)
    {
        Window* w = self(data);
        // Under a menu bar the drawing area shows the content; the toolkit window draws its box.
        if (widget && w->menuBar_) return FALSE;
        // Views' OpenGL surfaces lie below the backing store (seen where it is transparent) or
        // above it, in the order of the view tree.
        std::vector<ShownSurface> surfaces;
        bool anyBelow = false;
        if (w->contentView_) collectOpenGLSurfaces(w->contentView_.get(), surfaces, anyBelow);
        double height = w->contentRectForFrame(w->frame_).size.height;
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        if (anyBelow) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_paint(cr);
            for (const ShownSurface& v : surfaces)
                if (v.below) paintOpenGLSurface(cr, *v.view, height, true);
        }
        if (BitmapContext* b = w->backing_.get()) {
            cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(b->data()),
                CAIRO_FORMAT_ARGB32, int(b->width()), int(b->height()), int(b->bytesPerRow()));
            cairo_set_operator(cr, anyBelow ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr, surface, 0, 0);
            cairo_paint(cr);
            cairo_surface_destroy(surface);
        } else if (!anyBelow) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
        }
        for (const ShownSurface& v : surfaces)
            if (!v.below) paintOpenGLSurface(cr, *v.view, height, false);
        cairo_restore(cr);
        paintOverlays(cr, w);
        // Embedded control widgets draw themselves over the content.
        ui::drawControlLayer(w, widget, cr);
        ++w->screenUpdates_;
        return TRUE;
    }

    // The overlays among the window's children, in their order, each blended over what lies
    // under its frame: its surfaces below, its backing store, its surfaces above, its overlays.
    static void paintOverlays(cairo_t* cr, Window* w)
    {
        Rect content = w->contentRectForFrame(w->frame_);
        for (auto& [child, place] : std::vector(w->children_)) {
            Window* c = child.get();
            if (!c->visible_ || !c->isOverlay()) continue;
            Rect childContent = c->contentRectForFrame(c->frame_);
            double height = childContent.size.height;
            cairo_save(cr);
            cairo_translate(cr, childContent.origin.x - content.origin.x, content.maxY() - childContent.maxY());
            cairo_rectangle(cr, 0, 0, childContent.size.width, height);
            cairo_clip(cr);
            std::vector<ShownSurface> surfaces;
            bool anyBelow = false;
            if (c->contentView_) collectOpenGLSurfaces(c->contentView_.get(), surfaces, anyBelow);
            for (const ShownSurface& v : surfaces)
                if (v.below) paintOpenGLSurface(cr, *v.view, height, true);
            if (BitmapContext* b = c->backing_.get()) {
                cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(b->data()),
                    CAIRO_FORMAT_ARGB32, int(b->width()), int(b->height()), int(b->bytesPerRow()));
                cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                cairo_set_source_surface(cr, surface, 0, 0);
                cairo_paint(cr);
                cairo_surface_destroy(surface);
            }
            for (const ShownSurface& v : surfaces)
                if (!v.below) paintOpenGLSurface(cr, *v.view, height, false);
            paintOverlays(cr, c);
            cairo_restore(cr);
            ++c->screenUpdates_;
        }
    }

    struct ShownSurface {
        Ref<View> view;
        bool below = false;
    };

    // One lock of each view for both facts; drawing threads may change them before the paint,
    // which then skips the view (their flush asks for another draw).
    static void collectOpenGLSurfaces(View* view, std::vector<ShownSurface>& out, bool& anyBelow)
    {
        if (view->isHidden()) return;
        {
            std::lock_guard lock(view->glMutex_);
            if (view->glShowing_) {
                out.push_back(ShownSurface { Ref<View>(view), view->glBelow_ });
                anyBelow = anyBelow || view->glBelow_;
            }
        }
        for (const Ref<View>& sub : view->subviews()) collectOpenGLSurfaces(sub.get(), out, anyBelow);
    }

    // An opaque surface covers its rectangle whatever its alpha; another one is blended over.
    static void paintOpenGLSurface(cairo_t* cr, View& view, double height, bool below)
    {
        std::lock_guard lock(view.glMutex_);
        if (!view.glShowing_ || view.glBelow_ != below || view.glPixels_.empty()) return;
        cairo_surface_t* surface = cairo_image_surface_create_for_data(view.glPixels_.data(),
            view.glOpaque_ ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, view.glPixelsWidth_, view.glPixelsHeight_,
            view.glPixelsWidth_ * 4);
        double x = view.glShownRect_.origin.x, y = height - view.glShownRect_.maxY();
        cairo_save(cr);
        cairo_set_operator(cr, view.glOpaque_ ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
        cairo_set_source_surface(cr, surface, x, y);
        cairo_rectangle(cr, x, y, view.glPixelsWidth_, view.glPixelsHeight_);
        cairo_fill(cr);
        cairo_restore(cr);
        cairo_surface_destroy(surface);
    }

    static gboolean configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data)
    {
        int x = event->x, y = event->y;
        int width = event->width, height = event->height;
        if (GdkWindow* g = gtk_widget_get_window(widget)) {
            gdk_window_get_origin(g, &x, &y);
            // The origin is the server's now; so is the size. A report made before the window
            // manager's last change (it applies full-screen changes in its own time, after
            // requests of ours that came later) would otherwise pair an old size with the present
            // place, a geometry the window never had.
            if (GDK_IS_X11_WINDOW(g)) {
                GdkDisplay* display = gdk_window_get_display(g);
                gdk_x11_display_error_trap_push(display);
                ::Window root = 0;
                int wx = 0, wy = 0;
                unsigned w = 0, h = 0, border = 0, depth = 0;
                if (XGetGeometry(GDK_WINDOW_XDISPLAY(g), GDK_WINDOW_XID(g), &root, &wx, &wy, &w, &h, &border, &depth)) {
                    width = int(w);
                    height = int(h);
                }
                gdk_x11_display_error_trap_pop_ignored(display);
            }
        }
        Ref<Window> keep(self(data));
        // The menu bar above the content is decoration.
        const double bar = keep->menuBarHeight();
        keep->toolkitConfigured(ui::rectFromToolkit(x, y + bar, width, std::max(0.0, height - bar)));
        return FALSE;
    }

    static gboolean focus(GtkWidget*, GdkEventFocus* event, gpointer data)
    {
        Ref<Window> keep(self(data));
        keep->toolkitFocus(event->in);
        ui::windowFocusChanged(keep.get(), event->in);
        if (!event->in) {
            // Losing the keyboard is queued as a system event for the window, so a loop that
            // pulls events until a key goes up also ends when the user switches away (the key's
            // release then goes to another window and never comes here).
            Event::Fields f;
            f.type = EventType::AppKitDefined;
            f.window = keep.get();
            f.timestamp = EventQueue::latestTimestamp();
            f.modifierFlags = Event::currentModifierFlags();
            EventQueue::enqueueFromToolkit(Event::create(f).get());
        }
        return FALSE;
    }

    static gboolean property(GtkWidget*, GdkEventProperty* event, gpointer data)
    {
        if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) {
            Ref<Window> keep(self(data));
            keep->learnFrameExtents();
        }
        return FALSE;
    }

    // The title bar's close button.
    static gboolean deleted(GtkWidget*, GdkEvent*, gpointer data)
    {
        Ref<Window> keep(self(data));
        keep->performClose(nullptr);
        return TRUE;
    }

    static Point location(Window* w, double x, double y)
    {
        return Point(x, w->contentRectForFrame(w->frame_).size.height - y);
    }

    // Stylus input: the device's kind and a number that stays the same for the device while
    // the toolkit has it.
    static void describeDevice(GdkEvent* event, Event::Fields& f, bool pointSubtype)
    {
        GdkDevice* device = gdk_event_get_source_device(event);
        if (!device) return;
        uint64_t kind = PointingDevice::Unknown;
        switch (gdk_device_get_source(device)) {
        case GDK_SOURCE_PEN:
            kind = PointingDevice::Pen;
            break;
        case GDK_SOURCE_ERASER:
            kind = PointingDevice::Eraser;
            break;
        case GDK_SOURCE_CURSOR:
            kind = PointingDevice::Cursor;
            break;
        default:
            return;
        }
        f.deviceID = uint64_t(reinterpret_cast<uintptr_t>(device));
        f.pointingDeviceType = kind;
        if (pointSubtype) f.subtype = EventSubtype::TabletPoint;
        double pressure = 0;
        if (gdk_event_get_axis(event, GDK_AXIS_PRESSURE, &pressure)) f.pressure = pressure;
    }

    static gboolean proximity(GtkWidget*, GdkEventProximity* event, gpointer data)
    {
        Window* w = self(data);
        Ref<Window> keep(w);
        Event::Fields f;
        f.type = EventType::TabletProximity;
        f.window = w;
        f.timestamp = ui::eventTimestamp(event->time);
        f.subtype = EventSubtype::TabletProximity;
        f.enteringProximity = event->type == GDK_PROXIMITY_IN;
        describeDevice(reinterpret_cast<GdkEvent*>(event), f, false);
        f.subtype = EventSubtype::TabletProximity;
        EventQueue::enqueueFromToolkit(Event::create(f).get());
        return TRUE;
    }

    static gboolean button(GtkWidget*, GdkEventButton* event, gpointer data)
    {
        // Double and triple presses come again as their own events; the count is ours.
        if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
        Window* w = self(data);
        Ref<Window> keep(w);
        bool down = event->type == GDK_BUTTON_PRESS;
        // A press that misses the embedded controls takes the keyboard focus from them.
        if (down) ui::controlLayerResignFocus(w);
        Event::Fields f;
        f.window = w;
        f.locationInWindow = location(w, event->x, event->y);
        f.modifierFlags = ui::modifierFlagsFromToolkit(event->state);
        f.timestamp = ui::eventTimestamp(event->time);
        // The original numbers left 0, right 1, middle 2, then the others in the toolkit's order.
        static constexpr long kButtonNumbers[] = { 0, 0, 2, 1 };
        f.buttonNumber = event->button <= 3 ? kButtonNumbers[event->button] : long(event->button) - 1;
        if (event->button == 1)
            f.type = down ? EventType::LeftMouseDown : EventType::LeftMouseUp;
        else if (event->button == 3)
            f.type = down ? EventType::RightMouseDown : EventType::RightMouseUp;
        else
            f.type = down ? EventType::OtherMouseDown : EventType::OtherMouseUp;
        // A press, its drags and its release share one number; the next press takes another.
        long& pressNumber = pressNumberOf(f.buttonNumber);
        if (down) pressNumber = ++gLastEventNumber;
        f.eventNumber = pressNumber;
        if (down) {
            bool again = f.buttonNumber == w->lastClickButton_ && f.timestamp - w->lastClickTime_ < 0.5
                && std::fabs(f.locationInWindow.x - w->lastClickPoint_.x) <= 4
                && std::fabs(f.locationInWindow.y - w->lastClickPoint_.y) <= 4;
            w->clickCount_ = again ? w->clickCount_ + 1 : 1;
            w->lastClickButton_ = f.buttonNumber;
            w->lastClickTime_ = f.timestamp;
            w->lastClickPoint_ = f.locationInWindow;
        }
        f.clickCount = w->clickCount_;
        if (event->button == 1 && !noteLeftButton(w, f, down)) return TRUE;
        describeDevice(reinterpret_cast<GdkEvent*>(event), f, true);
        Ref<Event> e = Event::create(f);
        w->updateTrackingRects(e.get());
        EventQueue::enqueueFromToolkit(e.get());
        return TRUE;
    }

    // Keeps the window's left press up to date with a left press, drag or release; answers false
    // for a drag or release of a press that was already ended for the client.
    static bool noteLeftButton(Window* w, const Event::Fields& f, bool down)
    {
        PressRecord& record = pressRecords()[w];
        if (down) {
            record.inProgress = LeftPress { f.eventNumber, f.locationInWindow, f.modifierFlags, f.timestamp };
            record.endedNumber = 0;
            return true;
        }
        if (record.endedNumber != 0 && f.eventNumber == record.endedNumber) return false;
        if (record.inProgress && record.inProgress->number == f.eventNumber) {
            if (f.type == EventType::LeftMouseUp) {
                record.inProgress.reset();
            } else {
                record.inProgress->location = f.locationInWindow;
                record.inProgress->modifierFlags = f.modifierFlags;
                record.inProgress->timestamp = f.timestamp;
            }
        }
        return true;
    }

    // Ends the window's left press, if one is in progress, with a release at its last place.
    static void endLeftPress(Window* w)
    {
        auto it = pressRecords().find(w);
        if (it == pressRecords().end() || !it->second.inProgress) return;
        LeftPress press = *it->second.inProgress;
        it->second.inProgress.reset();
        it->second.endedNumber = press.number;
        Ref<Window> keep(w);
        Event::Fields f;
        f.type = EventType::LeftMouseUp;
        f.window = w;
        f.locationInWindow = press.location;
        f.modifierFlags = press.modifierFlags;
        f.timestamp = std::max(press.timestamp, EventQueue::latestTimestamp());
        f.buttonNumber = 0;
        f.clickCount = w->clickCount_;
        f.eventNumber = press.number;
        Ref<Event> e = Event::create(f);
        w->updateTrackingRects(e.get());
        EventQueue::enqueueFromToolkit(e.get());
    }

    // Another client took the pointer grab away: a press in progress never hears its release. (A
    // keyboard grab says nothing of the pointer.)
    static gboolean grabBroken(GtkWidget*, GdkEventGrabBroken* event, gpointer data)
    {
        if (!event->keyboard) endLeftPress(self(data));
        return FALSE;
    }

    // The window left the screen or the toolkit window went away under a press.
    static void gone(GtkWidget*, gpointer data) { endLeftPress(self(data)); }

    static gboolean motion(GtkWidget*, GdkEventMotion* event, gpointer data)
    {
        Window* w = self(data);
        Ref<Window> keep(w);
        // A pointer hidden until the mouse moves shows again with this motion.
        Cursor::noteMouseMoved();
        Event::Fields f;
        f.window = w;
        f.locationInWindow = location(w, event->x, event->y);
        f.modifierFlags = ui::modifierFlagsFromToolkit(event->state);
        f.timestamp = ui::eventTimestamp(event->time);
        if (event->state & GDK_BUTTON1_MASK) {
            f.type = EventType::LeftMouseDragged;
            f.eventNumber = pressNumberOf(0);
            if (!noteLeftButton(w, f, false)) return TRUE;
        } else if (event->state & GDK_BUTTON3_MASK) {
            f.type = EventType::RightMouseDragged;
            f.eventNumber = pressNumberOf(1);
        } else if (event->state & (GDK_BUTTON2_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK)) {
            f.type = EventType::OtherMouseDragged;
            f.eventNumber = pressNumberOf(event->state & GDK_BUTTON2_MASK ? 2 : 3);
        } else {
            f.type = EventType::MouseMoved;
        }
        describeDevice(reinterpret_cast<GdkEvent*>(event), f, true);
        Ref<Event> e = Event::create(f);
        w->updateTrackingRects(e.get());
        EventQueue::enqueueFromToolkit(e.get());
        return TRUE;
    }

    static gboolean scroll(GtkWidget*, GdkEventScroll* event, gpointer data)
    {
        Window* w = self(data);
        Ref<Window> keep(w);
        Event::Fields f;
        f.type = EventType::ScrollWheel;
        f.window = w;
        f.locationInWindow = location(w, event->x, event->y);
        f.modifierFlags = ui::modifierFlagsFromToolkit(event->state);
        f.timestamp = ui::eventTimestamp(event->time);
        // The original's deltas are positive upwards and leftwards.
        switch (event->direction) {
        case GDK_SCROLL_UP:
            f.deltaY = 1;
            break;
        case GDK_SCROLL_DOWN:
            f.deltaY = -1;
            break;
        case GDK_SCROLL_LEFT:
            f.deltaX = 1;
            break;
        case GDK_SCROLL_RIGHT:
            f.deltaX = -1;
            break;
        case GDK_SCROLL_SMOOTH:
            f.deltaX = -event->delta_x;
            f.deltaY = -event->delta_y;
            break;
        }
        EventQueue::enqueueFromToolkit(Event::create(f).get());
        return TRUE;
    }

    // A touch screen's fingers: every event names all fingers down, the one that changed with
    // its phase and the others stationary; positions are normalized to the content area.
    static gboolean touch(GtkWidget*, GdkEventTouch* event, gpointer data)
    {
        Window* w = self(data);
        Ref<Window> keep(w);
        uint32_t phase = 0;
        switch (event->type) {
        case GDK_TOUCH_BEGIN:
            phase = TouchPhase::Began;
            break;
        case GDK_TOUCH_UPDATE:
            phase = TouchPhase::Moved;
            break;
        case GDK_TOUCH_END:
            phase = TouchPhase::Ended;
            break;
        case GDK_TOUCH_CANCEL:
            phase = TouchPhase::Cancelled;
            break;
        default:
            return FALSE;
        }
        uint64_t identity = uint64_t(reinterpret_cast<uintptr_t>(event->sequence));
        Point p = location(w, event->x, event->y);
        auto& list = w->touches_;
        auto it = std::find_if(
            list.begin(), list.end(), [&](const Window::ActiveTouch& t) { return t.identity == identity; });
        // A finger the window never saw begin (it began elsewhere) counts as beginning here.
        if (it == list.end()) {
            if (phase != TouchPhase::Began && phase != TouchPhase::Moved) return TRUE;
            phase = TouchPhase::Began;
            list.push_back(Window::ActiveTouch { identity, p });
            it = list.end() - 1;
        }
        it->location = p;
        Size size = w->contentRectForFrame(w->frame_).size;
        Event::Fields f;
        f.type = EventType::Gesture;
        f.window = w;
        f.locationInWindow = p;
        f.modifierFlags = ui::modifierFlagsFromToolkit(event->state);
        f.timestamp = ui::eventTimestamp(event->time);
        for (const Window::ActiveTouch& t : list) {
            Touch touch;
            touch.identity = t.identity;
            touch.phase = t.identity == identity ? phase : TouchPhase::Stationary;
            touch.deviceSize = size;
            touch.normalizedPosition = Point(
                size.width > 0 ? t.location.x / size.width : 0, size.height > 0 ? t.location.y / size.height : 0);
            f.touches.push_back(touch);
        }
        if (phase & (TouchPhase::Ended | TouchPhase::Cancelled))
            std::erase_if(list, [&](const Window::ActiveTouch& t) { return t.identity == identity; });
        EventQueue::enqueueFromToolkit(Event::create(f).get());
        return TRUE;
    }

    // Trackpad gestures. A pinch is framed by begin- and end-gesture events and reports each
    // change of its scale as a magnification and of its angle as a rotation; a swipe of three or
    // more fingers becomes one swipe event at its end, along the axis it went furthest.
    static gboolean touchpad(GtkWidget*, GdkEvent* event, gpointer data)
    {
        if (event->type != GDK_TOUCHPAD_PINCH && event->type != GDK_TOUCHPAD_SWIPE) return FALSE;
        Window* w = self(data);
        Ref<Window> keep(w);
        Event::Fields f;
        f.window = w;
        auto send = [&](EventType type) {
            Event::Fields g = f;
            g.type = type;
            EventQueue::enqueueFromToolkit(Event::create(g).get());
        };
        if (event->type == GDK_TOUCHPAD_PINCH) {
            const GdkEventTouchpadPinch& e = event->touchpad_pinch;
            f.locationInWindow = location(w, e.x, e.y);
            f.modifierFlags = ui::modifierFlagsFromToolkit(e.state);
            f.timestamp = ui::eventTimestamp(e.time);
            switch (e.phase) {
            case GDK_TOUCHPAD_GESTURE_PHASE_BEGIN:
                w->pinchScale_ = 1;
                send(EventType::BeginGesture);
                break;
            case GDK_TOUCHPAD_GESTURE_PHASE_UPDATE:
                // The toolkit's scale is the whole pinch's; a magnification is the change since
                // the previous event, as a factor less 1 (0.1: ten percent larger). A scale or a
                // change that is no usable factor (not finite, not positive) is passed over.
                if (std::isfinite(e.scale) && e.scale > 0 && e.scale != w->pinchScale_ && std::isfinite(w->pinchScale_)
                    && w->pinchScale_ > 0) {
                    double magnification = e.scale / w->pinchScale_ - 1;
                    if (std::isfinite(magnification) && magnification > -1) {
                        f.magnification = magnification;
                        w->pinchScale_ = e.scale;
                        send(EventType::Magnify);
                        f.magnification = 0;
                    }
                }
                // The toolkit's angles grow clockwise, in radians.
                if (std::isfinite(e.angle_delta) && e.angle_delta != 0) {
                    f.rotation = -e.angle_delta * 180 / M_PI;
                    send(EventType::Rotate);
                }
                break;
            default:
                w->pinchScale_ = 1;
                send(EventType::EndGesture);
                break;
            }
            return TRUE;
        }
        const GdkEventTouchpadSwipe& e = event->touchpad_swipe;
        f.locationInWindow = location(w, e.x, e.y);
        f.modifierFlags = ui::modifierFlagsFromToolkit(e.state);
        f.timestamp = ui::eventTimestamp(e.time);
        switch (e.phase) {
        case GDK_TOUCHPAD_GESTURE_PHASE_BEGIN:
            w->swipeX_ = w->swipeY_ = 0;
            break;
        case GDK_TOUCHPAD_GESTURE_PHASE_UPDATE:
            if (std::isfinite(e.dx) && std::isfinite(e.dy)) {
                w->swipeX_ += e.dx;
                w->swipeY_ += e.dy;
            }
            break;
        case GDK_TOUCHPAD_GESTURE_PHASE_END:
            if (e.n_fingers >= 3 && (w->swipeX_ != 0 || w->swipeY_ != 0)) {
                if (std::fabs(w->swipeX_) >= std::fabs(w->swipeY_))
                    f.deltaX = w->swipeX_ < 0 ? -1 : 1;
                else
                    f.deltaY = w->swipeY_ < 0 ? 1 : -1; // the toolkit's y grows downwards
                send(EventType::Swipe);
            }
            w->swipeX_ = w->swipeY_ = 0;
            break;
        default:
            w->swipeX_ = w->swipeY_ = 0;
            break;
        }
        return TRUE;
    }

    static uint64_t modifierOfKey(guint keyval)
    {
        switch (keyval) {
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R:
            return EventModifier::Shift;
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
            return EventModifier::Control;
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
            return EventModifier::Option;
        case GDK_KEY_Super_L:
        case GDK_KEY_Super_R:
        case GDK_KEY_Meta_L:
        case GDK_KEY_Meta_R:
            return EventModifier::Command;
        case GDK_KEY_Caps_Lock:
            return EventModifier::CapsLock;
        default:
            return 0;
        }
    }

    static gboolean key(GtkWidget*, GdkEventKey* event, gpointer data)
    {
        Window* w = self(data);
        // An embedded control widget with the keyboard focus (a text field) takes its keys itself.
        if (ui::controlLayerHasFocus(w)) return FALSE;
        Ref<Window> keep(w);
        bool down = event->type == GDK_KEY_PRESS;
        Event::Fields f;
        f.window = w;
        f.modifierFlags = ui::modifierFlagsFromToolkit(event->state);
        f.timestamp = ui::eventTimestamp(event->time);
        f.keyCode = ui::virtualKeyCode(event->hardware_keycode >= 8 ? event->hardware_keycode - 8 : 0);
        if (uint64_t modifier = event->is_modifier ? modifierOfKey(event->keyval) : 0) {
            // The event's state is the one before the key: flags-changed carries the one after.
            f.type = EventType::FlagsChanged;
            f.modifierFlags = down ? (f.modifierFlags | modifier) : (f.modifierFlags & ~modifier);
        } else {
            f.type = down ? EventType::KeyDown : EventType::KeyUp;
            f.modifierFlags |= ui::keyFlags(event->keyval);
            if (gunichar c = ui::keyCharacter(event->keyval)) {
                char utf8[8] = {};
                int n = g_unichar_to_utf8(c, utf8);
                f.characters.assign(utf8, size_t(n));
            }
        }
        Ref<Event> made = Event::create(f);
        // The input method reads the toolkit's own event when ours reaches a text view.
        ui::attachToolkitKeyEvent(made.get(), event);
        EventQueue::enqueueFromToolkit(made.get());
        return TRUE;
    }
};

// MARK: Making

Ref<Window> Window::create(Rect contentRect, uint64_t styleMask, Screen*)
{
    if (!toolkitIsRunning()) return nullptr;
    QUOR_ASSERT_MAIN_THREAD("Window::create");
    auto window = make<Window>();
    if (!window->initWithContentRect(contentRect, styleMask)) return nullptr;
    return window;
}

bool Window::initWithContentRect(Rect contentRect, uint64_t styleMask)
{
    if (!toolkitIsRunning() || toolkit_) return false;
    QUOR_ASSERT_MAIN_THREAD("Window::initWithContentRect");
    return setUp(contentRect, styleMask);
}

bool Window::setUp(Rect contentRect, uint64_t styleMask)
{
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget) return false;
    g_object_ref_sink(widget);
    toolkit_ = widget;
    number_ = gNextNumber++;
    allWindows().insert(allWindows().begin(), this);
    styleMask_ = styleMask;
    GtkWindow* gw = GTK_WINDOW(widget);
    gtk_window_set_decorated(gw, !ui::isBorderlessStyle(styleMask));
    ui::applyPanelHints(widget, styleMask);
    if (collectionBehavior_) setCollectionBehavior(collectionBehavior_); // set before the window was made
    // Positions name the content's top-left corner, wherever the window manager puts its frame.
    gtk_window_set_gravity(gw, GDK_GRAVITY_STATIC);
    gtk_widget_set_app_paintable(widget, TRUE);
    gtk_widget_add_events(widget,
        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK
            | GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_FOCUS_CHANGE_MASK
            | GDK_STRUCTURE_MASK | GDK_PROPERTY_CHANGE_MASK | GDK_PROXIMITY_IN_MASK | GDK_PROXIMITY_OUT_MASK
            | GDK_TOUCH_MASK | GDK_TOUCHPAD_GESTURE_MASK);
    g_signal_connect(widget, "draw", G_CALLBACK(WindowToolkit::draw), this);
    g_signal_connect(widget, "configure-event", G_CALLBACK(WindowToolkit::configure), this);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(WindowToolkit::focus), this);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(WindowToolkit::focus), this);
    g_signal_connect(widget, "property-notify-event", G_CALLBACK(WindowToolkit::property), this);
    g_signal_connect(widget, "delete-event", G_CALLBACK(WindowToolkit::deleted), this);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(WindowToolkit::button), this);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(WindowToolkit::button), this);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(WindowToolkit::motion), this);
    g_signal_connect(widget, "scroll-event", G_CALLBACK(WindowToolkit::scroll), this);
    g_signal_connect(widget, "proximity-in-event", G_CALLBACK(WindowToolkit::proximity), this);
    g_signal_connect(widget, "proximity-out-event", G_CALLBACK(WindowToolkit::proximity), this);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(WindowToolkit::key), this);
    g_signal_connect(widget, "key-release-event", G_CALLBACK(WindowToolkit::key), this);
    g_signal_connect(widget, "touch-event", G_CALLBACK(WindowToolkit::touch), this);
    g_signal_connect(widget, "event", G_CALLBACK(WindowToolkit::touchpad), this);
    g_signal_connect(widget, "grab-broken-event", G_CALLBACK(WindowToolkit::grabBroken), this);
    g_signal_connect(widget, "unmap", G_CALLBACK(WindowToolkit::gone), this);
    g_signal_connect(widget, "destroy", G_CALLBACK(WindowToolkit::gone), this);
    ui::connectWindowServices(this, widget);

    Rect content = sanitizedFrame(contentRect);
    extents_ = extentsFor(styleMask, gTitledExtents);
    frame_ = frameRectForContent(content);
    applyGeometry();
    gtk_widget_realize(widget);
    firstResponder_ = this;
    setContentView(View::create(Rect(0, 0, content.size.width, content.size.height)).get());
    screenNumber_ = 0;
    if (Ref<Screen> s = screen()) screenNumber_ = s->screenNumber();
    return true;
}

Window::~Window()
{
    auto& list = allWindows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (gKeyWindow == this) gKeyWindow = nullptr;
    pressRecords().erase(this);
    ui::windowFreed(this);
    ui::inputMethodWindowFreed(this);
    if (auto* timer = dynamic_cast<Timer*>(liveResizeTimer_.get())) timer->invalidate();
    for (auto& [child, place] : children_) {
        // An overlay without its parent would have nobody to draw it: it goes out with it.
        bool overlay = child->isOverlay();
        child->parent_ = nullptr;
        if (overlay) child->orderOut();
    }
    if (contentView_) {
        contentView_->setNextResponder(nullptr);
        contentView_->setWindowRecursively(nullptr);
    }
    if (View* strip = ui::toolbarStripOf(this, nullptr)) {
        strip->setNextResponder(nullptr);
        strip->setWindowRecursively(nullptr);
    }
    ui::toolbarWindowFreed(this);
    if (toolkit_) {
        GtkWidget* widget = widgetOf(toolkit_);
        ui::menuBarWindowFreed(this);
        g_signal_handlers_disconnect_by_data(widget, this);
        gtk_widget_destroy(widget);
        g_object_unref(widget);
    }
}

std::vector<Window*> Window::windows() { return allWindows(); }

unsigned long Window::windowSystemID() const
{
    GdkWindow* g = gtk_widget_get_window(widgetOf(toolkit_));
    return g && GDK_IS_X11_WINDOW(g) ? gdk_x11_window_get_xid(g) : 0;
}

GdkWindow* ui::toolkitWindowOf(const Window* window) { return WindowToolkit::gdkWindow(window); }

GtkWidget* ui::toolkitWidgetOf(const Window* window) { return WindowToolkit::widget(window); }

Window* Window::windowWithNumber(long number)
{
    for (Window* w : allWindows())
        if (w->number_ == number) return w;
    return nullptr;
}

// MARK: Frames

Window::FrameExtents Window::titledFrameExtents() { return gTitledExtents; }

Rect Window::frameRectForContentRect(Rect content, uint64_t styleMask)
{
    FrameExtents e = extentsFor(styleMask, gTitledExtents);
    if (styleMask & WindowStyle::Titled) e.top += ui::expectedMenuBarHeight();
    return Rect(content.origin.x - e.left, content.origin.y - e.bottom, content.size.width + e.left + e.right,
        content.size.height + e.top + e.bottom);
}

Rect Window::contentRectForFrameRect(Rect frame, uint64_t styleMask)
{
    FrameExtents e = extentsFor(styleMask, gTitledExtents);
    if (styleMask & WindowStyle::Titled) e.top += ui::expectedMenuBarHeight();
    return Rect(frame.origin.x + e.left, frame.origin.y + e.bottom, std::max(0.0, frame.size.width - e.left - e.right),
        std::max(0.0, frame.size.height - e.top - e.bottom));
}

Rect Window::contentRectForFrame(Rect frame) const
{
    FrameExtents e = extents_;
    e.top += menuBarHeight();
    return Rect(frame.origin.x + e.left, frame.origin.y + e.bottom, std::max(0.0, frame.size.width - e.left - e.right),
        std::max(0.0, frame.size.height - e.top - e.bottom));
}

Rect Window::frameRectForContent(Rect content) const
{
    FrameExtents e = extents_;
    e.top += menuBarHeight();
    return Rect(content.origin.x - e.left, content.origin.y - e.bottom, content.size.width + e.left + e.right,
        content.size.height + e.top + e.bottom);
}

Rect Window::constrainFrameRectToScreen(Rect frame, Screen*) { return frame; }

void Window::applyGeometry()
{
    Rect content = contentRectForFrame(frame_);
    int x, y, w, h;
    ui::rectToToolkit(content, x, y, w, h);
    // The toolkit window holds the menu bar above the content.
    const int bar = int(std::lround(menuBarHeight()));
    y -= bar;
    h += bar;
    asked_.push_back({ content, g_get_monotonic_time() / 1e6 });
    if (asked_.size() > 16) asked_.erase(asked_.begin());
    GtkWindow* gw = GTK_WINDOW(widgetOf(toolkit_));
    // The toolkit has no empty windows: an empty content area is one pixel on the screen.
    gtk_window_move(gw, x, y);
    gtk_window_resize(gw, std::max(w, 1), std::max(h, 1 + bar));
}

void Window::setFrame(Rect frame, bool display)
{
    QUOR_ASSERT_MAIN_THREAD("Window::setFrame");
    Ref<Window> keep(this);
    applyFrame(sanitizedFrame(constrainFrameRectToScreen(sanitizedFrame(frame), screen().get())), display);
}

void Window::setFrameDisplay(Rect frame, bool display)
{
    QUOR_ASSERT_MAIN_THREAD("Window::setFrameDisplay");
    if (!ui::rectIsUsable(frame)) {
        plat::log("Window::setFrameDisplay: a frame that is not finite is refused");
        return;
    }
    frame.size = Size(std::max(frame.size.width, 1.0), std::max(frame.size.height, 1.0));
    Ref<Window> keep(this);
    applyFrame(sanitizedFrame(frame), display);
}

double Window::animationResizeTime(Rect newFrame) const
{
    double change = std::max(
        std::fabs(newFrame.size.width - frame_.size.width), std::fabs(newFrame.size.height - frame_.size.height));
    if (!std::isfinite(change)) return 0;
    return change / 150 * 0.2;
}

void Window::applyFrame(Rect frame, bool display)
{
    // The toolkit holds every size to the limits it was given; the frame says what it will do.
    frame.size = Size(std::clamp(frame.size.width, minSize_.width, std::max(minSize_.width, maxSize_.width)),
        std::clamp(frame.size.height, minSize_.height, std::max(minSize_.height, maxSize_.height)));
    Rect old = frame_;
    if (frame == old) {
        if (display) this->display();
        return;
    }
    bool overlayShown = visible_ && isOverlay();
    if (overlayShown) showOverlayArea(Rect(Point(), contentRectForFrame(frame_).size));
    frame_ = frame;
    applyGeometry();
    if (overlayShown) showOverlayArea(Rect(Point(), contentRectForFrame(frame_).size));
    bool moved = frame.origin != old.origin;
    bool resized = frame.size != old.size;
    if (resized) {
        Rect content = contentRectForFrame(frame_);
        WindowToolkit::layOutRootViews(this, content.size);
        if (contentView_) addDirtyRect(Rect(0, 0, content.size.width, content.size.height));
    }
    double dx = frame.origin.x - old.origin.x, dy = frame.origin.y - old.origin.y;
    if (moved)
        for (auto& [child, place] : std::vector(children_)) {
            Rect f = child->frame();
            child->setFrame(Rect(f.origin.x + dx, f.origin.y + dy, f.size.width, f.size.height), false);
        }
    frameMovedOrResized(moved, resized);
    if (display) this->display();
}

void Window::setFrameOrigin(Point origin) { setFrame(Rect(origin, frame_.size), false); }

void Window::setContentSize(Size size)
{
    Rect content = contentRectForFrame(frame_);
    // The top edge stays where it is, as the original keeps it.
    double top = content.maxY();
    Rect wanted(content.origin.x, top - clampSide(size.height), clampSide(size.width), clampSide(size.height));
    setFrame(frameRectForContent(wanted), false);
}

void Window::setStyleMask(uint64_t styleMask)
{
    Rect content = contentRectForFrame(frame_);
    styleMask_ = styleMask;
    gtk_window_set_decorated(GTK_WINDOW(widgetOf(toolkit_)), !ui::isBorderlessStyle(styleMask));
    ui::applyPanelHints(toolkit_, styleMask);
    extents_ = extentsFor(styleMask, gTitledExtents);
    frame_ = frameRectForContent(content);
}

void Window::setTitle(const std::string& title)
{
    title_ = title;
    gtk_window_set_title(GTK_WINDOW(widgetOf(toolkit_)), title.c_str());
    ui::windowTitleChanged(this);
}

void Window::learnFrameExtents()
{
    GdkWindow* g = gtk_widget_get_window(widgetOf(toolkit_));
    // In full screen the window manager shows no decorations and reports none.
    if (!g || ui::isBorderlessStyle(styleMask_) || fullScreen_ || !GDK_IS_X11_WINDOW(g)) return;
    Display* x = GDK_WINDOW_XDISPLAY(g);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(x, GDK_WINDOW_XID(g), XInternAtom(x, "_NET_FRAME_EXTENTS", False), 0, 4, False,
        XA_CARDINAL, &type, &format, &count, &after, &data);
    if (status == Success && data && format == 32 && count == 4) {
        // Xlib hands 32-bit items over as longs.
        const long* v = reinterpret_cast<const long*>(data);
        FrameExtents e { double(v[0]), double(v[1]), double(v[2]), double(v[3]) };
        Rect content = contentRectForFrame(frame_);
        gTitledExtents = e;
        extents_ = e;
        Rect newFrame = frameRectForContent(content);
        if (newFrame != frame_) {
            frame_ = newFrame;
            frameMovedOrResized(true, true);
        }
    }
    if (data) XFree(data);
}

void Window::toolkitConfigured(Rect content)
{
    // Requests the server never answers as asked (a window manager that places windows itself)
    // stop counting as in flight after a while.
    double now = g_get_monotonic_time() / 1e6;
    std::erase_if(asked_, [&](const AskedGeometry& a) { return now - a.when > kAskedLifetime; });
    for (size_t i = 0; i < asked_.size(); ++i)
        if (nearlyEqual(asked_[i].content, content)) {
            asked_.erase(asked_.begin(), asked_.begin() + long(i) + 1);
            return;
        }
    // While a request of ours is in flight, the toolkit reports it in pieces (the move, then the
    // resize): only what comes with nothing asked is the user's (the window manager's) doing.
    if (!asked_.empty()) return;
    Rect old = contentRectForFrame(frame_);
    if (nearlyEqual(old, content)) return;
    bool resized
        = std::fabs(content.size.width - old.size.width) >= 1 || std::fabs(content.size.height - old.size.height) >= 1;
    bool moved = std::fabs(content.origin.x - old.origin.x) >= 1 || std::fabs(content.origin.y - old.origin.y) >= 1;
    asked_.clear();
    Rect oldFrame = frame_;
    frame_ = frameRectForContent(content);
    if (resized) {
        noteLiveResize();
        WindowToolkit::layOutRootViews(this, content.size);
        addDirtyRect(Rect(0, 0, content.size.width, content.size.height));
    }
    if (moved || resized) {
        double dx = frame_.origin.x - oldFrame.origin.x, dy = frame_.origin.y - oldFrame.origin.y;
        if (dx != 0 || dy != 0)
            for (auto& [child, place] : std::vector(children_)) {
                Rect f = child->frame();
                child->setFrame(Rect(f.origin.x + dx, f.origin.y + dy, f.size.width, f.size.height), false);
            }
        frameMovedOrResized(moved, resized);
    }
}

void Window::frameMovedOrResized(bool moved, bool resized)
{
    Ref<Window> keep(this);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (moved) {
        if (delegate_) delegate_->windowDidMove(this);
        center.postNotificationName(WindowDidMoveNotification, this);
    }
    if (resized) {
        if (delegate_) delegate_->windowDidResize(this);
        center.postNotificationName(WindowDidResizeNotification, this);
    }
    if (contentView_) contentView_->globalFrameChanged();
    for (auto& [token, hook] : std::vector(moveHooks_)) hook(this);
    checkScreenChange();
}

size_t Window::addMoveHook(std::function<void(Window*)> hook)
{
    size_t token = nextHook_++;
    moveHooks_.emplace_back(token, std::move(hook));
    return token;
}

void Window::removeMoveHook(size_t token)
{
    std::erase_if(moveHooks_, [&](const auto& entry) { return entry.first == token; });
}

void Window::noteLiveResize()
{
    if (!liveResize_) {
        liveResize_ = true;
        NotificationCenter::defaultCenter().postNotificationName(WindowWillStartLiveResizeNotification, this);
        std::function<void(View*)> start = [&](View* v) {
            v->viewWillStartLiveResize();
            for (const Ref<View>& sub : std::vector(v->subviews())) start(sub.get());
        };
        if (contentView_) start(contentView_.get());
    }
    if (auto* timer = dynamic_cast<Timer*>(liveResizeTimer_.get())) timer->invalidate();
    WeakRef<Window> weak(this);
    Ref<Timer> timer = Timer::make(Date { Clock::now().sinceReferenceDate + kLiveResizeQuiet }, 0, [weak](Timer*) {
        if (Ref<Window> w = weak.lock()) w->endLiveResize();
    });
    RunLoop::main()->addTimer(timer.get(), CommonRunLoopModes);
    liveResizeTimer_ = timer;
}

void Window::endLiveResize()
{
    if (!liveResize_) return;
    Ref<Window> keep(this);
    liveResize_ = false;
    liveResizeTimer_ = nullptr;
    std::function<void(View*)> end = [&](View* v) {
        v->viewDidEndLiveResize();
        for (const Ref<View>& sub : std::vector(v->subviews())) end(sub.get());
    };
    if (contentView_) end(contentView_.get());
    NotificationCenter::defaultCenter().postNotificationName(WindowDidEndLiveResizeNotification, this);
    display();
}

// MARK: Content

void Window::setContentView(View* view)
{
    Ref<View> keep(view);
    if (view == contentView_.get()) return;
    if (view) view->removeFromSuperview();
    // The content view of another window moves here: that window is left without one, so that
    // it no longer draws or sizes it.
    if (Window* other = view ? view->window() : nullptr; other && other != this && other->contentView_.get() == view) {
        other->contentView_ = nullptr;
        other->firstResponder_ = other;
    }
    if (contentView_) {
        contentView_->setNextResponder(nullptr);
        contentView_->setWindowRecursively(nullptr);
    }
    contentView_ = keep;
    firstResponder_ = this;
    if (!view) return;
    WindowToolkit::layOutRootViews(this, contentRectForFrame(frame_).size);
    view->setNextResponder(this);
    view->setWindowRecursively(this);
}

bool Window::makeFirstResponder(Responder* responder)
{
    if (!responder) responder = this;
    Responder* taken = ui::firstResponderWillChange(this, firstResponder_, responder);
    if (taken == firstResponder_ && taken != responder) return false;
    firstResponder_ = taken;
    ui::inputMethodFocusChanged(this);
    return taken == responder;
}

// MARK: Ordering

void Window::orderWindow(WindowOrderingMode place, long otherNumber)
{
    QUOR_ASSERT_MAIN_THREAD("Window::orderWindow");
    Ref<Window> keep(this);
    GtkWidget* widget = widgetOf(toolkit_);
    if (place == WindowOrderingMode::Out) {
        for (auto& [child, childPlace] : std::vector(children_)) child->orderWindow(WindowOrderingMode::Out, 0);
        if (visible_) {
            // An overlay leaves its parent's picture.
            if (isOverlay()) showOverlayArea(Rect(Point(), contentRectForFrame(frame_).size));
            visible_ = false;
            updateToolkitMapping();
        }
        if (gKeyWindow == this) {
            gKeyWindow = nullptr;
            resignKeyWindow();
            ui::inputMethodFocusChanged(this);
        }
        ui::windowOrderedOut(this);
        gdk_display_flush(gdk_display_get_default());
        return;
    }
    if (!visible_) {
        // The menu bar, when the window shows one, is in place before the window maps.
        ui::updateMenuBar(this);
        // Drawn before it is shown, so the first picture on the screen is the content.
        addDirtyRect(Rect(Point(), contentRectForFrame(frame_).size));
        visible_ = true;
        displayIfNeeded();
        updateToolkitMapping();
        if (mapped_) learnFrameExtents();
    }
    if (isOverlay()) {
        // Drawn by its parent in the order of the child windows: nothing to restack.
        showOverlayArea(Rect(Point(), contentRectForFrame(frame_).size));
        return;
    }
    GdkWindow* g = gtk_widget_get_window(widget);
    Window* other = otherNumber ? windowWithNumber(otherNumber) : nullptr;
    if (other && other != this && other->visible_) {
        gdk_window_restack(g, gtk_widget_get_window(widgetOf(other->toolkit_)), place == WindowOrderingMode::Above);
    } else if (place == WindowOrderingMode::Above) {
        gdk_window_raise(g);
    } else {
        gdk_window_lower(g);
    }
    auto& list = allWindows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    list.insert(place == WindowOrderingMode::Above ? list.begin() : list.end(), this);
    restackChildren();
    gdk_display_flush(gdk_display_get_default());
    checkScreenChange();
    ui::windowOrderedIn(this);
}

void Window::restackChildren()
{
    if (!visible_) return;
    GdkWindow* g = gtk_widget_get_window(widgetOf(toolkit_));
    for (auto& [child, place] : std::vector(children_)) {
        if (!child->visible_) {
            child->orderWindow(place, number_);
            continue;
        }
        if (child->isOverlay()) continue;
        gdk_window_restack(gtk_widget_get_window(widgetOf(child->toolkit_)), g, place == WindowOrderingMode::Above);
        child->restackChildren();
    }
}

void Window::orderFrontRegardless() { orderWindow(WindowOrderingMode::Above, 0); }

void Window::makeKeyWindow()
{
    if (!canBecomeKeyWindow()) return;
    if (visible_)
        if (GdkWindow* g = gtk_widget_get_window(widgetOf(toolkit_))) gdk_window_focus(g, GDK_CURRENT_TIME);
    toolkitFocus(true);
}

void Window::makeKeyAndOrderFront()
{
    orderFront();
    makeKeyWindow();
}

bool Window::isKeyWindow() const { return gKeyWindow == this; }
Window* Window::keyWindow() { return gKeyWindow; }

bool Window::canBecomeKeyWindow() const { return styleMask_ & (WindowStyle::Titled | WindowStyle::Resizable); }

void Window::toolkitFocus(bool in)
{
    Ref<Window> keep(this);
    if (in) {
        if (gKeyWindow == this || !canBecomeKeyWindow()) return;
        Ref<Window> old(gKeyWindow);
        gKeyWindow = this;
        if (old) old->resignKeyWindow();
        becomeKeyWindow();
        ui::windowBecameKey(this);
        if (old) ui::inputMethodFocusChanged(old.get());
        ui::inputMethodFocusChanged(this);
    } else if (gKeyWindow == this) {
        gKeyWindow = nullptr;
        resignKeyWindow();
        ui::inputMethodFocusChanged(this);
    }
}

void Window::becomeKeyWindow()
{
    NotificationCenter::defaultCenter().postNotificationName(WindowDidBecomeKeyNotification, this);
}

void Window::resignKeyWindow()
{
    NotificationCenter::defaultCenter().postNotificationName(WindowDidResignKeyNotification, this);
}

void Window::addChildWindow(Window* child, WindowOrderingMode place)
{
    if (!child || child == this || place == WindowOrderingMode::Out) return;
    // A window cannot be its own ancestor.
    for (Window* p = parent_; p; p = p->parent_)
        if (p == child) return;
    Ref<Window> keep(child);
    if (child->parent_ && child->parent_ != this) child->parent_->removeChildWindow(child);
    std::erase_if(children_, [&](const auto& entry) { return entry.first.get() == child; });
    children_.emplace_back(keep, place);
    child->setParentWindow(this);
    child->updateToolkitMapping();
    if (child->visible_ && child->isOverlay())
        child->showOverlayArea(Rect(Point(), child->contentRectForFrame(child->frame_).size));
    if (visible_) restackChildren();
}

void Window::removeChildWindow(Window* child)
{
    Ref<Window> keep(child);
    size_t before = children_.size();
    if (child && child->parent_ == this && child->visible_ && child->isOverlay())
        child->showOverlayArea(Rect(Point(), child->contentRectForFrame(child->frame_).size));
    std::erase_if(children_, [&](const auto& entry) { return entry.first.get() == child; });
    if (child && children_.size() != before) {
        child->setParentWindow(nullptr);
        // No longer drawn by this window: a visible one goes on the screen as any window.
        child->updateToolkitMapping();
    }
}

bool Window::isOverlay() const
{
    return parent_ && styleMask_ == WindowStyle::Borderless && !opaque_ && ignoresMouseEvents_;
}

void Window::setIgnoresMouseEvents(bool flag)
{
    if (flag == ignoresMouseEvents_) return;
    bool wasOverlay = isOverlay();
    ignoresMouseEvents_ = flag;
    if (wasOverlay != isOverlay()) {
        if (wasOverlay && visible_) showOverlayArea(Rect(Point(), contentRectForFrame(frame_).size));
        updateToolkitMapping();
    }
}

void Window::setOpaque(bool flag)
{
    if (flag == opaque_) return;
    bool wasOverlay = isOverlay();
    opaque_ = flag;
    addDirtyRect(Rect(Point(), contentRectForFrame(frame_).size));
    if (wasOverlay != isOverlay()) {
        if (wasOverlay && visible_) showOverlayArea(Rect(Point(), contentRectForFrame(frame_).size));
        updateToolkitMapping();
    }
}

void Window::updateToolkitMapping()
{
    bool want = visible_ && !isOverlay();
    if (want == mapped_ || !toolkit_) return;
    mapped_ = want;
    if (want)
        gtk_widget_show(widgetOf(toolkit_));
    else
        gtk_widget_hide(widgetOf(toolkit_));
}

void Window::showOverlayArea(Rect baseRect)
{
    if (!parent_ || !ui::rectIsUsable(baseRect) || rectIsEmpty(baseRect)) return;
    parent_->showOnScreen(parent_->convertRectFromScreen(convertRectToScreen(baseRect)));
}

std::vector<Window*> Window::childWindows() const
{
    std::vector<Window*> list;
    for (const auto& [child, place] : children_) list.push_back(child.get());
    return list;
}

void Window::setParentWindow(Window* parent) { parent_ = parent; }

void Window::close()
{
    Ref<Window> keep(this);
    // A press in the window ends here, also when the window was never on the screen.
    WindowToolkit::endLeftPress(this);
    if (delegate_) delegate_->windowWillClose(this);
    NotificationCenter::defaultCenter().postNotificationName(WindowWillCloseNotification, this);
    orderOut();
    if (parent_) parent_->removeChildWindow(this);
    ui::windowClosed(this);
    // The application may end with its last window.
    if (Application* application = Application::sharedIfMade()) application->windowDidClose(this);
}

// MARK: Screens

Ref<Screen> Window::screen() const
{
    Ref<Screen> best;
    double bestArea = 0;
    for (const Ref<Screen>& s : Screen::screens()) {
        Rect i = rectIntersection(frame_, s->frame());
        if (rectIsNull(i)) continue;
        double area = rectWidth(i) * rectHeight(i);
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    return best;
}

Ref<ColorSpace> Window::colorSpace() const
{
    Ref<Screen> s = screen();
    return s ? s->colorSpace() : nullptr;
}

Point Window::convertBaseToScreen(Point p) const
{
    Rect c = contentRectForFrame(frame_);
    return Point(p.x + c.origin.x, p.y + c.origin.y);
}

Point Window::convertScreenToBase(Point p) const
{
    Rect c = contentRectForFrame(frame_);
    return Point(p.x - c.origin.x, p.y - c.origin.y);
}

Rect Window::convertRectToScreen(Rect r) const { return Rect(convertBaseToScreen(r.origin), r.size); }
Rect Window::convertRectFromScreen(Rect r) const { return Rect(convertScreenToBase(r.origin), r.size); }

void Window::checkScreenChange()
{
    Ref<Screen> s = screen();
    uint32_t number = s ? s->screenNumber() : 0;
    if (number == screenNumber_) return;
    uint32_t old = screenNumber_;
    screenNumber_ = number;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.postNotificationName(WindowDidChangeScreenNotification, this);
    if (old && number) center.postNotificationName(WindowDidChangeScreenProfileNotification, this);
}

void Window::screensChanged(const std::vector<uint32_t>& changedProfiles)
{
    uint32_t before = screenNumber_;
    checkScreenChange();
    if (before == screenNumber_ && screenNumber_
        && std::find(changedProfiles.begin(), changedProfiles.end(), screenNumber_) != changedProfiles.end())
        NotificationCenter::defaultCenter().postNotificationName(WindowDidChangeScreenProfileNotification, this);
}

// MARK: Display

void Window::addDirtyRect(Rect r)
{
    Size size = contentRectForFrame(frame_).size;
    r = rectIntersection(r, Rect(0, 0, size.width, size.height));
    if (rectIsNull(r) || rectIsEmpty(r)) return;
    r = rectIntegral(r);
    for (const Rect& d : dirty_)
        if (rectContainsRect(d, r)) return;
    dirty_.push_back(r);
    if (dirty_.size() > kMaxDirtyRects) {
        Rect all = rectNull();
        for (const Rect& d : dirty_) all = rectUnion(all, d);
        dirty_.assign(1, all);
    }
}

void Window::collectPendingRects(View* view)
{
    if (view->hasPendingRects_) {
        for (const Rect& r : view->takePendingRects()) view->invalidateInWindow(r);
    }
    for (const Ref<View>& sub : view->subviews_) collectPendingRects(sub.get());
}

bool Window::viewsNeedDisplay() const { return !dirty_.empty(); }

void Window::ensureBackingStore()
{
    Size size = contentRectForFrame(frame_).size;
    size_t w = size_t(std::ceil(size.width)), h = size_t(std::ceil(size.height));
    if (w == 0 || h == 0) {
        backing_ = nullptr;
        return;
    }
    if (backing_ && backing_->width() == w && backing_->height() == h) return;
    Ref<BitmapContext> old = backing_;
    backing_ = BitmapContext::create(nullptr, w, h, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    if (!backing_) return;
    // What the old store held stays where it was relative to the top edge until redrawn.
    if (old) {
        if (Ref<Image> image = old->createImage())
            backing_->drawImage(
                Rect(0, double(h) - double(old->height()), double(old->width()), double(old->height())), *image);
    }
    addDirtyRect(Rect(0, 0, size.width, size.height));
}

void Window::displayIfNeeded()
{
    QUOR_ASSERT_MAIN_THREAD("Window::displayIfNeeded");
    if (inDisplay_) return;
    Ref<Window> keep(this);
    ui::toolbarWindowUpdate(this);
    View* strip = ui::toolbarStripOf(this, nullptr);
    if (contentView_ || strip) {
        std::lock_guard lock(ui::invalidationLock());
        if (contentView_) collectPendingRects(contentView_.get());
        if (strip) collectPendingRects(strip);
    }
    ensureBackingStore();
    if (dirty_.empty()) return;
    if (!backing_) {
        dirty_.clear();
        return;
    }
    inDisplay_ = true;
    std::vector<Rect> rects = std::move(dirty_);
    dirty_.clear();
    GraphicsContext& context = *backing_;
    context.saveGState();
    // A window that is not opaque starts from transparent pixels (its background colour may be
    // clear), so what it no longer draws does not stay.
    if (!opaque_)
        for (const Rect& r : rects) context.clearRect(r);
    if (background_)
        context.setFillColorWithColor(background_.get());
    else
        context.setRGBFillColor(1, 1, 1, 1);
    context.fillRects(rects);
    context.restoreGState();
    // A view that holds screen updates while it draws (to show its OpenGL surface together with
    // the backing store) holds them until this pass's own flush.
    bool heldBefore = holdUpdates_;
    if (contentView_) contentView_->drawTree(context, rects);
    if (strip) strip->drawTree(context, rects);
    inDisplay_ = false;
    for (const Rect& r : rects) addUnflushed(r);
    if (!heldBefore) flushWindow();
}

void Window::display()
{
    addDirtyRect(Rect(Point(), contentRectForFrame(frame_).size));
    displayIfNeeded();
    flushWindow();
}

void Window::flushWindow()
{
    holdUpdates_ = false;
    if (flushDisabled_ > 0) return;
    if (rectIsNull(unflushed_) || rectIsEmpty(unflushed_)) return;
    showOnScreen(unflushed_);
    unflushed_ = Rect();
}

void Window::disableScreenUpdatesUntilFlush() { holdUpdates_ = true; }

void Window::openGLSurfaceChanged(Rect baseRect)
{
    // Held with the backing store, so that both reach the screen together at the next flush.
    if (holdUpdates_) {
        addUnflushed(baseRect);
        return;
    }
    showOnScreen(baseRect);
}

void Window::addUnflushed(Rect baseRect)
{
    // After a flush the region is the zero rectangle, which must not stretch the union to the
    // origin.
    unflushed_ = rectUnion(rectIsEmpty(unflushed_) ? rectNull() : unflushed_, baseRect);
}

void Window::showOnScreen(Rect r)
{
    if (isOverlay()) {
        showOverlayArea(r);
        return;
    }
    double height = contentRectForFrame(frame_).size.height;
    Rect t = rectIntegral(r);
    gtk_widget_queue_draw_area(
        ui::contentWidgetOf(this), int(t.origin.x), int(height - t.maxY()), int(t.size.width), int(t.size.height));
}

Ref<Image> Window::copyImageFromRect(Rect rect) const
{
    if (!ui::rectIsUsable(rect) || rectIsEmpty(rect) || !backing_) return nullptr;
    double w = double(backing_->width()), h = double(backing_->height());
    Rect r = rectIntersection(rectIntegral(rect), Rect(0, 0, w, h));
    if (rectIsNull(r) || rectIsEmpty(r)) return nullptr;
    Ref<Image> all = backing_->createImage();
    if (!all) return nullptr;
    // Image rectangles count rows from the top.
    return all->createWithImageInRect(Rect(r.origin.x, h - r.maxY(), r.size.width, r.size.height));
}

void Window::setBackgroundColor(Ref<Color> color)
{
    background_ = std::move(color);
    addDirtyRect(Rect(Point(), contentRectForFrame(frame_).size));
}

// MARK: Events

void Window::dispatch(Event* event, Responder* to)
{
    if (!to) return;
    switch (event->type()) {
    case EventType::LeftMouseDown:
        to->mouseDown(event);
        break;
    case EventType::LeftMouseUp:
        to->mouseUp(event);
        break;
    case EventType::LeftMouseDragged:
        to->mouseDragged(event);
        break;
    case EventType::MouseMoved:
        to->mouseMoved(event);
        break;
    case EventType::RightMouseDown:
        to->rightMouseDown(event);
        break;
    case EventType::RightMouseUp:
        to->rightMouseUp(event);
        break;
    case EventType::RightMouseDragged:
        to->mouseDragged(event);
        break;
    case EventType::OtherMouseDown:
        to->otherMouseDown(event);
        break;
    case EventType::OtherMouseUp:
        to->otherMouseUp(event);
        break;
    case EventType::OtherMouseDragged:
        to->mouseDragged(event);
        break;
    case EventType::ScrollWheel:
        to->scrollWheel(event);
        break;
    case EventType::KeyDown:
        to->keyDown(event);
        break;
    case EventType::KeyUp:
        to->keyUp(event);
        break;
    case EventType::FlagsChanged:
        to->flagsChanged(event);
        break;
    case EventType::Magnify:
        to->magnifyWithEvent(event);
        break;
    case EventType::Rotate:
        to->rotateWithEvent(event);
        break;
    case EventType::Swipe:
        to->swipeWithEvent(event);
        break;
    case EventType::BeginGesture:
        to->beginGestureWithEvent(event);
        break;
    case EventType::EndGesture:
        to->endGestureWithEvent(event);
        break;
    case EventType::Gesture: {
        // One event may carry fingers in several phases: each kind is told once.
        Ref<Responder> keep(to);
        if (!event->touchesMatchingPhase(TouchPhase::Began).empty()) to->touchesBeganWithEvent(event);
        if (!event->touchesMatchingPhase(TouchPhase::Moved).empty()) to->touchesMovedWithEvent(event);
        if (!event->touchesMatchingPhase(TouchPhase::Ended).empty()) to->touchesEndedWithEvent(event);
        if (!event->touchesMatchingPhase(TouchPhase::Cancelled).empty()) to->touchesCancelledWithEvent(event);
        break;
    }
    default:
        break;
    }
}

Event* Window::currentEvent() const { return EventQueue::currentEvent(); }

Ref<Event> Window::nextEventMatchingMask(uint64_t mask, Date limit, const std::string& mode, bool dequeue)
{
    return EventQueue::nextEventMatchingMask(mask, limit, mode, dequeue);
}

void Window::postEvent(Event* event, bool atStart) { EventQueue::postEvent(event, atStart); }

Point Window::mouseLocationOutsideOfEventStream() const { return convertScreenToBase(Event::mouseLocation()); }

int64_t Window::addTrackingRect(Rect baseRect, Responder* owner, const Value& userData, bool assumeInside)
{
    static int64_t nextTag = 1;
    int64_t tag = nextTag++;
    trackingRects_.push_back(TrackingRect { tag, baseRect, WeakRef<Responder>(owner), userData, assumeInside });
    return tag;
}

void Window::removeTrackingRect(int64_t tag)
{
    trackingRects_.erase(std::remove_if(trackingRects_.begin(), trackingRects_.end(),
                             [tag](const TrackingRect& t) { return t.tag == tag; }),
        trackingRects_.end());
}

// Queues entered and exited events for the tracking rectangles the pointer crossed on its way to
// the place of a mouse event of this window, ahead of that event (so a tracking loop that pulls
// the events sees them too).
void Window::updateTrackingRects(Event* event)
{
    if (trackingRects_.empty()) return;
    Point p = event->locationInWindow();
    // A copy: an owner may add or remove rectangles while it is told.
    std::vector<TrackingRect> rects = trackingRects_;
    for (TrackingRect& t : rects) {
        bool inside = rectContainsPoint(t.rect, p);
        if (inside == t.inside) continue;
        for (TrackingRect& live : trackingRects_)
            if (live.tag == t.tag) live.inside = inside;
        Ref<Responder> owner = t.owner.lock();
        if (!owner) continue;
        Event::Fields f;
        f.type = inside ? EventType::MouseEntered : EventType::MouseExited;
        f.window = this;
        f.locationInWindow = p;
        f.modifierFlags = event->modifierFlags();
        f.timestamp = event->timestamp();
        f.trackingNumber = t.tag;
        f.userData = t.userData;
        EventQueue::postEvent(Event::create(f).get(), false);
    }
}

void Window::sendEvent(Event* event)
{
    if (!event) return;
    Ref<Window> keep(this);
    Ref<Event> keepEvent(event);
    switch (event->type()) {
    case EventType::MouseEntered:
    case EventType::MouseExited:
        // A posted crossing goes to the owner of its rectangle.
        for (const TrackingRect& t : trackingRects_) {
            if (t.tag != event->trackingNumber()) continue;
            if (Ref<Responder> owner = t.owner.lock()) {
                if (event->type() == EventType::MouseEntered)
                    owner->mouseEntered(event);
                else
                    owner->mouseExited(event);
            }
            return;
        }
        return;
    default:
        break;
    }
    if (event->isKeyEvent()) {
        dispatch(event, firstResponder_ ? firstResponder_ : this);
        return;
    }
    if ((!event->isMouseEvent() && !event->isGestureEvent()) || ignoresMouseEvents_) return;
    Point p = event->locationInWindow();
    View* strip = ui::toolbarStripOf(this, nullptr);
    Ref<View> hit(strip && rectContainsPoint(strip->frame(), p) ? strip->hitTest(p)
            : contentView_                                      ? contentView_->hitTest(p)
                                                                : nullptr);
    if (event->type() == EventType::Gesture) {
        // The view the first finger touched keeps the touches until the last one leaves.
        Ref<View> target = touchTarget_.lock();
        if (!target) {
            target = hit;
            touchTarget_ = hit.get();
        }
        dispatch(event, target.get());
        if (event->touchesMatchingPhase(TouchPhase::Touching).empty()) touchTarget_ = nullptr;
        return;
    }
    switch (event->type()) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
        mouseTarget_ = hit.get();
        if (hit && hit->acceptsFirstResponder()) makeFirstResponder(hit.get());
        dispatch(event, hit.get());
        break;
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::OtherMouseDragged:
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
    case EventType::OtherMouseUp: {
        // The view that took the press follows the drag and gets the release, wherever it is.
        Ref<View> target = mouseTarget_.lock();
        dispatch(event, target ? target.get() : hit.get());
        if (event->type() == EventType::LeftMouseUp || event->type() == EventType::RightMouseUp
            || event->type() == EventType::OtherMouseUp)
            mouseTarget_ = nullptr;
        break;
    }
    default:
        dispatch(event, hit.get());
        break;
    }
}

} // namespace plat

// MARK: Menu bar

gboolean plat::ui::drawWindowContent(Window* window, cairo_t* cr) { return WindowToolkit::draw(nullptr, cr, window); }

void plat::ui::toolbarStripInstalled(Window* window, View* oldStrip, double oldHeight)
{
    WindowToolkit::stripInstalled(window, oldStrip, oldHeight);
}
