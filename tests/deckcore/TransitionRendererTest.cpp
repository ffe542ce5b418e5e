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
    // here. (The figured wipe shapes, stars, hearts, spirals and the like, and the distortions are
    // checked only to lie between their ends, above.)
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
