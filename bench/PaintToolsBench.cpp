// The painting tools against their yardsticks, each side checked to do the same work first:
// - a pen stroke of 500 drags with the brush (square pad 24, spacing 2) on 4000 × 3000, against
//   Cairo filling the same pads into an ARGB32 surface; also with the view's undo manager, and
//   with a mouse (full pressure: every pad from the cache) against Cairo's pads at full pressure;
// - the paint bucket at tolerance 0 on the largest region of a 4000 × 3000 flat-colour map,
//   against libvips's flood fill with `equal` on the same bytes; the tracer timed alone, and the
//   peak memory a fill adds beyond the layer.
// `--peak=<side>` runs one side of a stroke row alone (see peakMain) for /usr/bin/time -v.
#include "basekit/graphics/CGEBitmapContour.h"
#include "bench/RatioReporter.h"
#include "paintkit/paint/BTBrushTool.h"
#include "paintkit/paint/BTBrushTouchStorage.h"
#include "paintkit/paint/BTFillTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Path.h"
#include "tests/paintkit/PaintToolTestSupport.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string_view>
#include <vips/vips.h>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// A tool view that may answer no undo manager.
class BenchView : public BTToolView {
public:
    using BTToolView::BTToolView;
    bool withoutUndo = true;
    plat::UndoManager* undoManager() override { return withoutUndo ? nullptr : BTToolView::undoManager(); }
};

struct Canvas {
    plat::Ref<BTCGBitmapLayer> bitmap = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(kWidth, kHeight));
    plat::Ref<BenchView> view = plat::make<BenchView>(plat::Rect(0, 0, kWidth, kHeight));
    explicit Canvas(bool withUndo, const uint8_t* bytes = nullptr)
    {
        uint8_t* out = bitmap->mutableImageBytes();
        const size_t stride = bitmap->imageBytesPerRow();
        for (int y = 0; y < kHeight; ++y) {
            if (bytes)
                std::memcpy(out + y * stride, bytes + size_t(y) * kWidth * 4, size_t(kWidth) * 4);
            else
                std::memset(out + y * stride, 0xFF, size_t(kWidth) * 4);
        }
        view->withoutUndo = !withUndo;
        view->setImageImageProperties(bitmap.get(), plat::Value());
    }
    ~Canvas()
    {
        view->setCurrentToolForceSwitch(nullptr, true);
        painttest::TimedEvents::clear();
    }
};

// MARK: Brush

constexpr int kDrags = 500;
constexpr double kPad = 24, kSpacing = 2;

plat::Point strokePoint(int k) { return { 200.5 + 7 * k, 1500.5 + std::round(900 * std::sin(k / 40.0)) }; }
double strokePressure(int k) { return 0.7 + 0.3 * k / kDrags; }

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The stroke's brush: a square pad, solid colour; `padding` draws plain pads from the cache.
plat::Ref<BTBrushTool> strokeBrush(bool padding)
{
    auto brush = plat::make<BTBrushTool>();
    brush->setDefaults();
    brush->setSize({ kPad, kPad });
    brush->setSpacing(kSpacing);
    brush->setPadding(padding);
    brush->setColor(plat::Color::createDeviceRGB(0.1, 0.3, 0.9, 1).get());
    return brush;
}

// The brush's stroke through the view's event queue on the virtual clock; the bytes it painted.
// `seconds` receives the time of the gesture alone (making the canvas and reading it excluded).
std::vector<uint8_t> brushStroke(bool withUndo, bool pen, double* seconds = nullptr)
{
    Canvas canvas(withUndo);
    plat::Ref<BTBrushTool> brush = strokeBrush(!pen); // a mouse stroke draws every pad from the cache
    canvas.view->setCurrentToolForceSwitch(brush.get(), false);
    auto event = [pen](plat::EventType type, plat::Point at, double pressure) {
        return pen ? painttest::pen(type, at, pressure) : painttest::mouse(type, at);
    };
    painttest::TimedEvents events;
    for (int k = 1; k <= kDrags; ++k)
        events.at(0.016 * k, event(plat::EventType::LeftMouseDragged, strokePoint(k), strokePressure(k)));
    events.at(0.016 * (kDrags + 1), event(plat::EventType::LeftMouseUp, strokePoint(kDrags), 1));
    plat::Ref<plat::Event> press = events.now(event(plat::EventType::LeftMouseDown, strokePoint(0), strokePressure(0)));
    const Clock::time_point start = Clock::now();
    canvas.view->mouseDown(press.get());
    if (seconds) *seconds = secondsSince(start);
    return painttest::workBytes(*canvas.bitmap);
}

// The same pads by the stepping rule, filled by Cairo over white (y down): at the pen's pressures,
// or at full pressure for a mouse; `seconds` as above.
std::vector<uint8_t> cairoStroke(bool keepBytes, bool pen, double* seconds = nullptr)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_surface_flush(surface);
    const Clock::time_point start = Clock::now();
    auto pad = [&](plat::Point at, double p) {
        const double side = (1 - 0.45 * (1 - p)) * kPad, alpha = 1 - std::sqrt(1 - p);
        if (alpha <= 0) return;
        cairo_set_source_rgba(cr, 0.1, 0.3, 0.9, alpha);
        cairo_rectangle(cr, at.x - side / 2, kHeight - at.y - side / 2, side, side);
        cairo_fill(cr);
    };
    auto pressure = [pen](int k) { return pen ? strokePressure(k) : 1.0; };
    pad(strokePoint(0), pressure(0));
    for (int k = 1; k <= kDrags; ++k) {
        const plat::Point from = strokePoint(k - 1), to = strokePoint(k);
        const double d = std::hypot(to.x - from.x, to.y - from.y);
        for (double t = 0; t < 1;) {
            t = std::min(t + kSpacing / d, 1.0);
            pad({ from.x + t * (to.x - from.x), from.y + t * (to.y - from.y) }, pressure(k));
        }
    }
    cairo_surface_flush(surface);
    if (seconds) *seconds = secondsSince(start);
    cairo_destroy(cr);
    std::vector<uint8_t> bytes;
    if (keepBytes) bytes = painttest::reversedCairo(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

// The brush's own part of the stroke, without the event loop: the same segments recorded into
// a touch storage and drawn into the bitmap's context; the bytes painted, `seconds` as above.
std::vector<uint8_t> brushPadsWithoutEvents(double* seconds = nullptr)
{
    Canvas canvas(false);
    plat::Ref<BTBrushTool> brush = strokeBrush(false);
    const Clock::time_point start = Clock::now();
    auto storage = plat::make<BTBrushTouchStorage>();
    const plat::Point first = strokePoint(0);
    brush->recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(
        &first, 1, false, strokePressure(0), storage.get());
    for (int k = 1; k <= kDrags; ++k) {
        const plat::Point segment[2] = { strokePoint(k - 1), strokePoint(k) };
        brush->recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(
            segment, 2, false, strokePressure(k), storage.get());
    }
    canvas.bitmap->beginCGEditing();
    brush->drawWithTouchProviderInContextWithBounds(
        storage.get(), canvas.bitmap->imageCGContext(), plat::Rect(0, 0, kWidth, kHeight));
    canvas.bitmap->endCGEditing();
    if (seconds) *seconds = secondsSince(start);
    return painttest::workBytes(*canvas.bitmap);
}

// Each case times its own work (`run` answers the seconds).
void timed(benchmark::State& state, double (*run)())
{
    for (auto _ : state) state.SetIterationTime(run());
}
template <class Work> double secondsOf(Work work)
{
    double seconds = 0;
    benchmark::DoNotOptimize(work(&seconds).size());
    return seconds;
}

void BM_BrushPadsWithoutEvents(benchmark::State& state)
{
    timed(state, [] { return secondsOf([](double* s) { return brushPadsWithoutEvents(s); }); });
}
void BM_BrushStroke(benchmark::State& state)
{
    timed(state, [] { return secondsOf([](double* s) { return brushStroke(false, true, s); }); });
}
void BM_BrushStrokeWithUndo(benchmark::State& state)
{
    timed(state, [] { return secondsOf([](double* s) { return brushStroke(true, true, s); }); });
}
void BM_BrushStrokeMouseCached(benchmark::State& state)
{
    timed(state, [] { return secondsOf([](double* s) { return brushStroke(false, false, s); }); });
}
void BM_CairoPads(benchmark::State& state)
{
    timed(state, [] { return secondsOf([](double* s) { return cairoStroke(false, true, s); }); });
}
void BM_CairoPadsFullPressure(benchmark::State& state)
{
    timed(state, [] { return secondsOf([](double* s) { return cairoStroke(false, false, s); }); });
}
BENCHMARK(BM_BrushPadsWithoutEvents)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BrushStroke)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CairoPads)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BrushStrokeWithUndo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BrushStrokeMouseCached)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CairoPadsFullPressure)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// MARK: Bucket

// A map of flat cells 40–200 px with 2 px black outlines, some holding an island of another
// colour (fixed seed), as A, R, G, B rows top first; `seed` is a pixel of the largest cell.
struct Map {
    std::vector<uint8_t> bytes;
    int seedX = 0, seedRow = 0;
};

const Map& flatMap()
{
    static const Map map = [] {
        Map m;
        m.bytes.assign(size_t(kWidth) * kHeight * 4, 0);
        std::mt19937 random(38);
        auto fill = [&](int x0, int y0, int x1, int y1, uint32_t argb) {
            for (int y = std::max(y0, 0); y < std::min(y1, kHeight); ++y)
                for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x) {
                    uint8_t* px = &m.bytes[(size_t(y) * kWidth + size_t(x)) * 4];
                    px[0] = uint8_t(argb >> 24), px[1] = uint8_t(argb >> 16), px[2] = uint8_t(argb >> 8);
                    px[3] = uint8_t(argb);
                }
        };
        auto colour = [&] { return 0xFF000000u | (random() & 0xFFFFFFu) | 0x101010u; };
        // Opaque black everywhere: the outlines.
        fill(0, 0, kWidth, kHeight, 0xFF000000u);
        long largest = 0;
        for (int y = 0; y < kHeight;) {
            const int h = 40 + int(random() % 161);
            for (int x = 0; x < kWidth;) {
                const int w = 40 + int(random() % 161);
                fill(x + 2, y + 2, x + w, y + h, colour());
                if (random() % 3 == 0) fill(x + w / 3, y + h / 3, x + w / 2, y + h / 2, colour());
                const long area = long(std::min(x + w, kWidth) - x - 2) * (std::min(y + h, kHeight) - y - 2);
                if (area > largest) largest = area, m.seedX = x + 3, m.seedRow = y + 3;
                x += w;
            }
            y += h;
        }
        return m;
    }();
    return map;
}

const uint8_t kInk[4] = { 255, 12, 200, 40 };

plat::Ref<BTFillTool> bucket()
{
    auto tool = plat::make<BTFillTool>();
    tool->setDefaults();
    tool->setValueForInputKey(
        plat::Value(plat::Color::createDeviceRGB(12 / 255.0, 200 / 255.0, 40 / 255.0, 1)), "fillColor");
    tool->setValueForInputKey(plat::Value(0.0), "tolerance");
    return tool;
}

std::vector<uint8_t> bucketFill(long* peakGrowthKiB = nullptr, double* seconds = nullptr)
{
    const Map& map = flatMap();
    Canvas canvas(false, map.bytes.data());
    auto tool = bucket();
    canvas.view->setCurrentToolForceSwitch(tool.get(), false);
    if (peakGrowthKiB) {
        std::ofstream("/proc/self/clear_refs") << "5";
        *peakGrowthKiB = bench::highWaterMarkKiB();
    }
    plat::Ref<plat::Event> click
        = painttest::mouse(plat::EventType::LeftMouseDown, { map.seedX + 0.5, kHeight - 1 - map.seedRow + 0.5 });
    const Clock::time_point start = Clock::now();
    canvas.view->mouseDown(click.get());
    if (seconds) *seconds = secondsSince(start);
    if (peakGrowthKiB) *peakGrowthKiB = bench::highWaterMarkKiB() - *peakGrowthKiB;
    return painttest::workBytes(*canvas.bitmap);
}

std::vector<uint8_t> vipsFill(double* seconds = nullptr)
{
    const Map& map = flatMap();
    VipsImage* image
        = vips_image_new_from_memory_copy(map.bytes.data(), map.bytes.size(), kWidth, kHeight, 4, VIPS_FORMAT_UCHAR);
    std::vector<uint8_t> bytes;
    double ink[4] = { double(kInk[0]), double(kInk[1]), double(kInk[2]), double(kInk[3]) };
    bool flooded = false;
    if (image && vips_image_inplace(image) == 0) {
        const Clock::time_point start = Clock::now();
        flooded = vips_draw_flood(image, ink, 4, map.seedX, map.seedRow, "equal", TRUE, nullptr) == 0;
        if (seconds) *seconds = secondsSince(start);
    }
    if (flooded) {
        const auto* data = static_cast<const uint8_t*>(VIPS_IMAGE_ADDR(image, 0, 0));
        bytes.assign(data, data + map.bytes.size());
    }
    if (image) g_object_unref(image);
    return bytes;
}

// The tracer alone on the same seed; the case times its second call (the first pays for the
// pages of its one-byte-per-pixel marks).
double traceOnce()
{
    const Map& map = flatMap();
    auto path = plat::MutablePath::create();
    plat::Rect traced;
    const Clock::time_point start = Clock::now();
    CGEPathAddPathsFromARGB8888PremultipliedBitmap(path.get(), nullptr, map.bytes.data(), kWidth, kHeight,
        size_t(kWidth) * 4, map.seedX + 0.5, kHeight - 1 - map.seedRow + 0.5, 0, 1, kCGEBitmapPathIgnoreAlpha, &traced);
    benchmark::DoNotOptimize(traced);
    return secondsSince(start);
}

void BM_BucketFill(benchmark::State& state)
{
    timed(state, [] { return secondsOf([](double* s) { return bucketFill(nullptr, s); }); });
}
void BM_BucketTraceOnly(benchmark::State& state)
{
    timed(state, [] {
        traceOnce();
        return traceOnce();
    });
}
void BM_VipsFlood(benchmark::State& state)
{
    timed(state, [] { return secondsOf([](double* s) { return vipsFill(s); }); });
}
BENCHMARK(BM_BucketFill)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BucketTraceOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_VipsFlood)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

// `--peak=<side>` runs one side of a stroke row once and ends, for measuring its peak resident
// size alone with /usr/bin/time -v: brush, brush-undo, mouse, cairo or cairo-full.
int peakMain(std::string_view side)
{
    if (side == "brush") return brushStroke(false, true).empty();
    if (side == "brush-undo") return brushStroke(true, true).empty();
    if (side == "mouse") return brushStroke(false, false).empty();
    if (side == "cairo") return cairoStroke(true, true).empty();
    if (side == "cairo-full") return cairoStroke(true, false).empty();
    std::fprintf(stderr, "unknown side %.*s\n", int(side.size()), side.data());
    return 2;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]).rfind("--peak=", 0) == 0) return peakMain(argv[1] + 7);
    if (VIPS_INIT(argv[0]) != 0) return 1;
    // Equal work before any timing: every brush case against the Cairo pads it is measured by.
    // Pads this dense overlap hundreds of times, and each translucent layer rounds on its own:
    // the same pads leave a few channels a few units apart, never more.
    const std::vector<uint8_t> cairo = cairoStroke(true, true), cairoFull = cairoStroke(true, false);
    auto sameAsCairo = [](const char* name, const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
        const int diff = painttest::maxChannelDiff(ours, theirs);
        size_t offByMore = 0;
        for (size_t i = 0; i < ours.size(); ++i) offByMore += std::abs(int(ours[i]) - int(theirs[i])) > 1;
        std::printf("%s against Cairo: largest channel difference %d, channels off by more than one %zu\n", name, diff,
            offByMore);
        return ours.size() == theirs.size() && diff <= 8 && offByMore <= ours.size() / 10000;
    };
    const bool brushesMatch = sameAsCairo("brush stroke", brushStroke(false, true), cairo)
        & sameAsCairo("brush stroke with undo", brushStroke(true, true), cairo)
        & sameAsCairo("brush pads without events", brushPadsWithoutEvents(), cairo)
        & sameAsCairo("mouse stroke", brushStroke(false, false), cairoFull);
    long fillGrowthKiB = -1;
    const std::vector<uint8_t> filled = bucketFill(&fillGrowthKiB), flooded = vipsFill();
    const bool identical = filled == flooded;
    std::printf("bucket against libvips: %s; changed pixels %zu\n", identical ? "byte-identical" : "DIFFERENT",
        painttest::changedPixels(flatMap().bytes, filled, kWidth).size());
    std::printf("bucket peak memory beyond the layer: %ld KiB (budget %d KiB)\n", fillGrowthKiB,
        kWidth * kHeight / 1024 + 1024);
    if (!brushesMatch || !identical) return 1;

    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio("brush stroke / Cairo pads", "BM_BrushStroke", "BM_CairoPads", 1.5);
    reporter.printRatio(
        "brush pads without the event loop / Cairo pads", "BM_BrushPadsWithoutEvents", "BM_CairoPads", 1.5);
    reporter.printRatio("brush stroke with undo / Cairo pads", "BM_BrushStrokeWithUndo", "BM_CairoPads", 1.5);
    reporter.printRatio("mouse stroke from the cache / Cairo full-pressure pads", "BM_BrushStrokeMouseCached",
        "BM_CairoPadsFullPressure", 1.5);
    reporter.printRatio("bucket fill / libvips flood", "BM_BucketFill", "BM_VipsFlood", 3);
    reporter.printRatio("bucket tracing alone / libvips flood", "BM_BucketTraceOnly", "BM_VipsFlood", 3);
    vips_shutdown();
    return 0;
}
