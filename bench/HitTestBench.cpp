// Finding the object under a point on the card of RenderBench (1280 × 800, 45 gradient-filled
// shapes and 5 pictures with a transparent corner), every object rotated and scaled about its
// centre, at 2,000 points from a fixed seed:
//   Direct:       the yardstick: for each point, the objects from the topmost down whose
//                 transformed bounds meet the 4 × 4 square about the point are drawn straight
//                 with Cairo (shapes filled and stroked opaque, pictures as they are) into the
//                 small bitmap of the square's whole pixels within those bounds, and the first
//                 that leaves a pixel not fully transparent is the answer;
//   HitTestWarm:  a card view's canvas hit tester under the player's interface answers
//                 hitTestNodeAtPoint for the same points, its items, hit testers and their render
//                 caches made by earlier passes (goal: at most 2 × Direct).
// Before anything is timed, the first pass of the hit tester in this process (the cold pass:
// items, hit testers, renderers and caches all made on the way) is timed once and its 2,000
// answers are checked equal to the yardstick's. The program prints the cold pass and the peak
// resident set. `--peak-side direct` (or `ours`) runs one side alone, without the other's scene,
// for /usr/bin/time -v to give that side's peak resident set.
#include "bench/CardScene.h"
#include "bench/RatioReporter.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ScreenMetrics.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

using namespace plat;
using namespace cardbench;

namespace {

constexpr size_t kPoints = 2000;
constexpr uint32_t kSeed = 1280;
constexpr double kStrokeWidth = 2; // CardScene's shapes

// Object i turned by a few tens of degrees and scaled by 0.8 to 1.25 about its centre.
AffineTransform turned(const CardObjectLayout& layout, int i)
{
    const Size size = layout.frame.size;
    AffineTransform t
        = transformMakeTranslation(layout.frame.origin.x + size.width / 2, layout.frame.origin.y + size.height / 2);
    t = transformRotate(t, double((i * 23) % 70 - 35) * M_PI / 180);
    t = transformScale(t, 0.8 + 0.15 * (i % 4), 1.25 - 0.15 * (i % 3));
    return transformTranslate(t, -size.width / 2, -size.height / 2);
}

cairo_surface_t* surfaceOfPNG(const Data& png)
{
    struct Reader {
        const uint8_t* data;
        size_t left;
    } reader { png.bytes(), png.size() };
    return cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (length > r->left) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, r->data, length);
            r->data += length;
            r->left -= length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
}

// The yardstick.
class DirectHitTest {
public:
    DirectHitTest(const std::vector<CardObjectLayout>& layouts, const std::vector<AffineTransform>& transforms)
    {
        int picture = 0;
        for (size_t i = 0; i < layouts.size(); ++i) {
            Object object;
            object.oval = layouts[i].oval;
            object.size = layouts[i].frame.size;
            object.transform = transforms[i];
            Rect drawn { { 0, 0 }, object.size };
            if (layouts[i].picture)
                object.picture = surfaceOfPNG(cardPicturePNG(picture++));
            else
                drawn = rectInset(drawn, -kStrokeWidth / 2, -kStrokeWidth / 2);
            object.bounds = rectApplyTransform(drawn, object.transform);
            objects_.push_back(object);
        }
        bitmap_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 5, 5);
    }
    ~DirectHitTest()
    {
        for (Object& object : objects_)
            if (object.picture) cairo_surface_destroy(object.picture);
        cairo_surface_destroy(bitmap_);
    }
    DirectHitTest(const DirectHitTest&) = delete;
    DirectHitTest& operator=(const DirectHitTest&) = delete;

    // The index of the object under `point`, or −1.
    int hitTest(Point point)
    {
        if (!rectContainsPoint({ 0, 0, double(kCardWidth), double(kCardHeight) }, point)) return -1;
        const Rect square { point.x - 2, point.y - 2, 4, 4 };
        for (size_t index = objects_.size(); index-- > 0;) {
            // Only the part of the square within the transformed bounds is drawn, as the hit
            // tester draws it (a curve's flattening may leave faint alpha just outside them).
            const Rect area = rectIntegral(rectIntersection(square, objects_[index].bounds));
            if (rectIsEmpty(area)) continue;
            if (draws(objects_[index], area)) return int(index);
        }
        return -1;
    }

private:
    struct Object {
        bool oval = false;
        Size size;
        AffineTransform transform;
        Rect bounds;
        cairo_surface_t* picture = nullptr;
    };

    bool draws(const Object& object, Rect area)
    {
        const int width = int(area.size.width), height = int(area.size.height);
        cairo_t* cr = cairo_create(bitmap_);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_clip(cr);
        cairo_translate(cr, -area.origin.x, -area.origin.y);
        const AffineTransform& t = object.transform;
        cairo_matrix_t matrix;
        cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
        cairo_transform(cr, &matrix);
        if (object.picture) {
            // As the picture layer draws pictures (high interpolation quality).
            cairo_set_source_surface(cr, object.picture, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
            cairo_rectangle(cr, 0, 0, object.size.width, object.size.height);
            cairo_fill(cr);
        } else {
            const double w = object.size.width, h = object.size.height;
            if (object.oval) {
                constexpr double kappa = 0.55228474983079339840;
                const double rx = w / 2, ry = h / 2, kx = kappa * rx, ky = kappa * ry;
                cairo_move_to(cr, w, ry);
                cairo_curve_to(cr, w, ry + ky, rx + kx, h, rx, h);
                cairo_curve_to(cr, rx - kx, h, 0, ry + ky, 0, ry);
                cairo_curve_to(cr, 0, ry - ky, rx - kx, 0, rx, 0);
                cairo_curve_to(cr, rx + kx, 0, w, ry - ky, w, ry);
                cairo_close_path(cr);
            } else {
                cairo_rectangle(cr, 0, 0, w, h);
            }
            cairo_set_source_rgba(cr, 1, 1, 1, 1);
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, kStrokeWidth);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(bitmap_);
        const unsigned char* data = cairo_image_surface_get_data(bitmap_);
        const int stride = cairo_image_surface_get_stride(bitmap_);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, data + y * stride + x * 4, 4);
                if (pixel >> 24) return true;
            }
        return false;
    }

    std::vector<Object> objects_;
    cairo_surface_t* bitmap_ = nullptr;
};

std::vector<Point> benchPoints()
{
    std::mt19937 random(kSeed);
    std::uniform_real_distribution<double> x(0, kCardWidth), y(0, kCardHeight);
    std::vector<Point> points;
    for (size_t i = 0; i < kPoints; ++i) points.push_back({ x(random), y(random) });
    return points;
}

std::vector<Point>* points = nullptr;
DirectHitTest* direct = nullptr;
KXCardView* view = nullptr;
std::vector<Ref<KXShadowedObject>>* objects = nullptr;

int indexOf(Object* node)
{
    if (!node) return -1;
    for (size_t i = 0; i < objects->size(); ++i)
        if ((*objects)[i].get() == node) return int(i);
    return -2;
}

std::vector<int> hitTesterAnswers()
{
    AutoreleasePool pool;
    KXCanvasHitTester* tester = view->canvasHitTester();
    std::vector<int> answers;
    for (Point point : *points)
        answers.push_back(indexOf(tester->hitTestNodeAtPoint(view->convertPointFromUserSpaceToViewSpace(point))));
    return answers;
}

void BM_Direct(benchmark::State& state)
{
    for (auto _ : state)
        for (Point point : *points) benchmark::DoNotOptimize(direct->hitTest(point));
}

void BM_HitTestWarm(benchmark::State& state)
{
    KXCanvasHitTester* tester = view->canvasHitTester();
    for (auto _ : state) {
        AutoreleasePool pool;
        for (Point point : *points)
            benchmark::DoNotOptimize(tester->hitTestNodeAtPoint(view->convertPointFromUserSpaceToViewSpace(point)));
    }
}

// One side alone, 20 passes over the points: "direct" the yardstick (its transforms made here as
// the bench gives them to the card), "ours" the card view's hit tester.
int runOneSide(const std::string& side)
{
    AutoreleasePool pool;
    setScreenMetricsProvider([] { return ScreenMetrics { { { 0, 0, 1440, 900 } }, 1 }; });
    std::vector<CardObjectLayout> layouts = cardLayouts();
    const std::vector<Point> pointList = benchPoints();
    size_t hits = 0;
    if (side == "direct") {
        std::vector<AffineTransform> transforms;
        for (size_t i = 0; i < layouts.size(); ++i) transforms.push_back(turned(layouts[i], int(i)));
        DirectHitTest yardstick(layouts, transforms);
        for (int pass = 0; pass < 20; ++pass)
            for (Point point : pointList) hits += yardstick.hitTest(point) >= 0;
    } else if (side == "ours") {
        std::vector<Ref<KXNewMedia>> pictures = cardPictureMedia();
        CardScene card(layouts, pictures);
        for (size_t i = 0; i < card.objects.size(); ++i)
            query<KXMutableGeometryAttributes>(card.objects[i].get())->setAffineTransform(turned(layouts[i], int(i)));
        Ref<KXCardView> cardView = KXCardView::create({ 0, 0, double(kCardWidth), double(kCardHeight) });
        cardView->setCard(card.card.get());
        cardView->setHitTestingInterface(&KXUserObjectInteractiveHitTesting::protocol());
        KXCanvasHitTester* tester = cardView->canvasHitTester();
        for (int pass = 0; pass < 20; ++pass) {
            AutoreleasePool passPool;
            for (Point point : pointList)
                hits += tester->hitTestNodeAtPoint(cardView->convertPointFromUserSpaceToViewSpace(point)) != nullptr;
        }
        cardView->setCard(nullptr);
    } else {
        std::fprintf(stderr, "--peak-side takes direct or ours\n");
        return 2;
    }
    std::printf("%s alone: %zu hits in 20 passes; peak resident set %ld KiB\n", side.c_str(), hits, peakResidentKiB());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--peak-side") == 0) return runOneSide(argv[2]);
    AutoreleasePool pool;
    setScreenMetricsProvider([] { return ScreenMetrics { { { 0, 0, 1440, 900 } }, 1 }; });
    std::vector<CardObjectLayout> layouts = cardLayouts();
    std::vector<Ref<KXNewMedia>> pictures = cardPictureMedia();
    CardScene card(layouts, pictures);
    std::vector<AffineTransform> transforms;
    for (size_t i = 0; i < card.objects.size(); ++i) {
        auto* geometry = query<KXMutableGeometryAttributes>(card.objects[i].get());
        geometry->setAffineTransform(turned(layouts[i], int(i)));
        // The yardstick follows the geometry as the model keeps it.
        transforms.push_back(geometry->affineTransform());
    }
    std::vector<Point> benchPointList = benchPoints();
    points = &benchPointList;
    objects = &card.objects;

    Ref<KXCardView> cardView = KXCardView::create({ 0, 0, double(kCardWidth), double(kCardHeight) });
    cardView->setCard(card.card.get());
    cardView->setHitTestingInterface(&KXUserObjectInteractiveHitTesting::protocol());
    view = cardView.get();
    const long beforeKiB = peakResidentKiB();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<int> found = hitTesterAnswers();
    const double coldMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long coldKiB = peakResidentKiB();

    DirectHitTest yardstick(layouts, transforms);
    direct = &yardstick;
    size_t differ = 0, hits = 0;
    for (size_t i = 0; i < kPoints; ++i) {
        const int expected = yardstick.hitTest(benchPointList[i]);
        hits += expected >= 0;
        if (found[i] == expected) continue;
        if (++differ <= 10)
            std::fprintf(stderr, "(%.2f, %.2f): hit tester %d, direct %d\n", benchPointList[i].x, benchPointList[i].y,
                found[i], expected);
    }
    std::printf("%zu points, %zu on an object; cold pass of the hit tester %.1f ms; peak resident set before it "
                "%ld KiB, after it %ld KiB\n",
        kPoints, hits, coldMs, beforeKiB, coldKiB);
    if (differ) {
        std::fprintf(stderr, "%zu answers of the hit tester differ from the direct ones: not timed\n", differ);
        return 1;
    }

    benchmark::RegisterBenchmark("Direct", BM_Direct)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("HitTestWarm", BM_HitTestWarm)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    std::fflush(stdout);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    const double directTime = reporter.time("Direct"), warm = reporter.time("HitTestWarm");
    if (directTime > 0 && warm > 0)
        std::printf("HitTestWarm / Direct: %.3f (goal: at most 2); cold pass / Direct: %.3f\n", warm / directTime,
            coldMs / directTime);
    std::printf("peak resident set: %ld KiB\n", peakResidentKiB());
    cardView->setCard(nullptr);
    return 0;
}
