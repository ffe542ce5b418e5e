/*
 * Works out how a view's coordinates lie in another view, in its own frame and on the screens. The
 * geometry rests on probing: NSEViewAffineTransformToView converts three points,
 * NSEViewBoundsAffineTransform takes frame position, rotation and flipping out of that result, and
 * NSEViewUnrotatedBounds reads scale and origin from what remains. Screen choice is kept apart, on
 * plain rectangles, so it can be used without a window.
 */
#include "basekit/views/NSView+NSEViewPartial.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Window.h"

#include <cmath>

plat::AffineTransform NSEViewAffineTransformToView(const plat::View& view, const plat::View* other)
{
    plat::Point p0 = view.convertPointToView(plat::Point(0, 0), other);
    plat::Point p1 = view.convertPointToView(plat::Point(1, 1), other);
    plat::Point p2 = view.convertPointToView(plat::Point(2, 1), other);
    plat::AffineTransform t;
    // From (1,1) to (2,1) is one step in x, which gives a and b; what is left of the step from
    // (0,0) to (1,1) gives c and d. For a scale of 2 and an offset of (10,20) the points land at
    // (10,20), (12,22) and (14,22): a = 14 - 12 = 2, c = 12 - 2 - 10 = 0, d = 22 - 0 - 20 = 2.
    t.a = p2.x - p1.x;
    t.b = p2.y - p1.y;
    t.c = p1.x - t.a - p0.x;
    t.d = p1.y - t.b - p0.y;
    t.tx = p0.x;
    t.ty = p0.y;
    return t;
}

plat::AffineTransform NSEViewBoundsAffineTransform(const plat::View& view)
{
    const plat::View* super = view.superview();
    plat::Rect f = view.frame();
    plat::AffineTransform t = NSEViewAffineTransformToView(view, super);
    t.tx -= f.origin.x;
    t.ty -= f.origin.y;
    // The negative angle undoes the rotation. At 90 degrees sn is -1 and cs is 0, so a = 0, b = 1
    // turns into a = 1, b = 0.
    double theta = view.frameRotation() * -3.141592653589793 / 180;
    double sn = std::sin(theta), cs = std::cos(theta);
    plat::AffineTransform r;
    r.a = t.a * cs - t.b * sn;
    r.b = t.b * cs + t.a * sn;
    r.c = t.c * cs - t.d * sn;
    r.d = t.d * cs + t.c * sn;
    r.tx = t.tx * cs - t.ty * sn;
    r.ty = t.ty * cs + t.tx * sn;
    // A view without a superview is compared with an unflipped one. Mirroring replaces y by height
    // - y: with height 100, d = -1 and ty = 100 become d = 1 and ty = 0.
    bool superFlipped = super && super->isFlipped();
    if (view.isFlipped() != superFlipped) {
        r.b = -r.b;
        r.d = -r.d;
        r.ty = f.size.height - r.ty;
    }
    return r;
}

plat::Rect NSEViewUnrotatedBounds(const plat::View& view)
{
    plat::AffineTransform t = NSEViewBoundsAffineTransform(view);
    double sx = std::hypot(t.a, t.c), sy = std::hypot(t.b, t.d);
    plat::Size size = view.frame().size;
    // A view scaled to nothing has no unrotated bounds to speak of: its own bounds stand in.
    if (sx == 0 || sy == 0) return view.bounds();
    // Solves for the view point that lands on the frame's origin: with scale 2 and tx = -20, x is
    // 10, and a frame 200 wide gives a width of 100.
    return plat::Rect(-t.tx / sx, -t.ty / sy, size.width / sx, size.height / sy);
}

namespace {

// The original's containment of rectangles: an empty rectangle lies in nothing.
bool holds(const plat::Rect& frame, const plat::Rect& r)
{
    return !plat::rectIsEmpty(r) && plat::rectContainsRect(frame, r);
}

} // namespace

long NSEScreenIndexForRect(const std::vector<plat::Rect>& frames, plat::Rect rect, long preferred)
{
    // The sign is tested before the cast to size_t, so -1 means no preference.
    if (preferred >= 0 && size_t(preferred) < frames.size() && holds(frames[size_t(preferred)], rect)) return preferred;
    long best = -1;
    double bestArea = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (holds(frames[i], rect)) return long(i);
        plat::Rect common = plat::rectIntersection(frames[i], rect);
        if (plat::rectIsNull(common)) continue;
        double area = plat::rectWidth(common) * plat::rectHeight(common);
        // Starting from 0 with a strict comparison leaves out frames that merely touch and keeps
        // the earlier of equals. Common parts of 20 × 50 and 30 × 50 give 1000 and 1500, so the
        // second wins.
        if (area > bestArea) {
            bestArea = area;
            best = long(i);
        }
    }
    return best;
}

plat::Ref<plat::Screen> NSEViewScreen(const plat::View& view)
{
    plat::Window* window = view.window();
    if (!window) return nullptr;
    plat::Ref<plat::Screen> own = window->screen();
    if (!own) return nullptr;
    // Goes from view to window base to screen coordinates, the ones the screen frames are in.
    plat::Rect r = window->convertRectToScreen(view.convertRectToView(view.visibleRect(), nullptr));
    if (holds(own->frame(), r)) return own;
    std::vector<plat::Ref<plat::Screen>> screens = plat::Screen::screens();
    std::vector<plat::Rect> frames;
    for (const auto& s : screens) frames.push_back(s->frame());
    // The window's own screen has just failed to hold the rectangle, so none is preferred. The
    // index fits both lists, as frames was filled in the order of screens.
    long index = NSEScreenIndexForRect(frames, r, -1);
    return index < 0 ? nullptr : screens[size_t(index)];
}
