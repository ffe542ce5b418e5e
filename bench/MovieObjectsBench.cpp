// Movie objects on a card: a 640 × 480 card holding four 320 × 240 movie objects in a 2 × 2 grid,
// all at 1:1 — two plain, one with black made transparent (tolerances about 0.1), and two whose
// 320 × 224 pictures stand over their 16-point controller bars. Every iteration steps each movie to
// its next frame and waits (without sleeping) until each frame renderer has announced the new
// frame; then, timed:
//   CardViewPass: the card view's display pass of the whole card into a flipped bitmap, as a
//                 window's display pass calls it (the copy to X is left out);
//   CairoDirect:  the same four frames (the very buffers the movies decoded) and the two bars
//                 drawn with Cairo straight into an image surface of the card's size: the keyed
//                 frame through KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888 into a
//                 buffer of its own first, each bar as its four pictures with GTK's small scale
//                 drawn over the slider's ground.
// Goal: CardViewPass at most 1.3 × CairoDirect. The two pictures are compared first (within 2 per
// channel): a benchmark of different pictures measures nothing.
//
// Also printed: a play-movie action's start to its first new frame shown (the action started, the
// frame announced and a display pass drawn it; wall time over several runs), and the process's
// peak resident set with the card shown. QUOR_MOVIE_OBJECTS_BENCH_FIRST_OPEN=1 measures instead,
// in this fresh process, the card built from the four files up to its first display pass, and the
// peak resident set then.
//
// Needs a display (the bar's slider is drawn by GTK): run it under xvfb-run. The movies (Motion
// JPEG, 30 frames a second, made at start by the test-movie makers) loop through their frames.
#include "bench/RatioReporter.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMovieRenderer.h"
#include "deckcore/media/KXMovieVisualContextRenderer.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXMoviePlaybackItem.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/node/KXBitmapColorRemoval.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/media/Movie.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/SliderCell.h"
#include "platform/ui/Toolkit.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/MovieFixtures.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gst/gst.h>
#include <gtk/gtk.h>
#include <map>
#include <string>
#include <vector>

using plat::Ref;

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kCardWidth = 640, kCardHeight = 480;
constexpr int kObjectWidth = 320, kObjectHeight = 240;
constexpr int kBarHeight = 16;
constexpr int kFramesPerSecond = 30;
constexpr int kTolerance = 2;
// About 0.1, a quarter step off the byte scale: the colour-removing copies round tolerances to whole
// steps of 1/255 while the OpenGL renderer's shader compares exactly, so a tolerance of whole and
// a half steps (0.1 is 25.5 steps) would let the two keep different pixels on the edge.
constexpr float kKeyTolerance = 25.25f / 255;
constexpr int kStartRuns = 10;

struct Placement {
    int x, y;
    bool bar, keyed;
};
// In the card's space, y down.
constexpr std::array<Placement, 4> kPlacements { {
    { 0, 0, false, false },
    { kObjectWidth, 0, false, true },
    { 0, kObjectHeight, true, false },
    { kObjectWidth, kObjectHeight, true, false },
} };

// Four files (the lengths differ so that each object has a movie of its own).
std::string movieFile(size_t index)
{
    testsupport::MovieSpec spec;
    spec.width = kObjectWidth;
    spec.height = kPlacements[index].bar ? kObjectHeight - kBarHeight : kObjectHeight;
    spec.framesPerSecond = kFramesPerSecond;
    spec.seconds = 10 + double(index);
    spec.codec = testsupport::MovieCodec::MotionJPEG;
    return testsupport::movie(spec);
}

Ref<plat::BitmapContext> flippedCardBitmap()
{
    auto context = plat::BitmapContext::create(
        nullptr, kCardWidth, kCardHeight, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    context->translateCTM(0, kCardHeight);
    context->scaleCTM(1, -1);
    return context;
}

// What a window's display pass does: the view's pixels are cleared and the view draws them, in the
// flipped context of the card.
void displayPass(KXCardView* view, plat::BitmapContext* context)
{
    const plat::Rect bounds { 0, 0, kCardWidth, kCardHeight };
    plat::CurrentGraphicsContextScope scope(context);
    plat::setCurrentGraphicsContextFlipped(true);
    context->saveGState();
    context->clipToRect(bounds);
    context->clearRect(bounds);
    view->drawQuartzRect(bounds);
    context->restoreGState();
}

plat::Object* rendererObject(KXMovieRenderer* renderer) { return dynamic_cast<plat::Object*>(renderer); }

// The card, its four movie objects and a view on it; counts the frames each renderer announces.
struct MovieCard {
    MovieCard()
    {
        document->undoManager()->disableUndoRegistration();
        stack->setCardSizeAsString("{640, 480}");
        stack->addChild(card.get());
        stack->setSupport(document.get());
        for (size_t i = 0; i < kPlacements.size(); ++i) {
            const Placement& place = kPlacements[i];
            Ref<KXNewMedia> media = KXNewMedia::initWithPathName(movieFile(i), "Movie " + std::to_string(i + 1));
            Ref<KXMovieObject> object = media ? KXMovieObject::initWithMedia(media.get()) : nullptr;
            if (!object) return;
            object->setHasController(place.bar);
            auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
            geometry->setSize({ double(kObjectWidth), double(kObjectHeight) });
            geometry->setAffineTransform(plat::transformMakeTranslation(place.x, place.y));
            if (place.keyed) {
                auto* key = plat::query<KXTransparentColorAttributes>(
                    object->queryQuorInterface(KXTransparentColorAttributes::protocol()));
                if (!key) return;
                key->setTransparentColor(plat::Color::createSRGB(0, 0, 0, 1).get());
                key->setHueTolerance(kKeyTolerance);
                key->setChromaTolerance(kKeyTolerance);
                key->setLightnessTolerance(kKeyTolerance);
                key->setTransparentColorEnabled(true);
            }
            card->addChild(object.get());
            objects.push_back(object);
        }
        document->undoManager()->enableUndoRegistration();
        view = plat::make<KXCardView>();
        view->initWithFrame({ 0, 0, kCardWidth, kCardHeight });
        view->setCard(card.get());
        token = plat::NotificationCenter::defaultCenter().addObserver(
            nullptr, [this](const plat::Notification& n) { ++announced[n.object()]; },
            KXMovieRendererDidUpdateFrameImageNotification);
    }
    ~MovieCard()
    {
        plat::NotificationCenter::defaultCenter().removeObserverToken(token);
        if (view) view->setCard(nullptr);
        for (auto& object : objects) object->quorStop();
    }
    bool isComplete() const { return objects.size() == kPlacements.size(); }

    KXMovie* movie(size_t i) { return objects[i]->quorMovie(); }
    plat::Object* renderer(size_t i) { return rendererObject(objects[i]->movieRenderer()); }

    // Every movie one frame on (back to its start at its end), waiting for each renderer to drop
    // its old frame. False when a frame never came.
    bool stepAll()
    {
        std::array<int, kPlacements.size()> before {};
        for (size_t i = 0; i < objects.size(); ++i) {
            // A renderer announces a new frame only when its last one was asked for: the yardstick
            // asks nothing of it, so the frame is asked for here (the buffer alone, nothing drawn).
            if (auto* follower = dynamic_cast<KXMovieVisualContextRenderer*>(renderer(i)))
                follower->currentFrameImageBuffer();
            before[i] = announced[renderer(i)];
            KXMovie* m = movie(i);
            if (m->currentTime() + 1.5 / kFramesPerSecond >= m->duration())
                m->setCurrentTime(0);
            else
                m->stepForward();
        }
        return quortest::runMainUntil([&] {
            for (size_t i = 0; i < objects.size(); ++i)
                if (announced[renderer(i)] == before[i]) return false;
            return true;
        });
    }

    Ref<KXDocument> document = plat::make<KXDocument>();
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    std::vector<Ref<KXMovieObject>> objects;
    Ref<KXCardView> view;
    std::map<const plat::Object*, int> announced;
    plat::NotificationCenter::Token token = 0;
};

// The yardstick: the same frames and bars drawn with Cairo straight into an image surface.
class CairoCard {
public:
    CairoCard()
    {
        target_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCardWidth, kCardHeight);
        keyed_.resize(size_t(kObjectWidth) * kObjectHeight * 4);
        const std::string folder = QUOR_DECKCORE_RESOURCES;
        for (const char* name :
            { "MoviePlayButton", "MovieSliderBackground", "MovieGoToBeginningButton", "MovieGoToEndButton" }) {
            cairo_surface_t* picture = cairo_image_surface_create_from_png((folder + "/" + name + ".png").c_str());
            if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(picture);
                picture = nullptr;
            }
            pictures_.push_back(picture);
        }
        // The slider: GTK's scale as the bar's small slider cell draws it.
        scale_ = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, gtk_adjustment_new(0, 0, 1, 0, 0, 0));
        gtk_scale_set_draw_value(GTK_SCALE(scale_), FALSE);
        gtk_range_set_round_digits(GTK_RANGE(scale_), -1);
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, plat::SliderCell::smallScaleStyleSheet(), -1, nullptr);
        gtk_style_context_add_provider(
            gtk_widget_get_style_context(scale_), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        window_ = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window_), scale_);
        gtk_widget_show_all(window_);
        gtk_widget_set_size_request(scale_, sliderWidth(), kBarHeight);
    }
    ~CairoCard()
    {
        gtk_widget_destroy(window_);
        for (cairo_surface_t* picture : pictures_)
            if (picture) cairo_surface_destroy(picture);
        cairo_surface_destroy(target_);
    }
    bool isComplete() const
    {
        return std::all_of(pictures_.begin(), pictures_.end(), [](cairo_surface_t* p) { return p != nullptr; });
    }

    // `frames` are the movies' current frames; `fractions` the bars' slider values.
    void draw(const std::vector<Ref<plat::MovieFrame>>& frames, const std::vector<double>& fractions)
    {
        cairo_t* cr = cairo_create(target_);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (size_t i = 0; i < kPlacements.size(); ++i) {
            const Placement& place = kPlacements[i];
            const plat::MovieFrame& frame = *frames[i];
            const uint8_t* bytes = frame.bytes();
            int bytesPerRow = int(frame.bytesPerRow());
            if (place.keyed) {
                KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888(keyed_.data(), kObjectWidth * 4, bytes,
                    bytesPerRow, frame.width(), frame.height(), 0, 0, 0, kKeyTolerance, kKeyTolerance, kKeyTolerance);
                bytes = keyed_.data();
                bytesPerRow = kObjectWidth * 4;
            }
            cairo_surface_t* picture = cairo_image_surface_create_for_data(
                const_cast<uint8_t*>(bytes), CAIRO_FORMAT_ARGB32, frame.width(), frame.height(), bytesPerRow);
            cairo_set_source_surface(cr, picture, place.x, place.y);
            cairo_rectangle(cr, place.x, place.y, frame.width(), frame.height());
            cairo_fill(cr);
            cairo_surface_destroy(picture);
            if (place.bar) drawBar(cr, place.x, place.y + kObjectHeight - kBarHeight, fractions[i]);
        }
        cairo_destroy(cr);
        cairo_surface_flush(target_);
    }
    cairo_surface_t* surface() const { return target_; }

private:
    static int sliderWidth() { return kObjectWidth - 3 * kBarHeight; }

    void drawPicture(cairo_t* cr, cairo_surface_t* picture, double x, double y, double width)
    {
        const int pictureWidth = cairo_image_surface_get_width(picture);
        const int pictureHeight = cairo_image_surface_get_height(picture);
        cairo_save(cr);
        cairo_rectangle(cr, x, y, width, kBarHeight);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, width / pictureWidth, double(kBarHeight) / pictureHeight);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    void drawBar(cairo_t* cr, int x, int y, double fraction)
    {
        drawPicture(cr, pictures_[0], x, y, kBarHeight);
        drawPicture(cr, pictures_[1], x + kBarHeight, y, sliderWidth());
        // A new value asks for a new allocation before the scale can draw.
        gtk_range_set_value(GTK_RANGE(scale_), fraction);
        GtkRequisition minimum, natural;
        gtk_widget_get_preferred_size(window_, &minimum, &natural);
        GtkAllocation allocation { 0, 0, sliderWidth(), kBarHeight };
        gtk_widget_size_allocate(window_, &allocation);
        cairo_save(cr);
        cairo_rectangle(cr, x + kBarHeight, y, sliderWidth(), kBarHeight);
        cairo_clip(cr);
        cairo_translate(cr, x + kBarHeight, y);
        gtk_widget_draw(scale_, cr);
        cairo_restore(cr);
        drawPicture(cr, pictures_[2], x + kObjectWidth - 2 * kBarHeight, y, kBarHeight);
        drawPicture(cr, pictures_[3], x + kObjectWidth - kBarHeight, y, kBarHeight);
    }

    cairo_surface_t* target_ = nullptr;
    std::vector<uint8_t> keyed_;
    std::vector<cairo_surface_t*> pictures_;
    GtkWidget* window_ = nullptr;
    GtkWidget* scale_ = nullptr;
};

MovieCard* movieCard = nullptr;
CairoCard* cairoCard = nullptr;

// The frames the movies decoded, and where the bars' sliders stand.
std::vector<Ref<plat::MovieFrame>> currentFrames(std::vector<double>* fractions)
{
    std::vector<Ref<plat::MovieFrame>> frames;
    fractions->clear();
    for (size_t i = 0; i < movieCard->objects.size(); ++i) {
        KXMovie* movie = movieCard->movie(i);
        frames.push_back(movie->player()->currentFrame());
        KXMovieObject* object = movieCard->objects[i].get();
        const double duration = object->durationForMovieWithController(nullptr);
        fractions->push_back(duration > 0 ? object->currentTimeForMovieWithController(nullptr) / duration : 0);
    }
    return frames;
}

struct Difference {
    int largest = 0;
    size_t beyond = 0;
};

Difference compare(plat::BitmapContext* drawn, cairo_surface_t* expected)
{
    Difference difference;
    const auto* a = static_cast<const uint8_t*>(drawn->data());
    const uint8_t* b = cairo_image_surface_get_data(expected);
    const int strideB = cairo_image_surface_get_stride(expected);
    for (int y = 0; y < kCardHeight; ++y)
        for (int x = 0; x < kCardWidth; ++x) {
            const uint8_t* pa = a + size_t(y) * drawn->bytesPerRow() + size_t(x) * 4;
            const uint8_t* pb = b + size_t(y) * size_t(strideB) + size_t(x) * 4;
            int largest = 0;
            for (int k = 0; k < 4; ++k) largest = std::max(largest, std::abs(pa[k] - pb[k]));
            difference.largest = std::max(difference.largest, largest);
            if (largest > kTolerance && ++difference.beyond <= 4)
                std::printf("  at (%d, %d): view %d %d %d %d, Cairo %d %d %d %d (BGRA)\n", x, y, pa[0], pa[1], pa[2],
                    pa[3], pb[0], pb[1], pb[2], pb[3]);
        }
    return difference;
}

// Steps the movies a few times and compares the two pictures at each step.
bool checkPictures()
{
    auto drawn = flippedCardBitmap();
    displayPass(movieCard->view.get(), drawn.get());
    for (int step = 0; step < 3; ++step) {
        if (!movieCard->stepAll()) {
            std::fprintf(stderr, "a movie did not announce its next frame\n");
            return false;
        }
        displayPass(movieCard->view.get(), drawn.get());
        std::vector<double> fractions;
        cairoCard->draw(currentFrames(&fractions), fractions);
        const Difference difference = compare(drawn.get(), cairoCard->surface());
        std::printf("step %d: largest difference %d, pixels beyond %d: %zu\n", step + 1, difference.largest, kTolerance,
            difference.beyond);
        if (difference.beyond != 0) {
            // Both pictures kept for a look.
            cairo_surface_write_to_png(cairoCard->surface(), "/tmp/movie-objects-bench-cairo.png");
            cairo_surface_t* view = cairo_image_surface_create_for_data(static_cast<unsigned char*>(drawn->data()),
                CAIRO_FORMAT_ARGB32, kCardWidth, kCardHeight, int(drawn->bytesPerRow()));
            cairo_surface_write_to_png(view, "/tmp/movie-objects-bench-view.png");
            cairo_surface_destroy(view);
            std::fprintf(stderr, "pictures in /tmp/movie-objects-bench-cairo.png and -view.png\n");
            std::fprintf(stderr, "the card view's picture differs from Cairo's drawing: not timed\n");
            return false;
        }
    }
    return true;
}

void BM_CardViewPass(benchmark::State& state)
{
    auto context = flippedCardBitmap();
    for (auto _ : state) {
        if (!movieCard->stepAll()) {
            state.SkipWithError("a movie did not announce its next frame");
            return;
        }
        plat::AutoreleasePool pool;
        const auto started = Clock::now();
        displayPass(movieCard->view.get(), context.get());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
}

// The same pass with every movie prepared to play (the playing change begun, as while it plays, so
// the card does not cache what changes at every frame); still stepped by hand.
void BM_CardViewPassPlaying(benchmark::State& state)
{
    for (auto& object : movieCard->objects) object->quorStartAtRateStartupMode(nullptr, 1, 1);
    BM_CardViewPass(state);
    for (auto& object : movieCard->objects) object->quorStop();
}

void BM_CairoDirect(benchmark::State& state)
{
    std::vector<double> fractions;
    for (auto _ : state) {
        if (!movieCard->stepAll()) {
            state.SkipWithError("a movie did not announce its next frame");
            return;
        }
        const auto frames = currentFrames(&fractions);
        const auto started = Clock::now();
        cairoCard->draw(frames, fractions);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
}

// A play-movie action on the first movie: from its start to the first new frame drawn by a
// display pass, several times, the movie stopped and put back at its start in between.
void reportStartToFrame()
{
    KXMovieObject* object = movieCard->objects[0].get();
    plat::Object* renderer = movieCard->renderer(0);
    auto action = plat::make<KXPlayMovieAction>();
    movieCard->card->actor()->setQuorActions({ action });
    Ref<KXMoviePlaybackItem> item = KXMoviePlaybackItem::initWithMovieObjectPlayMovieAction(object, action.get());
    item->setEnabled(true);
    action->addMovie(item.get());
    Ref<KXActionExecutionContext> context = KXActionExecutionContext::initWithDocument(movieCard->document.get());
    context->activate();
    auto bitmap = flippedCardBitmap();
    std::vector<double> times;
    for (int run = 0; run < kStartRuns; ++run) {
        object->quorMovie()->setCurrentTime(0);
        // The frame at the start shown, so that the next one is announced.
        quortest::runMainPass();
        displayPass(movieCard->view.get(), bitmap.get());
        const int before = movieCard->announced[renderer];
        const auto started = Clock::now();
        action->startInContext(context.get());
        const bool shown = quortest::runMainUntil([&] { return movieCard->announced[renderer] != before; });
        displayPass(movieCard->view.get(), bitmap.get());
        const double elapsed = Milliseconds(Clock::now() - started).count();
        action->stop(nullptr);
        object->quorStop();
        if (!shown) {
            std::printf("play-movie start to first new frame: no frame came\n");
            return;
        }
        times.push_back(elapsed);
    }
    KXActionMediaPlayer::sharedActionMediaPlayer()->stopAllMovies();
    movieCard->card->actor()->setQuorActions({});
    std::sort(times.begin(), times.end());
    std::printf("play-movie start to first new frame shown (%d runs): min %.2f ms, median %.2f ms, max %.2f ms\n",
        kStartRuns, times.front(), times[times.size() / 2], times.back());
}

// In this fresh process: the card built from its files up to its first display pass.
int firstOpen()
{
    for (size_t i = 0; i < kPlacements.size(); ++i) movieFile(i); // the files are not what is measured
    const long before = bench::peakResidentKiB();
    const auto started = Clock::now();
    int result = 1;
    {
        MovieCard card;
        if (card.isComplete()) {
            auto bitmap = flippedCardBitmap();
            displayPass(card.view.get(), bitmap.get());
            const double elapsed = Milliseconds(Clock::now() - started).count();
            std::printf("first open: card of four movie objects built and drawn in %.1f ms; peak resident set %ld KiB "
                        "(%ld KiB before the card)\n",
                elapsed, bench::peakResidentKiB(), before);
            result = 0;
        }
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    plat::AutoreleasePool pool;
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "needs a display: run it under xvfb-run\n");
        return 1;
    }
    // QUOR_MOVIE_OBJECTS_BENCH_RENDERER=pixelbuffer: the movies get the pixel-buffer renderer (the
    // OpenGL back end switched off in a preferences folder of the run's own).
    if (const char* renderer = std::getenv("QUOR_MOVIE_OBJECTS_BENCH_RENDERER");
        renderer && std::string(renderer) == "pixelbuffer") {
        static char folder[] = "/tmp/quor-movie-objects-bench-XXXXXX";
        if (::mkdtemp(folder)) {
            ::setenv("QUOR_PREFERENCES_FOLDER", folder, 1);
            plat::UserDefaults::resetStandardUserDefaults();
            plat::UserDefaults::standardUserDefaults()->setBoolForKey(true, "KXOpenGLBackEndDisabled");
        }
    }
    gst_init(nullptr, nullptr);
    KXMovie::setDefaultAudioSink("fakesink");
    if (std::getenv("QUOR_MOVIE_OBJECTS_BENCH_FIRST_OPEN")) return firstOpen();

    int result = 0;
    {
        MovieCard card;
        CairoCard yardstick;
        if (!card.isComplete() || !yardstick.isComplete()) {
            std::fprintf(stderr, "the movies or the bar's pictures could not be read\n");
            return 1;
        }
        movieCard = &card;
        cairoCard = &yardstick;
        std::printf("frame renderer: %s\n", card.renderer(0) ? card.renderer(0)->className().c_str() : "none");
        if (!checkPictures()) return 1;
        std::printf("peak resident set with the card shown: %ld KiB\n", bench::peakResidentKiB());

        benchmark::RegisterBenchmark("CardViewPass", BM_CardViewPass)->Unit(benchmark::kMillisecond)->UseManualTime();
        benchmark::RegisterBenchmark("CardViewPassPlaying", BM_CardViewPassPlaying)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark("CairoDirect", BM_CairoDirect)->Unit(benchmark::kMillisecond)->UseManualTime();
        std::fflush(stdout);
        bench::RatioReporter reporter;
        if (!bench::runRepeated(argc, argv, reporter, 5)) {
            result = 1;
        } else {
            reporter.printRatio("CardViewPass / CairoDirect", "CardViewPass", "CairoDirect", 1.3);
            reporter.printRatio("CardViewPassPlaying / CairoDirect", "CardViewPassPlaying", "CairoDirect", 1.3);
            reportStartToFrame();
            std::printf("peak resident set: %ld KiB\n", bench::peakResidentKiB());
        }
        movieCard = nullptr;
        cairoCard = nullptr;
    }
    return result;
}
