// Movie pictures: 300 frames of 640 × 480 movies (Motion-JPEG, MPEG-4 Part 2, H.264) stepped in a
// bare uridecodebin -> BGRA app sink pipeline (the baseline), stepped through plat::Movie with
// currentFrame, and stepped through the movie wrapper with currentFrameImage; 20 accurate seeks with
// a preroll pull each, and the same through plat::Movie and the wrapper's setCurrentTime; the
// renderer's draw of one frame, plain and keyed; a playing movie's peak memory. The test movies are
// made once, before timing. Times are wall-clock per iteration (the decoding runs on GStreamer's
// threads, so the CPU column means little). The frames each side answers are compared with the
// decoder's first: a benchmark of the wrong pictures measures nothing.
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMovieRenderer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Image.h"
#include "platform/media/Movie.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/MovieFixtures.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <string>
#include <sys/resource.h>

namespace {

using testsupport::MovieCodec;

constexpr int kFrames = 300;
constexpr int kSeeks = 20;

std::string movieFor(MovieCodec codec)
{
    testsupport::MovieSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.framesPerSecond = 30;
    spec.seconds = 10; // 300 frames
    spec.codec = codec;
    return testsupport::movie(spec);
}

// The baseline: the decoder's pictures stepped one by one in a paused app sink, no clock.
struct Bare {
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    explicit Bare(const std::string& path)
    {
        std::string description = "uridecodebin uri=file://" + path
            + " ! videoconvert ! video/x-raw,format=BGRA ! appsink name=out sync=false max-buffers=2";
        pipeline = gst_parse_launch(description.c_str(), nullptr);
        sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
    }
    ~Bare()
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
    }
    // Steps through the movie as the other sides do: the prerolled first frame, then one step
    // event and one preroll pull a frame, each frame mapped.
    int stepAll()
    {
        int count = 0;
        for (;;) {
            if (count > 0)
                gst_element_send_event(pipeline, gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE));
            GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 10 * GST_SECOND);
            if (!sample) break;
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                benchmark::DoNotOptimize(map.data[map.size / 2]);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
            if (++count == kFrames) break;
        }
        return count;
    }
    void seekAndPull(double seconds)
    {
        gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            gint64(seconds * GST_SECOND));
        if (GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 10 * GST_SECOND))
            gst_sample_unref(sample);
    }
};

void reportPeak(benchmark::State& state)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_BareFrames(benchmark::State& state)
{
    std::string path = movieFor(MovieCodec(state.range(0)));
    for (auto _ : state) {
        Bare bare(path);
        int frames = bare.stepAll();
        if (frames != kFrames) state.SkipWithError("the movie did not give its 300 frames");
    }
    state.counters["ms_per_frame"] = benchmark::Counter(
        double(kFrames) * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    reportPeak(state);
}

void BM_BareSeeks(benchmark::State& state)
{
    std::string path = movieFor(MovieCodec(state.range(0)));
    Bare bare(path);
    for (auto _ : state)
        for (int i = 0; i < kSeeks; ++i) bare.seekAndPull(9.5 - i * 0.45);
    state.counters["ms_per_seek"] = benchmark::Counter(
        double(kSeeks) * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    reportPeak(state);
}

void BM_MovieStepFrames(benchmark::State& state)
{
    std::string path = movieFor(MovieCodec(state.range(0)));
    // The movie's frames are the bare decoder's (the grabber is the same bare pipeline, paused).
    {
        auto movie = plat::Movie::open(path);
        auto grabber = plat::MovieFrameGrabber::open(path);
        if (!movie || !grabber) {
            state.SkipWithError("the movie does not open");
            return;
        }
        for (int i = 0; i < 5; ++i) {
            auto a = movie->currentFrame();
            auto b = grabber->nextFrame();
            if (!a || !b || a->time() != b->time()
                || std::memcmp(a->bytes(), b->bytes(), a->bytesPerRow() * size_t(a->height())) != 0) {
                state.SkipWithError("the movie's frames differ from the decoder's");
                return;
            }
            movie->step(1);
        }
    }
    for (auto _ : state) {
        auto movie = plat::Movie::open(path);
        for (int i = 1; i < kFrames; ++i) {
            movie->step(1);
            benchmark::DoNotOptimize(movie->currentFrame()->bytes());
        }
    }
    state.counters["ms_per_frame"] = benchmark::Counter(
        double(kFrames) * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    reportPeak(state);
}

void BM_MovieSeeks(benchmark::State& state)
{
    auto movie = plat::Movie::open(movieFor(MovieCodec(state.range(0))));
    for (auto _ : state)
        for (int i = 0; i < kSeeks; ++i) {
            movie->setCurrentTime(9.5 - i * 0.45);
            benchmark::DoNotOptimize(movie->currentFrame()->bytes());
        }
    state.counters["ms_per_seek"] = benchmark::Counter(
        double(kSeeks) * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    reportPeak(state);
}

// The movie wrapper's picture drawn at its size: what a card's movie layer does with each frame.
plat::Ref<plat::BitmapContext> drawnFrame(KXMovie& movie)
{
    auto bitmap
        = plat::BitmapContext::create(nullptr, 640, 480, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    if (KXMovieRenderer* renderer = movie.movieRenderer())
        renderer->drawCurrentFrameInRect({ 0, 0, 640, 480 }, { 0, 0, 1, 1 });
    return bitmap;
}

bool sameAsDecoded(KXMovie& movie, plat::MovieFrameGrabber& grabber)
{
    auto drawn = drawnFrame(movie);
    auto decoded = grabber.frameAt(movie.currentTime());
    if (!decoded) return false;
    for (int y = 0; y < 480; ++y)
        if (std::memcmp(static_cast<const uint8_t*>(drawn->data()) + size_t(y) * drawn->bytesPerRow(),
                decoded->bytes() + size_t(y) * decoded->bytesPerRow(), 640 * 4)
            != 0)
            return false;
    return true;
}

// 300 frames stepped through the movie wrapper, each asked for as an image (the frame renderer's
// image over the pipeline's buffer).
void BM_KXMovieStepFrames(benchmark::State& state)
{
    std::string path = movieFor(MovieCodec(state.range(0)));
    {
        auto movie = KXMovie::movieWithURL(path);
        auto grabber = plat::MovieFrameGrabber::open(path);
        if (!movie || !grabber) {
            state.SkipWithError("the movie does not open");
            return;
        }
        movie->setCurrentTime(0);
        for (int i = 0; i < 5; ++i, movie->stepForward())
            if (!sameAsDecoded(*movie, *grabber)) {
                state.SkipWithError("the wrapper's frames differ from the decoder's");
                return;
            }
    }
    for (auto _ : state) {
        auto movie = KXMovie::movieWithURL(path);
        movie->setCurrentTime(0);
        benchmark::DoNotOptimize(movie->currentFrameImage());
        for (int i = 1; i < kFrames; ++i) {
            movie->stepForward();
            benchmark::DoNotOptimize(movie->currentFrameImage());
        }
    }
    state.counters["ms_per_frame"] = benchmark::Counter(
        double(kFrames) * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    reportPeak(state);
}

void BM_KXMovieSeeks(benchmark::State& state)
{
    std::string path = movieFor(MovieCodec(state.range(0)));
    auto movie = KXMovie::movieWithURL(path);
    auto grabber = plat::MovieFrameGrabber::open(path);
    movie->setCurrentTime(9.5);
    if (!sameAsDecoded(*movie, *grabber)) {
        state.SkipWithError("the wrapper's frame differs from the decoder's");
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < kSeeks; ++i) {
            movie->setCurrentTime(9.5 - i * 0.45);
            benchmark::DoNotOptimize(movie->currentFrameImage());
        }
    state.counters["ms_per_seek"] = benchmark::Counter(
        double(kSeeks) * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    reportPeak(state);
}

// One frame drawn into a 640 × 480 bitmap by the movie's renderer, plainly and with a colour made
// transparent (the copy through the renderer's pool).
void BM_RendererDraw(benchmark::State& state)
{
    auto movie = KXMovie::movieWithURL(movieFor(MovieCodec::MotionJPEG));
    movie->setCurrentTime(1);
    KXMovieRenderer* renderer = movie->movieRenderer();
    if (!renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    auto bitmap
        = plat::BitmapContext::create(nullptr, 640, 480, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    auto green = plat::Color::createSRGB(0, 1, 0, 1);
    for (auto _ : state) {
        if (state.range(0))
            renderer->drawCurrentFrameInRect({ 0, 0, 640, 480 }, { 0, 0, 1, 1 }, green.get(), 0.1, 0.1, 0.1);
        else
            renderer->drawCurrentFrameInRect({ 0, 0, 640, 480 }, { 0, 0, 1, 1 });
    }
    reportPeak(state);
}

// A 640 × 480 movie playing for its 10 s with its sound: the process's peak memory.
void BM_PlayingMovie(benchmark::State& state)
{
    testsupport::MovieSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.framesPerSecond = 30;
    spec.seconds = 3;
    spec.codec = MovieCodec::H264;
    spec.tone = true;
    std::string path = testsupport::movie(spec);
    for (auto _ : state) {
        auto movie = KXMovie::movieWithURL(path);
        movie->makeSureWeHaveMovieRendererIfPossible();
        movie->play();
        quortest::runMainUntil([&] { return !movie->isPlaying(); });
    }
    reportPeak(state);
}

void codecs(benchmark::internal::Benchmark* b)
{
    b->ArgName("codec");
    for (MovieCodec codec : { MovieCodec::MotionJPEG, MovieCodec::MPEG4Part2, MovieCodec::H264 }) b->Arg(int(codec));
    b->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}

BENCHMARK(BM_BareFrames)->Apply(codecs);
BENCHMARK(BM_MovieStepFrames)->Apply(codecs);
BENCHMARK(BM_BareSeeks)->Apply(codecs);
BENCHMARK(BM_MovieSeeks)->Apply(codecs);
BENCHMARK(BM_KXMovieStepFrames)->Apply(codecs);
BENCHMARK(BM_KXMovieSeeks)->Apply(codecs);
BENCHMARK(BM_RendererDraw)->ArgName("keyed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayingMovie)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // QUOR_MOVIE_BENCH_RENDERER=pixelbuffer measures the wrapper with the pixel-buffer renderer
    // (the OpenGL back end switched off in a preferences folder of the run's own).
    if (const char* renderer = std::getenv("QUOR_MOVIE_BENCH_RENDERER");
        renderer && std::string(renderer) == "pixelbuffer") {
        static char folder[] = "/tmp/quor-movie-bench-XXXXXX";
        if (::mkdtemp(folder)) {
            ::setenv("QUOR_PREFERENCES_FOLDER", folder, 1);
            plat::UserDefaults::resetStandardUserDefaults();
            plat::UserDefaults::standardUserDefaults()->setBoolForKey(true, "KXOpenGLBackEndDisabled");
        }
    }
    gst_init(nullptr, nullptr);
    plat::Movie::setDefaultAudioSink("fakesink");
    // QUOR_MOVIE_BENCH_FIRST_OPEN=<file>: the first openings in this fresh process, to the frame at
    // 0.5 s as an image, through the wrapper and through a bare grabber; prints both, in ms.
    if (const char* file = std::getenv("QUOR_MOVIE_BENCH_FIRST_OPEN")) {
        using Milliseconds = std::chrono::duration<double, std::milli>;
        auto throughWrapper = [file](bool* shown) {
            const auto started = std::chrono::steady_clock::now();
            auto movie = KXMovie::movieWithURL(file);
            if (movie) movie->setCurrentTime(0.5);
            *shown = movie && movie->currentFrameImage();
            return Milliseconds(std::chrono::steady_clock::now() - started).count();
        };
        auto throughGrabber = [file](bool* grabbed) {
            const auto started = std::chrono::steady_clock::now();
            auto grabber = plat::MovieFrameGrabber::open(file);
            *grabbed = grabber && grabber->frameAt(0.5);
            return Milliseconds(std::chrono::steady_clock::now() - started).count();
        };
        // QUOR_MOVIE_BENCH_BARE_FIRST: the bare grabber pays the process's first opening instead.
        const bool bareFirst = std::getenv("QUOR_MOVIE_BENCH_BARE_FIRST") != nullptr;
        bool shown = false, grabbed = false;
        double wrapper = 0, bare = 0;
        if (bareFirst) {
            bare = throughGrabber(&grabbed);
            wrapper = throughWrapper(&shown);
        } else {
            wrapper = throughWrapper(&shown);
            bare = throughGrabber(&grabbed);
        }
        std::printf("%s: wrapper %.1f ms (%s), bare grabber %.1f ms (%s)\n", bareFirst ? "bare first" : "wrapper first",
            wrapper, shown ? "shown" : "none", bare, grabbed ? "grabbed" : "none");
        return shown && grabbed ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
