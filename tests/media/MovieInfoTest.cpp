// MovieInfo over real files that GStreamer's muxers and encoders write at test time: the atom
// reader must agree with libavformat's reading of the same bytes and with what the pipeline
// was asked to make. Also files of other containers, reading from paths and URIs, and the
// decoder check against GStreamer's registry.
#include "platform/media/MovieInfo.h"

#include "platform/media/MovieStreams.h"
#include "tests/support/GeneratedSounds.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <string>

using plat::fourCharCode;
using plat::MovieInfo;
using testsupport::TemporaryFolder;

namespace {

// Each test runs on its own fixture object and so its own folder, which lets tests reuse file
// names. make() and write() put a file there and return its path, and run() plays a pipeline
// without recording how it ended as a failure.
class MovieInfoFiles : public testing::Test {
protected:
    // Runs a pipeline description whose sink writes `name` in the test's folder, to its end.
    std::string make(const std::string& name, const std::string& pipeline)
    {
        const std::string path = (folder_.path / name).string();
        // gst_init_check does nothing after its first success, so each helper can call it without
        // knowing which test runs first.
        EXPECT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
        GError* error = nullptr;
        // The description must end in an element with a free output, since the filesink is
        // appended here. The quotes keep a path with spaces in one piece.
        GstElement* element = gst_parse_launch((pipeline + " ! filesink location=\"" + path + "\"").c_str(), &error);
        // gst_parse_launch can report an error and still return a partly built pipeline, so the
        // error and the element are checked separately.
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
        // The path is returned even when nothing was written. The test then goes on and fails
        // again at its first read, with the path in the message.
        if (!element) return path;
        gst_element_set_state(element, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(element);
        // Blocks until the sink has seen the end of the stream, which is when a muxer has
        // completed its headers. Reading the file any earlier could find it without a movie
        // header. After 60 seconds the message is null, which the next check treats like an error.
        GstMessage* message
            = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        EXPECT_TRUE(message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) << name << " was not written";
        if (message) gst_message_unref(message);
        gst_object_unref(bus);
        // An element has to be back in the NULL state before its last reference goes. The change
        // also makes filesink close the file, so the caller can read it as soon as make() returns.
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
        return path;
    }
    // Runs a pipeline to its end: true at the end of stream, false on an error.
    bool run(const std::string& pipeline)
    {
        EXPECT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
        // No error is asked for, because the result carries it: a null element, an error on the
        // bus and a timeout all come back as false, and the caller decides what that means.
        GstElement* element = gst_parse_launch(pipeline.c_str(), nullptr);
        if (!element) return false;
        gst_element_set_state(element, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(element);
        GstMessage* message
            = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message) gst_message_unref(message);
        gst_object_unref(bus);
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
        return ended;
    }
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (folder_.path / name).string();
        // Binary mode keeps line ends as they are. The temporary stream closes at the end of this
        // statement, so the file is complete on return, and a second write to the same name
        // replaces the first.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    TemporaryFolder folder_ { "quor-movie-info" };
};

// A failed read is recorded and gives an empty MovieInfo, so the caller keeps running. Callers
// therefore assert the number of tracks before they index them.
MovieInfo readOrFail(const std::string& location)
{
    plat::Error error;
    std::optional<MovieInfo> info = MovieInfo::read(location, &error);
    EXPECT_TRUE(info) << location << ": " << error.description();
    return info.value_or(MovieInfo {});
}

// What libavformat alone makes of the same bytes, as it reads files of other containers.
MovieInfo streamsOf(const std::string& path)
{
    testsupport::Bytes bytes = testsupport::readFileBytes(path);
    // Starts from default values, so whatever the comparison finds here was put in by readStreams
    // and not by the atom reader.
    MovieInfo info;
    EXPECT_TRUE(plat::moviestreams::readStreams(bytes, info)) << path;
    return info;
}

} // namespace

TEST_F(MovieInfoFiles, MuxedPicturesAgreeWithLibavformat)
{
    // The name serves as file name and trace label, and it also selects the expected frame rate
    // further down. The pipeline stops at the muxer because make() adds the sink.
    struct Case {
        const char* name;
        std::string pipeline;
        const char* format;
        uint64_t frames;
    };
    const Case cases[] = {
        { "png.mov",
            "videotestsrc num-buffers=4 ! video/x-raw,width=64,height=48,format=RGBA,framerate=10/1 ! pngenc ! qtmux",
            "png ", 4 },
        { "jpeg.mov", "videotestsrc num-buffers=3 ! video/x-raw,width=64,height=48,framerate=10/1 ! jpegenc ! qtmux",
            "jpeg", 3 },
        // Pictures shown in another order than decoded: composition offsets and an edit.
        { "h264.mp4",
            "videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=25/1 ! x264enc bframes=2 ! mp4mux",
            "avc1", 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = make(c.name, c.pipeline);
        MovieInfo info = readOrFail(path);
        // Holds for the .mp4 case as well as the .mov ones: the flag follows the atom structure,
        // not the extension.
        EXPECT_TRUE(info.isQuickTimeFile);
        EXPECT_GT(info.fileTypeBoxSize, 0u);
        // The movie header stores volume as 8.8 fixed point, so full volume, 1.0, is 1 × 256.
        EXPECT_EQ(info.volume, 256);
        // The value reported for a movie whose pipeline asked for no controller type.
        EXPECT_EQ(info.controllerType, fourCharCode("????"));
        EXPECT_EQ(info.naturalSize, plat::Size(64, 48));
        ASSERT_EQ(info.tracks.size(), 1u);
        const plat::MovieTrack& track = info.tracks[0];
        EXPECT_EQ(track.mediaType, fourCharCode("vide"));
        EXPECT_TRUE(track.visual);
        EXPECT_TRUE(track.enabled);
        EXPECT_FALSE(track.isProtected);
        EXPECT_EQ(track.sampleCount, c.frames);
        // Stops the test here if the count is wrong, since the next line takes a reference to the
        // first entry.
        ASSERT_EQ(track.sampleDescriptions.size(), 1u);
        const plat::MovieSampleDescription& description = track.sampleDescriptions[0];
        EXPECT_EQ(plat::fourCharCodeString(description.dataFormat), c.format);
        EXPECT_EQ(description.width, 64);
        EXPECT_EQ(description.height, 48);
        // qtmux records 24 even for pictures with alpha (the PNG frames here are RGBA).
        EXPECT_EQ(description.depth, 24);
        ASSERT_EQ(track.dataReferences.size(), 1u);
        // The samples lie in the movie file itself and not in another file it points to.
        EXPECT_TRUE(track.dataReferences[0].selfReference);

        MovieInfo streams = streamsOf(path);
        ASSERT_EQ(streams.tracks.size(), 1u);
        const plat::MovieTrack& stream = streams.tracks[0];
        // The number of descriptions on this side is not asserted, so at() is used: it throws on
        // an empty list where [] would read past the end.
        EXPECT_EQ(stream.sampleDescriptions.at(0).dataFormat, description.dataFormat);
        EXPECT_EQ(stream.sampleCount, track.sampleCount);
        EXPECT_EQ(streams.naturalSize, info.naturalSize);
        // Both in 600ths of a second: libavformat's packet times and our display times.
        const double seconds = info.durationSeconds();
        // Frames over rate: 4 / 10 = 0.4 s for the PNG movie, 3 / 10 = 0.3 s for the JPEG one and
        // 10 / 25 = 0.4 s for H.264.
        EXPECT_NEAR(seconds, double(c.frames) / (std::string(c.name) == "h264.mp4" ? 25 : 10), 0.001);
        // One tick of 1/600 s is about 0.0017 s, so this tolerance lets the two readings differ by
        // a single rounded tick and no more.
        EXPECT_NEAR(streams.durationSeconds(), seconds, 0.002);
        std::vector<int64_t> inMovieTime;
        // Multiplies before dividing, as integer division first would turn each time under a
        // second into 0. The steps are whole ticks, 600 / 10 = 60 and 600 / 25 = 24, so the lists
        // can be compared exactly, order included.
        for (int64_t t : track.sampleTimes) inMovieTime.push_back(t * 600 / info.timeScale);
        EXPECT_EQ(inMovieTime, stream.sampleTimes);
        EXPECT_EQ(track.sampleTimes.size(), c.frames);
    }
}

TEST_F(MovieInfoFiles, MuxedSoundAgreesWithLibavformat)
{
    // Ten buffers of 1024 samples at 48000 a second make 10240 samples, about 0.21 s of sound.
    const std::string path = make("aac.m4a",
        "audiotestsrc num-buffers=10 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! "
        "avenc_aac ! mp4mux");
    MovieInfo info = readOrFail(path);
    EXPECT_TRUE(info.isQuickTimeFile);
    // No visual track, so there is nothing to take a size from.
    EXPECT_EQ(info.naturalSize, plat::Size(0, 0));
    ASSERT_EQ(info.tracks.size(), 1u);
    const plat::MovieTrack& track = info.tracks[0];
    EXPECT_EQ(track.mediaType, fourCharCode("soun"));
    EXPECT_FALSE(track.visual);
    ASSERT_EQ(track.sampleDescriptions.size(), 1u);
    EXPECT_EQ(track.sampleDescriptions[0].dataFormat, fourCharCode("mp4a"));
    EXPECT_EQ(track.sampleDescriptions[0].sampleRate, 48000);
    EXPECT_EQ(track.sampleDescriptions[0].channels, 2);

    MovieInfo streams = streamsOf(path);
    ASSERT_EQ(streams.tracks.size(), 1u);
    EXPECT_EQ(streams.tracks[0].sampleDescriptions.at(0).dataFormat, fourCharCode("mp4a"));
    EXPECT_EQ(streams.tracks[0].sampleDescriptions.at(0).sampleRate, 48000);
    EXPECT_EQ(streams.tracks[0].sampleCount, track.sampleCount);
    // An AAC packet holds 1024 samples, 1024 / 48000 = 0.021 s. The tolerance allows the two
    // readers to differ by one packet, but not by two.
    EXPECT_NEAR(streams.durationSeconds(), info.durationSeconds(), 0.03);

    // A rate the atoms leave at 0 comes from libavformat.
    testsupport::Bytes bytes = testsupport::readFileBytes(path);
    // The result is the number of entries patched. Demanding exactly 1 proves that the fields were
    // really cleared, as otherwise the checks below would pass on the muxer's own values.
    ASSERT_EQ(testsupport::patchSampleDescriptions(bytes,
                  [](std::string_view, std::span<uint8_t> entry) {
                      // Offsets count from the entry's size field: 16 bytes shared by all sample
                      // entries, then 8 of version, revision and vendor, put the channel count at
                      // 24. The rate follows at 32 as four bytes of 16.16 fixed point.
                      std::fill(entry.begin() + 24, entry.begin() + 26, 0); // channels
                      std::fill(entry.begin() + 32, entry.begin() + 36, 0); // rate
                      return true;
                  }),
        1);
    // Reads from memory because only this copy was patched; the file on disk still has its rate
    // and channels.
    std::optional<MovieInfo> filled = MovieInfo::readBytes(bytes);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->tracks.at(0).sampleDescriptions.at(0).sampleRate, 48000);
    EXPECT_EQ(filled->tracks.at(0).sampleDescriptions.at(0).channels, 2);
}

TEST_F(MovieInfoFiles, BrandsAndControllerTypeChangeInMuxedFilesThatStillPlay)
{
    // The movie header first, so that every change inside it moves the samples.
    const std::string path = make("faststart.mov",
        "videotestsrc num-buffers=3 ! video/x-raw,width=64,height=48,format=RGBA,framerate=10/1 ! pngenc ! "
        "qtmux faststart=true");
    testsupport::Bytes bytes = testsupport::readFileBytes(path);
    // Chunk offsets count from the start of the file. A file type box of another length, or an
    // atom added to the movie header, moves the samples behind it, and the offsets have to move by
    // the same amount.
    ASSERT_TRUE(testsupport::setFileType(bytes, { "M4A ", 1, { "M4A ", "mp42", "isom", "M4V " } }));
    // The first call has to make room in the header, while the second finds a controller type
    // already there. Reading back "stna" below shows that the later value is the one that counts.
    ASSERT_TRUE(testsupport::setControllerType(bytes, "qtvr"));
    ASSERT_TRUE(testsupport::setControllerType(bytes, "stna")); // replaced in place
    const std::string changed = (folder_.path / "changed.mov").string();
    ASSERT_TRUE(testsupport::writeFileBytes(changed, bytes));

    MovieInfo info = readOrFail(changed);
    EXPECT_EQ(info.majorBrand, fourCharCode("M4A "));
    // 8 bytes of box header, 4 of major brand, 4 of minor version and 4 × 4 of compatible brands:
    // 32.
    EXPECT_EQ(info.fileTypeBoxSize, 32u);
    EXPECT_EQ(info.compatibleBrands.size(), 4u);
    EXPECT_EQ(info.controllerType, fourCharCode("stna"));
    ASSERT_EQ(info.tracks.size(), 1u);
    EXPECT_EQ(info.tracks[0].sampleCount, 3u);
    // Plays the changed file through a demuxer and decoder that share no code with the atom
    // reader. A wrong offset would feed pngdec bytes that are no picture.
    EXPECT_TRUE(run("filesrc location=\"" + changed + "\" ! qtdemux ! pngdec ! fakesink"));
    // Every chunk still begins with a picture.
    int chunks = 0;
    // The callback sees the atom's payload and changes nothing: 4 bytes of version and flags, 4 of
    // entry count, then a 4-byte big-endian offset for each chunk. Reading the lowest count byte,
    // p[7], is enough, since three pictures cannot fill more than three chunks.
    testsupport::patchAtoms(bytes, "moov/trak/mdia/minf/stbl/stco", [&](std::span<uint8_t> p) {
        for (size_t i = 0, count = p[7]; i < count; ++i, ++chunks) {
            const size_t offset
                = size_t(p[8 + 4 * i]) << 24 | size_t(p[9 + 4 * i]) << 16 | size_t(p[10 + 4 * i]) << 8 | p[11 + 4 * i];
            // Inside the lambda an ASSERT leaves the lambda alone, not the test. It keeps the read
            // on the next line within the bytes.
            ASSERT_LT(offset + 4, bytes.size());
            // A PNG signature starts with one non-ASCII byte followed by the letters, so the
            // comparison covers bytes 1 to 3 of the chunk.
            EXPECT_EQ(std::string(bytes.begin() + long(offset) + 1, bytes.begin() + long(offset) + 4), "PNG") << i;
        }
    });
    // Had the atom path matched nothing, the callback would not have run and the loop's checks
    // would have passed unseen.
    EXPECT_GT(chunks, 0);
}

TEST_F(MovieInfoFiles, OtherContainersMakeOneTrackAStreamInSixHundredths)
{
    // A samples value of 0 means that the exact count is not checked, just that there are some. A
    // rate or depth of 0 is a real expectation: pictures have no sample rate and sound has no
    // depth.
    struct Case {
        const char* name;
        std::string path;
        const char* mediaType;
        const char* format;
        double rate;
        uint64_t samples;
        int depth;
    };
    // The files are written while this array is built. PCM counts single samples, 22050 × 0.5 =
    // 11025. WAV data is little-endian ("sowt") and AIFF data big-endian ("twos"). The checks
    // after the loop use entries 0 and 3 by index, so the order matters.
    const Case cases[] = {
        { "WAV", write("tone.wav", testsupport::wavTone(0.5)), "soun", "sowt", 22050, 11025, 0 },
        { "AIFF", write("tone.aiff", testsupport::aiffTone(0.5)), "soun", "twos", 22050, 11025, 0 },
        { "MP3",
            make("tone.mp3",
                "audiotestsrc num-buffers=20 samplesperbuffer=1152 ! audio/x-raw,rate=44100,channels=1 ! audioconvert "
                "! "
                "lamemp3enc"),
            "soun", ".mp3", 44100, 0, 0 },
        { "AVI pictures with alpha",
            make("png.avi",
                "videotestsrc num-buffers=5 ! video/x-raw,width=40,height=30,format=RGBA,framerate=5/1 ! pngenc ! "
                "avimux"),
            "vide", "png ", 0, 5, 32 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieInfo info = readOrFail(c.path);
        EXPECT_FALSE(info.isQuickTimeFile);
        EXPECT_EQ(info.timeScale, 600u);
        EXPECT_EQ(info.fileTypeBoxSize, 0u);
        ASSERT_EQ(info.tracks.size(), 1u);
        const plat::MovieTrack& track = info.tracks[0];
        EXPECT_EQ(plat::fourCharCodeString(track.mediaType), c.mediaType);
        EXPECT_EQ(track.mediaTimeScale, 600u);
        ASSERT_EQ(track.sampleDescriptions.size(), 1u);
        EXPECT_EQ(plat::fourCharCodeString(track.sampleDescriptions[0].dataFormat), c.format);
        EXPECT_EQ(track.sampleDescriptions[0].sampleRate, c.rate);
        EXPECT_EQ(track.sampleDescriptions[0].depth, c.depth);
        if (c.samples) {
            EXPECT_EQ(track.sampleCount, c.samples);
        }
        EXPECT_GT(track.sampleCount, 0u);
    }
    MovieInfo pictures = readOrFail(cases[3].path);
    EXPECT_EQ(pictures.naturalSize, plat::Size(40, 30));
    // At 5 pictures a second each lasts 600 / 5 = 120 ticks; the fifth starts at 480 and ends at
    // 600, which is the duration.
    EXPECT_EQ(pictures.tracks[0].sampleTimes, (std::vector<int64_t> { 0, 120, 240, 360, 480 }));
    EXPECT_EQ(pictures.duration, 600);
    MovieInfo tone = readOrFail(cases[0].path);
    // Half a second is 300 ticks, although the same track counts 11025 samples: durations use the
    // 600 scale, sample counts do not.
    EXPECT_EQ(tone.duration, 300);
    EXPECT_EQ(tone.tracks[0].sampleDescriptions[0].channels, 1);
}

TEST_F(MovieInfoFiles, LocationsAreFilesOnly)
{
    testsupport::MovieDescription movie;
    movie.tracks = { testsupport::TrackDescription::video("png ", 8, 8) };
    const std::string path = (folder_.path / "a movie.mov").string();
    ASSERT_TRUE(testsupport::writeFileBytes(path, testsupport::movieBytes(movie)));
    // The space in the file name is escaped in the URI, so reading it back shows that locations
    // are unescaped. The string belongs to the caller and is freed with g_free.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    EXPECT_EQ(readOrFail(uri).tracks.size(), 1u);
    g_free(uri);

    struct Case {
        const char* name;
        std::string location;
        int64_t code;
    };
    // A path where nothing exists has its own code. A scheme that is not a file's and a folder
    // that does exist share the general read error.
    const Case cases[] = {
        { "missing", (folder_.path / "none.mov").string(), plat::FileNoSuchFileError },
        { "another scheme", "http://example.com/a.mov", plat::FileReadUnknownError },
        { "a folder", folder_.path.string(), plat::FileReadUnknownError },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh error for each case, so that a code left by the one before cannot satisfy the
        // check.
        plat::Error error;
        EXPECT_FALSE(MovieInfo::read(c.location, &error));
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.domain, plat::CocoaErrorDomain);
    }
    // Bytes neither reader recognises.
    for (const std::string& bytes :
        { std::string(), std::string("just some text, no movie at all\n"), std::string(4096, '\0') }) {
        plat::Error error;
        // Each round overwrites the same file. The error code is left open here; what counts is
        // that the read fails and says something about it.
        EXPECT_FALSE(MovieInfo::read(write("not.mov", bytes), &error));
        EXPECT_FALSE(error.description().empty());
    }
}

TEST(MovieDecoders, DataFormatsAreAskedOfGStreamersRegistry)
{
    // The same format appears with both values of isVideo, because the question is whether it can
    // be decoded as that kind of media, not whether the code is known at all.
    struct Case {
        const char* format;
        bool isVideo;
        bool exists;
    };
    const Case cases[] = {
        { "png ", true, true },
        { "jpeg", true, true },
        { "avc1", true, true },
        { "mp4v", true, true },
        { "gif ", true, true },
        { "raw ", true, true }, // needs no decoder
        { "mp4a", false, true },
        { ".mp3", false, true },
        { "twos", false, true },
        { "sowt", false, true },
        { "ulaw", false, true },
        { "zzzz", true, false },
        { "zzzz", false, false },
        { "png ", false, false }, // a picture format is no sound
        { "mp4a", true, false },
        { "musi", false, false },
    };
    for (const Case& c : cases) {
        // The first character goes into the highest byte, so "avc1" becomes 0x61766331. The
        // uint8_t casts keep a negative char from spreading its sign over the upper bytes.
        const plat::FourCharCode code = (plat::FourCharCode(uint8_t(c.format[0])) << 24)
            | (plat::FourCharCode(uint8_t(c.format[1])) << 16) | (plat::FourCharCode(uint8_t(c.format[2])) << 8)
            | plat::FourCharCode(uint8_t(c.format[3]));
        // The expected answers rely on the GStreamer plugins installed where the test runs: a
        // machine without an MPEG-4 or MP3 decoder fails here.
        EXPECT_EQ(plat::movieDecoderExists(code, c.isVideo), c.exists) << c.format << (c.isVideo ? " video" : " sound");
    }
}

TEST(MovieDataFormats, CodecsWithoutAPrintableTagMapToQuickTimeFormats)
{
    EXPECT_EQ(plat::fourCharCodeString(fourCharCode("avc1")), "avc1");
    // With no tag, the codec alone decides the format.
    EXPECT_EQ(plat::moviestreams::dataFormatForCodec(27 /* H.264 */, 0), fourCharCode("avc1"));
    // libavformat's tags hold the first character in their lowest byte.
    EXPECT_EQ(plat::moviestreams::dataFormatForCodec(27, 'H' | '2' << 8 | '6' << 16 | '4' << 24), fourCharCode("H264"));
    // Neither a known codec nor a printable tag: 0 stands for no format.
    EXPECT_EQ(plat::moviestreams::dataFormatForCodec(0, 1), 0u);
}
