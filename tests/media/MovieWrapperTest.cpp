// The movie wrapper over real files: the facts it answers, the checks before a file is taken,
// the play range and its ends, passes, volume and fades, scenes, and its frames drawn as
// GStreamer decodes them.

#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMoviePixelBufferRenderer.h"
#include "deckcore/media/KXMovieRenderer.h"
#include "deckcore/media/KXVolumeCurve.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/media/Movie.h"
#include "platform/media/MovieInfo.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using plat::fourCharCode;
using plat::Ref;
using testsupport::MovieDescription;
using testsupport::TrackDescription;

namespace {

// The movie's notifications, in order.
struct Posted {
    // Registers one observer for each name under the same key, this, with the movie as sender, so
    // that posts of another movie are not recorded. The callbacks hold this object's address, so a
    // Posted has to stay where it was built.
    explicit Posted(KXMovie* movie)
    {
        for (const char* name : { KXMovieDidStartNotification, KXMovieDidStopNotification, KXMovieDidEndNotification,
                 KXMovieDidPlayOnceNotification, KXMovieRateDidChangeNotification, KXMovieImageDidChangeNotification })
            plat::NotificationCenter::defaultCenter().addObserver(
                this, [this, name](const plat::Notification&) { names.push_back(name); }, name, movie);
    }
    // One removal by key ends the registrations of the whole list; a callback left behind would
    // write into a destroyed vector. The tests declare a Posted after its movie, so it is
    // destroyed before the test lets go of the movie.
    ~Posted() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    int count(const std::string& name) const { return int(std::count(names.begin(), names.end(), name)); }
    std::vector<std::string> names;
};

// Swaps the default audio sink for GStreamer's fakesink around each test, so that movies with
// sound play without an audio device. The setter answers the sink it replaces, which is what
// TearDown puts back.
class MovieWrapper : public testing::Test {
protected:
    void SetUp() override { previousSink_ = KXMovie::setDefaultAudioSink("fakesink"); }
    void TearDown() override
    {
        // The test body's own references are gone by now. This pass lets work still queued on the
        // main loop run before the earlier sink returns.
        EXPECT_TRUE(quortest::runMainPass());
        KXMovie::setDefaultAudioSink(previousSink_);
    }

    std::string write(const std::string& name, const MovieDescription& movie)
    {
        // Writing under a name already used in the test replaces that file. The table tests do so
        // for each case, so a case has to be opened before the next one is written.
        const std::string path = (folder_.path / name).string();
        EXPECT_TRUE(testsupport::writeFileBytes(path, testsupport::movieBytes(movie)));
        return path;
    }
    static Ref<KXMovie> open(const std::string& path)
    {
        // A failed open is recorded with the error's text but does not end the test: the null
        // reference goes back to the caller, which has to assert it before use.
        plat::Error error;
        Ref<KXMovie> movie = KXMovie::movieWithURL(path, &error);
        EXPECT_TRUE(movie) << path << ": " << error.description();
        return movie;
    }
    // A short PNG movie without sound (frames every 0.1 s).
    static std::string shortMovie(double seconds)
    {
        testsupport::MovieSpec spec;
        spec.seconds = seconds;
        return testsupport::movie(spec);
    }

    testsupport::TemporaryFolder folder_ { "quor-movies" };
    std::string previousSink_;
};

// MARK: - The headline movie

TEST_F(MovieWrapper, TheHeadlineMovieAnswersItsFactsAndDrawsItsFramesAsGStreamerDecodesThem)
{
    Ref<KXMovie> movie = open(testsupport::headlineMovie());
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->hasVideo());
    EXPECT_TRUE(movie->hasSound());
    EXPECT_FALSE(movie->isSound());
    EXPECT_EQ(movie->originalSize(), (plat::Size { 640, 480 }));
    EXPECT_NEAR(movie->duration(), 4, 0.01);
    // Four frames over four seconds: 4 / 4 = 1.
    EXPECT_EQ(movie->framesPerSecond(), 1);
    EXPECT_EQ(movie->numberOfFramesForMediaType(fourCharCode("vide")), 4);
    // The index counts within the listed media types, so 0 asks for the first video track even in
    // a movie that also has sound.
    const uint32_t video[] = { fourCharCode("vide") };
    EXPECT_EQ(KXMovie::mediaSampleDataFormatForTrack(movie->trackAtIndex(0, video, 1), 0), fourCharCode("png "));
    EXPECT_TRUE(movie->isOpaque());
    EXPECT_TRUE(movie->isMovieSelfContained());
    EXPECT_TRUE(movie->checkExistingForCodecs());
    EXPECT_TRUE(KXMovie::canPlayMovieAsVideo(*movie));

    // At one second, the frame drawn by the pixel-buffer renderer is GStreamer's own decode (the
    // OpenGL renderer's drawing of it is checked with that renderer).
    movie->setCurrentTime(1);
    EXPECT_NEAR(movie->currentTime(), 1, 1e-6);
    // The renderer is built on the movie's own player, so it draws the frame at the time set
    // above; the grabber below opens the file separately and gives an independent decode.
    auto renderer = KXMoviePixelBufferRenderer::create(plat::Ref<plat::Movie>(movie->player()), nullptr, true);
    ASSERT_TRUE(renderer);
    auto grabber = plat::MovieFrameGrabber::open(testsupport::headlineMovie());
    ASSERT_TRUE(grabber);
    Ref<plat::MovieFrame> decoded = grabber->frameAt(1);
    ASSERT_TRUE(decoded);
    // No buffer and a row length of 0 leave both to the context. Rows may therefore be padded, and
    // the comparisons below step by bytesPerRow() instead of width * 4.
    auto bitmap = [](int width, int height) {
        return plat::BitmapContext::create(
            nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    };
    auto whole = bitmap(640, 480);
    {
        // The renderer takes no context argument and draws into the current one, so the bitmap has
        // to be current for the call; the braces end that before the pixels are read.
        plat::CurrentGraphicsContextScope scope(whole.get());
        renderer->drawCurrentFrameInRect({ 0, 0, 640, 480 }, { 0, 0, 1, 1 });
    }
    int different = 0;
    for (int y = 0; y < 480; ++y) {
        const auto* drawn = static_cast<const uint8_t*>(whole->data()) + size_t(y) * whole->bytesPerRow();
        const uint8_t* expected = decoded->bytes() + size_t(y) * decoded->bytesPerRow();
        // Only the 640 * 4 = 2560 bytes of pixels are compared, not any padding after them.
        // Differing rows are counted, so a bad frame gives one failure with a number instead of
        // 480.
        if (std::memcmp(drawn, expected, 640 * 4) != 0) ++different;
    }
    EXPECT_EQ(different, 0) << "rows that differ";

    // The right half into 100 × 100: what Cairo draws of the decoded frame scaled so.
    auto decodedImage = plat::Image::create(640, 480, 8, 32, decoded->bytesPerRow(), plat::ColorSpace::deviceRGB(),
        plat::BitmapInfo::Native,
        plat::DataProvider::createWithCopyOfBytes(decoded->bytes(), decoded->bytesPerRow() * 480));
    ASSERT_TRUE(decodedImage);
    auto half = bitmap(100, 100);
    {
        plat::CurrentGraphicsContextScope scope(half.get());
        // The second rectangle selects the part of the frame in fractions of its size: x from 0.5,
        // width 0.5 is pixels 320 to 640, at full height.
        renderer->drawCurrentFrameInRect({ 0, 0, 100, 100 }, { 0.5, 0, 0.5, 1 });
    }
    auto reference = bitmap(100, 100);
    reference->clipToRect({ 0, 0, 100, 100 });
    // The whole frame is drawn 200 wide starting at -100, so its left half falls outside the
    // bitmap and its right half covers x 0 to 100, the same scaling as the renderer's call.
    reference->drawImage({ -100, 0, 200, 100 }, *decodedImage);
    // Keeps the largest difference of any single channel byte; 400 is 100 pixels of 4 bytes. Two
    // scaled drawings may round differently, so up to 2 steps of 255 pass, while the unscaled
    // frame above had to match exactly.
    int worst = 0;
    for (int y = 0; y < 100; ++y)
        for (int i = 0; i < 400; ++i)
            worst = std::max(worst,
                std::abs(int(static_cast<const uint8_t*>(half->data())[size_t(y) * half->bytesPerRow() + size_t(i)])
                    - int(static_cast<const uint8_t*>(
                        reference->data())[size_t(y) * reference->bytesPerRow() + size_t(i)])));
    EXPECT_LE(worst, 2);
}

TEST_F(MovieWrapper, PlayedWithFadesTheVolumeFollowsTheCurveAndTheMovieEndsAfterItsLength)
{
    Ref<KXMovie> movie = open(testsupport::headlineMovie());
    ASSERT_TRUE(movie);
    Posted posted(movie.get());
    movie->setSoundFadeInTime(1);
    movie->setSoundFadeOutTime(1);
    struct Sample {
        double time, volume;
    };
    std::vector<Sample> samples;
    const auto started = std::chrono::steady_clock::now();
    movie->play();
    // The start is posted inside play(), before the main loop runs, and nothing else may be posted
    // ahead of it.
    EXPECT_EQ(posted.names.front(), KXMovieDidStartNotification);
    // The first function ends the wait, the second takes a sample of time and volume while
    // waiting. Sampling stops with playing, so the volume restored after the end does not enter
    // the curve check.
    ASSERT_TRUE(quortest::runMainWatching([&] { return posted.count(KXMovieDidEndNotification) > 0; },
        [&] {
            if (movie->isPlaying()) samples.push_back({ movie->currentTime(), movie->volume() });
        }));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    // The movie lasts 4 s; 0.1 s is allowed for the clocks, and there is no upper bound because a
    // busy machine may take longer.
    EXPECT_GE(elapsed.count(), 3.9);
    EXPECT_EQ(posted.count(KXMovieDidEndNotification), 1);
    // In up, full, out down. The fade timer sets the level of the movie's time at its tick; a
    // busy machine delays ticks, so a volume is checked where it changed: the tick that set it came
    // between the two looks, and the level it set lies, to its 1/256, between the levels then.
    auto level = [](double t) { return std::clamp(std::min(t, 4 - t), 0.0, 1.0); };
    // With too few samples the loop below would prove little, so the test ends here instead of
    // passing on them.
    ASSERT_GT(samples.size(), 50u);
    int far = 0, changes = 0;
    double loudest = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        loudest = std::max(loudest, samples[i].volume);
        if (samples[i].volume == samples[i - 1].volume) continue;
        ++changes;
        const double from = samples[i - 1].time, to = samples[i].time;
        double low = std::min(level(from), level(to)), high = std::max(level(from), level(to));
        // The two ends alone can miss the peak between them. With looks at 0.9 s and 3.1 s both
        // levels are 0.9, though the volume reached 1 in between; the corners at 1 s and 3 s raise
        // the upper bound to 1.
        for (double corner : { 1.0, 3.0 })
            if (from <= corner && corner <= to) high = std::max(high, level(corner));
        if (samples[i].volume < low - 1.0 / 256 || samples[i].volume > high + 1.0 / 256) ++far;
    }
    // Guards the check itself: a volume that stayed constant would skip every comparison and leave
    // far at 0.
    EXPECT_GT(changes, 10);
    EXPECT_GT(loudest, 0.9);
    EXPECT_EQ(far, 0) << "samples off the curve of " << samples.size();
    // After the movie the volume is the one it started from.
    EXPECT_FLOAT_EQ(movie->volume(), 1);
}

// MARK: - Facts of written files

TEST_F(MovieWrapper, FactsOfTracksFormatsAndTheRecordedVolume)
{
    // The recorded volume counts in 1/256, so the default 256 is full volume. 300 would be about
    // 1.17 and is cut to 1, and -20 is cut to 0.
    auto movieOf = [](std::vector<TrackDescription> tracks, int16_t volume = 256) {
        MovieDescription movie;
        movie.tracks = std::move(tracks);
        movie.volume = volume;
        return movie;
    };
    // The last argument is the depth. It is the 32 that makes the movie count as not opaque in the
    // "depth 32" case.
    TrackDescription alpha = TrackDescription::video("png ", 64, 48, 4, 60, 32);
    // After the movie come the expected volume, MIDI, iPad and opaque answers. Several rows differ
    // from a neighbour in one point: AAC passes for the iPad at 44100 Hz but not at 48000 Hz, and
    // one video track passes where two do not.
    const struct {
        const char* name;
        MovieDescription movie;
        float volume;
        bool midi, ipad, opaque;
    } cases[] = {
        { "volume 300", movieOf({ TrackDescription::video("avc1", 64, 48) }, 300), 1.0f, false, true, true },
        { "volume -20", movieOf({ TrackDescription::video("avc1", 64, 48) }, -20), 0.0f, false, true, true },
        { "one music track", movieOf({ TrackDescription::music() }), 1.0f, true, false, true },
        { "music and another sound track",
            movieOf({ TrackDescription::music(), TrackDescription::sound("twos", 22050, 1) }), 1.0f, false, false,
            true },
        { "two video tracks",
            movieOf({ TrackDescription::video("avc1", 64, 48), TrackDescription::video("avc1", 64, 48) }), 1.0f, false,
            false, true },
        { "AAC at 48000 Hz", movieOf({ TrackDescription::sound("mp4a", 48000, 2) }), 1.0f, false, false, true },
        { "AAC at 44100 Hz", movieOf({ TrackDescription::sound("mp4a", 44100, 2) }), 1.0f, false, true, true },
        { "no tracks", movieOf({}), 1.0f, false, true, true },
        { "depth 32", movieOf({ alpha }), 1.0f, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<KXMovie> movie = open(write("facts.mov", c.movie));
        ASSERT_TRUE(movie);
        EXPECT_FLOAT_EQ(movie->volume(), c.volume);
        EXPECT_EQ(movie->isMIDI(), c.midi);
        EXPECT_EQ(movie->isCompatibleWithIPad(), c.ipad);
        EXPECT_EQ(movie->isOpaque(), c.opaque);
    }
}

TEST_F(MovieWrapper, TheElectronicBookTakesMPEG4VideoBrandsAndSoundOnlyM4A)
{
    // Sound is in every file, so the flag alone decides between sound only and sound with video.
    // An empty compatible list leaves a box of 8 header bytes plus 4 for the brand and 4 for the
    // version, 16 in all.
    auto file = [](const char* major, std::vector<std::string> compatible, bool video) {
        MovieDescription movie;
        movie.fileType = testsupport::FileTypeDescription { major, 0, std::move(compatible) };
        movie.tracks.push_back(TrackDescription::sound("mp4a", 44100, 2));
        if (video) movie.tracks.push_back(TrackDescription::video("avc1", 64, 48));
        return movie;
    };
    // M4A as major brand is enough only without video. With video, one of the M4V brands has to
    // appear, as major or anywhere among the compatible ones; mp42 alone does not help.
    const struct {
        const char* name;
        MovieDescription movie;
        bool accepted;
    } cases[] = {
        { "M4A sound only", file("M4A ", { "M4A ", "mp42" }, false), true },
        { "M4A with video", file("M4A ", { "M4A ", "mp42" }, true), false },
        { "M4A with video and a later M4V", file("M4A ", { "mp42", "M4V " }, true), true },
        { "M4A with video and a later M4VH", file("M4A ", { "isom", "M4VH" }, true), true },
        { "M4A with video and a later M4VP", file("M4A ", { "M4VP" }, true), true },
        { "M4V major", file("M4V ", {}, true), true },
        { "a 16-byte box of another brand", file("qt  ", {}, false), false },
        { "another brand and no accepted one", file("isom", { "isom", "mp42" }, true), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<KXMovie> movie = open(write("book.mp4", c.movie));
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->isCompatibleWithIBooksAuthor(), c.accepted);
    }
}

TEST_F(MovieWrapper, AMissingCodecIsNamedWithTheMovieFile)
{
    MovieDescription description;
    description.tracks.push_back(TrackDescription::video("zzzz", 64, 48));
    const std::string path = write("Unknown Codec.mov", description);
    Ref<KXMovie> movie = open(path);
    // An unknown codec does not keep the movie from opening; only the codec check below reports
    // it.
    ASSERT_TRUE(movie);
    plat::Error error;
    EXPECT_FALSE(movie->checkExistingForCodecs(&error));
    EXPECT_EQ(error.domain, KXSpecificErrorDomain);
    EXPECT_EQ(error.code, 20514);
    const std::string text = error.description();
    EXPECT_NE(text.find("zzzz"), std::string::npos) << text;
    EXPECT_NE(text.find("Unknown Codec.mov"), std::string::npos) << text;
    // Sound: the other code.
    MovieDescription sound;
    sound.tracks.push_back(TrackDescription::sound("zzzz", 44100, 2));
    Ref<KXMovie> soundMovie = open(write("sound.mov", sound));
    ASSERT_TRUE(soundMovie);
    // Without a video track there is no video decompressor to miss, so this holds although the
    // sound codec is unknown. The full check still fails, with 20515 where video gave 20514.
    EXPECT_TRUE(soundMovie->existsVideoDecompressor());
    EXPECT_FALSE(soundMovie->checkExistingForCodecs(&error));
    EXPECT_EQ(error.code, 20515);
}

// MARK: - Playing

TEST_F(MovieWrapper, PlayingRestartsFromTheRangesOtherEndWhenStandingAtIt)
{
    Ref<KXMovie> movie = open(shortMovie(2));
    ASSERT_TRUE(movie);
    // The range is a start and a length, not an end: it runs from 0.5 s to 1.5 s. The time 1.45 is
    // thus 0.05 s before its end, near enough for play() to start over.
    movie->setPlayRange(KXMakeTimeRange(0.5, 1));
    movie->setCurrentTime(1.45);
    movie->play();
    EXPECT_NEAR(movie->currentTime(), 0.5, 0.1) << "within 0.1 s of the end: from the beginning";
    movie->stop();

    movie->setCurrentTime(0.55);
    // A negative rate starts playing backwards without a call of play(). Standing at 0.55, 0.05 s
    // after the range's start, the movie has to jump to 1.5 first or it would have almost nothing
    // to play.
    movie->setRate(-1);
    EXPECT_NEAR(movie->currentTime(), 1.5, 0.1) << "backwards at the start: from the end";
    movie->setRate(0);
    EXPECT_FALSE(movie->isPlaying());
}

TEST_F(MovieWrapper, ARangeIsCutToTheMovieAndNaNCountsAsZero)
{
    Ref<KXMovie> movie = open(shortMovie(2));
    ASSERT_TRUE(movie);
    // The start is cut to 0..2 first, then the length to what remains: 1.5 with length 5 leaves
    // 0.5, and 7 becomes 2 with length 0. A negative start moves to 0 and keeps its length, so
    // (-1, 1) gives (0, 1).
    const struct {
        const char* name;
        KXTimeRange given;
        double start, length;
    } cases[] = {
        { "inside", KXMakeTimeRange(0.5, 1), 0.5, 1 },
        { "negative start", KXMakeTimeRange(-1, 1), 0, 1 },
        { "past the end", KXMakeTimeRange(1.5, 5), 1.5, 0.5 },
        { "starting past the end", KXMakeTimeRange(7, 1), 2, 0 },
        { "NaN", KXMakeTimeRange(std::nan(""), std::nan("")), 0, 0 },
        { "huge", KXMakeTimeRange(1e300, 1e300), 2, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie->setPlayRange(c.given);
        EXPECT_NEAR(movie->playRange().location, c.start, 1e-3);
        EXPECT_NEAR(movie->playRange().length, c.length, 1e-3);
    }
    movie->setCurrentTime(std::nan(""));
    // Any comparison with NaN is false, so this also fails if the time itself became NaN.
    EXPECT_GE(movie->currentTime(), 0);
}

TEST_F(MovieWrapper, APlayCountOfThreeLoopsTwiceEndsOnceAndLoopsAgainAfterwards)
{
    Ref<KXMovie> movie = open(shortMovie(0.5));
    ASSERT_TRUE(movie);
    Posted posted(movie.get());
    // The count of 3 also turns looping on. The first two passes each post that they played once
    // and the third posts the end instead, hence 2 and 1 below.
    movie->setPlayCount(3);
    EXPECT_EQ(movie->loopMode(), KXMovie::Loop);
    movie->play();
    ASSERT_TRUE(quortest::runMainUntil([&] { return posted.count(KXMovieDidEndNotification) > 0; }));
    EXPECT_EQ(posted.count(KXMovieDidPlayOnceNotification), 2);
    EXPECT_EQ(posted.count(KXMovieDidEndNotification), 1);
    EXPECT_FALSE(movie->isPlaying());
    EXPECT_EQ(movie->loopMode(), KXMovie::Loop) << "looping is back for the next play";
}

TEST_F(MovieWrapper, AStopFadeOutThatMeetsTheRangesEndStopsAtOnce)
{
    Ref<KXMovie> movie = open(shortMovie(0.5));
    ASSERT_TRUE(movie);
    Posted posted(movie.get());
    // The fade of 1 s is longer than the whole movie of 0.5 s, so it could not finish within the
    // range. The end has to stop the movie directly, with one stop posted and no fade left
    // running.
    movie->setSoundFadeOutStopTime(1);
    movie->play();
    ASSERT_TRUE(quortest::runMainUntil([&] { return posted.count(KXMovieDidEndNotification) > 0; }));
    EXPECT_FALSE(movie->isPlaying()) << "no movie plays on for good";
    EXPECT_FALSE(movie->isFadingOut());
    EXPECT_EQ(posted.count(KXMovieDidStopNotification), 1);
}

TEST_F(MovieWrapper, VolumesAreKeptAsTheyAreRecordedAndFadesSpanTheRange)
{
    MovieDescription description;
    TrackDescription sound = TrackDescription::sound("twos", 600, 1, 0);
    // Ten samples of 600 units at 600 units per second make 10 s, the length that the fade times
    // below are worked out from.
    sound.sampleDurations.assign(10, 600);
    description.tracks.push_back(sound);
    Ref<KXMovie> movie = open(write("ten.mov", description));
    ASSERT_TRUE(movie);
    ASSERT_NEAR(movie->duration(), 10, 1e-3);
    movie->setVolume(2.0f);
    EXPECT_FLOAT_EQ(movie->volume(), 1.0f);
    movie->setVolume(-0.5f);
    EXPECT_FLOAT_EQ(movie->volume(), 0.0f);
    movie->setVolume(0.8f);

    movie->setSoundFadeInTime(2);
    movie->setSoundFadeOutTime(3);
    // Brings the curve up to date with the volume and both fade times, since the movie is not
    // played in this test.
    movie->updateFade();
    const KXVolumeCurve& curve = movie->volumeCurve();
    // Fading in takes 0 to 2 s, so 1 s is halfway to 0.8, which is 0.4. Fading out takes the last
    // 3 s, from 7 to 10, so 8.5 s is halfway down and again 0.4.
    const struct {
        double seconds, level;
    } expected[] = { { 0, 0 }, { 1, 0.4 }, { 2, 0.8 }, { 5, 0.8 }, { 7, 0.8 }, { 8.5, 0.4 }, { 10, 0 } };
    // The curve is asked in units of 1/600 s, so 8.5 s is 5100. The answer is a linear level
    // between 0 and the set volume, exact to one step of 1/256.
    for (const auto& e : expected)
        EXPECT_NEAR(curve.convertRawToDB(int32_t(std::lround(e.seconds * 600))), e.level, 1.0 / 256) << e.seconds;
}

TEST_F(MovieWrapper, RendererDeactivationsNest)
{
    Ref<KXMovie> movie = open(shortMovie(1));
    ASSERT_TRUE(movie);
    ASSERT_TRUE(movie->movieRenderer());
    // Deactivations are counted: after two of them the first activation still leaves the renderer
    // inactive, and the second brings it back.
    movie->deactivateMovieRenderer();
    movie->deactivateMovieRenderer();
    movie->activateMovieRenderer();
    EXPECT_FALSE(movie->isMovieRendererActive());
    movie->activateMovieRenderer();
    EXPECT_TRUE(movie->isMovieRendererActive());
    movie->activateMovieRenderer(); // one too many changes nothing
    EXPECT_TRUE(movie->isMovieRendererActive());
    // A sound shows nothing: no renderer, no frame.
    Ref<KXMovie> sound = open(testsupport::sound(testsupport::SoundFormat::WAV, 0.5));
    ASSERT_TRUE(sound);
    EXPECT_FALSE(sound->movieRenderer());
    EXPECT_FALSE(sound->currentFrameImage());
}

// MARK: - Scenes

TEST_F(MovieWrapper, ScenesKeepTheirViewAndOrdinaryMoviesHaveNone)
{
    // The track is 0 by 0, so these movies have nothing visible and the controller type alone
    // makes the difference between a scene and an ordinary movie.
    auto scene = [](std::optional<std::string> controllerType) {
        MovieDescription movie;
        movie.controllerType = std::move(controllerType);
        movie.tracks.push_back(TrackDescription::video("jpeg", 0, 0, 1));
        return movie;
    };
    Ref<KXMovie> panorama = open(write("pano.mov", scene("STpn")));
    ASSERT_TRUE(panorama);
    EXPECT_TRUE(panorama->isPanoramaObject());
    EXPECT_FALSE(panorama->isQTVRMovie());
    EXPECT_FALSE(panorama->hasAnythingVisible());
    EXPECT_TRUE(KXMovie::canPlayMovieAsVideo(*panorama)) << "a scene plays as video without a size";
    EXPECT_EQ(panorama->numberOfFramesForMediaType(fourCharCode("vide")), 0);
    Posted posted(panorama.get());
    panorama->setPanAngle(30);
    panorama->setTiltAngle(-5);
    panorama->setFieldOfView(60);
    panorama->setAngularUnits(1);
    EXPECT_EQ(panorama->angularUnits(), 1u);
    // Pan, tilt and field of view each post one image change; the change of units posts none, so
    // four calls give 3.
    EXPECT_EQ(posted.count(KXMovieImageDidChangeNotification), 3);
    EXPECT_EQ(panorama->minPanAngle(), 0);
    Ref<KXMovie> copy = panorama->createQTVRMovie();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), panorama.get());
    // The copy is a separate movie that starts with the view set on the original.
    EXPECT_FLOAT_EQ(copy->panAngle(), 30);
    EXPECT_FLOAT_EQ(copy->tiltAngle(), -5);
    EXPECT_FLOAT_EQ(copy->fieldOfView(), 60);

    Ref<KXMovie> vr = open(write("vr.mov", scene("qtvr")));
    ASSERT_TRUE(vr);
    EXPECT_TRUE(vr->isQTVRMovie());
    EXPECT_FALSE(vr->isInteractiveMovie()) << "nothing here plays scenes interactively";

    Ref<KXMovie> ordinary = open(write("plain.mov", scene(std::nullopt)));
    ASSERT_TRUE(ordinary);
    EXPECT_EQ(ordinary->movieControllerType(), fourCharCode("????"));
    Posted nothing(ordinary.get());
    // Without a scene the angle is ignored: it stays 0 and nothing is posted.
    ordinary->setPanAngle(30);
    EXPECT_EQ(ordinary->panAngle(), 0);
    EXPECT_TRUE(nothing.names.empty());
    EXPECT_FALSE(ordinary->createQTVRMovie());
    EXPECT_FALSE(KXMovie::canPlayMovieAsVideo(*ordinary));
}

} // namespace
