/*
 * Draws paths, images, gradients and layers through Cairo, with a state stack of its own. Path
 * points are taken to device space with the CTM as they are added, and base then maps device space
 * to Cairo's. Painting calls such as fills, strokes and images pack closures and bounds into a
 * DrawOp; Impl::composite() limits the area, tells the owner, draws the shadow and applies blend
 * mode and mask. saveGState() and restoreGState() move both state stacks together, and
 * transparency layers add a Cairo group, so saves, restores and layers have to nest.
 */
#include "platform/graphics/GraphicsContext.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/graphics/GraphicsContextImpl.h"
#include "platform/graphics/PathStroker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

QUOR_DEFINE_CLASS(GraphicsContext, "plat::GraphicsContext")

namespace {

// The extent, in Cairo's space, of a path in device space: what a drawing of it can touch.
// Coordinates are held within ±2^30 first, far outside any surface yet small enough that a
// rectangle's origin plus its size still reaches its far edge; a path reaching to -1e38 would
// otherwise lose its near edge to rounding (origin -1e38, size 1e38 + 100 rounds to 1e38) and
// its drawing would be cut away.
Rect drawingExtent(const Path& devicePath, const AffineTransform& base)
{
    constexpr double far = 1073741824;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // Control points count as well as end points. A Bézier curve stays within the hull of its
    // points, so the box may be larger than the curve but does not cut it.
    for (const PathElement& e : devicePath.elements())
        for (int i = 0; i < e.pointCount(); ++i) {
            double x = std::clamp(e.points[i].x, -far, far), y = std::clamp(e.points[i].y, -far, far);
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x0 > x1) return rectApplyTransform(devicePath.boundingBox(), base); // no points
    return rectApplyTransform(Rect(x0, y0, x1 - x0, y1 - y0), base);
}

// Maps a blend mode to the Cairo operator of the same effect. Cairo has no plus-darker operator,
// so that mode shares multiply's. A value outside the enumeration falls through to plain over.
cairo_operator_t operatorFor(BlendMode m)
{
    switch (m) {
    case BlendMode::Normal:
        return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply:
        return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen:
        return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay:
        return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken:
        return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten:
        return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge:
        return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn:
        return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight:
        return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight:
        return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference:
        return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion:
        return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue:
        return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation:
        return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color:
        return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity:
        return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear:
        return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy:
        return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn:
        return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut:
        return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop:
        return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver:
        return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn:
        return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut:
        return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop:
        return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR:
        return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusDarker:
        return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::PlusLighter:
        return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

// Modes whose result with a source of alpha a·S equals the blend of S faded by a: for them
// Cairo's fill, stroke and paint-with-alpha give the original's result directly. The others
// (copy, clear, in, out) are composited through the shape's coverage.
bool isLinear(BlendMode m)
{
    // With over, an opaque 0.8 faded by 0.5 on 0.2 gives 0.4 + 0.1 = 0.5, halfway between the two,
    // as a fade should. Copying the faded source would store 0.4 and lose the backdrop's share, so
    // such modes return false and composite() takes its coverage route.
    switch (m) {
    case BlendMode::Clear:
    case BlendMode::Copy:
    case BlendMode::SourceIn:
    case BlendMode::SourceOut:
    case BlendMode::DestinationIn:
    case BlendMode::DestinationAtop:
        return false;
    default:
        return true;
    }
}

cairo_filter_t filterFor(InterpolationQuality q, bool interpolate)
{
    // An image that asks not to be interpolated wins over the quality set in the state.
    if (!interpolate) return CAIRO_FILTER_NEAREST;
    switch (q) {
    case InterpolationQuality::None:
        return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low:
        return CAIRO_FILTER_BILINEAR;
    case InterpolationQuality::High:
        return CAIRO_FILTER_BEST;
    default:
        return CAIRO_FILTER_GOOD;
    }
}

// The square root of the area factor, a mean of both directions: scaling by 2 and 8 gives 4. The
// absolute value keeps it real for flipped transforms.
double scaleOf(const AffineTransform& t) { return std::sqrt(std::fabs(transformDeterminant(t))); }

cairo_fill_rule_t cairoFillRule(FillRule rule)
{
    return rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

// How far the stroke of a path reaches past the path in device space (half the line width
// under the transform, stretched for mitres), with two pixels to spare.
double strokeReach(const StrokeStyle& style, const AffineTransform& ctm)
{
    // A width of 10 under scale 2 with miter limit 10 gives 5 * 2 * 10 + 2 = 102. The floor of 1.5
    // leaves room for square caps, whose corners lie about 1.42 half widths from the end point,
    // even when the miter limit is small.
    return std::max(style.lineWidth, 0.0) / 2 * std::max(std::hypot(ctm.a, ctm.b), std::hypot(ctm.c, ctm.d))
        * std::max(style.miterLimit, 1.5)
        + 2;
}

// Paints a ready source over the clip at `alpha`.
void paintWithAlpha(cairo_t* c, cairo_pattern_t* source, double alpha)
{
    cairo_set_source(c, source);
    cairo_paint_with_alpha(c, alpha);
}

// Three box blurs approximate a Gaussian of deviation `sigma`.
void blurAlpha(uint8_t* data, int w, int h, int stride, double sigma)
{
    if (sigma < 0.25 || w <= 0 || h <= 0) return;
    // Three boxes of width 2r + 1 have a joint variance of ((2r + 1)² - 1) / 4; setting that equal
    // to sigma² and solving for r gives this formula, rounded. Sigma 2 gives sqrt(17) = 4.12,
    // hence r = 2 and a window of 5.
    int r = std::max(1, int(std::floor((std::sqrt(4 * sigma * sigma + 1) - 1) / 2 + 0.5)));
    std::vector<uint8_t> line(size_t(std::max(w, h)));
    auto pass = [&](uint8_t* base, int n, int step) {
        // The line is copied first because the pass writes its result in place; averaging the
        // array directly would mix blurred values into later sums.
        for (int i = 0; i < n; ++i) line[size_t(i)] = base[i * step];
        int window = 2 * r + 1;
        int sum = 0;
        // The sum for the window centred on index 0. Positions outside the line count as zero, so
        // coverage fades out at the edges instead of repeating the border value.
        for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? line[size_t(i)] : 0;
        for (int i = 0; i < n; ++i) {
            // Adding half the window rounds to nearest. The sum is at most 255 * window, so the
            // quotient stays within a byte.
            base[i * step] = uint8_t((sum + window / 2) / window);
            // Slides the window to centre i + 1 by dropping one value and adding one, which keeps
            // the cost per pixel the same for every radius.
            int out = i - r, in = i + r + 1;
            if (out >= 0) sum -= line[size_t(out)];
            if (in < n) sum += line[size_t(in)];
        }
    };
    // A box blur splits into rows and columns, so each round runs both. The vertical pass reuses
    // the same code with the stride as its step.
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < h; ++y) pass(data + y * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(data + x, h, stride);
    }
}

// Loads the pen into `c`. The matrix of `c` must be the user matrix by then, because Cairo shapes
// the pen with it when stroking; appendDevicePath() restores that matrix for this reason.
void setStrokeParameters(cairo_t* c, const StrokeStyle& style)
{
    double width = style.lineWidth;
    // Written as a negation so that NaN takes this branch along with zero and negative widths.
    if (!(width > 0)) {
        // The thinnest line the device shows: one device pixel.
        double ux = 1, uy = 0;
        // Turns one device pixel along x into user units: under a scale of 4 the width becomes
        // 0.25.
        cairo_device_to_user_distance(c, &ux, &uy);
        width = std::hypot(ux, uy);
    }
    cairo_set_line_width(c, width);
    cairo_set_line_cap(c,
        style.lineCap == LineCap::Round        ? CAIRO_LINE_CAP_ROUND
            : style.lineCap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                               : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(c,
        style.lineJoin == LineJoin::Round       ? CAIRO_LINE_JOIN_ROUND
            : style.lineJoin == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(c, std::max(1.0, style.miterLimit));
    // Cairo puts the whole context into a lasting error state when given negative or all-zero
    // dashes, after which usable() would refuse every drawing. Invalid patterns therefore draw as
    // a solid line.
    if (PathStroker::dashIsValid(style.dashLengths))
        cairo_set_dash(c, style.dashLengths.data(), int(style.dashLengths.size()), style.dashPhase);
    else
        cairo_set_dash(c, nullptr, 0, 0);
}

// Makes a pattern that places the image in `r`; the caller destroys it. `r` has to be standardized
// and non-empty, since its size is a divisor here.
cairo_pattern_t* imagePattern(
    const CairoSurface& surface, const Rect& r, size_t w, size_t h, cairo_filter_t filter, cairo_extend_t extend)
{
    cairo_pattern_t* p = cairo_pattern_create_for_surface(surface.get());
    // A Cairo pattern matrix leads from user space to image pixels, and the y axis is flipped so
    // that row 0 lies at the top edge. For r = (10, 20, 100, 50) and 200 by 100 pixels, the point
    // (10, 70) gives pixel (0, 0) and (110, 20) gives (200, 100).
    AffineTransform userToImage { double(w) / r.size.width, 0, 0, -double(h) / r.size.height,
        -r.origin.x * double(w) / r.size.width, r.maxY() * double(h) / r.size.height };
    cairo_matrix_t m = toCairo(userToImage);
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, filter);
    cairo_pattern_set_extend(p, extend);
    return p;
}

// A gradient pattern in user space from colour stops, extended before t = 0 and after t = 1 as
// asked. Cairo extends both ends or neither, so a one-sided extension stretches the geometry
// far enough to cover `clip` (user space) and pins the end colour over the stretch.
cairo_pattern_t* gradientPattern(bool radial, Point p0, Point p1, double r0, double r1,
    const std::vector<std::pair<double, RGBA>>& stops, bool extendStart, bool extendEnd, const Rect& clip)
{
    // Null means there is nothing to draw, and callers have to test for it; otherwise the caller
    // owns the pattern.
    if (stops.empty()) return nullptr;
    double tmin = 0, tmax = 1;
    if (extendStart != extendEnd && !rectIsNull(clip)) {
        Point corners[4] = { { clip.minX(), clip.minY() }, { clip.maxX(), clip.minY() }, { clip.maxX(), clip.maxY() },
            { clip.minX(), clip.maxY() } };
        double dx = p1.x - p0.x, dy = p1.y - p0.y;
        if (!radial) {
            double len2 = dx * dx + dy * dy;
            // With start and end in the same place there is no direction to stretch along.
            if (len2 <= 0) return nullptr;
            double lo = 0, hi = 1;
            for (Point q : corners) {
                // Projects the corner onto the axis, with 0 at p0 and 1 at p1. For an axis from x
                // 0 to 10 and a clip from -20 to 30, t runs from -2 to 3, so an extended start
                // moves to -3 and an extended end to 4.
                double t = ((q.x - p0.x) * dx + (q.y - p0.y) * dy) / len2;
                lo = std::min(lo, t), hi = std::max(hi, t);
            }
            if (extendStart) tmin = lo - 1;
            if (extendEnd) tmax = hi + 1;
        } else {
            double dr = r1 - r0;
            // Whether the circle at `t` holds all four clip corners, in which case stretching
            // further would change nothing visible.
            auto covers = [&](double t) {
                Point c { p0.x + t * dx, p0.y + t * dy };
                double r = r0 + t * dr;
                for (Point q : corners)
                    if (std::hypot(q.x - c.x, q.y - c.y) > r) return false;
                return true;
            };
            if (extendStart) {
                if (dr > 0) {
                    // Going back, the circles shrink to a point here and cannot go further: radii
                    // 5 and 15 give t = -0.5.
                    tmin = -r0 / dr;
                } else {
                    tmin = -1;
                    // The circles grow or keep their size in this direction, so the distance
                    // doubles until the clip is covered. The limit of 40 rounds ends the search
                    // for circles that never cover it, such as equal radii around one centre.
                    for (int i = 0; i < 40 && !covers(tmin); ++i) tmin *= 2;
                }
            } else {
                if (dr < 0) {
                    // The mirror case: radii 15 and 5 reach zero at t = 1.5.
                    tmax = r0 / -dr;
                } else {
                    tmax = 2;
                    for (int i = 0; i < 40 && !covers(tmax); ++i) tmax *= 2;
                }
            }
        }
    }
    Point q0 { p0.x + tmin * (p1.x - p0.x), p0.y + tmin * (p1.y - p0.y) };
    Point q1 { p0.x + tmax * (p1.x - p0.x), p0.y + tmax * (p1.y - p0.y) };
    // The radius at tmin or tmax was solved to be zero in the shrinking cases, and rounding may
    // leave it slightly below; Cairo gets no negative radius this way.
    cairo_pattern_t* pat = radial ? cairo_pattern_create_radial(q0.x, q0.y, std::max(0.0, r0 + tmin * (r1 - r0)), q1.x,
                               q1.y, std::max(0.0, r0 + tmax * (r1 - r0)))
                                  : cairo_pattern_create_linear(q0.x, q0.y, q1.x, q1.y);
    double span = tmax - tmin;
    auto add = [&](double t, const RGBA& c) {
        // Stop positions are rescaled to the stretched axis. With tmin -3 and tmax 1, the original
        // 0 lands at 0.75 and 0.5 at 0.875, so the colours stay where they were on the page.
        cairo_pattern_add_color_stop_rgba(
            pat, std::clamp((t - tmin) / span, 0.0, 1.0), c.red, c.green, c.blue, c.alpha);
    };
    // Holds the first colour over the stretch before 0. Stops are added in ascending order because
    // Cairo keeps those with equal offsets in the order they were added, which decides the colours
    // at a hard edge.
    if (tmin < 0) add(tmin, stops.front().second);
    // Stops below the first location and above the last keep the end colours.
    if (stops.front().first > 0) add(0, stops.front().second);
    for (const auto& [t, c] : stops) add(t, c);
    if (stops.back().first < 1) add(1, stops.back().second);
    if (tmax > 1) add(tmax, stops.back().second);
    // Padding is used when both ends extend, and then the geometry was not stretched. In the other
    // cases the area beyond the stretched ends stays transparent.
    cairo_pattern_set_extend(pat, extendStart && extendEnd ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    return pat;
}

} // namespace

// MARK: Impl

GraphicsContext::Impl::~Impl() = default;

// Starts drawing on `context` from a fresh state. No reference is taken here, so whoever attaches
// has to keep the Cairo context alive until detach().
void GraphicsContext::Impl::attach(cairo_t* context, const AffineTransform& baseTransform)
{
    cr = context;
    base = baseTransform;
    resetState();
}

void GraphicsContext::Impl::detach()
{
    cr = nullptr;
    layers.clear();
}

void GraphicsContext::Impl::resetState()
{
    // Exactly one default state is left, the bottom one that restoreGState() does not pop;
    // gStateDepth() reports it as 0.
    stack.assign(1, GState {});
    layers.clear();
    path->removeAllElements();
    if (cr) {
        applyMatrix();
        applyAntialias();
    }
}

void GraphicsContext::Impl::applyMatrix()
{
    if (!cr) return;
    AffineTransform m = userToCairo();
    // Setting a singular matrix would put Cairo into a lasting error state. Cairo keeps its
    // previous matrix instead, and usable() holds back drawing while the CTM is singular.
    if (!transformIsInvertible(m)) return;
    cairo_matrix_t cm = toCairo(m);
    cairo_set_matrix(cr, &cm);
}

void GraphicsContext::Impl::applyAntialias()
{
    if (cr)
        cairo_set_antialias(cr, allowsAntialiasing && st().antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

bool GraphicsContext::Impl::usable() const
{
    // Cairo errors stick to the context, so once one has occurred every later drawing is skipped
    // here.
    return cr && cairo_status(cr) == CAIRO_STATUS_SUCCESS && transformIsInvertible(st().ctm);
}

void GraphicsContext::Impl::appendDevicePath(cairo_t* c, const Path& devicePath, double dx, double dy) const
{
    cairo_matrix_t saved;
    cairo_get_matrix(c, &saved);
    // The points already carry the CTM of the time they were added, so only base and the caller's
    // shift may act on them. The shift serves drawShadow(), which draws on a smaller surface with
    // its own origin.
    cairo_matrix_t m = toCairo(transformConcat(base, transformMakeTranslation(dx, dy)));
    cairo_set_matrix(c, &m);
    // Whatever path `c` held is replaced.
    cairo_new_path(c);
    Point cur;
    for (const auto& e : devicePath.elements()) {
        switch (e.type) {
        case PathElementType::MoveToPoint:
            cairo_move_to(c, e.points[0].x, e.points[0].y);
            cur = e.points[0];
            break;
        case PathElementType::AddLineToPoint:
            cairo_line_to(c, e.points[0].x, e.points[0].y);
            cur = e.points[0];
            break;
        case PathElementType::AddQuadCurveToPoint: {
            Point q = e.points[0], p = e.points[1];
            // Cairo has cubic curves only, so each control point lies two thirds of the way from
            // an end towards the quadratic one. From (0, 0) through (3, 3) to (6, 0) the controls
            // become (2, 2) and (4, 2).
            cairo_curve_to(c, cur.x + 2.0 / 3 * (q.x - cur.x), cur.y + 2.0 / 3 * (q.y - cur.y),
                p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y), p.x, p.y);
            cur = p;
            break;
        }
        case PathElementType::AddCurveToPoint:
            cairo_curve_to(c, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
            cur = e.points[2];
            break;
        case PathElementType::CloseSubpath: {
            cairo_close_path(c);
            double x, y;
            // Closing moves the current point back to the start of the subpath, and a quadratic
            // curve that follows needs it in `cur`. It is read while the device matrix is still
            // set, so it comes back in the same coordinates as the path.
            cairo_get_current_point(c, &x, &y);
            cur = { x, y };
            break;
        }
        }
    }
    // Cairo transforms points as they arrive, so the path stays in place when the caller's matrix
    // returns, and a following stroke shapes its pen with the user matrix.
    cairo_set_matrix(c, &saved);
}

Rect GraphicsContext::Impl::clipDeviceExtents() const
{
    if (!cr) return rectNull();
    double x1, y1, x2, y2;
    cairo_save(cr);
    // Under the identity matrix the extents come back in Cairo's own coordinates; the surrounding
    // save and restore keep the user matrix intact.
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_restore(cr);
    if (x2 <= x1 || y2 <= y1) return rectNull();
    Rect r(x1, y1, x2 - x1, y2 - y1);
    // The soft mask is not part of Cairo's clip. Nothing can show outside its pixels, so its
    // rectangle narrows the answer further.
    if (const GState& s = st(); s.mask)
        r = rectIntersection(r,
            Rect(double(s.maskX), double(s.maskY), cairo_image_surface_get_width(s.mask.get()),
                cairo_image_surface_get_height(s.mask.get())));
    return r;
}

Rect GraphicsContext::Impl::limitArea(const Rect& deviceBounds) const
{
    Rect r = rectIntersection(deviceBounds, clipDeviceExtents());
    long w, h;
    // The owner may report a fixed size, in which case the area is held to it as well. Rounding
    // outwards at the end keeps partly covered pixels in the area announced to the owner.
    if (owner.deviceExtent(w, h)) r = rectIntersection(r, Rect(0, 0, double(w), double(h)));
    return rectIntegral(r);
}

// Sets the source for `paint` and runs `shape`, which fills, strokes or masks with it. `dx` and
// `dy` are the shift of the surface behind `c`, needed to keep a pattern aligned with the page.
void GraphicsContext::Impl::applyPaint(
    cairo_t* c, const Paint& paint, double alpha, double dx, double dy, const std::function<void()>& shape) const
{
    if (paint.kind == Paint::Kind::Solid) {
        cairo_set_source_rgba(c, paint.rgba.red, paint.rgba.green, paint.rgba.blue, paint.rgba.alpha * alpha);
        shape();
        return;
    }
    cairo_pattern_t* pat = createPatternSource(c, paint, dx, dy);
    if (!pat) {
        // `shape` would have consumed the path; dropping it keeps it out of the next drawing on
        // `c`.
        cairo_new_path(c);
        return;
    }
    // An uncoloured pattern already carries its tint's alpha in the tile, so only the state's
    // alpha is left to apply to it.
    double a = alpha * (paint.pattern->isColored() ? paint.patternAlpha : 1);
    if (a >= 1) {
        cairo_set_source(c, pat);
        shape();
    } else {
        // A pattern source has no alpha of its own, so the shape is drawn into a group and the
        // group is faded as a whole. Popping the group brings back the operator that `c` had
        // before, and the final paint uses it.
        cairo_push_group(c);
        cairo_set_operator(c, CAIRO_OPERATOR_OVER);
        cairo_set_source(c, pat);
        shape();
        cairo_pop_group_to_source(c);
        cairo_paint_with_alpha(c, a);
    }
    cairo_pattern_destroy(pat);
}

// The paint without any shape, for the coverage route of composite(). The closure holds a copy of
// the paint but only a pointer to this object, so it must not outlive it.
std::function<void(cairo_t*, double, double)> GraphicsContext::Impl::paintSource(const Paint& paint, double alpha) const
{
    return [this, paint, alpha](
               cairo_t* c, double dx, double dy) { applyPaint(c, paint, alpha, dx, dy, [c] { cairo_paint(c); }); };
}

cairo_pattern_t* GraphicsContext::Impl::createPatternSource(cairo_t* c, const Paint& paint, double dx, double dy) const
{
    const Pattern& pattern = *paint.pattern;
    // Pattern space → base space → the device space of `c`.
    AffineTransform patternToDevice = transformConcat(
        transformConcat(transformConcat(pattern.matrix(),
                            transformMakeTranslation(st().patternPhase.width, st().patternPhase.height)),
            base),
        transformMakeTranslation(dx, dy));
    // A step of zero or less would give a tile without size, and a singular transform cannot be
    // inverted further down; both draw nothing.
    if (!transformIsInvertible(patternToDevice) || pattern.xStep() <= 0 || pattern.yStep() <= 0) return nullptr;
    Pattern::TileCache& cache = pattern.tileCache();
    // The tile belongs to the pattern, which other contexts may use at the same time. The lock is
    // held until the return, so the tile cannot be replaced between the check and its use.
    std::lock_guard guard(cache.lock);
    const AffineTransform& m = patternToDevice;
    // Only the linear part is compared, with a small relative tolerance. Translation does not
    // change the pixels of a tile, so moving the pattern phase reuses it.
    auto near = [](double a, double b) { return std::fabs(a - b) <= std::fabs(a) * 1e-7; };
    // Coloured patterns compare a default tint, so a change of paint colour does not rebuild their
    // tile.
    RGBA tint = pattern.isColored() ? RGBA {} : paint.rgba;
    if (!cache.tile || !near(cache.a, m.a) || !near(cache.b, m.b) || !near(cache.c, m.c) || !near(cache.d, m.d)
        || !(cache.tint == tint)) {
        double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
        // One step in device pixels, rounded up: step 10 at scale 2.5 gives 25. Taking off 1e-6
        // stops a rounding error such as 20.0000000001 from adding a pixel, and the upper bound
        // limits memory.
        size_t w = size_t(std::clamp(std::ceil(pattern.xStep() * sx - 1e-6), 1.0, 4096.0));
        size_t h = size_t(std::clamp(std::ceil(pattern.yStep() * sy - 1e-6), 1.0, 4096.0));
        auto tile = BitmapContext::create(nullptr, w, h, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        if (!tile) return nullptr;
        const Rect& b = pattern.bounds();
        // Scales by the rounded pixel size, not by sx, so that exactly one step fills the tile and
        // repeats join without a gap. The translation is concatenated later and so acts first,
        // which puts the cell's origin in the tile's corner.
        tile->scaleCTM(double(w) / pattern.xStep(), double(h) / pattern.yStep());
        tile->translateCTM(-b.origin.x, -b.origin.y);
        // A cell larger than the step spills into its neighbours' tiles.
        bool spills = b.size.width > pattern.xStep() || b.size.height > pattern.yStep();
        for (int j = spills ? -1 : 0; j <= (spills ? 1 : 0); ++j)
            for (int i = spills ? -1 : 0; i <= (spills ? 1 : 0); ++i) {
                tile->saveGState();
                // With spilling, nine copies are drawn, one step apart in each direction, and the
                // tile catches the parts that reach into it. Save and restore keep the shifts and
                // clips from adding up.
                tile->translateCTM(i * pattern.xStep(), j * pattern.yStep());
                tile->clipToRect(b);
                pattern.drawCell(*tile);
                tile->restoreGState();
            }
        tile->flush();
        // The pixels are copied row by row because the two bitmaps may have different strides.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
        cairo_surface_flush(s);
        auto* dst = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        auto* src = static_cast<const uint8_t*>(tile->data());
        for (size_t y = 0; y < h; ++y) {
            auto* d = reinterpret_cast<uint32_t*>(dst + y * size_t(stride));
            auto* p = reinterpret_cast<const uint32_t*>(src + y * tile->bytesPerRow());
            for (size_t x = 0; x < w; ++x) {
                uint32_t v = p[x];
                if (!pattern.isColored()) {
                    // A stencil: the cell's coverage painted in the tint.
                    double a = (v >> 24) / 255.0 * tint.alpha;
                    // Cairo's ARGB32 pixels are premultiplied, so every channel is scaled by the
                    // final alpha. Coverage 128 with a tint of alpha 0.5 and full red gives alpha
                    // 64 and red 64.
                    auto ch = [&](double comp) { return uint32_t(std::lround(comp * a * 255)); };
                    v = uint32_t(std::lround(a * 255)) << 24 | ch(tint.red) << 16 | ch(tint.green) << 8 | ch(tint.blue);
                }
                d[x] = v;
            }
        }
        // Required after writing pixels directly, so that Cairo does not rely on anything it has
        // stored about the surface.
        cairo_surface_mark_dirty(s);
        cache.tile = CairoSurface(s);
        cache.a = m.a, cache.b = m.b, cache.c = m.c, cache.d = m.d;
        cache.tint = tint;
        cache.scaleX = double(w) / pattern.xStep();
        cache.scaleY = double(h) / pattern.yStep();
    }
    const Rect& b = pattern.bounds();
    // Moves the top of the cell to row 0 and flips y, since tile rows run downwards. With step 10
    // and scaleY 2, the top edge maps to row 0 and the bottom edge to row 20.
    AffineTransform patternToTile
        = transformConcat(transformMakeTranslation(-b.origin.x, -(b.origin.y + pattern.yStep())),
            transformMakeScale(cache.scaleX, -cache.scaleY));
    cairo_matrix_t um;
    cairo_get_matrix(c, &um);
    // Cairo wants a matrix from the user space of `c` to the tile, so the way leads from user to
    // device, back to pattern space and on to the tile. It is built from the matrix `c` has now,
    // so the source has to be set before that matrix changes.
    AffineTransform userToTile
        = transformConcat(transformConcat(fromCairo(um), transformInvert(patternToDevice)), patternToTile);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(cache.tile.get());
    cairo_matrix_t pm = toCairo(userToTile);
    cairo_pattern_set_matrix(pat, &pm);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    return pat;
}

// Draws the object's shadow: the object goes onto a temporary surface, its alpha is kept and
// blurred, and the shadow colour is painted through it at the offset. composite() calls this
// before it draws the object, so the shadow lies underneath.
void GraphicsContext::Impl::drawShadow(DrawOp& op)
{
    const GState& s = st();
    const ShadowState& sh = s.shadow;
    double sigma = std::max(0.0, sh.blur) / 2;
    // Room for the blur to spread: a blur of 8 gives sigma 4 and a pad of 13 pixels.
    double pad = std::ceil(3 * sigma) + 1;
    // Only base is applied, not the CTM, so scaling or rotating user space does not change where
    // shadows fall.
    Size off = sizeApplyTransform(sh.offset, base);
    Rect clip = clipDeviceExtents();
    if (rectIsNull(clip)) return;
    // Just the part of the object whose shadow can reach the clip: the clip is moved back by the
    // offset and grown by the blur. The next line adds the pad again, so that the blur has its
    // full neighbourhood inside the surface.
    Rect region = rectIntersection(op.deviceBounds, rectInset(rectOffset(clip, -off.width, -off.height), -pad, -pad));
    region = rectIntegral(rectInset(region, -pad, -pad));
    if (rectIsEmpty(region) || region.size.width > 16384 || region.size.height > 16384) return;
    int w = int(region.size.width), h = int(region.size.height);
    cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* t = cairo_create(tmp);
    cairo_set_antialias(t, cairo_get_antialias(cr));
    cairo_matrix_t m
        = toCairo(transformConcat(userToCairo(), transformMakeTranslation(-region.origin.x, -region.origin.y)));
    cairo_set_matrix(t, &m);
    // The matrix above and these shifts describe the same move, one for drawing in user space and
    // one for device paths. The object is drawn with its own alpha, so a faint object casts a
    // faint shadow.
    op.direct(t, -region.origin.x, -region.origin.y);
    cairo_destroy(t);
    cairo_surface_flush(tmp);
    cairo_surface_t* alphaSurface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_surface_flush(alphaSurface);
    uint8_t* a = cairo_image_surface_get_data(alphaSurface);
    int as = cairo_image_surface_get_stride(alphaSurface);
    const uint8_t* src = cairo_image_surface_get_data(tmp);
    int ss = cairo_image_surface_get_stride(tmp);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(src + y * ss);
        // Alpha sits in the top byte of an ARGB32 pixel; the colours of the object play no part in
        // its shadow.
        for (int x = 0; x < w; ++x) a[y * as + x] = uint8_t(row[x] >> 24);
    }
    cairo_surface_destroy(tmp);
    blurAlpha(a, w, h, as, sigma);
    cairo_surface_mark_dirty(alphaSurface);

    cairo_save(cr);
    cairo_identity_matrix(cr);
    // Modes on the coverage route have no meaning for a separate shadow layer here, so it is
    // painted with plain over for them.
    cairo_set_operator(cr, isLinear(s.blend) ? operatorFor(s.blend) : CAIRO_OPERATOR_OVER);
    double x = region.origin.x + off.width, y = region.origin.y + off.height;
    if (s.mask) {
        // Cairo can apply one mask at a time, so the tinted shadow is first drawn into a group,
        // and the group then goes through the clip's mask.
        cairo_push_group(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, sh.color.red, sh.color.green, sh.color.blue, sh.color.alpha);
        cairo_mask_surface(cr, alphaSurface, x, y);
        cairo_pop_group_to_source(cr);
        cairo_mask_surface(cr, s.mask.get(), double(s.maskX), double(s.maskY));
    } else {
        cairo_set_source_rgba(cr, sh.color.red, sh.color.green, sh.color.blue, sh.color.alpha);
        cairo_mask_surface(cr, alphaSurface, x, y);
    }
    cairo_restore(cr);
    cairo_surface_destroy(alphaSurface);
}

// Lets outside code draw on the Cairo context itself. The owner hears about the area before and
// after, but shadow, blend mode, alpha and the soft mask are not applied.
void GraphicsContext::Impl::drawDirectly(const Rect& userBounds, const std::function<void(cairo_t*)>& draw)
{
    if (!usable() || !draw) return;
    const Rect area = limitArea(rectApplyTransform(userBounds, userToCairo()));
    if (rectIsEmpty(area)) return;
    long ax = long(area.origin.x), ay = long(area.origin.y), aw = long(area.size.width), ah = long(area.size.height);
    owner.willDrawInArea(ax, ay, aw, ah);
    draw(cr);
    owner.didDrawInArea(ax, ay, aw, ah);
}

void GraphicsContext::Impl::composite(DrawOp& op)
{
    if (!usable()) return;
    const GState& s = st();
    // Clearing ignores blend mode and shadow, though the clip and the mask still limit it.
    BlendMode mode = op.ignoresState ? BlendMode::Clear : s.blend;
    bool shadow = !op.ignoresState && op.hasShadow && s.shadow.on && s.shadow.color.alpha > 0;
    Rect area = op.deviceBounds;
    if (shadow) {
        // The same pad as in drawShadow(), so the announced area includes everything the blurred,
        // shifted copy can touch.
        double pad = std::ceil(3 * std::max(0.0, s.shadow.blur) / 2) + 1;
        Size off = sizeApplyTransform(s.shadow.offset, base);
        area = rectUnion(area, rectInset(rectOffset(area, off.width, off.height), -pad, -pad));
    }
    area = limitArea(area);
    if (rectIsEmpty(area)) return;
    long ax = long(area.origin.x), ay = long(area.origin.y), aw = long(area.size.width), ah = long(area.size.height);
    owner.willDrawInArea(ax, ay, aw, ah);
    if (shadow) drawShadow(op);
    cairo_operator_t o = operatorFor(mode);
    if (isLinear(mode)) {
        if (!s.mask) {
            cairo_save(cr);
            cairo_set_operator(cr, o);
            op.direct(cr, 0, 0);
            cairo_restore(cr);
        } else {
            // With a mask the object is first drawn complete into a group and then shown through
            // the mask with the real operator.
            cairo_push_group(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            op.direct(cr, 0, 0);
            cairo_pattern_t* group = cairo_pop_group(cr);
            cairo_save(cr);
            cairo_set_operator(cr, o);
            cairo_set_source(cr, group);
            // The order matters: Cairo ties a source to the matrix in force when it is set, so the
            // group keeps its place, while the mask that follows is positioned in Cairo's own
            // pixels.
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, s.mask.get(), double(s.maskX), double(s.maskY));
            cairo_restore(cr);
            cairo_pattern_destroy(group);
        }
    } else {
        cairo_push_group(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        // Without a source, as in clearRect(), the group stays transparent.
        if (op.source) op.source(cr, 0, 0);
        cairo_pattern_t* group = cairo_pop_group(cr);
        cairo_save(cr);
        cairo_set_source(cr, group);
        cairo_set_operator(cr, o);
        if (op.coveragePath) {
            // The path becomes a clip inside this save, so the operator leaves pixels outside the
            // shape alone. The restore below takes the clip away again.
            appendDevicePath(cr, *op.coveragePath, 0, 0);
            cairo_set_fill_rule(cr, cairoFillRule(op.coverageRule));
            cairo_clip(cr);
        }
        if (op.coverageMask && s.mask) {
            // Both the shape's mask and the clip's: multiply them over the area.
            cairo_surface_t* both = cairo_image_surface_create(CAIRO_FORMAT_A8, int(aw), int(ah));
            cairo_t* m = cairo_create(both);
            cairo_matrix_t mm
                = toCairo(transformConcat(userToCairo(), transformMakeTranslation(-double(ax), -double(ay))));
            cairo_set_matrix(m, &mm);
            cairo_pattern_t* cov = op.coverageMask(m);
            // The mask surface stores alpha only, so any opaque colour would do.
            cairo_set_source_rgba(m, 0, 0, 0, 1);
            cairo_mask(m, cov);
            cairo_pattern_destroy(cov);
            cairo_identity_matrix(m);
            // Multiplies what is there by the mask's alpha: coverage 0.5 under mask 0.5 leaves
            // 0.25. The source is shifted because this surface starts at (ax, ay).
            cairo_set_operator(m, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_surface(m, s.mask.get(), double(s.maskX - ax), double(s.maskY - ay));
            cairo_paint(m);
            cairo_destroy(m);
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, both, double(ax), double(ay));
            cairo_surface_destroy(both);
        } else if (op.coverageMask) {
            cairo_pattern_t* cov = op.coverageMask(cr);
            cairo_mask(cr, cov);
            cairo_pattern_destroy(cov);
        } else if (s.mask) {
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, s.mask.get(), double(s.maskX), double(s.maskY));
        } else {
            cairo_paint(cr);
        }
        cairo_restore(cr);
        cairo_pattern_destroy(group);
    }
    owner.didDrawInArea(ax, ay, aw, ah);
}

// The outline of the current stroke as a path in device space. The stroking itself runs in user
// space, because an uneven CTM flattens the pen as well as the path, and the result is then taken
// back to device space.
Ref<MutablePath> GraphicsContext::Impl::strokeOutlineDevice(const Path& devicePath) const
{
    const AffineTransform& ctm = st().ctm;
    if (!transformIsInvertible(ctm)) return MutablePath::create();
    double scale = std::max(scaleOf(ctm), 1e-9);
    auto user = devicePath.copyByTransformingPath(transformInvert(ctm));
    StrokeStyle style = st().style;
    // The counterpart of the one-pixel line in setStrokeParameters(): at scale 4 the width is 0.25
    // user units. The 0.1 / scale below likewise stands for a tenth of a device pixel.
    if (!(style.lineWidth > 0)) style.lineWidth = 1 / scale;
    auto outline = user->copyByStrokingPath(style, 0.1 / scale);
    auto out = MutablePath::create();
    out->addPath(*outline, &ctm);
    return out;
}

void GraphicsContext::Impl::fillDevicePath(const Ref<MutablePath>& devicePath, FillRule rule)
{
    if (devicePath->isEmpty()) return;
    // Paint and alpha are copied into the closures, which composite() may run twice, once for the
    // shadow and once for the object.
    DrawOp op;
    Paint paint = st().fill;
    double alpha = st().alpha;
    cairo_fill_rule_t cr_rule = cairoFillRule(rule);
    op.direct = [this, devicePath, cr_rule, paint, alpha](cairo_t* c, double dx, double dy) {
        appendDevicePath(c, *devicePath, dx, dy);
        cairo_set_fill_rule(c, cr_rule);
        applyPaint(c, paint, alpha, dx, dy, [c] { cairo_fill(c); });
    };
    op.source = paintSource(paint, alpha);
    op.coveragePath = devicePath;
    op.coverageRule = rule;
    // One extra pixel on each side takes in antialiased edges.
    op.deviceBounds = rectInset(drawingExtent(*devicePath, base), -1, -1);
    composite(op);
}

void GraphicsContext::Impl::strokeDevicePath(const Ref<MutablePath>& devicePath)
{
    if (devicePath->isEmpty()) return;
    DrawOp op;
    Paint paint = st().stroke;
    double alpha = st().alpha;
    StrokeStyle style = st().style;
    op.direct = [this, devicePath, paint, alpha, style](cairo_t* c, double dx, double dy) {
        appendDevicePath(c, *devicePath, dx, dy);
        setStrokeParameters(c, style);
        applyPaint(c, paint, alpha, dx, dy, [c] { cairo_stroke(c); });
    };
    op.source = paintSource(paint, alpha);
    // Only the coverage route of composite() reads the outline, so it is worked out for those
    // modes alone.
    if (!isLinear(st().blend)) op.coveragePath = strokeOutlineDevice(*devicePath);
    double reach = strokeReach(style, st().ctm);
    op.deviceBounds = rectInset(drawingExtent(*devicePath, base), -reach, -reach);
    composite(op);
}

void GraphicsContext::Impl::fillAndStroke(const Ref<MutablePath>& devicePath, FillRule rule)
{
    // Without a shadow, separate drawings give the wanted result. Modes on the coverage route also
    // need this way, since the joint operation below sets neither source nor coverage.
    if (!isLinear(st().blend) || !st().shadow.on) {
        fillDevicePath(devicePath, rule);
        strokeDevicePath(devicePath);
        return;
    }
    // One object, so that it casts one shadow.
    DrawOp op;
    Paint fill = st().fill, stroke = st().stroke;
    double alpha = st().alpha;
    StrokeStyle style = st().style;
    cairo_fill_rule_t cr_rule = cairoFillRule(rule);
    op.direct = [=, this](cairo_t* c, double dx, double dy) {
        appendDevicePath(c, *devicePath, dx, dy);
        cairo_set_fill_rule(c, cr_rule);
        // The path is preserved for the stroke that follows; a plain fill would consume it.
        applyPaint(c, fill, alpha, dx, dy, [c] { cairo_fill_preserve(c); });
        setStrokeParameters(c, style);
        applyPaint(c, stroke, alpha, dx, dy, [c] { cairo_stroke(c); });
    };
    double reach = strokeReach(style, st().ctm);
    op.deviceBounds = rectInset(drawingExtent(*devicePath, base), -reach, -reach);
    composite(op);
}

// MARK: GraphicsContext

GraphicsContext::GraphicsContext(Kind kind)
    : impl_(std::make_unique<Impl>(*this))
    , kindValue_(kind)
{
}

GraphicsContext::~GraphicsContext() = default;

GraphicsContext::Kind GraphicsContext::kind() const { return kindValue_; }

// Pushes a copy of the state and saves Cairo's in step, because matrix, clip and antialiasing live
// on Cairo's side too. The current path is not part of the state and survives a restore.
void GraphicsContext::saveGState()
{
    Impl& d = *impl_;
    d.stack.push_back(d.st());
    if (d.cr) cairo_save(d.cr);
}

void GraphicsContext::restoreGState()
{
    Impl& d = *impl_;
    // Inside a layer the states up to the layer's own must stay, or Cairo's saves and groups would
    // no longer nest. A layer begun at stack size 2 has its own state as the third, so the floor
    // is 3 and a surplus restore does nothing.
    size_t floor = d.layers.empty() ? 1 : d.layers.back().depth + 1;
    if (d.stack.size() <= floor) return;
    d.stack.pop_back();
    if (d.cr) cairo_restore(d.cr);
}

size_t GraphicsContext::gStateDepth() const { return impl_->stack.size() - 1; }

AffineTransform GraphicsContext::getCTM() const { return impl_->st().ctm; }

void GraphicsContext::concatCTM(const AffineTransform& t)
{
    // The new transform acts before the existing one: translating by 10 and then scaling by 2
    // takes x = 1 to 12. Once the CTM is singular no further concatenation repairs it; restoring
    // an earlier state does.
    impl_->st().ctm = transformConcat(t, impl_->st().ctm);
    impl_->applyMatrix();
}

void GraphicsContext::translateCTM(double tx, double ty) { concatCTM(transformMakeTranslation(tx, ty)); }

void GraphicsContext::scaleCTM(double sx, double sy) { concatCTM(transformMakeScale(sx, sy)); }

void GraphicsContext::rotateCTM(double radians) { concatCTM(transformMakeRotation(radians)); }

Point GraphicsContext::convertPointToDeviceSpace(Point p) const { return pointApplyTransform(p, getCTM()); }

Point GraphicsContext::convertPointToUserSpace(Point p) const
{
    return pointApplyTransform(p, transformInvert(getCTM()));
}

Size GraphicsContext::convertSizeToDeviceSpace(Size s) const { return sizeApplyTransform(s, getCTM()); }

Size GraphicsContext::convertSizeToUserSpace(Size s) const { return sizeApplyTransform(s, transformInvert(getCTM())); }

Rect GraphicsContext::convertRectToDeviceSpace(const Rect& r) const { return rectApplyTransform(r, getCTM()); }

Rect GraphicsContext::convertRectToUserSpace(const Rect& r) const
{
    // The result is a bounding box, so under a rotation a rectangle taken to device space and back
    // can come out larger.
    return rectApplyTransform(r, transformInvert(getCTM()));
}

// Negative widths become 0, which strokes as a line one device pixel wide.
void GraphicsContext::setLineWidth(double width) { impl_->st().style.lineWidth = std::max(0.0, width); }
void GraphicsContext::setLineCap(LineCap cap) { impl_->st().style.lineCap = cap; }
void GraphicsContext::setLineJoin(LineJoin join) { impl_->st().style.lineJoin = join; }
void GraphicsContext::setMiterLimit(double limit) { impl_->st().style.miterLimit = limit; }
void GraphicsContext::setLineDash(double phase, std::span<const double> lengths)
{
    // Stored unchecked; setStrokeParameters() tests the lengths when a stroke is drawn.
    impl_->st().style.dashPhase = phase;
    impl_->st().style.dashLengths.assign(lengths.begin(), lengths.end());
}
void GraphicsContext::setFlatness(double flatness) { impl_->st().flatness = flatness; }
const StrokeStyle& GraphicsContext::strokeStyle() const { return impl_->st().style; }
void GraphicsContext::setStrokeStyle(const StrokeStyle& style)
{
    setLineWidth(style.lineWidth);
    setLineCap(style.lineCap);
    setLineJoin(style.lineJoin);
    setMiterLimit(style.miterLimit);
    setLineDash(style.dashPhase, style.dashLengths);
}
void GraphicsContext::setAlpha(double alpha) { impl_->st().alpha = std::clamp(alpha, 0.0, 1.0); }
double GraphicsContext::alpha() const { return impl_->st().alpha; }
void GraphicsContext::setBlendMode(BlendMode mode) { impl_->st().blend = mode; }
BlendMode GraphicsContext::blendMode() const { return impl_->st().blend; }
void GraphicsContext::setShouldAntialias(bool antialias)
{
    impl_->st().antialias = antialias;
    impl_->applyAntialias();
}
void GraphicsContext::setAllowsAntialiasing(bool allows)
{
    // Kept outside the state stack, so saveGState() and restoreGState() do not affect it.
    // Antialiasing needs both this switch and the one in the state.
    impl_->allowsAntialiasing = allows;
    impl_->applyAntialias();
}
void GraphicsContext::setInterpolationQuality(InterpolationQuality quality) { impl_->st().interpolation = quality; }
InterpolationQuality GraphicsContext::interpolationQuality() const { return impl_->st().interpolation; }
void GraphicsContext::setRenderingIntent(RenderingIntent intent) { impl_->st().intent = intent; }
RenderingIntent GraphicsContext::renderingIntent() const { return impl_->st().intent; }

namespace {

void setPaintColor(Paint& paint, const Color* color)
{
    // A null colour leaves the paint as it was, which lets callers pass on a failed
    // Color::create().
    if (!color) return;
    paint.color = const_cast<Color*>(color);
    paint.space = color->colorSpace();
    if (color->pattern()) {
        paint.kind = Paint::Kind::Pattern;
        paint.pattern = color->pattern();
        // For an uncoloured pattern this is the tint baked into its tile; patternAlpha is what
        // applyPaint() uses for a coloured one.
        paint.rgba = color->rgba();
        paint.patternAlpha = color->alpha();
    } else {
        paint.kind = Paint::Kind::Solid;
        paint.pattern = nullptr;
        paint.rgba = color->rgba();
    }
}

void setPaintComponents(Paint& paint, std::span<const double> components)
{
    Ref<ColorSpace> space = paint.space ? paint.space : ColorSpace::deviceGray();
    // Bare components cannot name a pattern, so in a pattern space the call changes nothing.
    if (space->model() == ColorSpaceModel::Pattern) return;
    if (auto c = Color::create(space, components)) setPaintColor(paint, c.get());
}

void setPaintSpace(Paint& paint, Ref<ColorSpace> space)
{
    if (!space) return;
    paint.space = space;
    // Choosing a pattern space only records it; the old colour stays until a pattern is set.
    if (space->model() == ColorSpaceModel::Pattern) return;
    std::vector<double> black(space->numberOfComponents() + 1, 0.0);
    black.back() = 1;
    // Zero ink in CMYK is white, so black needs the K component, which is index 3 and comes just
    // before alpha.
    if (space->model() == ColorSpaceModel::CMYK) black[3] = 1;
    if (auto c = Color::create(space, black)) setPaintColor(paint, c.get());
}

void setPaintPattern(Paint& paint, Ref<Pattern> pattern, std::span<const double> components)
{
    if (!pattern) return;
    // An uncoloured pattern needs a base space to read its components in. It keeps the one from
    // the current pattern space if there is one and takes device RGB otherwise, while a coloured
    // pattern ends up with no base space.
    Ref<ColorSpace> space = paint.space && paint.space->model() == ColorSpaceModel::Pattern
        ? paint.space
        : ColorSpace::createPattern(pattern->isColored() ? nullptr : ColorSpace::deviceRGB());
    if (!pattern->isColored() && !space->baseColorSpace()) space = ColorSpace::createPattern(ColorSpace::deviceRGB());
    if (pattern->isColored()) space = ColorSpace::createPattern(nullptr);
    if (auto c = Color::createWithPattern(space, pattern, components)) setPaintColor(paint, c.get());
}

} // namespace

void GraphicsContext::setFillColorWithColor(const Color* color) { setPaintColor(impl_->st().fill, color); }
void GraphicsContext::setStrokeColorWithColor(const Color* color) { setPaintColor(impl_->st().stroke, color); }
Ref<Color> GraphicsContext::fillColor() const
{
    const Paint& p = impl_->st().fill;
    return p.color ? p.color : Color::black();
}
Ref<Color> GraphicsContext::strokeColor() const
{
    const Paint& p = impl_->st().stroke;
    return p.color ? p.color : Color::black();
}
void GraphicsContext::setFillColorSpace(Ref<ColorSpace> space) { setPaintSpace(impl_->st().fill, std::move(space)); }
void GraphicsContext::setStrokeColorSpace(Ref<ColorSpace> space)
{
    setPaintSpace(impl_->st().stroke, std::move(space));
}
void GraphicsContext::setFillColor(std::span<const double> c) { setPaintComponents(impl_->st().fill, c); }
void GraphicsContext::setStrokeColor(std::span<const double> c) { setPaintComponents(impl_->st().stroke, c); }
void GraphicsContext::setRGBFillColor(double r, double g, double b, double a)
{
    setFillColorWithColor(Color::createDeviceRGB(r, g, b, a).get());
}
void GraphicsContext::setRGBStrokeColor(double r, double g, double b, double a)
{
    setStrokeColorWithColor(Color::createDeviceRGB(r, g, b, a).get());
}
void GraphicsContext::setGrayFillColor(double gray, double a)
{
    setFillColorWithColor(Color::createDeviceGray(gray, a).get());
}
void GraphicsContext::setGrayStrokeColor(double gray, double a)
{
    setStrokeColorWithColor(Color::createDeviceGray(gray, a).get());
}
void GraphicsContext::setCMYKFillColor(double c, double m, double y, double k, double a)
{
    double comps[] = { c, m, y, k, a };
    setFillColorWithColor(Color::create(ColorSpace::deviceCMYK(), comps).get());
}
void GraphicsContext::setCMYKStrokeColor(double c, double m, double y, double k, double a)
{
    double comps[] = { c, m, y, k, a };
    setStrokeColorWithColor(Color::create(ColorSpace::deviceCMYK(), comps).get());
}
void GraphicsContext::setFillPattern(Ref<Pattern> pattern, std::span<const double> components)
{
    setPaintPattern(impl_->st().fill, std::move(pattern), components);
}
void GraphicsContext::setStrokePattern(Ref<Pattern> pattern, std::span<const double> components)
{
    setPaintPattern(impl_->st().stroke, std::move(pattern), components);
}
void GraphicsContext::setPatternPhase(Size phase) { impl_->st().patternPhase = phase; }

void GraphicsContext::setShadow(Size offset, double blur)
{
    auto black = Color::createDeviceGray(0, 1.0 / 3);
    setShadowWithColor(offset, blur, black.get());
}

void GraphicsContext::setShadowWithColor(Size offset, double blur, const Color* color)
{
    ShadowState& sh = impl_->st().shadow;
    // A null colour switches the shadow off.
    sh.on = color != nullptr;
    sh.offset = offset;
    sh.blur = std::max(0.0, blur);
    if (color) sh.color = color->rgba();
}

bool GraphicsContext::hasShadow() const
{
    const ShadowState& sh = impl_->st().shadow;
    return sh.on && sh.color.alpha > 0;
}

// MARK: Current path

void GraphicsContext::beginPath() { impl_->path->removeAllElements(); }
// The CTM is applied now, as for the other path calls below, so a later change of the CTM does not
// move points already added.
void GraphicsContext::moveToPoint(Point p) { impl_->path->moveToPoint(p, &impl_->st().ctm); }
void GraphicsContext::addLineToPoint(Point p) { impl_->path->addLineToPoint(p, &impl_->st().ctm); }
void GraphicsContext::addQuadCurveToPoint(Point control, Point end)
{
    impl_->path->addQuadCurveToPoint(control, end, &impl_->st().ctm);
}
void GraphicsContext::addCurveToPoint(Point control1, Point control2, Point end)
{
    impl_->path->addCurveToPoint(control1, control2, end, &impl_->st().ctm);
}
void GraphicsContext::closePath() { impl_->path->closeSubpath(); }
void GraphicsContext::addRect(const Rect& r) { impl_->path->addRect(r, &impl_->st().ctm); }
void GraphicsContext::addRects(std::span<const Rect> rects) { impl_->path->addRects(rects, &impl_->st().ctm); }
void GraphicsContext::addLines(std::span<const Point> points) { impl_->path->addLines(points, &impl_->st().ctm); }
void GraphicsContext::addEllipseInRect(const Rect& r) { impl_->path->addEllipseInRect(r, &impl_->st().ctm); }
void GraphicsContext::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    impl_->path->addArc(center, radius, startAngle, endAngle, clockwise, &impl_->st().ctm);
}
void GraphicsContext::addArcToPoint(Point p1, Point p2, double radius)
{
    impl_->path->addArcToPoint(p1, p2, radius, &impl_->st().ctm);
}
void GraphicsContext::addPath(const Path& path) { impl_->path->addPath(path, &impl_->st().ctm); }
bool GraphicsContext::isPathEmpty() const { return impl_->path->isEmpty(); }

Point GraphicsContext::getPathCurrentPoint() const
{
    if (impl_->path->isEmpty()) return {};
    // The path is kept in device space and read back through the current CTM: a point added at (1,
    // 1) and read after scaling by 2 answers (0.5, 0.5).
    return pointApplyTransform(impl_->path->currentPoint(), transformInvert(impl_->st().ctm));
}

Rect GraphicsContext::getPathBoundingBox() const
{
    if (impl_->path->isEmpty()) return rectNull();
    // Transforming the path before taking its box gives a tighter result under rotation than
    // transforming the device box.
    return impl_->path->copyByTransformingPath(transformInvert(impl_->st().ctm))->boundingBox();
}

Ref<Path> GraphicsContext::copyPath() const
{
    return impl_->path->copyByTransformingPath(transformInvert(impl_->st().ctm));
}

// The outline uses the line style of this moment; later changes to width or dashes have no effect
// on it.
void GraphicsContext::replacePathWithStrokedPath() { impl_->path = impl_->strokeOutlineDevice(*impl_->path); }

bool GraphicsContext::pathContainsPoint(Point p, PathDrawingMode mode) const
{
    // The path is stored in device space, so the point is taken there once and tested against fill
    // and outline alike. The even-odd rule concerns the fill only; the outline is tested by
    // winding.
    Point d = pointApplyTransform(p, impl_->st().ctm);
    switch (mode) {
    case PathDrawingMode::Stroke:
        return impl_->strokeOutlineDevice(*impl_->path)->containsPoint(d, FillRule::Winding);
    case PathDrawingMode::EOFill:
    case PathDrawingMode::EOFillStroke:
        return impl_->path->containsPoint(d, FillRule::EvenOdd)
            || (mode == PathDrawingMode::EOFillStroke
                && impl_->strokeOutlineDevice(*impl_->path)->containsPoint(d, FillRule::Winding));
    case PathDrawingMode::Fill:
    case PathDrawingMode::FillStroke:
        return impl_->path->containsPoint(d, FillRule::Winding)
            || (mode == PathDrawingMode::FillStroke
                && impl_->strokeOutlineDevice(*impl_->path)->containsPoint(d, FillRule::Winding));
    }
    return false;
}

// MARK: Painting

void GraphicsContext::drawPath(PathDrawingMode mode)
{
    // The current path is taken out first, so it is used up whether or not anything gets drawn.
    Ref<MutablePath> p = impl_->path;
    impl_->path = MutablePath::create();
    switch (mode) {
    case PathDrawingMode::Fill:
        impl_->fillDevicePath(p, FillRule::Winding);
        break;
    case PathDrawingMode::EOFill:
        impl_->fillDevicePath(p, FillRule::EvenOdd);
        break;
    case PathDrawingMode::Stroke:
        impl_->strokeDevicePath(p);
        break;
    case PathDrawingMode::FillStroke:
        impl_->fillAndStroke(p, FillRule::Winding);
        break;
    case PathDrawingMode::EOFillStroke:
        impl_->fillAndStroke(p, FillRule::EvenOdd);
        break;
    }
}

void GraphicsContext::fillPath() { drawPath(PathDrawingMode::Fill); }
void GraphicsContext::eoFillPath() { drawPath(PathDrawingMode::EOFill); }
void GraphicsContext::strokePath() { drawPath(PathDrawingMode::Stroke); }

void GraphicsContext::fillRect(const Rect& r) { fillRects(std::span<const Rect>(&r, 1)); }

void GraphicsContext::fillRects(std::span<const Rect> rects)
{
    // A path of its own, so the current path stays untouched. As one drawing, all rectangles share
    // one shadow, and translucent overlaps are not painted twice.
    auto p = MutablePath::create();
    p->addRects(rects, &impl_->st().ctm);
    impl_->fillDevicePath(p, FillRule::Winding);
}

void GraphicsContext::strokeRect(const Rect& r)
{
    auto p = MutablePath::create();
    p->addRect(r, &impl_->st().ctm);
    impl_->strokeDevicePath(p);
}

void GraphicsContext::strokeRectWithWidth(const Rect& r, double width)
{
    // Saving the state confines the new width to this one stroke.
    saveGState();
    setLineWidth(width);
    strokeRect(r);
    restoreGState();
}

void GraphicsContext::fillEllipseInRect(const Rect& r)
{
    auto p = MutablePath::create();
    p->addEllipseInRect(r, &impl_->st().ctm);
    impl_->fillDevicePath(p, FillRule::Winding);
}

void GraphicsContext::strokeEllipseInRect(const Rect& r)
{
    auto p = MutablePath::create();
    p->addEllipseInRect(r, &impl_->st().ctm);
    impl_->strokeDevicePath(p);
}

void GraphicsContext::strokeLineSegments(std::span<const Point> points)
{
    auto p = MutablePath::create();
    // Points are taken in pairs and an odd last one is left out: five points give two segments.
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        p->moveToPoint(points[i], &impl_->st().ctm);
        p->addLineToPoint(points[i + 1], &impl_->st().ctm);
    }
    impl_->strokeDevicePath(p);
}

void GraphicsContext::clearRect(const Rect& r)
{
    Impl& d = *impl_;
    auto p = MutablePath::create();
    p->addRect(r, &d.st().ctm);
    DrawOp op;
    op.ignoresState = true;
    op.direct = [&d, p](cairo_t* c, double dx, double dy) {
        d.appendDevicePath(c, *p, dx, dy);
        cairo_fill(c);
    };
    op.coveragePath = p;
    op.deviceBounds = rectInset(drawingExtent(*p, d.base), -1, -1);
    d.composite(op);
}

// MARK: Clipping

namespace {

// Cairo's clip can only shrink, and it is part of what cairo_save() keeps, so restoreGState() is
// the way back to a wider one.
void clipWithDevicePath(GraphicsContext::Impl& d, const Path& devicePath, FillRule rule)
{
    if (!d.cr) return;
    d.appendDevicePath(d.cr, devicePath, 0, 0);
    cairo_set_fill_rule(d.cr, cairoFillRule(rule));
    cairo_clip(d.cr);
}

} // namespace

void GraphicsContext::clip()
{
    clipWithDevicePath(*impl_, *impl_->path, FillRule::Winding);
    impl_->path = MutablePath::create();
}

void GraphicsContext::eoClip()
{
    clipWithDevicePath(*impl_, *impl_->path, FillRule::EvenOdd);
    impl_->path = MutablePath::create();
}

void GraphicsContext::clipToRect(const Rect& r) { clipToRects(std::span<const Rect>(&r, 1)); }

void GraphicsContext::clipToRects(std::span<const Rect> rects)
{
    auto p = MutablePath::create();
    p->addRects(rects, &impl_->st().ctm);
    clipWithDevicePath(*impl_, *p, FillRule::Winding);
}

void GraphicsContext::clipToMask(const Rect& rect, const Image& image)
{
    Impl& d = *impl_;
    if (!d.usable()) return;
    Rect r = rectStandardize(rect);
    // Builds the new mask in several steps: the rectangle becomes an ordinary clip, the image's
    // coverage is drawn at device resolution, an older mask is multiplied in, and the result
    // replaces the mask in the state.
    CairoSurface coverage = imageCoverageSurface(image);
    clipToRect(r);
    if (!coverage || rectIsEmpty(r)) {
        // Without coverage nothing may show, so the clip is made empty rather than left at the
        // rectangle.
        clipToRect(Rect(0, 0, 0, 0));
        return;
    }
    long ox = 0, oy = 0, w, h;
    if (!deviceExtent(w, h)) {
        // Without a fixed device size the mask covers the current clip, which is enough because
        // later clips can only be smaller. With an empty clip no mask is needed at all.
        Rect c = rectIntegral(d.clipDeviceExtents());
        if (rectIsEmpty(c)) return;
        ox = long(c.origin.x), oy = long(c.origin.y), w = long(c.size.width), h = long(c.size.height);
    }
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, int(w), int(h));
    cairo_t* m = cairo_create(mask);
    cairo_matrix_t mm = toCairo(transformConcat(d.userToCairo(), transformMakeTranslation(-double(ox), -double(oy))));
    cairo_set_matrix(m, &mm);
    cairo_rectangle(m, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(m);
    cairo_pattern_t* pat = imagePattern(coverage, r, image.width(), image.height(),
        filterFor(d.st().interpolation, image.shouldInterpolate()), CAIRO_EXTEND_PAD);
    cairo_set_source(m, pat);
    cairo_paint(m);
    cairo_pattern_destroy(pat);
    if (GState& s = d.st(); s.mask) {
        // The old mask is combined in whole pixels of the new one, without the rectangle's clip.
        // Its shift is the difference of the origins: an old maskX of 10 and a new origin of 40
        // give -30.
        cairo_reset_clip(m);
        cairo_identity_matrix(m);
        cairo_set_operator(m, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_surface(m, s.mask.get(), double(s.maskX - ox), double(s.maskY - oy));
        cairo_paint(m);
    }
    cairo_destroy(m);
    cairo_surface_flush(mask);
    GState& s = d.st();
    // The mask sits in the current state, so restoreGState() brings back the earlier one.
    s.mask = CairoSurface(mask);
    s.maskX = ox;
    s.maskY = oy;
}

Rect GraphicsContext::getClipBoundingBox() const
{
    const Impl& d = *impl_;
    if (!d.usable()) return rectNull();
    Rect device = d.clipDeviceExtents();
    if (rectIsEmpty(device)) return rectNull();
    // A bounding box in user space, so under a rotation it is larger than the clip itself.
    return rectApplyTransform(device, transformInvert(d.userToCairo()));
}

// MARK: Images, shadings, gradients

void GraphicsContext::drawImage(const Rect& rect, const Image& image)
{
    Impl& d = *impl_;
    if (!d.usable()) return;
    Rect r = rectStandardize(rect);
    if (rectIsEmpty(r)) return;
    cairo_filter_t filter = filterFor(d.st().interpolation, image.shouldInterpolate());
    double alpha = d.st().alpha;
    auto rectPath = MutablePath::create();
    rectPath->addRect(r, &d.st().ctm);
    DrawOp op;
    op.coveragePath = rectPath;
    op.deviceBounds = rectInset(rectApplyTransform(r, d.userToCairo()), -1, -1);
    if (image.isMask()) {
        CairoSurface coverage = imageCoverageSurface(image);
        if (!coverage) return;
        Paint paint = d.st().fill;
        size_t w = image.width(), h = image.height();
        // An image mask has no colours of its own and acts as a stencil for the fill paint. The
        // closure keeps a copy of the surface handle for as long as the drawing runs.
        auto maskPattern = [coverage, r, w, h, filter](
                               cairo_t*) { return imagePattern(coverage, r, w, h, filter, CAIRO_EXTEND_PAD); };
        op.direct = [&d, r, paint, alpha, maskPattern](cairo_t* c, double dx, double dy) {
            cairo_save(c);
            // Padding repeats the border pixels outwards so that the filter finds no transparent
            // neighbours at the edge; this clip keeps the repeated pixels from showing outside the
            // rectangle.
            cairo_rectangle(c, r.origin.x, r.origin.y, r.size.width, r.size.height);
            cairo_clip(c);
            d.applyPaint(c, paint, alpha, dx, dy, [c, &maskPattern] {
                cairo_pattern_t* p = maskPattern(c);
                cairo_mask(c, p);
                cairo_pattern_destroy(p);
            });
            cairo_restore(c);
        };
        op.source = d.paintSource(paint, alpha);
        op.coverageMask = maskPattern;
        d.composite(op);
        return;
    }
    CairoSurface surface = imageSurface(image);
    if (!surface) return;
    size_t w = image.width(), h = image.height();
    // Left without a clip, since composite() limits the source by coveragePath on its coverage
    // route; op.direct below adds the rectangle itself.
    op.source = [surface, r, w, h, filter, alpha](cairo_t* c, double, double) {
        cairo_pattern_t* p = imagePattern(surface, r, w, h, filter, CAIRO_EXTEND_PAD);
        paintWithAlpha(c, p, alpha);
        cairo_pattern_destroy(p);
    };
    op.direct = [source = op.source, r](cairo_t* c, double dx, double dy) {
        cairo_save(c);
        cairo_rectangle(c, r.origin.x, r.origin.y, r.size.width, r.size.height);
        cairo_clip(c);
        source(c, dx, dy);
        cairo_restore(c);
    };
    d.composite(op);
}

void GraphicsContext::drawTiledImage(const Rect& tile, const Image& image)
{
    Impl& d = *impl_;
    if (!d.usable() || image.isMask()) return;
    Rect r = rectStandardize(tile);
    if (rectIsEmpty(r)) return;
    CairoSurface surface = imageSurface(image);
    if (!surface) return;
    cairo_filter_t filter = filterFor(d.st().interpolation, image.shouldInterpolate());
    double alpha = d.st().alpha;
    size_t w = image.width(), h = image.height();
    DrawOp op;
    // Tiles fill the whole clip, so there is no shape and one closure serves both routes. The
    // repetition starts from the tile's rectangle in user space.
    op.direct = op.source = [surface, r, w, h, filter, alpha](cairo_t* c, double, double) {
        cairo_pattern_t* p = imagePattern(surface, r, w, h, filter, CAIRO_EXTEND_REPEAT);
        paintWithAlpha(c, p, alpha);
        cairo_pattern_destroy(p);
    };
    op.deviceBounds = d.clipDeviceExtents();
    d.composite(op);
}

namespace {

void drawGradientPattern(GraphicsContext::Impl& d, bool radial, Point p0, Point p1, double r0, double r1,
    const std::vector<std::pair<double, RGBA>>& stops, bool extendStart, bool extendEnd)
{
    if (!d.usable()) return;
    double x1, y1, x2, y2;
    // Taken in user space, where the gradient's points are given, because gradientPattern()
    // stretches a one-sided extension to cover this box.
    cairo_clip_extents(d.cr, &x1, &y1, &x2, &y2);
    Rect clipUser = x2 > x1 && y2 > y1 ? Rect(x1, y1, x2 - x1, y2 - y1) : rectNull();
    if (rectIsNull(clipUser)) return;
    // Both closures share one pattern, and std::function needs copyable captures; the pattern is
    // destroyed with the last copy.
    auto shared = std::shared_ptr<cairo_pattern_t>(
        gradientPattern(radial, p0, p1, r0, r1, stops, extendStart, extendEnd, clipUser), [](cairo_pattern_t* p) {
            if (p) cairo_pattern_destroy(p);
        });
    if (!shared) return;
    double alpha = d.st().alpha;
    DrawOp op;
    op.direct = op.source = [shared, alpha](cairo_t* c, double, double) { paintWithAlpha(c, shared.get(), alpha); };
    op.deviceBounds = d.clipDeviceExtents();
    d.composite(op);
}

} // namespace

void GraphicsContext::drawShading(const Shading& shading)
{
    drawGradientPattern(*impl_, shading.type() == Shading::Type::Radial, shading.startPoint(), shading.endPoint(),
        shading.startRadius(), shading.endRadius(), shading.stops(), shading.extendsStart(), shading.extendsEnd());
}

void GraphicsContext::drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options)
{
    // Each option bit extends one end; the zero radii are not used for a linear gradient.
    drawGradientPattern(*impl_, false, start, end, 0, 0, gradient.stops(), options & GradientDrawsBeforeStartLocation,
        options & GradientDrawsAfterEndLocation);
}

void GraphicsContext::drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius,
    Point endCenter, double endRadius, unsigned options)
{
    drawGradientPattern(*impl_, true, startCenter, endCenter, startRadius, endRadius, gradient.stops(),
        options & GradientDrawsBeforeStartLocation, options & GradientDrawsAfterEndLocation);
}

// MARK: Transparency layers

void GraphicsContext::beginTransparencyLayer()
{
    Impl& d = *impl_;
    // Records the stack size before the save below, which endTransparencyLayer() uses to find its
    // way back and restoreGState() uses as its floor.
    d.layers.push_back({ d.st(), d.stack.size() });
    saveGState();
    // The group opens after the save, so the end has to pop the group first and restore second.
    if (d.cr) cairo_push_group(d.cr);
    GState& s = d.st();
    // Alpha, blend mode and shadow of the outer state apply once to the finished layer, so inside
    // it they start neutral; otherwise each object would be faded twice.
    s.alpha = 1;
    s.blend = BlendMode::Normal;
    s.shadow.on = false;
    // The mask applies once, when the layer is composited.
    s.mask = {};
}

void GraphicsContext::beginTransparencyLayerWithRect(const Rect& r)
{
    beginTransparencyLayer();
    // Clipping after the layer has begun means the clip ends with the layer.
    clipToRect(r);
}

void GraphicsContext::endTransparencyLayer()
{
    Impl& d = *impl_;
    // An end without a begin is ignored.
    if (d.layers.empty()) return;
    size_t depth = d.layers.back().depth;
    while (d.stack.size() > depth + 1) restoreGState();
    d.layers.pop_back();
    cairo_pattern_t* group = d.cr ? cairo_pop_group(d.cr) : nullptr;
    // Pops the layer's own state; the state of the begin composites the layer.
    d.stack.pop_back();
    if (d.cr) cairo_restore(d.cr);
    if (!group) return;
    auto shared = std::shared_ptr<cairo_pattern_t>(group, cairo_pattern_destroy);
    // Read after the pop, so this is the alpha from before the layer, and composite() likewise
    // sees the outer blend mode, shadow and mask.
    double alpha = d.st().alpha;
    DrawOp op;
    op.direct = op.source = [shared, alpha](cairo_t* c, double, double) { paintWithAlpha(c, shared.get(), alpha); };
    op.deviceBounds = d.clipDeviceExtents();
    d.composite(op);
}

// MARK: Text state

void GraphicsContext::setTextMatrix(const AffineTransform& t) { impl_->textMatrix = t; }
AffineTransform GraphicsContext::getTextMatrix() const { return impl_->textMatrix; }
void GraphicsContext::setTextPosition(Point p)
{
    // The position is the translation of the text matrix. That matrix lies outside the state
    // stack, so restoreGState() does not bring back an earlier one, unlike drawing mode and
    // character spacing.
    impl_->textMatrix.tx = p.x;
    impl_->textMatrix.ty = p.y;
}
Point GraphicsContext::getTextPosition() const { return { impl_->textMatrix.tx, impl_->textMatrix.ty }; }
void GraphicsContext::setTextDrawingMode(TextDrawingMode mode) { impl_->st().textMode = mode; }
TextDrawingMode GraphicsContext::textDrawingMode() const { return impl_->st().textMode; }
void GraphicsContext::setCharacterSpacing(double spacing) { impl_->st().characterSpacing = spacing; }
double GraphicsContext::characterSpacing() const { return impl_->st().characterSpacing; }

void GraphicsContext::flush()
{
    if (impl_->cr) cairo_surface_flush(cairo_get_target(impl_->cr));
}

// MARK: Cairo access

cairo_t* cairoContextOf(GraphicsContext& context) { return context.impl().cr; }

void drawWithCairo(GraphicsContext& context, const Rect& userBounds, const std::function<void(cairo_t*)>& draw)
{
    context.impl().drawDirectly(userBounds, draw);
}

AffineTransform cairoBaseTransformOf(GraphicsContext& context) { return context.impl().base; }

namespace {

// A graphics context on a Cairo context supplied by the caller. It holds a reference for its
// lifetime and leaves the Cairo state as it found it.
class CairoGraphicsContext : public GraphicsContext {
public:
    CairoGraphicsContext(cairo_t* cr, const AffineTransform& base)
        : GraphicsContext(Kind::Cairo)
        , cr_(cairo_reference(cr))
    {
        // Matches the restore in the destructor, which undoes the matrix, clip and antialiasing
        // set through this object.
        cairo_save(cr_);
        impl_->attach(cr_, base);
    }

protected:
    ~CairoGraphicsContext() override
    {
        // Open layers are ended first, which still draws them, then open states are restored. Both
        // must happen before detach(), since every one has a matching save or group on Cairo's
        // side.
        Impl& d = *impl_;
        while (!d.layers.empty()) endTransparencyLayer();
        while (d.stack.size() > 1) restoreGState();
        d.detach();
        cairo_restore(cr_);
        cairo_destroy(cr_);
    }

private:
    cairo_t* cr_;
};

} // namespace

Ref<GraphicsContext> createGraphicsContextWithCairo(cairo_t* cr, const AffineTransform& baseTransform)
{
    // Null for a missing or failed Cairo context, and for a singular base transform, which could
    // not be inverted to get from Cairo's space back to user space.
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS || !transformIsInvertible(baseTransform)) return {};
    return adopt<GraphicsContext>(new CairoGraphicsContext(cr, baseTransform));
}

} // namespace plat
