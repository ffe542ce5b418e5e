#include "platform/media/Movie.h"

#include "platform/foundation/RunLoop.h"
#include "platform/media/GStreamerSupport.h"
#include "platform/media/MovieFrameMapping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <gst/app/gstappsink.h>
#include <map>
#include <mutex>
#include <vector>

namespace plat {

QUOR_DEFINE_CLASS(Movie, "QuorMovie")

namespace {

constexpr const char* kErrorDomain = "QuorMovieErrorDomain";
enum : int64_t {
    kNoGStreamer = 1,
    kNoElement = 2,
    kCannotOpen = 3,
    kNotFound = 4,
    kNothingPlayable = 5,
    kTimedOut = 6
};

// Opening reads the file's headers and decodes a first picture; seeks and steps decode a few.
// Each wait is bounded, so a file or decoder that stalls fails instead of hanging the caller.
// The first opening of a kind of file also loads its decoders' plugins, which takes seconds on a
// loaded machine; the bound is generous for that, not for the file itself.
constexpr GstClockTime kOpenWait = 30 * GST_SECOND;
constexpr GstClockTime kSettleWait = 15 * GST_SECOND;

std::mutex gSinkMutex;
std::string gDefaultSink;

// playbin's "flags": video and audio, no subtitles; our own bin converts the pictures, and
// software decoders only, whose frames can always be mapped.
constexpr guint kPlayVideo = 0x1;
constexpr guint kPlayAudio = 0x2;
constexpr guint kNativeVideo = 0x40;
constexpr guint kSoftwareDecoders = 0x1000;

double seconds(GstClockTime nanoseconds) { return double(nanoseconds) / double(GST_SECOND); }
gint64 nanoseconds(double seconds) { return gint64(std::llround(seconds * double(GST_SECOND))); }

std::string messageText(GstMessage* message, int64_t* code)
{
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error && error->message ? error->message : "The movie could not be played.";
    if (code) {
        bool missing = error && error->domain == GST_RESOURCE_ERROR
            && (error->code == GST_RESOURCE_ERROR_NOT_FOUND || error->code == GST_RESOURCE_ERROR_OPEN_READ);
        *code = missing ? kNotFound : kCannotOpen;
    }
    if (error) g_error_free(error);
    return text;
}

// What a clock wait hands to the main run loop: it fires on the clock's own thread and may
// outlive the movie, so it holds the movie weakly.
struct ClockWake {
    WeakRef<Movie> movie;
    unsigned call; // 0 for the pass of a loop
    unsigned generation;
};

} // namespace

struct Movie::Pipeline {
    Movie* owner = nullptr;
    GstElement* playbin = nullptr;
    GstElement* appsink = nullptr;
    GstElement* volume = nullptr;
    GSource* watch = nullptr;

    // What the file holds.
    double duration = 0;
    int width = 0;
    int height = 0;
    bool video = false;
    bool audio = false;
    double frameDuration = 0; // 0 when the frame rate is variable or unknown

    // The time base (main thread).
    bool everPlayed = false;
    bool running = false; // asked to play, and not stopped at an end
    double time = 0; // the current time while standing
    bool forwardSegment = true; // the pipeline's segment plays forwards at rate 1 (steps need it)
    // The sequence number of the last looping seek: the end of its segment carries it, and an end
    // carrying another number belongs to a pass a later seek replaced.
    guint32 loopSeqnum = GST_SEQNUM_INVALID;
    // The numbers of the last seeks sent (see endsPassWithoutSeekNumber).
    std::array<guint32, 16> seekNumbers {};
    size_t seeksSent = 0;
    // A pass ended before the pipeline ran: the next one is queued once it does (see segmentDone).
    bool passWaiting = false;
    bool errorReported = false;
    // The segments the output received since the last flush, in order: they map running time to
    // movie time as the sinks themselves do. A loop's passes come as segments one after the other
    // (the demuxer ends each a little early, at its last sample, so only the segments tell where
    // the next pass really starts). Written on streaming threads.
    std::mutex segmentMutex;
    std::vector<GstSegment> segments;
    size_t passesArmed = 0; // segments whose start is armed as the end of the pass before
    std::vector<GstClockID> passClocks;
    GstClockTime latency = 0; // the pipeline's, asked when it starts running
    WeakRef<Movie> weakOwner;
    unsigned generation = 0; // bumped whenever the waits are put away

    struct Call {
        double time = 0;
        TimeHandler handler;
        GstClockID clock = nullptr;
    };
    std::map<unsigned, Call> calls;
    unsigned nextCall = 1;

    // Pictures (written on streaming threads).
    std::mutex frameMutex;
    std::condition_variable frameArrived;
    GstSample* sample = nullptr;
    uint64_t serial = 0;
    FrameHandler frameHandler;
    // The frame last answered, kept while the sample is the same (main thread).
    mutable Ref<MovieFrame> lastFrame;
    mutable uint64_t lastFrameSerial = 0;

    ~Pipeline()
    {
        disarm();
        if (watch) {
            g_source_destroy(watch);
            g_source_unref(watch);
        }
        if (playbin) {
            gst_element_set_state(playbin, GST_STATE_NULL);
            gst_object_unref(playbin);
        }
        if (appsink) gst_object_unref(appsink);
        if (volume) gst_object_unref(volume);
        if (sample) gst_sample_unref(sample);
    }

    // MARK: Pictures

    void takeSample(GstSample* fresh)
    {
        if (!fresh) return;
        FrameHandler handler;
        {
            std::lock_guard lock(frameMutex);
            if (sample) gst_sample_unref(sample);
            sample = fresh;
            ++serial;
            handler = frameHandler;
        }
        frameArrived.notify_all();
        if (handler) handler();
    }
    uint64_t frameSerial()
    {
        std::lock_guard lock(frameMutex);
        return serial;
    }
    // Waits (bounded) until a frame newer than `after` arrived.
    bool waitForFrameAfter(uint64_t after)
    {
        std::unique_lock lock(frameMutex);
        return frameArrived.wait_for(lock, std::chrono::nanoseconds(kSettleWait), [&] { return serial > after; });
    }
    // The time and length of the frame on show; false without one.
    bool shownFrame(double* time, double* length)
    {
        std::lock_guard lock(frameMutex);
        if (!sample) return false;
        *time = media::sampleTime(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        *length = frameDuration;
        if (*length <= 0 && buffer && GST_BUFFER_DURATION_IS_VALID(buffer))
            *length = seconds(GST_BUFFER_DURATION(buffer));
        return true;
    }

    // MARK: Pipeline

    double position() const
    {
        gint64 position = 0;
        if (!gst_element_query_position(playbin, GST_FORMAT_TIME, &position) || position < 0) return -1;
        return seconds(GstClockTime(position));
    }
    // Waits (bounded) until a state change in flight has completed.
    void settle() { gst_element_get_state(playbin, nullptr, nullptr, kSettleWait); }

    // Plays from `from` at the owner's rate towards the end of the range in that direction. A
    // looping movie plays segments, so that the demuxer reports the end while the last pictures
    // are still queued and the next pass follows without a gap; otherwise the range's end is the
    // end of the stream, reported once the sinks have played everything.
    void playFrom(double from)
    {
        Movie& m = *owner;
        double start = m.rate_ > 0 ? from : m.rangeStart_;
        double stop = m.rate_ > 0 ? m.rangeStop_ : from;
        auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
        if (m.loopMode_ == Loop) flags = GstSeekFlags(flags | GST_SEEK_FLAG_SEGMENT);
        disarm();
        forgetSegments();
        time = from;
        running = true;
        passWaiting = false;
        errorReported = false;
        forwardSegment = false;
        everPlayed = true;
        // Paused first, so that the pipeline passes into playing again after the seek and its
        // new base time is known when the timed waits are armed.
        gst_element_set_state(playbin, GST_STATE_PAUSED);
        seekNumbered(m.rate_, flags, start, stop);
        gst_element_set_state(playbin, GST_STATE_PLAYING);
    }
    // Stands at `t` showing the picture there: an accurate seek, waited for.
    void standAt(double t)
    {
        time = t;
        double shown = t;
        // The picture at the very end is the last one, not the end of the stream.
        if (video && duration > 0) shown = std::min(t, std::max(0.0, duration - 0.001));
        double got = seekShowing(shown);
        // A picture that begins before the time and comes from the decoder without a length (the
        // long pictures of an image sequence) is dropped by the accurate seek, which then shows
        // the next one. The picture that begins last at or before the time is looked for then:
        // further back until one is found, then forwards to the last such one.
        if (video && got > shown + 1e-6) {
            double found = -1;
            for (double back = 0.04; found < 0 && back < 7200; back *= 4) {
                const double probe = std::max(0.0, shown - back);
                const double start = seekShowing(probe);
                if (start >= 0 && start <= shown + 1e-6) found = start;
                if (probe == 0) break;
            }
            // Standing at the one found, a frame at a time.
            for (int i = 0; found >= 0 && i < 1000; ++i) {
                const uint64_t before = frameSerial();
                gst_element_send_event(playbin, gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE));
                double next = 0, length = 0;
                if (!waitForFrameAfter(before) || !shownFrame(&next, &length) || next > shown + 1e-6 || next <= found)
                    break;
                found = next;
            }
            if (found >= 0) seekShowing(found);
        }
    }
    // Seeks accurately to `t`, standing, and answers when the picture shown begins (-1: none).
    double seekShowing(double t)
    {
        loopSeqnum = GST_SEQNUM_INVALID;
        gst_element_seek(playbin, 1.0, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            GST_SEEK_TYPE_SET, nanoseconds(t), GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
        forwardSegment = true;
        settle();
        double start = 0, length = 0;
        return shownFrame(&start, &length) ? start : -1;
    }
    void stopRunning(double at)
    {
        disarm();
        running = false;
        passWaiting = false;
        time = at;
        gst_element_set_state(playbin, GST_STATE_PAUSED);
    }

    // MARK: Timed calls

    GstClock* runningClock(GstClockTime* base)
    {
        GstState state = GST_STATE_NULL;
        GstState pending = GST_STATE_VOID_PENDING;
        if (gst_element_get_state(playbin, &state, &pending, 0) != GST_STATE_CHANGE_SUCCESS) return nullptr;
        if (state != GST_STATE_PLAYING) return nullptr;
        GstClock* clock = gst_element_get_clock(playbin);
        if (clock) *base = gst_element_get_base_time(playbin);
        return clock;
    }
    GstClockTime askLatency()
    {
        GstQuery* query = gst_query_new_latency();
        GstClockTime answer = 0;
        if (gst_element_query(playbin, query)) {
            gboolean live = FALSE;
            GstClockTime min = 0;
            gst_query_parse_latency(query, &live, &min, nullptr);
            if (live && GST_CLOCK_TIME_IS_VALID(min)) answer = min;
        }
        gst_query_unref(query);
        return answer;
    }
    void forgetSegments()
    {
        std::lock_guard lock(segmentMutex);
        segments.clear();
        passesArmed = 0;
    }
    // The segment shown at running time `running` (the last to start by then); false before any.
    bool segmentAt(GstClockTime running, GstSegment* segment)
    {
        std::lock_guard lock(segmentMutex);
        bool found = false;
        for (const GstSegment& s : segments) {
            if (found && s.base > running) break;
            *segment = s;
            found = true;
        }
        return found;
    }
    // The running time now, with the clock and base time of a running pipeline.
    bool runningNow(GstClock** clock, GstClockTime* base, GstClockTime* running)
    {
        *clock = runningClock(base);
        if (!*clock) return false;
        GstClockTime now = gst_clock_get_time(*clock);
        *running = now > *base + latency ? now - *base - latency : 0;
        return true;
    }
    // The movie time shown at running time `running`, clamped into the range; -1 when unknown.
    double movieTimeAt(GstClockTime running)
    {
        GstSegment segment;
        if (!segmentAt(running, &segment)) return -1;
        guint64 position = 0;
        int sign = gst_segment_position_from_running_time_full(&segment, GST_FORMAT_TIME, running, &position);
        if (sign == 0) return -1;
        double t = sign > 0 ? seconds(position) : -seconds(position);
        double streamStart = seconds(segment.time) - seconds(segment.start);
        return std::clamp(t + streamStart, owner->rangeStart_, owner->rangeStop_);
    }
    GstClockID waitFor(GstClock* clock, GstClockTime at, unsigned call)
    {
        GstClockID id = gst_clock_new_single_shot_id(clock, at);
        gst_clock_id_wait_async(
            id,
            +[](GstClock*, GstClockTime, GstClockID, gpointer data) -> gboolean {
                auto* wake = static_cast<ClockWake*>(data);
                RunLoop::main()->performBlock([movie = wake->movie, call = wake->call, generation = wake->generation] {
                    if (Ref<Movie> strong = movie.lock()) strong->pipeline_->clockFired(call, generation);
                });
                return TRUE;
            },
            new ClockWake { WeakRef<Movie>(owner), call, generation },
            +[](gpointer data) { delete static_cast<ClockWake*>(data); });
        return id;
    }
    static void unschedule(GstClockID& id)
    {
        if (!id) return;
        gst_clock_id_unschedule(id);
        gst_clock_id_unref(id);
        id = nullptr;
    }
    void disarm()
    {
        ++generation;
        for (GstClockID& id : passClocks) unschedule(id);
        passClocks.clear();
        for (auto& [id, call] : calls) unschedule(call.clock);
        std::lock_guard lock(segmentMutex);
        passesArmed = 0;
    }
    // Puts the clock waits of the calls in the segment playing, and of the start of each pass
    // queued behind it, on the pipeline's clock; nothing until the pipeline runs.
    void arm()
    {
        if (!running) return;
        GstClock* clock = nullptr;
        GstClockTime base = 0;
        GstClockTime now = 0;
        if (!runningNow(&clock, &base, &now)) return;
        GstSegment segment;
        if (segmentAt(now, &segment)) {
            for (auto& [id, call] : calls) {
                if (call.clock) continue;
                guint64 position
                    = gst_segment_position_from_stream_time(&segment, GST_FORMAT_TIME, nanoseconds(call.time));
                GstClockTime at = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, position);
                if (GST_CLOCK_TIME_IS_VALID(position) && GST_CLOCK_TIME_IS_VALID(at) && at + GST_MSECOND >= now)
                    call.clock = waitFor(clock, base + at + latency, id);
            }
        }
        std::vector<GstClockTime> passStarts;
        {
            std::lock_guard lock(segmentMutex);
            for (size_t i = std::max<size_t>(1, passesArmed); i < segments.size(); ++i)
                passStarts.push_back(segments[i].base);
            passesArmed = std::max<size_t>(1, segments.size());
        }
        for (GstClockTime start : passStarts) passClocks.push_back(waitFor(clock, base + start + latency, 0));
        gst_object_unref(clock);
    }
    // On a streaming thread: the output received an event.
    static GstPadProbeReturn watchSegments(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto* self = static_cast<Pipeline*>(data);
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
            std::lock_guard lock(self->segmentMutex);
            self->segments.clear();
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (segment->format != GST_FORMAT_TIME) return GST_PAD_PROBE_OK;
            bool anotherPass = false;
            {
                std::lock_guard lock(self->segmentMutex);
                self->segments.push_back(*segment);
                anotherPass = self->segments.size() > 1;
            }
            if (anotherPass) {
                RunLoop::main()->performBlock([movie = self->weakOwner] {
                    if (Ref<Movie> strong = movie.lock()) strong->pipeline_->arm();
                });
            }
        }
        return GST_PAD_PROBE_OK;
    }
    void clockFired(unsigned call, unsigned firedGeneration)
    {
        if (firedGeneration != generation || !running) return;
        if (call == 0) {
            passReached();
            return;
        }
        auto found = calls.find(call);
        if (found == calls.end()) return;
        fireCall(found);
    }
    void fireCall(std::map<unsigned, Call>::iterator found)
    {
        unschedule(found->second.clock);
        TimeHandler handler = std::move(found->second.handler);
        calls.erase(found);
        Ref<Movie> self(owner);
        RunLoop::main()->performBlock([self, handler = std::move(handler)] {
            if (handler) handler(*self);
        });
    }
    // The calls whose time already went by in the playing direction run at once; the others
    // wait on the clock.
    void rearm()
    {
        disarm();
        if (!running) return;
        double now = owner->currentTime();
        for (auto it = calls.begin(); it != calls.end();) {
            auto next = std::next(it);
            bool passed = owner->rate_ > 0 ? it->second.time <= now : it->second.time >= now;
            if (passed) fireCall(it);
            it = next;
        }
        arm();
    }

    // MARK: Ends of the range

    void reportExtreme(bool atStop)
    {
        Ref<Movie> self(owner);
        RunLoop::main()->performBlock([self, atStop] {
            if (self->extremeHandler_) {
                ExtremeHandler handler = self->extremeHandler_;
                handler(*self, atStop);
            }
        });
    }
    void reportRate()
    {
        if (owner->rateHandler_) {
            RateHandler handler = owner->rateHandler_;
            handler(*owner);
        }
    }
    // Looping: the demuxer finished the pass (its data is still on the way to the sinks); the
    // next one is queued behind it at once, without a flush, and the end is reported when the
    // clock reaches the next pass's start.
    // A short range fits in the queues, so the demuxer can finish a pass before the sinks have
    // prerolled. The next pass then waits until the pipeline runs: sending a seek holds the
    // pipeline's state lock until the demuxer takes it, the demuxer is blocked on queues that only
    // playing sinks drain, and the pipeline cannot pass into playing without that lock.
    void segmentDone()
    {
        Movie& m = *owner;
        if (!running) return;
        if (m.loopMode_ != Loop) {
            reachedEnd();
            return;
        }
        GstState state = GST_STATE_NULL;
        GstState pending = GST_STATE_VOID_PENDING;
        if (gst_element_get_state(playbin, &state, &pending, 0) != GST_STATE_CHANGE_SUCCESS
            || state != GST_STATE_PLAYING) {
            passWaiting = true;
            return;
        }
        queueNextPass();
    }
    void queueNextPass()
    {
        Movie& m = *owner;
        passWaiting = false;
        seekNumbered(
            m.rate_, GstSeekFlags(GST_SEEK_FLAG_ACCURATE | GST_SEEK_FLAG_SEGMENT), m.rangeStart_, m.rangeStop_);
    }
    // A seek over [start, stop] whose number is kept when it loops (see loopSeqnum).
    void seekNumbered(double rate, GstSeekFlags flags, double start, double stop)
    {
        GstEvent* seek = gst_event_new_seek(
            rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, nanoseconds(start), GST_SEEK_TYPE_SET, nanoseconds(stop));
        loopSeqnum = (flags & GST_SEEK_FLAG_SEGMENT) ? gst_event_get_seqnum(seek) : GST_SEQNUM_INVALID;
        seekNumbers[seeksSent++ % seekNumbers.size()] = gst_event_get_seqnum(seek);
        gst_element_send_event(playbin, seek);
    }
    // Some demuxers (the WAV parser among them) number the end of a segment themselves instead
    // of with the seek's number. Such an end counts as the end of the looping pass when it falls
    // on the end of the range the pass plays; an end carrying the number of one of our earlier
    // seeks is the end of a pass that a later seek replaced.
    bool endsPassWithoutSeekNumber(GstMessage* message) const
    {
        if (loopSeqnum == GST_SEQNUM_INVALID) return false;
        const guint32 number = gst_message_get_seqnum(message);
        if (std::find(seekNumbers.begin(), seekNumbers.end(), number) != seekNumbers.end()) return false;
        GstFormat format = GST_FORMAT_UNDEFINED;
        gint64 position = -1;
        gst_message_parse_segment_done(message, &format, &position);
        const double end = owner->rate_ > 0 ? owner->rangeStop_ : owner->rangeStart_;
        return format == GST_FORMAT_TIME && position >= 0 && std::fabs(seconds(GstClockTime(position)) - end) < 0.002;
    }
    void passReached()
    {
        arm();
        reportExtreme(owner->rate_ > 0);
    }
    // The stream ended: the sinks have played up to the end of the range.
    void reachedEnd()
    {
        Movie& m = *owner;
        if (!running) return;
        bool atStop = m.rate_ > 0;
        double end = atStop ? m.rangeStop_ : m.rangeStart_;
        switch (m.loopMode_) {
        case Loop:
            // A stream shorter than its duration ends before the segment does.
            playFrom(atStop ? m.rangeStart_ : m.rangeStop_);
            reportExtreme(atStop);
            break;
        case BackAndForth:
            m.rate_ = -m.rate_;
            playFrom(end);
            reportExtreme(atStop);
            reportRate();
            break;
        case NoLoop:
            stopRunning(end);
            reportExtreme(atStop);
            reportRate();
            break;
        }
    }
    void failed(const std::string& message)
    {
        Movie& m = *owner;
        if (errorReported) return;
        errorReported = true;
        bool wasRunning = running || m.rate_ != 0;
        double at = running ? std::clamp(std::max(0.0, position()), m.rangeStart_, m.rangeStop_) : time;
        stopRunning(at);
        m.rate_ = 0;
        Ref<Movie> self(owner);
        RunLoop::main()->performBlock([self, message] {
            if (self->errorHandler_) {
                ErrorHandler handler = self->errorHandler_;
                handler(*self, message);
            }
        });
        if (wasRunning) reportRate();
    }

    bool handleBusMessage(GstMessage* message)
    {
        Ref<Movie> keep(owner);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            reachedEnd();
            break;
        case GST_MESSAGE_SEGMENT_DONE:
            // Only the end of the last looping seek's pass counts. The end of a pass that a later
            // seek replaced would queue a pass while the pipeline prerolls again, and the demuxer,
            // pausing its task for that seek, would wait for ever on a queue the unprerolled sinks
            // do not drain. The end of the new seek's pass may be waiting already: a short range
            // fits in the queues, so the demuxer can finish it before the sinks have prerolled.
            if (gst_message_get_seqnum(message) == loopSeqnum || endsPassWithoutSeekNumber(message)) segmentDone();
            break;
        case GST_MESSAGE_ERROR:
            failed(messageText(message, nullptr));
            break;
        case GST_MESSAGE_STATE_CHANGED:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(playbin)) {
                GstState newState = GST_STATE_NULL;
                gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
                if (newState == GST_STATE_PLAYING && running) {
                    if (passWaiting) queueNextPass();
                    latency = askLatency();
                    arm();
                }
            }
            break;
        default:
            break;
        }
        return G_SOURCE_CONTINUE;
    }
};

Movie::~Movie() = default;

std::string Movie::setDefaultAudioSink(std::string elementName)
{
    std::lock_guard lock(gSinkMutex);
    return std::exchange(gDefaultSink, std::move(elementName));
}

std::string Movie::defaultAudioSink()
{
    std::lock_guard lock(gSinkMutex);
    return gDefaultSink;
}

namespace {

// The picture output: conversion to BGRA and an app sink synchronised to the clock that keeps
// only the newest frames.
GstElement* makeVideoOutput(GstElement** appsink)
{
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!convert || !sink) {
        if (convert) gst_object_unref(gst_object_ref_sink(convert));
        if (sink) gst_object_unref(gst_object_ref_sink(sink));
        return nullptr;
    }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
    g_object_set(
        sink, "caps", caps, "sync", TRUE, "max-buffers", 2u, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(caps);
    GstElement* bin = gst_bin_new("picture-output");
    gst_bin_add_many(GST_BIN(bin), convert, sink, nullptr);
    gst_element_link(convert, sink);
    GstPad* input = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", input));
    gst_object_unref(input);
    *appsink = GST_ELEMENT(gst_object_ref(sink));
    return bin;
}

// The sound output: the volume element right in front of the sink, so what it applies is what
// is heard.
GstElement* makeAudioOutput(GstElement* volume, std::string* failure)
{
    std::string sinkName = Movie::defaultAudioSink();
    GstElement* sink = gst_element_factory_make(sinkName.empty() ? "autoaudiosink" : sinkName.c_str(), nullptr);
    if (!sink) {
        *failure = "There is no audio output element \"" + sinkName + "\".";
        return nullptr;
    }
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync")) g_object_set(sink, "sync", TRUE, nullptr);
    GstElement* bin = gst_bin_new("sound-output");
    gst_bin_add_many(GST_BIN(bin), volume, sink, nullptr);
    gst_element_link(volume, sink);
    GstPad* input = gst_element_get_static_pad(volume, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", input));
    gst_object_unref(input);
    return bin;
}

} // namespace

Ref<Movie> Movie::open(const std::string& location, Error* error)
{
    std::string failure;
    if (!media::startGStreamer(&failure)) {
        setError(error, Error(kErrorDomain, kNoGStreamer, failure));
        return {};
    }
    std::string uri = media::uriForLocation(location);
    if (uri.empty()) {
        setError(error, Error(kErrorDomain, kNotFound, "\"" + location + "\" names no file."));
        return {};
    }
    Ref<Movie> movie = adopt(new Movie());
    movie->uri_ = uri;
    auto pipeline = std::make_unique<Pipeline>();
    Pipeline& p = *pipeline;
    p.owner = movie.get();
    p.playbin = gst_element_factory_make("playbin", nullptr);
    p.volume = gst_element_factory_make("volume", nullptr);
    if (!p.playbin || !p.volume) {
        setError(error, Error(kErrorDomain, kNoElement, "GStreamer's playbin or volume element is not installed."));
        return {};
    }
    gst_object_ref_sink(p.playbin);
    gst_object_ref_sink(p.volume);
    GstElement* videoOutput = makeVideoOutput(&p.appsink);
    GstElement* audioOutput = videoOutput ? makeAudioOutput(p.volume, &failure) : nullptr;
    if (!videoOutput || !audioOutput) {
        if (videoOutput) gst_object_unref(gst_object_ref_sink(videoOutput));
        setError(error,
            Error(kErrorDomain, kNoElement, failure.empty() ? "GStreamer's app sink is not installed." : failure));
        return {};
    }
    GstAppSinkCallbacks callbacks {};
    callbacks.new_preroll = +[](GstAppSink* sink, gpointer data) -> GstFlowReturn {
        static_cast<Pipeline*>(data)->takeSample(gst_app_sink_pull_preroll(sink));
        return GST_FLOW_OK;
    };
    callbacks.new_sample = +[](GstAppSink* sink, gpointer data) -> GstFlowReturn {
        static_cast<Pipeline*>(data)->takeSample(gst_app_sink_pull_sample(sink));
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(p.appsink), &callbacks, &p, nullptr);
    g_object_set(p.playbin, "uri", uri.c_str(), "video-sink", videoOutput, "audio-sink", audioOutput, "flags",
        kPlayVideo | kPlayAudio | kNativeVideo | kSoftwareDecoders, nullptr);

    // Prerolled and paused at 0: the streams, duration and first picture are known.
    GstBus* bus = gst_element_get_bus(p.playbin);
    std::string why;
    int64_t code = kCannotOpen;
    if (gst_element_set_state(p.playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        why = message ? messageText(message, &code) : "The movie could not be opened.";
        if (message) gst_message_unref(message);
    } else {
        auto types = GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, kOpenWait, types);
        if (!message) {
            why = "The movie took too long to open.";
            code = kTimedOut;
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            why = messageText(message, &code);
        }
        if (message) gst_message_unref(message);
    }
    if (why.empty()) {
        gint videos = 0;
        gint audios = 0;
        g_object_get(p.playbin, "n-video", &videos, "n-audio", &audios, nullptr);
        p.video = videos > 0;
        p.audio = audios > 0;
        if (!p.video && !p.audio) {
            why = "The file holds no picture or sound that can be played.";
            code = kNothingPlayable;
        }
    }
    if (!why.empty()) {
        gst_object_unref(bus);
        setError(error, Error(kErrorDomain, code, why));
        return {};
    }
    gint64 duration = 0;
    if (gst_element_query_duration(p.playbin, GST_FORMAT_TIME, &duration) && duration > 0)
        p.duration = seconds(GstClockTime(duration));
    if (p.video) {
        GstPad* pad = gst_element_get_static_pad(p.appsink, "sink");
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            GstVideoInfo info;
            if (gst_video_info_from_caps(&info, caps)) {
                p.width = GST_VIDEO_INFO_WIDTH(&info);
                p.height = GST_VIDEO_INFO_HEIGHT(&info);
                if (GST_VIDEO_INFO_FPS_N(&info) > 0 && GST_VIDEO_INFO_FPS_D(&info) > 0)
                    p.frameDuration = double(GST_VIDEO_INFO_FPS_D(&info)) / double(GST_VIDEO_INFO_FPS_N(&info));
            }
            gst_caps_unref(caps);
        }
        gst_object_unref(pad);
    }

    // Playing maps the clock to movie time through the segments that reach the output: the
    // pictures', or the sound's in a movie without pictures.
    p.weakOwner = WeakRef<Movie>(movie.get());
    GstPad* output = gst_element_get_static_pad(p.video ? p.appsink : p.volume, "sink");
    gst_pad_add_probe(output, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        &Pipeline::watchSegments, &p, nullptr);
    gst_object_unref(output);

    p.watch = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    g_source_set_callback(p.watch, G_SOURCE_FUNC(+[](GstBus*, GstMessage* message, gpointer data) -> gboolean {
        return static_cast<Pipeline*>(data)->handleBusMessage(message);
    }),
        &p, nullptr);
    // The main thread's context, whichever thread-default context the caller runs: the main
    // run loop serves it.
    g_source_attach(p.watch, g_main_context_default());

    movie->pipeline_ = std::move(pipeline);
    movie->rangeStop_ = movie->pipeline_->duration;
    return movie;
}

double Movie::duration() const { return pipeline_->duration; }
Size Movie::naturalSize() const { return Size { double(pipeline_->width), double(pipeline_->height) }; }
bool Movie::hasVideo() const { return pipeline_->video; }
bool Movie::hasAudio() const { return pipeline_->audio; }

double Movie::currentTime() const
{
    Pipeline& p = *pipeline_;
    if (!p.running) return p.time;
    // Running, the time follows the clock through the segments the output received; before the
    // pipeline runs (prerolling after a seek), it is where playing starts.
    GstClock* clock = nullptr;
    GstClockTime base = 0;
    GstClockTime running = 0;
    if (!p.runningNow(&clock, &base, &running)) return p.time;
    gst_object_unref(clock);
    double t = p.movieTimeAt(running);
    return t < 0 ? p.time : t;
}

void Movie::setCurrentTime(double seconds)
{
    Pipeline& p = *pipeline_;
    double t = std::isnan(seconds) ? 0 : seconds;
    t = std::clamp(t, rangeStart_, rangeStop_);
    if (p.running) {
        p.playFrom(t);
        p.rearm();
    } else {
        p.standAt(t);
    }
}

void Movie::setRate(double rate)
{
    Pipeline& p = *pipeline_;
    if (std::isnan(rate)) rate = 0;
    double previous = rate_;
    if (rate == 0) {
        if (p.running) p.stopRunning(currentTime());
        rate_ = 0;
        if (previous != 0) p.reportRate();
        return;
    }
    double from = currentTime();
    rate_ = rate;
    bool atEnd = rate > 0 ? from >= rangeStop_ : from <= rangeStart_;
    if (atEnd) {
        switch (loopMode_) {
        case NoLoop:
            // Already where playing would end: it ends at once, standing there.
            if (p.running) p.stopRunning(from);
            p.everPlayed = true;
            p.reportExtreme(rate > 0);
            if (previous != rate_) p.reportRate();
            return;
        case Loop:
            from = rate > 0 ? rangeStart_ : rangeStop_;
            break;
        case BackAndForth:
            rate_ = -rate;
            break;
        }
    }
    p.playFrom(from);
    p.rearm();
    if (previous != rate_) p.reportRate();
}

void Movie::setRange(double start, double stop)
{
    Pipeline& p = *pipeline_;
    double end = p.duration;
    start = std::isnan(start) ? 0 : std::clamp(start, 0.0, end);
    stop = std::isnan(stop) ? end : std::clamp(stop, 0.0, end);
    rangeStart_ = start;
    rangeStop_ = std::max(start, stop);
    // A playing movie goes on under the new range from where it is.
    if (p.running) {
        p.playFrom(std::clamp(currentTime(), rangeStart_, rangeStop_));
        p.rearm();
    }
}

void Movie::setLoopMode(LoopMode mode)
{
    Pipeline& p = *pipeline_;
    if (mode == loopMode_) return;
    loopMode_ = mode;
    // Only a looping movie plays segments: the seek is made again with the fitting flags.
    if (p.running) {
        p.playFrom(currentTime());
        p.rearm();
    }
}

void Movie::step(int count)
{
    Pipeline& p = *pipeline_;
    if (!p.video || count == 0) return;
    if (p.running) setRate(0);
    double shown = 0;
    double length = 0;
    if (!p.shownFrame(&shown, &length)) return;
    if (count > 0) {
        // Forwards the decoder goes on from where it is: one frame at a time, never beyond the
        // last frame of the range.
        if (!p.forwardSegment) p.standAt(shown);
        for (int i = 0; i < count; ++i) {
            if (!p.shownFrame(&shown, &length)) break;
            if (length > 0 && shown + length >= std::min(rangeStop_, p.duration) - 1e-6) break;
            uint64_t before = p.frameSerial();
            gst_element_send_event(p.playbin, gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE));
            if (!p.waitForFrameAfter(before)) break;
        }
    } else {
        // Backwards there is no decoding in reverse by the frame: an accurate seek to a time
        // inside the frame wanted.
        if (shown > rangeStart_ + 1e-6 && p.frameDuration > 0) {
            p.standAt(std::max(rangeStart_, shown - (double(-count) - 0.5) * p.frameDuration));
        } else {
            // Without a frame rate each frame's start is only known from the frame itself.
            for (int i = 0; i > count; --i) {
                if (!p.shownFrame(&shown, &length) || shown <= rangeStart_ + 1e-6) break;
                p.standAt(std::max(rangeStart_, shown - 0.001));
            }
        }
    }
    p.settle();
    if (p.shownFrame(&shown, &length)) p.time = std::clamp(shown, rangeStart_, rangeStop_);
}

unsigned Movie::callAtTime(double seconds, TimeHandler handler)
{
    Pipeline& p = *pipeline_;
    if (!p.everPlayed || std::isnan(seconds)) return 0;
    unsigned id = p.nextCall++;
    p.calls[id] = Pipeline::Call { seconds, std::move(handler), nullptr };
    if (p.running) {
        double now = currentTime();
        bool passed = rate_ > 0 ? seconds <= now : seconds >= now;
        if (passed)
            p.fireCall(p.calls.find(id));
        else
            p.arm();
    }
    return id;
}

void Movie::cancelCall(unsigned id)
{
    Pipeline& p = *pipeline_;
    auto found = p.calls.find(id);
    if (found == p.calls.end()) return;
    Pipeline::unschedule(found->second.clock);
    p.calls.erase(found);
}

void Movie::setVolume(double volume)
{
    volume_ = std::isnan(volume) ? 0 : std::clamp(volume, 0.0, 10.0);
    g_object_set(pipeline_->volume, "volume", volume_, nullptr);
}

double Movie::appliedVolume() const
{
    gdouble volume = 0;
    g_object_get(pipeline_->volume, "volume", &volume, nullptr);
    return volume;
}

Ref<MovieFrame> Movie::currentFrame() const
{
    Pipeline& p = *pipeline_;
    GstSample* sample = nullptr;
    uint64_t serial = 0;
    {
        std::lock_guard lock(p.frameMutex);
        if (!p.sample) return {};
        serial = p.serial;
        if (p.lastFrame && p.lastFrameSerial == serial) return p.lastFrame;
        sample = gst_sample_ref(p.sample);
    }
    Ref<MovieFrame> frame = media::frameFromSample(sample);
    gst_sample_unref(sample);
    p.lastFrame = frame;
    p.lastFrameSerial = serial;
    return frame;
}

void Movie::setFrameAvailableHandler(FrameHandler handler)
{
    std::lock_guard lock(pipeline_->frameMutex);
    pipeline_->frameHandler = std::move(handler);
}

bool Movie::isRunning() const { return pipeline_->running; }

} // namespace plat
