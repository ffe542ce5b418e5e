// The sound devices over a sound server of the test's own: what the server holds is what the
// devices answer, changes from any client reach the listeners on the notification thread, and
// I/O procedures play into sinks and record from sources and monitors.
#include "platform/audio/AudioHardware.h"

#include "tests/support/MainLoopWaiting.h"
#include "tests/support/PulseServer.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

using namespace plat;
using quortest::PulseServer;
using quortest::waitUntil;

namespace {

// An unknown UID is not an error: the call succeeds with the id 0. Callers that need a real device
// therefore have to compare the id with 0 as well.
AudioDeviceID deviceNamed(const std::string& uid)
{
    AudioDeviceID id = 0;
    EXPECT_EQ(AudioHardware::deviceForUID(uid, id), AudioHardwareNoError);
    return id;
}

// A device another client just made: the picture catches up with the server's event.
AudioDeviceID awaitDevice(const std::string& uid)
{
    AudioDeviceID id = 0;
    // Both halves are needed, since a lookup that finds nothing also returns 0 as its status and
    // differs only in the id.
    waitUntil([&] { return AudioHardware::deviceForUID(uid, id) == 0 && id != 0; });
    return id;
}

// The status is dropped on purpose of the comparison: an id of 0 stands for no default, and the
// tests compare against it once the server has no sinks left or has died.
AudioDeviceID defaultOutput()
{
    AudioDeviceID id = 0;
    AudioHardware::defaultOutputDevice(id);
    return id;
}

AudioDeviceID defaultInput()
{
    AudioDeviceID id = 0;
    AudioHardware::defaultInputDevice(id);
    return id;
}

// Records what listeners receive, and on which thread.
struct Heard {
    // Guards the two vectors, which the notification thread fills while the test's thread searches
    // them.
    std::mutex mutex;
    std::vector<AudioPropertyID> hardware;
    struct DeviceCall {
        AudioDeviceID device;
        uint32_t channel;
        bool isInput;
        AudioPropertyID property;
    };
    std::vector<DeviceCall> device;
    std::atomic<bool> offThread { false };

    static AudioStatus onHardware(AudioPropertyID property, void* data)
    {
        // The pointer is the Heard given at registration, so the object has to outlive it. The
        // tests that use one remove their listeners before it goes out of scope.
        auto* self = static_cast<Heard*>(data);
        // Checked inside the callback because the thread can be told only there; the flag stays
        // set once a single call came in on another thread.
        if (!AudioHardware::isNotificationThread()) self->offThread = true;
        std::lock_guard lock(self->mutex);
        self->hardware.push_back(property);
        return 0;
    }
    static AudioStatus onDevice(
        AudioDeviceID device, uint32_t channel, bool isInput, AudioPropertyID property, void* data)
    {
        auto* self = static_cast<Heard*>(data);
        if (!AudioHardware::isNotificationThread()) self->offThread = true;
        std::lock_guard lock(self->mutex);
        self->device.push_back({ device, channel, isInput, property });
        return 0;
    }
    bool heardHardware(AudioPropertyID property)
    {
        std::lock_guard lock(mutex);
        return std::count(hardware.begin(), hardware.end(), property) > 0;
    }
    // A channel or section left out matches any call. Passing 1u and false, for example, asks for
    // the first channel of the output section.
    bool heardDevice(AudioDeviceID id, AudioPropertyID property, std::optional<uint32_t> channel = {},
        std::optional<bool> isInput = {})
    {
        std::lock_guard lock(mutex);
        for (const auto& call : device)
            if (call.device == id && call.property == property && (!channel || *channel == call.channel)
                && (!isInput || *isInput == call.isInput))
                return true;
        return false;
    }
};

// An I/O procedure that plays a sine into its output and keeps what it receives as input.
struct Procedure {
    // Atomic because the I/O thread counts while the test polls them from its own thread.
    std::atomic<int> inputCalls { 0 }, outputCalls { 0 };
    std::atomic<bool> offThread { false };
    std::mutex mutex;
    std::vector<float> input; // first channel
    // Has to be set before the procedure starts, as run() reads it without the lock. Left zeroed,
    // it means input is read as floats.
    AudioStreamBasicDescription inputFormat {};
    // The rate must be that of the device, or the tone comes out at another pitch. With these
    // values the phase advances by 2π · 440 / 44100, about 0.063, a frame.
    double phase = 0, frequency = 440, amplitude = 0.5, rate = 44100;
    uint32_t outputChannels = 2;
    std::vector<uint32_t> byteSizes;

    static AudioStatus run(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
        AudioBufferList* out, const AudioTimeStamp*, void* data)
    {
        auto* self = static_cast<Procedure*>(data);
        if (!AudioHardware::isIOThread()) self->offThread = true;
        // A missing list and a list without buffers both count as no input, so inputCalls stays at
        // 0 when the input stream is switched off.
        if (in && in->mNumberBuffers > 0) {
            ++self->inputCalls;
            const AudioBuffer& buffer = in->mBuffers[0];
            std::lock_guard lock(self->mutex);
            // Kept for every call, so that a test can check each buffer's size and not just the
            // total.
            self->byteSizes.push_back(buffer.mDataByteSize);
            const uint32_t channels = buffer.mNumberChannels;
            if (self->inputFormat.mBitsPerChannel == 16) {
                const auto* samples = static_cast<const int16_t*>(buffer.mData);
                // Stepping by the channel count over interleaved samples picks the first channel.
                // Dividing by 32768 maps 16384 to 0.5 and -32768 to -1.
                for (uint32_t i = 0; i < buffer.mDataByteSize / 2; i += channels)
                    self->input.push_back(samples[i] / 32768.0f);
            } else {
                const auto* samples = static_cast<const float*>(buffer.mData);
                for (uint32_t i = 0; i < buffer.mDataByteSize / 4; i += channels) self->input.push_back(samples[i]);
            }
        }
        if (out && out->mNumberBuffers > 0) {
            ++self->outputCalls;
            AudioBuffer& buffer = out->mBuffers[0];
            auto* samples = static_cast<float*>(buffer.mData);
            const uint32_t channels = buffer.mNumberChannels;
            // The bound lets whole frames through only. A stereo buffer of 4096 bytes holds 1024
            // samples, so the last frame starts at 1022.
            for (uint32_t i = 0; i + channels <= buffer.mDataByteSize / 4; i += channels) {
                for (uint32_t c = 0; c < channels; ++c) samples[i + c] = float(self->amplitude * std::sin(self->phase));
                // The phase carries over from one call to the next, so the sine has no jump where
                // buffers meet; taking it modulo 2π keeps it small however long the tone plays.
                self->phase = std::fmod(self->phase + 2 * M_PI * self->frequency / self->rate, 2 * M_PI);
            }
        }
        return 0;
    }
    // Counts frames, not samples, since run() keeps one value a frame. The lock allows polling
    // while the procedure runs.
    size_t received()
    {
        std::lock_guard lock(mutex);
        return input.size();
    }
};

} // namespace

TEST(AudioHardware, DevicesAreTheServersSinksWithTheirMonitorsAndItsSources)
{
    PulseServer server({ { "quor_out", "Quor Output", 2, 44100 } }, { { "quor_mic", "Quor Mic", 1, 16000 } });
    // Stops the test here, with the server's log in the message, because nothing below means much
    // without a server.
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(AudioHardware::isConnected());

    std::vector<AudioDeviceID> devices;
    ASSERT_EQ(AudioHardware::devices(devices), AudioHardwareNoError);
    ASSERT_EQ(devices.size(), 2u); // the sink's monitor is not a device of its own
    const AudioDeviceID sink = deviceNamed("quor_out"), mic = deviceNamed("quor_mic");
    ASSERT_NE(sink, 0u);
    ASSERT_NE(mic, 0u);
    // The monitor's name leads to the sink's own device, which is how the two names share one id.
    EXPECT_EQ(deviceNamed("quor_out.monitor"), sink);
    EXPECT_EQ(deviceNamed("no_such_device"), 0u);
    EXPECT_EQ(defaultOutput(), sink);
    EXPECT_EQ(defaultInput(), mic);

    std::string text;
    ASSERT_EQ(AudioHardware::deviceName(sink, text), AudioHardwareNoError);
    EXPECT_EQ(text, "Quor Output");
    ASSERT_EQ(AudioHardware::deviceUID(mic, text), AudioHardwareNoError);
    EXPECT_EQ(text, "quor_mic");
    // An id that belongs to no device is an error, unlike the unknown UID above.
    EXPECT_EQ(AudioHardware::deviceName(9999, text), AudioHardwareBadDeviceError);

    // Sections and their streams: a sink plays and records (its monitor), a source only records.
    std::vector<AudioStreamConfiguration> streams;
    ASSERT_EQ(AudioHardware::streamConfiguration(sink, false, streams), AudioHardwareNoError);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].channels, 2u);
    ASSERT_EQ(AudioHardware::streamConfiguration(sink, true, streams), AudioHardwareNoError);
    EXPECT_EQ(streams.size(), 1u);
    // A section the device lacks answers with success and an empty list; asking for its format
    // further down is an unknown property instead.
    ASSERT_EQ(AudioHardware::streamConfiguration(mic, false, streams), AudioHardwareNoError);
    EXPECT_TRUE(streams.empty());

    AudioStreamBasicDescription format;
    ASSERT_EQ(AudioHardware::streamFormat(mic, true, format), AudioHardwareNoError);
    EXPECT_EQ(format.mSampleRate, 16000);
    EXPECT_EQ(format.mChannelsPerFrame, 1u);
    // Clients see native floats whatever the hardware takes; the physical format below shows the
    // sink itself running at 16 bits.
    EXPECT_EQ(format.mFormatFlags, AudioFormatFlagsNativeFloatPacked);
    EXPECT_EQ(AudioHardware::streamFormat(mic, false, format), AudioHardwareUnknownPropertyError);
    ASSERT_EQ(AudioHardware::physicalFormat(sink, false, format), AudioHardwareNoError);
    EXPECT_EQ(format.mBitsPerChannel, 16u);
    EXPECT_EQ(format.mSampleRate, 44100);
    EXPECT_EQ(AudioHardware::setPhysicalFormat(sink, false, AudioStreamBasicDescription {}),
        AudioDeviceUnsupportedFormatError);

    // Hog mode: this process may always take it, and no other ever holds it.
    pid_t owner = 0;
    ASSERT_EQ(AudioHardware::hogModeOwner(sink, owner), AudioHardwareNoError);
    // An owner of -1 means that no process holds the device.
    EXPECT_EQ(owner, -1);
    owner = ::getpid();
    ASSERT_EQ(AudioHardware::setHogModeOwner(sink, owner), AudioHardwareNoError);
    EXPECT_EQ(owner, ::getpid());
    // Passing -1 gives the device up again, and the next read confirms it.
    owner = -1;
    ASSERT_EQ(AudioHardware::setHogModeOwner(sink, owner), AudioHardwareNoError);
    ASSERT_EQ(AudioHardware::hogModeOwner(sink, owner), AudioHardwareNoError);
    EXPECT_EQ(owner, -1);
    bool mixable = false;
    ASSERT_EQ(AudioHardware::supportsMixing(sink, mixable), AudioHardwareNoError);
    EXPECT_TRUE(mixable);
    bool thru = false;
    EXPECT_EQ(AudioHardware::playThru(mic, 0, thru), AudioHardwareUnknownPropertyError);
}

TEST(AudioHardware, DefaultsAreTheServersAndSettingThemReachesIt)
{
    PulseServer server({ { "quor_a", "Quor A" }, { "quor_b", "Quor B" } }, { { "quor_mic", "Quor Mic" } });
    ASSERT_TRUE(server.running()) << server.log();
    Heard heard;
    // With the wildcard a single registration hears all the hardware properties checked below.
    ASSERT_EQ(AudioHardware::addHardwareListener(AudioPropertyWildcardPropertyID, &Heard::onHardware, &heard), 0);

    const AudioDeviceID b = deviceNamed("quor_b");
    ASSERT_EQ(AudioHardware::setDefaultOutputDevice(b), AudioHardwareNoError);
    EXPECT_EQ(defaultOutput(), b); // at once: the write waits for the server's new picture
    // Asks the server itself, so that the setting is seen to have left this process and not just
    // changed the local picture.
    EXPECT_EQ(server.defaultSink(), "quor_b");
    // Listeners are called on another thread. Without this wait the checks below could run before
    // the calls have arrived.
    AudioHardware::waitForNotifications();
    EXPECT_TRUE(heard.heardHardware(AudioHardwarePropertyDefaultOutputDevice));
    // A single change of the default output is announced under two properties, a fact the
    // self-removing listener test builds on.
    EXPECT_TRUE(heard.heardHardware(AudioHardwarePropertyDefaultSystemOutputDevice));

    // A sink as default input stands for its monitor.
    ASSERT_EQ(AudioHardware::setDefaultInputDevice(b), AudioHardwareNoError);
    // The server knows the monitor as a source of its own, while the answer on the next line is
    // the sink's device again.
    EXPECT_EQ(server.defaultSource(), "quor_b.monitor");
    EXPECT_EQ(defaultInput(), b);
    // A source cannot be the default output.
    EXPECT_NE(AudioHardware::setDefaultOutputDevice(deviceNamed("quor_mic")), AudioHardwareNoError);

    // Another client changes the default: the picture follows.
    ASSERT_TRUE(server.setDefaultSource("quor_mic"));
    // A change made by another client arrives as an event at some later time, so it has to be
    // polled for, unlike this process's own writes above.
    EXPECT_TRUE(waitUntil([&] { return defaultInput() == deviceNamed("quor_mic"); }));
    // The new picture can be visible before the listeners have been told about it, so the poll
    // alone is not enough.
    AudioHardware::waitForNotifications();
    EXPECT_TRUE(heard.heardHardware(AudioHardwarePropertyDefaultInputDevice));
    EXPECT_FALSE(heard.offThread);
    AudioHardware::removeHardwareListener(AudioPropertyWildcardPropertyID, &Heard::onHardware, &heard);
}

TEST(AudioHardware, DevicesThatGoAndComeBackKeepTheirIdentifier)
{
    PulseServer server({ { "quor_out", "Quor Output" } }, { { "quor_mic", "Quor Mic" } });
    ASSERT_TRUE(server.running()) << server.log();
    // Taken before the source is removed: the rest of the test holds on to this id while the
    // device is gone and compares it after the return.
    const AudioDeviceID mic = deviceNamed("quor_mic");
    Heard heard;
    ASSERT_EQ(AudioHardware::addHardwareListener(AudioHardwarePropertyDevices, &Heard::onHardware, &heard), 0);
    // The wildcards for channel and section leave the property as the one filter, so the test need
    // not know under which channel the device's end is reported.
    ASSERT_EQ(AudioHardware::addDeviceListener(mic, AudioPropertyWildcardChannel, AudioSection::Wildcard,
                  AudioDevicePropertyDeviceIsAlive, &Heard::onDevice, &heard),
        0);

    ASSERT_TRUE(server.removeSource("quor_mic"));
    bool alive = true;
    // A device that has gone still answers without an error, so the status and the value are
    // checked together.
    EXPECT_TRUE(waitUntil([&] { return AudioHardware::isAlive(mic, alive) == 0 && !alive; }));
    // The default source falls back to the sink's monitor: the sink's device.
    EXPECT_TRUE(waitUntil([&] { return defaultInput() == deviceNamed("quor_out"); }));
    std::vector<AudioDeviceID> devices;
    AudioHardware::devices(devices);
    // Compares the whole list, which shows both that the source has left it and that nothing else
    // was added.
    EXPECT_EQ(devices, std::vector<AudioDeviceID> { deviceNamed("quor_out") });
    AudioHardware::waitForNotifications();
    EXPECT_TRUE(heard.heardDevice(mic, AudioDevicePropertyDeviceIsAlive));
    EXPECT_TRUE(heard.heardHardware(AudioHardwarePropertyDevices));

    // Comes back with the same UID but another description, channel count and rate, so what the id
    // follows must be the UID.
    ASSERT_TRUE(server.addSource({ "quor_mic", "Quor Mic Again", 2, 48000 }));
    EXPECT_TRUE(waitUntil([&] { return AudioHardware::isAlive(mic, alive) == 0 && alive; }));
    EXPECT_EQ(deviceNamed("quor_mic"), mic);
    std::string name;
    AudioHardware::deviceName(mic, name);
    // The id is the old one but the name is new: details are taken afresh from the returned
    // device.
    EXPECT_EQ(name, "Quor Mic Again");
    // The registrations above named one property each and are removed through the wildcard. Both
    // must be gone before heard goes out of scope, and the server changes once more below.
    AudioHardware::removeDeviceListener(mic, AudioPropertyWildcardChannel, AudioSection::Wildcard,
        AudioPropertyWildcardPropertyID, &Heard::onDevice, &heard);
    AudioHardware::removeHardwareListener(AudioPropertyWildcardPropertyID, &Heard::onHardware, &heard);

    // Without any sink or source the server has no defaults.
    ASSERT_TRUE(server.removeSource("quor_mic"));
    ASSERT_TRUE(server.removeSink("quor_out"));
    // Id 0 is the answer for no default, in both directions.
    EXPECT_TRUE(waitUntil([&] { return defaultInput() == 0 && defaultOutput() == 0; }));
}

TEST(AudioHardware, VolumesAndMuteInDecibelsPerChannel)
{
    PulseServer server({ { "quor_out", "Quor Output" } }, { { "quor_mic", "Quor Mic", 1, 44100 } });
    ASSERT_TRUE(server.running()) << server.log();
    const AudioDeviceID sink = deviceNamed("quor_out"), mic = deviceNamed("quor_mic");
    Heard heard;
    ASSERT_EQ(AudioHardware::addDeviceListener(sink, AudioPropertyWildcardChannel, AudioSection::Output,
                  AudioDevicePropertyVolumeDecibels, &Heard::onDevice, &heard),
        0);

    // Starts at a value that would fail the check, so a call that succeeds without writing its
    // answer is noticed.
    float db = 1;
    ASSERT_EQ(AudioHardware::volumeDecibels(sink, false, 1, db), AudioHardwareNoError);
    EXPECT_NEAR(db, 0, 0.01);
    // Channel 0 is the master and real channels count from 1, so this is the second one; the
    // server's list below has it at index 1.
    ASSERT_EQ(AudioHardware::setVolumeDecibels(sink, false, 2, -6.0f), AudioHardwareNoError);
    ASSERT_EQ(AudioHardware::volumeDecibels(sink, false, 2, db), AudioHardwareNoError);
    EXPECT_NEAR(db, -6, 0.05);
    auto volumes = server.sinkVolumes("quor_out");
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_NEAR(volumes[0], 1.0, 0.001);
    // The server holds linear factors: -6 dB is 10^(-6/20), about 0.501, while the untouched first
    // channel stays at 1.
    EXPECT_NEAR(volumes[1], std::pow(10, -6.0 / 20), 0.005);
    // The master is the loudest channel; setting it keeps the balance.
    ASSERT_EQ(AudioHardware::setVolumeDecibels(sink, false, 0, -10.0f), AudioHardwareNoError);
    // Before the call the channels stood at 0 and -6 dB, so the master was 0. Setting it to -10
    // moves both by -10, which gives -10 and -16 and keeps the 6 dB between them.
    ASSERT_EQ(AudioHardware::volumeDecibels(sink, false, 1, db), AudioHardwareNoError);
    EXPECT_NEAR(db, -10, 0.05);
    ASSERT_EQ(AudioHardware::volumeDecibels(sink, false, 2, db), AudioHardwareNoError);
    EXPECT_NEAR(db, -16, 0.1);

    // Another client's change reaches the listener of that channel.
    ASSERT_TRUE(server.setSinkVolumes("quor_out", { 0.5, 0.5 }));
    // A factor of 0.5 is 20 · log10(0.5), about -6.02 dB. The first channel stood at -10, so the
    // condition cannot hold before the other client's change has arrived.
    EXPECT_TRUE(waitUntil([&] {
        AudioHardware::volumeDecibels(sink, false, 1, db);
        return std::fabs(db - 20 * std::log10(0.5)) < 0.05;
    }));
    AudioHardware::waitForNotifications();
    // Both channels are looked for, with the section given as output, since the change touched the
    // two of them.
    EXPECT_TRUE(heard.heardDevice(sink, AudioDevicePropertyVolumeDecibels, 1u, false));
    EXPECT_TRUE(heard.heardDevice(sink, AudioDevicePropertyVolumeDecibels, 2u, false));

    // Channels and sections a device lacks.
    EXPECT_EQ(AudioHardware::volumeDecibels(sink, false, 3, db), AudioHardwareUnknownPropertyError);
    // The microphone has no output section, hence not even a master there; on its input side,
    // channel 2 is missing because it has a single channel.
    EXPECT_EQ(AudioHardware::volumeDecibels(mic, false, 0, db), AudioHardwareUnknownPropertyError);
    EXPECT_EQ(AudioHardware::setVolumeDecibels(mic, true, 2, -3.0f), AudioHardwareUnknownPropertyError);
    ASSERT_EQ(AudioHardware::setVolumeDecibels(mic, true, 1, -3.0f), AudioHardwareNoError);
    ASSERT_EQ(AudioHardware::volumeDecibels(mic, true, 0, db), AudioHardwareNoError);
    // With one channel the master and that channel are the same value, so setting 1 shows up under
    // 0.
    EXPECT_NEAR(db, -3, 0.05);
    // Not a number is accepted and taken as silence. The value read back is compared exactly,
    // because silence is a fixed constant and not a converted volume.
    EXPECT_EQ(AudioHardware::setVolumeDecibels(sink, false, 1, NAN), AudioHardwareNoError);
    ASSERT_EQ(AudioHardware::volumeDecibels(sink, false, 1, db), AudioHardwareNoError);
    EXPECT_EQ(db, AudioVolumeSilenceDecibels);

    bool muted = true;
    ASSERT_EQ(AudioHardware::mute(sink, false, 0, muted), AudioHardwareNoError);
    EXPECT_FALSE(muted);
    // Mute belongs to the whole device: setting it through channel 1 changes the server's single
    // flag and is read back through channel 2.
    ASSERT_EQ(AudioHardware::setMute(sink, false, 1, true), AudioHardwareNoError);
    EXPECT_EQ(server.sinkMute("quor_out"), std::optional<bool>(true));
    ASSERT_EQ(AudioHardware::mute(sink, false, 2, muted), AudioHardwareNoError);
    EXPECT_TRUE(muted);
    // The registration was for the output section and one property; the wildcards used here have
    // to cover it.
    AudioHardware::removeDeviceListener(sink, AudioPropertyWildcardChannel, AudioSection::Wildcard,
        AudioPropertyWildcardPropertyID, &Heard::onDevice, &heard);
}

TEST(AudioHardware, ListenerThatRemovesItselfIsNotCalledAgain)
{
    PulseServer server({ { "quor_a", "Quor A" }, { "quor_b", "Quor B" } });
    ASSERT_TRUE(server.running()) << server.log();
    // The counter is atomic because the calls come in on the notification thread and the test
    // reads it from its own.
    struct SelfRemoving {
        std::atomic<int> calls { 0 };
        static AudioStatus call(AudioPropertyID, void* data)
        {
            auto* self = static_cast<SelfRemoving*>(data);
            ++self->calls;
            // Removes its own registration from inside the call, so the removal has to work while
            // the listener is still running. The arguments must be the ones it was added with.
            AudioHardware::removeHardwareListener(AudioPropertyWildcardPropertyID, &SelfRemoving::call, data);
            return 0;
        }
    } listener;
    // Listening to every property: one change of the default output is two calls' worth.
    ASSERT_EQ(AudioHardware::addHardwareListener(AudioPropertyWildcardPropertyID, &SelfRemoving::call, &listener), 0);
    ASSERT_EQ(AudioHardware::setDefaultOutputDevice(deviceNamed("quor_b")), 0);
    // Lets the first change be delivered in full, including its second property, before the next
    // change is made.
    AudioHardware::waitForNotifications();
    ASSERT_EQ(AudioHardware::setDefaultOutputDevice(deviceNamed("quor_a")), 0);
    AudioHardware::waitForNotifications();
    // Still registered, the listener would have been called for two properties on both changes, at
    // least four times. One call shows that the removal held even for the second property of the
    // first change.
    EXPECT_EQ(listener.calls, 1);
}

TEST(AudioHardware, OutputProcedurePlaysIntoTheSink)
{
    PulseServer server({ { "quor_out", "Quor Output", 2, 44100 } });
    ASSERT_TRUE(server.running()) << server.log();
    const AudioDeviceID sink = deviceNamed("quor_out");
    Procedure procedure;
    AudioDeviceIOProcID proc = 0;
    ASSERT_EQ(AudioHardware::createIOProcID(sink, &Procedure::run, &procedure, proc), AudioHardwareNoError);
    AudioDeviceIOProcID again = 0;
    // The same function with the same data may be registered once on a device; the second attempt
    // is refused.
    EXPECT_EQ(
        AudioHardware::createIOProcID(sink, &Procedure::run, &procedure, again), AudioHardwareIllegalOperationError);
    // Output only: the monitor is not recorded.
    ASSERT_EQ(AudioHardware::setIOProcStreamUsage(sink, proc, true, { false }), AudioHardwareNoError);
    std::vector<bool> usage;
    ASSERT_EQ(AudioHardware::ioProcStreamUsage(sink, proc, true, usage), AudioHardwareNoError);
    EXPECT_EQ(usage, std::vector<bool> { false });

    // Records from the server's side, beginning before the procedure starts, so the start of the
    // tone is included after some silence.
    auto recording = server.startRecording("quor_out.monitor");
    ASSERT_EQ(AudioHardware::startIOProc(sink, proc), AudioHardwareNoError);
    // More than 44100 frames at 44100 Hz is over a second, part of which may be that silence.
    EXPECT_TRUE(waitUntil([&] { return recording->frames() > 44100; }));
    ASSERT_EQ(AudioHardware::stopIOProc(sink, proc), AudioHardwareNoError);
    // Read straight after the stop returned and compared once the recording has been closed, which
    // leaves a late call time to show itself.
    const int callsAtStop = procedure.outputCalls;
    const auto samples = recording->stop();
    EXPECT_EQ(procedure.outputCalls, callsAtStop); // none after stop returned
    // No input call at all is the proof that switching the monitor off took effect.
    EXPECT_EQ(procedure.inputCalls, 0);
    EXPECT_FALSE(procedure.offThread);

    const auto left = samples.channel(0);
    // Somewhere in the recording the tone sounds at its amplitude.
    std::vector<float> loud;
    // Skips the silence before the tone and then keeps everything, quiet samples included.
    // Dropping those near the zero crossings later on would shorten the periods and falsify the
    // frequency.
    for (float s : left)
        if (std::fabs(s) > 0.001f || !loud.empty()) loud.push_back(s);
    ASSERT_GT(loud.size(), 22050u);
    // Half a second at 44100 Hz, about 220 periods of the tone; a fixed length also cuts off
    // whatever follows its end.
    loud.resize(22050);
    EXPECT_NEAR(quortest::toneFrequency(loud, 44100), 440, 3);
    EXPECT_NEAR(quortest::peakAmplitude(loud), 0.5, 0.02);
    EXPECT_EQ(AudioHardware::destroyIOProcID(sink, proc), AudioHardwareNoError);
    // A destroyed id is refused as an illegal operation, although the device itself is still
    // there.
    EXPECT_EQ(AudioHardware::startIOProc(sink, proc), AudioHardwareIllegalOperationError);
}

TEST(AudioHardware, InputProcedureRecordsSourcesInBuffersOfTheFrameSize)
{
    PulseServer server({ { "quor_out", "Quor Output" } });
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(server.addSineSource("quor_tone", 1000, 48000));
    // The source is added to a server already in use, so its device appears only after an event
    // and has to be waited for.
    const AudioDeviceID tone = awaitDevice("quor_tone");
    ASSERT_NE(tone, 0u);
    // Set before the procedure is created; the buffer sizes are held against these 256 frames at
    // the end. The second call shows that a size below the permitted range is refused.
    ASSERT_EQ(AudioHardware::setBufferFrameSize(tone, 256), AudioHardwareNoError);
    EXPECT_EQ(AudioHardware::setBufferFrameSize(tone, 10), AudioHardwareIllegalOperationError);

    // 16-bit samples at the device's rate, asked for by this process.
    AudioStreamBasicDescription format;
    ASSERT_EQ(AudioHardware::streamFormat(tone, true, format), AudioHardwareNoError);
    format.mFormatFlags = AudioFormatFlagIsSignedInteger | AudioFormatFlagIsPacked;
    format.mBitsPerChannel = 16;
    // Uncompressed audio has one frame a packet, so both sizes are two bytes for each channel.
    // They have to agree with the 16 bits set above.
    format.mBytesPerFrame = format.mBytesPerPacket = 2 * format.mChannelsPerFrame;
    ASSERT_EQ(AudioHardware::setStreamFormat(tone, true, format), AudioHardwareNoError);
    // Copies the format just accepted and changes the identifier alone, so the refusal can only be
    // due to the compression.
    AudioStreamBasicDescription compressed = format;
    compressed.mFormatID = audioFourCC("ima4");
    EXPECT_EQ(AudioHardware::setStreamFormat(tone, true, compressed), AudioDeviceUnsupportedFormatError);

    Procedure procedure;
    // Tells run() to read 16-bit integers. It must come before the start, and without it the
    // samples would be read as floats.
    procedure.inputFormat = format;
    AudioDeviceIOProcID proc = 0;
    ASSERT_EQ(AudioHardware::createIOProcID(tone, &Procedure::run, &procedure, proc), AudioHardwareNoError);
    ASSERT_EQ(AudioHardware::startIOProc(tone, proc), AudioHardwareNoError);
    // One value is kept for each frame, so 48000 of them are a second of sound.
    EXPECT_TRUE(waitUntil([&] { return procedure.received() >= 48000; }));
    bool running = false;
    EXPECT_TRUE(waitUntil([&] { return AudioHardware::isRunning(tone, running) == 0 && running; }));
    ASSERT_EQ(AudioHardware::stopIOProc(tone, proc), AudioHardwareNoError);
    EXPECT_EQ(procedure.outputCalls, 0);
    {
        std::lock_guard lock(procedure.mutex);
        // Each buffer must hold exactly 256 frames, not just the average: 512 bytes with one
        // channel, 1024 with two.
        for (uint32_t size : procedure.byteSizes) ASSERT_EQ(size, 256u * format.mBytesPerFrame);
        // Leaves out the first tenth of a second, 4800 frames at 48000 Hz, so that the start of
        // the stream does not disturb the measurement.
        const std::vector<float> steady(procedure.input.begin() + 4800, procedure.input.end());
        EXPECT_NEAR(quortest::toneFrequency(steady, 48000), 1000, 3);
        // A lower bound is enough here, since the source is the server's and its level is not set
        // by this test.
        EXPECT_GT(quortest::peakAmplitude(steady), 0.1);
    }
    AudioHardware::destroyIOProcID(tone, proc);
}

TEST(AudioHardware, DevicesOrServersVanishingUnderRunningProceduresStopThem)
{
    PulseServer server({ { "quor_out", "Quor Output" } });
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(server.addSineSource("quor_tone", 1000));
    const AudioDeviceID tone = awaitDevice("quor_tone"), sink = deviceNamed("quor_out");
    // Shared by both procedures below: the first uses the input half, and the second is judged by
    // the output half.
    Procedure procedure;
    AudioDeviceIOProcID recording = 0, playing = 0;
    ASSERT_EQ(AudioHardware::createIOProcID(tone, &Procedure::run, &procedure, recording), AudioHardwareNoError);
    ASSERT_EQ(AudioHardware::startIOProc(tone, recording), AudioHardwareNoError);
    // Several calls, not one, show that the stream is flowing before its source is taken away.
    EXPECT_TRUE(waitUntil([&] { return procedure.inputCalls > 10; }));

    // The source goes: its stream ends, the procedure stops being called.
    ASSERT_TRUE(server.removeSource("quor_tone"));
    EXPECT_TRUE(waitUntil([&] {
        bool alive = true;
        return AudioHardware::isAlive(tone, alive) == 0 && !alive;
    }));
    AudioHardware::waitForNotifications();
    // Counted once the device is dead and its notifications are out; the pass of the main loop
    // that follows gives a stray call the chance to appear.
    const int callsAfter = procedure.inputCalls;
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(AudioHardware::startIOProc(tone, recording), AudioHardwareNotRunningError);
    // Stopping succeeds on a device that is gone, while starting it is refused, so cleaning up
    // needs no check of the device first.
    EXPECT_EQ(AudioHardware::stopIOProc(tone, recording), AudioHardwareNoError);
    // Has to be compared before the sink's procedure is created: the sink also has an input
    // stream, and it would add to the same counter.
    EXPECT_EQ(procedure.inputCalls, callsAfter);

    // The server itself dies while a procedure plays into its sink.
    ASSERT_EQ(AudioHardware::createIOProcID(sink, &Procedure::run, &procedure, playing), 0) << sink << " " << tone;
    ASSERT_EQ(AudioHardware::startIOProc(sink, playing), 0);
    EXPECT_TRUE(waitUntil([&] { return procedure.outputCalls > 5; }));
    server.crash();
    EXPECT_TRUE(waitUntil([&] { return !AudioHardware::isConnected(); }));
    // The loss of the connection and the emptied picture are waited for separately, as neither
    // check implies the other.
    EXPECT_TRUE(waitUntil([&] {
        std::vector<AudioDeviceID> devices;
        AudioHardware::devices(devices);
        return devices.empty() && defaultOutput() == 0;
    }));
    bool alive = true;
    // The old id still answers after the server's death, with success and not alive, just as it
    // does for a single removed device.
    ASSERT_EQ(AudioHardware::isAlive(sink, alive), AudioHardwareNoError);
    EXPECT_FALSE(alive);
    // From here on the number must not grow, even though the procedure was never stopped by this
    // process.
    const int calls = procedure.outputCalls;
    AudioHardware::waitForNotifications();
    EXPECT_EQ(procedure.outputCalls, calls);
    // Stopping and destroying still work without a server, for the sink's procedure as well as for
    // the one whose source went earlier.
    EXPECT_EQ(AudioHardware::stopIOProc(sink, playing), AudioHardwareNoError);
    EXPECT_EQ(AudioHardware::destroyIOProcID(sink, playing), AudioHardwareNoError);
    EXPECT_EQ(AudioHardware::destroyIOProcID(tone, recording), AudioHardwareNoError);
}
