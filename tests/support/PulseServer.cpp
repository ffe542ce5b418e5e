/*
 * Gives tests a PulseAudio daemon of their own, in a temporary folder with null devices, and the
 * means to drive it and to measure sound. The constructor starts the daemon, points this process's
 * environment at it, waits until it answers and only then reconnects the audio layer; the
 * destructor disconnects that layer first and then ends the daemon. Each request opens a short
 * connection of its own, so it simply fails once the daemon is gone. Tones and background
 * recordings run on threads with their own streams, stopped through a flag and a join.
 */
#include "tests/support/PulseServer.h"

#include "platform/audio/AudioHardware.h"
#include "tests/support/MainLoopWaiting.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quortest {

namespace {

// A module argument value in quotes (names and descriptions never hold quotes of their own in
// tests; any that do are dropped rather than allowed to end the value).
std::string quoted(const std::string& text, char quote)
{
    std::string out(1, quote);
    for (char c : text)
        if (c != '\'' && c != '"' && c != '\\') out += c;
    out += quote;
    return out;
}

std::string sinkArguments(const PulseDeviceSpec& sink)
{
    std::string args = "sink_name=" + quoted(sink.name, '"') + " channels=" + std::to_string(sink.channels)
        + " rate=" + std::to_string(sink.rate);
    // The description sits inside two layers of quotes, single ones for the module argument and
    // double ones for the property in it, which is why quoted drops both kinds from the text. The
    // null source below takes its description as a plain argument and needs one layer.
    if (!sink.description.empty())
        args += " sink_properties='device.description=" + quoted(sink.description, '"') + "'";
    return args;
}

std::string sourceArguments(const PulseDeviceSpec& source)
{
    std::string args = "source_name=" + quoted(source.name, '"') + " channels=" + std::to_string(source.channels)
        + " rate=" + std::to_string(source.rate);
    if (!source.description.empty()) args += " description=" + quoted(source.description, '"');
    return args;
}

} // namespace

namespace {

// One short connection to the server for a few requests, driven by a plain main loop.
struct Control {
    // Runs the loop until the outcome is known. On failure ready stays false, and callers must
    // test it before they send a request.
    explicit Control(const std::string& address)
    {
        loop = pa_mainloop_new();
        context = pa_context_new(pa_mainloop_get_api(loop), "quor-test-control");
        // Without this flag the library could start another daemon when the one under test is
        // down.
        if (pa_context_connect(context, address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) return;
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return;
        }
    }
    ~Control()
    {
        // The context uses the loop's API, so it has to go before the loop does.
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_mainloop_free(loop);
    }
    // Waits for an operation (and its callbacks) to end; answers false when the connection broke.
    bool wait(pa_operation* operation)
    {
        if (!operation) return false;
        // Callbacks run inside this loop, on the calling thread, so what they write to the
        // caller's variables needs no locking.
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
        // Done means that the server replied, not that it agreed: a refusal arrives through the
        // callback's arguments. The operation's reference is given up here, so callers must not
        // keep it.
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return done;
    }

    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool ready = false;
};

} // namespace

std::vector<float> PulseSamples::channel(int index, size_t first, long count) const
{
    std::vector<float> out;
    if (channels <= 0 || index < 0 || index >= channels) return out;
    const size_t frames = samples.size() / size_t(channels);
    // A negative count runs to the end. With 10 frames, first 8 and count 5, last is min(10, 13) =
    // 10 and frames 8 and 9 are taken; a first past the end gives nothing.
    size_t last = count < 0 ? frames : std::min(frames, first + size_t(count));
    for (size_t frame = first; frame < last; ++frame) out.push_back(samples[frame * size_t(channels) + size_t(index)]);
    return out;
}

double rootMeanSquare(const std::vector<float>& samples)
{
    if (samples.empty()) return 0;
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    // A sine of amplitude 0.5 over whole periods gives 0.5 / sqrt(2), about 0.354.
    return std::sqrt(sum / double(samples.size()));
}

double peakAmplitude(const std::vector<float>& samples)
{
    double peak = 0;
    for (float s : samples) peak = std::max(peak, double(std::fabs(s)));
    return peak;
}

double toneFrequency(const std::vector<float>& samples, int rate)
{
    // The periods between rising crossings, each crossing placed between its two samples; the
    // tone's period is the mean of those near their median, so that a stretch the sound server
    // dropped or filled on a loaded machine (a short or long period, a burst of silence) does not
    // move the figure.
    std::vector<double> periods;
    double previous = -1;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // Values of -0.25 at index 10 and 0.75 at index 11 put the crossing at 10 + 0.25 / 1 =
            // 10.25. The earlier sample is strictly negative, which keeps the divisor above zero.
            const double at = double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
            if (previous >= 0) periods.push_back(at - previous);
            previous = at;
        }
    if (periods.empty()) return 0;
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    long near = 0;
    // Only periods within 3% of the median count: for a median of 48 samples, those from 46.56 to
    // 49.44.
    for (double period : periods)
        if (std::fabs(period - median) <= median * 0.03) {
            sum += period;
            ++near;
        }
    // The periods are in samples, so the rate over their mean is in hertz: a mean of 48 at a rate
    // of 48000 gives 1000.
    return near ? rate * double(near) / sum : 0;
}

// Measures from the first loud sample to the last, both included, so quiet stretches between them
// count as well. Samples 100 to 579 at a rate of 48000 are 480 samples, or 0.01 seconds.
double soundingSeconds(const std::vector<float>& samples, int rate, float threshold)
{
    long first = -1, last = -1;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold) {
            if (first < 0) first = long(i);
            last = long(i);
        }
    return first < 0 ? 0 : double(last - first + 1) / rate;
}

PulseServer::PulseServer(std::initializer_list<PulseDeviceSpec> sinks, std::initializer_list<PulseDeviceSpec> sources)
{
    // mkdtemp fills in the X's in place, so it needs a writable string; the unique folder keeps
    // servers that run side by side apart.
    std::string pattern = (std::filesystem::temp_directory_path() / "quor-pulse-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    folder_ = pattern;
    address_ = "unix:" + folder_ + "/native";

    // The -n and the empty -F script keep the machine's default setup out, an idle time of -1
    // keeps the daemon alive without clients, and module loading stays allowed because devices are
    // later added and removed that way. Each -L takes a module and its arguments as one string.
    std::vector<std::string> args = { "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
        "--realtime=no", "--high-priority=no", "--disallow-module-loading=no", "--log-target=stderr",
        "--log-level=error", "--system=no", "-F", "/dev/null", "-L",
        "module-native-protocol-unix socket=" + folder_ + "/native auth-anonymous=1" };
    for (const auto& sink : sinks) args.insert(args.end(), { "-L", "module-null-sink " + sinkArguments(sink) });
    for (const auto& source : sources)
        args.insert(args.end(), { "-L", "module-null-source " + sourceArguments(source) });

    // The daemon's own files (runtime folder, state, configuration, cookie) stay in the folder;
    // no session bus registration reaches the user's.
    std::vector<std::string> env;
    // Inherited entries are left out rather than followed by a second value, since a lookup
    // normally finds the first of two entries with one name. PULSE_SERVER and DISPLAY get no
    // replacement.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e, name = entry.substr(0, entry.find('='));
        if (name == "HOME" || name == "XDG_RUNTIME_DIR" || name == "XDG_CONFIG_HOME" || name == "PULSE_RUNTIME_PATH"
            || name == "PULSE_STATE_PATH" || name == "PULSE_SERVER" || name == "PULSE_COOKIE"
            || name == "DBUS_SESSION_BUS_ADDRESS" || name == "DISPLAY")
            continue;
        env.push_back(entry);
    }
    for (const char* name : { "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME" })
        env.push_back(std::string(name) + "=" + folder_);
    env.push_back("PULSE_RUNTIME_PATH=" + folder_ + "/runtime");
    env.push_back("PULSE_STATE_PATH=" + folder_ + "/state");
    env.push_back("PULSE_COOKIE=" + folder_ + "/cookie");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");

    std::vector<char*> argv, envp;
    // The pointers reach into args and env, so neither may change before the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string logPath = folder_ + "/daemon.log";
    // The child carries these out in the order added: standard output must already be the log when
    // standard error is made a copy of it.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    pid_ = pid;

    // Read before the two variables are overwritten below. A variable that was not set leaves its
    // saved value absent, which differs from an empty one.
    if (const char* old = std::getenv("PULSE_SERVER")) oldServer_ = old;
    if (const char* old = std::getenv("PULSE_COOKIE")) oldCookie_ = old;
    ::setenv("PULSE_SERVER", address_.c_str(), 1);
    ::setenv("PULSE_COOKIE", (folder_ + "/cookie").c_str(), 1);

    if (!waitUntilAnswering()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
        return;
    }
    started_ = true;
    plat::AudioHardware::reconnect();
}

// Ends the daemon with no chance to take leave of its clients, and collects the dead child. The
// environment and the folder stay as they are until the destructor; with pid_ at zero, a second
// call does nothing.
void PulseServer::crash()
{
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

bool PulseServer::waitUntilAnswering()
{
    // The socket's file alone does not prove that the server accepts clients, so a full connection
    // is tried. The wait also ends when the child has exited, hence the checks after it: the
    // process must still exist and must answer once more.
    return waitUntil([&] {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return true; // gone: stop waiting, fail below
        if (!std::filesystem::exists(folder_ + "/native")) return false;
        Control control(address_);
        return control.ready;
    }) && ::kill(pid_, 0) == 0
        && Control(address_).ready;
}

PulseServer::~PulseServer()
{
    if (started_) {
        plat::AudioHardware::disconnect();
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // The daemon gets a limited time to end by itself before it is killed; either way the
            // child is collected, so no zombie remains.
            const bool ended = waitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10);
            if (!ended) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        // A variable that was not set before is removed, not left behind empty.
        if (oldServer_)
            ::setenv("PULSE_SERVER", oldServer_->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
        if (oldCookie_)
            ::setenv("PULSE_COOKIE", oldCookie_->c_str(), 1);
        else
            ::unsetenv("PULSE_COOKIE");
    }
    // Applies to a server that never started too, since the folder is made first. The error code
    // keeps a failed removal from throwing out of the destructor.
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::vector<std::string> PulseServer::environment() const
{
    return { "PULSE_SERVER=" + address_, "PULSE_COOKIE=" + folder_ + "/cookie" };
}

std::string PulseServer::log() const
{
    // The file holds both output streams of the daemon. It is deleted by the destructor, so it has
    // to be read while the object lives; if it cannot be opened the answer is an empty string.
    std::ifstream in(folder_ + "/daemon.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PulseServer::loadModule(const std::string& name, const std::string& arguments, uint32_t* index)
{
    Control control(address_);
    if (!control.ready) return false;
    struct Result {
        uint32_t index = PA_INVALID_INDEX;
    } result;
    const bool done = control.wait(pa_context_load_module(
        control.context, name.c_str(), arguments.c_str(),
        [](pa_context*, uint32_t idx, void* data) { static_cast<Result*>(data)->index = idx; }, &result));
    // The caller may pass null for index. A refused request stores PA_INVALID_INDEX there, while a
    // failed connection leaves it untouched.
    if (index) *index = result.index;
    return done && result.index != PA_INVALID_INDEX;
}

bool PulseServer::addSink(const PulseDeviceSpec& sink) { return loadModule("module-null-sink", sinkArguments(sink)); }

bool PulseServer::addSource(const PulseDeviceSpec& source)
{
    return loadModule("module-null-source", sourceArguments(source));
}

bool PulseServer::addSineSource(const std::string& name, int frequency, int rate)
{
    return loadModule("module-sine-source",
        "source_name=" + quoted(name, '"') + " frequency=" + std::to_string(frequency)
            + " rate=" + std::to_string(rate));
}

// A device goes away with the module that made it, so the owner module is looked up by the
// device's name and then unloaded, both over one connection. An unknown name leaves the module
// index invalid, and nothing is unloaded.
bool PulseServer::unloadModuleOf(const std::string& deviceName, bool sink)
{
    Control control(address_);
    if (!control.ready) return false;
    struct Lookup {
        std::string name;
        uint32_t module = PA_INVALID_INDEX;
    } lookup { deviceName };
    bool listed;
    if (sink)
        listed = control.wait(pa_context_get_sink_info_by_name(
            control.context, deviceName.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                // The callback also comes without a device, with a positive eol at the end of the
                // answer or a negative one on an error, and then info must not be read.
                if (eol == 0 && info) static_cast<Lookup*>(data)->module = info->owner_module;
            },
            &lookup));
    else
        listed = control.wait(pa_context_get_source_info_by_name(
            control.context, deviceName.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                if (eol == 0 && info) static_cast<Lookup*>(data)->module = info->owner_module;
            },
            &lookup));
    if (!listed || lookup.module == PA_INVALID_INDEX) return false;
    struct Outcome {
        bool ok = false;
    } outcome;
    control.wait(pa_context_unload_module(
        control.context, lookup.module,
        [](pa_context*, int success, void* data) { static_cast<Outcome*>(data)->ok = success; }, &outcome));
    return outcome.ok;
}

bool PulseServer::removeSink(const std::string& name) { return unloadModuleOf(name, true); }
bool PulseServer::removeSource(const std::string& name) { return unloadModuleOf(name, false); }

namespace {

// Takes the reply to requests that change something. Without a reply ok stays false, so a broken
// connection reads as a refusal.
struct Success {
    bool ok = false;
    static void callback(pa_context*, int success, void* data) { static_cast<Success*>(data)->ok = success; }
};

struct ServerFacts {
    std::string sink, source;
};

struct SinkFacts {
    pa_cvolume volume {};
    bool mute = false;
    // Tells a sink the server described from an unknown one, for which the other fields would look
    // like real values.
    bool found = false;
};

} // namespace

bool PulseServer::setDefaultSink(const std::string& name)
{
    Control control(address_);
    Success result;
    return control.ready
        && control.wait(pa_context_set_default_sink(control.context, name.c_str(), Success::callback, &result))
        && result.ok;
}

bool PulseServer::setDefaultSource(const std::string& name)
{
    Control control(address_);
    Success result;
    return control.ready
        && control.wait(pa_context_set_default_source(control.context, name.c_str(), Success::callback, &result))
        && result.ok;
}

std::string PulseServer::defaultSink() const
{
    Control control(address_);
    ServerFacts facts;
    if (!control.ready) return {};
    control.wait(pa_context_get_server_info(
        control.context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* f = static_cast<ServerFacts*>(data);
            // The server's strings last only as long as the callback, so they are copied; a name
            // the server does not give stays empty.
            if (info && info->default_sink_name) f->sink = info->default_sink_name;
            if (info && info->default_source_name) f->source = info->default_source_name;
        },
        &facts));
    return facts.sink;
}

std::string PulseServer::defaultSource() const
{
    Control control(address_);
    ServerFacts facts;
    if (!control.ready) return {};
    control.wait(pa_context_get_server_info(
        control.context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* f = static_cast<ServerFacts*>(data);
            if (info && info->default_sink_name) f->sink = info->default_sink_name;
            if (info && info->default_source_name) f->source = info->default_source_name;
        },
        &facts));
    return facts.source;
}

static SinkFacts sinkFacts(Control& control, const std::string& name)
{
    SinkFacts facts;
    control.wait(pa_context_get_sink_info_by_name(
        control.context, name.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* f = static_cast<SinkFacts*>(data);
            if (eol == 0 && info) {
                f->volume = info->volume;
                f->mute = info->mute;
                f->found = true;
            }
        },
        &facts));
    return facts;
}

std::vector<double> PulseServer::sinkVolumes(const std::string& name) const
{
    Control control(address_);
    std::vector<double> out;
    if (!control.ready) return out;
    const SinkFacts facts = sinkFacts(control, name);
    if (!facts.found) return out;
    // PulseAudio's volume scale is cubic while these figures are linear: a stored value of half
    // the norm reads as 0.5 * 0.5 * 0.5 = 0.125, and setSinkVolumes turns 0.125 back into half the
    // norm.
    for (unsigned i = 0; i < facts.volume.channels; ++i) out.push_back(pa_sw_volume_to_linear(facts.volume.values[i]));
    return out;
}

bool PulseServer::setSinkVolumes(const std::string& name, const std::vector<double>& volumes)
{
    Control control(address_);
    // The size test keeps the loop below inside the volume's fixed array of PA_CHANNELS_MAX
    // values.
    if (!control.ready || volumes.empty() || volumes.size() > PA_CHANNELS_MAX) return false;
    pa_cvolume volume;
    pa_cvolume_init(&volume);
    volume.channels = uint8_t(volumes.size());
    for (size_t i = 0; i < volumes.size(); ++i) volume.values[i] = pa_sw_volume_from_linear(volumes[i]);
    Success result;
    return control.wait(
               pa_context_set_sink_volume_by_name(control.context, name.c_str(), &volume, Success::callback, &result))
        && result.ok;
}

std::optional<bool> PulseServer::sinkMute(const std::string& name) const
{
    Control control(address_);
    if (!control.ready) return std::nullopt;
    const SinkFacts facts = sinkFacts(control, name);
    // No value means that the server could not be reached or has no such sink, which differs from
    // a sink that is not muted.
    if (!facts.found) return std::nullopt;
    return facts.mute;
}

bool PulseServer::setSinkMute(const std::string& name, bool mute)
{
    Control control(address_);
    Success result;
    return control.ready
        && control.wait(
            pa_context_set_sink_mute_by_name(control.context, name.c_str(), mute, Success::callback, &result))
        && result.ok;
}

std::vector<std::string> PulseServer::sinkNames() const
{
    Control control(address_);
    std::vector<std::string> out;
    if (!control.ready) return out;
    // The callback comes once for each sink and a last time without one. If the connection breaks
    // on the way, the names received so far are answered.
    control.wait(pa_context_get_sink_info_list(
        control.context,
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            if (eol == 0 && info) static_cast<std::vector<std::string>*>(data)->push_back(info->name);
        },
        &out));
    return out;
}

std::vector<std::string> PulseServer::sourceNames() const
{
    Control control(address_);
    std::vector<std::string> out;
    if (!control.ready) return out;
    control.wait(pa_context_get_source_info_list(
        control.context,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            if (eol == 0 && info) static_cast<std::vector<std::string>*>(data)->push_back(info->name);
        },
        &out));
    return out;
}

PulseServer::Tone::~Tone()
{
    // The thread works through a bare pointer to this object, so it must have ended before the
    // members go.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<PulseServer::Tone> PulseServer::playTone(
    const std::string& sink, double frequency, double amplitude) const
{
    std::unique_ptr<Tone> tone(new Tone);
    Tone* raw = tone.get();
    std::atomic<bool> settled { false };
    // The thread has its own copies of the address and the tone's figures and does not touch the
    // server object. It writes started_ before settled, so whoever sees settled can also tell
    // whether the stream opened.
    raw->thread_ = std::thread([raw, &settled, address = address_, sink, frequency, amplitude] {
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, 48000, 2 };
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        // 50 ms of sound, 2400 frames of 8 bytes or 19200 bytes, keeps the delay short between
        // writing a sample and hearing it. The fields at -1 leave the choice to the server.
        attr.tlength = uint32_t(pa_usec_to_bytes(50'000, &spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        int error = 0;
        pa_simple* stream = pa_simple_new(address.c_str(), "quor-test-tone", PA_STREAM_PLAYBACK,
            sink.empty() ? nullptr : sink.c_str(), "tone", &spec, nullptr, &attr, &error);
        raw->started_ = stream != nullptr;
        settled = true;
        if (!stream) return;
        std::vector<float> block(2 * 480);
        double phase = 0;
        const double step = 2 * M_PI * frequency / spec.rate;
        while (!raw->stop_) {
            for (size_t i = 0; i < block.size(); i += 2) {
                block[i] = block[i + 1] = float(amplitude * std::sin(phase));
                // The phase runs on from block to block without a jump, and the remainder keeps it
                // below one turn so that a long tone does not lose precision.
                phase = std::fmod(phase + step, 2 * M_PI);
            }
            // The write blocks while the buffer is full, which paces the loop; stop_ is looked at
            // once per block of 480 frames, or 10 ms.
            if (pa_simple_write(stream, block.data(), block.size() * sizeof(float), &error) < 0) break;
        }
        pa_simple_free(stream);
        // Cleared at the end, so the flag also shows a tone that broke off.
        raw->started_ = false;
    });
    waitUntil([&] { return settled.load(); });
    return tone;
}

PulseSamples PulseServer::record(const std::string& source, double seconds, int rate, int channels) const
{
    PulseSamples out;
    out.rate = rate;
    out.channels = channels;
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, uint32_t(rate), uint8_t(channels) };
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(20'000, &spec));
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(address_.c_str(), "quor-test-record", PA_STREAM_RECORD,
        source.empty() ? nullptr : source.c_str(), "record", &spec, nullptr, &attr, &error);
    if (!stream) return out;
    // Whole frames are counted before the channels are multiplied in: 0.5 seconds at 44100 in
    // stereo is 22050 * 2 = 44100 floats.
    const size_t total = size_t(seconds * rate) * size_t(channels);
    out.samples.resize(total);
    size_t done = 0;
    while (done < total) {
        // Reads 20 ms at a time, 960 frames or 1920 floats at 48000 in stereo, and less at the end
        // so as not to pass total.
        const size_t chunk = std::min(total - done, size_t(rate / 50) * size_t(channels));
        if (pa_simple_read(stream, out.samples.data() + done, chunk * sizeof(float), &error) < 0) break;
        done += chunk;
    }
    // After a failed read only the samples that really arrived are kept, so the result may be
    // shorter than asked.
    out.samples.resize(done);
    pa_simple_free(stream);
    return out;
}

PulseServer::Recording::~Recording()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

PulseSamples PulseServer::Recording::stop()
{
    // result_ belongs to the thread until the join, so it is taken only afterwards. It is moved
    // out, so a second call does not get the samples again.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return std::move(result_);
}

std::unique_ptr<PulseServer::Recording> PulseServer::startRecording(
    const std::string& source, int rate, int channels) const
{
    std::unique_ptr<Recording> recording(new Recording);
    Recording* raw = recording.get();
    // Set before the thread starts, since from then on result_ is the thread's alone.
    raw->result_.rate = rate;
    raw->result_.channels = channels;
    std::atomic<bool> settled { false };
    raw->thread_ = std::thread([raw, &settled, address = address_, source, rate, channels] {
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, uint32_t(rate), uint8_t(channels) };
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(20'000, &spec));
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        int error = 0;
        pa_simple* stream = pa_simple_new(address.c_str(), "quor-test-record", PA_STREAM_RECORD,
            source.empty() ? nullptr : source.c_str(), "record", &spec, nullptr, &attr, &error);
        raw->started_ = stream != nullptr;
        settled = true;
        if (!stream) return;
        std::vector<float> chunk(size_t(rate / 50) * size_t(channels));
        while (!raw->stop_) {
            // Waits for a full chunk of 20 ms, so whole frames are appended and stop_ is noticed
            // at that pace while sound arrives.
            if (pa_simple_read(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
            raw->result_.samples.insert(raw->result_.samples.end(), chunk.begin(), chunk.end());
            // Gives the progress in frames without a look at result_, whose storage may move as it
            // grows.
            raw->frames_ = raw->result_.samples.size() / size_t(channels);
        }
        pa_simple_free(stream);
        raw->started_ = false;
    });
    waitUntil([&] { return settled.load(); });
    return recording;
}

} // namespace quortest
