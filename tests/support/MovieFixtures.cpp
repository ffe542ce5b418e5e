/*
 * Turns a short request into a media file by composing a gst-launch description as text and
 * running it to the end of the stream. The write makers build such descriptions, and runPipeline
 * starts GStreamer, runs them and reports failure as text. The short-named functions go through
 * cached, which keeps one process-wide table from request to path under a mutex, so a request is
 * encoded once and a failed one stays failed. patternPixels stands apart: it pulls a single raw
 * frame from a test source into memory and touches neither the folder nor the table.
 */
#include "tests/support/MovieFixtures.h"

#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <map>
#include <mutex>

namespace testsupport {

namespace {

// Making a movie is a short pipeline run; this only bounds a pipeline that stalls.
constexpr GstClockTime kMakeWait = 60 * GST_SECOND;

bool startGStreamer(std::string* failure)
{
    // gst_init_check returns at once when GStreamer is already initialised, so runPipeline and
    // patternPixels can both call this on every use.
    GError* error = nullptr;
    bool started = gst_init_check(nullptr, nullptr, &error);
    if (!started && failure) *failure = error ? error->message : "GStreamer could not be started";
    if (error) g_error_free(error);
    return started;
}

// Runs a gst-launch description to its end; answers whether it ended without an error.
bool runPipeline(const std::string& description, std::string* failure)
{
    if (!startGStreamer(failure)) return false;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // The parser can hand back a partly built pipeline together with an error. That counts as a
    // failure here, and the partial pipeline still has to be released.
    if (error) {
        if (failure) *failure = error->message;
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    bool ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    // A started pipeline is waited for until end of stream or an error. One that refused to start
    // will post nothing more, so its bus is only polled for an error already there; waiting would
    // cost the full minute.
    GstMessage* message = ok
        ? gst_bus_timed_pop_filtered(bus, kMakeWait, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))
        : gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    // A timeout leaves no message, so it fails just as an error does. The end of stream matters
    // because the muxers complete the file's index and headers when it reaches them.
    ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!ok && failure) {
        *failure = "the pipeline did not finish: " + description;
        if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* why = nullptr;
            gst_message_parse_error(message, &why, nullptr);
            if (why) *failure = std::string(why->message) + " (" + description + ")";
            if (why) g_error_free(why);
        }
    }
    if (message) gst_message_unref(message);
    // GStreamer requires an element to be in the NULL state before its last reference goes. This
    // also closes the output file before the caller reads it.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return ok;
}

// Built piece by piece: GCC 12's release build falsely reports an overlapping copy for a
// one-letter literal added in one expression.
std::string quoted(const std::filesystem::path& path)
{
    std::string text(1, '"');
    text += path.string();
    text += '"';
    return text;
}

// audiotestsrc's default is 1024 samples a buffer; a tenth of a second makes every length here
// a whole number of buffers.
std::string toneSource(double seconds)
{
    // At 44100 Hz, 4410 samples last 0.1 s, so 1 s asks for 10 buffers, and 0.25 s rounds from 2.5
    // to 3 buffers, or 0.3 s. The text ends inside the caps, so callers can go on with
    // ",format=S16LE" or with the next element.
    return "audiotestsrc wave=sine freq=440 samplesperbuffer=4410 num-buffers="
        + std::to_string(int(std::lround(seconds * 10))) + " ! audio/x-raw,rate=44100,channels=1";
}

std::string size(int width, int height)
{
    return "width=" + std::to_string(width) + ",height=" + std::to_string(height);
}

const char* codecName(MovieCodec codec)
{
    switch (codec) {
    case MovieCodec::PNG:
        return "png";
    case MovieCodec::MotionJPEG:
        return "mjpeg";
    case MovieCodec::MPEG4Part2:
        return "mpeg4";
    case MovieCodec::H264:
        return "h264";
    }
    return "?";
}

// The mutex guards the map and the making of files in the folder. An entry with an empty path
// records a movie that could not be made.
struct Cache {
    std::mutex mutex;
    TemporaryFolder folder { "quor-movies" };
    std::map<std::string, std::string> made;
};

Cache& cache()
{
    // Built at the first request, under the language's guarantee that concurrent first calls
    // construct it once, and destroyed at exit together with its folder.
    static Cache shared;
    return shared;
}

template <class Make> std::string cached(const std::string& key, Make make)
{
    Cache& c = cache();
    // The lock is held while the file is being made, so a second thread asking for the same key
    // waits and then finds it. The mutex is not recursive: a `make` that called cached again would
    // deadlock.
    std::lock_guard lock(c.mutex);
    auto found = c.made.find(key);
    if (found != c.made.end()) return found->second;
    std::string failure;
    std::string path = make(c.folder.path, &failure);
    if (path.empty()) fprintf(stderr, "The test movie %s could not be made: %s\n", key.c_str(), failure.c_str());
    // Failures are stored too, so later callers get the empty path at once and the message is
    // printed a single time.
    c.made[key] = path;
    return path;
}

} // namespace

std::string writeHeadlineMovie(
    const std::filesystem::path& folder, std::string* failure, int width, int height, int secondsPerFrame)
{
    std::filesystem::path path = folder
        / ("headline-" + std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(secondsPerFrame)
            + "s.mov");
    // Four one-frame sources one after the other (concat keeps their times running on), each
    // frame lasting secondsPerFrame, into PNG pictures; the tone is raw PCM beside them.
    std::string caps
        = "video/x-raw,format=RGB," + size(width, height) + ",framerate=1/" + std::to_string(secondsPerFrame);
    std::string description = "concat name=pictures ! " + caps
        + " ! pngenc ! queue ! qtmux name=mux ! filesink location=" + quoted(path) + " "
        + toneSource(kHeadlineFrames * secondsPerFrame) + ",format=S16LE ! queue ! mux.";
    // concat plays its inputs in the order they are linked, so the loop order is the frame order.
    // The sources repeat the caps because concat converts nothing: its inputs must already match
    // what follows it.
    for (int pattern = 0; pattern < kHeadlineFrames; ++pattern)
        description += " videotestsrc pattern=" + std::to_string(pattern) + " num-buffers=1 ! " + caps + " ! pictures.";
    return runPipeline(description, failure) ? path.string() : std::string();
}

std::string writeMovie(const std::filesystem::path& folder, const MovieSpec& spec, std::string* failure)
{
    bool mp4 = spec.codec == MovieCodec::MPEG4Part2 || spec.codec == MovieCodec::H264;
    // The fields of the spec go into the name, so that different movies can share a folder. The
    // default spec gives "png-160x120-1000ms-10fps.mov".
    std::string name = std::string(codecName(spec.codec)) + "-" + std::to_string(spec.width) + "x"
        + std::to_string(spec.height) + "-" + std::to_string(int(std::lround(spec.seconds * 1000))) + "ms-"
        + std::to_string(spec.framesPerSecond) + "fps" + (spec.tone ? "-tone" : "") + (spec.alpha ? "-alpha" : "")
        + (mp4 ? ".mp4" : ".mov");
    std::filesystem::path path = folder / name;
    // At least one frame, however short the movie: 0.04 s at 10 frames per second rounds to 0 and
    // becomes 1.
    int frames = std::max(1, int(std::lround(spec.seconds * spec.framesPerSecond)));
    bool alpha = spec.alpha && spec.codec == MovieCodec::PNG;
    // pngenc takes RGB, or RGBA when the transparent background has to survive; the other encoders
    // get planar YUV.
    std::string format = alpha ? "RGBA" : spec.codec == MovieCodec::PNG ? "RGB" : "I420";
    std::string description = "videotestsrc pattern=ball num-buffers=" + std::to_string(frames)
        + (alpha ? " background-color=0x00000000" : "") + " ! video/x-raw,format=" + format + ","
        + size(spec.width, spec.height) + ",framerate=" + std::to_string(spec.framesPerSecond) + "/1 ! ";
    switch (spec.codec) {
    case MovieCodec::PNG:
        description += "pngenc";
        break;
    case MovieCodec::MotionJPEG:
        description += "jpegenc";
        break;
    case MovieCodec::MPEG4Part2:
        description += "avenc_mpeg4";
        break;
    case MovieCodec::H264:
        // Key frames are at most 30 frames apart, which is 3 s at 10 frames per second, so a
        // longer movie has more than one place to seek to.
        description += "x264enc speed-preset=ultrafast key-int-max=30 ! h264parse";
        break;
    }
    description
        += std::string(" ! queue ! ") + (mp4 ? "mp4mux" : "qtmux") + " name=mux ! filesink location=" + quoted(path);
    // The tone is a second branch, linked by name to the muxer above. With mp4mux it is encoded as
    // AAC after audioconvert has changed the samples to the layout the encoder accepts; with qtmux
    // it stays 16-bit PCM.
    if (spec.tone && spec.codec != MovieCodec::MPEG4Part2) {
        description += " " + toneSource(spec.seconds);
        description += mp4 ? " ! audioconvert ! avenc_aac ! queue ! mux." : ",format=S16LE ! queue ! mux.";
    }
    return runPipeline(description, failure) ? path.string() : std::string();
}

std::string writeSound(const std::filesystem::path& folder, SoundFormat format, double seconds, std::string* failure)
{
    bool wav = format == SoundFormat::WAV;
    std::filesystem::path path
        = folder / ("tone-" + std::to_string(int(std::lround(seconds * 1000))) + "ms" + (wav ? ".wav" : ".m4a"));
    std::string description = toneSource(seconds)
        + (wav ? ",format=S16LE ! wavenc" : " ! audioconvert ! avenc_aac ! mp4mux")
        + " ! filesink location=" + quoted(path);
    return runPipeline(description, failure) ? path.string() : std::string();
}

const std::string& headlineMovie()
{
    // The function-local static keeps the string alive for the returned reference, and later calls
    // skip the cache's lock.
    static const std::string path = cached("headline",
        [](const std::filesystem::path& folder, std::string* failure) { return writeHeadlineMovie(folder, failure); });
    return path;
}

std::string movie(const MovieSpec& spec)
{
    // The default spec gives "png160x120/1.000000/10". A new field in MovieSpec that changes the
    // file must be added here and to writeMovie's name, or two different movies would share one
    // entry.
    std::string key = std::string(codecName(spec.codec)) + std::to_string(spec.width) + "x"
        + std::to_string(spec.height) + "/" + std::to_string(spec.seconds) + "/" + std::to_string(spec.framesPerSecond)
        + (spec.tone ? "t" : "") + (spec.alpha ? "a" : "");
    return cached(key,
        [&](const std::filesystem::path& folder, std::string* failure) { return writeMovie(folder, spec, failure); });
}

std::string sound(SoundFormat format, double seconds)
{
    std::string key = std::string(format == SoundFormat::WAV ? "wav/" : "m4a/") + std::to_string(seconds);
    return cached(key, [&](const std::filesystem::path& folder, std::string* failure) {
        return writeSound(folder, format, seconds, failure);
    });
}

std::vector<uint8_t> patternPixels(int pattern, int width, int height)
{
    if (!startGStreamer(nullptr)) return {};
    // sync=false hands the frame over as soon as it is drawn, without waiting for the clock.
    std::string description = "videotestsrc num-buffers=1 pattern=" + std::to_string(pattern)
        + " ! video/x-raw,format=BGRA," + size(width, height) + " ! appsink name=out sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline) return {};
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<uint8_t> pixels;
    // No sample, after a timeout or an end of stream, leaves `pixels` empty, which is how callers
    // learn of a failure.
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), kMakeWait)) {
        GstMapInfo map;
        // The buffer is borrowed from the sample and its bytes are readable only while mapped, so
        // they are copied before the unmap and the unref.
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // BGRA rows of a width that is a multiple of 4 pixels have no padding.
            pixels.assign(map.data, map.data + std::min<size_t>(map.size, size_t(width) * size_t(height) * 4));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // gst_bin_get_by_name returned a reference of its own, to be dropped besides the pipeline's.
    gst_object_unref(out);
    gst_object_unref(pipeline);
    return pixels;
}

} // namespace testsupport
