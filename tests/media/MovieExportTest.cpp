// What a movie object hands the tablet and web exports: sprite sheets of its frames, its first
// frame as the object shows it, and the movie converted for each target, with the user's cancel
// honoured during a conversion and between sheets.
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/movie/KXMovieExport.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/media/MovieInfo.h"
#include "tests/support/ExportContextDouble.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

QUOR_DEFINE_CLASS(testsupport::ExportContextDouble, "TestExportContextDouble",
    [](plat::Class& c) { c.adopt(KXExportContext::protocol()); })

using testsupport::ExportContextDouble;

namespace {

// A decoded picture: rows of 4 bytes a pixel, top row first.
struct Pixels {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> bytes;

    const uint8_t* at(int64_t x, int64_t y) const { return bytes.data() + (y * width + x) * 4; }
    // The part of the picture at (x, y) from its top left.
    Pixels crop(int64_t x, int64_t y, int64_t w, int64_t h) const
    {
        Pixels part { w, h, {} };
        for (int64_t row = 0; row < h; ++row)
            part.bytes.insert(part.bytes.end(), at(x, y + row), at(x, y + row) + w * 4);
        return part;
    }
    Pixels mirroredLeftRight() const
    {
        Pixels mirror = *this;
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x)
                std::memcpy(mirror.bytes.data() + (y * width + x) * 4, at(width - 1 - x, y), 4);
        return mirror;
    }
    Pixels mirroredTopBottom() const
    {
        Pixels mirror = *this;
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(mirror.bytes.data() + y * width * 4, at(0, height - 1 - y), size_t(width) * 4);
        return mirror;
    }
    bool operator==(const Pixels&) const = default;
};

Pixels decoded(const plat::Data& png)
{
    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::createWithData(png);
    if (!image || image->representations().empty()) return {};
    auto* rep = plat::objectCast<plat::BitmapImageRep>(image->representations().front().get());
    if (!rep || rep->samplesPerPixel() != 4 || rep->bitsPerSample() != 8) return {};
    Pixels pixels { rep->pixelsWide(), rep->pixelsHigh(), {} };
    for (int64_t y = 0; y < pixels.height; ++y) {
        const uint8_t* row = rep->bitmapData() + y * rep->bytesPerRow();
        pixels.bytes.insert(pixels.bytes.end(), row, row + pixels.width * 4);
    }
    return pixels;
}

std::string text(const plat::Value& sheet, const char* key)
{
    const plat::Value* value = sheet.asDictionary().find(key);
    return value && value->isString() ? value->asString() : std::string("(missing)");
}

plat::Ref<KXMovie> openMovie(const std::string& path)
{
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(path);
    EXPECT_TRUE(movie) << path;
    return movie;
}

KXMovieExportFrameStyle plainStyle(double width, double height)
{
    KXMovieExportFrameStyle style;
    style.movieRect = { { 0, 0 }, { width, height } };
    return style;
}

// 2 s of the moving ball at 320 × 240, 15 pictures a second: every frame of the sheets differs
// from the one before.
const std::string& twoSecondMovie()
{
    static const std::string path
        = testsupport::movie({ .width = 320, .height = 240, .seconds = 2, .framesPerSecond = 15 });
    return path;
}

} // namespace

TEST(MovieExportSheets, TwoSecondsAt320By240FillASheetOf25FramesAndOneOf6)
{
    plat::Ref<KXMovie> movie = openMovie(twoSecondMovie());
    ASSERT_TRUE(movie);
    auto context = plat::make<ExportContextDouble>();
    const KXMovieExportFrameStyle style = plainStyle(320, 240);

    plat::Array sheets = KXMoviePNGMaps(movie.get(), style, context.get());

    ASSERT_EQ(sheets.size(), 2u);
    const char* expected[2][4] = { { "1600.0", "1200.0", "0", "25" }, { "1600.0", "480.0", "25", "6" } };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text(sheets[i], "xSize"), expected[i][0]);
        EXPECT_EQ(text(sheets[i], "ySize"), expected[i][1]);
        EXPECT_EQ(text(sheets[i], "start"), expected[i][2]);
        EXPECT_EQ(text(sheets[i], "length"), expected[i][3]);
    }
    // Each sheet is a PNG item the export writes, under the name its description gives.
    ASSERT_EQ(context->media.size(), 2u);
    EXPECT_EQ(text(sheets[0], "src"),
        "Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(context->media[0].get()));
    EXPECT_EQ(text(sheets[1], "src"),
        "Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(context->media[1].get()));
    EXPECT_EQ(context->media[0]->mediaName().value_or(""), "frame");
    const Pixels first = decoded(*context->media[0]->mediaData());
    const Pixels second = decoded(*context->media[1]->mediaData());
    EXPECT_EQ(first.width, 1600);
    EXPECT_EQ(first.height, 1200);
    EXPECT_EQ(second.width, 1600);
    EXPECT_EQ(second.height, 480);

    // Frames fill rows left to right from the top: the top left cell is the first frame.
    const Pixels frame0 = decoded(KXMovieFirstFramePNG(movie.get(), style));
    ASSERT_EQ(frame0.width, 320);
    EXPECT_TRUE(first.crop(0, 0, 320, 240) == frame0);
    EXPECT_FALSE(first.crop(0, 240, 320, 240) == frame0); // frame 5 below it: the ball has moved
    EXPECT_FALSE(first.crop(320, 0, 320, 240) == frame0);
}

TEST(MovieExportSheets, ACancelEndsThemAfterTheSheetUnderWay)
{
    plat::Ref<KXMovie> movie = openMovie(twoSecondMovie());
    ASSERT_TRUE(movie);
    auto context = plat::make<ExportContextDouble>();
    // Asked once before the sheet, then before each frame: the 12th question comes before frame 10.
    context->cancelAtCheck = 12;

    plat::Array sheets = KXMoviePNGMaps(movie.get(), plainStyle(320, 240), context.get());

    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(text(sheets[0], "start"), "0");
    EXPECT_EQ(text(sheets[0], "length"), "10");
    EXPECT_EQ(text(sheets[0], "ySize"), "1200.0");
    EXPECT_EQ(context->media.size(), 1u);
}

TEST(MovieExportSheets, AFrameThatCannotBeTakenEndsThem)
{
    // A 1-s movie whose header claims 3 s: the frames past the pictures cannot be taken.
    testsupport::TemporaryFolder folder;
    const std::string source = testsupport::movie({ .width = 320, .height = 240, .seconds = 1, .framesPerSecond = 15 });
    testsupport::Bytes bytes = testsupport::readFileBytes(source);
    const int patched = testsupport::patchAtoms(bytes, "moov/mvhd", [](std::span<uint8_t> payload) {
        // Version 0: version and flags, two dates, the time scale, then the duration.
        const uint32_t scale = uint32_t(payload[12]) << 24 | uint32_t(payload[13]) << 16 | uint32_t(payload[14]) << 8
            | uint32_t(payload[15]);
        const uint32_t duration = scale * 3;
        for (int i = 0; i < 4; ++i) payload[16 + i] = uint8_t(duration >> (24 - 8 * i));
    });
    ASSERT_EQ(patched, 1);
    const std::filesystem::path path = std::filesystem::path(folder.path) / "long.mov";
    ASSERT_TRUE(testsupport::writeFileBytes(path, bytes));
    plat::Ref<KXMovie> movie = openMovie(path.string());
    ASSERT_TRUE(movie);
    ASSERT_NEAR(movie->duration(), 3, 0.01);
    auto context = plat::make<ExportContextDouble>();

    plat::Array sheets = KXMoviePNGMaps(movie.get(), plainStyle(320, 240), context.get());

    // 46 frames would need two sheets; the second second has no pictures, so the first sheet ends
    // at the last picture and no sheet follows.
    ASSERT_EQ(sheets.size(), 1u);
    const int length = std::stoi(text(sheets[0], "length"));
    EXPECT_GE(length, 14);
    EXPECT_LE(length, 16);
    EXPECT_EQ(text(sheets[0], "ySize"), "1200.0");
}

TEST(MovieExportFrames, TheFirstFrameIsDrawnAsTheObjectShowsIt)
{
    plat::Ref<KXMovie> movie = openMovie(twoSecondMovie());
    ASSERT_TRUE(movie);
    KXMovieExportFrameStyle style = plainStyle(320, 240);
    const Pixels plain = decoded(KXMovieFirstFramePNG(movie.get(), style));
    ASSERT_EQ(plain.width, 320);
    ASSERT_EQ(plain.height, 240);
    EXPECT_EQ(plain.at(0, 0)[3], 255);

    style.flippedHorizontally = true;
    EXPECT_TRUE(decoded(KXMovieFirstFramePNG(movie.get(), style)) == plain.mirroredLeftRight());
    style.flippedHorizontally = false;
    style.flippedVertically = true;
    EXPECT_TRUE(decoded(KXMovieFirstFramePNG(movie.get(), style)) == plain.mirroredTopBottom());

    // The key colour (the ball's black ground) goes; the crop applies with it.
    style.flippedVertically = false;
    style.keyColor = plat::Color::createSRGB(0, 0, 0, 1);
    style.hueTolerance = style.chromaTolerance = style.lightnessTolerance = 0.05;
    const Pixels keyed = decoded(KXMovieFirstFramePNG(movie.get(), style));
    ASSERT_EQ(keyed.width, 320);
    EXPECT_EQ(keyed.at(0, 0)[3], 0);
    EXPECT_EQ(keyed.at(319, 239)[3], 0);
}

TEST(MovieExportFrames, AMovieWithoutPicturesGivesABlankFirstFrameAndNoSheets)
{
    plat::Ref<KXMovie> sound = openMovie(testsupport::sound(testsupport::SoundFormat::WAV, 1));
    ASSERT_TRUE(sound);
    const Pixels blank = decoded(KXMovieFirstFramePNG(sound.get(), plainStyle(32, 24)));
    ASSERT_EQ(blank.width, 32);
    EXPECT_TRUE(std::all_of(blank.bytes.begin(), blank.bytes.end(), [](uint8_t b) { return b == 0; }));
    auto context = plat::make<ExportContextDouble>();
    EXPECT_TRUE(KXMoviePNGMaps(sound.get(), plainStyle(32, 24), context.get()).empty());
    EXPECT_TRUE(context->media.empty());
}

// MARK: - Converted movies

namespace {

const std::string& oneSecondMovie()
{
    static const std::string path
        = testsupport::movie({ .width = 160, .height = 120, .seconds = 1, .framesPerSecond = 10 });
    return path;
}

uint32_t majorBrand(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return 0;
    return uint32_t(bytes[8]) << 24 | uint32_t(bytes[9]) << 16 | uint32_t(bytes[10]) << 8 | uint32_t(bytes[11]);
}

} // namespace

TEST(MovieExportConversion, TheTabletMovieIsConvertedOnceAndKeptInTheContext)
{
    plat::Ref<KXMovie> movie = openMovie(oneSecondMovie());
    plat::Ref<KXNewMedia> media = KXNewMedia::initWithPathName(oneSecondMovie(), std::string("clip.mov"));
    ASSERT_TRUE(movie && media);
    auto context = plat::make<ExportContextDouble>();

    plat::Ref<KXNewMedia> converted = KXMovieMediaForTabletExport(movie.get(), media.get(), context.get());

    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->mediaName().value_or(""), "clip_iPad.mov");
    const std::optional<std::string> file = converted->fullPathToMediaFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(majorBrand(testsupport::readFileBytes(*file)), plat::fourCharCode("M4V "));
    EXPECT_EQ(context->convertedMediaForKey(media->mediaUID()->stringValue()), converted.get());
    // Asked again (another card showing the same movie), the kept item comes back unconverted.
    EXPECT_EQ(KXMovieMediaForTabletExport(movie.get(), media.get(), context.get()).get(), converted.get());

    // Its file goes with the item.
    const std::string path = *file;
    context->converted.clear();
    converted = nullptr;
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(MovieExportConversion, ACancelledTabletExportConvertsNothing)
{
    plat::Ref<KXMovie> movie = openMovie(oneSecondMovie());
    plat::Ref<KXNewMedia> media = KXNewMedia::initWithPathName(oneSecondMovie(), std::string("clip.mov"));
    auto context = plat::make<ExportContextDouble>();
    context->cancelled = true;
    EXPECT_FALSE(KXMovieMediaForTabletExport(movie.get(), media.get(), context.get()));
    EXPECT_TRUE(context->converted.empty());
}

TEST(MovieExportConversion, TheWebMovieIsEncodedForItsFlavour)
{
    plat::Ref<KXMovie> movie = openMovie(oneSecondMovie());
    ASSERT_TRUE(movie);
    const struct {
        bool book;
        const char* type;
        uint32_t brand;
    } cases[] = { { false, "m4v", plat::fourCharCode("M4VP") }, { true, "mp4", plat::fourCharCode("M4VH") } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto context = plat::make<ExportContextDouble>();
        plat::Ref<KXNewMedia> video
            = KXMovieConvertedMediaForHTML5Export(movie.get(), { 160, 120 }, c.book, context.get());
        ASSERT_TRUE(video);
        EXPECT_EQ(video->mediaName().value_or(""), "video");
        EXPECT_EQ(video->mediaType(), c.type);
        EXPECT_EQ(majorBrand(video->mediaData()->span()), c.brand);
    }
}

TEST(MovieExportConversion, ACancelledWebConversionGivesNoMovie)
{
    // The conversion's progress procedure reports a cancel to the helper as success; the export
    // must still not take what was written for its video. (Cancelled as the conversion opens: a
    // pipeline torn down in full flow now and then leaves a buffer of GStreamer's parser behind.)
    plat::Ref<KXMovie> movie = openMovie(oneSecondMovie());
    ASSERT_TRUE(movie);
    auto context = plat::make<ExportContextDouble>();
    context->cancelAtCheck = 1;
    EXPECT_FALSE(KXMovieConvertedMediaForHTML5Export(movie.get(), { 160, 120 }, false, context.get()));
    EXPECT_GE(context->checks, 1);
}
