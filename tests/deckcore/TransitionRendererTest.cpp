// The QuickTime transition renderer on the effect engine: every effect the provider finds in the
// core's bundle drawn between two pictures, the sources it reads in place, and its sizes.
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/effects/KXQTTransitionEffect.h"
#include "deckcore/effects/KXQTTransitionQuartzRenderer.h"
#include "deckcore/effects/KXTransitionImage.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXTransitionEffectProvider.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/media/effects/AtomContainer.h"
#include "platform/media/effects/EffectEngine.h"

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

namespace {

constexpr int W = 64, H = 48;

std::string transitionsFolder() { return DeckcoreID::bundle()->resourcePath() + "/Transitions"; }

plat::Ref<plat::AtomContainer> descriptionOfFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    plat::Error error;
    return plat::AtomContainer::createFromBytes(bytes, &error);
}

uint32_t premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
}

// Premultiplied native words: each picture has its own colours, varying across it, and its own
// alpha, so that a copy, a blend and a move all tell apart.
std::vector<uint32_t> startPixels()
{
    std::vector<uint32_t> pixels(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) pixels[y * W + x] = premultiplied(200, 230, 4 * x, 5 * y);
    return pixels;
}

std::vector<uint32_t> endPixels()
{
    std::vector<uint32_t> pixels(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) pixels[y * W + x] = premultiplied(x < W / 2 ? 255 : 120, 3 * y, 20, 250 - 3 * x);
    return pixels;
}

plat::Ref<plat::Image> imageOf(const std::vector<uint32_t>& pixels, int width = W, int height = H)
{
    return plat::Image::create(size_t(width), size_t(height), 8, 32, size_t(width) * 4, plat::ColorSpace::deviceRGB(),
        plat::BitmapInfo::Native, plat::DataProvider::createWithCopyOfBytes(pixels.data(), pixels.size() * 4));
}

plat::Ref<CVEPixelBuffer> pixelBufferOf(const std::vector<uint32_t>& pixels)
{
    auto buffer = CVEPixelBuffer::create(W, H, CVEPixelFormatType32BGRA);
    buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    buffer->lockBaseAddress(0);
    for (int y = 0; y < H; ++y)
        std::memcpy(static_cast<uint8_t*>(buffer->baseAddress()) + y * buffer->bytesPerRow(), &pixels[y * W], W * 4);
    buffer->unlockBaseAddress(0);
    return buffer;
}

// The renderer's frame drawn into a clear bitmap of its size.
std::vector<uint32_t> frameAt(KXQTTransitionQuartzRenderer* renderer, double time, int width = W, int height = H)
{
    std::vector<uint32_t> pixels(size_t(width) * height, 0);
    auto context = plat::BitmapContext::create(pixels.data(), size_t(width), size_t(height), 8, size_t(width) * 4,
        plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    renderer->renderFrameAtTimeInCoreGraphicsContext(time, context.get());
    context->flush();
    return pixels;
}

plat::Ref<KXQTTransitionQuartzRenderer> fadeRenderer(plat::Size size = { W, H }, bool swapped = false)
{
    auto description = descriptionOfFile(transitionsFolder() + "/Fade.qfx");
    EXPECT_TRUE(description);
    return KXQTTransitionQuartzRenderer::initWithSizeEffectDescriptionSwappedInputs(size, description.get(), swapped);
}

} // namespace

TEST(TransitionRenderer, EveryProvidedEffectGivesTheStartAtZeroTheEndAtOneAndABlendBetween)
{
    const auto start = startPixels(), end = endPixels();
    auto startImage = imageOf(start), endImage = imageOf(end);

    KXTransitionEffectProvider* provider = KXTransitionEffectProvider::sharedTransitionEffectProvider();
    const std::vector<std::string>& names = provider->transitionEffectNames();
    // Every name a transition can carry has its effect, except the star field (a composition).
    for (const auto* set : { &KXTransition::quickTimeTransitionNames(), &KXTransition::compositionTransitionNames() })
        for (const auto& name : *set) {
            if (name == "Stars") continue;
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        }

    for (const auto& name : names) {
        if (name == KXNoTransitionName) continue;
        SCOPED_TRACE(name);
        auto* effect = plat::objectCast<KXQTTransitionEffect>(provider->transitionEffectWithName(name));
        ASSERT_TRUE(effect);
        auto renderer = effect->createQuartzRendererForSize(plat::Size(W, H));
        ASSERT_TRUE(renderer);
        auto* quartz = plat::objectCast<KXQTTransitionQuartzRenderer>(renderer.get());
        ASSERT_TRUE(quartz);
        quartz->setStartImage(startImage.get());
        quartz->setEndImage(endImage.get());
        const bool swapped = effect->swapsInputs();
        EXPECT_EQ(frameAt(quartz, 0), swapped ? end : start);
        EXPECT_EQ(frameAt(quartz, 1), swapped ? start : end);
        auto middle = frameAt(quartz, 0.5);
        EXPECT_NE(middle, start);
        EXPECT_NE(middle, end);
    }
}

namespace {

// Cairo's own drawing of a frame of W × H from the two pictures (premultiplied native words are
// Cairo's ARGB32): `draw` gets the context, cleared, and the two pictures as surfaces.
using ReferenceDrawing = std::function<void(cairo_t*, cairo_surface_t* first, cairo_surface_t* second)>;
std::vector<uint32_t> cairoReference(
    const std::vector<uint32_t>& first, const std::vector<uint32_t>& second, const ReferenceDrawing& draw)
{
    std::vector<uint32_t> pixels(W * H, 0);
    auto surfaceOf = [](const std::vector<uint32_t>& words, uint8_t* writable) {
        std::memcpy(writable, words.data(), words.size() * 4);
        return cairo_image_surface_create_for_data(writable, CAIRO_FORMAT_ARGB32, W, H, W * 4);
    };
    std::vector<uint8_t> a(W * H * 4), b(W * H * 4);
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        reinterpret_cast<uint8_t*>(pixels.data()), CAIRO_FORMAT_ARGB32, W, H, W * 4);
    cairo_surface_t* one = surfaceOf(first, a.data());
    cairo_surface_t* two = surfaceOf(second, b.data());
    cairo_t* cr = cairo_create(target);
    draw(cr, one, two);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(two);
    cairo_surface_destroy(one);
    cairo_surface_destroy(target);
    return pixels;
}

// A picture at (x, y), replacing what is under it.
void placed(cairo_t* cr, cairo_surface_t* picture, double x, double y)
{
    cairo_save(cr);
    cairo_rectangle(cr, x, y, W, H);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, x, y);
    cairo_paint(cr);
    cairo_restore(cr);
}

// A picture inside the rectangle only, replacing what is under it.
void inside(cairo_t* cr, cairo_surface_t* picture, double x, double y, double width, double height)
{
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// A picture inside the path `outline` adds, replacing what is under it.
void insidePath(cairo_t* cr, cairo_surface_t* picture, const std::function<void(cairo_t*)>& outline)
{
    cairo_save(cr);
    cairo_new_path(cr);
    outline(cr);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// A picture scaled about the frame's centre, with an opacity, over what is under it.
void scaled(cairo_t* cr, cairo_surface_t* picture, double scale, double alpha, cairo_operator_t op)
{
    cairo_save(cr);
    cairo_translate(cr, W / 2.0, H / 2.0);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -W / 2.0, -H / 2.0);
    cairo_rectangle(cr, 0, 0, W, H);
    cairo_clip(cr);
    cairo_set_operator(cr, op);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

} // namespace

TEST(TransitionRenderer, EachKindsMiddleFrameIsWhatItsNameShows)
{
    // Halfway through, what each kind of transition shows, drawn by Cairo from the two pictures
    // as a viewer would describe it: a wipe or slide running the wrong way, a push that moves
    // one picture only, a zoom about the wrong point, an iris grown at the wrong rate all differ
    // here. (The figured wipe shapes and the distortions follow in the next test.)
    const auto start = startPixels(), end = endPixels();
    auto startImage = imageOf(start), endImage = imageOf(end);
    constexpr double w = W, h = H;
    struct Case {
        const char* name;
        ReferenceDrawing draw;
    };
    const Case cases[] = {
        { "Fade",
            [](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                cairo_set_source_surface(cr, b, 0, 0);
                cairo_paint_with_alpha(cr, 0.5);
            } },
        // Wipes: the end picture over the half the edge has passed.
        { "Wipe Left", // the edge moves leftwards: the end picture comes in on the right
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                inside(cr, b, w / 2, 0, w / 2, h);
            } },
        { "Wipe Right",
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                inside(cr, b, 0, 0, w / 2, h);
            } },
        { "Wipe Up",
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                inside(cr, b, 0, h / 2, w, h / 2);
            } },
        { "Wipe Down",
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                inside(cr, b, 0, 0, w, h / 2);
            } },
        { "Barn", // doors opening from the vertical middle line
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                inside(cr, b, w / 4, 0, w / 2, h);
            } },
        { "Barn Door", // from the horizontal middle line
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                inside(cr, b, 0, h / 4, w, h / 2);
            } },
        // Irises and the clock: shapes about the centre, half grown.
        { "Iris Rectangle", // a centred rectangle, half the frame's width and height
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                inside(cr, b, w / 4, h / 4, w / 2, h / 2);
            } },
        { "Iris Circle", // a centred circle, half way to the corners
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                insidePath(cr, b, [=](cairo_t* c) { cairo_arc(c, w / 2, h / 2, std::hypot(w, h) / 4, 0, 2 * M_PI); });
            } },
        { "Implode Circle", // the start picture in a centred circle shrunk half way from the corners
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, b, 0, 0);
                insidePath(cr, a, [=](cairo_t* c) { cairo_arc(c, w / 2, h / 2, std::hypot(w, h) / 4, 0, 2 * M_PI); });
            } },
        { "Clock Face", // swept clockwise from twelve o'clock to six: the right half
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                inside(cr, b, w / 2, 0, w / 2, h);
            } },
        { "Wipe Diagonal", // from the top left corner to the diagonal through the other two
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                insidePath(cr, b, [=](cairo_t* c) {
                    cairo_move_to(c, 0, 0);
                    cairo_line_to(c, w, 0);
                    cairo_line_to(c, 0, h);
                    cairo_close_path(c);
                });
            } },
        // Slides: the end picture half way in over the start, moving the named way.
        { "Slide Left",
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                placed(cr, b, w / 2, 0);
            } },
        { "Slide Right",
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                placed(cr, b, -w / 2, 0);
            } },
        { "Slide Up",
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                placed(cr, b, 0, h / 2);
            } },
        { "Slide Down",
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                placed(cr, b, 0, -h / 2);
            } },
        // Slide removes: the start picture half way out over the end, moving the named way.
        { "Slide Remove Left",
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, b, 0, 0);
                placed(cr, a, -w / 2, 0);
            } },
        { "Slide Remove Right",
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, b, 0, 0);
                placed(cr, a, w / 2, 0);
            } },
        { "Slide Remove Up",
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, b, 0, 0);
                placed(cr, a, 0, -h / 2);
            } },
        { "Slide Remove Down",
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, b, 0, 0);
                placed(cr, a, 0, h / 2);
            } },
        // Pushes: both pictures move together, the end one frame behind the start.
        { "PushLeft", // pushed from the left edge: both move right
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, w / 2, 0);
                placed(cr, b, -w / 2, 0);
            } },
        { "PushRight", // from the right edge: both move left
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, -w / 2, 0);
                placed(cr, b, w / 2, 0);
            } },
        { "Push", // from the top: both move down
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, h / 2);
                placed(cr, b, 0, -h / 2);
            } },
        { "PushBottom", // from the bottom: both move up
            [=](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, -h / 2);
                placed(cr, b, 0, h / 2);
            } },
        // Scalings about the centre.
        { "Zoom", // the end picture grows out of the centre
            [](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, a, 0, 0);
                scaled(cr, b, 0.5, 1, CAIRO_OPERATOR_SOURCE);
            } },
        { "Implode", // the start picture shrinks into the centre
            [](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, b, 0, 0);
                scaled(cr, a, 0.5, 1, CAIRO_OPERATOR_SOURCE);
            } },
        { "Explode", // the start picture grows and fades out over the end
            [](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
                placed(cr, b, 0, 0);
                scaled(cr, a, 2.5, 0.5, CAIRO_OPERATOR_OVER);
            } },
    };
    KXTransitionEffectProvider* provider = KXTransitionEffectProvider::sharedTransitionEffectProvider();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* effect = plat::objectCast<KXQTTransitionEffect>(provider->transitionEffectWithName(c.name));
        ASSERT_TRUE(effect);
        auto renderer = effect->createQuartzRendererForSize(plat::Size(W, H));
        auto* quartz = plat::objectCast<KXQTTransitionQuartzRenderer>(renderer.get());
        ASSERT_TRUE(quartz);
        quartz->setStartImage(startImage.get());
        quartz->setEndImage(endImage.get());
        const bool swapped = effect->swapsInputs();
        const auto drawn = frameAt(quartz, 0.5);
        const auto expected = cairoReference(swapped ? end : start, swapped ? start : end, c.draw);
        int worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < drawn.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = std::abs(int((drawn[i] >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF));
                if (d > worst) {
                    worst = d;
                    worstAt = i;
                }
            }
        EXPECT_LE(worst, 2) << "at (" << worstAt % W << ", " << worstAt / W << ")";
    }
}

namespace {

// The largest difference of one channel between two frames, and where it is.
std::pair<int, size_t> worstDifference(const std::vector<uint32_t>& drawn, const std::vector<uint32_t>& expected)
{
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < drawn.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = std::abs(int((drawn[i] >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF));
            if (d > worst) {
                worst = d;
                worstAt = i;
            }
        }
    return { worst, worstAt };
}

// The second picture over the first inside the region `outline` adds (winding rule unless it
// says otherwise).
std::vector<uint32_t> wipedBy(const std::vector<uint32_t>& first, const std::vector<uint32_t>& second,
    const std::function<void(cairo_t*)>& outline)
{
    return cairoReference(first, second, [&](cairo_t* cr, cairo_surface_t* a, cairo_surface_t* b) {
        placed(cr, a, 0, 0);
        insidePath(cr, b, outline);
    });
}

void cairoPolygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points)
{
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
        first = false;
    }
    cairo_close_path(cr);
}

// A wedge about (cx, cy) between two angles (radians, clockwise from three o'clock, since y
// grows downwards), long enough to leave the frame.
void wedge(cairo_t* cr, double cx, double cy, double from, double to)
{
    cairo_move_to(cr, cx, cy);
    cairo_arc(cr, cx, cy, 4 * (W + H), from, to);
    cairo_close_path(cr);
}

// Premultiplied channels (a, r, g, b) as doubles, 0…255.
using Channels = std::array<double, 4>;

Channels channelsOf(uint32_t word)
{
    return { double(word >> 24 & 0xFF), double(word >> 16 & 0xFF), double(word >> 8 & 0xFF), double(word & 0xFF) };
}

uint32_t wordOf(const Channels& c)
{
    const int a = std::clamp(int(c[0] + 0.5), 0, 255);
    auto part = [a](double v) { return uint32_t(std::clamp(int(v + 0.5), 0, a)); };
    return uint32_t(a) << 24 | part(c[1]) << 16 | part(c[2]) << 8 | part(c[3]);
}

// The picture at a point between pixel centres, weighing the four nearest pixels by closeness;
// transparent beyond the picture's edges.
Channels between(const std::vector<uint32_t>& picture, double x, double y)
{
    Channels out {};
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int px = x0 + i, py = y0 + j;
            if (px < 0 || py < 0 || px >= W || py >= H) continue;
            const double weight = (i ? fx - x0 : 1 - (fx - x0)) * (j ? fy - y0 : 1 - (fy - y0));
            const Channels c = channelsOf(picture[size_t(py) * W + size_t(px)]);
            for (int k = 0; k < 4; ++k) out[k] += weight * c[k];
        }
    return out;
}

// Both pictures taken at the point `from` gives for each pixel centre, half and half.
std::vector<uint32_t> halfBlendThrough(const std::vector<uint32_t>& first, const std::vector<uint32_t>& second,
    const std::function<std::pair<double, double>(double x, double y)>& from)
{
    std::vector<uint32_t> out(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const auto [sx, sy] = from(x + 0.5, y + 0.5);
            const Channels a = between(first, sx, sy), b = between(second, sx, sy);
            Channels mixed;
            for (int k = 0; k < 4; ++k) mixed[k] = (a[k] + b[k]) / 2;
            out[size_t(y) * W + size_t(x)] = wordOf(mixed);
        }
    return out;
}

// The two pictures on faces of a cube an eighth turn round, seen in perspective from four
// half-faces before its centre: the start picture's face leaving to the left (or to the right),
// the end picture's coming in from the other side. Each column is traced from the eye to the
// nearer face; the face's column is shown shrunk by its distance.
std::vector<uint32_t> cubeHalfWay(
    const std::vector<uint32_t>& first, const std::vector<uint32_t>& second, bool leftwards)
{
    constexpr double eye = 4;
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    // Across the turn (x) and towards the eye (z); the start face at rest at z = 1, the end face
    // at rest at x = −1.
    auto turned = [&](double x, double z) { return std::pair(x * c + z * s, -x * s + z * c); };
    const struct {
        const std::vector<uint32_t>* picture;
        std::pair<double, double> from, to;
    } faces[] = { { &first, turned(-1, 1), turned(1, 1) }, { &second, turned(-1, -1), turned(-1, 1) } };
    std::vector<uint32_t> out(W * H, 0);
    for (int column = 0; column < W; ++column) {
        double X = (column + 0.5) / W * 2 - 1;
        if (leftwards) X = -X;
        // The ray from (0, eye) through (X, 1): (s X, eye + s (1 − eye)).
        double nearest = 1e9, along = 0, depth = 0;
        const std::vector<uint32_t>* shown = nullptr;
        for (const auto& face : faces) {
            const double ex = face.to.first - face.from.first, ez = face.to.second - face.from.second;
            // s X − q ex = from.x; s (1 − eye) − q ez = from.z − eye.
            const double det = X * -ez - (1 - eye) * -ex;
            if (std::fabs(det) < 1e-12) continue;
            const double bx = face.from.first, bz = face.from.second - eye;
            const double ray = (bx * -ez - bz * -ex) / det, q = (X * bz - (1 - eye) * bx) / det;
            if (q < 0 || q > 1 || ray <= 0 || ray >= nearest) continue;
            nearest = ray;
            shown = face.picture;
            along = 2 * q - 1;
            depth = eye + ray * (1 - eye);
        }
        if (!shown) continue;
        if (leftwards) along = -along;
        for (int row = 0; row < H; ++row) {
            const double v = ((row + 0.5) / H * 2 - 1) * (eye - depth) / (eye - 1);
            if (v < -1 || v > 1) continue;
            out[size_t(row) * W + size_t(column)] = wordOf(between(*shown, (along + 1) / 2 * W, (v + 1) / 2 * H));
        }
    }
    return out;
}

} // namespace

TEST(TransitionRenderer, FiguredWipesAndDistortionsShowTheirShapeHalfWay)
{
    // The wipes that reveal the end picture through a figure, and the transitions that bend,
    // blur, flash or turn the pictures, each against what a viewer sees at the given time (the
    // middle unless a moment nearer the start shows the order better): the end picture through
    // the figure for the wipes (Cairo fills the figure); for the distortions both pictures taken
    // at the displaced point and blended half and half, blurred, flashed white or turned on a
    // cube, reckoned here pixel by pixel.
    const auto start = startPixels(), end = endPixels();
    auto startImage = imageOf(start), endImage = imageOf(end);
    constexpr double w = W, h = H, cx = W / 2.0, cy = H / 2.0;
    const double reach = std::hypot(w, h) / 2, shorter = std::min(w, h);
    using Expected = std::function<std::vector<uint32_t>(const std::vector<uint32_t>&, const std::vector<uint32_t>&)>;
    auto figure = [](std::function<void(cairo_t*)> outline) -> Expected {
        return [outline](const auto& a, const auto& b) { return wipedBy(a, b, outline); };
    };
    struct Case {
        const char* name;
        double time;
        Expected expected;
        int tolerance = 2;
    };
    const Case cases[] = {
        { "Kaleidoscope", 0.5, // eight wedges of a sixteenth turn, turned a quarter turn on
            figure([=](cairo_t* cr) {
                for (int k = 0; k < 8; ++k) wedge(cr, cx, cy, (k + 1) * M_PI / 4, (k + 1) * M_PI / 4 + M_PI / 8);
            }) },
        { "Iris Star", 0.5, // a five-pointed star about the centre, a point upwards
            figure([=](cairo_t* cr) {
                // Its inner corners half way to where they meet the frame's corners.
                const double inner = reach / 2 / std::cos(M_PI / 5), outer = inner / 0.45;
                for (int i = 0; i < 10; ++i) {
                    const double angle = -M_PI / 2 + i * M_PI / 5, r = i % 2 ? inner : outer;
                    (i ? cairo_line_to : cairo_move_to)(cr, cx + r * std::cos(angle), cy + r * std::sin(angle));
                }
                cairo_close_path(cr);
            }) },
        { "Jaws", 0.5, // two jaws of eight teeth closing on the middle, each 14 points in by now
            figure([=](cairo_t* cr) {
                const double tooth = h / 12, bite = 14;
                cairo_move_to(cr, 0, 0);
                cairo_line_to(cr, w, 0);
                for (int i = 8; i >= 0; --i) cairo_line_to(cr, w * i / 8, bite - (i % 2 ? tooth : 0));
                cairo_close_path(cr);
                cairo_move_to(cr, 0, h);
                cairo_line_to(cr, w, h);
                for (int i = 8; i >= 0; --i) cairo_line_to(cr, w * i / 8, h - bite + (i % 2 ? 0 : tooth));
                cairo_close_path(cr);
            }) },
        { "Page Tear", 0.5, // the new page from the left, its edge torn in twelve jags
            figure([=](cairo_t* cr) {
                const double jag = w / 16, edge = (w + jag) / 2;
                cairo_move_to(cr, 0, 0);
                for (int i = 0; i <= 12; ++i) cairo_line_to(cr, edge - jag * ((i * 7) % 5) / 4.0, h * i / 12);
                cairo_line_to(cr, 0, h);
                cairo_close_path(cr);
            }) },
        { "Lawnmower", 0.375, // strips mown to and fro from the top: the first, then half the second
            figure([=](cairo_t* cr) {
                cairo_rectangle(cr, 0, 0, w, h / 4);
                cairo_rectangle(cr, w / 2, h / 4, w / 2, h / 4);
            }) },
        { "Windmill", 0.5, // four blades of an eighth turn, sweeping clockwise from the quarters
            figure([=](cairo_t* cr) {
                for (int k = 0; k < 4; ++k) wedge(cr, cx, cy, k * M_PI / 2, k * M_PI / 2 + M_PI / 4);
            }) },
        { "Spotlight", 0.5, // a spot from the upper left, now 70% of the way to the centre
            figure([=](cairo_t* cr) { cairo_arc(cr, 0.7 * cx, 0.7 * cy, reach, 0, 2 * M_PI); }) },
        { "Open Sesame", 0.5, // a diamond from the centre, its corners at the edges' middles
            figure([=](cairo_t* cr) {
                cairoPolygon(cr, { { cx, 0 }, { w, cy }, { cx, h }, { 0, cy } });
            }) },
        { "Iris Heart", 0.5, // a heart about the centre, lobes up, grown a quarter of its last size
            figure([=](cairo_t* cr) {
                const double s = 0.7 * reach;
                cairo_move_to(cr, cx, cy + 0.9 * s);
                cairo_curve_to(cr, cx - 1.2 * s, cy + 0.1 * s, cx - s, cy - 0.9 * s, cx, cy - 0.4 * s);
                cairo_curve_to(cr, cx + s, cy - 0.9 * s, cx + 1.2 * s, cy + 0.1 * s, cx, cy + 0.9 * s);
                cairo_close_path(cr);
            }) },
        { "Engulf", 0.5, // a curtain from the top, its hem bulging down in the middle
            figure([=](cairo_t* cr) {
                const double hem = 0.625 * h, bulge = h / 4;
                cairo_move_to(cr, 0, 0);
                cairo_line_to(cr, w, 0);
                cairo_line_to(cr, w, hem - bulge);
                cairo_curve_to(cr, w * 0.66, hem, w * 0.33, hem, 0, hem - bulge);
                cairo_close_path(cr);
            }) },
        { "Spiral", 0.25, // cells of an 8 × 6 grid, clockwise from the top left: the top row, then
                          // four cells down the right
            figure([=](cairo_t* cr) {
                cairo_rectangle(cr, 0, 0, w, h / 6);
                cairo_rectangle(cr, w * 7 / 8, h / 6, w / 8, h * 4 / 6);
            }) },
        { "Waterfall", 0.5, // eight columns falling from the top, each a fourteenth behind the last
            figure([=](cairo_t* cr) {
                for (int i = 0; i < 8; ++i) cairo_rectangle(cr, i * w / 8, 0, w / 8, h * (0.75 - i / 14.0));
            }) },
        { "Wiper", 0.5, // a wiper pivoting at the bottom's middle, swept up from the left
            figure([=](cairo_t* cr) { cairo_rectangle(cr, 0, 0, cx, h); }) },
        { "CopyMachine", 0.5, // the copy half way in from the left, under the scanner's light: a
                              // white bar a twenty-fourth of the width, at 60%, just behind its edge
            [=](const auto& a, const auto& b) {
                return cairoReference(a, b, [=](cairo_t* cr, cairo_surface_t* first, cairo_surface_t* second) {
                    placed(cr, first, 0, 0);
                    inside(cr, second, 0, 0, cx, h);
                    const double bar = w / 24;
                    cairo_rectangle(cr, cx - bar / 2, 0, bar, h);
                    cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
                    cairo_fill(cr);
                });
            } },
        { "Mod", 0.5, // ten bars, each half filled from its left
            figure([=](cairo_t* cr) {
                for (int i = 0; i < 10; ++i) cairo_rectangle(cr, i * w / 10, 0, w / 20, h);
            }) },
        { "Swipe", 0.5, // from the bottom left corner to the diagonal through the other two
            figure([=](cairo_t* cr) {
                cairoPolygon(cr, { { 0, h }, { w, h }, { 0, 0 } });
            }) },
        { "Flash", 0.5, // all white at the height of the flash
            [](const auto&, const auto&) { return std::vector<uint32_t>(W * H, 0xFFFFFFFFu); } },
        { "Twirl", 0.5, // turned about the centre, three half turns there, none at the corners
            [=](const auto& a, const auto& b) {
                return halfBlendThrough(a, b, [=](double x, double y) {
                    const double dx = x - cx, dy = y - cy, out = 1 - std::hypot(dx, dy) / reach;
                    const double turn = out > 0 ? 3 * M_PI * out * out : 0;
                    return std::pair(
                        cx + dx * std::cos(turn) - dy * std::sin(turn), cy + dx * std::sin(turn) + dy * std::cos(turn));
                });
            } },
        { "Ripple", 0.5, // rings about the centre, an eighth of the shorter side apart
            [=](const auto& a, const auto& b) {
                return halfBlendThrough(a, b, [=](double x, double y) {
                    const double dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
                    const double push = shorter / 30 * std::sin(d * 16 * M_PI / shorter);
                    return d > 0 ? std::pair(x + dx / d * push, y + dy / d * push) : std::pair(x, y);
                });
            } },
        { "LiquidImage", 0.5, // waves a quarter of the shorter side long, across and down
            [=](const auto& a, const auto& b) {
                return halfBlendThrough(a, b, [=](double x, double y) {
                    const double swing = shorter / 20, length = shorter / 4;
                    return std::pair(
                        x - swing * std::sin(2 * M_PI * y / length), y - swing * std::cos(2 * M_PI * x / length));
                });
            } },
        { "GaussianBlur", 0.5, // both pictures blurred by two passes of a box 7 pixels wide each
                               // way (transparent beyond the edges), half and half
            [](const auto& a, const auto& b) {
                std::vector<Channels> mixed(W * H), passed(W * H);
                for (size_t i = 0; i < mixed.size(); ++i)
                    for (int k = 0; k < 4; ++k) mixed[i][k] = (channelsOf(a[i])[k] + channelsOf(b[i])[k]) / 2;
                auto box = [](const std::vector<Channels>& in, std::vector<Channels>& out, bool vertical) {
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x) {
                            Channels sum {};
                            for (int d = -3; d <= 3; ++d) {
                                const int px = vertical ? x : x + d, py = vertical ? y + d : y;
                                if (px < 0 || py < 0 || px >= W || py >= H) continue;
                                for (int k = 0; k < 4; ++k) sum[k] += in[size_t(py) * W + size_t(px)][k];
                            }
                            for (int k = 0; k < 4; ++k) out[size_t(y) * W + size_t(x)][k] = sum[k] / 7;
                        }
                };
                for (bool vertical : { false, true, false, true }) {
                    box(mixed, passed, vertical);
                    mixed.swap(passed);
                }
                std::vector<uint32_t> words(W * H);
                for (size_t i = 0; i < words.size(); ++i) words[i] = wordOf(mixed[i]);
                return words;
            },
            // Four box passes round on the way.
            4 },
        { "CubeMixer", 0.5, [](const auto& a, const auto& b) { return cubeHalfWay(a, b, true); } },
        { "Reverse CubeMixer", 0.5, [](const auto& a, const auto& b) { return cubeHalfWay(a, b, false); } },
    };
    KXTransitionEffectProvider* provider = KXTransitionEffectProvider::sharedTransitionEffectProvider();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* effect = plat::objectCast<KXQTTransitionEffect>(provider->transitionEffectWithName(c.name));
        ASSERT_TRUE(effect);
        auto renderer = effect->createQuartzRendererForSize(plat::Size(W, H));
        auto* quartz = plat::objectCast<KXQTTransitionQuartzRenderer>(renderer.get());
        ASSERT_TRUE(quartz);
        quartz->setStartImage(startImage.get());
        quartz->setEndImage(endImage.get());
        const bool swapped = effect->swapsInputs();
        const auto [worst, at]
            = worstDifference(frameAt(quartz, c.time), c.expected(swapped ? end : start, swapped ? start : end));
        EXPECT_LE(worst, c.tolerance) << "at (" << at % W << ", " << at / W << ")";
    }
}

TEST(TransitionRenderer, SkyCloudsRevealsTheEndPictureThroughSoftCloudsHalfWay)
{
    // The clouds are a noise of our own: what a viewer sees is checked, not the pattern. Each
    // pixel is one blend of the two pictures (the same share for every channel); half way,
    // clouds of the end picture cover between a sixth and five sixths of the frame; and the
    // clouds are soft: neighbours' shares differ little on average.
    const auto start = startPixels(), end = endPixels();
    auto* effect = plat::objectCast<KXQTTransitionEffect>(
        KXTransitionEffectProvider::sharedTransitionEffectProvider()->transitionEffectWithName("SkyClouds"));
    ASSERT_TRUE(effect);
    auto renderer = effect->createQuartzRendererForSize(plat::Size(W, H));
    auto* quartz = plat::objectCast<KXQTTransitionQuartzRenderer>(renderer.get());
    ASSERT_TRUE(quartz);
    quartz->setStartImage(imageOf(start).get());
    quartz->setEndImage(imageOf(end).get());
    const auto drawn = frameAt(quartz, 0.5);
    std::vector<double> share(W * H);
    size_t covered = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Channels p = channelsOf(start[i]), q = channelsOf(end[i]), d = channelsOf(drawn[i]);
        int widest = 0;
        for (int k = 1; k < 4; ++k)
            if (std::fabs(q[k] - p[k]) > std::fabs(q[widest] - p[widest])) widest = k;
        ASSERT_GT(std::fabs(q[widest] - p[widest]), 40) << i;
        share[i] = (d[widest] - p[widest]) / (q[widest] - p[widest]);
        ASSERT_GE(share[i], -0.02) << i;
        ASSERT_LE(share[i], 1.02) << i;
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(d[k], p[k] + (q[k] - p[k]) * share[i], 2.5) << i << " " << k;
        if (share[i] > 0.5) ++covered;
    }
    EXPECT_GT(covered, drawn.size() / 6);
    EXPECT_LT(covered, drawn.size() * 5 / 6);
    double steps = 0;
    for (int y = 0; y + 1 < H; ++y)
        for (int x = 0; x + 1 < W; ++x) {
            const size_t i = size_t(y) * W + size_t(x);
            steps += std::fabs(share[i] - share[i + 1]) + std::fabs(share[i] - share[i + W]);
        }
    // Shares drawn at random would differ by a third on average.
    EXPECT_LT(steps / (2.0 * (W - 1) * (H - 1)), 0.15);
}

TEST(TransitionRenderer, SwappedInputsShowTheEndImageFirst)
{
    const auto start = startPixels(), end = endPixels();
    auto renderer = fadeRenderer({ W, H }, true);
    renderer->setStartImage(imageOf(start).get());
    renderer->setEndImage(imageOf(end).get());
    EXPECT_EQ(frameAt(renderer.get(), 0), end);
    EXPECT_EQ(frameAt(renderer.get(), 1), start);
}

TEST(TransitionRenderer, APremultipliedDeviceBufferIsReadInPlaceAnyOtherIsCopied)
{
    const auto start = startPixels(), end = endPixels();
    auto inPlace = pixelBufferOf(start);
    auto otherSpace = pixelBufferOf(start);
    otherSpace->setColorSpace(plat::ColorSpace::deviceGray());
    auto straight = pixelBufferOf(start);
    straight->setAttachment(kCVEPixelBufferAlphaInfoKey, 0);

    struct Case {
        const char* what;
        CVEPixelBuffer* buffer;
        bool readInPlace;
    };
    for (const Case& c : { Case { "premultiplied, no space", inPlace.get(), true },
             Case { "another colour space", otherSpace.get(), false },
             Case { "alpha not premultiplied", straight.get(), false } }) {
        SCOPED_TRACE(c.what);
        auto renderer = fadeRenderer();
        renderer->setStartImage(c.buffer);
        renderer->setEndImage(imageOf(end).get());
        auto first = frameAt(renderer.get(), 0);
        if (c.readInPlace) {
            EXPECT_EQ(first, start);
        }
        // Repaint the buffer after it was handed over: only a source read in place shows it.
        c.buffer->lockBaseAddress(0);
        std::memset(c.buffer->baseAddress(), 0x7F, c.buffer->dataSize());
        c.buffer->unlockBaseAddress(0);
        EXPECT_EQ(frameAt(renderer.get(), 0) != first, c.readInPlace);
        EXPECT_EQ(c.buffer->lockCount(), 0u);
    }
}

TEST(TransitionRenderer, SettingTheSameImageAgainKeepsTheSideAndTheEndMayBeTheStartObject)
{
    auto startImage = imageOf(startPixels());
    auto renderer = fadeRenderer();
    renderer->setStartImage(startImage.get());
    renderer->setEndImage(startImage.get());
    EXPECT_EQ(renderer->endImage(), startImage.get());
    EXPECT_EQ(frameAt(renderer.get(), 1), startPixels());

    // A pixel buffer that is set again is not taken again: it stays the one read in place.
    auto buffer = pixelBufferOf(endPixels());
    renderer->setEndImage(buffer.get());
    frameAt(renderer.get(), 1);
    renderer->setEndImage(buffer.get());
    EXPECT_EQ(frameAt(renderer.get(), 1), endPixels());
}

TEST(TransitionRenderer, PicturesOfOtherKindsAndSizesLieAtTheOrigin)
{
    // A platform image drawn at its size, a smaller Quartz image, and no end image at all.
    const auto start = startPixels();
    auto platformImage = plat::PlatformImage::create({ W, H });
    {
        auto rep = imageOf(start);
        ASSERT_TRUE(platformImage->lockFocus());
        KXTransitionImage::drawAtOrigin(rep.get(), platformImage->focusContext());
        platformImage->unlockFocus();
    }
    auto renderer = fadeRenderer();
    renderer->setStartImage(platformImage.get());
    EXPECT_EQ(frameAt(renderer.get(), 0), start);
    EXPECT_EQ(frameAt(renderer.get(), 1), std::vector<uint32_t>(W * H, 0));

    std::vector<uint32_t> small(4 * 2, premultiplied(255, 10, 20, 30));
    renderer->setEndImage(imageOf(small, 4, 2).get());
    auto end = frameAt(renderer.get(), 1);
    // The engine lays a smaller source at its origin, the first rows in memory.
    EXPECT_EQ(end[W + 3], small[0]);
    EXPECT_EQ(end[4], 0u);
    EXPECT_EQ(end[2 * W], 0u);
}

TEST(TransitionRenderer, SizesZeroDrawNothingAndASizeChangeRendersAtTheNewSize)
{
    auto renderer = fadeRenderer({ 0, H });
    renderer->setStartImage(imageOf(startPixels()).get());
    renderer->setEndImage(imageOf(endPixels()).get());
    EXPECT_EQ(frameAt(renderer.get(), 0), std::vector<uint32_t>(W * H, 0));

    renderer->setRendererSize({ W / 2.0 - 0.5, H / 2.0 }); // rounded up to whole pixels
    auto half = frameAt(renderer.get(), 0);
    const auto start = startPixels();
    // A 32 × 24 frame: the start picture's first rows and columns, drawn at the lower left.
    std::vector<uint32_t> expected(W * H, 0);
    for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W / 2; ++x) expected[(H / 2 + y) * W + x] = start[y * W + x];
    EXPECT_EQ(half, expected);

    renderer->setRendererSize({ W, H });
    EXPECT_EQ(frameAt(renderer.get(), 0), start);
    EXPECT_FALSE(renderer->frameImageAtTime(0));

    // No description, or one the engine cannot draw: nothing.
    auto none = KXQTTransitionQuartzRenderer::initWithSizeEffectDescriptionSwappedInputs({ W, H }, nullptr, false);
    none->setStartImage(imageOf(startPixels()).get());
    EXPECT_EQ(frameAt(none.get(), 0), std::vector<uint32_t>(W * H, 0));
    auto empty = plat::AtomContainer::create();
    auto unknown
        = KXQTTransitionQuartzRenderer::initWithSizeEffectDescriptionSwappedInputs({ W, H }, empty.get(), false);
    unknown->setStartImage(imageOf(startPixels()).get());
    EXPECT_EQ(frameAt(unknown.get(), 0), std::vector<uint32_t>(W * H, 0));
}

TEST(TransitionRenderer, PushesAndDissolvesPaintedStraightIntoTheContextMatchTheFrameDrawnOverIt)
{
    // Over a background that is itself partly transparent, the renderer's frame must equal the
    // engine's frame drawn over that background, whether the renderer paints the two pictures
    // itself or draws its own buffer; the pictures' partial alpha tells the two apart when the
    // composition is wrong.
    const auto start = startPixels(), end = endPixels();
    std::vector<uint32_t> background(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) background[y * W + x] = premultiplied(x < W / 3 ? 0 : 140, 20, 200, 2 * y);

    struct Case {
        const char* file;
        double time;
        double alpha;
        bool hasEnd = true; // without an end picture, as an object shown or hidden
    };
    for (const Case& c : { Case { "Fade", 0, 1 }, Case { "Fade", 0.3, 1 }, Case { "Fade", 1, 1 },
             Case { "Fade", 0.3, 1, false }, Case { "Push", 0.4, 1, false }, Case { "Fade", 0.6, 0.5 },
             Case { "Push", 0, 1 }, Case { "Push", 0.25, 1 }, Case { "Push", 0.4, 0.5 }, Case { "Push", 0.4, 1 },
             Case { "PushRight", 0.37, 1 }, Case { "PushRight", 0.5, 1 }, Case { "PushRight", 1, 1 } }) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.time) + ", alpha " + std::to_string(c.alpha));
        auto description = descriptionOfFile(transitionsFolder() + "/" + c.file + ".qfx");
        ASSERT_TRUE(description);

        // The reference: the engine's frame in a buffer of its own, then drawn over the background.
        auto engine = plat::EffectEngine::create(*description, W, H);
        ASSERT_TRUE(engine);
        std::vector<uint32_t> frame(W * H);
        plat::EffectEngine::Source a { reinterpret_cast<const uint8_t*>(start.data()), W * 4, W, H };
        const uint32_t clear = 0;
        plat::EffectEngine::Source b = c.hasEnd
            ? plat::EffectEngine::Source { reinterpret_cast<const uint8_t*>(end.data()), W * 4, W, H }
            : plat::EffectEngine::Source { reinterpret_cast<const uint8_t*>(&clear), 4, 1, 1 };
        ASSERT_TRUE(engine->renderFrame(c.time, a, &b, reinterpret_cast<uint8_t*>(frame.data()), W * 4));
        auto draw = [&](const std::function<void(plat::GraphicsContext*)>& paint) {
            std::vector<uint32_t> pixels = background;
            auto context = plat::BitmapContext::create(
                pixels.data(), W, H, 8, W * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
            context->setAlpha(c.alpha);
            paint(context.get());
            context->flush();
            return pixels;
        };
        auto expected = draw(
            [&](plat::GraphicsContext* context) { context->drawImage(plat::Rect(0, 0, W, H), *imageOf(frame)); });

        auto renderer = KXQTTransitionQuartzRenderer::initWithSizeEffectDescriptionSwappedInputs(
            { W, H }, description.get(), false);
        renderer->setStartImage(pixelBufferOf(start).get());
        if (c.hasEnd) renderer->setEndImage(imageOf(end).get());
        auto drawn = draw(
            [&](plat::GraphicsContext* context) { renderer->renderFrameAtTimeInCoreGraphicsContext(c.time, context); });

        int worst = 0;
        for (size_t i = 0; i < drawn.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((drawn[i] >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF)));
        if (c.time == 0 || c.time == 1)
            EXPECT_EQ(worst, 0);
        else
            EXPECT_LE(worst, 1);
    }
}
