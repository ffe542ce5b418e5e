/*
 * Listens to a sound source and calls a handler for the commands it hears. updateCapture() runs a
 * pipeline while listening is on and the decoder is ready; newSample() decodes on the streaming
 * thread, and report() posts the result to the main loop, where deliver() filters it and calls the
 * handler. The lock in Listening covers the decoder, which both threads use, and must be free when
 * the pipeline is stopped. An end or a failure sets reachedEnd_, which blocks a restart until
 * startListening() clears it.
 */
#include "platform/speech/SpeechRecognizer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/media/GStreamerSupport.h"
#include "platform/runtime/Format.h"
#include "platform/speech/SpeechCommandDecoder.h"

#include <algorithm>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <mutex>

namespace plat {

QUOR_DEFINE_CLASS(SpeechRecognizer, "QuorSpeechRecognizer")

namespace {

std::mutex& sourceLock()
{
    static std::mutex lock;
    return lock;
}
// Read when a pipeline is built, so a recognizer that is capturing keeps its source and takes a
// changed one at its next start.
std::string& sourceSetting()
{
    static std::string source = "pulsesrc";
    return source;
}

// What the decoder takes: 16-bit signed samples, one channel, 16 kHz.
constexpr const char* kDecoderFormat = "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=16000,channels=1 "
                                       "! appsink name=quor_commands sync=false";

} // namespace

// What the streaming thread shares with the main thread: the decoder (its lock held while it
// decodes or its commands change) and the pipeline. The recognizer holds it; the main-thread
// deliveries hold the recognizer only weakly.
struct SpeechRecognizer::Listening {
    std::mutex lock;
    std::unique_ptr<SpeechCommandDecoder> decoder;
    GstElement* pipeline = nullptr;
    guint busWatch = 0;
    WeakRef<SpeechRecognizer> owner;

    ~Listening() { stop(); }

    // The state change waits for the streaming thread, so no sample callback uses this object's
    // bare pointer afterwards. A second call finds nothing left to do.
    void stop()
    {
        if (busWatch) g_source_remove(busWatch);
        busWatch = 0;
        if (!pipeline) return;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        pipeline = nullptr;
    }

    // Runs on the streaming thread.
    void report(std::vector<std::string> heard, bool ended)
    {
        // Buffers in which no command was heard post nothing, but an end is posted even with an
        // empty list.
        if (heard.empty() && !ended) return;
        // The block gets a copy of the weak reference and not `this`, as the Listening may be gone
        // when it runs.
        WeakRef<SpeechRecognizer> target = owner;
        RunLoop::main()->performBlock([target, heard = std::move(heard), ended] {
            if (Ref<SpeechRecognizer> recognizer = target.lock()) recognizer->deliver(heard, ended);
        });
    }

    static GstFlowReturn newSample(GstAppSink* sink, gpointer data)
    {
        auto* self = static_cast<Listening*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        std::vector<std::string> heard;
        if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // Held while decoding so that setCommands() cannot change the commands halfway. As
                // an example, 3200 mapped bytes are 1600 samples, or 100 ms.
                std::lock_guard guard(self->lock);
                if (self->decoder)
                    heard = self->decoder->processSamples(
                        reinterpret_cast<const int16_t*>(map.data), map.size / sizeof(int16_t));
                gst_buffer_unmap(buffer, &map);
            }
        }
        gst_sample_unref(sample);
        self->report(std::move(heard), false);
        return GST_FLOW_OK;
    }

    static void endOfStream(GstAppSink*, gpointer data)
    {
        auto* self = static_cast<Listening*>(data);
        std::vector<std::string> heard;
        {
            std::lock_guard guard(self->lock);
            if (self->decoder) heard = self->decoder->finish();
        }
        self->report(std::move(heard), true);
    }

    // On the main run loop (the bus watch is a GLib source of the default context).
    static gboolean busMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<Listening*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            logFormat("The speech recognizer cannot listen: %@", { Value(error ? error->message : "no input") });
            if (error) g_error_free(error);
            // An error is passed on as the end of the source, and deliver() then stops the
            // pipeline. Returning TRUE keeps the watch until stop() removes it.
            self->report({}, true);
        }
        return TRUE;
    }
};

std::string SpeechRecognizer::setDefaultAudioSource(std::string description)
{
    std::lock_guard guard(sourceLock());
    return std::exchange(sourceSetting(), std::move(description));
}

std::string SpeechRecognizer::defaultAudioSource()
{
    std::lock_guard guard(sourceLock());
    return sourceSetting();
}

SpeechRecognizer::SpeechRecognizer()
    : listening(std::make_shared<Listening>())
{
    // Weak because the recognizer owns the Listening; a strong reference would keep both alive.
    listening->owner = this;
}

SpeechRecognizer::~SpeechRecognizer() { stopCapture(); }

std::vector<std::string> SpeechRecognizer::setCommands(const std::vector<std::string>& commands)
{
    commands_ = commands;
    std::vector<std::string> accepted;
    {
        std::lock_guard guard(listening->lock);
        if (!listening->decoder) listening->decoder = std::make_unique<SpeechCommandDecoder>();
        accepted = listening->decoder->setCommands(commands);
    }
    // Called after the guard's block, since updateCapture() takes the same lock and std::mutex is
    // not recursive.
    updateCapture();
    return accepted;
}

std::vector<std::string> SpeechRecognizer::acceptedCommands() const
{
    std::lock_guard guard(listening->lock);
    return listening->decoder ? listening->decoder->acceptedCommands() : std::vector<std::string>();
}

void SpeechRecognizer::startListening()
{
    // listening_ stays true after the source has ended, so starting again takes a stopListening()
    // first.
    if (listening_) return;
    listening_ = true;
    reachedEnd_ = false;
    updateCapture();
}

void SpeechRecognizer::stopListening()
{
    listening_ = false;
    updateCapture();
}

bool SpeechRecognizer::isCapturing() const { return listening->pipeline != nullptr; }

void SpeechRecognizer::stopCapture()
{
    // The streaming thread is joined by the state change, outside the decoder's lock.
    listening->stop();
}

void SpeechRecognizer::updateCapture()
{
    bool ready = false;
    {
        std::lock_guard guard(listening->lock);
        ready = listening->decoder && listening->decoder->isReady();
    }
    if (!listening_ || !ready) {
        stopCapture();
        return;
    }
    // A running pipeline is kept when the commands change, as the decoder takes new ones under its
    // lock. After an end or a failure nothing is started, or a broken source would be tried again
    // on each change of commands.
    if (listening->pipeline || reachedEnd_) return;
    std::string failure;
    if (!media::startGStreamer(&failure)) {
        logFormat("The speech recognizer cannot listen: %@", { Value(failure) });
        reachedEnd_ = true;
        return;
    }
    const std::string description = defaultAudioSource() + " ! " + kDecoderFormat;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can return a pipeline together with an error; that counts as a failure
    // here, and the pipeline is released.
    if (error) {
        logFormat("The speech recognizer cannot listen: %@", { Value(error->message) });
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        reachedEnd_ = true;
        return;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "quor_commands");
    GstAppSinkCallbacks callbacks {};
    callbacks.eos = &Listening::endOfStream;
    callbacks.new_sample = &Listening::newSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, listening.get(), nullptr);
    gst_object_unref(sink);
    GstBus* bus = gst_element_get_bus(pipeline);
    listening->busWatch = gst_bus_add_watch(bus, &Listening::busMessage, listening.get());
    gst_object_unref(bus);
    // Stored before the start, so that stopCapture() can release it if the start fails.
    listening->pipeline = pipeline;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        log("The speech recognizer cannot listen: its sound input does not start.");
        stopCapture();
        reachedEnd_ = true;
    }
}

void SpeechRecognizer::deliver(const std::vector<std::string>& heard, bool ended)
{
    // The handler may drop the last reference to this recognizer while the loop still uses its
    // members.
    Ref<SpeechRecognizer> keep(this);
    for (const std::string& command : heard) {
        // Tested for each command, because the handler of one may stop listening or replace the
        // commands before the next.
        if (!listening_ || !handler_) break;
        if (std::find(commands_.begin(), commands_.end(), command) == commands_.end()) continue;
        handler_(command);
    }
    // The pipeline is stopped here and not in endOfStream(), which runs on the streaming thread
    // that stopping has to wait for.
    if (ended && listening->pipeline) {
        stopCapture();
        reachedEnd_ = true;
    } else if (ended) {
        reachedEnd_ = true;
    }
}

} // namespace plat
