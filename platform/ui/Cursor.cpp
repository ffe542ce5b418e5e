/*
 * Keeps a stack of cursors and a separate hiding state, and shows the outcome on the application's
 * windows. The public calls change this shared state first and then call apply, which works out
 * the pointer from the state as a whole: blank while hidden, else the top of the stack, else the
 * arrow. Toolkit cursors are made when first shown and then reused. Without a running toolkit the
 * state and counters still change, but nothing is displayed.
 */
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
    // Allocated once and not deleted, so the stack stays usable while other statics are destroyed
    // at exit.
    static auto* stack = new std::vector<Ref<Cursor>>();
    return *stack;
}

// Hiding, apart from the stack (main thread only).
struct Hiding {
    // Counts nested hide calls, while untilMouseMoves is a single flag; the pointer is blank while
    // either holds.
    size_t depth = 0;
    bool untilMouseMoves = false;
    Cursor::Requests requests;
};
Hiding& hiding()
{
    static auto* state = new Hiding();
    return *state;
}

bool isBlank()
{
    const Hiding& h = hiding();
    return h.depth > 0 || h.untilMouseMoves;
}

// The toolkit's blank pointer, made once per display.
GdkCursor* blankCursor(GdkDisplay* display)
{
    static auto* made = new std::vector<std::pair<GdkDisplay*, GdkCursor*>>();
    for (auto& entry : *made)
        if (entry.first == display) return entry.second;
    GdkCursor* blank = gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
    // A failed creation is not stored, so the next call tries again.
    if (blank) made->emplace_back(display, blank);
    return blank;
}

// The toolkit takes a hot spot inside the picture only.
bool hotSpotFits(Point hotSpot, const Image* image)
{
    // The far edges are excluded: for a picture 16 wide, x may be 0 up to but not including 16.
    // NaN fails every comparison.
    return hotSpot.x >= 0 && hotSpot.y >= 0 && hotSpot.x < double(image->width())
        && hotSpot.y < double(image->height());
}

// The toolkit's cursor for ours, made once per cursor object and kept with it.
GdkCursor* toolkitCursor(Cursor* cursor, GdkDisplay* display)
{
    // Weak references keep this cache from prolonging a cursor's life. Entries of dead cursors met
    // on the way to a match are released and removed, so a new cursor at a reused address does not
    // get an old shape.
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
    // A name takes precedence over an image.
    if (!cursor->name().empty()) {
        shape = gdk_cursor_new_from_name(display, cursor->name().c_str());
    } else if (Image* image = cursor->image();
               image && image->width() && image->height() && hotSpotFits(cursor->hotSpot(), image)) {
        Ref<BitmapContext> pixels = BitmapContext::create(
            nullptr, image->width(), image->height(), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        if (pixels) {
            pixels->drawImage(Rect(0, 0, double(image->width()), double(image->height())), *image);
            // The surface borrows the memory of pixels instead of copying it, so pixels must live
            // until the surface is destroyed.
            cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels->data()),
                CAIRO_FORMAT_ARGB32, int(pixels->width()), int(pixels->height()), int(pixels->bytesPerRow()));
            shape = gdk_cursor_new_from_surface(display, surface, cursor->hotSpot().x, cursor->hotSpot().y);
            cairo_surface_destroy(surface);
        }
    }
    // Reached for an unknown name, a missing or empty image, or a hot spot outside the picture.
    // The fallback is stored below like any other shape, so it stays with that cursor.
    if (!shape) shape = gdk_cursor_new_from_name(display, "default");
    if (shape) made->emplace_back(WeakRef<Cursor>(cursor), shape);
    return shape;
}

} // namespace

Cursor* Cursor::standard(const char* name)
{
    auto cursor = make<Cursor>();
    cursor->name_ = name;
    // The reference is given up on purpose: the standard cursors last for the whole process, and
    // callers get plain pointers.
    return cursor.leak();
}

Cursor* Cursor::arrowCursor()
{
    // The static runs standard() on the first call only, so later calls answer the same object and
    // can be compared by pointer. The other standard cursors work the same way.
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
    // The hot spot is not checked here; one outside the picture shows as the default pointer.
    cursor->hotSpot_ = hotSpot;
    return cursor;
}

void Cursor::set()
{
    QUOR_ASSERT_MAIN_THREAD("Cursor::set");
    ++hiding().requests.sets;
    auto& stack = cursorStack();
    // Replaces the top entry, or starts the stack when it is empty. After push A and set B, one
    // pop removes B and brings back what was there before A.
    if (stack.empty())
        stack.emplace_back(this);
    else
        stack.back() = this;
    apply();
}

void Cursor::push()
{
    QUOR_ASSERT_MAIN_THREAD("Cursor::push");
    ++hiding().requests.sets;
    cursorStack().emplace_back(this);
    apply();
}

void Cursor::pop()
{
    QUOR_ASSERT_MAIN_THREAD("Cursor::pop");
    auto& stack = cursorStack();
    // A pop too many changes nothing and is not counted. Popping the last entry brings the arrow
    // back.
    if (stack.empty()) return;
    ++hiding().requests.sets;
    stack.pop_back();
    apply();
}

Cursor* Cursor::currentCursor()
{
    auto& stack = cursorStack();
    return stack.empty() ? arrowCursor() : stack.back().get();
}

size_t Cursor::stackDepth() { return cursorStack().size(); }

void Cursor::hide()
{
    QUOR_ASSERT_MAIN_THREAD("Cursor::hide");
    Hiding& h = hiding();
    ++h.requests.hides;
    // Only the step from 0 to 1 can change what is shown, so deeper calls just count: hide, hide,
    // unhide leaves the depth at 1 and the pointer hidden.
    if (h.depth++ == 0) apply();
}

void Cursor::unhide()
{
    QUOR_ASSERT_MAIN_THREAD("Cursor::unhide");
    Hiding& h = hiding();
    // Keeps the unsigned depth from wrapping round below zero.
    if (h.depth == 0) return;
    ++h.requests.unhides;
    // The pointer can stay blank after this if it is also hidden until the mouse moves.
    if (--h.depth == 0) apply();
}

size_t Cursor::hideDepth() { return hiding().depth; }

void Cursor::setHiddenUntilMouseMoves(bool flag)
{
    QUOR_ASSERT_MAIN_THREAD("Cursor::setHiddenUntilMouseMoves");
    Hiding& h = hiding();
    // Counted before the early return, so repeated requests show in the counter even when the flag
    // is already set.
    if (flag) ++h.requests.hidesUntilMouseMoves;
    if (h.untilMouseMoves == flag) return;
    h.untilMouseMoves = flag;
    apply();
}

bool Cursor::isHiddenUntilMouseMoves() { return hiding().untilMouseMoves; }

void Cursor::noteMouseMoved()
{
    Hiding& h = hiding();
    if (!h.untilMouseMoves) return;
    // Ends only this kind of hiding; a hide() still in force keeps the pointer blank.
    h.untilMouseMoves = false;
    apply();
}

Cursor::Requests Cursor::requests() { return hiding().requests; }

void Cursor::apply()
{
    if (!toolkitIsRunning()) return;
    Cursor* current = currentCursor();
    const bool blank = isBlank();
    for (Window* window : Window::windows()) {
        // Windows without a toolkit window are passed over.
        if (GdkWindow* gdkWindow = ui::toolkitWindowOf(window)) {
            GdkDisplay* display = gdk_window_get_display(gdkWindow);
            gdk_window_set_cursor(gdkWindow, blank ? blankCursor(display) : toolkitCursor(current, display));
        }
    }
}

} // namespace plat
