// A 4000 × 4000 JPEG and PNG (a photographic gradient with noise, made here) decoded into a
// picture object's working bitmap, against gdk-pixbuf's decoding of the same file plus one Cairo
// conversion (the pixbuf set as source and painted onto an ARGB32 surface).
//
// Ours: the picture made from the file (PlatformImage::createWithContentsOfFile, as media
// pictures are), then its fast representation (KXImageRenderLayerFastRepresentation: the bitmap
// converted once into premultiplied words), as the image layer does before it first draws.
//
// Goal: at most 1.2× the yardstick for each file. The program first checks that both give the
// same pixels, then runs the benchmarks (medians of 5) and prints the ratios and the peak memory
// each side adds. Last it times each side's first decode of each file in a fresh process (the
// program started again with "--first-open ours|yardstick FILE"), where the decoders' modules,
// the colour tables and the first large allocations are not yet warm.
#include "bench/RatioReporter.h"
#include "deckcore/pictures/KXImageRenderLayers.h"
#include "deckcore/render/KXCoreGraphicsImageRep.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <glib.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <vector>

namespace {

constexpr size_t kSide = 4000;

std::string gJpeg, gPng;
const std::string* gCurrent = nullptr;

// Smooth colour fields with grain, roughly as a photograph compresses.
plat::Data makeFile(plat::ImageFileType type)
{
    std::vector<uint8_t> rgb(kSide * kSide * 3);
    uint32_t s = 12345;
    for (size_t y = 0; y < kSide; ++y)
        for (size_t x = 0; x < kSide; ++x) {
            s = s * 1664525u + 1013904223u;
            const int grain = int(s >> 28) - 8;
            uint8_t* p = &rgb[(y * kSide + x) * 3];
            p[0] = uint8_t(std::clamp(int(x * 255 / kSide) + grain, 0, 255));
            p[1] = uint8_t(std::clamp(int(y * 200 / kSide) + 30 + grain, 0, 255));
            p[2] = uint8_t(std::clamp(int(((x + y) * 127) / kSide) + 40 - grain, 0, 255));
        }
    auto image = plat::Image::create(kSide, kSide, 8, 24, kSide * 3, plat::ColorSpace::sRGB(),
        uint32_t(plat::ImageAlphaInfo::None), plat::DataProvider::createWithData(plat::Data(std::move(rgb))));
    return image->encode(type, 0.9);
}

std::string writeTemp(const plat::Data& bytes, const char* suffix)
{
    char name[] = "/tmp/image-decode-bench-XXXXXX";
    int fd = g_mkstemp(name);
    if (fd < 0) return {};
    close(fd);
    std::string path = std::string(name) + suffix;
    std::rename(name, path.c_str());
    g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(bytes.bytes()), gssize(bytes.size()), nullptr);
    return path;
}

// Ours: the picture's working bitmap, as premultiplied words.
plat::Ref<plat::Image> ours(const std::string& path)
{
    auto picture = plat::PlatformImage::createWithContentsOfFile(path);
    if (!picture) return {};
    auto* rep = objectCast<KXCoreGraphicsImageRep>(KXImageRenderLayerFastRepresentation(picture.get()));
    return rep ? plat::Ref<plat::Image>(rep->coreGraphicsImage()) : nullptr;
}

// The yardstick: gdk-pixbuf's decoding and one conversion by Cairo.
cairo_surface_t* yardstick(const std::string& path)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pixbuf) return nullptr;
    cairo_surface_t* surface
        = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    cairo_t* cr = cairo_create(surface);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    g_object_unref(pixbuf);
    cairo_surface_flush(surface);
    return surface;
}

bool samePixels(const std::string& path, const char* what)
{
    plat::AutoreleasePool pool;
    auto image = ours(path);
    cairo_surface_t* surface = yardstick(path);
    bool same = image && surface && image->width() == kSide && image->height() == kSide;
    if (same) {
        auto bytes = image->dataProvider()->copyData();
        const uint8_t* theirs = cairo_image_surface_get_data(surface);
        const size_t theirStride = size_t(cairo_image_surface_get_stride(surface));
        size_t differing = 0;
        for (size_t y = 0; y < kSide; ++y)
            differing
                += std::memcmp(bytes.bytes() + y * image->bytesPerRow(), theirs + y * theirStride, kSide * 4) != 0;
        std::printf("%s: %zu of %zu rows differ\n", what, differing, kSide);
        same = differing == 0;
    } else {
        std::printf("%s: not decoded\n", what);
    }
    if (surface) cairo_surface_destroy(surface);
    return same;
}

void BM_Ours(benchmark::State& state, const std::string* path)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        auto image = ours(*path);
        benchmark::DoNotOptimize(image.get());
    }
}

void BM_Yardstick(benchmark::State& state, const std::string* path)
{
    for (auto _ : state) {
        cairo_surface_t* surface = yardstick(*path);
        benchmark::DoNotOptimize(surface);
        cairo_surface_destroy(surface);
    }
}

void oursOnce()
{
    plat::AutoreleasePool pool;
    benchmark::DoNotOptimize(ours(*gCurrent).get());
}

void yardstickOnce() { cairo_surface_destroy(yardstick(*gCurrent)); }

double nowMs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// In the fresh process: one decode of `path` by `side`, its time printed in milliseconds.
int firstOpen(const std::string& side, const std::string& path)
{
    const double start = nowMs();
    bool made = false;
    if (side == "ours") {
        plat::AutoreleasePool pool;
        made = bool(ours(path));
    } else if (cairo_surface_t* surface = yardstick(path)) {
        made = true;
        cairo_surface_destroy(surface);
    }
    if (!made) return 1;
    std::printf("%.1f\n", nowMs() - start);
    return 0;
}

// This program started again for one first decode; its time in milliseconds, or -1.
double firstOpenInFreshProcess(const char* side, const std::string& path)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string self = "/proc/self/exe";
    char* args[] = { self.data(), const_cast<char*>("--first-open"), const_cast<char*>(side),
        const_cast<char*>(path.c_str()), nullptr };
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    char text[64] = {};
    const ssize_t got = spawned == 0 ? read(pipeFds[0], text, sizeof text - 1) : -1;
    close(pipeFds[0]);
    int status = 0;
    if (spawned == 0) waitpid(child, &status, 0);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(text, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--first-open") == 0) return firstOpen(argv[2], argv[3]);
    gJpeg = writeTemp(makeFile(plat::ImageFileType::JPEG), ".jpg");
    gPng = writeTemp(makeFile(plat::ImageFileType::PNG), ".png");
    bool same = samePixels(gJpeg, "JPEG") & samePixels(gPng, "PNG");
    if (!same) {
        std::printf("the working bitmap differs from the yardstick's surface: no timing\n");
        std::remove(gJpeg.c_str());
        std::remove(gPng.c_str());
        return 1;
    }
    benchmark::RegisterBenchmark("JPEG/ours", BM_Ours, &gJpeg)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("JPEG/gdk-pixbuf+cairo", BM_Yardstick, &gJpeg)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PNG/ours", BM_Ours, &gPng)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PNG/gdk-pixbuf+cairo", BM_Yardstick, &gPng)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    bool ran = bench::runRepeated(argc, argv, reporter, 5);
    if (ran) {
        reporter.printRatio("JPEG ours / gdk-pixbuf+cairo", "JPEG/ours", "JPEG/gdk-pixbuf+cairo", 1.2);
        reporter.printRatio("PNG ours / gdk-pixbuf+cairo", "PNG/ours", "PNG/gdk-pixbuf+cairo", 1.2);
        for (const std::string* path : { &gJpeg, &gPng }) {
            gCurrent = path;
            std::printf("%s peak memory added: ours %ld KiB, gdk-pixbuf+cairo %ld KiB\n",
                path == &gJpeg ? "JPEG" : "PNG", bench::peakGrowthKiB(oursOnce), bench::peakGrowthKiB(yardstickOnce));
        }
        for (const std::string* path : { &gJpeg, &gPng }) {
            const double o = firstOpenInFreshProcess("ours", *path), y = firstOpenInFreshProcess("yardstick", *path);
            std::printf("%s first decode in a fresh process: ours %.1f ms, gdk-pixbuf+cairo %.1f ms (%.3f)\n",
                path == &gJpeg ? "JPEG" : "PNG", o, y, o > 0 && y > 0 ? o / y : -1.0);
        }
    }
    std::remove(gJpeg.c_str());
    std::remove(gPng.c_str());
    return ran ? 0 : 1;
}
