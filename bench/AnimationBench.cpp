// Animated pictures: the 24 frames of a 640 × 480 GIF shown once through the animated-picture
// unit's frame source and a cold frame cache, against gdk-pixbuf compositing the same bytes frame
// by frame (every frame checked equal first; goal at most 1.2×). Then the memory two objects
// showing those frames hold (resident growth against 24 decoded frames plus their colour indices,
// goal at most 1.1×) and what the 60-second release gives back, on a hand-driven clock. Last a
// tour: ten cards, each with its own animated picture, shown one after the other for 5 s of the
// hand-driven clock each (every frame drawn as it comes), with the peak resident size reported.
#include "bench/RatioReporter.h"
#include "deckcore/celmovie/KXCelMovieObjectFramesCache.h"
#include "deckcore/celmovie/KXCelMovieObjectFramesCacheManager.h"
#include "deckcore/celmovie/KXGIFMovieNodeUnit.h"
#include "deckcore/celmovie/KXGIFMovieObject.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/GifWriter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 24;

plat::Data gBytes;

plat::Data makeGif()
{
    quortest::GifPicture picture;
    picture.width = kWidth, picture.height = kHeight;
    std::vector<uint32_t> colors;
    for (uint32_t i = 0; i < 256; ++i) colors.push_back((i * 0x010307u) & 0xFFFFFF);
    picture.globalColors = colors;
    for (int f = 0; f < kFrames; ++f) {
        quortest::GifFrame frame;
        frame.width = kWidth, frame.height = kHeight;
        frame.indices.resize(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                frame.indices[size_t(y) * kWidth + x] = uint8_t((x / 8 + y / 8 + f * 5) % 251);
        frame.disposal = 1 + f % 3;
        frame.transparentIndex = f % 2 ? 250 : -1;
        frame.delayHundredths = 4;
        picture.frames.push_back(std::move(frame));
    }
    return quortest::writeGif(picture);
}

std::vector<uint32_t> pixelsOf(plat::PlatformImage* image)
{
    auto* rep = image && !image->representations().empty()
        ? plat::objectCast<plat::GraphicsImageRep>(image->representations().front().get())
        : nullptr;
    return rep && rep->cgImage() ? rep->cgImage()->copyPremultipliedPixels() : std::vector<uint32_t> {};
}

// The frames shown once through a movie's own cache, the store emptied first, as premultiplied
// pixels: the form the gdk-pixbuf side gives, so that both sides do the same work.
std::vector<std::vector<uint32_t>> showOnce(KXGIFMovieNodeUnit* unit)
{
    KXCelMovieObjectFramesCacheManager::sharedManager()->removeAllItems();
    plat::Ref<KXCelMovieObjectFramesCache> cache
        = KXCelMovieObjectFramesCache::initWithFramesMediaFrameDataSourceGroupIdentifier(
            unit->framesMedia(), unit, unit, nullptr);
    std::vector<std::vector<uint32_t>> frames;
    for (size_t i = 0; i < cache->cachedFramesCount(); ++i) {
        frames.push_back(pixelsOf(cache->cachedFrameAtIndex(i)));
    }
    return frames;
}

plat::Ref<KXGIFMovieObject> newMovie(plat::Ref<KXNewMedia>& media)
{
    media = KXNewMedia::initWithDataNameType(gBytes, std::string("bench.gif"), "gif");
    return KXGIFMovieObject::initWithMedia(media.get());
}

void BM_Ours(benchmark::State& state)
{
    plat::Ref<KXNewMedia> media;
    plat::Ref<KXGIFMovieObject> movie = newMovie(media);
    for (auto _ : state) benchmark::DoNotOptimize(showOnce(movie->gifMovieUnit()));
}

void BM_GdkPixbuf(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(quortest::gdkPixbufFrames(gBytes, kFrames));
}

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when missing.
long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

long residentKiB() { return statusKiB("VmRSS:"); }

// Ten cards, one every 5 s: each card's movie (its own picture) is started as the play-movie
// action starts it, every frame it shows is drawn (asked for), and it stops when the card is left.
void reportTour()
{
    KXPlaybackClock::ManualTicks ticks(0);
    KXCelMovieObjectFramesCacheManager::sharedManager()->removeAllItems();
    malloc_trim(0);
    const long before = residentKiB();
    size_t shown = 0;
    for (int card = 0; card < 10; ++card) {
        // What a card's run of the main loop drains: the query's answer among it.
        plat::AutoreleasePool pool;
        plat::Ref<KXNewMedia> media;
        plat::Ref<KXGIFMovieObject> movie = newMovie(media);
        plat::Ref<plat::Object> playable(movie->queryQuorInterface(KXExtendedPlayableObjectAttributes::protocol()));
        auto* player = plat::query<KXExtendedPlayableObjectAttributes>(playable.get());
        auto* picture = plat::query<KXImageAttributes>(playable.get());
        if (!player || !picture) return;
        player->quorStart(nullptr);
        const double frameTime = 1.0 / movie->gifMovieUnit()->framesPerSecond();
        for (double t = 0; t < 5; t += frameTime) {
            if (picture->image()) ++shown;
            ticks.advance(frameTime);
        }
        player->quorStop();
    }
    std::printf("tour of 10 cards, 5 s each: %zu frames drawn, peak resident %ld KiB (%ld KiB above the start), "
                "%ld KiB after the last card\n",
        shown, statusKiB("VmHWM:"), statusKiB("VmHWM:") - before, residentKiB() - before);
    ticks.advance(60);
    malloc_trim(0);
    std::printf("tour, after the 60-s release: %ld KiB above the start\n", residentKiB() - before);
}

void reportMemory()
{
    KXPlaybackClock::ManualTicks ticks(0);
    KXCelMovieObjectFramesCacheManager::sharedManager()->removeAllItems();
    plat::Ref<KXNewMedia> media;
    plat::Ref<KXGIFMovieObject> first = newMovie(media), second = newMovie(media);
    malloc_trim(0);
    const long before = residentKiB();
    std::vector<plat::Ref<KXCelMovieObjectFramesCache>> caches;
    for (KXGIFMovieObject* movie : { first.get(), second.get() }) {
        KXGIFMovieNodeUnit* unit = movie->gifMovieUnit();
        caches.push_back(KXCelMovieObjectFramesCache::initWithFramesMediaFrameDataSourceGroupIdentifier(
            first->gifMovieUnit()->framesMedia(), unit, unit, nullptr));
        for (size_t i = 0; i < caches.back()->cachedFramesCount(); ++i) caches.back()->cachedFrameAtIndex(i);
    }
    malloc_trim(0);
    const long grown = residentKiB() - before;
    const double budget = 1.1 * (29491200.0 + 7372800.0) / 1024;
    std::printf("two objects showing the frames: %ld KiB (budget %.0f KiB, %.3f)\n", grown, budget, grown / budget);
    caches.clear();
    ticks.advance(60);
    malloc_trim(0);
    std::printf("after the 60-s release: %ld KiB above the start\n", residentKiB() - before);
}

} // namespace

int main(int argc, char** argv)
{
    gBytes = makeGif();
    plat::Ref<KXNewMedia> media;
    plat::Ref<KXGIFMovieObject> movie = newMovie(media);
    if (!movie) {
        std::printf("the picture makes no movie: no timing\n");
        return 1;
    }
    const std::vector<std::vector<uint32_t>> ours = showOnce(movie->gifMovieUnit());
    if (ours != quortest::gdkPixbufFrames(gBytes, kFrames)) {
        std::printf("the frames differ from gdk-pixbuf's: no timing\n");
        return 1;
    }
    benchmark::RegisterBenchmark("GIF frames/ours", BM_Ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GIF frames/gdk-pixbuf", BM_GdkPixbuf)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (bench::runRepeated(argc, argv, reporter, 5))
        reporter.printRatio("GIF frames ours / gdk-pixbuf", "GIF frames/ours", "GIF frames/gdk-pixbuf", 1.2);
    reportMemory();
    reportTour();
    return 0;
}
