/*
 * Checks what ImageSource makes of encoded bytes: how many images it counts, the pixels it gives
 * for each index, the properties it reports and the input it refuses. Pictures are described as
 * GifPicture values, turned into bytes by writeGif and, for damaged input, altered at the offsets
 * that gifLayout finds. Composited GIF frames are compared with gdkPixbufFrames, which serves as
 * the reference, and other results with worked-out values or a second decoding. Images are asked
 * for in order, backwards and repeatedly, with caching on and off, because a GIF frame depends on
 * those before it while the answer for an index must not depend on earlier requests.
 */
#include "platform/graphics/ImageSource.h"

#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/GifWriter.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace plat;
using namespace quortest;

namespace {

// Eight colours, to match the modulo 8 in patterned(): every index it writes names an entry here,
// and a wrong index shows as a different colour.
const std::vector<uint32_t> kColors { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080, 0x102030 };

// Passing nullopt leaves the picture without a global table, so its frames have only their local
// tables, if they have one.
GifPicture pictureOf(int width, int height, std::optional<std::vector<uint32_t>> colors = kColors)
{
    GifPicture picture;
    picture.width = width, picture.height = height, picture.globalColors = std::move(colors);
    return picture;
}

// A frame whose indices run through the table, so that every pixel tells where it came from.
GifFrame patterned(int left, int top, int width, int height, int disposal, int transparent = -1)
{
    GifFrame frame = GifFrame::filled(width, height, 0, left, top);
    // The step of 3 shares no factor with 8, so any eight pixels in a row use all eight indices,
    // and the disposal shifts the start. Disposal 1 gives 1, 4, 7, 2, 5, 0, 3, 6 and then repeats.
    for (size_t i = 0; i < frame.indices.size(); ++i) frame.indices[i] = uint8_t((i * 3 + size_t(disposal)) % 8);
    frame.disposal = disposal;
    frame.transparentIndex = transparent;
    frame.delayHundredths = 10;
    return frame;
}

// Frames over one another with every disposal, transparency, a local table and interlacing.
GifPicture everyDisposal()
{
    GifPicture picture = pictureOf(24, 12);
    // The first frame covers the whole 24 × 12 screen, so later frames have pixels beneath them to
    // keep, clear or restore. A disposal shows only in the frame after it, which is why the order
    // of the frames matters.
    picture.frames.push_back(patterned(0, 0, 24, 12, 1));
    picture.frames.push_back(patterned(3, 2, 10, 6, 2, 0));
    picture.frames.push_back(patterned(8, 4, 12, 7, 3, 5));
    picture.frames.push_back(patterned(1, 1, 6, 9, 0, 2));
    // The local table shares no colour with kColors, so looking up this frame's indices in the
    // global table would change the pixels. Index 4 is transparent, so its local colour is not
    // drawn.
    GifFrame local = patterned(12, 0, 12, 12, 3, 4);
    local.localColors
        = std::vector<uint32_t> { 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777, 0x888888 };
    picture.frames.push_back(local);
    GifFrame interlaced = patterned(0, 3, 20, 9, 2, 7);
    // Nine rows are enough to use all four GIF interlace passes: the rows are stored in the order
    // 0, 8, 4, 2, 6, 1, 3, 5, 7.
    interlaced.interlaced = true;
    picture.frames.push_back(interlaced);
    picture.frames.push_back(patterned(5, 5, 4, 4, 1));
    // The last frame covers only 2 × 2 pixels, so nearly everything seen in it was left by the
    // frames before it.
    picture.frames.push_back(patterned(0, 0, 2, 2, 0));
    return picture;
}

std::vector<uint32_t> pixelsOf(const Ref<Image>& image)
{
    // A null image gives an empty list, so a comparison with real pixels fails as an ordinary
    // expectation instead of dereferencing null.
    return image ? image->copyPremultipliedPixels() : std::vector<uint32_t> {};
}

// A GIF made of `frames` copies of one image record (bytes copied, so any number is cheap).
Data repeatedFrames(int width, int height, size_t frames)
{
    GifPicture one = pictureOf(width, height);
    one.loops = false;
    // The image is one pixel whatever the screen size, so the record stays a few bytes long even
    // when the screen is 4096 × 4096.
    one.frames.push_back(GifFrame::filled(1, 1, 1));
    Data bytes = writeGif(one);
    GifLayout layout = gifLayout(bytes);
    // The record: from the end of the table (the control block) to the trailer.
    const size_t start = layout.globalTableEnd, end = layout.trailer;
    // What comes before the record, up to the end of the global table, is written once; only the
    // record is repeated.
    std::vector<uint8_t> out(bytes.bytes(), bytes.bytes() + start);
    out.reserve(start + (end - start) * frames + 1);
    for (size_t i = 0; i < frames; ++i) out.insert(out.end(), bytes.bytes() + start, bytes.bytes() + end);
    // The copied range stops before the trailer, so one is added after the last record; the
    // reserve above counts this byte.
    out.push_back(0x3B);
    return Data(std::move(out));
}

} // namespace

TEST(ImageSource, GIFFramesEqualGdkPixbufsCompositeInOrderAndOutOfOrder)
{
    AutoreleasePool pool;
    struct Case {
        const char* name;
        GifPicture picture;
        Data bytes = {}; // when not empty: the picture's bytes changed by hand
    };
    GifPicture pastCanvas = pictureOf(16, 10);
    pastCanvas.frames.push_back(patterned(0, 0, 16, 10, 1));
    // Of this 12 × 9 frame only 6 × 4 pixels lie on the 16 × 10 screen: 16 − 10 across and 10 − 6
    // down.
    pastCanvas.frames.push_back(patterned(10, 6, 12, 9, 2, 3)); // right and bottom parts off the screen
    pastCanvas.frames.push_back(patterned(4, 2, 5, 5, 3));
    pastCanvas.frames.push_back(patterned(20, 2, 4, 4, 3)); // wholly right of the screen
    pastCanvas.frames.push_back(patterned(1, 1, 3, 3, 1));
    GifPicture localOnly = pictureOf(8, 8, std::nullopt);
    for (int i = 0; i < 3; ++i) {
        // The three frames take disposals 1, 2 and 3 and transparent indices 0, 1 and 2, each one
        // pixel further right and down, so each disposal is tried without a global table.
        GifFrame frame = patterned(i, i, 6, 5, 1 + i, i);
        frame.localColors = std::vector<uint32_t>(kColors.rbegin(), kColors.rend());
        localOnly.frames.push_back(frame);
    }
    // Indices 5 and 6 of a table of two colours (codes of 3 bits where the table needs 1).
    GifPicture shortTable = pictureOf(2, 2, std::vector<uint32_t> { 0xFF0000, 0x00FF00 });
    shortTable.frames.push_back(GifFrame::filled(2, 2, 1));
    shortTable.frames.push_back(GifFrame::filled(2, 2, 0));
    // With a minimum code size of 3, clear is 8 and end is 9, so the second image's four pixels
    // become 5, 6, 1 and 0. Only 1 and 0 have colours in the table.
    const Data pastTable = withImageData(writeGif(shortTable), 1, 3, packLZWCodes({ 8, 5, 6, 1, 0, 9 }, 3));
    const Case cases[] = { { "every disposal", everyDisposal() }, { "rectangles past the screen", pastCanvas },
        { "local tables only", localOnly }, { "indices past the table", shortTable, pastTable } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Data bytes = c.bytes.empty() ? writeGif(c.picture) : c.bytes;
        ASSERT_FALSE(bytes.empty());
        const size_t n = c.picture.frames.size();
        // Two rounds: the reference loops, and our source composites again from the first image.
        std::vector<std::vector<uint32_t>> reference = gdkPixbufFrames(bytes, 2 * n);
        ASSERT_EQ(reference.size(), 2 * n);
        for (bool cache : { false, true }) {
            auto source = ImageSource::create(bytes, { .shouldCache = cache });
            ASSERT_TRUE(source);
            ASSERT_EQ(source->count(), n);
            for (size_t k = 0; k < 2 * n; ++k) {
                // For k from n on, the index wraps to the first image while the reference goes on
                // into its second loop, so nothing left from the last frame may show in the first.
                Ref<Image> image = source->createImageAtIndex(k % n);
                ASSERT_TRUE(image);
                EXPECT_EQ(image->width(), size_t(c.picture.width));
                EXPECT_EQ(image->bitmapInfo(), BitmapInfo::Native);
                EXPECT_EQ(pixelsOf(image), reference[k]) << "frame " << k % n;
            }
            // Backwards and skipping.
            for (size_t i : { n - 1, size_t(1), n - 1, size_t(0), n / 2 })
                EXPECT_EQ(pixelsOf(source->createImageAtIndex(i)), reference[i]) << "frame " << i;
            // Valid indices end at n − 1; asking for n gives a null image.
            EXPECT_FALSE(source->createImageAtIndex(n));
        }
    }
    // Indices past the table are opaque black, as gdk-pixbuf shows them.
    const std::vector<uint32_t> pastTablePixels = pixelsOf(ImageSource::create(pastTable)->createImageAtIndex(1));
    // The pixels 5, 6, 1, 0 in order: two outside the table, then green and red, as ARGB words
    // with full alpha.
    EXPECT_EQ(pastTablePixels, (std::vector<uint32_t> { 0xFF000000, 0xFF000000, 0xFF00FF00, 0xFFFF0000 }));
}

TEST(ImageSource, PropertiesGiveTheScreenSizeAndTheStoredDelay)
{
    GifPicture picture = pictureOf(30, 20);
    for (int delay : { 0, 10, 3, 250 }) {
        picture.frames.push_back(GifFrame::filled(2, 2, 1));
        picture.frames.back().delayHundredths = delay;
    }
    picture.frames.push_back(GifFrame::filled(2, 2, 1));
    picture.frames.back().controlBlock = false;
    auto source = ImageSource::create(writeGif(picture));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), ImageFileType::GIF);
    ASSERT_EQ(source->count(), 5u);
    // Stored hundredths divided by 100 give seconds: 3 becomes 0.03 and 250 becomes 2.5. A stored
    // 0 is reported as 0, not raised to a minimum. The fifth frame has no delay and is checked
    // apart.
    const double delays[] = { 0, 0.1, 0.03, 2.5 };
    for (size_t i = 0; i < 4; ++i) {
        Value properties = source->propertiesAtIndex(i);
        // Every frame is 2 × 2, so 30 × 20 can only come from the screen.
        EXPECT_EQ(properties[ImageSource::PixelWidthKey].asInt(), 30);
        EXPECT_EQ(properties[ImageSource::PixelHeightKey].asInt(), 20);
        const Value& delay = properties[ImageSource::GIFDictionaryKey][ImageSource::GIFDelayTimeKey];
        ASSERT_TRUE(delay.isNumber()) << i;
        EXPECT_EQ(delay.asDouble(), delays[i]);
    }
    // No control block: the dictionary is there, the delay is not.
    EXPECT_TRUE(source->propertiesAtIndex(4)[ImageSource::GIFDictionaryKey].isDictionary());
    EXPECT_TRUE(source->propertiesAtIndex(4)[ImageSource::GIFDictionaryKey][ImageSource::GIFDelayTimeKey].isNull());
    EXPECT_TRUE(source->propertiesAtIndex(5).isNull());
}

TEST(ImageSource, OtherPicturesAreOneImageAndCachingKeepsWhatWasMade)
{
    AutoreleasePool pool;
    std::vector<uint8_t> rgba { 255, 0, 0, 255, 0, 0, 255, 128, 0, 255, 0, 0, 10, 20, 30, 255 };
    auto straight = Image::create(
        2, 2, 8, 32, 8, ColorSpace::sRGB(), uint32_t(ImageAlphaInfo::Last), DataProvider::createWithData(Data(rgba)));
    Data png = straight->encode(ImageFileType::PNG);
    for (bool cache : { false, true }) {
        auto source = ImageSource::create(png, { .shouldCache = cache });
        ASSERT_TRUE(source);
        EXPECT_EQ(source->type(), ImageFileType::PNG);
        EXPECT_EQ(source->count(), 1u);
        EXPECT_EQ(source->propertiesAtIndex(0)[ImageSource::PixelWidthKey].asInt(), 2);
        EXPECT_TRUE(source->propertiesAtIndex(0)[ImageSource::GIFDictionaryKey].isNull());
        Ref<Image> first = source->createImageAtIndex(0);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->bitmapInfo(), BitmapInfo::Native);
        EXPECT_EQ(pixelsOf(first), Image::createWithData(png)->copyPremultipliedPixels());
        // The first image is still held here, so a new one cannot reuse its address. The two
        // compare equal only when the source kept the image it made.
        EXPECT_EQ(source->createImageAtIndex(0) == first, cache);
        EXPECT_FALSE(source->createImageAtIndex(1));
    }
    auto gif = ImageSource::create(writeGif(everyDisposal()), { .shouldCache = true });
    Ref<Image> third = gif->createImageAtIndex(2);
    // Making image 5 composites past image 2; the image kept for index 2 must still be the one
    // handed out before.
    EXPECT_TRUE(gif->createImageAtIndex(5));
    EXPECT_EQ(gif->createImageAtIndex(2), third);
}

TEST(ImageSource, HostileGIFsGiveNoSourceOrTheCompleteImagesBeforeTheFault)
{
    AutoreleasePool pool;
    GifPicture two = pictureOf(20, 10);
    two.frames.push_back(patterned(0, 0, 20, 10, 1));
    two.frames.push_back(patterned(2, 2, 16, 6, 1));
    const Data good = writeGif(two);
    const GifLayout layout = gifLayout(good);
    // Stops the test here if the layout does not have two images, since images[1] is read next.
    ASSERT_EQ(layout.images.size(), 2u);
    const GifImageLayout& second = layout.images[1];

    // The image itself is one valid pixel, so only the screen's sides can decide whether a source
    // is made.
    auto screen = [](int width, int height) {
        GifPicture p = pictureOf(width, height);
        p.frames.push_back(GifFrame::filled(1, 1, 1));
        return writeGif(p);
    };
    // Min code size 2: clear is 4, end 5; 7 names no entry yet.
    const std::vector<uint8_t> pastClear = packLZWCodes({ 4, 7, 1, 5 }, 2);
    // Literals without a clear long past a full table (4096 codes at 12 bits).
    std::vector<uint16_t> literals { 4 };
    // 16 × 320 is 5120 literals, more than the 4096 codes of a full table and exactly the pixels
    // of the picture below. The four-colour table there matches literals 0 to 3.
    for (int i = 0; i < 16 * 320; ++i) literals.push_back(uint16_t(i % 4));
    literals.push_back(5);
    GifPicture wide = pictureOf(16, 320, std::vector<uint32_t>(kColors.begin(), kColors.begin() + 4));
    wide.frames.push_back(GifFrame::filled(16, 320, 0));
    GifPicture noTables = pictureOf(6, 4, std::nullopt);
    noTables.frames.push_back(GifFrame::filled(6, 4, 1));
    noTables.frames.push_back(GifFrame::filled(3, 2, 1));
    noTables.framesWithoutTables = { 0, 1 };

    struct Case {
        const char* name;
        Data bytes;
        size_t count; // 0: no source
    };
    // Damage in the first image leaves no source, while damage in the second keeps the first,
    // hence counts of 0 and 1. A missing trailer costs nothing. The million frames are refused
    // although each is tiny: 200 × 100 × 1,000,000 is 2 × 10^10 pixels, far past the 2^27 limit.
    const Case cases[] = {
        { "no picture", Data(std::string_view("GIF88a not at all")), 0 },
        { "cut in the header", truncatedGif(good, 9), 0 },
        { "cut in the colour table", truncatedGif(good, layout.globalTableEnd - 5), 0 },
        { "cut in the first image's data", truncatedGif(good, layout.images[0].dataStart + 6), 0 },
        { "cut in the second image's data", truncatedGif(good, second.dataStart + 6), 1 },
        { "cut before the trailer", truncatedGif(good, layout.trailer), 2 },
        { "first code past the clear code", withImageData(good, 1, 2, pastClear), 1 },
        { "code size above 8", withImageData(good, 0, 12, packLZWCodes({ 4096, 1 }, 12)), 0 },
        { "a full code table without a clear", withImageData(writeGif(wide), 0, 2, packLZWCodes(literals, 2)), 1 },
        { "screen side 0", screen(0, 10), 0 },
        { "screen side 65,535", screen(65535, 2), 0 },
        { "screen side 32,767", screen(32767, 1), 1 },
        { "a million frames on 200 × 100", repeatedFrames(200, 100, 1000000), 0 },
        { "more frames than allowed", repeatedFrames(1, 1, ImageSource::MaxFrames + 1), 0 },
        { "no colour table", writeGif(noTables), 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = ImageSource::create(c.bytes, { .shouldCache = false });
        ASSERT_EQ(bool(source), c.count > 0);
        if (!source) continue;
        EXPECT_EQ(source->count(), c.count);
        // Every image that is counted must also be obtainable, so a fault has to be found before
        // the count is given.
        for (size_t i = 0; i < source->count(); ++i) EXPECT_TRUE(source->createImageAtIndex(i));
    }

    // What was kept of a cut picture is what the whole one shows.
    auto whole = ImageSource::create(good);
    auto cut = ImageSource::create(truncatedGif(good, second.dataStart + 6));
    EXPECT_EQ(pixelsOf(cut->createImageAtIndex(0)), pixelsOf(whole->createImageAtIndex(0)));
    // Images without any table draw nothing.
    auto bare = ImageSource::create(writeGif(noTables));
    for (uint32_t pixel : pixelsOf(bare->createImageAtIndex(1))) ASSERT_EQ(pixel, 0u);
}

TEST(ImageSource, TheDecodedPixelBudgetCountsTheScreenForEveryImage)
{
    // 4096 × 4096 is 2^24 pixels: eight images reach 2^27 exactly, nine go past it. The images
    // themselves are one pixel, so nothing large is decoded either way.
    EXPECT_EQ(uint64_t(4096) * 4096 * 8, Image::MaxDecodedPixels);
    auto eight = ImageSource::create(repeatedFrames(4096, 4096, 8));
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->count(), 8u);
    EXPECT_FALSE(ImageSource::create(repeatedFrames(4096, 4096, 9)));
    // An image rectangle larger than the screen counts its own pixels.
    GifPicture large = pictureOf(2, 2);
    large.frames.push_back(GifFrame::filled(2, 2, 1));
    Data bytes = writeGif(large);
    std::vector<uint8_t> patched(bytes.bytes(), bytes.bytes() + bytes.size());
    const size_t at = gifLayout(bytes).images[0].descriptor;
    // The descriptor holds width at bytes 5 and 6 and height at 7 and 8, low byte first. 65,535²
    // is about 4.29 × 10^9, past 2^27, though the screen is only 2 × 2.
    patched[at + 5] = 0xFF, patched[at + 6] = 0xFF, patched[at + 7] = 0xFF, patched[at + 8] = 0xFF; // 65,535²
    EXPECT_FALSE(ImageSource::create(Data(std::move(patched))));
}
