#include "platform/ui/Pointer.h"

#include "platform/foundation/Thread.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"

#include <cmath>

namespace plat {

bool movePointerTo(Point location)
{
    QUOR_ASSERT_MAIN_THREAD("movePointerTo");
    // Far places are kept on the screen by the conversion; a place that is no number has none.
    if (!std::isfinite(location.x) || !std::isfinite(location.y)) {
        log("movePointerTo: the place is not a number; the pointer stays");
        return false;
    }
    if (!toolkitIsRunning()) return false;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    int x = 0, y = 0, width = 0, height = 0;
    ui::rectToToolkit(Rect(location.x, location.y, 0, 0), x, y, width, height);
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), x, y);
    return true;
}

namespace {

// One request of ours among the cursor's nesting hide requests, so that hiding twice is matched by
// one showing and other code's hidings are left alone.
bool gPointerHidden = false;

} // namespace

bool setPointerHidden(bool hidden)
{
    QUOR_ASSERT_MAIN_THREAD("setPointerHidden");
    if (hidden != gPointerHidden) {
        gPointerHidden = hidden;
        if (hidden)
            Cursor::hide();
        else
            Cursor::unhide();
    }
    return toolkitIsRunning();
}

bool pointerIsHidden() { return gPointerHidden; }

} // namespace plat
