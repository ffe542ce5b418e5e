#include "platform/media/SoundPlayer.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>
#include <mutex>

namespace plat {

QUOR_DEFINE_CLASS(SoundPlayer, "QuorSoundPlayer")

namespace {

constexpr const char* kErrorDomain = "QuorSoundPlayerErrorDomain";

std::mutex gSinkMutex;
std::string gDefaultSink;

// GStreamer is started once per process, on first use; answers whether it runs.
bool startGStreamer(std::string* failure)
{
    static std::once_flag once;
    static bool started = false;
    static std::string why;
    std::call_once(once, [] {
        GError* error = nullptr;
        started = gst_init_check(nullptr, nullptr, &error);
        if (!started) why = error ? error->message : "GStreamer could not be started";
        if (error) g_error_free(error);
    });
    if (!started && failure) *failure = why;
    return started;
}

std::string uriForLocation(const std::string& location)
{
    if (gst_uri_is_valid(location.c_str())) return location;
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(location.c_str(), &error);
    if (error) g_error_free(error);
    if (!uri) return {};
    std::string answer(uri);
    g_free(uri);
    return answer;
}

double seconds(gint64 nanoseconds) { return double(nanoseconds) / double(GST_SECOND); }

// playbin's "flags": audio only, so a file that also holds pictures opens no video output.
constexpr guint kPlayAudioOnly = 0x00000002;

} // namespace

struct SoundPlayer::Pipeline {
    GstElement* playbin = nullptr;
    GstElement* volume = nullptr; // the element all volume changes and fades go through
    GSource* watch = nullptr;
    GstControlSource* ramp = nullptr;
    GstClockID fadeClockID = nullptr;

    ~Pipeline()
    {
        cancelFadeClock();
        if (watch) {
            g_source_destroy(watch);
            g_source_unref(watch);
        }
        if (playbin) {
            gst_element_set_state(playbin, GST_STATE_NULL);
            gst_object_unref(playbin);
        }
        if (ramp) gst_object_unref(ramp);
        if (volume) gst_object_unref(volume);
    }
    void cancelFadeClock()
    {
        if (!fadeClockID) return;
        gst_clock_id_unschedule(fadeClockID);
        gst_clock_id_unref(fadeClockID);
        fadeClockID = nullptr;
    }
    double position() const
    {
        gint64 position = 0;
        if (!gst_element_query_position(playbin, GST_FORMAT_TIME, &position)) return -1;
        return seconds(position);
    }
};

namespace {

// What the fade-out's clock callback needs: it runs on the clock's own thread and may outlive
// the player, so it holds the player weakly.
struct FadeWake {
    WeakRef<SoundPlayer> player;
    unsigned generation;
};

} // namespace

SoundPlayer::SoundPlayer(std::string location)
    : location_(std::move(location))
{
}

SoundPlayer::~SoundPlayer() = default;

std::string SoundPlayer::setDefaultAudioSink(std::string elementName)
{
    std::lock_guard lock(gSinkMutex);
    return std::exchange(gDefaultSink, std::move(elementName));
}

std::string SoundPlayer::defaultAudioSink()
{
    std::lock_guard lock(gSinkMutex);
    return gDefaultSink;
}

bool SoundPlayer::play(Error* error)
{
    if (started_) {
        setError(error, Error(kErrorDomain, 1, "The sound was started before."));
        return false;
    }
    std::string failure;
    if (!startGStreamer(&failure)) {
        setError(error, Error(kErrorDomain, 2, failure));
        return false;
    }
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->playbin = gst_element_factory_make("playbin", nullptr);
    pipeline->volume = gst_element_factory_make("volume", nullptr);
    if (!pipeline->playbin || !pipeline->volume) {
        setError(error, Error(kErrorDomain, 3, "GStreamer's playbin or volume element is not installed."));
        return false;
    }
    gst_object_ref_sink(pipeline->playbin);
    gst_object_ref_sink(pipeline->volume);
    // The volume element stands right before the output, inside the sink: playbin's own filter
    // place is ahead of its queue, where a fade would run up to a second early.
    std::string sinkName = defaultAudioSink();
    GstElement* sink = gst_element_factory_make(sinkName.empty() ? "autoaudiosink" : sinkName.c_str(), nullptr);
    if (!sink) {
        setError(error, Error(kErrorDomain, 3, "There is no audio output element \"" + sinkName + "\"."));
        return false;
    }
    // Rendering against the clock is what makes a sink without a device play in real time.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync")) g_object_set(sink, "sync", TRUE, nullptr);
    GstElement* output = gst_bin_new("sound-output");
    gst_bin_add_many(GST_BIN(output), pipeline->volume, sink, nullptr);
    gst_element_link(pipeline->volume, sink);
    GstPad* input = gst_element_get_static_pad(pipeline->volume, "sink");
    gst_element_add_pad(output, gst_ghost_pad_new("sink", input));
    gst_object_unref(input);
    std::string uri = uriForLocation(location_);
    g_object_set(pipeline->volume, "volume", volume_, nullptr);
    g_object_set(pipeline->playbin, "uri", uri.c_str(), "audio-sink", output, "flags", kPlayAudioOnly, nullptr);

    GstBus* bus = gst_element_get_bus(pipeline->playbin);
    pipeline->watch = gst_bus_create_watch(bus);
    g_source_set_callback(pipeline->watch, G_SOURCE_FUNC(+[](GstBus*, GstMessage* message, gpointer data) -> gboolean {
        return static_cast<SoundPlayer*>(data)->handleBusMessage(message);
    }),
        this, nullptr);
    // The main thread's context, whichever thread-default context the caller runs: the main
    // run loop serves it.
    g_source_attach(pipeline->watch, g_main_context_default());

    started_ = true;
    pipeline_ = std::move(pipeline);
    keepAlive_ = Ref<SoundPlayer>(this);
    if (gst_element_set_state(pipeline_->playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // A missing file fails here already; its error is on the bus.
        std::string why = "The sound could not be started.";
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* gerror = nullptr;
            gst_message_parse_error(message, &gerror, nullptr);
            if (gerror) why = gerror->message;
            if (gerror) g_error_free(gerror);
            gst_message_unref(message);
        }
        finish(Ending::Failed, why);
    }
    gst_object_unref(bus);
    return true;
}

bool SoundPlayer::handleBusMessage(void* data)
{
    auto* message = static_cast<GstMessage*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        finish(Ending::ReachedEnd, {});
        return G_SOURCE_REMOVE;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string why = error ? error->message : "The sound could not be played.";
        if (error) g_error_free(error);
        finish(Ending::Failed, why);
        return G_SOURCE_REMOVE;
    }
    default:
        return G_SOURCE_CONTINUE;
    }
}

void SoundPlayer::stop()
{
    if (pipeline_) finish(Ending::Stopped, {});
}

void SoundPlayer::stopWithFadeOut(double duration)
{
    if (!pipeline_) return;
    GstClock* clock = gst_element_get_clock(pipeline_->playbin);
    // Before the pipeline has a clock nothing has been heard yet: there is nothing to fade.
    if (duration <= 0 || !clock) {
        if (clock) gst_object_unref(clock);
        stop();
        return;
    }
    Pipeline& p = *pipeline_;
    double start = std::max(0.0, p.position());
    gdouble from = 0;
    g_object_get(p.volume, "volume", &from, nullptr);
    if (!p.ramp) {
        p.ramp = gst_interpolation_control_source_new(); // not floating: ours to release
        g_object_set(p.ramp, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
        // Absolute: the ramp's values are volumes as they are, not fractions of the range.
        gst_object_add_control_binding(
            GST_OBJECT(p.volume), gst_direct_control_binding_new_absolute(GST_OBJECT(p.volume), "volume", p.ramp));
    }
    auto* timed = GST_TIMED_VALUE_CONTROL_SOURCE(p.ramp);
    gst_timed_value_control_source_unset_all(timed);
    // The volume element follows the ramp by the stream time of the audio it processes.
    auto startTime = GstClockTime(start * GST_SECOND);
    auto length = GstClockTime(duration * GST_SECOND);
    gst_timed_value_control_source_set(timed, startTime, from);
    gst_timed_value_control_source_set(timed, startTime + length, 0.0);

    // The stop comes when the pipeline clock has run the fade's length.
    p.cancelFadeClock();
    fading_ = true;
    unsigned generation = ++fadeGeneration_;
    p.fadeClockID = gst_clock_new_single_shot_id(clock, gst_clock_get_time(clock) + length);
    gst_object_unref(clock);
    gst_clock_id_wait_async(
        p.fadeClockID,
        +[](GstClock*, GstClockTime, GstClockID, gpointer data) -> gboolean {
            auto* wake = static_cast<FadeWake*>(data);
            RunLoop::main()->performBlock([player = wake->player, generation = wake->generation] {
                if (Ref<SoundPlayer> strong = player.lock()) strong->fadeEnded(generation);
            });
            return TRUE;
        },
        new FadeWake { WeakRef<SoundPlayer>(this), generation },
        +[](gpointer data) { delete static_cast<FadeWake*>(data); });
}

void SoundPlayer::fadeEnded(unsigned generation)
{
    if (pipeline_ && fading_ && generation == fadeGeneration_) stop();
}

void SoundPlayer::setVolume(double volume)
{
    volume_ = std::clamp(volume, 0.0, 10.0);
    if (pipeline_ && !fading_) g_object_set(pipeline_->volume, "volume", volume_, nullptr);
}

double SoundPlayer::appliedVolume() const
{
    if (!pipeline_) return fading_ ? 0 : volume_;
    gdouble volume = 0;
    g_object_get(pipeline_->volume, "volume", &volume, nullptr);
    return volume;
}

double SoundPlayer::currentTime() const
{
    if (!pipeline_) return endedAt_;
    return std::max(0.0, pipeline_->position());
}

void SoundPlayer::finish(Ending ending, std::string failure)
{
    endedAt_ = currentTime();
    pipeline_.reset();
    // The report runs as a block of its own, so a handler may start or stop other sounds
    // without running inside this player's calls.
    Ref<SoundPlayer> self = std::move(keepAlive_);
    RunLoop::main()->performBlock([self, ending, failure = std::move(failure)] {
        if (EndHandler handler = std::move(self->endHandler_)) handler(*self, ending, failure);
    });
}

} // namespace plat
