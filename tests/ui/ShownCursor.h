// What the X server shows as the pointer (read back through XFixes), and a window of ours with
// the pointer over it, for the cursor tests.
#pragma once

#include "UITestSupport.h"

#include <X11/extensions/Xfixes.h>
#include <cstdint>
#include <vector>

namespace quortest {

struct ShownCursor {
    int width = 0, height = 0, xhot = -1, yhot = -1;
    bool blank = true; // every pixel fully transparent
    std::vector<uint32_t> pixels; // premultiplied ARGB, rows top-down
};

inline ShownCursor shownCursor()
{
    plat::synchronizeWithDisplay();
    ShownCursor shown;
    XFixesCursorImage* image = XFixesGetCursorImage(xDisplay());
    if (!image) return shown;
    shown.width = image->width;
    shown.height = image->height;
    shown.xhot = image->xhot;
    shown.yhot = image->yhot;
    for (size_t i = 0; i < size_t(image->width) * size_t(image->height); ++i) {
        shown.pixels.push_back(uint32_t(image->pixels[i]));
        if ((image->pixels[i] >> 24) & 0xFF) shown.blank = false;
    }
    XFree(image);
    return shown;
}

inline bool serverHasXFixes()
{
    int eventBase = 0, errorBase = 0;
    return XFixesQueryExtension(xDisplay(), &eventBase, &errorBase);
}

// A borderless window of ours, shown, with the pointer moved over its middle; the root point
// under the pointer in `x`, `y`. Null when the window could not be shown.
inline plat::Ref<plat::Window> windowUnderPointer(int& x, int& y)
{
    auto window = plat::Window::create(plat::Rect(200, 300, 200, 150), plat::WindowStyle::Borderless);
    if (!window || !showAndWait(*window)) return {};
    rootPoint(window->convertBaseToScreen(plat::Point(100, 75)), x, y);
    XTestFakeMotionEvent(xDisplay(), -1, x, y, 0);
    XFlush(xDisplay());
    return window;
}

} // namespace quortest
