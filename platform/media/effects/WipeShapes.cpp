// The wipe shapes: at time t the region where the second image shows. Each grows from nothing
// to the whole frame; the engine copies the sources at the ends themselves, so a shape need only
// be right strictly between.
#include "platform/media/effects/EffectEngineFamilies.h"

#include <algorithm>
#include <cmath>

namespace plat::effect_detail {

namespace {

using effect::WipeShape;

void polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points)
{
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
        first = false;
    }
    cairo_close_path(cr);
}

// Appends a pie slice: the move to the centre makes cairo_arc draw the first straight side, and
// closing the path draws the second. Angles grow clockwise on screen because y points down.
void sector(cairo_t* cr, double cx, double cy, double radius, double from, double to)
{
    // Cairo adds full turns to an end angle below the start, so a reversed range would otherwise
    // come out as a large slice.
    if (to <= from) return;
    cairo_move_to(cr, cx, cy);
    cairo_arc(cr, cx, cy, radius, from, to);
    cairo_close_path(cr);
}

void star(cairo_t* cr, double cx, double cy, double outer, double inner)
{
    for (int i = 0; i < 10; ++i) {
        double angle = -M_PI / 2 + i * M_PI / 5;
        double r = i % 2 ? inner : outer;
        if (i == 0)
            cairo_move_to(cr, cx + r * std::cos(angle), cy + r * std::sin(angle));
        else
            cairo_line_to(cr, cx + r * std::cos(angle), cy + r * std::sin(angle));
    }
    cairo_close_path(cr);
}

// A heart of unit size about the origin (points down, lobes up), scaled by s.
void heart(cairo_t* cr, double cx, double cy, double s)
{
    cairo_move_to(cr, cx, cy + 0.9 * s);
    cairo_curve_to(cr, cx - 1.2 * s, cy + 0.1 * s, cx - 1.0 * s, cy - 0.9 * s, cx, cy - 0.4 * s);
    cairo_curve_to(cr, cx + 1.0 * s, cy - 0.9 * s, cx + 1.2 * s, cy + 0.1 * s, cx, cy + 0.9 * s);
    cairo_close_path(cr);
}

} // namespace

// Only adds to the path; filling is left to the caller. ImplodeCircle also changes the context's
// fill rule and leaves it changed. A value outside the enum adds nothing.
void appendWipeShape(cairo_t* cr, WipeShape shape, double t, double w, double h)
{
    // reach is the distance from the centre to a corner, so a centred circle of that radius covers
    // the frame: 640 × 480 gives 400.
    double cx = w / 2, cy = h / 2, reach = std::hypot(w, h) / 2;
    switch (shape) {
    case WipeShape::WipeLeft:
        cairo_rectangle(cr, w * (1 - t), 0, w * t, h);
        break;
    case WipeShape::WipeRight:
        cairo_rectangle(cr, 0, 0, w * t, h);
        break;
    case WipeShape::WipeUp:
        cairo_rectangle(cr, 0, h * (1 - t), w, h * t);
        break;
    case WipeShape::WipeDown:
        cairo_rectangle(cr, 0, 0, w, h * t);
        break;
    case WipeShape::WipeDiagonal:
        // The legs are twice the frame's sides because the slanted edge joins two opposite corners
        // at t = 0.5 and touches the lower right one only at t = 1.
        polygon(cr, { { 0, 0 }, { 2 * t * w, 0 }, { 0, 2 * t * h } });
        break;
    case WipeShape::Barn:
        cairo_rectangle(cr, cx - t * cx, 0, t * w, h);
        break;
    case WipeShape::BarnDoor:
        cairo_rectangle(cr, 0, cy - t * cy, w, t * h);
        break;
    case WipeShape::IrisRectangle:
        cairo_rectangle(cr, cx - t * cx, cy - t * cy, t * w, t * h);
        break;
    case WipeShape::IrisCircle:
        cairo_arc(cr, cx, cy, t * reach, 0, 2 * M_PI);
        break;
    // 0.809 is cos 36°, a pentagon's inscribed radius over its circumscribed one; 0.45 is the
    // star's inner radius over its outer. With reach 400 at t = 0.5 they are about 247 and 549.
    case WipeShape::IrisStar:
        // The inner pentagon's inscribed circle reaches the corners at t = 1.
        star(cr, cx, cy, t * reach / (0.45 * 0.809), t * reach / 0.809);
        break;
    case WipeShape::IrisHeart:
        heart(cr, cx, cy, t * t * reach * 2.8); // grows late: the lobes reach the corners last
        break;
    case WipeShape::ImplodeCircle:
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_rectangle(cr, 0, 0, w, h);
        // Even-odd cuts the circle out of the rectangle. Cairo joins the arc to the rectangle's
        // corner with a line, but filling closes the outline back along it, so it encloses
        // nothing.
        cairo_arc(cr, cx, cy, (1 - t) * reach, 0, 2 * M_PI);
        break;
    case WipeShape::ClockFace:
        sector(cr, cx, cy, 2 * reach, -M_PI / 2, -M_PI / 2 + 2 * M_PI * t);
        break;
    case WipeShape::Wiper:
        sector(cr, cx, h, 2 * reach + h, M_PI, M_PI + M_PI * t);
        break;
    case WipeShape::Windmill:
        for (int k = 0; k < 4; ++k) sector(cr, cx, cy, 2 * reach, k * M_PI / 2, k * M_PI / 2 + t * M_PI / 2);
        break;
    case WipeShape::Kaleidoscope:
        for (int k = 0; k < 8; ++k) {
            // Each slice turns by up to 90 degrees while it opens to 45. At t = 0.5 the first
            // spans 45 to 67.5 degrees; at t = 1 the eight meet without gaps.
            double from = k * M_PI / 4 + t * M_PI / 2;
            sector(cr, cx, cy, 2 * reach, from, from + t * M_PI / 4);
        }
        break;
    case WipeShape::Spiral: {
        // Cells of an 8 × 6 grid filled from the outside in, the last one in part.
        constexpr int columns = 8, rows = 6;
        double cw = w / columns, ch = h / rows, filled = t * columns * rows;
        int left = 0, top = 0, right = columns - 1, bottom = rows - 1, index = 0;
        auto cell = [&](int c, int r) {
            // index counts empty cells too, so the order of calls is the filling order. At t =
            // 0.25 filled is 12: the top row's 8 cells and 4 down the right side.
            double part = std::clamp(filled - index++, 0.0, 1.0);
            if (part > 0) cairo_rectangle(cr, c * cw, r * ch, cw * part, ch);
        };
        while (left <= right && top <= bottom) {
            for (int c = left; c <= right; ++c) cell(c, top);
            for (int r = top + 1; r <= bottom; ++r) cell(right, r);
            // This test and the next keep a ring of one row or column from being walked twice. The
            // innermost ring of 8 × 6 is 4 × 2, so they matter only for other grid sizes.
            if (top < bottom)
                for (int c = right - 1; c >= left; --c) cell(c, bottom);
            if (left < right)
                for (int r = bottom - 1; r > top; --r) cell(left, r);
            ++left, ++top, --right, --bottom;
        }
        break;
    }
    case WipeShape::Jaws: {
        // Two toothed jaws closing on the middle.
        constexpr int teeth = 8;
        double tooth = h / 12, reachY = t * (cy + tooth);
        cairo_move_to(cr, 0, 0);
        cairo_line_to(cr, w, 0);
        for (int i = teeth; i >= 0; --i) cairo_line_to(cr, w * i / teeth, reachY - (i % 2 ? tooth : 0));
        cairo_close_path(cr);
        cairo_move_to(cr, 0, h);
        cairo_line_to(cr, w, h);
        for (int i = teeth; i >= 0; --i) cairo_line_to(cr, w * i / teeth, h - reachY + (i % 2 ? 0 : tooth));
        cairo_close_path(cr);
        break;
    }
    case WipeShape::Lawnmower: {
        constexpr int strips = 4;
        double sh = h / strips;
        for (int i = 0; i < strips; ++i) {
            // The strips run one after another. At t = 0.375 the first is done and the second,
            // coming from the right, is half done.
            double part = std::clamp(t * strips - i, 0.0, 1.0);
            if (part <= 0) continue;
            if (i % 2 == 0)
                cairo_rectangle(cr, 0, i * sh, w * part, sh);
            else
                cairo_rectangle(cr, w * (1 - part), i * sh, w * part, sh);
        }
        break;
    }
    case WipeShape::Waterfall: {
        constexpr int columns = 8;
        double cw = w / columns, stagger = 0.5;
        for (int i = 0; i < columns; ++i) {
            // The factor 1 + stagger lets the last column finish at t = 1: the first falls from t
            // = 0 to 2/3, the last from 1/3 to 1.
            double part = std::clamp(t * (1 + stagger) - stagger * i / (columns - 1), 0.0, 1.0);
            if (part > 0) cairo_rectangle(cr, i * cw, 0, cw, h * part);
        }
        break;
    }
    case WipeShape::Engulf: {
        // A curtain from the top whose lower edge bulges down in the middle.
        double bulge = h / 4, y = t * (h + bulge);
        cairo_move_to(cr, 0, 0);
        cairo_line_to(cr, w, 0);
        cairo_line_to(cr, w, y - bulge);
        cairo_curve_to(cr, w * 0.66, y, w * 0.33, y, 0, y - bulge);
        cairo_close_path(cr);
        break;
    }
    case WipeShape::PageTear: {
        // The new page from the left with a torn, jagged edge.
        constexpr int jags = 12;
        double jag = w / 16, x = t * (w + jag);
        cairo_move_to(cr, 0, 0);
        for (int i = 0; i <= jags; ++i) {
            // Runs 0, 0.5, 1, 0.25, 0.75 and repeats, alike in each frame, so the tear keeps its
            // shape as it moves. The edge lies between x − jag and x, hence the travel of w + jag.
            double wobble = ((i * 7) % 5) / 4.0;
            cairo_line_to(cr, x - jag * wobble, h * i / jags);
        }
        cairo_line_to(cr, 0, h);
        cairo_close_path(cr);
        break;
    }
    case WipeShape::Spotlight: {
        // A spot moving from the upper left to the centre while it grows.
        double sx = cx * (0.4 + 0.6 * t), sy = cy * (0.4 + 0.6 * t);
        cairo_arc(cr, sx, sy, t * 2 * reach, 0, 2 * M_PI);
        break;
    }
    case WipeShape::OpenSesame:
        polygon(cr, { { cx, cy - t * h }, { cx + t * w, cy }, { cx, cy + t * h }, { cx - t * w, cy } });
        break;
    case WipeShape::Swipe:
        polygon(cr, { { 0, h }, { 2 * t * w, h }, { 0, h - 2 * t * h } });
        break;
    case WipeShape::Mod: {
        constexpr int bars = 10;
        double bw = w / bars;
        for (int i = 0; i < bars; ++i) cairo_rectangle(cr, i * bw, 0, t * bw, h);
        break;
    }
    case WipeShape::CopyMachine:
        cairo_rectangle(cr, 0, 0, w * t, h);
        break;
    }
}

} // namespace plat::effect_detail
