// The OpenGL movie renderer: the shader level by card, the keying maths, where it draws, the
// colour lookup table, and its drawing of real movie frames against GStreamer's own decode drawn
// with Cairo. OpenGL runs on llvmpipe through EGL's surfaceless platform: no display needed.
#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CSEProfile.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMovieOpenGLRenderer.h"
#include "deckcore/media/KXMoviePixelBufferRenderer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/OpenGLRenderer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/media/Movie.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cmath>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <optional>

using plat::Ref;

namespace {

constexpr int kWidth = testsupport::kHeadlineWidth, kHeight = testsupport::kHeadlineHeight;

// Pretends to run on another card while it lives.
struct RendererFacts {
    // A fact left at nullopt is not replaced, so passing two of them runs the test as the real
    // renderer.
    RendererFacts(std::optional<std::string> vendor, std::optional<std::string> renderer)
    {
        plat::OpenGLRendererOverrides facts;
        facts.vendor = std::move(vendor);
        facts.renderer = std::move(renderer);
        plat::setOpenGLRendererOverrides(facts);
    }
    // Clears every override instead of putting back earlier ones, so two of these must not be
    // nested.
    ~RendererFacts() { plat::setOpenGLRendererOverrides({}); }
};

// Eight bits a component. Rows may be longer than width × 4 bytes, which is why the readers below
// step by bytesPerRow().
Ref<plat::BitmapContext> bitmap(int width, int height)
{
    return plat::BitmapContext::create(
        nullptr, size_t(width), size_t(height), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
}

// Returns the bytes in memory order, B, G, R, A: opaque red reads { 0, 0, 255, 255 }. Nothing
// checks the position, so callers must stay inside the bitmap.
std::array<int, 4> pixel(plat::BitmapContext* context, int x, int yFromTop)
{
    const auto* p
        = static_cast<const uint8_t*>(context->data()) + size_t(yFromTop) * context->bytesPerRow() + size_t(x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

// Compares all four channels of every pixel and returns the worst gap, 0 when the two are equal.
// The expected rows are packed at width × 4 bytes while the context's may be padded, hence the two
// different row steps. The vector must hold at least width × height × 4 bytes.
int largestDifference(plat::BitmapContext* context, const std::vector<uint8_t>& expected)
{
    int largest = 0;
    const auto* data = static_cast<const uint8_t*>(context->data());
    const size_t width = context->width();
    for (size_t y = 0; y < context->height(); ++y)
        for (size_t i = 0; i < width * 4; ++i)
            largest = std::max(
                largest, std::abs(int(data[y * context->bytesPerRow() + i]) - int(expected[y * width * 4 + i])));
    return largest;
}

// The frame as Cairo draws it (bilinear filtering) into width × height, the relative rectangle
// filling it: premultiplied BGRA, top row first.
std::vector<uint8_t> cairoDrawing(const plat::MovieFrame& frame, int width, int height, const plat::Rect& relative)
{
    const int frameWidth = frame.width(), frameHeight = frame.height();
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frameWidth, frameHeight);
    // Cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards, or
    // it may draw from stale contents.
    cairo_surface_flush(source);
    unsigned char* into = cairo_image_surface_get_data(source);
    const int stride = cairo_image_surface_get_stride(source);
    for (int y = 0; y < frameHeight; ++y) {
        const uint8_t* from = frame.bytes() + size_t(y) * frame.bytesPerRow();
        for (int x = 0; x < frameWidth; ++x) {
            const int a = from[x * 4 + 3];
            // The movie frame has straight alpha and Cairo's ARGB32 wants it premultiplied. Adding
            // 127 rounds to the nearest value: 200 at alpha 130 gives 26127 / 255 = 102, where
            // plain division would give 101.
            for (int c = 0; c < 3; ++c) into[y * stride + x * 4 + c] = uint8_t((from[x * 4 + c] * a + 127) / 255);
            into[y * stride + x * 4 + 3] = uint8_t(a);
        }
    }
    cairo_surface_mark_dirty(source);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(target);
    // The scale comes before the translation, so the shift is counted in frame pixels. For the
    // right half { 0.5, 0, 0.5, 1 } drawn 100 wide, the frame moves left by half its width and
    // that half is then stretched to 100 pixels; the vertical shift is 0.
    cairo_scale(cr, width / (relative.size.width * frameWidth), height / (relative.size.height * frameHeight));
    // Relative rectangles are measured from the bottom; Cairo's rows from the top.
    cairo_translate(cr, -relative.origin.x * frameWidth, -(1 - relative.origin.y - relative.size.height) * frameHeight);
    cairo_set_source_surface(cr, source, 0, 0);
    // The filter belongs to the pattern that the line above creates, so it has to be set after the
    // source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    // Rows are copied without the surface's padding, which gives the packed layout that
    // largestDifference() expects.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    const unsigned char* drawn = cairo_image_surface_get_data(target);
    const int drawnStride = cairo_image_surface_get_stride(target);
    for (int y = 0; y < height; ++y)
        std::copy(drawn + y * drawnStride, drawn + y * drawnStride + width * 4, pixels.begin() + size_t(y) * width * 4);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    return pixels;
}

// A given frame of pixels (B, G, R, A each), one row.
Ref<CVEPixelBuffer> rowFrame(const std::vector<std::array<uint8_t, 4>>& pixels, size_t rows = 1)
{
    // The width is the number of pixels given, and the same row is repeated for the whole height.
    auto buffer = CVEPixelBuffer::create(pixels.size(), rows, CVEPixelFormatType32BGRA);
    buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    buffer->lockBaseAddress(0);
    for (size_t row = 0; row < rows; ++row) {
        // Rows are found through bytesPerRow(), as the buffer may pad them; the writing stays
        // between lock and unlock.
        auto* bytes = static_cast<uint8_t*>(buffer->baseAddress()) + row * buffer->bytesPerRow();
        for (size_t i = 0; i < pixels.size(); ++i) std::copy(pixels[i].begin(), pixels[i].end(), bytes + i * 4);
    }
    buffer->unlockBaseAddress(0);
    return buffer;
}

// A given frame of one colour.
Ref<CVEPixelBuffer> solidFrame(size_t width, size_t height, std::array<uint8_t, 4> bgra)
{
    return rowFrame(std::vector<std::array<uint8_t, 4>>(width, bgra), height);
}

// A Quartz context composited into OpenGL: a context of the default share category drawing
// into a framebuffer of 64 × 64 device pixels.
struct OpenGLDestination : plat::Object, NSEOpenGLCGContextDestination {
    static constexpr int kSide = 64;
    Ref<NSEOpenGLContext> context;
    GLuint framebuffer = 0, renderbuffer = 0;
    int flushes = 0;

    OpenGLDestination()
    {
        // The attribute list ends with 0.
        const uint32_t list[] = { plat::kOpenGLPFAWindow, 0 };
        // The share category lets this context use the OpenGL objects of other contexts in it,
        // which a renderer needs to draw its textures straight into this framebuffer.
        context
            = NSEOpenGLContext::contextWithFormatAttributes(list, std::string(NSEDefaultOpenGLContextShareCategory));
        // OpenGL calls act on the current context, so the scope makes this one current while its
        // objects are made.
        plat::OpenGLContextScope scope(context.get());
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        // Cleared to transparent, so a pixel that nothing has drawn reads { 0, 0, 0, 0 } in the
        // tests.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~OpenGLDestination() override
    {
        // Framebuffer objects are not shared between contexts, so this context has to be current
        // for them to be deleted.
        plat::OpenGLContextScope scope(context.get());
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &renderbuffer);
    }
    plat::Object* destinationOpenGLContext() override { return context.get(); }
    // Prepares the context for drawing at the graphics context's current transform and counts the
    // call. Unlike the other methods it uses no scope: the context stays current and the
    // framebuffer bound for the drawing that follows.
    plat::Object* flushCGContext(plat::GraphicsContext* graphics) override
    {
        ++flushes;
        context->makeCurrentContext();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kSide, kSide);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel with the origin at the bottom left, the same directions as the
        // graphics context's coordinates.
        glOrtho(0, kSide, 0, kSide, -1, 1);
        const plat::AffineTransform t = graphics->getCTM();
        // OpenGL reads matrices by columns, so the translation sits in the last four values: x' =
        // a·x + c·y + tx and y' = b·x + d·y + ty.
        const double modelView[16] = { t.a, t.b, 0, 0, t.c, t.d, 0, 0, 0, 0, 1, 0, t.tx, t.ty, 0, 1 };
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(modelView);
        return context.get();
    }
    // Device coordinates from the bottom.
    std::array<int, 4> pixelAt(int x, int y)
    {
        // The scope makes the context current for the reading. The bytes come as B, G, R, A, so
        // results compare directly with those of pixel().
        plat::OpenGLContextScope scope(context.get());
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        uint8_t p[4] = {};
        glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, p);
        return { p[0], p[1], p[2], p[3] };
    }
};

class MovieOpenGLRendererTest : public testing::Test {
protected:
    void SetUp() override { previousSink_ = plat::Movie::setDefaultAudioSink("fakesink"); }
    void TearDown() override
    {
        // Overrides go first, then one pass of the main loop runs what is waiting there, and the
        // sink is put back last.
        plat::setOpenGLRendererOverrides({});
        EXPECT_TRUE(quortest::runMainPass());
        plat::Movie::setDefaultAudioSink(previousSink_);
    }

    // A failed opening is recorded, but the null reference is still returned, so callers assert on
    // it before using the movie.
    static Ref<plat::Movie> open(const std::string& path)
    {
        EXPECT_FALSE(path.empty());
        auto movie = plat::Movie::open(path);
        EXPECT_TRUE(movie);
        return movie;
    }
    // Moves the movie and waits for the frame of that time.
    static bool moveTo(plat::Movie& movie, double seconds)
    {
        // Setting the time does not mean the frame is there yet, so the frame's own time is polled
        // until it is within 0.01 s. False means that it did not come in time, and callers must
        // not go on to compare pixels.
        movie.setCurrentTime(seconds);
        return quortest::waitUntil([&] {
            auto frame = movie.currentFrame();
            return frame && std::fabs(frame->time() - seconds) < 0.01;
        });
    }
    // Makes a fresh bitmap the current graphics context while the callback runs, which is how a
    // renderer given no context finds where to draw. The bitmap is returned for its pixels to be
    // read.
    template <class Draw> static Ref<plat::BitmapContext> drawn(int width, int height, Draw draw)
    {
        auto context = bitmap(width, height);
        plat::CurrentGraphicsContextScope scope(context.get());
        draw(context.get());
        return context;
    }

    std::string previousSink_;
};

} // namespace

// MARK: - The maths the shader shares with the CPU

TEST(MovieKeyingMaths, HueChromaAndLightnessDecideWhatIsWithinTolerance)
{
    // Hue runs over six sectors, with red at 0, green at 2 and blue at 4. Chroma is the largest
    // channel less the smallest, and lightness is the mean of those two: 1 and 0.5 for pure green.
    const KXMovieHCL green = KXMovieHCLOfColor(0, 1, 0);
    EXPECT_FLOAT_EQ(green.hue, 2);
    EXPECT_FLOAT_EQ(green.chroma, 1);
    EXPECT_FLOAT_EQ(green.lightness, 0.5);
    struct Case {
        const char* name;
        std::array<float, 3> texel;
        std::array<float, 3> key;
        std::array<float, 3> tolerance;
        std::array<float, 3> difference; // hue, chroma, lightness
        bool removed;
    };
    // Hue differences take the short way round and are then clamped to ±1. Blue is 4 − 2 = 2 from
    // green and becomes 1. The two reds lie at 5.9 and 0.1, which gives −0.2 and not 5.8. A grey
    // has no hue, so its hue difference counts as 0.
    const Case cases[] = {
        { "near green", { 0, 0.95f, 0 }, { 0, 1, 0 }, { 0.1f, 0.1f, 0.1f }, { 0, -0.05f, -0.025f }, true },
        { "blue: hue 2 apart, clamped", { 0, 0, 1 }, { 0, 1, 0 }, { 0.1f, 0.1f, 0.1f }, { 1, 0, 0 }, false },
        { "a hue tolerance of 1 takes every hue", { 0, 0, 1 }, { 0, 1, 0 }, { 1, 0.1f, 0.1f }, { 1, 0, 0 }, true },
        { "hues wrap round red", { 1, 0, 0.1f }, { 1, 0.1f, 0 }, { 0.25f, 0.1f, 0.1f }, { -0.2f, 0, 0 }, true },
        { "grey: no hue, chroma decides", { 0.5f, 0.5f, 0.5f }, { 0, 1, 0 }, { 0, 1, 0.1f }, { 0, -1, 0 }, true },
        { "grey: lightness decides", { 0.9f, 0.9f, 0.9f }, { 0, 1, 0 }, { 0, 1, 0.1f }, { 0, -1, 0.4f }, false },
        { "tolerances 0 take the exact colour only", { 0, 1, 0 }, { 0, 1, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KXMovieHCL texel = KXMovieHCLOfColor(c.texel[0], c.texel[1], c.texel[2]);
        const KXMovieHCL key = KXMovieHCLOfColor(c.key[0], c.key[1], c.key[2]);
        // The difference is texel less key: the darker green of 0.95 gives −0.05 in chroma and
        // −0.025 in lightness.
        const KXMovieHCL d = KXMovieHCLDifference(texel, key);
        EXPECT_NEAR(d.hue, c.difference[0], 1e-5);
        EXPECT_NEAR(d.chroma, c.difference[1], 1e-5);
        EXPECT_NEAR(d.lightness, c.difference[2], 1e-5);
        // All three differences must fit, whatever their sign, and one equal to its tolerance
        // still counts as within. That is why the exact colour passes with tolerances of 0, and
        // the grey whose chroma differs by −1 passes with a tolerance of 1.
        EXPECT_EQ(
            KXMovieHCLIsWithinTolerance(texel, key, { c.tolerance[0], c.tolerance[1], c.tolerance[2] }), c.removed);
    }
}

TEST(MovieOpenGLPlacement, OnlyQuarterTurnsOnWholePixelsArePixelExact)
{
    using plat::transformConcat;
    const plat::Rect rect { { 4, 4 }, { 16, 16 } };
    // The cosine of M_PI / 2 is not quite 0 in floating point, so the check has to allow for such
    // rounding and still refuse the turn of 1e-3 further down.
    const auto turn = plat::transformMakeRotation(M_PI / 2);
    struct Case {
        const char* name;
        plat::AffineTransform ctm;
        bool exact;
    };
    // What matters is where the rectangle's edges land. Scaled by 2 and 0.5, edges 4 and 20 go to
    // 8 and 40 across and to 2 and 10 upwards, all whole; scaled by 1.1, the edge at 4 goes to
    // 4.4.
    const Case cases[] = {
        { "identity", plat::transformIdentity(), true },
        { "quarter turn at whole pixels", transformConcat(turn, plat::transformMakeTranslation(40, 8)), true },
        { "quarter turn at half a pixel", transformConcat(turn, plat::transformMakeTranslation(40.5, 8)), false },
        { "half turn", plat::transformMakeRotation(M_PI), true },
        { "flipped", { 1, 0, 0, -1, 0, 64 }, true },
        { "slightly turned", plat::transformMakeRotation(1e-3), false },
        { "skewed", { 1, 0, 0.25, 1, 0, 0 }, false },
        { "scaled onto whole pixels", plat::transformMakeScale(2, 0.5), true },
        { "scaled off them", plat::transformMakeScale(1.1, 1), false },
    };
    for (const Case& c : cases) EXPECT_EQ(KXMovieOpenGLRenderer::isPixelExactPlacement(c.ctm, rect), c.exact) << c.name;
}

// MARK: - Levels

TEST_F(MovieOpenGLRendererTest, TheCardDecidesTheShaderLevelAtEachDraw)
{
    // One renderer serves all the cases, so the level has to be worked out again at a draw and
    // cannot be fixed at creation.
    auto renderer = KXMovieOpenGLRenderer::createForGivenFrames();
    ASSERT_TRUE(renderer);
    auto frame = rowFrame({ { 0, 0, 255, 255 } });
    struct Case {
        std::optional<std::string> vendor, renderer;
        unsigned level;
    };
    // The vendor and the renderer name count together: the GMA 950 name gives level 0 with Intel's
    // vendor string and level 2 with an empty one.
    const Case cases[] = {
        { "Intel Inc.", "Intel GMA 950 OpenGL Engine", 0 }, { "Intel Inc.", "Intel GMA X3100 OpenGL Engine", 0 },
        { "Intel Inc.", "Intel HD Graphics 3000 OpenGL Engine", 2 },
        { "NVIDIA Corporation", "NVIDIA NV34MAP OpenGL Engine", 1 },
        { "ATI Technologies Inc.", "ATI Radeon 9600 OpenGL Engine", 1 },
        { "", "Intel GMA 950 OpenGL Engine", 2 }, // no vendor
        { std::nullopt, std::nullopt, 2 }, // llvmpipe itself
    };
    // No case has level 3, so the first draw counts as a change and must link a program.
    unsigned links = 0, level = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer.value_or("llvmpipe"));
        EXPECT_EQ(KXMovieOpenGLRenderer::fragmentShaderLevelForRenderer(c.vendor.value_or(""), c.renderer.value_or("")),
            c.level);
        RendererFacts facts(c.vendor, c.renderer);
        auto context = drawn(1, 1, [&](auto*) {
            renderer->drawFramePixelBuffer(frame.get(), { 0, 0, 1, 1 }, { 0, 0, 1, 1 }, nullptr, 0, 0, 0);
        });
        EXPECT_EQ(renderer->fragmentShaderLevel(), c.level);
        EXPECT_EQ(pixel(context.get(), 0, 0), (std::array<int, 4> { 0, 0, 255, 255 }));
        // Each level's program compiles and links; a change of level relinks, the same level not.
        if (c.level != level)
            EXPECT_GT(renderer->programLinkCount(), links);
        else
            EXPECT_EQ(renderer->programLinkCount(), links);
        // The levels run 0, 0, 2, 1, 1, 2, 2, so the first, third, fourth and sixth draws link
        // again and the others reuse the program.
        links = renderer->programLinkCount();
        level = c.level;
    }
}

// MARK: - Keying

TEST_F(MovieOpenGLRendererTest, KeyingRemovesTheColourWithinToleranceInTheShaderOrOnTheCPU)
{
    auto renderer = KXMovieOpenGLRenderer::createForGivenFrames();
    ASSERT_TRUE(renderer);
    // Blue, a green near pure green (0, 0.95, 0), pure green, red.
    auto frame = rowFrame({ { 255, 0, 0, 255 }, { 0, 242, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 } });
    auto green = plat::Color::createSRGB(0, 1, 0);
    // At level 2 the shader does the keying; at levels 1 and 0 it is done on the CPU, and the
    // pixels must come out the same.
    struct Case {
        std::optional<std::string> vendor, renderer;
        bool onCPU;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, false },
        { "NVIDIA Corporation", "NVIDIA NV34MAP OpenGL Engine", true },
        { "Intel Inc.", "Intel GMA 950 OpenGL Engine", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer.value_or("llvmpipe"));
        RendererFacts facts(c.vendor, c.renderer);
        // With tolerances of 0.1 the second pixel goes too: 242 / 255 is about 0.949, so its
        // chroma differs by 0.051 and its lightness by 0.026. Blue and red have hues 2 away from
        // green, clamped to 1, and stay.
        auto context = drawn(4, 1, [&](auto*) {
            renderer->drawFramePixelBuffer(frame.get(), { 0, 0, 4, 1 }, { 0, 0, 1, 1 }, green.get(), 0.1, 0.1, 0.1);
        });
        EXPECT_EQ(renderer->lastDraw().keyedOnCPU, c.onCPU);
        // The plain bitmap has no OpenGL destination attached, so the drawing takes the Layer
        // path.
        EXPECT_EQ(renderer->lastDraw().path, KXMovieOpenGLRenderer::DrawPath::Layer);
        EXPECT_EQ(pixel(context.get(), 0, 0), (std::array<int, 4> { 255, 0, 0, 255 }));
        EXPECT_EQ(pixel(context.get(), 1, 0), (std::array<int, 4> { 0, 0, 0, 0 }));
        EXPECT_EQ(pixel(context.get(), 2, 0), (std::array<int, 4> { 0, 0, 0, 0 }));
        EXPECT_EQ(pixel(context.get(), 3, 0), (std::array<int, 4> { 0, 0, 255, 255 }));

        // Tolerances of 509/510 and more would take every colour: nothing is drawn.
        const double all = KXMovieOpenGLRenderer::kFullRemovalTolerance;
        auto nothing = drawn(4, 1, [&](auto*) {
            renderer->drawFramePixelBuffer(frame.get(), { 0, 0, 4, 1 }, { 0, 0, 1, 1 }, green.get(), all, all, all);
        });
        // Even the blue pixel, kept above, is missing now, and the path None shows that the draw
        // ended without drawing.
        EXPECT_EQ(renderer->lastDraw().path, KXMovieOpenGLRenderer::DrawPath::None);
        EXPECT_EQ(pixel(nothing.get(), 0, 0), (std::array<int, 4> { 0, 0, 0, 0 }));
    }
}

// MARK: - Where it draws

TEST_F(MovieOpenGLRendererTest, PixelExactPlacementDrawsStraightIntoASharingOpenGLDestination)
{
    auto renderer = KXMovieOpenGLRenderer::createForGivenFrames();
    ASSERT_TRUE(renderer);
    // The 8 × 8 frame is stretched to 16 × 16; being one colour, it looks the same however it is
    // filtered.
    auto red = solidFrame(8, 8, { 0, 0, 255, 255 });
    const auto turn = plat::transformMakeRotation(M_PI / 2);
    // The rectangle (4, 4, 16, 16) turned a quarter and moved covers x 28…44 (less the offset) and
    // y 12…28 of the device.
    for (double offset : { 0.0, 0.5 }) {
        SCOPED_TRACE(offset);
        // A new destination for each offset starts with a cleared framebuffer and a flush count of
        // 0.
        auto destination = plat::make<OpenGLDestination>();
        ASSERT_TRUE(destination->context);
        auto context = drawn(OpenGLDestination::kSide, OpenGLDestination::kSide, [&](plat::BitmapContext* c) {
            CGEContextSetDestination(c, NSEOpenGLCGContextDestinationKey, destination.get());
            c->concatCTM(plat::transformConcat(turn, plat::transformMakeTranslation(40 + offset, 8)));
            renderer->drawFramePixelBuffer(red.get(), { { 4, 4 }, { 16, 16 } }, { 0, 0, 1, 1 }, nullptr, 0, 0, 0);
            // Detached before the callback ends, as the bitmap is returned and read later.
            CGEContextSetDestination(c, NSEOpenGLCGContextDestinationKey, nullptr);
        });
        // An offset of half a pixel is enough to lose the pixel-exact placement, and the frame
        // then goes into the bitmap and not into the destination.
        const bool direct = offset == 0;
        EXPECT_EQ(renderer->lastDraw().path,
            direct ? KXMovieOpenGLRenderer::DrawPath::Direct : KXMovieOpenGLRenderer::DrawPath::Layer);
        EXPECT_EQ(destination->flushes, direct ? 1 : 0);
        const std::array<int, 4> redPixel { 0, 0, 255, 255 }, none { 0, 0, 0, 0 };
        // The transform sends (x, y) to (40 − y, 8 + x), so the square from 4 to 20 covers x 20…36
        // and y 12…28 at offset 0. The point (30, 20) lies inside, and (34, 30) lies above the top
        // edge at 28.
        EXPECT_EQ(destination->pixelAt(30, 20), direct ? redPixel : none);
        EXPECT_EQ(destination->pixelAt(34, 30), none);
        // The bitmap counts rows from the top, so y = 20 from the bottom is row 64 − 1 − 20 = 43.
        // The red must be in one of the two places and not in both.
        EXPECT_EQ(pixel(context.get(), 30, OpenGLDestination::kSide - 1 - 20), direct ? none : redPixel);
    }
}

// MARK: - Colour matching

TEST_F(MovieOpenGLRendererTest, AProfileOtherThanSRGBBuildsATableAndRelinksAndSRGBDropsIt)
{
    auto renderer = KXMovieOpenGLRenderer::createForGivenFrames();
    ASSERT_TRUE(renderer);
    auto red = solidFrame(4, 4, { 0, 0, 255, 255 });
    // Straight into an OpenGL destination, where nothing converts the matched colours again
    // (a bitmap context would bring the pixels, tagged with the profile, back to sRGB).
    auto destination = plat::make<OpenGLDestination>();
    ASSERT_TRUE(destination->context);
    // The small bitmap serves to carry the destination and the profile to the renderer; the result
    // is read from the destination. That is not cleared between calls, but an opaque frame covers
    // what an earlier call drew.
    auto drawWithProfile = [&](plat::ColorSpace* profile) {
        auto c = bitmap(4, 4);
        plat::CurrentGraphicsContextScope scope(c.get());
        CGEContextSetDestination(c.get(), NSEOpenGLCGContextDestinationKey, destination.get());
        CGEContextSetAttachmentForKey(c.get(), kCGEContextColorSyncProfileAttachmentKey, plat::Value(profile));
        renderer->drawFramePixelBuffer(red.get(), { 0, 0, 4, 4 }, { 0, 0, 1, 1 }, nullptr, 0, 0, 0);
        CGEContextSetDestination(c.get(), NSEOpenGLCGContextDestinationKey, nullptr);
        return destination->pixelAt(2, 2);
    };
    auto srgb = CSEProfileCreateWithName(kCSEsRGBProfile);
    auto adobe = CSEProfileCreateWithName(CSEProfileName::AdobeRGB1998);
    ASSERT_TRUE(srgb && adobe);

    EXPECT_EQ(drawWithProfile(srgb.get()), (std::array<int, 4> { 0, 0, 255, 255 }));
    // The transform is the identity and the rectangle has whole edges, so the frame goes straight
    // to the destination.
    EXPECT_EQ(renderer->lastDraw().path, KXMovieOpenGLRenderer::DrawPath::Direct);
    EXPECT_EQ(renderer->colorLUTGridPointCount(), 0u);
    const unsigned linked = renderer->programLinkCount();

    const auto drawnRed = drawWithProfile(adobe.get());
    ASSERT_EQ(renderer->colorLUTGridPointCount(), 32u);
    // 32 steps for each of red, green and blue, with four bytes an entry: 131072 bytes.
    ASSERT_EQ(renderer->colorLUT().size(), 32u * 32 * 32 * 4);
    EXPECT_GT(renderer->programLinkCount(), linked);
    // sRGB's red is inside Adobe RGB's gamut: less red there. The corner of the table is drawn
    // as it is.
    const uint8_t* corner = renderer->colorLUT().data() + 31 * 4;
    EXPECT_LT(corner[0], 240);
    EXPECT_EQ(corner[3], 255);
    // Table entries are R, G, B, A and the pixels read back are B, G, R, A, so the indices cross
    // over. One step is allowed for rounding.
    EXPECT_NEAR(drawnRed[2], corner[0], 1);
    EXPECT_NEAR(drawnRed[1], corner[1], 1);
    EXPECT_NEAR(drawnRed[0], corner[2], 1);
    EXPECT_EQ(drawnRed[3], 255);

    // The same profile again builds nothing new; sRGB drops the table and relinks without it.
    const unsigned matchedLinks = renderer->programLinkCount();
    drawWithProfile(adobe.get());
    EXPECT_EQ(renderer->programLinkCount(), matchedLinks);
    EXPECT_EQ(drawWithProfile(srgb.get()), (std::array<int, 4> { 0, 0, 255, 255 }));
    EXPECT_EQ(renderer->colorLUTGridPointCount(), 0u);
    // The link count only ever rises here, so a larger value shows that leaving the table out took
    // a new program.
    EXPECT_GT(renderer->programLinkCount(), matchedLinks);
    // A space without profile bytes cannot be compared: the draw is abandoned.
    drawWithProfile(plat::ColorSpace::deviceRGB().get());
    // The abandoned draw leaves the earlier pixels in the destination, so the colour it returns
    // says nothing and only the path is checked.
    EXPECT_EQ(renderer->lastDraw().path, KXMovieOpenGLRenderer::DrawPath::None);
}

// MARK: - Real frames

TEST_F(MovieOpenGLRendererTest, TheHeadlineFrameAtOneSecondDrawsAsGStreamerDecodesIt)
{
    auto movie = open(testsupport::headlineMovie());
    ASSERT_TRUE(movie);
    auto renderer = KXMovieOpenGLRenderer::create(movie, nullptr, true);
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(moveTo(*movie, 1));
    ASSERT_TRUE(quortest::runMainPass());
    // Drops the frame the renderer may be holding, so that the next draw takes the one at 1 s.
    renderer->invalidateCurrentFrame();

    // The reference comes from a second opening of the same movie, apart from the one the renderer
    // draws.
    auto grabber = plat::MovieFrameGrabber::open(movie->uri());
    ASSERT_TRUE(grabber);
    auto decoded = grabber->frameAt(1);
    ASSERT_TRUE(decoded);
    const plat::Rect whole { 0, 0, 1, 1 }, rightHalf { 0.5, 0, 0.5, 1 };
    const std::vector<uint8_t> wholeExpected = cairoDrawing(*decoded, kWidth, kHeight, whole);
    // Half the frame drawn into 100 × 100 has to be cropped and scaled, so this comparison also
    // tests the filtering.
    const std::vector<uint8_t> halfExpected = cairoDrawing(*decoded, 100, 100, rightHalf);

    struct Case {
        std::optional<std::string> vendor, renderer;
        uint32_t target;
    };
    // Both kinds of texture are tried, as rectangle textures are addressed in texels and 2D
    // textures from 0 to 1; a mix-up would show as wrong pixels.
    const Case cases[] = {
        { std::nullopt, std::nullopt, GL_TEXTURE_RECTANGLE },
        { std::nullopt, std::nullopt, GL_TEXTURE_2D },
        { "NVIDIA Corporation", "NVIDIA NV34MAP OpenGL Engine", GL_TEXTURE_RECTANGLE },
        { "Intel Inc.", "Intel GMA 950 OpenGL Engine", GL_TEXTURE_RECTANGLE },
        { "Intel Inc.", "Intel GMA 950 OpenGL Engine", GL_TEXTURE_2D },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer.value_or("llvmpipe") + (c.target == GL_TEXTURE_2D ? ", 2D" : ", rectangle"));
        RendererFacts facts(c.vendor, c.renderer);
        renderer->setFrameTextureTarget(c.target);
        // The frame held so far may belong to the previous texture target, so it is dropped before
        // the new target is drawn.
        renderer->invalidateCurrentFrame();
        const bool levelZero = c.vendor && *c.vendor == "Intel Inc.";
        auto frame = drawn(kWidth, kHeight, [&](auto*) {
            renderer->drawCurrentFrameInRect({ 0, 0, kWidth, kHeight }, whole);
        });
        EXPECT_EQ(renderer->lastDraw().path, KXMovieOpenGLRenderer::DrawPath::Layer);
        EXPECT_FALSE(renderer->lastDraw().texturePass); // a whole opaque frame
        EXPECT_LE(largestDifference(frame.get(), wholeExpected), 1);

        auto half = drawn(100, 100, [&](auto*) { renderer->drawCurrentFrameInRect({ 0, 0, 100, 100 }, rightHalf); });
        // The same opaque frame needs the extra pass at level 0 once part of it is drawn, and does
        // without it at the other levels.
        EXPECT_EQ(renderer->lastDraw().texturePass, levelZero);
        // Cairo's bilinear weights have 7 bits (pixman's): a few values differ by 3 from OpenGL's,
        // whatever the level and the texture kind.
        EXPECT_LE(largestDifference(half.get(), halfExpected), 3);
    }

    // The frame as an image: the same pixels, upright.
    plat::Image* image = renderer->currentFrameImage();
    ASSERT_TRUE(image);
    // Asking twice for the same frame must give the same image object and not a second copy.
    EXPECT_EQ(renderer->currentFrameImage(), image);
    auto fromImage = drawn(kWidth, kHeight, [&](plat::BitmapContext* c) {
        c->drawImage({ 0, 0, kWidth, kHeight }, *image);
    });
    EXPECT_LE(largestDifference(fromImage.get(), wholeExpected), 1);
}

TEST_F(MovieOpenGLRendererTest, AFrameWithAlphaGoesThroughTheTexturePassOnALevelZeroCard)
{
    testsupport::MovieSpec spec;
    spec.alpha = true;
    auto movie = open(testsupport::movie(spec));
    ASSERT_TRUE(movie);
    auto renderer = KXMovieOpenGLRenderer::create(movie, nullptr, false);
    ASSERT_TRUE(renderer);
    // The movie is not started, so once a frame has come it serves both as the reference and as
    // what the renderer draws.
    ASSERT_TRUE(quortest::waitUntil([&] { return movie->currentFrame() != nullptr; }));
    auto decoded = movie->currentFrame();
    const std::vector<uint8_t> expected = cairoDrawing(*decoded, spec.width, spec.height, { 0, 0, 1, 1 });
    for (bool levelZero : { false, true }) {
        SCOPED_TRACE(levelZero);
        // The optional holds the pretended card for the second round, up to the end of the loop
        // body; the first round runs on the real renderer.
        std::optional<RendererFacts> facts;
        if (levelZero) facts.emplace("Intel Inc.", "Intel GMA 950 OpenGL Engine");
        auto frame = drawn(spec.width, spec.height, [&](auto*) {
            renderer->drawCurrentFrameInRect({ 0, 0, double(spec.width), double(spec.height) }, { 0, 0, 1, 1 });
        });
        // Here the whole frame is drawn, so it is the alpha that calls for the extra pass at level
        // 0; the opaque headline frame drawn whole does without it.
        EXPECT_EQ(renderer->lastDraw().texturePass, levelZero);
        EXPECT_LE(largestDifference(frame.get(), expected), 1);
    }
}

TEST_F(MovieOpenGLRendererTest, AMovieDrawsThroughOpenGLUnlessTheBackEndIsDisabled)
{
    testsupport::TemporaryFolder folder("movie-gl");
    testsupport::ScopedEnv preferences("QUOR_PREFERENCES_FOLDER", folder.path.c_str());
    // The reset comes after the folder variable is set, so that the next use of the defaults reads
    // the temporary folder and not the user's own preferences.
    plat::UserDefaults::resetStandardUserDefaults();
    // The round without the preference comes first, since the key stays set once written. Each
    // round opens its own movie, so a renderer made under the other setting is not reused.
    for (bool disabled : { false, true }) {
        SCOPED_TRACE(disabled);
        if (disabled) plat::UserDefaults::standardUserDefaults()->setBoolForKey(true, "KXOpenGLBackEndDisabled");
        auto movie = KXMovie::movieWithURL(testsupport::headlineMovie());
        ASSERT_TRUE(movie);
        ASSERT_TRUE(movie->movieRenderer());
        // The two casts together fix the type: the OpenGL renderer normally, the pixel buffer
        // renderer when the back end is disabled.
        EXPECT_EQ(dynamic_cast<KXMovieOpenGLRenderer*>(movie->visualContextRenderer()) != nullptr, !disabled);
        EXPECT_EQ(dynamic_cast<KXMoviePixelBufferRenderer*>(movie->visualContextRenderer()) != nullptr, disabled);
        movie->destroyMovieRenderer();
    }
    plat::UserDefaults::standardUserDefaults()->removeObjectForKey("KXOpenGLBackEndDisabled");
    // Drops the defaults object tied to the temporary folder, so that later tests do not go on
    // using it.
    plat::UserDefaults::resetStandardUserDefaults();
}
