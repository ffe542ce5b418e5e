#include "basekit/graphics/CGEGradient.h"

#include "basekit/graphics/CGEColorInternal.h"
#include "basekit/graphics/CGEPathUtilities.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace plat;

namespace {

// The cosine of a quarter turn in double precision: the bottom and top bands turn the
// shading's axis by a quarter turn with it.
constexpr double kQuarterTurnCosine = 6.123233995736766e-17;

struct Geometry {
    CGEGradientType type = CGEGradientType::Axial;
    Point start, end;
    double startRadius = 0, endRadius = 0;
    Rect startRect, endRect;
    AffineTransform transform;
    bool extendStart = false, extendEnd = false;
};

Geometry geometryOf(const CGEGradientRecord& g)
{
    Geometry geometry;
    geometry.type = g.type;
    geometry.start = g.start;
    geometry.end = g.end;
    geometry.startRadius = g.startRadius;
    geometry.endRadius = g.endRadius;
    geometry.startRect = g.startRect;
    geometry.endRect = g.endRect;
    geometry.transform = g.transform;
    geometry.extendStart = g.extendStart;
    geometry.extendEnd = g.extendEnd;
    return geometry;
}

// The function of a linear gradient's shading: one input in 0…1, the colour space's components
// and alpha as outputs, evaluated by the stops it shares with the gradient.
Ref<Function> makeStopFunction(const std::shared_ptr<CGEGradientStops>& stops)
{
    size_t outputs = stops->space->numberOfComponents() + 1;
    double domain[] = { 0, 1 };
    std::vector<double> range;
    for (size_t i = 0; i < outputs; ++i) range.insert(range.end(), { 0, 1 });
    return Function::create(
        1, domain, outputs, range, [stops](const double* in, double* out) { stops->evaluate(in[0], out); });
}

std::shared_ptr<CGEGradientStops> makeStops(
    ColorSpace* space, size_t count, const double* locations, const double* components)
{
    auto stops = std::shared_ptr<CGEGradientStops>(new (std::nothrow) CGEGradientStops);
    if (!stops) return nullptr;
    stops->count = count + 2;
    if (locations) {
        stops->locations.reserve(stops->count);
        stops->locations.push_back(0);
        stops->locations.insert(stops->locations.end(), locations, locations + count);
        stops->locations.push_back(1);
    }
    stops->space = space;
    stops->components.assign(components, components + stops->count * (space->numberOfComponents() + 1));
    return stops;
}

// Makes the gradient colour of `geometry` with its shading over `function`. The stops (linear)
// or the function space and callbacks (function gradients) come with it.
CGEColorRef makeGradient(const Geometry& geometry, ColorSpace* space, Ref<Function> function,
    std::shared_ptr<CGEGradientStops> stops, std::shared_ptr<CGEGradientCallbacksOwner> callbacks)
{
    if (!space || !function || space->model() == ColorSpaceModel::Pattern) return nullptr;
    Ref<Shading> shading;
    switch (geometry.type) {
    case CGEGradientType::Axial:
        shading = Shading::createAxial(
            space, geometry.start, geometry.end, function, geometry.extendStart, geometry.extendEnd);
        break;
    case CGEGradientType::Radial:
        shading = Shading::createRadial(space, geometry.start, geometry.startRadius, geometry.end, geometry.endRadius,
            function, geometry.extendStart, geometry.extendEnd);
        break;
    case CGEGradientType::Rectangular:
        shading = Shading::createAxial(space, { 0, 0 }, { 1, 0 }, function, geometry.extendStart, geometry.extendEnd);
        break;
    }
    if (!shading) return nullptr;
    CGEColorRef color = CGEColorAllocate(CGEColorKind::Gradient);
    if (!color) return nullptr;
    auto* g = new (std::nothrow) CGEGradientRecord;
    if (!g) {
        CGEColorRelease(color);
        return nullptr;
    }
    color->gradient.reset(g);
    g->type = geometry.type;
    g->transform = geometry.type == CGEGradientType::Axial ? transformIdentity() : geometry.transform;
    g->shading = std::move(shading);
    g->function = std::move(function);
    g->start = geometry.start;
    g->end = geometry.end;
    g->startRadius = geometry.startRadius;
    g->endRadius = geometry.endRadius;
    g->startRect = rectStandardize(geometry.startRect);
    g->endRect = rectStandardize(geometry.endRect);
    g->extendStart = geometry.extendStart;
    g->extendEnd = geometry.extendEnd;
    g->bands.box = Rect();
    if (stops) {
        g->stops = std::move(stops);
    } else {
        g->functionSpace = space;
        g->callbacks = std::move(callbacks);
    }
    return color;
}

CGEColorRef makeLinearGradient(
    const Geometry& geometry, ColorSpace* space, size_t count, const double* locations, const double* components)
{
    if (!space || !components || space->model() == ColorSpaceModel::Pattern) return nullptr;
    auto stops = makeStops(space, count, locations, components);
    if (!stops) return nullptr;
    Ref<Function> function = makeStopFunction(stops);
    return function ? makeGradient(geometry, space, std::move(function), std::move(stops), nullptr) : nullptr;
}

CGEColorRef makeFunctionGradient(
    const Geometry& geometry, ColorSpace* space, Function* function, const CGEGradientCallbacks* callbacks)
{
    std::shared_ptr<CGEGradientCallbacksOwner> owner;
    if (callbacks) {
        if (callbacks->version != 0) return nullptr;
        owner = std::shared_ptr<CGEGradientCallbacksOwner>(new (std::nothrow) CGEGradientCallbacksOwner);
        if (!owner) return nullptr;
    }
    CGEColorRef color = makeGradient(geometry, space, function, nullptr, owner);
    // The gradient takes over the info (and its release) only once it exists.
    if (color && owner) owner->callbacks = *callbacks;
    return color;
}

// MARK: Rectangular bands

enum Band { LeftBand, RightBand, BottomBand, TopBand, BandCount };

// One chain of staircase walks: where its last walk ended.
struct WalkState {
    bool begun = false;
    Point last;
};

// The band paths being built: points arrive in device space and are stored in gradient space.
struct BandBuilder {
    AffineTransform deviceToGradient;
    MutablePath* paths[BandCount] = {};
    Point lastDevice[BandCount];
    bool hasPoint[BandCount] = {};

    void add(int band, Point device, bool first)
    {
        MutablePath* path = paths[band];
        if (!path) return;
        // A walk's first point starts an empty path; on a path already under way it is where the
        // previous walk ended (or, once snapped, next to it) and joins with a line.
        if (!hasPoint[band]) {
            path->moveToPoint(pointApplyTransform(device, deviceToGradient));
            hasPoint[band] = true;
        } else if (!first || !(device == lastDevice[band])) {
            path->addLineToPoint(pointApplyTransform(device, deviceToGradient));
        }
        lastDevice[band] = device;
    }
};

struct Walk {
    std::vector<Point> points;
    static void collect(void* context, unsigned type, double x, double y)
    {
        if (type > CGEPolylinePointLast) {
            plat::log("Invalid / unsupported polyline point type.");
            return;
        }
        static_cast<Walk*>(context)->points.push_back({ x, y });
    }
};

// The staircase from `from` to `to` on the device pixel grid. A chain that has begun continues
// exactly from its last point; a new one starts snapped away from the walk's end.
std::vector<Point> walk(WalkState& state, Point from, Point to, unsigned endPosition)
{
    Walk w;
    unsigned startPosition = state.begun ? CGEPixelizationPointAsGiven : CGEPixelizationPointAwayFromOtherEnd;
    CGEPolylinePixelizeLine(
        startPosition, endPosition, &w, Walk::collect, from.x, from.y, to.x, to.y, 1, 1, state.last.x, state.last.y);
    if (!w.points.empty()) {
        state.begun = true;
        state.last = w.points.back();
    }
    return w.points;
}

void addWalk(BandBuilder& builder, const std::vector<Point>& points, std::initializer_list<int> bands)
{
    for (int band : bands)
        for (size_t i = 0; i < points.size(); ++i) builder.add(band, points[i], i == 0);
}

// Rebuilds the band outlines of `g` for the device transform `d` and the device clip box.
// False (cache untouched) when a path cannot be made.
bool rebuildBands(CGEGradientRecord& g, const AffineTransform& d, const Rect& clipBox)
{
    const Rect& s = g.startRect;
    const Rect& e = g.endRect;
    double sx = s.origin.x, sy = s.origin.y, sw = s.size.width, sh = s.size.height;
    double ex = e.origin.x, ey = e.origin.y, ew = e.size.width, eh = e.size.height;
    bool exists[BandCount] = { ex < sx || sh > 0, sx + sw < ex + ew, ey < sy, sy + sh < ey + eh };
    bool leftOutward = ex < sx;

    Ref<MutablePath> made[BandCount];
    BandBuilder builder;
    builder.deviceToGradient = transformInvert(d);
    for (int b = 0; b < BandCount; ++b) {
        if (!exists[b]) continue;
        made[b] = MutablePath::create();
        if (!made[b]) return false;
        builder.paths[b] = made[b].get();
    }

    auto device = [&](double x, double y) { return pointApplyTransform({ x, y }, d); };
    Point sbl = device(sx, sy), sbr = device(sx + sw, sy), str = device(sx + sw, sy + sh), stl = device(sx, sy + sh);
    Point ebl = device(ex, ey), ebr = device(ex + ew, ey), etr = device(ex + ew, ey + eh), etl = device(ex, ey + eh);

    // The chain through the start rectangle's bottom-left and top-left corners, and the one
    // through its top-right and bottom-right corners.
    WalkState leftChain, rightChain;
    if (leftOutward || exists[BottomBand]) {
        auto points = walk(leftChain, ebl, sbl, CGEPixelizationPointNearest);
        if (leftOutward) addWalk(builder, points, { LeftBand });
        addWalk(builder, points, { BottomBand });
    }
    if (exists[RightBand] || exists[TopBand])
        addWalk(builder, walk(rightChain, etr, str, CGEPixelizationPointNearest), { RightBand, TopBand });
    if (sh > 0) {
        // Around the start rectangle: the left band encloses it (it is painted before the
        // start), and each neighbouring band shares the edge it touches.
        auto bottomEdge = walk(leftChain, sbl, sbr, CGEPixelizationPointNearest);
        addWalk(builder, bottomEdge, { LeftBand, BottomBand });
        // The right chain goes on from the snapped bottom-right corner: the walk out of it
        // towards the end rectangle then starts where the bottom edge ended.
        rightChain.begun = leftChain.begun;
        rightChain.last = leftChain.last;
        auto rightEdge = walk(leftChain, sbr, str, CGEPixelizationPointNearest);
        addWalk(builder, rightEdge, { LeftBand });
        // The right band shares the edge, walked the other way round.
        addWalk(builder, std::vector<Point>(rightEdge.rbegin(), rightEdge.rend()), { RightBand });
        addWalk(builder, walk(leftChain, str, stl, CGEPixelizationPointNearest), { LeftBand, TopBand });
    }
    if (leftOutward || exists[TopBand]) {
        auto points = walk(leftChain, stl, etl, CGEPixelizationPointAwayFromOtherEnd);
        if (leftOutward) addWalk(builder, points, { LeftBand });
        addWalk(builder, points, { TopBand });
    }
    if (exists[RightBand] || exists[BottomBand])
        addWalk(builder, walk(rightChain, sbr, ebr, CGEPixelizationPointNearest), { RightBand, BottomBand });

    // Each band is closed outward through a box that covers the clip and both rectangles with a
    // wide margin, so that one outline serves any later clip inside it. The outward sides are
    // taken in gradient space, where they are the same whatever the device transform does:
    // the left band takes the corner above-left of the end rectangle, the top band the one
    // above-right, the right band the one below-right and the bottom band the one below-left.
    Rect box = rectUnion(clipBox, rectApplyTransform(s, d));
    box = rectUnion(box, rectApplyTransform(e, d));
    box = rectInset(rectIntegral(box), -500000, -500000);
    Rect far = rectUnion(rectApplyTransform(box, builder.deviceToGradient), rectUnion(s, e));
    double xMin = far.minX(), xMax = far.maxX(), yMin = far.minY(), yMax = far.maxY();
    auto close = [&](int band, double outY, double sideX) {
        MutablePath* path = builder.paths[band];
        if (!path || path->isEmpty()) return;
        Point first = path->elements().front().points[0];
        Point last = path->currentPoint();
        path->addLineToPoint({ last.x, outY });
        path->addLineToPoint({ sideX, outY });
        path->addLineToPoint({ sideX, first.y });
        path->closeSubpath();
    };
    if (leftOutward)
        close(LeftBand, yMax, xMin);
    else if (builder.paths[LeftBand] && !builder.paths[LeftBand]->isEmpty())
        builder.paths[LeftBand]->closeSubpath(); // the start rectangle alone
    close(TopBand, yMax, xMax);
    close(RightBand, yMin, xMax);
    close(BottomBand, yMin, xMin);

    g.bands.left = made[LeftBand];
    g.bands.right = made[RightBand];
    g.bands.bottom = made[BottomBand];
    g.bands.top = made[TopBand];
    g.bands.box = box;
    g.bands.a = d.a, g.bands.b = d.b, g.bands.c = d.c, g.bands.d = d.d;
    g.bands.fractionX = std::fmod(d.tx, 1.0);
    g.bands.fractionY = std::fmod(d.ty, 1.0);
    g.bands.valid = true;
    return true;
}

void fillBands(GraphicsContext* context, CGEGradientRecord& g)
{
    AffineTransform d = context->getCTM();
    if (!transformIsInvertible(d)) return;
    context->saveGState();
    context->concatCTM(transformInvert(d));
    Rect clipBox = context->getClipBoundingBox();
    context->restoreGState();
    if (rectIsEmpty(clipBox)) return;

    CGEGradientBandCache& cache = g.bands;
    bool reusable = cache.valid && rectContainsRect(cache.box, clipBox) && CGENearlyEqual(cache.a, d.a)
        && CGENearlyEqual(cache.b, d.b) && CGENearlyEqual(cache.c, d.c) && CGENearlyEqual(cache.d, d.d)
        && CGENearlyEqual(cache.fractionX, std::fmod(d.tx, 1.0))
        && CGENearlyEqual(cache.fractionY, std::fmod(d.ty, 1.0));
    if (!reusable && !rebuildBands(g, d, clipBox)) return;

    const Rect& s = g.startRect;
    const Rect& e = g.endRect;
    double sx = s.origin.x, sy = s.origin.y, sw = s.size.width, sh = s.size.height;
    double ex = e.origin.x, ey = e.origin.y, ew = e.size.width, eh = e.size.height;
    const double k = kQuarterTurnCosine;
    AffineTransform leftTransform = ex < sx ? AffineTransform { ex - sx, 0, 0, 1, sx, 0 }
                                            // The start rectangle alone: everything in it lies
                                            // before the start of the axis.
                                            : AffineTransform { -1, 0, 0, 1, sx, 0 };
    struct {
        MutablePath* path;
        AffineTransform transform;
    } bands[] = {
        { cache.left.get(), leftTransform },
        { cache.right.get(), { (ex + ew) - (sx + sw), 0, 0, 1, sx + sw, 0 } },
        { cache.bottom.get(), { k, ey - sy, -1, (ey - sy) * k, 0, sy } },
        { cache.top.get(), { k, (ey + eh) - (sy + sh), -1, ((ey + eh) - (sy + sh)) * k, 0, sy + sh } },
    };
    for (const auto& band : bands) {
        if (!band.path || band.path->isEmpty()) continue;
        context->saveGState();
        context->beginPath();
        context->addPath(*band.path);
        context->clip();
        context->concatCTM(band.transform);
        context->drawShading(*g.shading);
        context->restoreGState();
    }
}

} // namespace

// MARK: Stops

void CGEGradientStops::evaluate(double t, double* out) const
{
    size_t n = count;
    size_t width = space->numberOfComponents() + 1;
    size_t k = 0;
    double f = 0;
    if (locations.empty()) {
        double position = double(n - 1) * t;
        k = size_t(std::max(0.0, std::ceil(position)));
        if (k == 0) {
            std::copy_n(components.data(), width, out);
            return;
        }
        k = std::min(k, n - 1);
        f = position - double(k - 1);
    } else {
        if (t <= locations[0]) {
            std::copy_n(components.data(), width, out);
            return;
        }
        if (n == 2) {
            k = 1;
        } else {
            size_t low = 0, high = n - 1;
            for (;;) {
                size_t middle = (low + high) / 2;
                if (locations[middle] == t) {
                    k = middle;
                    break;
                }
                if (locations[middle] < t) {
                    if (middle + 1 == high) {
                        k = high;
                        break;
                    }
                    low = middle;
                } else {
                    if (middle == low + 1) {
                        k = middle;
                        break;
                    }
                    high = middle;
                }
            }
        }
        double span = locations[k] - locations[k - 1];
        // A segment of zero length (or locations out of order) shows its end colour.
        f = span > 0 ? std::clamp((t - locations[k - 1]) / span, 0.0, 1.0) : 1;
    }
    const double* a = components.data() + (k - 1) * width;
    const double* b = components.data() + k * width;
    for (size_t i = 0; i < width; ++i) out[i] = a[i] * (1 - f) + b[i] * f;
}

// MARK: Creation

namespace {

Geometry axialGeometry(Point start, Point end, bool extendStart, bool extendEnd)
{
    Geometry geometry;
    geometry.type = CGEGradientType::Axial;
    geometry.start = start;
    geometry.end = end;
    geometry.extendStart = extendStart;
    geometry.extendEnd = extendEnd;
    return geometry;
}

Geometry radialGeometry(Point startCenter, double startRadius, Point endCenter, double endRadius,
    const AffineTransform& transform, bool extendStart, bool extendEnd)
{
    Geometry geometry;
    geometry.type = CGEGradientType::Radial;
    geometry.start = startCenter;
    geometry.startRadius = startRadius;
    geometry.end = endCenter;
    geometry.endRadius = endRadius;
    geometry.transform = transform;
    geometry.extendStart = extendStart;
    geometry.extendEnd = extendEnd;
    return geometry;
}

Geometry rectangularGeometry(
    const Rect& startRect, const Rect& endRect, const AffineTransform& transform, bool extendStart, bool extendEnd)
{
    Geometry geometry;
    geometry.type = CGEGradientType::Rectangular;
    geometry.startRect = startRect;
    geometry.endRect = endRect;
    geometry.transform = transform;
    geometry.extendStart = extendStart;
    geometry.extendEnd = extendEnd;
    return geometry;
}

} // namespace

CGEColorRef CGEColorCreateLinearAxialGradient(ColorSpace* space, Point start, Point end, size_t count,
    const double* locations, const double* components, bool extendStart, bool extendEnd)
{
    return makeLinearGradient(axialGeometry(start, end, extendStart, extendEnd), space, count, locations, components);
}

CGEColorRef CGEColorCreateLinearRadialGradient(ColorSpace* space, Point startCenter, double startRadius,
    Point endCenter, double endRadius, const AffineTransform& transform, size_t count, const double* locations,
    const double* components, bool extendStart, bool extendEnd)
{
    return makeLinearGradient(
        radialGeometry(startCenter, startRadius, endCenter, endRadius, transform, extendStart, extendEnd), space, count,
        locations, components);
}

CGEColorRef CGEColorCreateLinearRectangularGradient(ColorSpace* space, const Rect& startRect, const Rect& endRect,
    const AffineTransform& transform, size_t count, const double* locations, const double* components, bool extendStart,
    bool extendEnd)
{
    return makeLinearGradient(rectangularGeometry(startRect, endRect, transform, extendStart, extendEnd), space, count,
        locations, components);
}

CGEColorRef CGEColorCreateAxialGradient(ColorSpace* space, Point start, Point end, Function* function,
    const CGEGradientCallbacks* callbacks, bool extendStart, bool extendEnd)
{
    return makeFunctionGradient(axialGeometry(start, end, extendStart, extendEnd), space, function, callbacks);
}

CGEColorRef CGEColorCreateRadialGradient(ColorSpace* space, Point startCenter, double startRadius, Point endCenter,
    double endRadius, const AffineTransform& transform, Function* function, const CGEGradientCallbacks* callbacks,
    bool extendStart, bool extendEnd)
{
    return makeFunctionGradient(
        radialGeometry(startCenter, startRadius, endCenter, endRadius, transform, extendStart, extendEnd), space,
        function, callbacks);
}

CGEColorRef CGEColorCreateRectangularGradient(ColorSpace* space, const Rect& startRect, const Rect& endRect,
    const AffineTransform& transform, Function* function, const CGEGradientCallbacks* callbacks, bool extendStart,
    bool extendEnd)
{
    return makeFunctionGradient(
        rectangularGeometry(startRect, endRect, transform, extendStart, extendEnd), space, function, callbacks);
}

CGEColorRef CGEGradientCreateCopyWithBaseColorsComponents(CGEColorRef gradient, const double* components)
{
    const CGEGradientRecord& g = *gradient->gradient;
    Geometry geometry = geometryOf(g);
    if (g.isLinear()) {
        const CGEGradientStops& stops = *g.stops;
        if (!components) return nullptr;
        const double* locations = stops.locations.empty() ? nullptr : stops.locations.data() + 1;
        return makeLinearGradient(geometry, stops.space.get(), stops.count - 2, locations, components);
    }
    if (!g.callbacks || !g.callbacks->callbacks.createFunctionWithBaseColorsComponents) return nullptr;
    CGEGradientCallbacks copy = g.callbacks->callbacks;
    const CGEGradientCallbacks* next = &copy;
    Ref<Function> function = copy.createFunctionWithBaseColorsComponents(copy.info, components, &next);
    if (!function) return nullptr;
    if (!next) next = &copy;
    if (next->version != 0) return nullptr;
    std::shared_ptr<CGEGradientCallbacksOwner> owner;
    if (next->info == g.callbacks->callbacks.info && next->release == g.callbacks->callbacks.release) {
        // The same info: the copy shares it, and its release runs once, with the last gradient.
        owner = g.callbacks;
    } else {
        owner = std::shared_ptr<CGEGradientCallbacksOwner>(new (std::nothrow) CGEGradientCallbacksOwner);
        if (!owner) return nullptr;
    }
    CGEColorRef color = makeGradient(geometry, g.functionSpace.get(), function, nullptr, owner);
    if (color && owner != g.callbacks) owner->callbacks = *next;
    return color;
}

bool CGEGradientColorEvaluate(CGEColorRef gradient, double t, double* components)
{
    if (!gradient || gradient->kind != CGEColorKind::Gradient || !components) return false;
    gradient->gradient->function->evaluate(&t, components);
    return true;
}

// MARK: Painting

void CGEGradientFillPath(
    GraphicsContext* context, const AffineTransform* transform, const Rect& bounds, CGEColorRef gradient, FillRule rule)
{
    CGEGradientRecord& g = *gradient->gradient;
    if (rule == FillRule::EvenOdd)
        context->eoClip();
    else
        context->clip();
    const AffineTransform& t = g.transform;
    double x = bounds.origin.x, y = bounds.origin.y, w = bounds.size.width, h = bounds.size.height;
    AffineTransform placed { t.a * w, t.b * h, t.c * w, t.d * h, x + t.tx * w, y + t.ty * h };
    if (transform) placed = transformConcat(placed, *transform);
    context->concatCTM(placed);
    switch (g.type) {
    case CGEGradientType::Axial:
    case CGEGradientType::Radial:
        context->drawShading(*g.shading);
        break;
    case CGEGradientType::Rectangular:
        fillBands(context, g);
        break;
    default:
        plat::log("Invalid / unsupported gradient type.");
        break;
    }
}
