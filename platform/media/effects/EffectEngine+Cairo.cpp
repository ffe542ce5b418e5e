// Dissolves, moves, scales and wipes, drawn by Cairo straight into the frame.
#include "platform/media/effects/EffectEngineFamilies.h"

#include <cmath>

namespace plat::effect_detail {

namespace {

// Wraps the pixels without copying them, so they must outlive the surface, which the caller
// destroys.
cairo_surface_t* surfaceOver(const Source& s)
{
    // Cairo reads a source surface only; the cast does not let it write.
    return cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(s.pixels), CAIRO_FORMAT_ARGB32, s.width, s.height, int(s.rowBytes));
}

// Paints `surface` at (x, y) with the operator, inside its own rectangle.
void paintAt(cairo_t* cr, cairo_surface_t* surface, const Source& s, double x, double y, cairo_operator_t op)
{
    cairo_save(cr);
    cairo_rectangle(cr, x, y, s.width, s.height);
    // The SOURCE operator also writes the transparent area around a surface; without this clip it
    // would erase what was painted beside it. The save and restore are needed because a clip can
    // otherwise only shrink.
    cairo_clip(cr);
    cairo_set_operator(cr, op);
    cairo_set_source_surface(cr, surface, x, y);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Paints `surface` scaled by `scale` about the frame's centre, inside its scaled rectangle.
void paintScaled(cairo_t* cr, cairo_surface_t* surface, const Source& s, const Frame& frame, double scale,
    cairo_operator_t op, double alpha)
{
    // A zero scale has no inverse and would put the context into an error state that stops later
    // drawing. Zoom at t = 0 and implode at t = 1 both come here.
    if (scale <= 0) return;
    cairo_save(cr);
    // Moves the centre to the origin, scales, and moves it back, so the centre stays put. In a
    // frame 200 wide at scale 0.5, x = 0 lands on 50 and x = 200 on 150.
    cairo_translate(cr, frame.width / 2.0, frame.height / 2.0);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -frame.width / 2.0, -frame.height / 2.0);
    cairo_rectangle(cr, 0, 0, s.width, s.height);
    cairo_clip(cr);
    cairo_set_operator(cr, op);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

void clear(cairo_t* cr)
{
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace

// Draws one step of a transition from `a` to `b`, with `t` running from 0 to 1. The target surface
// wraps the frame's own memory, so nothing is copied back afterwards.
void renderCairo(
    uint32_t type, const Parameters& parameters, double t, const Source& a, const Source& b, const Frame& frame)
{
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        frame.pixels, CAIRO_FORMAT_ARGB32, frame.width, frame.height, int(frame.rowBytes));
    cairo_surface_t* first = surfaceOver(a);
    cairo_surface_t* second = surfaceOver(b);
    cairo_t* cr = cairo_create(target);
    double w = frame.width, h = frame.height, dx, dy;
    effect::unitStep(parameters.direction, dx, dy);

    if (type != effect::kDissolve) clear(cr); // the dissolve's first paint replaces everything
    switch (type) {
    case effect::kDissolve:
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, first, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_surface(cr, second, 0, 0);
        // With opaque sources, t = 0.25 leaves 75% of the first and 25% of the second.
        cairo_paint_with_alpha(cr, t);
        break;
    case effect::kPush: {
        const auto at = effect::pushPlacement(parameters.direction, t, frame.width, frame.height);
        paintAt(cr, first, a, at.firstX, at.firstY, CAIRO_OPERATOR_OVER);
        paintAt(cr, second, b, at.secondX, at.secondY, CAIRO_OPERATOR_OVER);
        break;
    }
    case effect::kSlide:
        paintAt(cr, first, a, 0, 0, CAIRO_OPERATOR_SOURCE);
        // Starts one full frame away against the direction and arrives at 0. With dx = 1, w = 400
        // and t = 0.25, x is -300.
        paintAt(cr, second, b, dx * (t - 1) * w, dy * (t - 1) * h, CAIRO_OPERATOR_SOURCE);
        break;
    case effect::kSlideRemove:
        paintAt(cr, second, b, 0, 0, CAIRO_OPERATOR_SOURCE);
        paintAt(cr, first, a, dx * t * w, dy * t * h, CAIRO_OPERATOR_SOURCE);
        break;
    case effect::kZoom:
        paintAt(cr, first, a, 0, 0, CAIRO_OPERATOR_SOURCE);
        paintScaled(cr, second, b, frame, t, CAIRO_OPERATOR_SOURCE, 1);
        break;
    case effect::kExplode:
        paintAt(cr, second, b, 0, 0, CAIRO_OPERATOR_SOURCE);
        // Grows from 1 to 4 times the size while fading out: at t = 0.5 the scale is 2.5 and the
        // alpha 0.5. OVER lets the second source show through.
        paintScaled(cr, first, a, frame, 1 + 3 * t, CAIRO_OPERATOR_OVER, 1 - t);
        break;
    case effect::kImplode:
        paintAt(cr, second, b, 0, 0, CAIRO_OPERATOR_SOURCE);
        paintScaled(cr, first, a, frame, 1 - t, CAIRO_OPERATOR_SOURCE, 1);
        break;
    case effect::kWipe:
        paintAt(cr, first, a, 0, 0, CAIRO_OPERATOR_SOURCE);
        cairo_save(cr);
        cairo_new_path(cr);
        appendWipeShape(cr, parameters.wipeShape, t, w, h);
        cairo_clip(cr);
        // Intersects the wipe shape with the source's rectangle, so a source smaller than the
        // frame does not blank the first one beyond its edges.
        cairo_rectangle(cr, 0, 0, b.width, b.height);
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, second, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        if (parameters.wipeShape == effect::WipeShape::CopyMachine) {
            // The scanning light at the edge of the copy.
            double bar = std::max(2.0, w / 24);
            // The bar starts just outside the left edge and ends just outside the right. With w =
            // 480 it is 20 wide, and at t = 0.5 it covers 230 to 250.
            cairo_rectangle(cr, t * (w + bar) - bar, 0, bar, h);
            // The sine makes the light swell from nothing to 0.6 at halfway and fade again. It
            // blends because the restore above brought back the default OVER operator.
            cairo_set_source_rgba(cr, 1, 1, 1, 0.6 * std::sin(M_PI * t));
            cairo_fill(cr);
        }
        break;
    default:
        // An unknown type leaves the frame cleared to transparent.
        break;
    }
    cairo_destroy(cr);
    // Pending drawing must reach the frame's memory before other code reads the pixels directly.
    cairo_surface_flush(target);
    cairo_surface_destroy(second);
    cairo_surface_destroy(first);
    cairo_surface_destroy(target);
}

} // namespace plat::effect_detail
