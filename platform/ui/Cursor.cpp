#include "platform/ui/Cursor.h"

#include "platform/foundation/Thread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <vector>

namespace plat {

QUOR_DEFINE_CLASS(Cursor, "NSCursor")

namespace {

std::vector<Ref<Cursor>>& cursorStack()
{
    static auto* stack = new std::vector<Ref<Cursor>>();
    return *stack;
}

// The toolkit's cursor for ours, made once per cursor object and kept with it.
GdkCursor* toolkitCursor(Cursor* cursor, GdkDisplay* display)
{
    static auto* made = new std::vector<std::pair<WeakRef<Cursor>, GdkCursor*>>();
    for (auto it = made->begin(); it != made->end();) {
        Ref<Cursor> alive = it->first.lock();
        if (!alive) {
            g_object_unref(it->second);
            it = made->erase(it);
            continue;
        }
        if (alive.get() == cursor) return it->second;
        ++it;
    }
    GdkCursor* shape = nullptr;
    if (!cursor->name().empty()) {
        shape = gdk_cursor_new_from_name(display, cursor->name().c_str());
    } else if (Image* image = cursor->image(); image && image->width() && image->height()) {
        Ref<BitmapContext> pixels = BitmapContext::create(
            nullptr, image->width(), image->height(), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        if (pixels) {
            pixels->drawImage(Rect(0, 0, double(image->width()), double(image->height())), *image);
            cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels->data()),
                CAIRO_FORMAT_ARGB32, int(pixels->width()), int(pixels->height()), int(pixels->bytesPerRow()));
            shape = gdk_cursor_new_from_surface(display, surface, cursor->hotSpot().x, cursor->hotSpot().y);
            cairo_surface_destroy(surface);
        }
    }
    if (!shape) shape = gdk_cursor_new_from_name(display, "default");
    if (shape) made->emplace_back(WeakRef<Cursor>(cursor), shape);
    return shape;
}

} // namespace

Cursor* Cursor::standard(const char* name)
{
    auto cursor = make<Cursor>();
    cursor->name_ = name;
    return cursor.leak();
}

Cursor* Cursor::arrowCursor()
{
    static Cursor* c = standard("default");
    return c;
}
Cursor* Cursor::crosshairCursor()
{
    static Cursor* c = standard("crosshair");
    return c;
}
Cursor* Cursor::IBeamCursor()
{
    static Cursor* c = standard("text");
    return c;
}
Cursor* Cursor::pointingHandCursor()
{
    static Cursor* c = standard("pointer");
    return c;
}
Cursor* Cursor::openHandCursor()
{
    static Cursor* c = standard("grab");
    return c;
}
Cursor* Cursor::closedHandCursor()
{
    static Cursor* c = standard("grabbing");
    return c;
}
Cursor* Cursor::resizeLeftRightCursor()
{
    static Cursor* c = standard("ew-resize");
    return c;
}
Cursor* Cursor::resizeUpDownCursor()
{
    static Cursor* c = standard("ns-resize");
    return c;
}
Cursor* Cursor::operationNotAllowedCursor()
{
    static Cursor* c = standard("not-allowed");
    return c;
}

Ref<Cursor> Cursor::cursorWithImage(Image* image, Point hotSpot)
{
    auto cursor = make<Cursor>();
    cursor->image_ = image;
    cursor->hotSpot_ = hotSpot;
    return cursor;
}

void Cursor::set()
{
    QUOR_ASSERT_MAIN_THREAD("Cursor::set");
    auto& stack = cursorStack();
    if (stack.empty())
        stack.emplace_back(this);
    else
        stack.back() = this;
    apply();
}

void Cursor::push()
{
    QUOR_ASSERT_MAIN_THREAD("Cursor::push");
    cursorStack().emplace_back(this);
    apply();
}

void Cursor::pop()
{
    QUOR_ASSERT_MAIN_THREAD("Cursor::pop");
    auto& stack = cursorStack();
    if (stack.empty()) return;
    stack.pop_back();
    apply();
}

Cursor* Cursor::currentCursor()
{
    auto& stack = cursorStack();
    return stack.empty() ? arrowCursor() : stack.back().get();
}

size_t Cursor::stackDepth() { return cursorStack().size(); }

void Cursor::apply()
{
    if (!toolkitIsRunning()) return;
    Cursor* current = currentCursor();
    for (Window* window : Window::windows()) {
        if (GdkWindow* gdkWindow = ui::toolkitWindowOf(window))
            gdk_window_set_cursor(gdkWindow, toolkitCursor(current, gdk_window_get_display(gdkWindow)));
    }
}

} // namespace plat
