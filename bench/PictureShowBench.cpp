// The picture show's slides: `slideshowItemAtIndex` over 40 pictures of 2000 × 1000 (JPEG files
// made here, smooth colour fields with grain as photographs compress) into a 640 × 480 frame,
// against gdk-pixbuf's decoding of the same file and Cairo's scaled paint of it, written directly,
// into a 640 × 480 ARGB32 surface (the same fit: 640 × 320, 80 from the bottom; Cairo's default
// filter on both sides).
//
// Goal: at most 1.2× the yardstick, peak memory beside the yardstick's. The program first checks
// that both give the same pixels (every channel within 2), then runs the benchmarks (medians of
// 5) and prints the ratio and the peak memory each side adds over the 40 slides. Before those
// warm runs, each side's first pass over the 40 pictures is timed in a fresh process of its own
// (this program run again with --first-of=ours|yardstick and the folder).
#include "bench/RatioReporter.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/library/KXPictureShowAction.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <glib.h>
#include <string>
#include <vector>

namespace {

constexpr size_t kWide = 2000, kHigh = 1000, kCount = 40;
constexpr double kFrameWide = 640, kFrameHigh = 480;

// A picture show whose slideshow frame is the bench's 640 × 480.
class BenchPictureShow : public KXPictureShowAction {
    QUOR_OBJECT(BenchPictureShow, KXPictureShowAction)
public:
    std::optional<plat::Rect> slideshowFrame() override { return plat::Rect(0, 0, kFrameWide, kFrameHigh); }
};

std::string gFolder;
std::vector<std::string> gPaths;
plat::Ref<BenchPictureShow> gAction;

plat::Data makeFile(unsigned seed)
{
    std::vector<uint8_t> rgb(kWide * kHigh * 3);
    uint32_t s = 12345 + seed;
    for (size_t y = 0; y < kHigh; ++y)
        for (size_t x = 0; x < kWide; ++x) {
            s = s * 1664525u + 1013904223u;
            const int grain = int(s >> 28) - 8;
            uint8_t* p = &rgb[(y * kWide + x) * 3];
            p[0] = uint8_t(std::clamp(int((x + seed * 40) * 255 / kWide) % 256 + grain, 0, 255));
            p[1] = uint8_t(std::clamp(int(y * 200 / kHigh) + 30 + grain, 0, 255));
            p[2] = uint8_t(std::clamp(int(((x + y) * 127) / kWide) + 40 - grain, 0, 255));
        }
    auto image = plat::Image::create(kWide, kHigh, 8, 24, kWide * 3, plat::ColorSpace::sRGB(),
        uint32_t(plat::ImageAlphaInfo::None), plat::DataProvider::createWithData(plat::Data(std::move(rgb))));
    return image->encode(plat::ImageFileType::JPEG, 0.9);
}

// The yardstick: gdk-pixbuf's decoding, then Cairo's scaled paint into the frame.
cairo_surface_t* yardstick(const std::string& path)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pixbuf) return nullptr;
    const double w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kFrameWide), int(kFrameHigh));
    cairo_t* cr = cairo_create(surface);
    double dw = w, dh = h;
    if (w > kFrameWide || h > kFrameHigh) {
        if (w / h > kFrameWide / kFrameHigh) {
            dw = kFrameWide;
            dh = kFrameWide / (w / h);
        } else {
            dw = w / h * kFrameHigh;
            dh = kFrameHigh;
        }
    }
    // Cairo counts y down: the picture's top edge lies (H + dh) / 2 from the bottom.
    cairo_translate(cr, kFrameWide / 2 - dw / 2, kFrameHigh / 2 - dh / 2);
    cairo_scale(cr, dw / w, dh / h);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    g_object_unref(pixbuf);
    cairo_surface_flush(surface);
    return surface;
}

plat::Value ours(size_t index) { return gAction->slideshowItemAtIndex(index); }

bool samePixels()
{
    plat::AutoreleasePool pool;
    int worst = 0;
    for (size_t i = 0; i < kCount; i += 13) {
        const plat::Value item = ours(i);
        auto* slide = item.asObject<plat::PlatformImage>();
        auto* rep = slide ? dynamic_cast<plat::BitmapImageRep*>(slide->bestRepresentation()) : nullptr;
        cairo_surface_t* surface = yardstick(gPaths[i]);
        if (!rep || !surface || rep->pixelsWide() != int64_t(kFrameWide) || rep->pixelsHigh() != int64_t(kFrameHigh)) {
            std::printf("slide %zu: not made\n", i);
            if (surface) cairo_surface_destroy(surface);
            return false;
        }
        const uint8_t* theirs = cairo_image_surface_get_data(surface);
        const size_t stride = size_t(cairo_image_surface_get_stride(surface));
        for (size_t y = 0; y < size_t(kFrameHigh); ++y)
            for (size_t x = 0; x < size_t(kFrameWide); ++x) {
                const uint8_t* a = rep->bitmapData() + y * size_t(rep->bytesPerRow()) + x * 4; // A R G B
                const uint8_t* b = theirs + y * stride + x * 4; // B G R A (little-endian words)
                const int d[4] = { a[0] - b[3], a[1] - b[2], a[2] - b[1], a[3] - b[0] };
                for (int c : d) worst = std::max(worst, std::abs(c));
            }
        cairo_surface_destroy(surface);
    }
    std::printf("largest channel difference: %d (at most 2)\n", worst);
    return worst <= 2;
}

void BM_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        for (size_t i = 0; i < kCount; ++i) benchmark::DoNotOptimize(ours(i));
    }
}

void BM_Yardstick(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& path : gPaths) {
            cairo_surface_t* surface = yardstick(path);
            benchmark::DoNotOptimize(surface);
            cairo_surface_destroy(surface);
        }
}

// The slideshow keeps every slide once made: both sides keep their 40 slides here.
void oursAll()
{
    plat::AutoreleasePool pool;
    std::vector<plat::Value> kept;
    for (size_t i = 0; i < kCount; ++i) kept.push_back(ours(i));
}

void yardstickAll()
{
    std::vector<cairo_surface_t*> kept;
    for (const std::string& path : gPaths) kept.push_back(yardstick(path));
    for (cairo_surface_t* surface : kept) cairo_surface_destroy(surface);
}

// One pass in a fresh process: "<milliseconds> <peak KiB added>".
int firstPassOf(const std::string& side)
{
    const auto start = std::chrono::steady_clock::now();
    const long kib = bench::peakGrowthKiB(side == "ours" ? oursAll : yardstickAll);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.0f %ld\n", ms, kib);
    return 0;
}

void printFirstPass(const char* program, const char* side)
{
    const std::string command = std::string("'") + program + "' --first-of=" + side + " '" + gFolder + "'";
    FILE* pipe = popen(command.c_str(), "r");
    double ms = -1;
    long kib = -1;
    if (!pipe || std::fscanf(pipe, "%lf %ld", &ms, &kib) != 2) ms = -1, kib = -1;
    if (pipe) pclose(pipe);
    std::printf("first pass in a fresh process, %s: %.0f ms, peak memory added %ld KiB\n", side, ms, kib);
}

std::string pathOf(unsigned i)
{
    char name[32];
    std::snprintf(name, sizeof name, "/picture-%02u.jpg", i);
    return gFolder + name;
}

} // namespace

QUOR_DEFINE_CLASS(BenchPictureShow, "PictureShowBench_Action")

int main(int argc, char** argv)
{
    if (argc == 3 && std::strncmp(argv[1], "--first-of=", 11) == 0) {
        gFolder = argv[2];
        for (unsigned i = 0; i < kCount; ++i) gPaths.push_back(pathOf(i));
        gAction = plat::make<BenchPictureShow>();
        gAction->setURL(KXURL::fileURLWithPath(gFolder).get());
        const int status = firstPassOf(argv[1] + 11);
        gAction = nullptr;
        return status;
    }
    char folder[] = "/tmp/picture-show-bench-XXXXXX";
    if (!g_mkdtemp(folder)) return 1;
    gFolder = folder;
    for (unsigned i = 0; i < kCount; ++i) {
        const plat::Data bytes = makeFile(i);
        gPaths.push_back(pathOf(i));
        g_file_set_contents(
            gPaths.back().c_str(), reinterpret_cast<const char*>(bytes.bytes()), gssize(bytes.size()), nullptr);
    }
    printFirstPass(argv[0], "ours");
    printFirstPass(argv[0], "yardstick");
    std::fflush(stdout);
    gAction = plat::make<BenchPictureShow>();
    gAction->setURL(KXURL::fileURLWithPath(gFolder).get());
    int status = 0;
    if (gAction->numberOfSlideshowItems() != kCount || !samePixels()) {
        std::printf("the two sides differ: no timing\n");
        status = 1;
    } else {
        benchmark::RegisterBenchmark("BM_Ours", BM_Ours)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Yardstick", BM_Yardstick)->Unit(benchmark::kMillisecond);
        bench::RatioReporter reporter;
        if (!bench::runRepeated(argc, argv, reporter, 5)) status = 1;
        reporter.printRatio("40 slides of 2000 x 1000 into 640 x 480", "BM_Ours", "BM_Yardstick", 1.2);
        std::printf("peak memory added (KiB): ours %ld, yardstick %ld\n", bench::peakGrowthKiB(oursAll),
            bench::peakGrowthKiB(yardstickAll));
    }
    gAction = nullptr;
    std::filesystem::remove_all(gFolder);
    return status;
}
