/*
 * Sets and reads the default sink's volume by making PulseAudio's asynchronous calls behave like
 * blocking ones. Both public functions use a short-lived Connection that connects in its
 * constructor, so ready() must be checked before anything is asked of it. Requests then go through
 * finish, which turns the loop on the calling thread until the operation ends; the callbacks run
 * inside that loop, so their answers can sit on the stack without a lock. The setter looks the
 * sink up first because it needs its name and channel count.
 */
#include "platform/audio/OutputVolume.h"

#include "platform/runtime/Format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <pulse/pulseaudio.h>
#include <string>

namespace plat {

namespace {

// Covers the connection's whole life, not each request: if connecting takes 2 seconds, the lookups
// and the change share the remaining 3.
constexpr auto kTimeLimit = std::chrono::seconds(5);

// One short connection to the sound server on a loop of its own, run by this thread while it
// waits; the connection is never started on our behalf (no autospawn).
class Connection {
public:
    Connection()
        : loop_(pa_mainloop_new())
        , deadline_(std::chrono::steady_clock::now() + kTimeLimit)
    {
        if (!loop_) return;
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "Quorvane volume");
        if (!context_) return;
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
        // A failed or ended context has to stop the wait too, so the state is read again below to
        // tell the two outcomes apart.
        runUntil([this] {
            pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        ready_ = pa_context_get_state(context_) == PA_CONTEXT_READY;
    }
    ~Connection()
    {
        // The context works through the loop's API, so it is released before the loop is freed.
        // Either may be null after an early return from the constructor.
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_mainloop_free(loop_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ready() const { return ready_; }
    pa_context* context() const { return context_; }

    // Runs the loop until `done` holds, the connection fails or the time is up.
    template <class F> bool runUntil(F done)
    {
        // The condition is tested before the deadline, so a result that is already there counts
        // even if the time has just run out.
        while (!done()) {
            if (context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return false;
            auto left
                = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // Each poll sleeps at most 100000 microseconds (0.1 s), so the state and deadline are
            // looked at regularly; the cap also keeps the value within int.
            if (pa_mainloop_prepare(loop_, int(std::min<long long>(left.count(), 100000))) < 0) return false;
            if (pa_mainloop_poll(loop_) < 0) return false;
            if (pa_mainloop_dispatch(loop_) < 0) return false;
        }
        return true;
    }

    // Waits for `operation` to end (and drops it); false when it could not be started or ended.
    bool finish(pa_operation* operation)
    {
        if (!operation) return false;
        bool ended = runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        // Cancelling keeps the callback from running later, when the caller's stack variable it
        // writes to is gone.
        if (!ended) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return ended;
    }

    // The default sink's name and volume.
    bool defaultSink(std::string& name, pa_cvolume& volume)
    {
        struct Answer {
            std::string name;
            pa_cvolume volume {};
            bool found = false;
        } answer;
        if (!finish(pa_context_get_server_info(
                context_,
                [](pa_context*, const pa_server_info* info, void* data) {
                    if (info && info->default_sink_name) static_cast<Answer*>(data)->name = info->default_sink_name;
                },
                &answer)))
            return false;
        if (answer.name.empty()) return false;
        if (!finish(pa_context_get_sink_info_by_name(
                context_, answer.name.c_str(),
                [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                    auto* a = static_cast<Answer*>(data);
                    // A sink query answers as a list: the entry first, then a closing call with
                    // eol set and no info. That last call must not touch the stored answer.
                    if (eol || !info) return;
                    a->volume = info->volume;
                    a->found = true;
                },
                &answer)))
            return false;
        if (!answer.found || !pa_cvolume_valid(&answer.volume)) return false;
        name = answer.name;
        volume = answer.volume;
        return true;
    }

private:
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    bool ready_ = false;
};

} // namespace

bool setDefaultOutputVolume(double level)
{
    // Checked before the clamp, which would let NaN through to lround, where the result is
    // unspecified.
    if (!std::isfinite(level)) {
        log(format("OutputVolume: level %@ refused", { std::to_string(level) }));
        return false;
    }
    level = std::clamp(level, 0.0, 1.0);
    Connection connection;
    std::string sink;
    pa_cvolume volume {};
    if (!connection.ready() || !connection.defaultSink(sink, volume)) {
        log("OutputVolume: no sound server or default output");
        return false;
    }
    const auto value = pa_volume_t(std::lround(level * double(PA_VOLUME_NORM)));
    // Gives every channel the same value, so a left/right balance set earlier is levelled out. A
    // level of 0.5 becomes 32768 of PA_VOLUME_NORM's 65536.
    pa_cvolume_set(&volume, volume.channels, value);
    struct Result {
        bool success = false;
    } result;
    if (!connection.finish(pa_context_set_sink_volume_by_name(
            connection.context(), sink.c_str(), &volume,
            [](pa_context*, int success, void* data) { static_cast<Result*>(data)->success = success != 0; }, &result)))
        return false;
    // finish only says that the operation ended; whether the server accepted the change is what
    // the callback recorded.
    return result.success;
}

std::optional<std::vector<double>> defaultOutputChannelVolumes()
{
    Connection connection;
    std::string sink;
    pa_cvolume volume {};
    if (!connection.ready() || !connection.defaultSink(sink, volume)) return std::nullopt;
    std::vector<double> levels;
    // A channel at 49152 reads as 0.75. Nothing is clamped here, so amplified channels give values
    // above 1.
    for (unsigned i = 0; i < volume.channels; ++i) levels.push_back(double(volume.values[i]) / double(PA_VOLUME_NORM));
    return levels;
}

} // namespace plat
