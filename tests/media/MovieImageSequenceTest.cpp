// Movies made of pictures with their durations, and the movie helpers over media items and data:
// the movies are read back with our own reader and decoded with GStreamer.
#include "deckcore/media/KXMovie+KXExtensions.h"
#include "deckcore/media/KXMovieFromImageSequenceTool.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/media/Movie.h"
#include "platform/media/MovieInfo.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

using plat::fourCharCode;
using testsupport::TemporaryFolder;

namespace {

// An opaque image of one colour, width × height pixels.
plat::Ref<plat::PlatformImage> filled(uint8_t r, uint8_t g, uint8_t b, int width = 8, int height = 6)
{
    auto bitmap = plat::BitmapImageRep::create(width, height, 8, 4, true, false, plat::DeviceRGBColorSpace);
    for (int i = 0; i < width * height; ++i) {
        uint8_t* p = bitmap->bitmapData() + i * 4;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    }
    auto image = plat::PlatformImage::create({ double(width), double(height) });
    image->addRepresentation(bitmap);
    return image;
}

std::string pathOf(const KXMovie& movie) { return KXPathOfFileURL(movie.url()); }

// Each frame in order: its time and the B, G, R, A of its middle pixel.
std::vector<std::pair<double, std::array<int, 4>>> frames(const std::string& path)
{
    std::vector<std::pair<double, std::array<int, 4>>> found;
    plat::Ref<plat::MovieFrameGrabber> grabber = plat::MovieFrameGrabber::open(path);
    if (!grabber) return found;
    while (plat::Ref<plat::MovieFrame> frame = grabber->nextFrame()) {
        const uint8_t* p
            = frame->bytes() + size_t(frame->height() / 2) * frame->bytesPerRow() + size_t(frame->width() / 2) * 4;
        found.push_back({ frame->time(), { p[0], p[1], p[2], p[3] } });
    }
    return found;
}

// The temporary folder is the test's own. The shared test movies are made (once a process)
// before it is set, so that they stay in the folder made for them.
class ImageSequence : public testing::Test {
protected:
    static std::string sourceMovie()
    {
        testsupport::MovieSpec spec;
        spec.tone = true;
        return testsupport::movie(spec);
    }

    void SetUp() override { previousSink_ = KXMovie::setDefaultAudioSink("fakesink"); }
    void TearDown() override { KXMovie::setDefaultAudioSink(previousSink_); }

    TemporaryFolder folder_ { "quor-sequence" };
    const std::string source_ = sourceMovie();
    testsupport::ScopedEnv tmpdir_ { "TMPDIR", folder_.path.c_str() };
    std::string previousSink_;
};

TEST_F(ImageSequence, EachPictureShowsForItsDuration)
{
    // The third picture has no entry in the time list: it takes the frame length.
    plat::Ref<KXMovie> movie = KXMovieWithImageSequenceTimeSequence(
        { filled(255, 0, 0), filled(0, 255, 0), filled(0, 0, 255) }, { 60, 1200 });
    ASSERT_TRUE(movie);
    const std::string path = pathOf(*movie);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder_.path);
    const plat::MovieInfo* info = movie->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->timeScale, 600u);
    EXPECT_EQ(info->duration, 60 + 1200 + 30);
    ASSERT_EQ(info->tracks.size(), 1u);
    EXPECT_EQ(plat::fourCharCodeString(info->tracks[0].sampleDescriptions.at(0).dataFormat), "png ");
    EXPECT_EQ(info->tracks[0].sampleTimes, (std::vector<int64_t> { 0, 60, 1260 }));
    // Pictures smaller than the muxer takes are drawn enlarged.
    EXPECT_EQ(movie->naturalSize(), plat::Size(16, 16));
    EXPECT_EQ(KXMovieMaxVideoFrameCount(*movie), 3u);

    const std::vector<std::pair<double, std::array<int, 4>>> expected {
        { 0.0, { 0, 0, 255, 255 } },
        { 0.1, { 0, 255, 0, 255 } },
        { 2.1, { 255, 0, 0, 255 } },
    };
    EXPECT_EQ(frames(path), expected);
    // Inside the long second picture, the grabber and the playing movie show that picture.
    auto middle = [](const plat::MovieFrame* frame) {
        const uint8_t* p
            = frame->bytes() + size_t(frame->height() / 2) * frame->bytesPerRow() + size_t(frame->width() / 2) * 4;
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };
    plat::Ref<plat::MovieFrameGrabber> grabber = plat::MovieFrameGrabber::open(path);
    ASSERT_TRUE(grabber);
    for (double t : { 0.05, 1.0, 2.05 }) {
        SCOPED_TRACE(t);
        plat::Ref<plat::MovieFrame> frame = grabber->frameAt(t);
        ASSERT_TRUE(frame);
        EXPECT_EQ(middle(frame.get()), t < 0.1 ? expected[0].second : expected[1].second);
        movie->setCurrentTime(t);
        ASSERT_TRUE(movie->player() && movie->player()->currentFrame());
        EXPECT_EQ(middle(movie->player()->currentFrame().get()), t < 0.1 ? expected[0].second : expected[1].second);
    }
    // The file lives as long as the movie that reads it.
    movie = nullptr;
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ImageSequence, AnEmptyListMakesAnEmptyMovie)
{
    plat::Ref<KXMovie> movie = KXMovieWithImageSequenceFrameLength({}, 30);
    ASSERT_TRUE(movie);
    ASSERT_TRUE(movie->info());
    EXPECT_TRUE(movie->info()->isQuickTimeFile);
    EXPECT_TRUE(movie->info()->tracks.empty());
    EXPECT_EQ(movie->duration(), 0);
    EXPECT_FALSE(movie->hasVideo());
}

TEST_F(ImageSequence, ToolMakesItsMovieOncePerSequence)
{
    auto tool = plat::make<KXMovieFromImageSequenceTool>();
    EXPECT_EQ(tool->frameLength(), 30);
    EXPECT_FALSE(tool->movie()); // no sequence, no movie
    EXPECT_FALSE(tool->movieData());

    KXMovieFromImageSequenceTool::Images images { filled(10, 20, 30), filled(40, 50, 60) };
    tool->setImageSequence(images);
    tool->setTimeSequence(std::vector<int64_t> { 90 });
    EXPECT_EQ(tool->timeValueForFrame(0), 90);
    EXPECT_EQ(tool->timeValueForFrame(1), 30);
    KXMovie* first = tool->movie();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->info()->duration, 120);
    std::optional<plat::Data> data = tool->movieData();
    ASSERT_TRUE(data);
    EXPECT_EQ(
        std::vector<uint8_t>(data->span().begin(), data->span().end()), testsupport::readFileBytes(pathOf(*first)));

    // The same sequence keeps what was made; another one drops it.
    tool->setImageSequence(images);
    EXPECT_EQ(tool->movie(), first);
    tool->setTimeSequence(std::vector<int64_t> { 600 });
    EXPECT_FALSE(tool->data());
    KXMovie* second = tool->movie();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->info()->duration, 630);
}

TEST_F(ImageSequence, TemporaryFilesAreNewAndDistinct)
{
    auto tool = plat::make<KXMovieFromImageSequenceTool>();
    int16_t status = -1;
    const std::string a = tool->newTemporaryMovieFile(&status);
    EXPECT_EQ(status, 0);
    const std::string b = tool->newTemporaryMovieFile(&status);
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::filesystem::exists(a)); // made at once, not merely named
    EXPECT_EQ(std::filesystem::path(a).extension(), ".mov");
    std::filesystem::remove(a);
    std::filesystem::remove(b);

    // A temporary folder that cannot be written to gives no file and status -1.
    testsupport::ScopedEnv missing("TMPDIR", (folder_.path / "missing").c_str());
    EXPECT_TRUE(tool->newTemporaryMovieFile(&status).empty());
    EXPECT_EQ(status, -1);
}

class DelegateSupplying : public KXMovieFromImageSequenceToolDelegate {
public:
    std::optional<std::string> movieFromImageSequenceToolNewTemporaryFile(
        KXMovieFromImageSequenceTool*, int16_t* status) override
    {
        *status = 0;
        return file;
    }
    std::optional<plat::Data> movieFromImageSequenceToolMovieDataForMovie(
        KXMovieFromImageSequenceTool*, KXMovie*) override
    {
        return plat::Data(std::string_view("movie"));
    }
    std::string file;
};

TEST_F(ImageSequence, DelegateSuppliesTheFileAndTheData)
{
    DelegateSupplying delegate;
    delegate.file = (folder_.path / "given.mov").string();
    auto tool = plat::make<KXMovieFromImageSequenceTool>();
    tool->setDelegate(&delegate);
    tool->setImageSequence(KXMovieFromImageSequenceTool::Images { filled(1, 2, 3) });
    ASSERT_TRUE(tool->movie());
    EXPECT_EQ(pathOf(*tool->movie()), delegate.file);
    std::optional<plat::Data> data = tool->movieData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 5u);
    tool = nullptr;
    EXPECT_TRUE(std::filesystem::exists(delegate.file)); // the delegate's file stays
}

// MARK: Movies of media items and data

class MovieExtensions : public ImageSequence { };

TEST_F(MovieExtensions, OpensFromURLsMediaAndData)
{
    const std::string source = source_;
    plat::Error error;
    const std::string text = (folder_.path / "notes.mov").string();
    testsupport::writeFileBytes(text, testsupport::Bytes { 'n', 'o' });
    EXPECT_FALSE(KXMovieWithQuorURL(KXFileURLWithPath(text), true, &error));
    EXPECT_EQ(error.code, 20516);
    EXPECT_NE(error.description().find("notes.mov"), std::string::npos);
    EXPECT_TRUE(KXMovieWithQuorURL(source, false));

    error = {};
    EXPECT_FALSE(KXMovieWithQuorMedia(nullptr, &error));
    EXPECT_EQ(error.code, 20516);

    const testsupport::Bytes bytes = testsupport::readFileBytes(source);
    plat::Ref<KXMovie> fromData = KXMovieWithQuorData(plat::Data(bytes.data(), bytes.size()), "mov");
    ASSERT_TRUE(fromData);
    EXPECT_TRUE(fromData->hasVideo() && fromData->hasSound());
    // The movie keeps the item, so its file, while it lives; then the file goes.
    const std::string written = pathOf(*fromData);
    EXPECT_TRUE(std::filesystem::exists(written));
    std::optional<plat::Data> again = KXMovieQuorDataRepresentation(fromData.get());
    ASSERT_TRUE(again);
    EXPECT_EQ(std::vector<uint8_t>(again->span().begin(), again->span().end()), bytes);
    fromData = nullptr;
    EXPECT_FALSE(std::filesystem::exists(written));
}

TEST_F(MovieExtensions, FilteringKeepsTheTracksOfOneType)
{
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(source_);
    ASSERT_TRUE(movie);
    EXPECT_EQ(KXMovieMaxVideoFrameCount(*movie), 10u);
    struct Case {
        const char* type;
        bool video, sound;
    };
    for (const Case& c : { Case { "soun", false, true }, Case { "vide", true, false } }) {
        SCOPED_TRACE(c.type);
        plat::Ref<KXMovie> filtered
            = KXMovieFilteredByMediaType(movie.get(), fourCharCode(*reinterpret_cast<const char(*)[5]>(c.type)));
        ASSERT_TRUE(filtered);
        EXPECT_EQ(filtered->hasVideo(), c.video);
        EXPECT_EQ(filtered->hasSound(), c.sound);
        EXPECT_EQ(filtered->totalTrackCount(), 1u);
        const std::string path = pathOf(*filtered);
        filtered = nullptr;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(KXMovieFilteredByMediaType(movie.get(), fourCharCode("text")));
    // The movie's own file is unchanged.
    EXPECT_EQ(movie->totalTrackCount(), 2u);
}

} // namespace
