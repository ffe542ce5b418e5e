/*
 * Draws into bitmap contexts laid over raw memory or pixel buffers and reads the result back as
 * bytes, pixel words or mask coverage. Drawing coordinates start at the lower left while rows in
 * memory run from the top, so expected positions are flipped vertically. Ownership is tested by
 * dropping a reference and then looking at release callbacks, retain counts and lock counts. Data
 * providers, consumers, PDF output and stroke cache keys are covered the same way, by bytes and
 * counts. The last test changes TMPDIR and the open handler, both shared by the whole process, and
 * puts them back.
 */
#include "basekit/graphics/CFETemporaryFileURL.h"
#include "basekit/graphics/CGEBitmapCache.h"
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEDataProvider.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/graphics/OSESystemVersion.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace plat;

namespace {

constexpr uint32_t kBGRA = CVEFourCharCode("BGRA");
constexpr uint32_t kOpaqueRed = 0xFFFF0000u; // premultiplied host-order ARGB word

Ref<ColorSpace> rgb() { return ColorSpace::deviceRGB(); }

// Callers pass rectangles on whole pixels, so no edge is partly covered and the pixels can be
// compared exactly.
void fillRed(GraphicsContext* context, const Rect& r)
{
    context->setRGBFillColor(1, 0, 0, 1);
    context->fillRect(r);
}

// A BGRA buffer whose alpha attachment is `alphaInfo` (none when 2).
Ref<CVEPixelBuffer> bgraBuffer(size_t width, size_t height, int alphaInfo)
{
    // The 2 is a marker for leaving the attachment off and is never stored.
    auto buffer = CVEPixelBuffer::create(width, height, kBGRA);
    if (alphaInfo != 2) buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, alphaInfo);
    return buffer;
}

// Its address is handed over as the callback's info pointer, so a record has to outlive the
// context that may still write to it.
struct ReleaseRecord {
    int calls = 0;
    void* data = nullptr;
};

void recordRelease(void* info, void* data)
{
    auto* r = static_cast<ReleaseRecord*>(info);
    ++r->calls;
    r->data = data;
}

} // namespace

TEST(BitmapContext, NumberOfComponentsCountsAlpha)
{
    // A skipped byte takes up room but is no component: NativeOpaque gives 3, where the same
    // colour space with alpha gives 4.
    struct Case {
        const char* what;
        Ref<ColorSpace> space;
        uint32_t info;
        size_t components;
    };
    const Case cases[] = {
        { "RGB, alpha premultiplied first", rgb(), BitmapInfo::Native, 4 },
        { "RGB, first byte skipped", rgb(), BitmapInfo::NativeOpaque, 3 },
        { "RGBA, big-endian", rgb(), uint32_t(ImageAlphaInfo::PremultipliedLast), 4 },
        { "gray", ColorSpace::deviceGray(), 0, 1 },
        { "alpha only", nullptr, uint32_t(ImageAlphaInfo::Only), 1 },
    };
    for (const Case& c : cases) {
        // With null data and a row length of 0 the context allocates its own memory and picks the
        // row length itself.
        auto context = CGEBitmapContextCreate(nullptr, 4, 2, 8, 0, c.space.get(), c.info);
        ASSERT_TRUE(context) << c.what;
        EXPECT_EQ(CGEBitmapContextGetNumberOfComponents(context.get()), c.components) << c.what;
    }
    EXPECT_EQ(CGEBitmapContextGetNumberOfComponents(nullptr), 0u);
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    // A PDF context has no bitmap behind it, so it answers like null: no components, and no
    // description either.
    auto pdf = CGEPDFContextCreateWithCFData(bytes, nullptr, nullptr);
    EXPECT_EQ(CGEBitmapContextGetNumberOfComponents(pdf.get()), 0u);
    EXPECT_FALSE(CGEBitmapContextCopyDescription(pdf.get()));
}

TEST(BitmapContext, DescriptionListsTheLayout)
{
    auto context = CGEBitmapContextCreate(nullptr, 8, 4, 8, 0, rgb().get(), BitmapInfo::Native);
    auto text = CGEBitmapContextCopyDescription(context.get());
    ASSERT_TRUE(text);
    // The figures follow from the layout: 4 components of 8 bits make 32 bits per pixel, and 8
    // pixels of 4 bytes make 32 bytes per row.
    std::string expected = "width = 8, height = 4, bits per component = 8, number of components = 4, bits per pixel = "
                           "32, bytes per row = 32, color space = "
        + rgb()->description() + ", bitmap info = " + std::to_string(BitmapInfo::Native) + ">";
    // The address differs from run to run, so the start is matched by a pattern and the fixed
    // remainder is searched for as plain text. As the dot does not match a line break, the
    // description must also be a single line.
    EXPECT_TRUE(std::regex_match(*text, std::regex("<CGContextRef 0x[0-9a-f]+: .*"))) << *text;
    EXPECT_NE(text->find(expected), std::string::npos) << *text;
    auto mask = CGEBitmapContextCreate(nullptr, 3, 3, 8, 0, nullptr, uint32_t(ImageAlphaInfo::Only));
    EXPECT_NE(CGEBitmapContextCopyDescription(mask.get())->find("color space = (null)"), std::string::npos);
}

TEST(BitmapContext, ReleaseCallbackRunsOnceWhenTheMemoryIsLetGo)
{
    // Caller memory: released with the context.
    std::vector<uint8_t> memory(16 * 4);
    ReleaseRecord record;
    auto context = CGEBitmapContextCreateWithData(
        memory.data(), 4, 4, 8, 16, rgb().get(), BitmapInfo::Native, recordRelease, &record);
    ASSERT_TRUE(context);
    fillRed(context.get(), Rect(0, 0, 1, 1));
    uint32_t pixel;
    std::memcpy(&pixel, memory.data() + 3 * 16, 4); // device (0, 0) is the first pixel of the last row
    EXPECT_EQ(pixel, kOpaqueRed);
    // The memory is still in use while the context lives; dropping the only reference, on the next
    // line, has to run the callback at once.
    EXPECT_EQ(record.calls, 0);
    context = nullptr;
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.data, memory.data());

    // Memory the context allocates is handed to the callback too.
    ReleaseRecord own;
    auto owning
        = CGEBitmapContextCreateWithData(nullptr, 4, 4, 8, 0, rgb().get(), BitmapInfo::Native, recordRelease, &own);
    ASSERT_TRUE(owning);
    // Noted while the context is alive, and afterwards only compared, never read through.
    void* data = owning->data();
    owning = nullptr;
    EXPECT_EQ(own.calls, 1);
    EXPECT_EQ(own.data, data);
}

// The callback runs exactly once even when no context comes back, so a caller has handed over its
// memory either way and must not free it a second time after a null result.
TEST(BitmapContext, BadLayoutsAnswerNullAndGiveTheMemoryBack)
{
    std::vector<uint8_t> memory(64);
    struct Case {
        const char* what;
        size_t width, height, bitsPerComponent, bytesPerRow;
        Ref<ColorSpace> space;
        uint32_t info;
    };
    // Four pixels of 4 bytes need 16 bytes per row, so 15 is one short. size_t(-4) turns into a
    // huge unsigned width, and SIZE_MAX / 2 times 4 rows no longer fits in size_t; both need a
    // check before the sizes are multiplied.
    const Case cases[] = {
        { "zero width", 0, 4, 8, 16, rgb(), BitmapInfo::Native },
        { "zero height", 4, 0, 8, 16, rgb(), BitmapInfo::Native },
        { "negative width", size_t(-4), 4, 8, 16, rgb(), BitmapInfo::Native },
        { "rows too short", 4, 4, 8, 15, rgb(), BitmapInfo::Native },
        { "absurd row length", 4, 4, 8, size_t(1) << 40, rgb(), BitmapInfo::Native },
        { "rows times height overflow", 4, 4, 8, SIZE_MAX / 2, rgb(), BitmapInfo::Native },
        { "no colour space", 4, 4, 8, 16, nullptr, BitmapInfo::Native },
        { "straight alpha", 4, 4, 8, 16, rgb(), BitmapInfo::ByteOrder32Little | uint32_t(ImageAlphaInfo::First) },
        { "CMYK", 4, 4, 8, 16, ColorSpace::deviceCMYK(), uint32_t(ImageAlphaInfo::None) },
    };
    for (const Case& c : cases) {
        // A new record for each row, so that every refusal is counted from zero.
        ReleaseRecord record;
        EXPECT_FALSE(CGEBitmapContextCreateWithData(memory.data(), c.width, c.height, c.bitsPerComponent, c.bytesPerRow,
            c.space.get(), c.info, recordRelease, &record))
            << c.what;
        EXPECT_EQ(record.calls, 1) << c.what;
    }
}

TEST(BitmapContext, ImageNoCopyShowsLaterDrawingAndOutlivesTheContext)
{
    auto context = CGEBitmapContextCreate(nullptr, 3, 2, 8, 0, rgb().get(), BitmapInfo::Native);
    auto image = CGEBitmapContextCreateImageNoCopy(context.get(), nullptr, true, RenderingIntent::Default);
    ASSERT_TRUE(image);
    // The picture is 3 wide, so index 3 is the first pixel of the second row. Reading it while
    // still clear shows that the red seen later came from drawing done after the image was made.
    EXPECT_EQ(image->copyPremultipliedPixels()[3], 0u);
    fillRed(context.get(), Rect(0, 0, 1, 1));
    // The image is read after the context is gone, so it must keep the pixel memory alive itself.
    context = nullptr;
    // Image rows run top-down: device (0, 0) is the first pixel of the second row.
    std::vector<uint32_t> pixels = image->copyPremultipliedPixels();
    EXPECT_EQ(pixels[3], kOpaqueRed);
    EXPECT_EQ(pixels[0], 0u);

    // A context in a converted layout keeps its memory up to date as well.
    std::vector<uint8_t> rgba(2 * 8);
    // The caller's memory holds the bytes R, G, B, A here, not the host-order words used above, so
    // drawing has to be converted on its way there.
    auto bigEndian
        = CGEBitmapContextCreate(rgba.data(), 2, 2, 8, 8, rgb().get(), uint32_t(ImageAlphaInfo::PremultipliedLast));
    auto bigImage = CGEBitmapContextCreateImageNoCopy(bigEndian.get(), nullptr, true, RenderingIntent::Default);
    fillRed(bigEndian.get(), Rect(1, 1, 1, 1));
    // Device (1, 1) in a bitmap 2 high is the second pixel of the top row, so it lies in bytes 4
    // to 7 and has index 1 in the image.
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 4, rgba.begin() + 8), (std::vector<uint8_t> { 255, 0, 0, 255 }));
    EXPECT_EQ(bigImage->copyPremultipliedPixels()[1], kOpaqueRed);
}

TEST(BitmapContext, MasksNeedAlphaAsTheFirstByte)
{
    struct Case {
        const char* what;
        Ref<ColorSpace> space;
        size_t bitsPerComponent;
        uint32_t info;
        bool mask;
    };
    // What counts is where alpha lies in memory, not its place in the word: alpha-first words
    // stored little-endian give B, G, R, A and are refused, while alpha-last words stored
    // little-endian give A, B, G, R and pass. Gray has no alpha and is still accepted.
    const Case cases[] = {
        { "ARGB, big-endian words", rgb(), 8, BitmapInfo::ByteOrder32Big | 2, true },
        { "ARGB, default order", rgb(), 8, 2, true },
        { "RGBA in little-endian words (bytes A B G R)", rgb(), 8, BitmapInfo::ByteOrder32Little | 1, true },
        { "BGRA (alpha last in memory)", rgb(), 8, BitmapInfo::ByteOrder32Little | 2, false },
        { "RGBA big-endian", rgb(), 8, 1, false },
        { "RGB skipping the first byte", rgb(), 8, BitmapInfo::ByteOrder32Big | 6, false },
        { "16-bit little-endian RGB", rgb(), 5, BitmapInfo::ByteOrder16Little | 6, false },
        { "gray", ColorSpace::deviceGray(), 8, 0, true },
        { "alpha only", nullptr, 8, 7, true },
    };
    for (const Case& c : cases) {
        auto context = CGEBitmapContextCreate(nullptr, 2, 2, c.bitsPerComponent, 0, c.space.get(), c.info);
        ASSERT_TRUE(context) << c.what;
        auto mask = CGEBitmapContextCreateImageMaskNoCopy(context.get(), nullptr, true);
        EXPECT_EQ(bool(mask), c.mask) << c.what;
        if (mask) {
            EXPECT_TRUE(mask->isMask());
        }
    }
    // The mask reads the alpha: where the context is opaque the mask does not paint.
    auto context = CGEBitmapContextCreate(nullptr, 2, 1, 8, 0, rgb().get(), 2);
    // Only the left pixel is painted, so its alpha is 255 and its coverage 0; the untouched right
    // pixel has alpha 0 and coverage 255.
    fillRed(context.get(), Rect(0, 0, 1, 1));
    auto mask = CGEBitmapContextCreateImageMaskNoCopy(context.get(), nullptr, true);
    EXPECT_EQ(mask->copyCoverage(), (std::vector<uint8_t> { 0, 255 }));
    // Images need a colour space.
    auto alphaOnly = CGEBitmapContextCreate(nullptr, 2, 2, 8, 0, nullptr, 7);
    EXPECT_FALSE(CGEBitmapContextCreateImageNoCopy(alphaOnly.get(), nullptr, true, RenderingIntent::Default));
}

TEST(BitmapContext, PixelBufferContextsDrawIntoTheBufferAndHoldItLocked)
{
    auto buffer = bgraBuffer(4, 3, 1);
    // Counts are compared with this starting value, so the test does not depend on how many
    // references a new buffer has.
    uint32_t retains = buffer->retainCount();
    auto context = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0);
    ASSERT_TRUE(context);
    // 0x2000 stands for 32-bit little-endian words and the 2 for premultiplied alpha first, which
    // in memory is B, G, R, A.
    EXPECT_EQ(context->bitmapInfo(), 0x2002u);
    EXPECT_EQ(buffer->lockCount(), 1u);
    EXPECT_EQ(buffer->retainCount(), retains + 1);
    fillRed(context.get(), Rect(3, 2, 1, 1)); // the top-right pixel: first row in memory
    // The fourth pixel of a row starts at 3 × 4 = 12 bytes. Opaque red in B, G, R, A order is 0,
    // 0, 255, 255.
    const uint8_t* p = static_cast<const uint8_t*>(buffer->baseAddress()) + 12;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t> { 0, 0, 255, 255 }));
    context = nullptr;
    // Ending the context must undo both the lock and the retain; a leftover lock would still be
    // counted here.
    EXPECT_EQ(buffer->lockCount(), 0u);
    EXPECT_EQ(buffer->retainCount(), retains);

    // No alpha: the alpha byte is skipped.
    auto opaque = bgraBuffer(2, 2, -1);
    auto opaqueContext = CGEBitmapContextCreateWithPixelBuffer(opaque.get(), 0);
    ASSERT_TRUE(opaqueContext);
    // Same byte order as above, but with 6 in place of 2: the alpha byte is there and is ignored.
    EXPECT_EQ(opaqueContext->bitmapInfo(), 0x2006u);
}

TEST(BitmapContext, PixelBufferContextFailuresLeaveTheBufferAsItWas)
{
    CVEPixelBuffer::Plane planes[] = { { 8, 8, 8 }, { 4, 4, 8 } };
    auto planar = CVEPixelBuffer::createPlanar(8, 8, CVEFourCharCode("420v"), planes);
    // Straight alpha, planar, white-is-zero gray without a space, a format no context takes,
    // a lock flag the buffer does not know, and a size the drawing layer refuses after every
    // table said yes.
    std::vector<uint8_t> wide(40000 * 4);
    struct Case {
        const char* what;
        Ref<CVEPixelBuffer> buffer;
        uint64_t flags;
    };
    // The rows depend on their order: the too-wide buffer is fetched again below by its index, 5.
    const Case cases[] = {
        { "straight alpha", bgraBuffer(4, 4, 2), 0 },
        { "planar", planar, 0 },
        { "inverted gray", CVEPixelBuffer::create(4, 4, 40), 0 },
        { "24-bit RGB", CVEPixelBuffer::create(4, 4, 24), 0 },
        { "unknown lock flag", bgraBuffer(4, 4, 1), 4 },
        { "too wide", CVEPixelBuffer::createWithBytes(40000, 1, kBGRA, wide.data(), wide.size()), 0 },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.buffer) << c.what;
        // The other rows get a premultiplied attachment, so that each is refused for the reason it
        // names and not for missing alpha information. The std::string makes this a comparison of
        // text and not of pointers.
        c.buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, c.what == std::string("straight alpha") ? 0 : 1);
        uint32_t retains = c.buffer->retainCount();
        EXPECT_FALSE(CGEBitmapContextCreateWithPixelBuffer(c.buffer.get(), c.flags)) << c.what;
        // A context that fails after locking has to unlock again, and the retain count must not
        // have grown either.
        EXPECT_EQ(c.buffer->lockCount(), 0u) << c.what;
        EXPECT_EQ(c.buffer->retainCount(), retains) << c.what;
    }
    // The locked form leaves the caller's lock in place on failure.
    auto tooWide = cases[5].buffer;
    // The caller takes this lock itself, so it is also the one to release it; a count of 0 after
    // the failure would mean the function had given away a lock it did not own.
    ASSERT_TRUE(tooWide->lockBaseAddress(0));
    EXPECT_FALSE(CGEBitmapContextCreateWithLockedPixelBuffer(tooWide.get(), 0));
    EXPECT_EQ(tooWide->lockCount(), 1u);
    tooWide->unlockBaseAddress(0);
    // With its own gray space, white-is-zero gray draws like any gray.
    auto gray = CVEPixelBuffer::create(4, 4, 40);
    gray->setColorSpace(ColorSpace::deviceGray());
    // The same format was refused in the table above; the attached colour space is the only
    // difference.
    EXPECT_TRUE(CGEBitmapContextCreateWithPixelBuffer(gray.get(), 0));
}

TEST(BitmapContext, SixteenBitPixelBuffersKeepTheirByteOrder)
{
    // Red in 5-bit RGB is 0x7C00 (the top bit is not used): little-endian for 'L555', big-endian
    // for 16.
    for (auto [type, little] : { std::pair<uint32_t, bool> { CVEFourCharCode("L555"), true }, { 16, false } }) {
        auto buffer = CVEPixelBuffer::create(2, 1, type);
        auto context = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0);
        ASSERT_TRUE(context) << type;
        fillRed(context.get(), Rect(0, 0, 1, 1));
        const uint8_t* p = static_cast<const uint8_t*>(buffer->baseAddress());
        // The two bytes are put together by hand, so the check does not depend on the byte order
        // of the host.
        uint16_t value = little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
        // Five bits of full red, shifted up by 10, give 0x7C00. The mask leaves the unused top bit
        // out, so either value of it passes.
        EXPECT_EQ(value & 0x7FFF, 0x7C00) << type;
        // Ends the context, and with it its lock, before the buffer is read back as an image.
        context = nullptr;
        auto image = CGEImageCreateWithPixelBuffer(
            buffer.get(), CVEPixelBuffer::LockReadOnly, nullptr, true, RenderingIntent::Default);
        ASSERT_TRUE(image) << type;
        EXPECT_EQ(image->copyPremultipliedPixels()[0], kOpaqueRed) << type;
    }
    // 16-bit gray is big-endian.
    auto gray = CVEPixelBuffer::create(2, 1, CVEFourCharCode("b16g"));
    auto grayContext = CGEBitmapContextCreateWithPixelBuffer(gray.get(), 0);
    ASSERT_TRUE(grayContext);
    grayContext->setGrayFillColor(0.5, 1);
    grayContext->fillRect(Rect(0, 0, 1, 1));
    const uint8_t* g = static_cast<const uint8_t*>(gray->baseAddress());
    // Half of 65535 is about 0x8000, so the high byte 0x80 must come first. The low byte is not
    // checked, which leaves room for differences in rounding.
    EXPECT_EQ(g[0], 0x80);
}

TEST(BitmapContext, PixelBufferImagesReadTheBufferInPlace)
{
    auto buffer = bgraBuffer(2, 1, 1);
    uint8_t* p = static_cast<uint8_t*>(buffer->baseAddress());
    // Bytes in B, G, R, A order, already premultiplied: blue 128 with alpha 128 reads as the word
    // 0x80000080.
    const uint8_t halfBlue[4] = { 128, 0, 0, 128 };
    std::memcpy(p, halfBlue, 4);
    uint32_t retains = buffer->retainCount();
    auto image = CGEImageCreateWithPixelBuffer(
        buffer.get(), CVEPixelBuffer::LockReadOnly, nullptr, true, RenderingIntent::Default);
    ASSERT_TRUE(image);
    EXPECT_EQ(buffer->retainCount(), retains + 1);
    EXPECT_EQ(image->copyPremultipliedPixels()[0], 0x80000080u);
    EXPECT_EQ(buffer->lockCount(), 0u); // locked only while read
    // Written later, read later: no copy was made.
    const uint8_t opaqueGreen[4] = { 0, 255, 0, 255 };
    // Four bytes on is the second pixel. The image was made before this write, so seeing green
    // means that it reads the live buffer.
    std::memcpy(p + 4, opaqueGreen, 4);
    EXPECT_EQ(image->copyPremultipliedPixels()[1], 0xFF00FF00u);
    image = nullptr;
    // The image holds one reference to the buffer for as long as it lives and gives it back here.
    EXPECT_EQ(buffer->retainCount(), retains);

    // Straight alpha (no attachment) is premultiplied when drawn.
    auto straight = bgraBuffer(1, 1, 2);
    // Full blue at alpha 128 premultiplies to 255 × 128 / 255 = 128, the same word as the half
    // blue above.
    std::memcpy(straight->baseAddress(), (const uint8_t[4]) { 255, 0, 0, 128 }, 4);
    auto straightImage = CGEImageCreateWithPixelBuffer(straight.get(), 1, nullptr, true, RenderingIntent::Default);
    EXPECT_EQ(straightImage->copyPremultipliedPixels()[0], 0x80000080u);

    // White-is-zero gray: 0 reads as white.
    auto inverted = CVEPixelBuffer::create(2, 1, 40);
    // Only the second pixel is written, so the test relies on a new buffer being zeroed: 0 must
    // read as white and 255 as black.
    static_cast<uint8_t*>(inverted->baseAddress())[1] = 255;
    auto grayImage = CGEImageCreateWithPixelBuffer(inverted.get(), 1, nullptr, true, RenderingIntent::Default);
    ASSERT_TRUE(grayImage);
    EXPECT_EQ(grayImage->copyPremultipliedPixels(), (std::vector<uint32_t> { 0xFFFFFFFFu, 0xFF000000u }));

    // Masks: not without alpha, and from the first byte of 'ABGR'.
    EXPECT_FALSE(CGEImageMaskCreateWithPixelBuffer(bgraBuffer(2, 2, -1).get(), 1, nullptr, true));
    // This buffer does have alpha, but B, G, R, A puts it last, and a mask needs it in the first
    // byte.
    EXPECT_FALSE(CGEImageMaskCreateWithPixelBuffer(bgraBuffer(2, 2, 1).get(), 1, nullptr, true));
    auto abgr = CVEPixelBuffer::create(2, 1, CVEFourCharCode("ABGR"));
    static_cast<uint8_t*>(abgr->baseAddress())[4] = 255; // the second pixel's alpha
    auto mask = CGEImageMaskCreateWithPixelBuffer(abgr.get(), 1, nullptr, true);
    ASSERT_TRUE(mask);
    // Coverage is the inverse of alpha, as with context masks: the first pixel has alpha 0 and
    // gives 255, the second has 255 and gives 0.
    EXPECT_EQ(mask->copyCoverage(), (std::vector<uint8_t> { 255, 0 }));

    // Planar buffers and formats no image takes.
    CVEPixelBuffer::Plane planes[] = { { 8, 8, 8 } };
    auto planar = CVEPixelBuffer::createPlanar(8, 8, CVEFourCharCode("420v"), planes);
    EXPECT_FALSE(CGEImageCreateWithPixelBuffer(planar.get(), 1, nullptr, true, RenderingIntent::Default));
    // This buffer is not planar; here it is the pixel format itself that is refused.
    EXPECT_FALSE(CGEImageCreateWithPixelBuffer(
        CVEPixelBuffer::create(4, 4, CVEFourCharCode("2vuy")).get(), 1, nullptr, true, RenderingIntent::Default));
    EXPECT_FALSE(CGEImageCreateWithPixelBuffer(nullptr, 1, nullptr, true, RenderingIntent::Default));
}

TEST(BitmapContext, PixelBufferProvidersLockWhileRead)
{
    auto buffer = bgraBuffer(4, 2, 1);
    auto provider = CGEDataProviderCreateWithPixelBuffer(buffer.get(), CVEPixelBuffer::LockReadOnly);
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->size(), buffer->bytesPerRow() * 2);
    {
        // The lock belongs to the access object, so the inner braces are needed: leaving them
        // destroys it, and the count must fall back to 0.
        auto access = provider->access();
        EXPECT_EQ(access.bytes(), buffer->baseAddress());
        EXPECT_EQ(buffer->lockCount(), 1u);
    }
    EXPECT_EQ(buffer->lockCount(), 0u);
    // A lock that fails hands out nothing (and unlocks nothing).
    auto refused = CGEDataProviderCreateWithPixelBuffer(buffer.get(), 8);
    EXPECT_FALSE(refused->access());
    EXPECT_EQ(buffer->lockCount(), 0u);
    EXPECT_FALSE(CGEDataProviderCreateWithPixelBuffer(nullptr, 0));
}

TEST(BitmapContext, ByteProvidersGiveTheBytesBack)
{
    // malloc'd bytes are freed by the provider (the leak checker sees it otherwise).
    void* bytes = std::malloc(32);
    auto provider = CGEDataProviderCreateWithBytes(bytes, 32);
    ASSERT_TRUE(provider);
    // The same address comes back, so the bytes were taken over and not copied.
    EXPECT_EQ(provider->access().bytes(), bytes);
    provider = nullptr;
    EXPECT_FALSE(CGEDataProviderCreateWithBytes(nullptr, 4));

    std::vector<uint8_t> storage(8);
    void* handedBack = nullptr;
    // The callback writes to a local by reference, so the provider has to be dropped while that
    // local still exists, as happens on the next line.
    auto cf = CGEDataProviderCreateWithCFBytes(storage.data(), storage.size(), [&](void* b) { handedBack = b; });
    cf = nullptr;
    EXPECT_EQ(handedBack, storage.data());
}

TEST(BitmapContext, ConsumerWritesFromItsOffsetAndCutsTheRest)
{
    const uint8_t five[5] = { 1, 2, 3, 4, 5 };
    // Shorter than the offset: zero-filled up to it, then written and cut after the write.
    auto shortData = std::make_shared<std::vector<uint8_t>>(10, 9);
    auto consumer = CGEDataConsumerCreateWithCFDataAndOffset(shortData, 20);
    ASSERT_TRUE(consumer);
    // The growth from 10 to 20 bytes happens when the consumer is made, before anything is
    // written; byte 15 lies in the filled gap.
    EXPECT_EQ(shortData->size(), 20u);
    EXPECT_EQ((*shortData)[15], 0);
    EXPECT_EQ(consumer->putBytes(five, 5), 5u);
    // The consumer is dropped before the final size is checked, so the test holds whether the cut
    // is made on writing or on release. Five bytes from offset 20 end at 25.
    consumer = nullptr;
    EXPECT_EQ(shortData->size(), 25u);
    EXPECT_EQ((*shortData)[24], 5);

    // Longer: overwritten in place, and what lies after the last write is cut off.
    auto longData = std::make_shared<std::vector<uint8_t>>(100, 9);
    consumer = CGEDataConsumerCreateWithCFDataAndOffset(longData, 10);
    EXPECT_EQ(consumer->putBytes(five, 5), 5u);
    consumer = nullptr;
    // From offset 10, five bytes end at 15, and the other 85 are cut. Byte 9 keeps its old value,
    // and byte 10 is the first one written.
    ASSERT_EQ(longData->size(), 15u);
    EXPECT_EQ((*longData)[9], 9);
    EXPECT_EQ((*longData)[10], 1);
    EXPECT_FALSE(CGEDataConsumerCreateWithCFDataAndOffset(nullptr, 0));
}

TEST(BitmapContext, PDFContextWritesIntoSharedBytes)
{
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    Rect box(0, 0, 100, 50);
    auto pdf = CGEPDFContextCreateWithCFData(bytes, &box, nullptr);
    ASSERT_TRUE(pdf);
    pdf->beginPage();
    fillRed(pdf.get(), Rect(10, 10, 20, 20));
    pdf->endPage();
    // The page is ended and the document closed before the bytes are read, so that the output is
    // complete. The test's own shared pointer keeps them alive after the context is gone.
    pdf->close();
    pdf = nullptr;
    // Fatal on purpose, since the next check builds a string from the first five bytes and needs
    // them to exist.
    ASSERT_GT(bytes->size(), 5u);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 5), "%PDF-");
    // A page box without width is refused, as is a missing byte store.
    Rect empty(0, 0, 0, 10);
    EXPECT_FALSE(CGEPDFContextCreateWithCFData(bytes, &empty, nullptr));
    EXPECT_FALSE(CGEPDFContextCreateWithCFData(nullptr, nullptr, nullptr));
}

TEST(BitmapContext, LineInfoKeysQuantiseStrokes)
{
    // The grid for the key: a width of 1 becomes 256 steps, and the 1.001 used further down gives
    // 256.256, which lands on the same step.
    const double unit = 1.0 / 256;
    Data key = CGEBitmapCacheCreateLineInfoKey(
        LineCap::Butt, LineJoin::Miter, nullptr, 0, unit, 1, 10, 0, AffineTransform {});
    ASSERT_EQ(key.size(), 32u);
    uint64_t words[4];
    std::memcpy(words, key.bytes(), 32);
    // The first two words are the stroke's width along each axis, in steps; they are equal because
    // the transform is the identity.
    EXPECT_EQ(words[0], 256u);
    EXPECT_EQ(words[1], 256u);
    EXPECT_EQ(words[2], 0u);
    // 10 = 0.625 × 2^4: cap and join 0, exponent 4, mantissa 0.625 × 2^49.
    EXPECT_EQ(words[3], uint64_t(4) << 49 | uint64_t(0.625 * double(uint64_t(1) << 49)));
    EXPECT_EQ(CGEBitmapCacheCopyLineInfoKeyDescription(key, unit),
        "width: {1.000, 1.000}, cap: butt, join: miter (10.000), dash: none");

    // Strokes closer than the unit share a key; the transform's columns scale the widths.
    EXPECT_EQ(CGEBitmapCacheCreateLineInfoKey(
                  LineCap::Butt, LineJoin::Miter, nullptr, 0, unit, 1.001, 10, 0, AffineTransform {}),
        key);
    const double dashes[] = { 2, 1 };
    // The transform scales by 2 and 3, so the width 1.5 becomes 3 and 4.5, the phase 0.5 becomes 1
    // and 1.5, and the dashes 2 and 1 become 4 and 6, then 2 and 3. The translation by 7 must
    // leave no mark.
    Data dashed = CGEBitmapCacheCreateLineInfoKey(
        LineCap::Round, LineJoin::Bevel, dashes, 2, unit, 1.5, 4, 0.5, AffineTransform { 2, 0, 0, 3, 7, 7 });
    // Dashing raises the fixed part from 32 to 48 bytes, and each length adds 16, so two lengths
    // give 80.
    EXPECT_EQ(dashed.size(), 48u + 16 * 2);
    EXPECT_EQ(CGEBitmapCacheCopyLineInfoKeyDescription(dashed, unit),
        "width: {3.000, 4.500}, cap: round, join: bevel, dash: {1.000, 1.500}->{4.000, 6.000}-{2.000, 3.000}");
    // One dash length is no dash pattern.
    EXPECT_EQ(
        CGEBitmapCacheCreateLineInfoKey(LineCap::Square, LineJoin::Round, dashes, 1, unit, 1, 10, 0, AffineTransform {})
            .size(),
        32u);
    // Neither an empty key nor one of 8 bytes can hold the four words that a key has at least, so
    // there is no description.
    EXPECT_FALSE(CGEBitmapCacheCopyLineInfoKeyDescription(Data(), unit));
    EXPECT_FALSE(CGEBitmapCacheCopyLineInfoKeyDescription(Data("garbage!", 8), unit));
}

TEST(BitmapContext, SystemVersionIsTheReleaseThePlatformReproduces)
{
    EXPECT_EQ(OSESystemVersionGetCurrent(), 0x0A060008u);
    // Asked again, the function must give the same answer.
    EXPECT_EQ(OSESystemVersionGetCurrent(), OSESystemVersionGetCurrent());
}

TEST(BitmapContext, DebugDisplaysWritePrivateFilesAndOpenThemThroughTheHandler)
{
    char folder[] = "/tmp/quor-bitmaps-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv; after that the old
    // pointer serves only to tell whether the variable was set.
    std::string saved = oldTmp ? oldTmp : "";
    setenv("TMPDIR", folder, 1);
    std::vector<std::string> opened;
    // Catches the paths, so no real application is opened. The handler refers to a local vector,
    // so the previous one must be back in place before this test returns.
    auto previous = CFESetOpenWithDefaultApplicationHandler([&](const std::string& path) { opened.push_back(path); });

    auto context = CGEBitmapContextCreate(nullptr, 3, 2, 8, 0, rgb().get(), BitmapInfo::Native);
    fillRed(context.get(), Rect(0, 0, 3, 1));
    auto image = CGEBitmapContextCreateImageNoCopy(context.get(), nullptr, true, RenderingIntent::Default);
    auto first = CGEImageWriteToTemporaryFile(image.get(), "CGImageRef", image.get());
    // Same image and same name as before: the two files must still get different paths, so neither
    // overwrites the other.
    auto second = CGEImageWriteToTemporaryFile(image.get(), "CGImageRef", image.get());
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // rfind with position 0 tests for a prefix only, so this shows that the file went to the
    // folder named by TMPDIR.
    EXPECT_EQ(first->rfind(std::string(folder) + "/", 0), 0u);
    struct stat info { };
    ASSERT_EQ(stat(first->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto decoded = Image::createWithFile(*first);
    ASSERT_TRUE(decoded);
    // The pixels must survive writing and decoding unchanged, so a lossy file format would fail
    // here.
    EXPECT_EQ(decoded->copyPremultipliedPixels(), image->copyPremultipliedPixels());

    // Masks are written as gray, white where they paint (where the context is transparent).
    auto argb = CGEBitmapContextCreate(nullptr, 3, 2, 8, 0, rgb().get(), BitmapInfo::ByteOrder32Big | 2);
    // Only the lower row is painted. Read from the top, the file therefore holds three white
    // pixels, where the context is clear, and then three black ones.
    fillRed(argb.get(), Rect(0, 0, 3, 1));
    auto mask = CGEBitmapContextCreateImageMaskNoCopy(argb.get(), nullptr, true);
    auto maskFile = CGEImageWriteToTemporaryFile(mask.get(), "mask", mask.get());
    ASSERT_TRUE(maskFile);
    auto maskShown = Image::createWithFile(*maskFile);
    ASSERT_TRUE(maskShown);
    EXPECT_EQ(maskShown->copyPremultipliedPixels(),
        (std::vector<uint32_t> { 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFF000000u }));

    // Of the three calls just the first has something to show; the null ones must return without
    // calling the handler, which leaves one path.
    CGEBitmapContextShow(context.get());
    CGEImageShow(nullptr);
    CGEBitmapContextShow(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("CGContextRef"), std::string::npos);

    CFESetOpenWithDefaultApplicationHandler(previous);
    // A variable that was not set before is removed and not set to an empty string, as the two can
    // mean different things to later code.
    if (oldTmp)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    for (const auto& path : { *first, *second, *maskFile, opened[0] }) unlink(path.c_str());
    // rmdir succeeds only on an empty folder, so this also shows that the four files removed above
    // were all that was written.
    EXPECT_EQ(rmdir(folder), 0);
}
