// The conversions that encode: a movie into an MPEG-4 file, and pictures into a QuickTime movie,
// each a GStreamer pipeline run to its end on the caller's thread.
#include "platform/media/MovieConversion.h"

#include "platform/media/GStreamerSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

namespace plat {

namespace {

// Two conversions build a GStreamer pipeline, hand it to one shared loop that plays it until end
// of stream, error, stall or refusal, and answer a status with 0 for success. The MPEG-4 one
// cannot link its encoders beforehand: the decoder's pads appear while the pipeline plays, and a
// callback on the streaming thread attaches a chain per pad and leaves flags that are read after
// the run. The image one links everything first and queues its pictures before playing. A run that
// ends with a non-zero status has its destination file removed.
constexpr const char* kErrorDomain = "QuorMovieConversionErrorDomain";
// How often the progress handler hears, and how long a pipeline may stand still before the
// conversion counts as failed.
constexpr GstClockTime kProgressInterval = 100 * GST_MSECOND;
// Counted in rounds of kProgressInterval, so 300 rounds in a row without a new position make a
// stall.
constexpr GstClockTime kStallLimit = 30 * GST_SECOND;

// Hands the status back so that a check can fill the error and return in one statement.
int32_t fail(Error* error, int32_t status, const std::string& text)
{
    setError(error, Error(kErrorDomain, status, text));
    return status;
}

// Copies the text out before the GError is freed. The message itself stays with the caller, who
// still has to unref it.
std::string errorText(GstMessage* message)
{
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error && error->message ? error->message : "The movie could not be written.";
    if (error) g_error_free(error);
    return text;
}

GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

// Owns a pipeline and stops it when it goes.
struct PipelineOwner {
    GstElement* pipeline = nullptr;
    explicit PipelineOwner(const char* name)
        : pipeline(gst_pipeline_new(name))
    {
        // A new pipeline carries a floating reference. Sinking it makes this object the owner,
        // which the unref in the destructor relies on.
        gst_object_ref_sink(pipeline);
    }
    ~PipelineOwner()
    {
        // GStreamer elements must be in the NULL state before their last reference goes. The
        // destructor covers the returns that leave before or without a completed run.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    PipelineOwner(const PipelineOwner&) = delete;
    PipelineOwner& operator=(const PipelineOwner&) = delete;
};

// Plays the pipeline to its end of stream. The progress handler is asked every tenth of a second
// (it measures the pipeline itself) and may stop the run; a pipeline whose position stays put for
// kStallLimit fails.
int32_t runToEnd(GstElement* pipeline, const MovieConversion::ProgressHandler& progress, Error* error)
{
    // Only an immediate refusal shows here. The state change usually goes on asynchronously, and
    // what fails later arrives as an error message on the bus.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        GstBus* bus = gst_element_get_bus(pipeline);
        // Taken without waiting: an element that refuses to start normally has posted its reason
        // by now, and the fixed text stands in when there is none.
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        std::string why = message ? errorText(message) : "The conversion could not start.";
        if (message) gst_message_unref(message);
        return fail(error, kMovieStatusIOError, why);
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    gint64 lastPosition = -1;
    GstClockTime still = 0;
    int32_t status = 0;
    for (;;) {
        auto types = GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
        // Waiting for the message is also what paces the loop: each empty answer means that one
        // kProgressInterval has passed.
        GstMessage* message = gst_bus_timed_pop_filtered(bus, kProgressInterval, types);
        if (message) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                status = fail(error, kMovieStatusIOError, errorText(message));
            gst_message_unref(message);
            break;
        }
        gint64 position = 0;
        // A failed query counts as standing still, so a pipeline that never reports a position
        // also runs into the stall limit. Any change resets the count, even one backwards.
        if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &position)) position = lastPosition;
        if (position == lastPosition) {
            still += kProgressInterval;
            if (still >= kStallLimit) {
                status = fail(error, kMovieStatusIOError, "The conversion stopped moving.");
                break;
            }
        } else {
            still = 0;
            lastPosition = position;
        }
        if (progress) {
            // The 0 is only a placeholder below 1; the handler works out the real fraction. A
            // non-zero answer ends the run and becomes its status, and the error is filled unless
            // the answer is the cancelled status.
            if (int32_t answer = progress(0)) {
                status = answer;
                if (answer != kMovieStatusCancelled)
                    setError(error, Error(kErrorDomain, answer, "The conversion was stopped."));
                break;
            }
        }
    }
    gst_object_unref(bus);
    // Going to NULL ends the streaming threads and closes the output file. Only then may callers
    // read what the threads wrote, patch the file or delete it.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (status == 0 && progress) {
        // The final report comes after the file is closed, and its answer still counts: a non-zero
        // one turns a finished run into an unsuccessful one, and the caller removes the file.
        if (int32_t answer = progress(1.0)) status = answer;
    }
    return status;
}

// MARK: MPEG-4

struct Encoding {
    GstElement* pipeline = nullptr;
    GstElement* mux = nullptr;
    int width = 0;
    int height = 0;
    bool linkedVideo = false; // written on the streaming thread, read after the run
    bool linkedAudio = false;
    // Kept as a flag because the pad callback has no way to return a failure; it is looked at once
    // the run has ended without another error.
    bool failedLink = false;
};

// Adds the elements in a chain from the decoded pad to a new pad of the muxer.
bool linkChain(Encoding& e, GstPad* pad, std::initializer_list<GstElement*> chain, const char* muxPad)
{
    // All elements are checked before any is added. If one could not be made, the others still
    // have floating references and no owner, so sinking and dropping them frees them.
    for (GstElement* element : chain)
        if (!element) {
            for (GstElement* made : chain)
                if (made) gst_object_unref(gst_object_ref_sink(made));
            return false;
        }
    // From here on the bin owns the elements, and a failed link needs no clean-up of its own.
    for (GstElement* element : chain) gst_bin_add(GST_BIN(e.pipeline), element);
    GstElement* previous = nullptr;
    bool linked = true;
    for (GstElement* element : chain) {
        if (previous) linked = linked && gst_element_link(previous, element);
        previous = element;
    }
    // The muxer has no input pads until asked; each chain requests its own, named by the template
    // the caller passes.
    GstPad* target = gst_element_request_pad_simple(e.mux, muxPad);
    GstPad* source = gst_element_get_static_pad(previous, "src");
    linked = linked && target && gst_pad_link(source, target) == GST_PAD_LINK_OK;
    if (source) gst_object_unref(source);
    if (target) gst_object_unref(target);
    // The pipeline is already changing state or playing when this runs, and elements added late do
    // not follow by themselves. They are brought up before the decoded pad is linked, because data
    // can flow as soon as that link exists.
    for (GstElement* element : chain) gst_element_sync_state_with_parent(element);
    GstPad* first = gst_element_get_static_pad(*chain.begin(), "sink");
    linked = linked && gst_pad_link(pad, first) == GST_PAD_LINK_OK;
    gst_object_unref(first);
    return linked;
}

// Gives a pad that is not encoded somewhere to go. Data pushed into an unlinked pad is refused,
// which can stop the source with an error. Without clock sync the sink swallows buffers as fast as
// they come.
void discard(Encoding& e, GstPad* pad)
{
    GstElement* sink = make("fakesink");
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(e.pipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* target = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, target);
    gst_object_unref(target);
}

// Runs on a streaming thread for each pad the decoder exposes. The first raw video pad and the
// first raw audio pad are encoded; a second one of either kind, or another type, is discarded.
void encodingPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    auto& e = *static_cast<Encoding*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A pad may not have negotiated its format yet; then what it could produce decides the kind.
    // Empty caps have no structure to read, so they give an empty name and the pad is discarded.
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const std::string name
        = caps && !gst_caps_is_empty(caps) ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
    if (caps) gst_caps_unref(caps);
    if (name.starts_with("video/x-raw") && !e.linkedVideo) {
        // Set before linking, so it marks that a stream was found, not that it was linked; a
        // failure shows in failedLink instead.
        e.linkedVideo = true;
        GstElement* queue = make("queue");
        GstElement* size = make("capsfilter");
        GstElement* encoder = make("x264enc");
        GstElement* profile = make("capsfilter");
        if (size) {
            // Fixing size and square pixels behind videoscale forces the scaler to deliver exactly
            // the requested frame.
            GstCaps* sizeCaps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, e.width, "height", G_TYPE_INT,
                e.height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
            g_object_set(size, "caps", sizeCaps, nullptr);
            gst_caps_unref(sizeCaps);
        }
        if (profile) {
            // The caps filter behind the encoder makes it negotiate H.264 main profile, which in
            // turn has videoconvert supply a pixel format that profile allows.
            GstCaps* main = gst_caps_new_simple("video/x-h264", "profile", G_TYPE_STRING, "main", nullptr);
            g_object_set(profile, "caps", main, nullptr);
            gst_caps_unref(main);
        }
        if (encoder) gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "faster");
        if (!linkChain(e, pad,
                { queue, make("videoconvert"), make("videoscale"), size, encoder, profile, make("h264parse") },
                "video_%u"))
            e.failedLink = true;
    } else if (name.starts_with("audio/x-raw") && !e.linkedAudio) {
        e.linkedAudio = true;
        // The sound waits (without bound) while the picture encoder looks ahead.
        GstElement* queue = make("queue");
        if (queue)
            g_object_set(queue, "max-size-time", guint64(0), "max-size-bytes", 0u, "max-size-buffers", 0u, nullptr);
        GstElement* rate = make("capsfilter");
        if (rate) {
            // Forces 44100 Hz and at most two channels: 48000 Hz stereo is resampled, mono stays
            // mono, and surround sound is mixed down.
            GstCaps* rateCaps = gst_caps_new_simple(
                "audio/x-raw", "rate", G_TYPE_INT, 44100, "channels", GST_TYPE_INT_RANGE, 1, 2, nullptr);
            g_object_set(rate, "caps", rateCaps, nullptr);
            gst_caps_unref(rateCaps);
        }
        if (!linkChain(
                e, pad, { queue, make("audioconvert"), make("audioresample"), rate, make("avenc_aac") }, "audio_%u"))
            e.failedLink = true;
    } else {
        discard(e, pad);
    }
}

// Writes the brand over the major brand of the file's 'ftyp' and over its first compatible brand
// (mp4mux lists its own there), so that the list still names the file's type. The box keeps its
// size: no offset moves.
bool setBrand(const std::string& path, FourCharCode brand)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // The 20 bytes cover the box size (0 to 3), the type (4 to 7), the major brand (8 to 11), the
    // minor version (12 to 15) and the first compatible brand (16 to 19). A shorter file fails the
    // read.
    uint8_t head[20] = {};
    if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    // Box sizes are big-endian. A size of 16 holds just the two brand fields and no list, so the
    // second write needs at least 20; otherwise it would overwrite the next box.
    const uint32_t size = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    if (std::memcmp(head + 4, "ftyp", 4) != 0 || size < 16) return false;
    const uint8_t code[4] = { uint8_t(brand >> 24), uint8_t(brand >> 16), uint8_t(brand >> 8), uint8_t(brand) };
    // The seek also does the switch from reading to writing that a file stream requires.
    file.seekp(8);
    file.write(reinterpret_cast<const char*>(code), 4);
    if (size >= 20) {
        file.seekp(16);
        file.write(reinterpret_cast<const char*>(code), 4);
    }
    return bool(file);
}

} // namespace

int32_t MovieConversion::convertToMPEG4(const std::string& source, double width, double height, FourCharCode brand,
    const std::string& destination, const ProgressHandler& progress, Error* error)
{
    // H.264 in 4:2:0 needs even sizes: the integral part, made even downwards.
    const int w = std::isfinite(width) && width >= 2 && width < 16384 ? int(width) & ~1 : 0;
    // The range is tested before the cast, since converting NaN or a huge double to int is
    // undefined. 641.7 becomes 641 and then 640; 0 marks an unusable side.
    const int h = std::isfinite(height) && height >= 2 && height < 16384 ? int(height) & ~1 : 0;
    if (!w || !h || destination.empty()) return fail(error, kMovieStatusBadParameter, "The frame size is not usable.");
    std::string failure;
    if (!media::startGStreamer(&failure)) return fail(error, kMovieStatusMissingComponent, failure);
    const std::string uri = media::uriForLocation(source);
    // Yields null for a URI that is not a local file, so such a source is reported as not found.
    gchar* filename = uri.empty() ? nullptr : g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    const bool exists = filename && std::filesystem::exists(filename);
    g_free(filename);
    if (!exists) return fail(error, kMovieStatusFileNotFound, "The movie to convert is missing.");
    // Looking the factories up first lets a missing plugin be reported by name, before a pipeline
    // exists or the destination is touched.
    for (const char* factory : { "x264enc", "h264parse", "avenc_aac", "mp4mux", "uridecodebin" })
        if (GstElementFactory* found = gst_element_factory_find(factory))
            gst_object_unref(found);
        else
            return fail(
                error, kMovieStatusMissingComponent, std::string("GStreamer's ") + factory + " is not installed.");

    PipelineOwner owner("mpeg4-conversion");
    Encoding e;
    e.pipeline = owner.pipeline;
    e.width = w;
    e.height = h;
    GstElement* decode = make("uridecodebin");
    e.mux = make("mp4mux");
    GstElement* sink = make("filesink");
    g_object_set(decode, "uri", uri.c_str(), nullptr);
    g_object_set(sink, "location", destination.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(e.pipeline), decode, e.mux, sink, nullptr);
    gst_element_link(e.mux, sink);
    // The callback keeps a pointer to the local Encoding, so that must stay in place for as long
    // as the pipeline runs.
    g_signal_connect(decode, "pad-added", G_CALLBACK(encodingPadAdded), &e);

    // The duration is known once the streams are; until then the fraction is 0. A position query
    // can fail or answer an earlier stream's time while the muxer waits for the other one, so the
    // fraction reported never goes back below one already reported.
    GstClockTime duration = 0;
    double reported = 0;
    ProgressHandler handler;
    // Stays empty without a progress handler, and runToEnd then skips its reports. The lambda
    // refers to locals, which is fine because runToEnd finishes before they go.
    if (progress)
        handler = [&](double done) -> int32_t {
            if (done >= 1) return progress(1.0);
            gint64 known = 0;
            if (!duration && gst_element_query_duration(e.pipeline, GST_FORMAT_TIME, &known) && known > 0)
                duration = GstClockTime(known);
            gint64 position = 0;
            double fraction = 0;
            if (duration && gst_element_query_position(e.pipeline, GST_FORMAT_TIME, &position) && position > 0)
                fraction = std::min(1.0, double(position) / double(duration));
            // With a duration of 10 s, a position of 4 s reports 0.4; if the next query answers 3
            // s, 0.4 is reported again.
            reported = std::max(reported, fraction);
            return progress(reported);
        };
    int32_t status = runToEnd(e.pipeline, handler, error);
    // Each check runs only while the status is still 0, so the first cause is the one reported.
    // The flags can be read here because a successful run has ended its streaming threads.
    if (status == 0 && e.failedLink)
        status = fail(error, kMovieStatusMissingComponent, "The movie's streams could not be encoded.");
    if (status == 0 && !e.linkedVideo && !e.linkedAudio)
        status = fail(error, kMovieStatusNoMovie, "The file holds nothing to convert.");
    if (status == 0 && !setBrand(destination, brand))
        status = fail(error, kMovieStatusIOError, "The converted file could not be typed.");
    if (status != 0) {
        // The error code overload does not throw, and it does not matter if no file had been
        // created yet.
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
    }
    return status;
}

// MARK: Image sequences

namespace {

// Most significant byte first, as QuickTime files store numbers: 600 is written as 00 00 02 58.
void put32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(uint8_t(value >> shift)));
}

// The size field counts its own 4 bytes and the 4 of the type: a payload of 12 bytes makes a box
// of 20. Boxes nest by passing one as the payload of another.
std::string box(const char* type, const std::string& payload)
{
    std::string out;
    put32(out, uint32_t(payload.size() + 8));
    out.append(type, 4);
    out += payload;
    return out;
}

// A QuickTime file with a movie header and no tracks: what an empty sequence makes.
bool writeEmptyMovie(const std::string& destination)
{
    std::string ftyp;
    ftyp.append("qt  ", 4);
    put32(ftyp, 0x20050300);
    ftyp.append("qt  ", 4);
    std::string mvhd;
    put32(mvhd, 0); // version and flags
    put32(mvhd, 0); // creation and modification times
    put32(mvhd, 0);
    // With 600 units per second and the duration of 0 below, the movie is empty but well formed.
    put32(mvhd, 600); // time scale
    put32(mvhd, 0); // duration
    put32(mvhd, 0x10000); // rate
    mvhd.push_back(1); // volume 1.0
    mvhd.push_back(0);
    mvhd.append(10, '\0');
    // The identity matrix: the first eight values are 16.16 fixed point, where 0x10000 is 1, and
    // the last is 2.30, where 0x40000000 is 1.
    for (uint32_t value : { 0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u }) put32(mvhd, value);
    mvhd.append(24, '\0'); // preview, poster, selection and current times
    put32(mvhd, 1); // next track ID
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    const std::string bytes = box("ftyp", ftyp) + box("moov", box("mvhd", mvhd));
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int32_t MovieConversion::writeImageSequence(
    std::span<const Picture> pictures, const std::string& destination, Error* error)
{
    if (destination.empty()) return fail(error, kMovieStatusBadParameter, "No file to write the movie to.");
    // Handled before GStreamer starts, so an empty sequence does not depend on any plugin.
    if (pictures.empty()) {
        if (!writeEmptyMovie(destination)) return fail(error, kMovieStatusIOError, "The movie could not be written.");
        return 0;
    }
    const int width = pictures.front().width;
    const int height = pictures.front().height;
    if (width < MinimumPictureSide || height < MinimumPictureSide || width > 16384 || height > 16384)
        return fail(error, kMovieStatusBadParameter, "The pictures have no usable size.");
    // One caps setting describes all buffers, so every picture must match the first. Rows may be
    // longer than width × 4 bytes but not shorter, since the copy below reads that much from each.
    for (const Picture& picture : pictures)
        if (picture.width != width || picture.height != height || !picture.bytes
            || picture.bytesPerRow < size_t(width) * 4)
            return fail(error, kMovieStatusBadParameter, "The pictures differ in size.");
    std::string failure;
    if (!media::startGStreamer(&failure)) return fail(error, kMovieStatusMissingComponent, failure);

    PipelineOwner owner("image-sequence");
    GstElement* source = make("appsrc");
    GstElement* convert = make("videoconvert");
    GstElement* encoder = make("pngenc");
    GstElement* mux = make("qtmux");
    GstElement* sink = make("filesink");
    if (!source || !convert || !encoder || !mux || !sink) {
        // None of them is in the bin yet, so those that were made have to be freed here.
        for (GstElement* element : { source, convert, encoder, mux, sink })
            if (element) gst_object_unref(gst_object_ref_sink(element));
        return fail(
            error, kMovieStatusMissingComponent, "GStreamer's PNG encoder or QuickTime muxer is not installed.");
    }
    // A frame rate of 0/1 declares a variable rate: each buffer's own time and duration decide how
    // long its picture shows.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, width,
        "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
    // Everything is queued before the run: the source never blocks the caller.
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "block", FALSE, "max-bytes", guint64(0), nullptr);
    gst_caps_unref(caps);
    // Uses the same 1/600 s unit as the picture durations, so they are stored without rounding to
    // another scale.
    g_object_set(mux, "movie-timescale", 600u, "trak-timescale", 600u, nullptr);
    g_object_set(sink, "location", destination.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(owner.pipeline), source, convert, encoder, mux, sink, nullptr);
    if (!gst_element_link_many(source, convert, encoder, mux, sink, nullptr))
        return fail(error, kMovieStatusMissingComponent, "The image sequence pipeline could not be linked.");

    int64_t at = 0; // 1/600 s
    const size_t rowBytes = size_t(width) * 4;
    for (const Picture& picture : pictures) {
        // A picture lasts at least one unit; a duration of zero or less would give two pictures
        // the same time or run time backwards.
        const int64_t duration = std::max<int64_t>(1, picture.duration);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, rowBytes * size_t(height), nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        // Copied row by row to drop padding: at width 100 with 448 bytes per row, 400 are taken
        // from each.
        for (int y = 0; y < height; ++y)
            std::memcpy(map.data + size_t(y) * rowBytes, picture.bytes + size_t(y) * picture.bytesPerRow, rowBytes);
        gst_buffer_unmap(buffer, &map);
        // Times are scaled from the running total, and the duration is the difference of two
        // scaled times, so rounding never adds up. Three pictures of 20 units start at 0, 33333333
        // and 66666666 ns, and the third ends at exactly 100000000.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(uint64_t(at), GST_SECOND, 600);
        GST_BUFFER_DURATION(buffer)
            = gst_util_uint64_scale(uint64_t(at + duration), GST_SECOND, 600) - GST_BUFFER_PTS(buffer);
        at += duration;
        // The push takes over the buffer's reference, so it is not unreffed here.
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    }
    // Tells the muxer that no more pictures follow, so it can finish the file. Without it the run
    // would never see an end of stream and would fail as stalled.
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    const int32_t status = runToEnd(owner.pipeline, {}, error);
    if (status != 0) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
    }
    return status;
}

} // namespace plat
