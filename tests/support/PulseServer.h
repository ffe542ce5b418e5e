// A sound server of the test's own: a PulseAudio daemon started for one fixture, with null sinks
// and sources (no sound card), reached through a socket in the test's temporary folder.
//
// While the object lives, PULSE_SERVER (and PULSE_COOKIE) name that server for this process and
// every child it starts; the destructor stops the daemon, puts the variables back and removes the
// folder. plat::AudioHardware is reconnected to the new server when it starts and disconnected
// when it stops, so no devices of one test are seen by the next.
//
//   quortest::PulseServer server({{"quor_out", "Quor Output"}});     // one null sink, the default
//   ASSERT_TRUE(server.running()) << server.log();
//   server.addSineSource("tone", 1000);                              // a source carrying 1 kHz
//   server.setDefaultSource("tone");
//   auto recording = server.startRecording("quor_out.monitor");      // what the sink plays
//   ... play ...
//   std::vector<float> samples = recording->stop();
//
// Every operation waits for the server's answer and answers whether it succeeded.
#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace quortest {

struct PulseDeviceSpec {
    std::string name; // the server's name (sink_name / source_name)
    std::string description; // empty: the module's own
    int channels = 2;
    int rate = 44100;
};

// Samples recorded from a source (a sink's monitor is "<sink>.monitor"): 32-bit float,
// interleaved.
struct PulseSamples {
    std::vector<float> samples;
    int channels = 2;
    int rate = 44100;

    double seconds() const { return channels && rate ? double(samples.size()) / channels / rate : 0; }
    // One channel (0-based) of the frames [first, first + count) (count < 0: to the end).
    std::vector<float> channel(int index, size_t first = 0, long count = -1) const;
};

// Facts of a stretch of one channel's samples.
double rootMeanSquare(const std::vector<float>& samples);
double peakAmplitude(const std::vector<float>& samples);
// The frequency of a steady tone, from its rising zero crossings (0 for silence).
double toneFrequency(const std::vector<float>& samples, int rate);
// Frames from the first to the last sample louder than `threshold`, in seconds; 0 when none is.
double soundingSeconds(const std::vector<float>& samples, int rate, float threshold = 0.01f);

class PulseServer {
public:
    // Starts the daemon with these null sinks and sources (the first sink, if any, is the
    // default sink; the first source, if any, the default source; without sources the server
    // falls back to a sink's monitor). `sources` are null sources (silence).
    // (Lists rather than vectors: a vector argument would make `PulseServer({{"a", "A"}})`
    // ambiguous.)
    explicit PulseServer(
        std::initializer_list<PulseDeviceSpec> sinks = { { "quor_null", "Quor Null Output", 2, 44100 } },
        std::initializer_list<PulseDeviceSpec> sources = {});
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool running() const { return pid_ > 0; }
    // "unix:<folder>/native"
    const std::string& address() const { return address_; }
    // The environment entries that name the server for a child process.
    std::vector<std::string> environment() const;
    // What the daemon wrote (its log), for failure messages.
    std::string log() const;
    const std::string& folder() const { return folder_; }

    // Ends the daemon at once (SIGKILL), as a crashing server would: clients are not told
    // beforehand. The environment stays as it is until the object goes.
    void crash();

    // Devices. A sink or source removed takes its module with it (streams on it end).
    bool addSink(const PulseDeviceSpec& sink);
    bool addSource(const PulseDeviceSpec& source);
    // A source carrying a sine tone of `frequency` Hz (the server's own generator, one channel of
    // 32-bit float at `rate`).
    bool addSineSource(const std::string& name, int frequency, int rate = 48000);
    bool removeSink(const std::string& name);
    bool removeSource(const std::string& name);
    bool setDefaultSink(const std::string& name);
    bool setDefaultSource(const std::string& name);
    std::string defaultSink() const;
    std::string defaultSource() const;
    // Volume of a sink's channels as the server's linear factor (1.0 = 0 dB), or of a source.
    std::vector<double> sinkVolumes(const std::string& name) const;
    bool setSinkVolumes(const std::string& name, const std::vector<double>& volumes);
    std::optional<bool> sinkMute(const std::string& name) const;
    bool setSinkMute(const std::string& name, bool mute);
    std::vector<std::string> sinkNames() const;
    std::vector<std::string> sourceNames() const; // monitors included

    // Plays a sine tone into a sink (a client stream of this process, 32-bit float, stereo,
    // 48 kHz) until the tone object goes. `amplitude` is the peak sample value. An empty sink
    // name plays to the default sink.
    class Tone {
    public:
        ~Tone();
        bool playing() const { return started_; }

    private:
        friend class PulseServer;
        Tone() = default;
        std::thread thread_;
        std::atomic<bool> stop_ { false };
        std::atomic<bool> started_ { false };
    };
    std::unique_ptr<Tone> playTone(const std::string& sink, double frequency, double amplitude = 0.5) const;

    // Records a source for `seconds` (blocking) into float samples at `rate` and `channels`.
    PulseSamples record(const std::string& source, double seconds, int rate = 44100, int channels = 2) const;
    // Records in the background until stopped.
    class Recording {
    public:
        ~Recording();
        // Ends the recording and answers what it got.
        PulseSamples stop();
        // Whether the stream is connected and recording.
        bool recording() const { return started_; }
        // Frames recorded so far.
        size_t frames() const { return frames_; }

    private:
        friend class PulseServer;
        Recording() = default;
        std::thread thread_;
        std::atomic<bool> stop_ { false };
        std::atomic<bool> started_ { false };
        std::atomic<size_t> frames_ { 0 };
        PulseSamples result_;
    };
    std::unique_ptr<Recording> startRecording(const std::string& source, int rate = 44100, int channels = 2) const;

private:
    bool loadModule(const std::string& name, const std::string& arguments, uint32_t* index = nullptr);
    bool unloadModuleOf(const std::string& deviceName, bool sink);
    bool waitUntilAnswering();

    std::string folder_;
    std::string address_;
    pid_t pid_ = 0;
    bool started_ = false;
    std::optional<std::string> oldServer_;
    std::optional<std::string> oldCookie_;
};

} // namespace quortest
