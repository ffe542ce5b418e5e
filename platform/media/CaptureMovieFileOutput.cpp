// Recordings: a branch from the camera's tee (and the microphone's) through VP8 and Vorbis
// encoders into a WebM muxer and a file, hung into the running pipeline when recording starts and
// ended by an end-of-stream sent down its legs, so that the muxer writes a whole file while the
// session goes on.
#include "platform/foundation/RunLoop.h"
#include "platform/media/CaptureInternal.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

QUOR_DEFINE_CLASS(CaptureMovieFileOutput, "QuorCaptureMovieFileOutput")

namespace capture {
// From CaptureOutputs.cpp.
GstElement* make(const char* factory);
GstElement* queue(guint maxBuffers);
} // namespace capture

namespace {

// A recording that does not reach its end this long after being asked to is closed as it is.
constexpr guint kEndWaitSeconds = 5;

// One row of the option table. Despite the codecs in the names, the encoder is VP8 in every case;
// an option only sets the largest size and the bitrate.
struct VideoOption {
    const char* name;
    int width, height; // 0: the camera's
    int bitrate; // bits per second
};
constexpr VideoOption kVideoOptions[] = {
    { "QTCompressionOptions120SizeH264Video", 160, 120, 400000 },
    { "QTCompressionOptions240SizeH264Video", 320, 240, 1500000 },
    { "QTCompressionOptionsSD480SizeH264Video", 640, 480, 3000000 },
    { "QTCompressionOptions120SizeMPEG4Video", 160, 120, 400000 },
    { "QTCompressionOptions240SizeMPEG4Video", 320, 240, 1500000 },
    { "QTCompressionOptionsSD480SizeMPEG4Video", 640, 480, 3000000 },
    { "QTCompressionOptionsLosslessAppleIntermediateVideo", 0, 0, 12000000 },
    { "QTCompressionOptionsLosslessAnimationVideo", 0, 0, 12000000 },
    { "QTCompressionOptionsJPEGVideo", 0, 0, 6000000 },
};
// As with video, the name selects only a number: the sound is encoded as Vorbis whatever codec the
// option names.
struct SoundOption {
    const char* name;
    double quality; // Vorbis quality, 0 to 1
};
constexpr SoundOption kSoundOptions[] = {
    { "QTCompressionOptionsHighQualityAACAudio", 0.5 },
    { "QTCompressionOptionsVoiceQualityAACAudio", 0.2 },
    { "QTCompressionOptionsLosslessALACAudio", 0.9 },
};

// Answers a pointer into the constant table, which stays valid, or null for an unknown name.
// Callers use null both to refuse a name and to fall back to their defaults.
const VideoOption* videoOption(const std::string& name)
{
    for (const auto& o : kVideoOptions)
        if (name == o.name) return &o;
    return nullptr;
}

const SoundOption* soundOption(const std::string& name)
{
    for (const auto& o : kSoundOptions)
        if (name == o.name) return &o;
    return nullptr;
}

// What the streaming threads of one recording share with the main thread.
struct Progress {
    // Guards eos and first. The fields limit, output, serial and path are written before the
    // probes are installed and only read afterwards, so they need no lock.
    std::mutex mutex;
    std::condition_variable ended;
    bool eos = false; // the end reached the file
    GstClockTime first = GST_CLOCK_TIME_NONE; // running time of the first sample recorded
    // Atomic because the video and the sound leg raise it from their own threads.
    std::atomic<uint64_t> lastEnd { 0 }; // running time of the end of the latest sample
    std::atomic<bool> started { false };
    std::atomic<bool> limitReached { false };
    GstClockTime limit = 0; // 0: none
    WeakRef<CaptureMovieFileOutput> output;
    // Tells this recording from the output's other ones. Work queued on the main loop carries it,
    // since another recording may be current by the time the work runs.
    unsigned serial = 0;
    std::string path;
    // The legs' exits (referenced): their running times are moved so that the file starts at 0.
    std::vector<GstPad*> exits;

    // Runs when the last holder lets go, which may be a probe or a queued block rather than the
    // Recording.
    ~Progress()
    {
        for (GstPad* pad : exits) gst_object_unref(pad);
    }

    // The span between the first sample and the latest end, over both legs. With the first sample
    // at 42 s and the latest end at 44.5 s it answers 2.5; before any sample it answers 0.
    double seconds()
    {
        std::lock_guard lock(mutex);
        if (first == GST_CLOCK_TIME_NONE) return 0;
        uint64_t end = lastEnd.load();
        return end > first ? double(end - first) / double(GST_SECOND) : 0;
    }
};

uint64_t fileSize(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

} // namespace

// Owns everything that one recording added to the pipeline; destroying it takes all of it out
// again, also when begin gave up halfway. It lives in recording_ while recording and moves to
// Delivery's ending list until the file has its end.
struct CaptureMovieFileOutput::Recording {
    unsigned serial = 0;
    GstPipeline* pipeline = nullptr;
    std::vector<GstElement*> elements; // ours (referenced), muxer and file last
    // One path from a tee into the recording. The tee pad was requested from the tee, so it has to
    // be released there, which is why the leg keeps the tee as well.
    struct Leg {
        GstElement* tee = nullptr; // referenced
        GstPad* teePad = nullptr; // referenced
        GstPad* entry = nullptr; // the leg's first sink pad (referenced)
    };
    std::vector<Leg> legs;
    std::shared_ptr<Progress> progress;
    bool ending = false;
    std::string failure; // an error of the branch, reported at the finish

    ~Recording()
    {
        for (Leg& leg : legs) {
            // Cut first, so the tee never pushes into elements on their way out.
            if (leg.teePad && leg.entry && gst_pad_is_linked(leg.teePad)) gst_pad_unlink(leg.teePad, leg.entry);
            if (leg.teePad) {
                gst_element_release_request_pad(leg.tee, leg.teePad);
                gst_object_unref(leg.teePad);
            }
            if (leg.tee) gst_object_unref(leg.tee);
            if (leg.entry) gst_object_unref(leg.entry);
        }
        // Each element is stopped before it leaves the bin. Removing it drops the bin's reference,
        // so the one held here keeps it valid until the last line.
        for (GstElement* e : elements) {
            gst_element_set_state(e, GST_STATE_NULL);
            if (GST_OBJECT_PARENT(e)) gst_bin_remove(GST_BIN(GST_OBJECT_PARENT(e)), e);
            gst_object_unref(e);
        }
    }

    // An error can come from a child inside one of our elements, so ancestors are checked besides
    // the elements themselves.
    bool holds(GstObject* object) const
    {
        for (GstElement* e : elements)
            if (object == GST_OBJECT(e) || gst_object_has_as_ancestor(object, GST_OBJECT(e))) return true;
        return false;
    }
};

// State that the output shares with its appsink callback, which holds it through a shared pointer.
// The mutex guards the handler: it is set on the caller's thread and read on a streaming thread.
struct CaptureMovieFileOutput::Delivery {
    std::mutex mutex;
    std::shared_ptr<FrameHandler> handler;
    CaptureMovieFileOutput* output = nullptr;
    // The frames branch (every frame, for the frame handler).
    GstElement* tee = nullptr;
    GstPad* teePad = nullptr;
    std::vector<GstElement*> frameElements;
    capture::BranchContext context; // while attached
    bool attached = false;
    unsigned nextSerial = 1;
    std::vector<std::unique_ptr<Recording>> ending; // asked to end, waiting for the file's end
};

// The way by which the probes and the pipeline functions reach the output's recording. A recording
// goes through begin, end and close: end only asks for the end of the file, close removes the
// elements and reports. An error or an early end of the stream leads to close without end.
struct CaptureMovieFileAccess {
    using Output = CaptureMovieFileOutput;
    using Recording = CaptureMovieFileOutput::Recording;
    using Delivery = CaptureMovieFileOutput::Delivery;

    static std::shared_ptr<Delivery> share(Output& o) { return o.delivery_; }
    static void reportFinish(Output& output, const std::string& path, std::optional<Error> error)
    {
        // Reported in a later turn of the main loop, so the handler never runs in the middle of
        // recordToPath or close and may itself start a new recording. The path and the error are
        // copied for that reason.
        RunLoop::main()->performBlock([weak = WeakRef<Output>(&output), path, error] {
            Ref<Output> o = weak.lock();
            if (o && o->finishHandler_) o->finishHandler_(*o, path, error ? &*error : nullptr);
        });
    }

    static void reportStart(Output& output, const std::string& path)
    {
        if (output.startHandler_) output.startHandler_(output, path);
    }
    static void endIfCurrent(Output& output, unsigned serial)
    {
        // The limit is noticed on a streaming thread and handled later; without the serial it
        // could end a recording that was started in between.
        if (output.recording_ && output.recording_->serial == serial) end(output);
    }

    static std::unique_ptr<Recording> begin(
        Output& output, const std::string& path, const capture::BranchContext& c, bool running, std::string* failure);
    static void end(Output& output);
    static void close(Output& output, unsigned serial, const char* failure);
    static void waitForEnds(Output& output);

    static Delivery& delivery(Output& o) { return *o.delivery_; }
    static std::unique_ptr<Recording>& recording(Output& o) { return o.recording_; }
    static std::string& path(Output& o) { return o.path_; }
};

namespace {

using Access = CaptureMovieFileAccess;

// Converts a buffer's timestamp to running time, the scale shared by both legs. With a segment
// starting at 2 s, base 0 and rate 1, a buffer stamped 5 s gives 3 s. No timestamp, no segment
// yet, or a segment not in time format gives GST_CLOCK_TIME_NONE.
GstClockTime runningTime(GstPad* pad, GstBuffer* buffer)
{
    if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_CLOCK_TIME_NONE;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event) return GST_CLOCK_TIME_NONE;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    GstClockTime time = segment->format == GST_FORMAT_TIME
        ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
        : GST_CLOCK_TIME_NONE;
    // The segment points into the event, so the event is released only after the conversion.
    gst_event_unref(event);
    return time;
}

// On each sample entering a leg: the recording's span, its start and its length limit.
GstPadProbeReturn legSample(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    const auto& progress = *static_cast<std::shared_ptr<Progress>*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstClockTime time = buffer ? runningTime(pad, buffer) : GST_CLOCK_TIME_NONE;
    // Buffers without a usable time pass through but do not count towards the start, the length or
    // the limit.
    if (time == GST_CLOCK_TIME_NONE) return GST_PAD_PROBE_OK;
    // Between reaching the limit and the cutting of the legs more samples arrive; they are dropped
    // here so that the file does not grow past it.
    if (progress->limitReached.load()) return GST_PAD_PROBE_DROP;
    GstClockTime first;
    {
        std::lock_guard lock(progress->mutex);
        if (progress->first == GST_CLOCK_TIME_NONE) {
            // The first sample of the recording: every leg's times start from it (the muxer writes
            // the times as they come, and its own offsetting leaves the length written wrong
            // when a second stream starts later).
            progress->first = time;
            // With the first sample at 42 s each exit gets an offset of -42 s, so a sample at 43 s
            // is written at 1 s. The exits lie behind the queues, so the times read here at the
            // entry stay unshifted and comparable with first. This sample has not entered its
            // queue yet, so the offset already applies to it.
            for (GstPad* exit : progress->exits) gst_pad_set_offset(exit, -gint64(time));
        }
        first = progress->first;
    }
    // A sample of the other leg from before the first one would lie before the file's start.
    if (time < first) return GST_PAD_PROBE_DROP;
    // With a limit of 10 s and a first sample at 42 s, a sample at 51.9 s is still recorded and
    // one at 52 s is dropped. Both legs can get here, and the exchange lets only one of them ask
    // for the end.
    if (progress->limit && time - first >= progress->limit) {
        if (!progress->limitReached.exchange(true))
            RunLoop::main()->performBlock([progress] {
                if (Ref<CaptureMovieFileOutput> output = progress->output.lock())
                    Access::endIfCurrent(*output, progress->serial);
            });
        return GST_PAD_PROBE_DROP;
    }
    // A buffer without a duration counts as ending where it starts.
    GstClockTime end = time + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
    uint64_t previous = progress->lastEnd.load();
    // Raises lastEnd to the larger value without a lock. When the other leg wrote in between, the
    // exchange fails and loads the new value into previous, and the comparison is made again.
    while (end > previous && !progress->lastEnd.compare_exchange_weak(previous, end)) { }
    // The start is reported once, at the first sample that is really recorded, not when the
    // recording was asked for.
    if (!progress->started.exchange(true))
        RunLoop::main()->performBlock([progress] {
            if (Ref<CaptureMovieFileOutput> output = progress->output.lock())
                Access::reportStart(*output, progress->path);
        });
    return GST_PAD_PROBE_OK;
}

// Watches the file sink's entry for the end of the stream, which the muxer passes on after its
// last data. The flag wakes waitForEnds even while the main loop is blocked. Closing is left to
// the main loop, because stopping elements from their own streaming thread would deadlock.
GstPadProbeReturn fileEnd(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
    auto progress = *static_cast<std::shared_ptr<Progress>*>(data);
    {
        std::lock_guard lock(progress->mutex);
        progress->eos = true;
    }
    progress->ended.notify_all();
    RunLoop::main()->performBlock([progress] {
        if (Ref<CaptureMovieFileOutput> output = progress->output.lock())
            Access::close(*output, progress->serial, nullptr);
    });
    return GST_PAD_PROBE_OK;
}

// Each probe owns a shared pointer on the heap, so the progress outlives the Recording if a probe
// is still running; unshareProgress deletes it when the probe goes.
gpointer shareProgress(const std::shared_ptr<Progress>& p) { return new std::shared_ptr<Progress>(p); }
void unshareProgress(gpointer data) { delete static_cast<std::shared_ptr<Progress>*>(data); }

// Ends one leg: once its tee pad is idle, the leg is cut from the tee and the end sent in.
GstPadProbeReturn cutLeg(GstPad* teePad, GstPadProbeInfo*, gpointer data)
{
    auto* entry = static_cast<GstPad*>(data);
    gst_pad_unlink(teePad, entry);
    gst_pad_send_event(entry, gst_event_new_eos());
    return GST_PAD_PROBE_REMOVE;
}

GstFlowReturn frameSample(GstAppSink* sink, gpointer data)
{
    auto& delivery = **static_cast<std::shared_ptr<CaptureMovieFileOutput::Delivery>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    std::shared_ptr<CaptureMovieFileOutput::FrameHandler> handler;
    {
        std::lock_guard lock(delivery.mutex);
        // The handler is copied under the lock and called outside it, so it may call
        // setFrameHandler without deadlock.
        handler = delivery.handler;
    }
    if (handler) {
        if (Ref<CaptureSample> frame
            = capture::wrapSample(sample, gst_element_get_base_time(GST_ELEMENT(sink)), CaptureMediaTypeVideo)) {
            (*handler)(*delivery.output, *frame);
            frame->decrementSampleUseCount();
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace

// Builds a recording in a strict order: make all elements, add and link them, watch the file's
// entry, start them, and only then hang the legs on the tees. Samples thus never meet a half-built
// branch. On failure it answers null with the reason in failure, and whatever was already added is
// taken out. The running flag says whether the pipeline already runs, so that the elements must
// catch up with it.
std::unique_ptr<CaptureMovieFileOutput::Recording> CaptureMovieFileAccess::begin(
    Output& output, const std::string& path, const capture::BranchContext& c, bool running, std::string* failure)
{
    if (!c.videoTee && !c.soundTee) {
        *failure = "The capture session has no device to record.";
        return nullptr;
    }
    auto r = std::make_unique<Recording>();
    r->serial = delivery(output).nextSerial++;
    r->pipeline = c.pipeline;
    r->progress = std::make_shared<Progress>();
    r->progress->output = &output;
    r->progress->serial = r->serial;
    r->progress->path = path;
    // Copied once here, so changing the maximum duration later affects the next recording only. A
    // limit of 2.5 s becomes 2500000000 ns.
    if (output.maximumRecordedDuration() > 0)
        r->progress->limit = GstClockTime(output.maximumRecordedDuration() * double(GST_SECOND));

    GstElement* mux = capture::make("webmmux");
    GstElement* file = capture::make("filesink");
    std::vector<std::vector<GstElement*>> chains;
    std::vector<GstElement*> tees;
    if (c.videoTee) {
        const VideoOption* option = videoOption(output.compressionOptions(CaptureMediaTypeVideo));
        GstElement* filter = capture::make("capsfilter");
        GstElement* encoder = capture::make("vp8enc");
        if (filter) {
            GstCaps* caps = gst_caps_new_simple(
                "video/x-raw", "format", G_TYPE_STRING, "I420", "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
            // No larger than the option allows, never larger than the camera's picture.
            if (option && option->width > 0)
                gst_caps_set_simple(caps, "width", GST_TYPE_INT_RANGE, 16, option->width, "height", GST_TYPE_INT_RANGE,
                    16, option->height, nullptr);
            g_object_set(filter, "caps", caps, nullptr);
            gst_caps_unref(caps);
        }
        // Set for live use: a deadline of 1 asks the encoder for its fastest work. A key frame
        // comes at least every 15 frames, which is half a second at 30 frames per second.
        if (encoder)
            g_object_set(encoder, "deadline", gint64(1), "cpu-used", 4, "target-bitrate",
                option ? option->bitrate : 3000000, "keyframe-max-dist", 15, "threads", 2, nullptr);
        // Leaky: a slow encoder loses frames rather than holding the camera (and the preview) up.
        GstElement* q = capture::queue(0);
        if (q) g_object_set(q, "max-size-time", guint64(3 * GST_SECOND), nullptr);
        chains.push_back({ q, capture::make("videoconvert"), capture::make("videoscale"), filter, encoder });
        tees.push_back(c.videoTee);
    }
    if (c.soundTee) {
        const SoundOption* option = soundOption(output.compressionOptions(CaptureMediaTypeSound));
        GstElement* gain = capture::make("volume");
        GstElement* encoder = capture::make("vorbisenc");
        // The volume element takes factors from 0 to 10, so the value is held within that range.
        if (gain) g_object_set(gain, "volume", std::clamp(output.audioMasterVolume(), 0.0, 10.0), nullptr);
        if (encoder) g_object_set(encoder, "quality", float(option ? option->quality : 0.5), nullptr);
        GstElement* q = capture::queue(0);
        if (q) g_object_set(q, "max-size-time", guint64(3 * GST_SECOND), nullptr);
        // The second audioconvert stands before the encoder because vorbisenc takes floating-point
        // samples only, whatever format the volume element worked in.
        chains.push_back({ q, capture::make("audioconvert"), capture::make("audioresample"), gain,
            capture::make("audioconvert"), encoder });
        tees.push_back(c.soundTee);
    }
    // Every element is checked here at once, which is why the code above tolerates null ones.
    // Until this point nothing has been added to the pipeline.
    bool complete = mux && file;
    for (auto& chain : chains)
        for (GstElement* e : chain) complete = complete && e;
    // A new element carries a floating reference; it is taken over first and then dropped, which
    // frees the element.
    auto discard = [](GstElement* e) {
        if (e) gst_object_unref(gst_object_ref_sink(e));
    };
    if (!complete) {
        discard(mux);
        discard(file);
        for (auto& chain : chains)
            for (GstElement* e : chain) discard(e);
        *failure = "GStreamer's VP8 or Vorbis encoder or WebM muxer is not installed.";
        return nullptr;
    }
    // The file sink neither waits for a first buffer when changing state nor holds samples back to
    // the clock; it writes them as they come.
    g_object_set(file, "location", path.c_str(), "async", FALSE, "sync", FALSE, nullptr);

    // The bin takes over the floating reference, and a second one is kept for the recording. From
    // here on the Recording's destructor does the cleaning up, not discard.
    auto keep = [&](GstElement* e) {
        gst_bin_add(GST_BIN(c.pipeline), e);
        r->elements.push_back(GST_ELEMENT(gst_object_ref(e)));
    };
    for (auto& chain : chains)
        for (GstElement* e : chain) keep(e);
    keep(mux);
    keep(file);
    bool linked = gst_element_link(mux, file);
    for (auto& chain : chains) {
        for (size_t i = 1; i < chain.size() && linked; ++i) linked = gst_element_link(chain[i - 1], chain[i]);
        // Each such link requests a pad of its own from the muxer. All of them must exist before
        // data flows, so that the muxer knows its streams when it writes the header.
        linked = linked && gst_element_link(chain.back(), mux);
    }
    if (!linked) {
        *failure = "The recording's elements could not be linked.";
        return nullptr; // the destructor takes them out again
    }
    GstPad* fileSink = gst_element_get_static_pad(file, "sink");
    gst_pad_add_probe(
        fileSink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, fileEnd, shareProgress(r->progress), unshareProgress);
    gst_object_unref(fileSink);
    if (running)
        for (auto it = r->elements.rbegin(); it != r->elements.rend(); ++it) gst_element_sync_state_with_parent(*it);
    // Filled before any leg is hung, because the first sample on either leg walks this list on a
    // streaming thread.
    for (auto& chain : chains) r->progress->exits.push_back(gst_element_get_static_pad(chain.front(), "src"));
    for (size_t i = 0; i < chains.size(); ++i) {
        Recording::Leg leg;
        leg.entry = gst_element_get_static_pad(chains[i].front(), "sink");
        gst_pad_add_probe(leg.entry, GST_PAD_PROBE_TYPE_BUFFER, legSample, shareProgress(r->progress), unshareProgress);
        leg.tee = GST_ELEMENT(gst_object_ref(tees[i]));
        leg.teePad = gst_element_request_pad_simple(tees[i], "src_%u");
        bool hung = leg.teePad && gst_pad_link(leg.teePad, leg.entry) == GST_PAD_LINK_OK;
        // Stored even when linking failed, so that the destructor releases the requested pad.
        r->legs.push_back(leg);
        if (!hung) {
            *failure = "The recording could not be connected to the device.";
            return nullptr;
        }
    }
    return r;
}

// Sends the end down the present recording's legs; the file is closed when it arrives (or after a
// bounded wait).
void CaptureMovieFileAccess::end(Output& output)
{
    // Moved out of recording_ at once: isRecording answers false from here on, and a new recording
    // can begin while this one is still finishing.
    std::unique_ptr<Recording> r = std::move(recording(output));
    path(output).clear();
    if (!r) return;
    r->ending = true;
    for (Recording::Leg& leg : r->legs)
        if (leg.teePad && gst_pad_is_linked(leg.teePad))
            gst_pad_add_probe(leg.teePad, GST_PAD_PROBE_TYPE_IDLE, cutLeg, gst_object_ref(leg.entry), gst_object_unref);
    unsigned serial = r->serial;
    delivery(output).ending.push_back(std::move(r));
    struct Wait {
        WeakRef<Output> output;
        unsigned serial;
    };
    // The timer carries only a weak output and the serial. When the file ended normally, close
    // finds no recording of that serial and the timer has no effect.
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kEndWaitSeconds,
        +[](gpointer data) -> gboolean {
            auto* wait = static_cast<Wait*>(data);
            if (Ref<Output> o = wait->output.lock()) close(*o, wait->serial, "The recording did not end in time.");
            return G_SOURCE_REMOVE;
        },
        new Wait { &output, serial }, +[](gpointer data) { delete static_cast<Wait*>(data); });
}

// Closes a recording that ended (or failed): its elements leave the pipeline, and the finish is
// reported.
void CaptureMovieFileAccess::close(Output& output, unsigned serial, const char* failure)
{
    auto& ending = delivery(output).ending;
    std::unique_ptr<Recording> r;
    auto it = std::find_if(ending.begin(), ending.end(), [&](auto& e) { return e->serial == serial; });
    if (it != ending.end()) {
        r = std::move(*it);
        ending.erase(it);
    } else if (recording(output) && recording(output)->serial == serial) {
        r = std::move(recording(output));
        path(output).clear();
    }
    if (!r) return;
    bool reachedEnd;
    {
        std::lock_guard lock(r->progress->mutex);
        reachedEnd = r->progress->eos;
    }
    std::string why = r->failure;
    // A failure passed in is ignored when the recording was asked to end and did reach its end. If
    // the timer fires just after the end reached the file, the recording still counts as good.
    if (why.empty() && failure && (!reachedEnd || !r->ending)) why = failure;
    std::string path = r->progress->path;
    // Read while the progress is still at hand; the file size is taken only after the reset, when
    // all data has been written.
    output.lastDuration_ = r->progress->seconds();
    r.reset(); // takes the elements out, which closes the file
    output.lastFileSize_ = fileSize(path);
    std::optional<Error> error;
    if (!why.empty()) error = Error(CaptureErrorDomain, CaptureErrorRecordingFailed, why);
    reportFinish(output, path, std::move(error));
}

// Blocks the calling thread for at most 5 s per recording, so up to 10 s for two that both hang. A
// recording whose end has already arrived costs no wait. It only waits; closing is left to the
// caller.
void CaptureMovieFileAccess::waitForEnds(Output& output)
{
    for (auto& r : delivery(output).ending) {
        std::unique_lock lock(r->progress->mutex);
        r->progress->ended.wait_for(lock, std::chrono::seconds(kEndWaitSeconds), [&] { return r->progress->eos; });
    }
}

// MARK: The output

Ref<CaptureMovieFileOutput> CaptureMovieFileOutput::make() { return adopt(new CaptureMovieFileOutput()); }

// Both connections exist whatever the session has; which media are recorded depends on the tees it
// offers.
CaptureMovieFileOutput::CaptureMovieFileOutput()
    : delivery_(std::make_shared<Delivery>())
{
    connections_.push_back(CaptureConnection::make(this, CaptureMediaTypeVideo));
    connections_.push_back(CaptureConnection::make(this, CaptureMediaTypeSound));
    delivery_->output = this;
}

CaptureMovieFileOutput::~CaptureMovieFileOutput()
{
    // A session holds its outputs, so a living output is attached to no pipeline here; what
    // remains are recordings that ended without reaching their end.
    recording_.reset();
    delivery_->ending.clear();
}

void CaptureMovieFileOutput::recordToPath(const std::string& path)
{
    // Asking again for the file being recorded, or waiting to be, changes nothing; going on would
    // empty that file.
    if (!path.empty() && path == path_) return;
    if (recording_)
        CaptureMovieFileAccess::end(*this);
    else
        path_.clear(); // a recording that waited for the session never started: nothing to report
    if (path.empty()) return;
    // The file is made (or emptied) now, so that a folder that cannot take it is known at once.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        CaptureMovieFileAccess::reportFinish(*this, path,
            Error(CaptureErrorDomain, CaptureErrorFileNotWritable, "The file \"" + path + "\" cannot be written."));
        return;
    }
    ::close(fd);
    // Set before the test for a pipeline: attachMovieFile looks for this path and starts the
    // waiting recording.
    path_ = path;
    Delivery& d = *delivery_;
    if (!d.attached) return; // starts when the session runs
    std::string failure;
    recording_ = CaptureMovieFileAccess::begin(*this, path, d.context, true, &failure);
    if (!recording_) {
        path_.clear();
        CaptureMovieFileAccess::reportFinish(
            *this, path, Error(CaptureErrorDomain, CaptureErrorRecordingFailed, failure));
    }
}

void CaptureMovieFileOutput::stopRecording() { recordToPath({}); }

bool CaptureMovieFileOutput::isRecording() const { return recording_ != nullptr; }

// Live while recording. After a stop it gives the last closed recording's length, so the new value
// appears only when close has run; recordedFileSize works the same way.
double CaptureMovieFileOutput::recordedDuration() const
{
    return recording_ ? recording_->progress->seconds() : lastDuration_;
}

uint64_t CaptureMovieFileOutput::recordedFileSize() const { return recording_ ? fileSize(path_) : lastFileSize_; }

// Zero means no limit, and negative, infinite and NaN values become zero as well.
void CaptureMovieFileOutput::setMaximumRecordedDuration(double seconds)
{
    maximumDuration_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

// A name is accepted only for its own media type; anything else answers false and keeps the
// earlier choice. The choice is read when the next recording begins.
bool CaptureMovieFileOutput::setCompressionOptions(const std::string& mediaType, const std::string& optionName)
{
    if (mediaType == CaptureMediaTypeVideo && videoOption(optionName)) {
        videoOptions_ = optionName;
        return true;
    }
    if (mediaType == CaptureMediaTypeSound && soundOption(optionName)) {
        audioOptions_ = optionName;
        return true;
    }
    return false;
}

std::string CaptureMovieFileOutput::compressionOptions(const std::string& mediaType) const
{
    if (mediaType == CaptureMediaTypeVideo) return videoOptions_;
    if (mediaType == CaptureMediaTypeSound) return audioOptions_;
    return {};
}

// Either pointer may be null. Zero stands for an unknown name as well as for an option that keeps
// the camera's size.
void CaptureMovieFileOutput::videoSizeForCompressionOptions(const std::string& optionName, int* width, int* height)
{
    const VideoOption* option = videoOption(optionName);
    if (width) *width = option ? option->width : 0;
    if (height) *height = option ? option->height : 0;
}

void CaptureMovieFileOutput::setAudioMasterVolume(double volume)
{
    // Not-a-number and infinite values go back to 1, others are clamped: 12 becomes 10. The value
    // reaches the volume element only when a recording begins.
    volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0, 10.0) : 1.0;
}

// Replaces the handler for the next frames. A frame being delivered holds its own copy, so the old
// handler may still be running when this returns.
void CaptureMovieFileOutput::setFrameHandler(FrameHandler handler)
{
    auto made = handler ? std::make_shared<FrameHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(delivery_->mutex);
    delivery_->handler = std::move(made);
}

// MARK: In the session's pipeline

namespace capture {

// Hangs the frames branch into a pipeline that is being built and starts a recording that was
// waiting for it. A failing recording is reported through the finish handler and does not keep the
// session from starting.
bool attachMovieFile(CaptureMovieFileOutput& output, const BranchContext& context, Error* error)
{
    auto& d = CaptureMovieFileAccess::delivery(output);
    d.context = context;
    d.attached = true;
    if (context.videoTee) {
        GstElement* q = queue(1);
        GstElement* sink = make("appsink");
        GstPad* entry = nullptr;
        if (q && sink) {
            // Frames are handed over on arrival, not at their clock time, and at most one unread
            // sample is kept, the older one giving way.
            g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
            GstAppSinkCallbacks callbacks {};
            callbacks.new_sample = frameSample;
            gst_app_sink_set_callbacks(
                GST_APP_SINK(sink), &callbacks,
                new std::shared_ptr<CaptureMovieFileOutput::Delivery>(CaptureMovieFileAccess::share(output)),
                +[](gpointer data) { delete static_cast<std::shared_ptr<CaptureMovieFileOutput::Delivery>*>(data); });
            gst_bin_add_many(GST_BIN(context.pipeline), q, sink, nullptr);
            gst_element_link(q, sink);
            // Own references, because detachMovieFile needs the elements after the bin has dropped
            // its references.
            d.frameElements = { GST_ELEMENT(gst_object_ref(q)), GST_ELEMENT(gst_object_ref(sink)) };
            entry = gst_element_get_static_pad(q, "sink");
            d.tee = GST_ELEMENT(gst_object_ref(context.videoTee));
            d.teePad = gst_element_request_pad_simple(context.videoTee, "src_%u");
            if (d.teePad) gst_pad_link(d.teePad, entry);
            gst_object_unref(entry);
        } else {
            if (q) gst_object_unref(gst_object_ref_sink(q));
            if (sink) gst_object_unref(gst_object_ref_sink(sink));
        }
    }
    auto& path = CaptureMovieFileAccess::path(output);
    auto& recording = CaptureMovieFileAccess::recording(output);
    if (!path.empty() && !recording) {
        std::string failure;
        // The pipeline does not run yet, so the elements are not started one by one; they start
        // together with it.
        recording = CaptureMovieFileAccess::begin(output, path, context, false, &failure);
        if (!recording) {
            std::string lost = path;
            path.clear();
            CaptureMovieFileAccess::reportFinish(
                output, lost, Error(CaptureErrorDomain, CaptureErrorRecordingFailed, failure));
        }
    }
    (void)error;
    return true;
}

// Ends, waits and closes in one go, while the pipeline can still carry the end to the file.
// Closing is done here because the main loop is blocked and cannot run the block queued by
// fileEnd, which later finds nothing to do.
void finishMovieFileBeforeStop(CaptureMovieFileOutput& output)
{
    if (CaptureMovieFileAccess::recording(output)) CaptureMovieFileAccess::end(output);
    CaptureMovieFileAccess::waitForEnds(output);
    auto& ending = CaptureMovieFileAccess::delivery(output).ending;
    std::vector<unsigned> serials;
    // The serials are collected first, because close erases entries from the list.
    for (auto& r : ending) serials.push_back(r->serial);
    for (unsigned serial : serials) CaptureMovieFileAccess::close(output, serial, "The recording did not end in time.");
}

void detachMovieFile(CaptureMovieFileOutput& output)
{
    auto& d = CaptureMovieFileAccess::delivery(output);
    if (!d.attached) return;
    // Recordings end before anything is taken apart, since their last samples still have to pass
    // through the pipeline.
    finishMovieFileBeforeStop(output);
    for (GstElement* e : d.frameElements) {
        gst_element_set_state(e, GST_STATE_NULL);
        if (GST_OBJECT_PARENT(e)) gst_bin_remove(GST_BIN(GST_OBJECT_PARENT(e)), e);
        gst_object_unref(e);
    }
    d.frameElements.clear();
    if (d.teePad) {
        gst_element_release_request_pad(d.tee, d.teePad);
        gst_object_unref(d.teePad);
        d.teePad = nullptr;
    }
    if (d.tee) gst_object_unref(d.tee);
    d.tee = nullptr;
    // The context only borrows the session's pointers, so it must not outlive the pipeline; from
    // now on recordToPath waits for the next session start.
    d.context = {};
    d.attached = false;
}

// Claims an error that comes from an element of a recording, current or ending, and closes just
// that recording. False leaves the error to the session.
bool movieFileTakesError(CaptureMovieFileOutput& output, GstObject* source, const Error& error)
{
    auto& recording = CaptureMovieFileAccess::recording(output);
    if (recording && recording->holds(source)) {
        CaptureMovieFileAccess::close(output, recording->serial, error.description().c_str());
        return true;
    }
    for (auto& r : CaptureMovieFileAccess::delivery(output).ending)
        if (r->holds(source)) {
            CaptureMovieFileAccess::close(output, r->serial, error.description().c_str());
            // Returns at once, because close has erased the entry and the loop's iterator is no
            // longer valid.
            return true;
        }
    return false;
}

} // namespace capture

} // namespace plat
