// Filling and stroking a set of paths (rectangles, ellipses, Bézier shapes, a star, dashed
// lines) into a 1920 × 1080 bitmap: through our graphics layer (a bitmap context with the
// graphics context's calls), through Basekit's colour painting functions, and directly
// through Cairo on an image surface with the same geometry and settings.
//
// Goal: our layer costs at most 10% more than Cairo alone. The program first draws the scene
// both ways and reports how far the pixels differ (they should not), then runs the benchmarks
// and prints the ratios.
#include "basekit/graphics/CGEColor.h"
#include "bench/RatioReporter.h"
#include "platform/graphics/BitmapContext.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace plat;

namespace {

// These dimensions size the bitmaps, bound the scene's random coordinates and set the y flip in
// drawCairo, so all three ways of drawing must share them.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

enum class ShapeKind { Rect, Ellipse, Bezier, Star, DashedLine };

// The meaning and number of points depend on kind, and both addShape overloads index them
// unchecked: a rectangle or ellipse needs two (the second is a size, not a place), a dashed line
// three, a Bézier shape one plus whole triples.
struct Shape {
    ShapeKind kind = ShapeKind::Rect;
    std::vector<Point> points; // rect/ellipse: origin and size; bezier: start, then control, control, end triples
    RGBA fill, stroke;
    bool fills = true, strokes = true, evenOdd = false;
    double lineWidth = 2;
    std::vector<double> dashes;
};

// A fixed, varied scene: 120 shapes over the whole bitmap.
std::vector<Shape> makeScene()
{
    std::vector<Shape> scene;
    // A fixed seed gives the same scene in every run. Each shape takes its numbers from this one
    // sequence, so adding, removing or reordering a call of next() changes every shape after it.
    uint32_t seed = 20240501;
    auto next = [&] {
        // The unsigned product wraps modulo 2^32, which is well defined. Dropping the low 8 bits
        // leaves 24, so the result runs from 0 to 16777215/16777216 and never reaches 1.
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    // Braces evaluate their elements from left to right, so red, green and blue take their numbers
    // in a fixed order; function arguments in parentheses would not promise that.
    auto colour = [&](double alpha) { return RGBA { next(), next(), next(), alpha }; };
    for (int i = 0; i < 30; ++i) {
        Shape s;
        s.kind = ShapeKind::Rect;
        double w = 60 + next() * 400, h = 40 + next() * 300;
        // Scaling by the room left over keeps the whole rectangle inside the bitmap: with w = 460
        // as the upper bound, x stays below 1460. Only the outer half of the stroke can cross the
        // edge.
        s.points = { { next() * (kWidth - w), next() * (kHeight - h) }, { w, h } };
        // Every third rectangle is translucent and shows what lies beneath it, so the order of the
        // shapes affects the pixels.
        s.fill = colour(i % 3 == 0 ? 0.6 : 1);
        s.stroke = colour(1);
        s.lineWidth = 1 + next() * 6;
        scene.push_back(s);
    }
    for (int i = 0; i < 30; ++i) {
        Shape s;
        s.kind = ShapeKind::Ellipse;
        double w = 40 + next() * 360, h = 40 + next() * 300;
        s.points = { { next() * (kWidth - w), next() * (kHeight - h) }, { w, h } };
        s.fill = colour(i % 2 ? 0.75 : 1);
        s.stroke = colour(1);
        s.lineWidth = 1 + next() * 5;
        scene.push_back(s);
    }
    for (int i = 0; i < 25; ++i) {
        Shape s;
        s.kind = ShapeKind::Bezier;
        Point start { next() * kWidth, next() * kHeight };
        s.points.push_back(start);
        for (int k = 0; k < 3; ++k) {
            // The end point takes its random numbers before the two control points but is stored
            // after them, as the triples require. Three rounds make 10 points with the start.
            Point end { next() * kWidth, next() * kHeight };
            s.points.push_back({ next() * kWidth, next() * kHeight });
            s.points.push_back({ next() * kWidth, next() * kHeight });
            s.points.push_back(end);
        }
        s.fills = i % 2 == 0; // closed, filled shapes and open strokes
        s.fill = colour(0.5);
        s.stroke = colour(1);
        s.lineWidth = 2 + next() * 8;
        scene.push_back(s);
    }
    for (int i = 0; i < 5; ++i) {
        Shape s;
        s.kind = ShapeKind::Star;
        // The centre stays 200 from each edge while the radius can approach 250, so a tip may
        // leave the bitmap: a centre at y = 870 with r = 240 puts the top tip at 1110, above 1080.
        Point c { 200 + next() * (kWidth - 400), 200 + next() * (kHeight - 400) };
        double r = 100 + next() * 150;
        // A five-pointed star drawn in one stroke: the even-odd rule leaves its centre empty.
        for (int k = 0; k < 5; ++k) {
            // Steps of 144 degrees from 90 visit 90, 234, 18, 162 and 306, every second corner of
            // a pentagon. Five steps make 720 degrees, two turns, so the centre has winding number
            // 2: the winding rule fills it and the even-odd rule does not.
            double a = M_PI / 2 + k * 4 * M_PI / 5;
            s.points.push_back({ c.x + r * std::cos(a), c.y + r * std::sin(a) });
        }
        s.evenOdd = i % 2 == 0;
        s.fill = colour(1);
        s.stroke = colour(1);
        s.lineWidth = 4;
        scene.push_back(s);
    }
    for (int i = 0; i < 30; ++i) {
        Shape s;
        s.kind = ShapeKind::DashedLine;
        s.points = { { next() * kWidth, next() * kHeight }, { next() * kWidth, next() * kHeight },
            { next() * kWidth, next() * kHeight } };
        s.fills = false;
        s.stroke = colour(1);
        s.lineWidth = 1 + next() * 6;
        s.dashes = { 4 + next() * 20, 3 + next() * 10 };
        // Every third line gets a second dash and gap. The count stays even, so an entry keeps its
        // role as dash or gap each time the pattern repeats.
        if (i % 3 == 0) s.dashes.insert(s.dashes.end(), { 2, 4 });
        scene.push_back(s);
    }
    return scene;
}

// Built on the first call and shared from then on. main asks for it before the benchmarks run, so
// building it is not timed, and BasekitColours relies on its order staying the same.
const std::vector<Shape>& scene()
{
    static const std::vector<Shape> shapes = makeScene();
    return shapes;
}

// MARK: Our layer

void addShape(GraphicsContext& c, const Shape& s)
{
    // Adds to the current path without beginning a new one, so the callers paint each shape before
    // adding the next.
    switch (s.kind) {
    case ShapeKind::Rect:
        c.addRect({ s.points[0], { s.points[1].x, s.points[1].y } });
        break;
    case ShapeKind::Ellipse:
        c.addEllipseInRect({ s.points[0], { s.points[1].x, s.points[1].y } });
        break;
    case ShapeKind::Bezier:
        c.moveToPoint(s.points[0]);
        // The bound admits whole triples only: with 10 points i takes 1, 4 and 7, and an
        // incomplete triple at the end would be left out.
        for (size_t i = 1; i + 2 < s.points.size(); i += 3)
            c.addCurveToPoint(s.points[i], s.points[i + 1], s.points[i + 2]);
        if (s.fills) c.closePath();
        break;
    case ShapeKind::Star:
        c.addLines(s.points);
        c.closePath();
        break;
    case ShapeKind::DashedLine:
        c.moveToPoint(s.points[0]);
        c.addLineToPoint(s.points[1]);
        c.addLineToPoint(s.points[2]);
        break;
    }
}

// Cap, join and mitre limit are left as the context has them; drawCairo sets its own explicitly,
// and the two must match for the images to agree.
void drawOurs(GraphicsContext& c)
{
    for (const Shape& s : scene()) {
        c.setLineWidth(s.lineWidth);
        // Called for solid shapes too. The scene ends with dashed lines and the context is reused
        // between iterations, so without this the next pass would begin with the last line's
        // pattern.
        c.setLineDash(0, s.dashes);
        addShape(c, s);
        if (s.fills) c.setRGBFillColor(s.fill.red, s.fill.green, s.fill.blue, s.fill.alpha);
        if (s.strokes) c.setRGBStrokeColor(s.stroke.red, s.stroke.green, s.stroke.blue, s.stroke.alpha);
        // One call fills and strokes, so the path is built once per shape, as with
        // cairo_fill_preserve in drawCairo.
        if (s.fills && s.strokes)
            c.drawPath(s.evenOdd ? PathDrawingMode::EOFillStroke : PathDrawingMode::FillStroke);
        else if (s.fills)
            c.drawPath(s.evenOdd ? PathDrawingMode::EOFill : PathDrawingMode::Fill);
        else
            c.strokePath();
    }
}

// The same through Basekit's colours: fills and strokes painted with CGEColor solids.
struct BasekitColours {
    // Entry i of each vector belongs to shape i of scene(). Shapes that do not fill get a fill
    // entry as well, which keeps the indices aligned.
    std::vector<CGEColorRef> fills, strokes;
    BasekitColours()
    {
        auto space = ColorSpace::deviceRGB();
        for (const Shape& s : scene()) {
            double f[] = { s.fill.red, s.fill.green, s.fill.blue, s.fill.alpha };
            double k[] = { s.stroke.red, s.stroke.green, s.stroke.blue, s.stroke.alpha };
            fills.push_back(CGEColorCreateSolid(space.get(), f));
            strokes.push_back(CGEColorCreateSolid(space.get(), k));
        }
    }
    // Each colour created in the constructor is released once here, so the object is handed on by
    // reference: a copy would hold the same pointers.
    ~BasekitColours()
    {
        for (auto* c : fills) CGEColorRelease(c);
        for (auto* c : strokes) CGEColorRelease(c);
    }
};

void drawBasekit(GraphicsContext& c, const BasekitColours& colours)
{
    const Rect bounds(0, 0, kWidth, kHeight);
    size_t i = 0;
    for (const Shape& s : scene()) {
        c.setLineWidth(s.lineWidth);
        c.setLineDash(0, s.dashes);
        if (s.fills) {
            addShape(c, s);
            if (s.evenOdd)
                CGEContextEOFillPathWithColor(&c, nullptr, bounds, colours.fills[i]);
            else
                CGEContextFillPathWithColor(&c, nullptr, bounds, colours.fills[i]);
        }
        if (s.strokes) {
            // The path is added a second time because filling and stroking are separate calls
            // here; that extra building is part of the time measured for this route.
            addShape(c, s);
            CGEContextStrokePathWithColor(&c, nullptr, bounds, colours.strokes[i]);
        }
        // Stands outside both conditions so that the index also moves past shapes that do not
        // fill.
        ++i;
    }
}

// MARK: Cairo alone

void addShape(cairo_t* cr, const Shape& s)
{
    switch (s.kind) {
    case ShapeKind::Rect: {
        // As our paths hold rectangles: absolute corners (cairo_rectangle's relative steps round
        // differently in fixed point).
        double x = s.points[0].x, y = s.points[0].y, w = s.points[1].x, h = s.points[1].y;
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + w, y);
        cairo_line_to(cr, x + w, y + h);
        cairo_line_to(cr, x, y + h);
        cairo_close_path(cr);
        break;
    }
    case ShapeKind::Ellipse: {
        // Four quarter arcs as cubic curves, as our layer makes ellipses.
        double x = s.points[0].x, y = s.points[0].y, w = s.points[1].x, h = s.points[1].y;
        double cx = x + w / 2, cy = y + h / 2, rx = w / 2, ry = h / 2;
        // The control point distance that brings a cubic's midpoint onto the circle: for radius 1
        // its coordinates are (4 + 3k) / 8 = 0.7071, the cosine of 45 degrees.
        const double k = 0.5522847498307936;
        cairo_move_to(cr, cx + rx, cy);
        cairo_curve_to(cr, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
        cairo_curve_to(cr, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
        cairo_curve_to(cr, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
        cairo_curve_to(cr, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
        cairo_close_path(cr);
        break;
    }
    case ShapeKind::Bezier:
        cairo_move_to(cr, s.points[0].x, s.points[0].y);
        for (size_t i = 1; i + 2 < s.points.size(); i += 3)
            cairo_curve_to(cr, s.points[i].x, s.points[i].y, s.points[i + 1].x, s.points[i + 1].y, s.points[i + 2].x,
                s.points[i + 2].y);
        if (s.fills) cairo_close_path(cr);
        break;
    case ShapeKind::Star:
        cairo_move_to(cr, s.points[0].x, s.points[0].y);
        // Five points give four lines here; closing the path adds the fifth edge and makes the
        // first corner a join instead of two line ends.
        for (size_t i = 1; i < s.points.size(); ++i) cairo_line_to(cr, s.points[i].x, s.points[i].y);
        cairo_close_path(cr);
        break;
    case ShapeKind::DashedLine:
        cairo_move_to(cr, s.points[0].x, s.points[0].y);
        cairo_line_to(cr, s.points[1].x, s.points[1].y);
        cairo_line_to(cr, s.points[2].x, s.points[2].y);
        break;
    }
}

// Leaves its matrix, pen and colour settings on cr, so BM_Cairo wraps each call in cairo_save and
// cairo_restore, while pixelDifference uses a context it then destroys.
void drawCairo(cairo_t* cr)
{
    // Our device space has y up: the same flip our contexts use.
    cairo_matrix_t flip { 1, 0, 0, -1, 0, double(kHeight) };
    // Replaces the matrix instead of multiplying it, so repeated calls do not flip twice. A y of 0
    // lands on device row edge 1080, and 1080 on 0.
    cairo_set_matrix(cr, &flip);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    // The star's tips are 36 degrees wide, which needs a ratio of 1 / sin(18°), about 3.24, so
    // they stay pointed. At 10, only corners sharper than about 11.5 degrees are cut off.
    cairo_set_miter_limit(cr, 10);
    for (const Shape& s : scene()) {
        addShape(cr, s);
        // Cairo reads width and dashes when it strokes, not while the path is built, so they can
        // follow addShape. A dash count of 0 turns dashing off again.
        cairo_set_line_width(cr, s.lineWidth);
        cairo_set_dash(cr, s.dashes.data(), int(s.dashes.size()), 0);
        if (s.fills) {
            cairo_set_fill_rule(cr, s.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_set_source_rgba(cr, s.fill.red, s.fill.green, s.fill.blue, s.fill.alpha);
            // cairo_fill would clear the path, so it is preserved when the stroke still needs it.
            if (s.strokes)
                cairo_fill_preserve(cr);
            else
                cairo_fill(cr);
        }
        // Every shape in the scene strokes, and cairo_stroke clears the path, so the next addShape
        // starts from an empty one.
        if (s.strokes) {
            cairo_set_source_rgba(cr, s.stroke.red, s.stroke.green, s.stroke.blue, s.stroke.alpha);
            cairo_stroke(cr);
        }
    }
}

// MARK: Benchmarks

struct OurCanvas {
    // Must be declared before context, whose initialiser takes the address of these pixels;
    // members are destroyed in reverse, so the pixels also outlive the context.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0xFFFFFFFFu);
    Ref<BitmapContext> context = BitmapContext::create(
        pixels.data(), kWidth, kHeight, 8, kWidth * 4, ColorSpace::deviceRGB(), BitmapInfo::Native);
};

void BM_OurLayer(benchmark::State& state)
{
    OurCanvas canvas;
    // The canvas is not cleared between iterations, here or in the other two benchmarks: each pass
    // paints over the last one, and no clearing is timed.
    for (auto _ : state) {
        drawOurs(*canvas.context);
        // Flushed inside the timed loop, as the Cairo benchmark flushes its surface, so each
        // route's time includes finishing its drawing.
        canvas.context->flush();
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * scene().size()));
}

void BM_BasekitColours(benchmark::State& state)
{
    OurCanvas canvas;
    // Created before the loop, so the figures cover painting with the colours but not making them.
    BasekitColours colours;
    for (auto _ : state) {
        drawBasekit(*canvas.context, colours);
        canvas.context->flush();
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * scene().size()));
}

void BM_Cairo(benchmark::State& state)
{
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFFFFFFFFu);
    // The surface draws straight into the vector's memory and does not own it, so pixels must stay
    // unresized until the surface is destroyed.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_save(cr);
        drawCairo(cr);
        cairo_restore(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(pixels.data());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(int64_t(state.iterations() * scene().size()));
}

// main looks the results up by these three function names, so a renamed benchmark must be renamed
// there too.
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OurLayer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BasekitColours)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Draws the scene once each way and answers the largest difference of any component.
int pixelDifference()
{
    // Each route starts on its own white bitmap. Translucent shapes blend with what is already
    // there, so sharing one would make the results differ.
    OurCanvas ours;
    drawOurs(*ours.context);
    OurCanvas basekit;
    BasekitColours colours;
    drawBasekit(*basekit.context, colours);
    std::vector<uint32_t> direct(size_t(kWidth) * kHeight, 0xFFFFFFFFu);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(direct.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    drawCairo(cr);
    cairo_destroy(cr);
    // Releasing the last reference finishes the surface, so direct holds the complete drawing
    // before it is compared.
    cairo_surface_destroy(surface);
    int worst = 0;
    for (size_t i = 0; i < direct.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            // Compares the four bytes of a pixel one by one: 0xFF804020 against 0xFF7E4020 differs
            // by 128 - 126 = 2 at shift 16. The casts to int come before the subtraction, since an
            // unsigned one would wrap below zero.
            worst = std::max(worst, std::abs(int((ours.pixels[i] >> shift) & 255) - int((direct[i] >> shift) & 255)));
            worst
                = std::max(worst, std::abs(int((basekit.pixels[i] >> shift) & 255) - int((direct[i] >> shift) & 255)));
        }
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    // The difference is only reported: whatever its value, the benchmarks still run and the exit
    // status does not change.
    std::printf("Scene: %zu shapes in %d x %d; largest pixel difference from Cairo alone: %d\n", scene().size(), kWidth,
        kHeight, pixelDifference());
    // Piped output is buffered, so flushing puts the scene's line out before the benchmarks start.
    std::fflush(stdout);
    // Machines running other work make single runs noisy: unless told otherwise, repeat each
    // benchmark, interleave the repetitions at random and compare the medians.
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 9)) return 1;
    double cairo = reporter.time("BM_Cairo");
    // Ratios are printed only when both times are above zero, which also guards the division. For
    // example, 42 ms against Cairo's 40 prints 1.050, within the goal; a ratio above 1.10 is
    // printed too and does not fail the program.
    if (cairo > 0) {
        for (const char* name : { "BM_OurLayer", "BM_BasekitColours" })
            if (double ours = reporter.time(name); ours > 0)
                std::printf("%s / BM_Cairo: %.3f (goal: at most 1.10)\n", name, ours / cairo);
    }
    return 0;
}
