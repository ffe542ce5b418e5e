/*
 * Draws small shapes through graphics contexts and checks the pixels or bytes that come out. The
 * bitmap tests work either on a canvas whose 32-bit pixels read as premultiplied 0xAARRGGBB, or on
 * caller-owned memory in other layouts, where drawing is converted to the stored format. User
 * space has its origin at the bottom left while memory starts with the top row, so expected
 * indices are flipped vertically. Tolerances cover rounding and antialiasing; exact comparisons
 * are kept for fully covered or untouched pixels. The PDF test has to close or destroy its context
 * before reading the output.
 */
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/PDFContext.h"
#include "tests/support/NativeCanvas.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

using namespace plat;

namespace {

// Alpha sits in the top byte, so the unsigned shift alone isolates it. The colour helpers below
// must also mask off the higher bytes. The values are premultiplied: red at half alpha gives about
// 128 from both A and R.
uint32_t A(uint32_t p) { return p >> 24; }
uint32_t R(uint32_t p) { return (p >> 16) & 255; }
uint32_t B(uint32_t p) { return p & 255; }

using Canvas = testsupport::NativeCanvas;

// Wraps one byte per pixel in an 8-bit gray image. The row length equals the width, so bytes must
// hold w * h samples, top row first and without padding.
Ref<Image> grayImage(size_t w, size_t h, std::vector<uint8_t> bytes)
{
    return Image::create(
        w, h, 8, 8, w, ColorSpace::deviceGray(), 0, DataProvider::createWithData(Data(std::move(bytes))));
}

} // namespace

TEST(GraphicsContext, BitmapOriginIsTheBottomLeftPixel)
{
    Canvas c(4, 3);
    // A failed ASSERT leaves the test at once, which keeps the dereferences below from running on
    // a null context. EXPECT only records the failure and goes on.
    ASSERT_TRUE(c.ctx);
    EXPECT_TRUE(c.ctx->drawsDirectly());
    c.ctx->setRGBFillColor(1, 0, 0, 1);
    c.ctx->fillRect(Rect(0, 0, 1, 1));
    // (0, 0, 1, 1) is the first pixel of the LAST row in memory.
    EXPECT_EQ(c.px[2 * 4 + 0], 0xFFFF0000u);
    // Index 8 is 2 * 4 + 0, the pixel just filled. The others must still be zero, so a fill that
    // spills over or lands in the first row is caught.
    for (size_t i = 0; i < c.px.size(); ++i)
        if (i != 8) {
            EXPECT_EQ(c.px[i], 0u) << i;
        }
    EXPECT_TRUE(transformIsIdentity(c.ctx->getCTM()));
    Rect clip = c.ctx->getClipBoundingBox();
    EXPECT_EQ(clip.size.width, 4);
    EXPECT_EQ(clip.size.height, 3);
    c.ctx->translateCTM(1, 1);
    // The untouched CTM is the identity, so device space also counts upwards from the bottom left
    // and the moved origin maps to (1, 1) without a flip.
    EXPECT_EQ(c.ctx->convertPointToDeviceSpace({ 0, 0 }), (Point { 1, 1 }));
}

TEST(GraphicsContext, GrayAndAlphaOnlyContextsByConversion)
{
    std::vector<uint8_t> gray(3 * 5, 0); // rows of 3 bytes: not a Cairo stride
    auto g = BitmapContext::create(gray.data(), 3, 5, 8, 3, ColorSpace::deviceGray(), 0);
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->drawsDirectly());
    g->setGrayFillColor(0.5, 1);
    g->fillRect(Rect(0, 0, 3, 1)); // bottom row = last row in memory
    // Row 4 of five starts at byte 4 * 3 = 12. Gray 0.5 is 127.5 of 255 and is stored rounded up
    // to 128.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(gray[4 * 3 + size_t(x)], 128);
    EXPECT_EQ(gray[0], 0);
    // Memory written by the caller between drawing calls is what the next call draws over.
    for (int x = 0; x < 3; ++x) gray[size_t(x)] = 255;
    g->setGrayFillColor(0, 1);
    g->setAlpha(0.5);
    g->fillRect(Rect(0, 4, 3, 1)); // top row
    // Black at half alpha over the 255 just written gives about 128. Had the context kept its own
    // older copy of the row, which held 0, the result would be 0.
    for (int x = 0; x < 3; ++x) EXPECT_NEAR(gray[size_t(x)], 128, 1);
    // An RGB colour on a gray context lands as its luminance.
    g->setAlpha(1);
    g->setRGBFillColor(1, 1, 1, 1);
    g->fillRect(Rect(0, 2, 3, 1));
    // With five rows, y = 2 is the middle one, so it has the same index counted from either end.
    // White has full luminance, hence 255.
    EXPECT_EQ(gray[2 * 3], 255);

    std::vector<uint8_t> alpha(8 * 2, 0);
    auto a = BitmapContext::create(alpha.data(), 8, 2, 8, 8, nullptr, uint32_t(ImageAlphaInfo::Only));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->drawsDirectly());
    a->setRGBFillColor(0.2, 0.4, 0.6, 0.5); // only the alpha lands
    a->fillRect(Rect(0, 0, 4, 1));
    // Byte 8 starts the second and last memory row, which is y = 0. The fill covers x 0 to 3, so
    // byte 12, at x = 4, stays zero.
    EXPECT_NEAR(alpha[8], 128, 1);
    EXPECT_EQ(alpha[12], 0);

    // Layouts that cannot be drawn are refused.
    EXPECT_FALSE(BitmapContext::create(nullptr, 4, 4, 8, 0, ColorSpace::deviceRGB(), uint32_t(ImageAlphaInfo::Last)));
    EXPECT_FALSE(BitmapContext::create(nullptr, 4, 4, 8, 0, ColorSpace::deviceCMYK(), 0));
    // Four 32-bit pixels need 16 bytes per row, so a row length of 3 cannot hold them.
    EXPECT_FALSE(BitmapContext::create(nullptr, 4, 4, 8, 3, ColorSpace::deviceRGB(), BitmapInfo::Native));

    // The release callback runs when the context lets the memory go, or at once on refusal.
    int released = 0;
    // Declared outside the inner scope so that the memory outlives the context drawing into it,
    // and its address can still be compared when the callback runs.
    std::vector<uint32_t> mem(4);
    {
        auto ctx = BitmapContext::create(mem.data(), 2, 2, 8, 8, ColorSpace::deviceRGB(), BitmapInfo::Native,
            [&](void* d) { released += d == mem.data(); });
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 1);
    // Two 32-bit pixels need 8 bytes per row and only 4 are given, so creation fails. The callback
    // must still run, which takes the count from 1 to 2.
    EXPECT_FALSE(BitmapContext::create(
        mem.data(), 2, 2, 8, 4, ColorSpace::deviceRGB(), BitmapInfo::Native, [&](void*) { ++released; }));
    EXPECT_EQ(released, 2);
}

TEST(GraphicsContext, ConvertedRGBLayoutsStoreTheirByteOrder)
{
    struct Case {
        size_t bpc;
        uint32_t info;
        // The length of this list is also the pixel size: the loop derives the row length and the
        // bytes to compare from it. For 5 bits per component, the skipped top bit is stored as 1,
        // followed by five red bits of 1 and ten zeros: 0xFC00, high byte first.
        std::vector<uint8_t> red; // one opaque red pixel as stored
    } cases[] = {
        { 8, uint32_t(ImageAlphaInfo::PremultipliedLast), { 255, 0, 0, 255 } },
        { 8, uint32_t(ImageAlphaInfo::PremultipliedFirst), { 255, 255, 0, 0 } },
        { 8, BitmapInfo::ByteOrder32Little | uint32_t(ImageAlphaInfo::PremultipliedLast), { 255, 0, 0, 255 } },
        { 8, uint32_t(ImageAlphaInfo::NoneSkipLast), { 255, 0, 0, 255 } },
        { 5, uint32_t(ImageAlphaInfo::NoneSkipFirst), { 0xFC, 0x00 } },
        { 16, uint32_t(ImageAlphaInfo::PremultipliedLast), { 255, 255, 0, 0, 0, 0, 255, 255 } },
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> mem(c.red.size() * 2, 0);
        auto ctx = BitmapContext::create(mem.data(), 2, 1, c.bpc, c.red.size() * 2, ColorSpace::deviceRGB(), c.info);
        ASSERT_TRUE(ctx) << c.info;
        ctx->setRGBFillColor(1, 0, 0, 1);
        ctx->fillRect(Rect(0, 0, 1, 1));
        std::vector<uint8_t> first(mem.begin(), mem.begin() + ptrdiff_t(c.red.size()));
        EXPECT_EQ(first, c.red) << "bpc " << c.bpc << " info " << c.info;
        auto image = ctx->createImage();
        ASSERT_TRUE(image);
        // Whatever the stored layout, reading back through an image must return the same
        // premultiplied ARGB value, so this checks the conversion in the other direction.
        EXPECT_EQ(image->copyPremultipliedPixels()[0], 0xFFFF0000u) << c.info;
    }
}

// A converted context that defers its write-back leaves in memory, whenever the memory is asked
// for, what one converting around every operation leaves: drawing across its tracking squares,
// far apart, over bytes the caller wrote through data(), and at the deferral's end and the
// context's.
TEST(GraphicsContext, DeferredWriteBackLeavesTheBytesOfConvertingEachOperation)
{
    // These are constexpr so that the capture-free writeBand lambda below can still use kRow.
    constexpr size_t kW = 150, kH = 140, kRow = kW * 4;
    // A layout that is drawn directly would have nothing to defer, so the test depends on this one
    // being converted, as the drawsDirectly() check confirms.
    const uint32_t info = uint32_t(ImageAlphaInfo::PremultipliedFirst); // A, R, G, B bytes: converted
    std::vector<uint8_t> eagerBytes(kRow * kH, 0), deferredBytes(kRow * kH, 0);
    auto eager = BitmapContext::create(eagerBytes.data(), kW, kH, 8, kRow, ColorSpace::deviceRGB(), info);
    auto deferred = BitmapContext::create(deferredBytes.data(), kW, kH, 8, kRow, ColorSpace::deviceRGB(), info);
    ASSERT_TRUE(eager && deferred);
    ASSERT_FALSE(deferred->drawsDirectly());
    deferred->setDefersWriteBack(true);
    EXPECT_TRUE(deferred->defersWriteBack());

    using Step = std::function<void(BitmapContext&)>;
    // Builds a step that holds its colour and rectangle by value, so the same step can be replayed
    // on both contexts after this call has returned.
    auto fill = [](double r, double g, double b, double a, Rect rect) {
        return Step([=](BitmapContext& c) {
            c.setRGBFillColor(r, g, b, a);
            c.fillRect(rect);
        });
    };
    // Bytes written through data() (memory rows top first): a green band across three squares.
    auto writeBand = Step([](BitmapContext& c) {
        // Goes through data() rather than the vectors, so that a deferring context learns its
        // memory is being asked for. Memory rows 60 to 69 are y = 79 down to 70 in user space; the
        // later translucent fill covers y 60 to 89 and so blends over the band.
        auto* bytes = static_cast<uint8_t*>(c.data());
        for (size_t y = 60; y < 70; ++y)
            for (size_t x = 10; x < 140; ++x) {
                uint8_t* px = bytes + y * kRow + x * 4;
                px[0] = 255, px[1] = 0, px[2] = 255, px[3] = 0;
            }
    });
    const struct {
        const char* what;
        Step step;
    } steps[] = {
        { "opaque fill across squares", fill(1, 0, 0, 1, Rect(50, 50, 40, 40)) },
        { "translucent fills overlapping", fill(0, 0, 1, 0.5, Rect(60, 55, 30, 30)) },
        { "far corner", fill(0, 1, 1, 0.7, Rect(140, 130, 10, 10)) },
        { "opposite corner", fill(1, 1, 0, 0.3, Rect(0, 0, 12, 9)) },
        { "bytes written by the caller", writeBand },
        { "translucent fill over the written bytes", fill(1, 0, 1, 0.4, Rect(20, 60, 110, 30)) },
        { "a path with antialiased edges", Step([](BitmapContext& c) {
             c.setRGBFillColor(0.2, 0.4, 0.6, 0.8);
             c.fillEllipseInRect(Rect(30.5, 20.25, 90.5, 70.75));
         }) },
    };
    for (const auto& s : steps) {
        s.step(*eager);
        s.step(*deferred);
        // Asking for bytes() is what brings the memory up to date, so the comparison reads through
        // this pointer. The eager context converts around each operation, so its vector can be
        // read as it is.
        const auto* read = static_cast<const uint8_t*>(deferred->bytes());
        EXPECT_EQ(std::vector<uint8_t>(read, read + deferredBytes.size()), eagerBytes) << s.what;
    }
    // A copy made while deferring holds everything drawn.
    fill(0.5, 0.5, 0.5, 0.5, Rect(5, 100, 50, 30))(*eager);
    fill(0.5, 0.5, 0.5, 0.5, Rect(5, 100, 50, 30))(*deferred);
    // No bytes() call comes before this one, so createImage() itself has to take in the fill still
    // waiting to be written back.
    auto image = deferred->createImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->copyPremultipliedPixels(), eager->createImage()->copyPremultipliedPixels());
    // Ending the deferral and ending the context each write back what is pending.
    for (bool endContext : { false, true }) {
        fill(0.9, 0.1, 0.3, 0.6, Rect(70, 10, 60, 60))(*eager);
        fill(0.9, 0.1, 0.3, 0.6, Rect(70, 10, 60, 60))(*deferred);
        if (endContext)
            deferred = nullptr;
        else
            deferred->setDefersWriteBack(false);
        EXPECT_EQ(deferredBytes, eagerBytes) << (endContext ? "context ended" : "deferral ended");
    }
}

// Every order of the four 8-bit fields: each channel lands in its own byte, a skipped byte is 255.
TEST(GraphicsContext, ConvertedEightBitLayoutsPutEachChannelInItsByte)
{
    namespace B = BitmapInfo;
    // Inside this test B names the BitmapInfo namespace and hides the pixel helper of the same
    // name.
    constexpr uint32_t first = uint32_t(ImageAlphaInfo::PremultipliedFirst),
                       last = uint32_t(ImageAlphaInfo::PremultipliedLast),
                       skipFirst = uint32_t(ImageAlphaInfo::NoneSkipFirst),
                       skipLast = uint32_t(ImageAlphaInfo::NoneSkipLast);
    // R, G, B = 204, 102, 51 drawn opaque; "a" marks the alpha byte (4: none).
    struct Case {
        uint32_t info;
        // The three colours differ, so swapped channels show up. Little-endian order reverses the
        // four bytes: R, G, B, A becomes A, B, G, R, which is 255, 51, 102, 204.
        std::array<uint8_t, 4> stored;
        int alphaByte;
    } cases[] = {
        { last, { 204, 102, 51, 255 }, 3 },
        { first, { 255, 204, 102, 51 }, 0 },
        { B::ByteOrder32Big | first, { 255, 204, 102, 51 }, 0 },
        { B::ByteOrder32Little | first, { 51, 102, 204, 255 }, 3 },
        { B::ByteOrder32Little | last, { 255, 51, 102, 204 }, 0 },
        { skipFirst, { 255, 204, 102, 51 }, 4 },
        { skipLast, { 204, 102, 51, 255 }, 4 },
        { B::ByteOrder32Little | skipFirst, { 51, 102, 204, 255 }, 4 },
        { B::ByteOrder32Little | skipLast, { 255, 51, 102, 204 }, 4 },
    };
    for (const auto& c : cases) {
        // One row of two pixels: bytes 0 to 3 take the opaque colour and bytes 4 to 7 the
        // half-transparent black.
        std::array<uint8_t, 8> mem {};
        auto ctx = BitmapContext::create(mem.data(), 2, 1, 8, 8, ColorSpace::deviceRGB(), c.info);
        ASSERT_TRUE(ctx) << c.info;
        // These components scale to whole bytes, 0.8 * 255 = 204, 0.4 * 255 = 102 and 0.2 * 255 =
        // 51, so the comparison can be exact.
        ctx->setRGBFillColor(0.8, 0.4, 0.2, 1);
        ctx->fillRect(Rect(0, 0, 1, 1));
        EXPECT_EQ((std::array<uint8_t, 4> { mem[0], mem[1], mem[2], mem[3] }), c.stored) << "info " << c.info;
        // Layouts with a skipped byte store no alpha, so the half-transparent check does not apply
        // to them.
        if (c.alphaByte == 4) continue;
        // Half-transparent black: only the alpha byte is non-zero.
        ctx->setBlendMode(BlendMode::Copy);
        ctx->setRGBFillColor(0, 0, 0, 0.5);
        ctx->fillRect(Rect(1, 0, 1, 1));
        for (int i = 0; i < 4; ++i)
            if (i == c.alphaByte)
                EXPECT_NEAR(mem[4 + i], 128, 1) << "info " << c.info;
            else
                EXPECT_EQ(mem[4 + i], 0) << "info " << c.info << " byte " << i;
    }
}

// Draws the same path twice, once stroked and once turned into its outline and filled, then
// compares coverage through alpha alone. The separate vertical segment checks that a second
// subpath keeps its own caps.
TEST(GraphicsContext, StrokedPathFillsLikeCairosOwnStroke)
{
    auto path = MutablePath::create();
    path->moveToPoint({ 6, 6 });
    path->addLineToPoint({ 40, 6 });
    path->addLineToPoint({ 52, 30 });
    path->addCurveToPoint({ 30, 50 }, { 20, 20 }, { 8, 34 });
    path->moveToPoint({ 60, 10 });
    path->addLineToPoint({ 60, 40 });
    struct Case {
        LineCap cap;
        LineJoin join;
        std::vector<double> dash;
    } cases[] = {
        { LineCap::Square, LineJoin::Miter, {} },
        { LineCap::Round, LineJoin::Round, {} },
        { LineCap::Butt, LineJoin::Bevel, { 7, 3 } },
    };
    for (const auto& c : cases) {
        Canvas stroked(72, 56), filled(72, 56);
        // Both canvases need the same line settings before the path is used: the outline is
        // computed from the current width, cap, join and dash, just as the stroke is.
        for (auto* canvas : { &stroked, &filled }) {
            canvas->ctx->setLineWidth(5);
            canvas->ctx->setLineCap(c.cap);
            canvas->ctx->setLineJoin(c.join);
            canvas->ctx->setLineDash(0, c.dash);
            canvas->ctx->addPath(*path);
        }
        stroked.ctx->strokePath();
        // Swaps the current path for the outline of its stroke, so it has to come before
        // fillPath(), which would otherwise fill the area enclosed by the original lines.
        filled.ctx->replacePathWithStrokedPath();
        filled.ctx->fillPath();
        long total = 0, differing = 0;
        for (size_t i = 0; i < stroked.px.size(); ++i) {
            int a = int(A(stroked.px[i])), b = int(A(filled.px[i]));
            total += a;
            // Edge pixels may differ by antialiasing; a fully covered pixel never turns empty.
            EXPECT_LE(std::abs(a - b), 128) << "pixel " << i;
            differing += std::abs(a - b);
        }
        // The per-pixel limit alone would let many small differences pass. This one holds their
        // sum below 3% of all the alpha the stroke laid down.
        EXPECT_LT(double(differing), 0.03 * double(total)) << int(c.cap);
    }
}

TEST(GraphicsContext, ClipToMaskStaysInTheStateUntilRestored)
{
    Canvas c(8, 8);
    // Left half light (paints), right half dark (does not).
    std::vector<uint8_t> bytes(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) bytes[size_t(y * 8 + x)] = x < 4 ? 255 : 0;
    auto mask = grayImage(8, 8, bytes);
    c.ctx->saveGState();
    c.ctx->clipToMask(Rect(0, 0, 8, 8), *mask);
    c.ctx->saveGState();
    c.ctx->clipToRect(Rect(0, 0, 8, 4));
    c.ctx->restoreGState(); // the inner restore keeps the mask
    c.ctx->setRGBFillColor(1, 0, 0, 1);
    c.ctx->fillRect(Rect(0, 0, 8, 8));
    // y = 6 lies above the inner clip, which ended at y = 4. Red here shows that the inner restore
    // lifted that rectangle, and the empty pixel at x = 6 shows that the mask stayed.
    EXPECT_EQ(c.at(1, 6), 0xFFFF0000u);
    EXPECT_EQ(c.at(6, 6), 0u);
    c.ctx->restoreGState();
    c.ctx->setRGBFillColor(0, 0, 1, 1);
    c.ctx->setBlendMode(BlendMode::DestinationOver); // fills what is still empty
    c.ctx->fillRect(Rect(0, 0, 8, 8));
    EXPECT_EQ(c.at(1, 6), 0xFFFF0000u);
    // Blue on the right half shows that the outer restore removed the mask. The left half stays
    // red because DestinationOver only paints beneath what is already opaque there.
    EXPECT_EQ(c.at(6, 6), 0xFF0000FFu);

    // An image mask paints where its samples are 0; outside the rectangle nothing shows.
    Canvas m(4, 4);
    // The length is passed explicitly because the first sample is a zero byte, which would end the
    // string if its length were measured.
    auto stencil = Image::createMask(2, 1, 8, 8, 2, DataProvider::createWithCopyOfBytes("\x00\xff", 2));
    ASSERT_TRUE(stencil);
    m.ctx->clipToMask(Rect(0, 0, 4, 2), *stencil);
    m.ctx->setGrayFillColor(1, 1);
    m.ctx->fillRect(Rect(0, 0, 4, 4));
    // The two samples are stretched over a 4 by 2 rectangle: the 0 covers x 0 and 1 and paints,
    // the 255 covers x 2 and 3 and blocks. (0, 3) lies above the rectangle.
    EXPECT_EQ(m.at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(m.at(3, 0), 0u);
    EXPECT_EQ(m.at(0, 3), 0u);
    EXPECT_NE(m.ctx->getClipBoundingBox().size.height, 4);
}

TEST(GraphicsContext, TransparencyLayerCompositesOnceWithItsAlpha)
{
    Canvas layered(20, 10), plain(20, 10);
    for (auto* c : { &layered, &plain }) {
        c->ctx->setAlpha(0.5);
        c->ctx->setRGBFillColor(1, 0, 0, 1);
    }
    layered.ctx->beginTransparencyLayer();
    // Inside the layer alpha starts again at 1, so the shapes are drawn opaque. The saved 0.5 is
    // applied once, when the layer is composited at its end.
    EXPECT_EQ(layered.ctx->alpha(), 1);
    layered.ctx->fillRect(Rect(0, 0, 12, 10));
    layered.ctx->fillRect(Rect(8, 0, 12, 10));
    layered.ctx->endTransparencyLayer();
    EXPECT_EQ(layered.ctx->alpha(), 0.5);
    plain.ctx->fillRect(Rect(0, 0, 12, 10));
    plain.ctx->fillRect(Rect(8, 0, 12, 10));
    // The samples lie in the first rectangle only, in the overlap (x 8 to 11) and in the second
    // only. All three must show 0.5 * 255, about 128.
    for (int x : { 2, 10, 18 }) EXPECT_NEAR(A(layered.at(x, 5)), 128, 1) << x;
    // Two half-transparent fills add up to 0.5 + 0.5 * 0.5 = 0.75, which is 191 of 255.
    EXPECT_NEAR(A(plain.at(10, 5)), 191, 1); // without the layer the overlap builds up
}

TEST(GraphicsContext, ShadowDrawsOffsetBlurredPixels)
{
    Canvas c(60, 60);
    // A negative y offset moves the shadow down, since y points up. The square at (15, 30)
    // therefore casts its shadow over x 23 to 38 and y 22 to 37, before blurring.
    c.ctx->setShadowWithColor({ 8, -8 }, 4, Color::createDeviceRGB(0, 0, 0, 1).get());
    c.ctx->setRGBFillColor(1, 1, 1, 1);
    c.ctx->fillRect(Rect(15, 30, 15, 15));
    EXPECT_EQ(c.at(20, 35), 0xFFFFFFFFu); // the object itself
    uint32_t shadow = c.at(30, 25); // below-right of the object, inside its shadow
    EXPECT_GT(A(shadow), 200u);
    EXPECT_EQ(R(shadow), 0u);
    EXPECT_EQ(c.at(5, 55), 0u); // far away
    // Blurred: the shadow's edge fades over several pixels.
    int partial = 0;
    // Row 28 runs just below the object and crosses the shadow's right edge at x = 38, so only
    // shadow pixels are counted. A hard edge would leave hardly any partial alpha.
    for (int x = 30; x < 45; ++x) {
        uint32_t a = A(c.at(x, 28));
        partial += a > 10 && a < 245;
    }
    EXPECT_GE(partial, 3);
    // A restored state has no shadow.
    Canvas d(20, 20);
    d.ctx->saveGState();
    d.ctx->setShadow({ 5, -5 }, 0);
    d.ctx->restoreGState();
    d.ctx->fillRect(Rect(0, 10, 5, 5));
    // With the shadow still set, the square at (0, 10) would cast it over x 5 to 10 and y 5 to 10,
    // which contains this pixel.
    EXPECT_EQ(d.at(7, 7), 0u);
}

TEST(GraphicsContext, GradientsEndInTheirEndColours)
{
    // Two RGBA colours, red then blue. The empty list passed as locations leaves their positions
    // to the gradient, which must put them at the two ends.
    double comps[] = { 1, 0, 0, 1, 0, 0, 1, 1 };
    auto gradient = Gradient::createWithColorComponents(ColorSpace::deviceRGB(), comps, {}, 2);
    ASSERT_TRUE(gradient);
    Canvas c(100, 4);
    c.ctx->drawLinearGradient(*gradient, { 0, 0 }, { 100, 0 }, 0);
    EXPECT_GE(R(c.at(0, 1)), 250u);
    EXPECT_LE(B(c.at(0, 1)), 5u);
    EXPECT_GE(B(c.at(99, 1)), 250u);
    // Pixel 50 is sampled near its centre, 50.5 of 100, so red is about 0.495 * 255 = 126, within
    // the tolerance of 3.
    EXPECT_NEAR(R(c.at(50, 1)), 128, 3);

    // Extended before the start only: the start colour continues, nothing after the end.
    Canvas e(100, 4);
    e.ctx->drawLinearGradient(*gradient, { 20, 0 }, { 80, 0 }, GradientDrawsBeforeStartLocation);
    EXPECT_EQ(e.at(5, 1), 0xFFFF0000u);
    EXPECT_EQ(e.at(95, 1), 0u);
    EXPECT_GT(A(e.at(50, 1)), 250u);

    // A radial shading from a function: red at the centre, blue at the rim.
    double domain[] = { 0, 1 };
    // One input in the domain 0 to 1 gives four outputs, used as R, G, B and A. Red falls as blue
    // rises, and alpha stays at 1.
    auto f = Function::create(1, domain, 4, {},
        [](const double* in, double* out) { out[0] = 1 - in[0], out[1] = 0, out[2] = in[0], out[3] = 1; });
    auto shading = Shading::createRadial(ColorSpace::deviceRGB(), { 50, 50 }, 0, { 50, 50 }, 40, f, false, false);
    Canvas r(100, 100);
    r.ctx->drawShading(*shading);
    EXPECT_GE(R(r.at(50, 50)), 245u);
    // The pixel centre is about 38.5 units from the middle of a circle of radius 40, so blue is
    // about 0.96 * 255 = 245. The limit is lower to allow for sampling.
    EXPECT_GE(B(r.at(50, 88)), 235u);
    EXPECT_EQ(r.at(2, 2), 0u); // beyond the end circle, not extended
}

TEST(GraphicsContext, CopyBlendModeChangesOnlyWhatTheShapeCovers)
{
    Canvas c(10, 10);
    c.ctx->setRGBFillColor(0, 0, 1, 1);
    c.ctx->fillRect(Rect(0, 0, 10, 10));
    c.ctx->setBlendMode(BlendMode::Copy);
    c.ctx->setRGBFillColor(1, 0, 0, 0.5);
    c.ctx->fillRect(Rect(2, 2, 4, 4));
    uint32_t inside = c.at(3, 3);
    EXPECT_NEAR(A(inside), 128, 1); // the source replaces the destination
    EXPECT_NEAR(R(inside), 128, 1);
    // Normal blending would leave about half of the blue underneath. Copy replaces it, so blue is
    // exactly zero, while (8, 8), outside the shape, keeps its colour.
    EXPECT_EQ(B(inside), 0u);
    EXPECT_EQ(c.at(8, 8), 0xFF0000FFu);
    c.ctx->setBlendMode(BlendMode::Normal);
    c.ctx->clearRect(Rect(0, 0, 1, 1));
    EXPECT_EQ(c.at(0, 0), 0u);
}

TEST(GraphicsContext, ImagesLandTopRowUpAndMasksPaintTheFill)
{
    // Two rows: red on top, blue below.
    uint8_t rgba[] = { 255, 0, 0, 255, 0, 0, 255, 255 };
    auto image = Image::create(1, 2, 8, 32, 4, ColorSpace::deviceRGB(), uint32_t(ImageAlphaInfo::PremultipliedLast),
        DataProvider::createWithCopyOfBytes(rgba, sizeof rgba));
    ASSERT_TRUE(image);
    Canvas c(1, 2);
    c.ctx->drawImage(Rect(0, 0, 1, 2), *image);
    EXPECT_EQ(c.at(0, 1), 0xFFFF0000u);
    EXPECT_EQ(c.at(0, 0), 0xFF0000FFu);

    auto mask = Image::createMask(2, 1, 8, 8, 2, DataProvider::createWithCopyOfBytes("\x00\xff", 2));
    Canvas m(2, 1);
    m.ctx->setRGBFillColor(0, 1, 0, 1);
    m.ctx->drawImage(Rect(0, 0, 2, 1), *mask);
    // A mask has no colour of its own: sample 0 takes the current fill colour, and sample 255
    // leaves the canvas untouched.
    EXPECT_EQ(m.at(0, 0), 0xFF00FF00u);
    EXPECT_EQ(m.at(1, 0), 0u);
}

TEST(GraphicsContext, PatternsTileFromTheirCell)
{
    // A 4 × 4 cell whose lower-left quarter is red, repeated every 4 units.
    auto pattern = Pattern::create(
        Rect(0, 0, 4, 4), transformIdentity(), 4, 4, PatternTiling::ConstantSpacing, true, [](GraphicsContext& cell) {
            cell.setRGBFillColor(1, 0, 0, 1);
            cell.fillRect(Rect(0, 0, 2, 2));
        });
    // The cell sets its own colour, so the only component passed along with the pattern is an
    // alpha.
    double alpha[] = { 1 };
    Canvas c(8, 8);
    c.ctx->setFillPattern(pattern, alpha);
    c.ctx->fillRect(Rect(0, 0, 8, 8));
    EXPECT_EQ(c.at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(c.at(4, 4), 0xFFFF0000u);
    EXPECT_EQ(c.at(3, 3), 0u);
    // The cell repeats every 4 units, so x = 6 falls at 2 within its tile, just past the red
    // quarter, which covers 0 and 1.
    EXPECT_EQ(c.at(6, 1), 0u);
}

TEST(GraphicsContext, StateStackAndCurrentPath)
{
    Canvas c(10, 10);
    c.ctx->setLineWidth(3);
    c.ctx->saveGState();
    c.ctx->setLineWidth(7);
    c.ctx->scaleCTM(2, 2);
    c.ctx->restoreGState();
    c.ctx->restoreGState(); // unbalanced: ignored
    EXPECT_EQ(c.ctx->lineWidth(), 3);
    EXPECT_TRUE(transformIsIdentity(c.ctx->getCTM()));

    // The text matrix is not part of the graphics state, as in the original.
    c.ctx->saveGState();
    c.ctx->setTextPosition({ 4, 5 });
    c.ctx->restoreGState();
    EXPECT_EQ(c.ctx->getTextPosition(), (Point { 4, 5 }));

    c.ctx->scaleCTM(2, 2);
    c.ctx->addRect(Rect(1, 1, 2, 2));
    // The box is reported in current user space. At scale 2 the rectangle occupies (2, 2) to (6,
    // 6) on the device but still reads as origin 1, width 2.
    Rect box = c.ctx->getPathBoundingBox();
    EXPECT_EQ(box.origin.x, 1);
    EXPECT_EQ(box.size.width, 2);
    EXPECT_TRUE(c.ctx->pathContainsPoint({ 2, 2 }, PathDrawingMode::Fill));
    c.ctx->scaleCTM(0.5, 0.5);
    // The path was stored in device space: in the new user space it is twice as large.
    EXPECT_EQ(c.ctx->copyPath()->boundingBox().size.width, 4);
    // Clipping uses up the current path, so it is empty afterwards. The clip keeps the device
    // area, and with the CTM back at identity its box starts at 2 and is 4 wide.
    c.ctx->clip();
    EXPECT_TRUE(c.ctx->isPathEmpty());
    Rect clip = c.ctx->getClipBoundingBox();
    EXPECT_EQ(clip.origin.x, 2);
    EXPECT_EQ(clip.size.width, 4);
}

TEST(GraphicsContext, PDFContextWritesADocument)
{
    // mkstemp() writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char path[] = "/tmp/quor-graphics-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the reserved name is needed, because the PDF context opens the file by its path.
    close(fd);
    {
        Rect box(0, 0, 200, 100);
        Dictionary info { { PDFContextKey::Title, Value("Test") } };
        auto pdf = PDFContext::createWithFile(path, &box, &info);
        ASSERT_TRUE(pdf);
        pdf->setRGBFillColor(1, 0, 0, 1);
        pdf->fillRect(Rect(0, 0, 10, 10)); // outside a page: nothing
        pdf->beginPage();
        EXPECT_TRUE(pdf->isPageOpen());
        pdf->setRGBFillColor(1, 0, 0, 1);
        pdf->fillRect(Rect(10, 10, 50, 50));
        pdf->setAlpha(0.5);
        pdf->beginTransparencyLayer();
        pdf->fillEllipseInRect(Rect(40, 20, 60, 60));
        pdf->endTransparencyLayer();
        pdf->endPage();
        Rect second(0, 0, 100, 100);
        // This page gets its own box and is never ended explicitly. close() has to finish it, and
        // the page count of 2 below checks that it was included.
        pdf->beginPage(&second);
        pdf->strokeRect(Rect(10, 10, 80, 80));
        pdf->close();
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the checks, so a failing ASSERT below does not leave the temporary file
    // behind.
    unlink(path);
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 4), "%PDF");
    EXPECT_NE(bytes.find("/Count 2"), std::string::npos);

    std::vector<uint8_t> buffer;
    {
        // No media box is given, and neither endPage() nor close() is called: leaving the scope
        // must complete the document. The buffer is declared outside so that it outlives the
        // consumer writing to it.
        auto pdf = PDFContext::createWithConsumer(DataConsumer::createWithBuffer(&buffer), nullptr);
        pdf->beginPage();
        pdf->fillRect(Rect(0, 0, 1, 1));
    }
    // Stops the test if there are too few bytes, since begin() + 4 below would otherwise run past
    // the end of the buffer.
    ASSERT_GT(buffer.size(), 4u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "%PDF");
}
