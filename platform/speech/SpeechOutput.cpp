/*
 * Plays one synthesized text, or writes it to a file, by feeding samples to a GStreamer pipeline.
 * The engine's job adds samples and word marks to a shared State and calls pump(), as does the
 * source when it asks for data; pump() hands samples over up to a cut that a stop or pause may
 * have set. The mutex guards this between threads and is not held while the pipeline changes
 * state. The first event to end the speech claims `finished`, and teardown() then releases the
 * pipeline.
 */
#include "platform/speech/SpeechOutput.h"

#include "platform/foundation/RunLoop.h"
#include "platform/media/GStreamerSupport.h"
#include "platform/media/Movie.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <mutex>
#include <optional>
#include <vector>

namespace plat::speech {

namespace {

// Samples handed to the app source at a time, and how much it may hold: about 90 ms ahead of
// what the sink takes, so a stop at the end of the word is heard soon.
constexpr size_t kChunkSamples = 1024;
// These are 2048 samples, or two full chunks; 2048 / 22050 Hz is about 93 ms. The type must be
// guint64, since the variable arguments of g_object_set do not convert the value to the property's
// width.
constexpr guint64 kSourceQueueBytes = 4096;
// Samples already handed over are dropped from memory in steps of this size.
constexpr size_t kTrimSamples = 1 << 16;

GstElement* makeElement(const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element) std::fprintf(stderr, "Speech: there is no GStreamer element \"%s\".\n", factory);
    return element;
}

} // namespace

// Shared ownership lets queued reports outlive the Utterance. `base`, `pushed`, `cutFrom`, `cut`
// and the word marks count samples from the start of the text, with base <= pushed <= total(). The
// marks must ascend, as resolveCut() does a binary search.
struct Utterance::State : std::enable_shared_from_this<Utterance::State> {
    Reports reports;
    int sampleRate = 22050;
    bool toFile = false;
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;

    std::mutex mutex;
    // Samples from `base` on (earlier ones were handed over and dropped).
    std::vector<int16_t> samples;
    uint64_t base = 0;
    uint64_t pushed = 0;
    std::vector<uint64_t> wordMarks;
    bool synthesisDone = false;
    // A stop or pause at the end of the word: the samples end at the first word mark at or after
    // `cutFrom` (the samples handed over when it was asked); `cut` once that mark is known.
    bool cutAsked = false;
    bool endAtCut = false;
    uint64_t cutFrom = 0;
    std::optional<uint64_t> cut;
    bool endSent = false;
    // Set as soon as a pause is asked, though the sound may run on to the cut; `pausePending`
    // marks that interval.
    bool paused = false;
    bool pausePending = false;
    guint pauseWatch = 0;

    std::atomic<bool> wantsData { false };
    std::atomic<bool> finished { false };
    std::atomic<bool> silenced { false };
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

    uint64_t total() const { return base + samples.size(); }

    // With the lock held.
    void resolveCut()
    {
        // With cutFrom 5120 and marks at 4800 and 7300, the cut is 7300. Should that mark arrive
        // after 8192 samples were handed over, max() makes it 8192, since samples given to the
        // source are not taken back. With no later mark, the cut stays open until the synthesis
        // ends and is then the total.
        if (!cutAsked || cut) return;
        auto mark = std::lower_bound(wordMarks.begin(), wordMarks.end(), cutFrom);
        if (mark != wordMarks.end())
            cut = std::max(*mark, pushed);
        else if (synthesisDone)
            cut = total();
        // For a stop, this makes the job's sample callback answer false and the end of the stream
        // count as not completed.
        if (cut && endAtCut) cancelled->store(true);
    }

    // Hands samples to the source while it wants them, up to the cut; ends the stream when all
    // there will be has been handed over. With the lock held.
    void pump()
    {
        if (!source) return;
        resolveCut();
        const uint64_t limit = cut ? std::min(*cut, total()) : total();
        // With 3072 pushed and a limit of 4500, this hands over 1024 and then 404 samples. The
        // flag is read again each round because a push can fill the queue and clear it through
        // enoughData().
        while (wantsData.load() && pushed < limit) {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(limit - pushed, kChunkSamples));
            GstBuffer* buffer = gst_buffer_new_allocate(nullptr, count * sizeof(int16_t), nullptr);
            gst_buffer_fill(buffer, 0, samples.data() + (pushed - base), count * sizeof(int16_t));
            // Taken from the position before `pushed` moves on: sample 11025 at 22050 Hz gets 0.5
            // s.
            GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(pushed, GST_SECOND, static_cast<guint64>(sampleRate));
            GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(count, GST_SECOND, static_cast<guint64>(sampleRate));
            pushed += count;
            gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
        }
        // Erasing at the front moves the rest of the vector, so it waits until at least 65536
        // samples can go. `base` moves by the same amount, which keeps total() and the word marks
        // valid.
        if (pushed - base >= kTrimSamples) {
            const size_t drop = static_cast<size_t>(pushed - base);
            samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(drop));
            base = pushed;
        }
        // A cut made for a pause does not end the stream, even when the synthesis is done, because
        // resume() must be able to go on from there.
        const bool allGiven = cut ? (endAtCut && pushed >= *cut) : (synthesisDone && pushed >= total());
        if (allGiven && !endSent) {
            endSent = true;
            gst_app_src_end_of_stream(GST_APP_SRC(source));
        }
    }

    void reportSpeechDone(bool completed)
    {
        // End of stream, an error and a stop may arrive from different threads; the exchange lets
        // the first one report and drops the others.
        if (finished.exchange(true)) return;
        auto self = shared_from_this();
        Engine::shared().report([self, completed] {
            if (!self->silenced.load() && self->reports.speechDone) self->reports.speechDone(completed);
        });
        // The pipeline is let go on the main thread, never on its own streaming threads.
        RunLoop::main()->performBlock([self] { self->teardown(); });
    }

    void teardown()
    {
        if (pauseWatch) {
            g_source_remove(pauseWatch);
            pauseWatch = 0;
        }
        if (!pipeline) return;
        // This comes before the mutex is taken: going to NULL waits for the streaming threads, and
        // one of them may be in needData() waiting for that mutex.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        // The engine thread may still deliver samples; under this lock pump() finds the null
        // source and does nothing. The unref of `source` gives back the extra reference taken in
        // start().
        std::lock_guard lock(mutex);
        gst_object_unref(source);
        source = nullptr;
        gst_object_unref(pipeline);
        pipeline = nullptr;
    }

    // Runs on the thread that posts the message, which may be a streaming thread. Since it answers
    // GST_BUS_DROP, it has to release the message itself.
    static GstBusSyncReply busMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            // A stop at the end of a word also arrives as end of stream; `cancelled` tells it from
            // a text spoken to its end.
            state->reportSpeechDone(!state->cancelled->load());
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            std::fprintf(stderr, "Speech: the sound output failed: %s\n", error ? error->message : "unknown error");
            if (error) g_error_free(error);
            state->cancelled->store(true);
            if (!state->finished.load()) {
                auto self = state->shared_from_this();
                Engine::shared().report([self] {
                    if (!self->silenced.load() && self->reports.error) self->reports.error(SpeechOutputFailed);
                });
            }
            state->reportSpeechDone(false);
            break;
        }
        default:
            break;
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    static void needData(GstAppSrc*, guint, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        // If no samples are waiting, the flag stays set and the engine's next batch is pushed as
        // it arrives.
        state->wantsData.store(true);
        std::lock_guard lock(state->mutex);
        state->pump();
    }
    // Takes no lock, because the source calls this from inside the push that pump() makes with the
    // mutex held.
    static void enoughData(GstAppSrc*, gpointer data) { static_cast<State*>(data)->wantsData.store(false); }

    // Main thread: pauses the pipeline once what was handed over up to the cut has been heard.
    static gboolean pauseWhenHeard(gpointer data)
    {
        auto* state = static_cast<State*>(data);
        uint64_t cutAt = 0;
        {
            std::lock_guard lock(state->mutex);
            if (!state->pausePending || !state->cut) return G_SOURCE_CONTINUE;
            cutAt = *state->cut;
        }
        gint64 position = 0;
        bool heard = state->finished.load();
        // The position is in nanoseconds: 500000000 at 22050 Hz becomes sample 11025, which is
        // compared with the cut. A failed query leaves `heard` false, and the timer tries again.
        if (!heard && state->pipeline && gst_element_query_position(state->pipeline, GST_FORMAT_TIME, &position))
            heard = static_cast<uint64_t>(gst_util_uint64_scale(static_cast<guint64>(std::max<gint64>(position, 0)),
                        static_cast<guint64>(state->sampleRate), GST_SECOND))
                >= cutAt;
        if (!heard) return G_SOURCE_CONTINUE;
        if (state->pipeline && !state->finished.load()) gst_element_set_state(state->pipeline, GST_STATE_PAUSED);
        std::lock_guard lock(state->mutex);
        state->pausePending = false;
        // GLib removes the timer on this return, so its id must not be left for resume() or
        // teardown() to remove again.
        state->pauseWatch = 0;
        return G_SOURCE_REMOVE;
    }
};

Utterance::Utterance() = default;

Utterance::~Utterance()
{
    if (state_) silence();
}

std::shared_ptr<Utterance> Utterance::start(
    const std::string& text, const SynthesisSettings& settings, const std::string& path, Reports reports, int* status)
{
    Engine& engine = Engine::shared();
    if (int started = engine.start(); started != SpeechNoError) {
        *status = started;
        return nullptr;
    }
    std::string failure;
    if (!media::startGStreamer(&failure)) {
        std::fprintf(stderr, "Speech: %s\n", failure.c_str());
        *status = SpeechOutputFailed;
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->reports = std::move(reports);
    state->sampleRate = engine.sampleRate();
    state->toFile = !path.empty();

    GstElement* pipeline = gst_pipeline_new("speech");
    GstElement* source = makeElement("appsrc");
    GstElement* convert = makeElement("audioconvert");
    GstElement* tail = nullptr;
    GstElement* sink = nullptr;
    if (state->toFile) {
        tail = makeElement("avmux_aiff");
        sink = makeElement("filesink");
        if (sink) g_object_set(sink, "location", path.c_str(), nullptr);
    } else {
        tail = makeElement("audioresample");
        std::string sinkName = Movie::defaultAudioSink();
        sink = makeElement(sinkName.empty() ? "autoaudiosink" : sinkName.c_str());
        // The sink is chosen at run time, so the property is looked up before it is set. With
        // `sync` the sink takes samples at the pace of the clock, which keeps what is handed over
        // close to what is heard.
        if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync"))
            g_object_set(sink, "sync", TRUE, nullptr);
    }
    if (!source || !convert || !tail || !sink) {
        // These elements are in no bin yet and have a floating reference; ref_sink makes it an
        // ordinary one for the unref to release.
        for (GstElement* element : { source, convert, tail, sink })
            if (element) gst_object_unref(gst_object_ref_sink(element));
        gst_object_unref(pipeline);
        *status = SpeechOutputFailed;
        return nullptr;
    }
    gst_bin_add_many(GST_BIN(pipeline), source, convert, tail, sink, nullptr);
    gst_element_link_many(source, convert, tail, sink, nullptr);
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
        "interleaved", "rate", G_TYPE_INT, state->sampleRate, "channels", G_TYPE_INT, 1, nullptr);
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "max-bytes", kSourceQueueBytes, nullptr);
    gst_caps_unref(caps);
    GstAppSrcCallbacks callbacks {};
    callbacks.need_data = &State::needData;
    callbacks.enough_data = &State::enoughData;
    // The callbacks get a bare pointer, which stays valid because ~Utterance() runs teardown() and
    // so stops the pipeline before the State is freed.
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, state.get(), nullptr);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &State::busMessage, state.get(), nullptr);
    gst_object_unref(bus);
    state->pipeline = pipeline;
    state->source = GST_ELEMENT(gst_object_ref(source));

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::fprintf(stderr, "Speech: the sound %s could not be started.\n", state->toFile ? "file" : "output");
        state->finished.store(true);
        state->silenced.store(true);
        state->teardown();
        *status = SpeechOutputFailed;
        return nullptr;
    }

    SynthesisJob job;
    job.text = text;
    job.settings = settings;
    job.cancelled = state->cancelled;
    // Held weakly, so a job that outlives the utterance finds no State, and its callbacks return
    // without touching anything.
    std::weak_ptr<State> weak = state;
    job.samples = [weak](const int16_t* samples, size_t count, const std::vector<uint64_t>& marks) {
        auto state = weak.lock();
        if (!state || state->finished.load()) return false;
        std::lock_guard lock(state->mutex);
        state->samples.insert(state->samples.end(), samples, samples + count);
        state->wordMarks.insert(state->wordMarks.end(), marks.begin(), marks.end());
        state->pump();
        return !state->cancelled->load();
    };
    job.done = [weak](bool) {
        auto state = weak.lock();
        if (!state) return;
        {
            std::lock_guard lock(state->mutex);
            state->synthesisDone = true;
            // If the samples were already handed over, no further batch would come to trigger the
            // end of the stream, so it is sent from here.
            state->pump();
        }
        Engine::shared().report([state] {
            if (!state->silenced.load() && state->reports.textDone) state->reports.textDone();
        });
    };
    engine.synthesize(std::move(job));

    auto utterance = std::shared_ptr<Utterance>(new Utterance());
    utterance->state_ = std::move(state);
    *status = SpeechNoError;
    return utterance;
}

void Utterance::stopAt(SpeechBoundary where)
{
    State& state = *state_;
    if (state.finished.load()) return;
    // A paused pipeline would not play on to a cut, so it is stopped at once. Going to NULL posts
    // no end of stream, hence the direct report.
    if (where == SpeechBoundary::Immediate || state.paused) {
        state.cancelled->store(true);
        if (state.pipeline) gst_element_set_state(state.pipeline, GST_STATE_NULL);
        state.reportSpeechDone(false);
        return;
    }
    // Boundaries other than Immediate end at the next word mark, searched from `pushed` because
    // the source already has the samples before it.
    std::lock_guard lock(state.mutex);
    state.pausePending = false;
    state.cutAsked = true;
    state.endAtCut = true;
    state.cutFrom = state.pushed;
    state.cut.reset();
    state.pump();
}

void Utterance::pauseAt(SpeechBoundary where)
{
    State& state = *state_;
    if (state.finished.load() || state.paused) return;
    state.paused = true;
    if (where == SpeechBoundary::Immediate) {
        if (state.pipeline) gst_element_set_state(state.pipeline, GST_STATE_PAUSED);
        return;
    }
    std::lock_guard lock(state.mutex);
    state.cutAsked = true;
    state.endAtCut = false;
    state.cutFrom = state.pushed;
    state.cut.reset();
    state.pausePending = true;
    state.pump();
    if (!state.pauseWatch) state.pauseWatch = g_timeout_add(10, &State::pauseWhenHeard, &state);
}

void Utterance::resume()
{
    State& state = *state_;
    if (!state.paused || state.finished.load()) return;
    state.paused = false;
    {
        std::lock_guard lock(state.mutex);
        state.pausePending = false;
        state.cutAsked = false;
        state.cut.reset();
        if (state.pauseWatch) {
            g_source_remove(state.pauseWatch);
            state.pauseWatch = 0;
        }
    }
    if (state.pipeline) gst_element_set_state(state.pipeline, GST_STATE_PLAYING);
    // Samples may have been held back at the cut with `wantsData` still set; they are handed over
    // now without waiting for another request.
    std::lock_guard lock(state.mutex);
    state.pump();
}

bool Utterance::isPaused() const { return state_->paused; }

bool Utterance::isFinished() const { return state_->finished.load(); }

void Utterance::silence()
{
    State& state = *state_;
    // `finished` is set here and not through reportSpeechDone(), so no report is queued; as that
    // also posts no teardown, it is called directly.
    state.silenced.store(true);
    state.cancelled->store(true);
    state.finished.store(true);
    state.teardown();
}

} // namespace plat::speech
