// The sound server behind AudioHardware: one threaded libpulse connection whose loop thread is
// also the I/O thread, a picture of the server rebuilt after every change event (server facts,
// sinks, sources; a handful of entries, so a full reading costs less than keeping score of
// events), and a notification thread that calls the listeners with what changed between two
// pictures.
#include "platform/audio/AudioHardware.h"

#include "platform/runtime/Format.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pulse/pulseaudio.h>
#include <thread>
#include <unistd.h>

namespace plat {

namespace {

// The frame count of one I/O procedure call until setBufferFrameSize changes it: 512 frames last
// about 10.7 ms at 48000 Hz. The two constants below are the inclusive limits which that call
// accepts.
constexpr uint32_t kDefaultBufferFrames = 512;
constexpr uint32_t kMinBufferFrames = 64;
constexpr uint32_t kMaxBufferFrames = 8192;

// One section (what a sink plays, what a sink's monitor or a source records) as the server
// describes it.
struct SectionFacts {
    // Stays false for a sink's input section while the sink list is read. finishRefresh makes it
    // true by copying the monitor's section over, so a sink without a monitor ends up with no
    // input.
    bool present = false;
    // An index names a sink or source for one server session only, so it serves for volume and
    // mute writes. Lasting identity comes from the name (identifierFor).
    uint32_t index = PA_INVALID_INDEX; // the sink's or source's index at the server
    std::string serverName; // where a stream connects
    pa_sample_spec spec {};
    pa_cvolume volume {};
    bool mute = false;
    uint64_t latencyUsec = 0;

    bool sameLevels(const SectionFacts& other) const
    {
        return present == other.present && pa_cvolume_equal(&volume, &other.volume) && mute == other.mute;
    }
};

// One entry per sink or per source that is no monitor. A sink and its monitor share one entry,
// which is how one device gets both an output and an input section. A plain source fills `input`
// alone.
struct DeviceFacts {
    bool sink = false;
    std::string name; // the server's name of the sink or source
    std::string description;
    std::string vendor;
    bool running = false;
    SectionFacts output; // a sink's own
    SectionFacts input; // a sink's monitor, or the source
};

struct Snapshot {
    std::string defaultSink, defaultSource;
    std::vector<DeviceFacts> devices;
    // Kept apart from the devices because a monitor has no device entry of its own. apply needs
    // these pairs to resolve a default source that is a monitor to the sink it belongs to.
    std::vector<std::pair<uint32_t, std::string>> monitors; // monitor source index → its sink's name
};

// What this process set for a device; kept while the device comes and goes.
struct DeviceSettings {
    // While false, streams use 32-bit float at the section's own rate and channels, so the format
    // follows the server. Once set, the stored format stands even if the server's changes.
    bool customFormat[2] = { false, false }; // [isInput]
    AudioStreamBasicDescription format[2] {};
    // Read when a procedure starts and copied to its entry, so a change reaches a running
    // procedure at its next start.
    uint32_t bufferFrames = kDefaultBufferFrames;
    // -1 means that nobody holds the device. The value is recorded and reported, and no stream is
    // refused because of it.
    pid_t hogOwner = -1;
};

// What is known of one device under its identifier. Entries are never erased: a device that goes
// away gets `alive` false and keeps its last facts and its settings, so old identifiers still
// answer and a returning device finds its settings again.
struct Device {
    AudioDeviceID id = 0;
    bool alive = false;
    DeviceFacts facts;
    DeviceSettings settings;

    const SectionFacts& section(bool isInput) const { return isInput ? facts.input : facts.output; }
};

struct HardwareListener {
    AudioPropertyID property;
    AudioHardwarePropertyListenerProc proc;
    void* client;
    // Given at registration and never reused. The notification thread works on copies of the
    // listeners and uses the serial to ask whether that very registration still stands.
    uint64_t serial;
};

struct DeviceListener {
    AudioDeviceID device;
    uint32_t channel;
    AudioSection section;
    AudioPropertyID property;
    AudioDevicePropertyListenerProc proc;
    void* client;
    uint64_t serial;
};

// One change on its way to the listeners. Channel 0 is the master, or stands for a property that
// has no channel, and `isInput` false doubles as the section of properties that belong to the
// whole device, such as being alive.
struct Event {
    bool hardware = true;
    AudioPropertyID property = 0;
    AudioDeviceID device = 0;
    uint32_t channel = 0;
    bool isInput = false;
    // A marker: the waiting thread is told when the marker is reached.
    std::shared_ptr<std::promise<void>> marker;
};

struct IOProcEntry;

// The data pointer of a stream's callbacks. It tells them which entry and direction a stream
// belongs to, so its address must hold as long as callbacks are installed. It does, because it
// sits inside a heap-allocated IOProcEntry.
struct StreamHook {
    IOProcEntry* entry = nullptr;
    bool isInput = false;
};

// One registered procedure and the streams that drive it. A device has at most one stream per
// direction, hence arrays of two indexed by isInput. While streams are open the loop thread works
// on this entry, so others change it under the loop's lock.
struct IOProcEntry {
    AudioDeviceIOProcID id = 0;
    AudioDeviceID device = 0;
    AudioDeviceIOProc proc = nullptr;
    void* client = nullptr;
    // One flag per stream of the direction. A direction with no true flag gets no stream when the
    // procedure starts.
    std::vector<bool> usage[2] { { true }, { true } }; // [isInput]
    bool running = false;
    pa_stream* streams[2] = { nullptr, nullptr }; // [isInput]
    StreamHook hooks[2];
    // Fixed when the procedure starts. The callbacks compute frame and chunk sizes from these
    // copies and not from the device, whose settings may change meanwhile.
    AudioStreamBasicDescription formats[2] {};
    uint32_t chunkFrames = kDefaultBufferFrames;
    // The server's fragments need not match the chunk size, so the bytes are gathered here until
    // whole chunks can be handed over.
    std::vector<uint8_t> pending; // recorded bytes not yet handed over
    std::vector<uint8_t> scratch;
    // Frames handed over in each direction since its stream was opened. They become the sample
    // times of the time stamps.
    double sampleTime[2] = { 0, 0 };
};

// Steady clock, so host times do not jump when the wall clock is set. The values compare only with
// others of the same clock.
uint64_t hostNanoseconds()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The format offered to clients when they chose none: packed, interleaved, native byte order. Two
// channels give 8 bytes per frame, and a packet is one frame.
AudioStreamBasicDescription floatFormat(double rate, uint32_t channels)
{
    AudioStreamBasicDescription format;
    format.mSampleRate = rate;
    format.mFormatID = AudioFormatLinearPCM;
    format.mFormatFlags = AudioFormatFlagsNativeFloatPacked;
    format.mBytesPerPacket = format.mBytesPerFrame = 4 * channels;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    return format;
}

AudioStreamBasicDescription describeSpec(const pa_sample_spec& spec)
{
    AudioStreamBasicDescription format;
    format.mSampleRate = spec.rate;
    format.mFormatID = AudioFormatLinearPCM;
    format.mChannelsPerFrame = spec.channels;
    format.mFramesPerPacket = 1;
    // Most sample formats are packed and add to this flag. The 24-in-32 cases below assign
    // instead, which drops it again.
    uint32_t flags = AudioFormatFlagIsPacked;
    uint32_t bits = 16;
    switch (spec.format) {
    case PA_SAMPLE_U8:
        // No signed flag: 8-bit samples without one are unsigned, and specOf reads them back that
        // way.
        bits = 8;
        break;
    case PA_SAMPLE_S16LE:
        flags |= AudioFormatFlagIsSignedInteger;
        break;
    case PA_SAMPLE_S16BE:
        flags |= AudioFormatFlagIsSignedInteger | AudioFormatFlagIsBigEndian;
        break;
    case PA_SAMPLE_FLOAT32LE:
        flags |= AudioFormatFlagIsFloat, bits = 32;
        break;
    case PA_SAMPLE_FLOAT32BE:
        flags |= AudioFormatFlagIsFloat | AudioFormatFlagIsBigEndian, bits = 32;
        break;
    case PA_SAMPLE_S32LE:
        flags |= AudioFormatFlagIsSignedInteger, bits = 32;
        break;
    case PA_SAMPLE_S32BE:
        flags |= AudioFormatFlagIsSignedInteger | AudioFormatFlagIsBigEndian, bits = 32;
        break;
    case PA_SAMPLE_S24LE:
        flags |= AudioFormatFlagIsSignedInteger, bits = 24;
        break;
    case PA_SAMPLE_S24BE:
        flags |= AudioFormatFlagIsSignedInteger | AudioFormatFlagIsBigEndian, bits = 24;
        break;
    case PA_SAMPLE_S24_32LE:
        // 24 significant bits in a 4-byte container, hence not packed. Bytes per frame come from
        // pa_frame_size and so count the padding: 8 for two channels, where packed 24-bit samples
        // give 6.
        flags = AudioFormatFlagIsSignedInteger, bits = 24;
        break;
    case PA_SAMPLE_S24_32BE:
        flags = AudioFormatFlagIsSignedInteger | AudioFormatFlagIsBigEndian, bits = 24;
        break;
    default:
        break;
    }
    format.mFormatFlags = flags;
    format.mBitsPerChannel = bits;
    format.mBytesPerFrame = format.mBytesPerPacket = uint32_t(pa_frame_size(&spec));
    return format;
}

// The server's form of a stream format, or false when the server takes no such samples
// (compressed, non-interleaved, odd sizes).
bool specOf(const AudioStreamBasicDescription& format, pa_sample_spec& spec)
{
    if (format.mFormatID != AudioFormatLinearPCM || (format.mFormatFlags & AudioFormatFlagIsNonInterleaved))
        return false;
    // Written as a negated range test so that a rate that is not a number is refused as well; two
    // plain comparisons for "too low" and "too high" would let it through.
    if (!(format.mSampleRate >= 1 && format.mSampleRate <= PA_RATE_MAX)) return false;
    // Must come before the divisions below, since zero channels would divide by zero. The upper
    // limit also makes the narrowing to 8 bits further down lossless.
    if (format.mChannelsPerFrame < 1 || format.mChannelsPerFrame > PA_CHANNELS_MAX) return false;
    const bool big = format.mFormatFlags & AudioFormatFlagIsBigEndian;
    const uint32_t bits = format.mBitsPerChannel;
    // The container size, which need not equal the significant bits. Both must match below: 8
    // bytes per frame over 2 channels with 24 bits gives 4 bytes per sample, fits no case and is
    // refused.
    const uint32_t bytesPerSample = format.mBytesPerFrame / format.mChannelsPerFrame;
    if (format.mBytesPerFrame % format.mChannelsPerFrame) return false;
    // Stays invalid unless a case matches bit depth and container together. `spec` is written only
    // after that, so it is untouched when no sample format matches.
    pa_sample_format_t sample = PA_SAMPLE_INVALID;
    if (format.mFormatFlags & AudioFormatFlagIsFloat) {
        if (bits == 32 && bytesPerSample == 4) sample = big ? PA_SAMPLE_FLOAT32BE : PA_SAMPLE_FLOAT32LE;
    } else if (format.mFormatFlags & AudioFormatFlagIsSignedInteger) {
        if (bits == 16 && bytesPerSample == 2) sample = big ? PA_SAMPLE_S16BE : PA_SAMPLE_S16LE;
        if (bits == 24 && bytesPerSample == 3) sample = big ? PA_SAMPLE_S24BE : PA_SAMPLE_S24LE;
        if (bits == 32 && bytesPerSample == 4) sample = big ? PA_SAMPLE_S32BE : PA_SAMPLE_S32LE;
    } else if (bits == 8 && bytesPerSample == 1) {
        sample = PA_SAMPLE_U8;
    }
    if (sample == PA_SAMPLE_INVALID) return false;
    spec.format = sample;
    // The server takes whole rates, so 44099.6 becomes 44100.
    spec.rate = uint32_t(std::lround(format.mSampleRate));
    spec.channels = uint8_t(format.mChannelsPerFrame);
    return pa_sample_spec_valid(&spec);
}

float decibelsOf(pa_volume_t volume)
{
    // Silence has no finite decibel value, or one far below any useful range. It is reported as
    // AudioVolumeSilenceDecibels, the same value that volumeOfDecibels turns back into mute.
    const double db = pa_sw_volume_to_dB(volume);
    return float(std::isfinite(db) ? std::max(db, double(AudioVolumeSilenceDecibels)) : AudioVolumeSilenceDecibels);
}

pa_volume_t volumeOfDecibels(float decibels)
{
    // The counterpart of the floor in decibelsOf. Values that are not finite, plus infinity
    // included, also end up silent and so never reach the conversion.
    if (!std::isfinite(decibels) || decibels <= AudioVolumeSilenceDecibels) return PA_VOLUME_MUTED;
    // 0 dB gives PA_VOLUME_NORM. Amplification above that is possible here, up to 30 dB, unlike
    // through the scalar volume, which stops at 1.
    return pa_sw_volume_from_dB(std::min(double(decibels), 30.0));
}

// Owns the connection, the picture of the server and the registered listeners and procedures. The
// loop thread runs the server callbacks and I/O procedures, the notifier runs the listeners, and
// callers come from other threads. Locks nest in the order connecting_, control_, the loop's lock,
// procs_; model_ is taken briefly for the picture and must not be held while waiting for the
// server, because the loop thread needs it in apply.
class Hardware {
public:
    static Hardware& shared()
    {
        // Lives to the end of the process: the loop and notification threads may still be
        // delivering while static objects are destroyed.
        static Hardware* hardware = new Hardware;
        return *hardware;
    }

    // Connection ---------------------------------------------------------------------------

    // Makes sure a connection exists, connecting when there is none (first use, after a
    // disconnect, or a while after the server went away). Never waits on the loop thread.
    bool ensureConnected()
    {
        // The common case costs one atomic read and no lock, since nearly every query comes
        // through here.
        if (connected_) return true;
        // Connecting waits for the loop to make progress, so the loop thread would be waiting for
        // itself. Callbacks work with the picture they have.
        if (onLoopThread()) return false;
        std::lock_guard guard(connecting_);
        // Another thread may have connected while this one waited for the lock. Without this
        // second look, the teardown below would drop that fresh connection.
        if (connected_) return true;
        const auto now = std::chrono::steady_clock::now();
        // After disconnect a query does not bring the connection back. Only reconnect clears the
        // flag.
        if (explicitlyDropped_) return false;
        // Queries can come in quick succession. With the server away each of them would start a
        // new attempt, so attempts begin at least half a second apart.
        if (lastAttempt_ && now - *lastAttempt_ < std::chrono::milliseconds(500)) return false;
        lastAttempt_ = now;
        // After a lost connection the dead loop and context are still there. They must go before
        // connect overwrites the pointers to them.
        teardown();
        return connect(5);
    }

    bool reconnect(double seconds)
    {
        if (onLoopThread()) return false;
        std::lock_guard guard(connecting_);
        // Drops even a working connection first: running procedures stop, and each of them has to
        // be started again by its owner.
        teardown();
        lastAttempt_ = std::chrono::steady_clock::now();
        explicitlyDropped_ = false;
        return connect(seconds);
    }

    void disconnect()
    {
        if (onLoopThread()) return;
        std::lock_guard guard(connecting_);
        // The flag is set after the teardown, still under connecting_, so a query waiting in
        // ensureConnected finds it set when it gets the lock and does not connect again.
        teardown();
        explicitlyDropped_ = true;
    }

    bool connected() const { return connected_; }
    bool onLoopThread() const { return loop_ && pa_threaded_mainloop_in_thread(loop_); }
    bool onNotificationThread() const { return std::this_thread::get_id() == notifierId_; }

    // Model reads ----------------------------------------------------------------------------

    template <class F> AudioStatus withDevice(AudioDeviceID id, F&& read)
    {
        // The result is ignored on purpose of the lookup: devices_ outlives the connection, so a
        // device seen before is found with its last facts. Callers that need a present device
        // check `alive` themselves.
        ensureConnected();
        std::lock_guard lock(model_);
        auto it = devices_.find(id);
        if (it == devices_.end()) return AudioHardwareBadDeviceError;
        // `read` runs with model_ held, and that mutex is not recursive. It must not call back
        // into a method that takes model_, nor wait for the server; it should copy what it needs
        // and leave.
        return read(it->second);
    }

    AudioStatus devices(std::vector<AudioDeviceID>& out)
    {
        out.clear();
        // No server means no devices: an empty list and success. The list otherwise follows the
        // identifiers, which is the order in which devices were first seen.
        if (!ensureConnected()) return AudioHardwareNoError;
        std::lock_guard lock(model_);
        for (const auto& [id, device] : devices_)
            if (device.alive) out.push_back(id);
        return AudioHardwareNoError;
    }

    AudioStatus defaultDevice(bool isInput, AudioDeviceID& out)
    {
        out = AudioDeviceUnknown;
        // Without a server there is no default device, as there are no devices: the answer
        // is none, not a failure (a default-following device hears of the loss that way).
        if (!ensureConnected()) return AudioHardwareNoError;
        std::lock_guard lock(model_);
        out = isInput ? defaultInput_ : defaultOutput_;
        return AudioHardwareNoError;
    }

    // Finds a present device by the server's name for it. A sink also answers to its monitor's
    // name, since both are one device here. A name that nothing matches is no failure: the status
    // is success and `out` stays AudioDeviceUnknown.
    AudioStatus deviceForUID(const std::string& uid, AudioDeviceID& out)
    {
        out = AudioDeviceUnknown;
        if (!ensureConnected()) return AudioHardwareNotRunningError;
        std::lock_guard lock(model_);
        for (const auto& [id, device] : devices_)
            if (device.alive
                && (device.facts.name == uid || (device.facts.sink && device.facts.input.serverName == uid))) {
                out = id;
                break;
            }
        return AudioHardwareNoError;
    }

    // Writes to the server --------------------------------------------------------------------

    // Runs `issue` (which starts one server operation under the loop's lock) and waits for its
    // answer, then for a new picture of the server, so that reads after the write see it.
    AudioStatus write(const std::function<pa_operation*(pa_context*, pa_context_success_cb_t, void*)>& issue)
    {
        // The answer arrives on the loop thread, so waiting for it there would never end.
        if (onLoopThread()) return AudioHardwareIllegalOperationError;
        if (!ensureConnected()) return AudioHardwareNotRunningError;
        pa_threaded_mainloop_lock(loop_);
        // Lives on this stack frame while the callback holds a pointer to it. That works because
        // the wait below ends when the callback has run or when the operation has left the running
        // state, after which no callback comes.
        struct Outcome {
            Hardware* self;
            bool done = false, ok = false;
        } outcome { this };
        pa_operation* operation = issue(
            context_,
            [](pa_context*, int success, void* data) {
                auto* o = static_cast<Outcome*>(data);
                o->ok = success;
                o->done = true;
                // Callbacks run with the loop's lock held, so the waiting thread sees `ok` and
                // `done` together once its wait returns.
                pa_threaded_mainloop_signal(o->self->loop_, 0);
            },
            &outcome);
        if (!operation) {
            pa_threaded_mainloop_unlock(loop_);
            return AudioHardwareUnspecifiedError;
        }
        // Waiting releases the loop's lock, and other callbacks signal too, so the condition is
        // tested again after each wake. A lost connection cancels the operation without calling
        // the callback; the state test ends the wait then, with `ok` still false.
        while (!outcome.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(operation);
        // Skipped after a refusal, as nothing changed. After a success the picture is read anew
        // before returning, so a read that follows the write does not show the old value.
        if (outcome.ok) refreshAndWaitLocked();
        pa_threaded_mainloop_unlock(loop_);
        return outcome.ok ? AudioHardwareNoError : AudioHardwareIllegalOperationError;
    }

    // Makes a device the server's default for one direction. A sink can become the default input:
    // its input section carries the monitor's name, which is passed as the source.
    AudioStatus setDefault(bool isInput, AudioDeviceID id)
    {
        std::string name;
        AudioStatus status = withDevice(id, [&](Device& device) {
            if (!device.alive) return AudioHardwareBadDeviceError;
            if (isInput && !device.facts.input.present) return AudioHardwareIllegalOperationError;
            if (!isInput && !device.facts.output.present) return AudioHardwareIllegalOperationError;
            // Copied out so that model_ is free during the write. The write waits for a new
            // picture, and apply needs model_ to install it.
            name = device.section(isInput).serverName;
            return AudioHardwareNoError;
        });
        if (status) return status;
        return write([&](pa_context* c, pa_context_success_cb_t cb, void* data) {
            return isInput ? pa_context_set_default_source(c, name.c_str(), cb, data)
                           : pa_context_set_default_sink(c, name.c_str(), cb, data);
        });
    }

    // Sets a section's channel volumes (0: the master, which scales all channels alike).
    AudioStatus setVolume(AudioDeviceID id, bool isInput, uint32_t channel, pa_volume_t value)
    {
        pa_cvolume volume;
        uint32_t index = PA_INVALID_INDEX;
        bool sinkSection = false;
        AudioStatus status = withDevice(id, [&](Device& device) {
            const SectionFacts& section = device.section(isInput);
            if (!device.alive) return AudioHardwareBadDeviceError;
            // Channels count from 1 and 0 is the master, so the channel count itself is still
            // valid: with two channels 2 passes and 3 is refused.
            if (!section.present || channel > section.volume.channels) return AudioHardwareUnknownPropertyError;
            // The server takes the volumes of all channels at once. Starting from the last picture
            // leaves the channels that are not addressed as they were.
            volume = section.volume;
            // Scaling brings the loudest channel to `value` and keeps the proportions: 65536 and
            // 32768 set to 32768 become 32768 and 16384. This matches the reading side, where the
            // master is the loudest channel.
            if (channel == 0)
                pa_cvolume_scale(&volume, value);
            else
                volume.values[channel - 1] = value;
            index = section.index;
            // The input section of a sink is its monitor, which the server treats as a source.
            // Only a sink's output section may use the sink calls, because sink and source indices
            // are separate number ranges.
            sinkSection = device.facts.sink && !isInput;
            return AudioHardwareNoError;
        });
        if (status) return status;
        return write([&](pa_context* c, pa_context_success_cb_t cb, void* data) {
            return sinkSection ? pa_context_set_sink_volume_by_index(c, index, &volume, cb, data)
                               : pa_context_set_source_volume_by_index(c, index, &volume, cb, data);
        });
    }

    // The server has one mute switch per sink or source, so a valid channel number is accepted but
    // the whole section is muted.
    AudioStatus setMute(AudioDeviceID id, bool isInput, uint32_t channel, bool on)
    {
        uint32_t index = PA_INVALID_INDEX;
        bool sinkSection = false;
        AudioStatus status = withDevice(id, [&](Device& device) {
            const SectionFacts& section = device.section(isInput);
            if (!device.alive) return AudioHardwareBadDeviceError;
            if (!section.present || channel > section.spec.channels) return AudioHardwareUnknownPropertyError;
            index = section.index;
            sinkSection = device.facts.sink && !isInput;
            return AudioHardwareNoError;
        });
        if (status) return status;
        return write([&](pa_context* c, pa_context_success_cb_t cb, void* data) {
            return sinkSection ? pa_context_set_sink_mute_by_index(c, index, on, cb, data)
                               : pa_context_set_source_mute_by_index(c, index, on, cb, data);
        });
    }

    // Settings of this process that listeners hear of.
    void changedSetting(AudioDeviceID id, AudioPropertyID property, bool isInput)
    {
        // Queued like the server's changes, with channel 0, so listeners hear it on the
        // notification thread and not inside the setter.
        Event event;
        event.hardware = false;
        event.device = id;
        event.property = property;
        event.isInput = isInput;
        post({ event });
    }

    // Listeners ---------------------------------------------------------------------------------

    void addHardwareListener(AudioPropertyID property, AudioHardwarePropertyListenerProc proc, void* client)
    {
        // Done before listeners_ is taken, because it may wait for the new thread to report
        // itself.
        startNotifier();
        std::lock_guard lock(listeners_);
        // Registering the same three values twice leaves one entry, so a change is told once and
        // one removal is enough.
        for (const auto& l : hardwareListeners_)
            if (l.property == property && l.proc == proc && l.client == client) return;
        hardwareListeners_.push_back({ property, proc, client, ++listenerSerial_ });
    }

    void removeHardwareListener(AudioPropertyID property, AudioHardwarePropertyListenerProc proc, void* client)
    {
        {
            std::lock_guard lock(listeners_);
            // The wildcard here widens the removal to the client's entries for this function. A
            // listener registered with the wildcard itself is not removed by naming one property.
            std::erase_if(hardwareListeners_, [&](const HardwareListener& l) {
                return l.proc == proc && l.client == client
                    && (property == AudioPropertyWildcardPropertyID || l.property == property);
            });
        }
        // Once this returns, no call to the removed listener is running, so the caller may free
        // its client data, unless it is on the notification thread itself. listeners_ must be
        // released first: a delivery holds delivering_ and then takes listeners_, and the reverse
        // order here could deadlock.
        waitOutDelivery();
    }

    void addDeviceListener(const DeviceListener& listener)
    {
        startNotifier();
        std::lock_guard lock(listeners_);
        // All six values must agree for a duplicate. The serial is left out because the caller
        // passes 0 and the real one is assigned below.
        for (const auto& l : deviceListeners_)
            if (l.device == listener.device && l.channel == listener.channel && l.section == listener.section
                && l.property == listener.property && l.proc == listener.proc && l.client == listener.client)
                return;
        deviceListeners_.push_back(listener);
        deviceListeners_.back().serial = ++listenerSerial_;
    }

    void removeDeviceListener(const DeviceListener& listener)
    {
        {
            std::lock_guard lock(listeners_);
            std::erase_if(deviceListeners_, [&](const DeviceListener& l) {
                // Device, function and client must match exactly; channel, section and property
                // each accept a wildcard in the request.
                return l.device == listener.device && l.proc == listener.proc && l.client == listener.client
                    && (listener.channel == AudioPropertyWildcardChannel || l.channel == listener.channel)
                    && (listener.section == AudioSection::Wildcard || l.section == listener.section)
                    && (listener.property == AudioPropertyWildcardPropertyID || l.property == listener.property);
            });
        }
        waitOutDelivery();
    }

    void waitForNotifications()
    {
        // The marker would wait in the queue behind the event now being delivered, so the
        // notification thread would wait for itself.
        if (onNotificationThread()) return;
        startNotifier();
        // The queue is first in, first out, so reaching the marker proves that the events queued
        // before it were delivered. Events queued later are not waited for.
        Event marker;
        // Shared because events are copied on their way through post and the queue, while a
        // promise can only be moved.
        marker.marker = std::make_shared<std::promise<void>>();
        auto reached = marker.marker->get_future();
        post({ marker });
        reached.wait();
    }

    // I/O procedures ------------------------------------------------------------------------------

    AudioStatus createIOProc(AudioDeviceID id, AudioDeviceIOProc proc, void* client, AudioDeviceIOProcID& out)
    {
        out = 0;
        if (!proc) return AudioHardwareIllegalOperationError;
        AudioStatus status = withDevice(
            id, [](Device& device) { return device.alive ? AudioHardwareNoError : AudioHardwareBadDeviceError; });
        if (status) return status;
        std::lock_guard lock(procs_);
        // The same function and client may be registered once per device. A second registration is
        // refused and does not return the existing identifier.
        for (const auto& [key, entry] : ioProcs_)
            if (entry->device == id && entry->proc == proc && entry->client == client)
                return AudioHardwareIllegalOperationError;
        auto entry = std::make_unique<IOProcEntry>();
        // Identifiers start at 1, so the 0 in `out` after a failure never names a procedure.
        entry->id = ++ioProcSerial_;
        entry->device = id;
        entry->proc = proc;
        entry->client = client;
        out = entry->id;
        ioProcs_[entry->id] = std::move(entry);
        return AudioHardwareNoError;
    }

    AudioStatus destroyIOProc(AudioDeviceID id, AudioDeviceIOProcID procID)
    {
        // Closes the streams, or on the loop thread schedules that, before the entry leaves the
        // map. Its status is not needed, since an unknown identifier is found out again below.
        stopIOProc(id, procID);
        std::unique_ptr<IOProcEntry> gone;
        {
            std::lock_guard lock(procs_);
            auto it = ioProcs_.find(procID);
            if (it == ioProcs_.end() || it->second->device != id) return AudioHardwareIllegalOperationError;
            // A stream closing on the loop thread may still hold the entry: keep it until the
            // loop has let go of it (closing happens under the loop's lock, taken below).
            gone = std::move(it->second);
            ioProcs_.erase(it);
        }
        if (loop_ && !onLoopThread()) {
            // Taking the lock waits until any callback in progress has returned. The streams lost
            // their callbacks in the stop above, so no new one can reach the entry, and it is
            // freed when `gone` leaves scope.
            pa_threaded_mainloop_lock(loop_);
            pa_threaded_mainloop_unlock(loop_);
            return AudioHardwareNoError;
        }
        if (onLoopThread()) {
            // Freed once the loop comes round: a callback of this entry may be on the stack.
            retired_.push_back(std::move(gone));
        }
        return AudioHardwareNoError;
    }

    template <class F> AudioStatus withIOProc(AudioDeviceID id, AudioDeviceIOProcID procID, F&& work)
    {
        // procs_ is held while `work` runs, so the entry cannot be destroyed meanwhile. The mutex
        // is not recursive: `work` must not call another method that takes it.
        std::lock_guard lock(procs_);
        auto it = ioProcs_.find(procID);
        if (it == ioProcs_.end() || it->second->device != id) return AudioHardwareIllegalOperationError;
        return work(*it->second);
    }

    AudioStatus startIOProc(AudioDeviceID id, AudioDeviceIOProcID procID)
    {
        if (!ensureConnected()) return AudioHardwareNotRunningError;
        Device device;
        {
            std::lock_guard lock(model_);
            auto it = devices_.find(id);
            if (it == devices_.end()) return AudioHardwareBadDeviceError;
            if (!it->second.alive) return AudioHardwareNotRunningError;
            // A copy, so that model_ is not held while the streams open. Opening waits for the
            // server, and the loop thread may need model_ for a new picture in that time.
            device = it->second;
        }
        // A procedure may start or stop others, or itself, from its own call. The loop's lock is
        // already held there, and waiting for control_ could block the loop that the holder of
        // control_ is waiting for.
        const bool inLoop = onLoopThread();
        std::unique_lock control(control_, std::defer_lock);
        if (!inLoop) control.lock();
        if (!inLoop) pa_threaded_mainloop_lock(loop_);
        AudioStatus status = withIOProc(id, procID, [&](IOProcEntry& entry) {
            // Starting twice is a success and leaves the open streams alone, so the running chunk
            // size and formats remain.
            if (entry.running) return AudioHardwareNoError;
            entry.chunkFrames = device.settings.bufferFrames;
            // Bytes left from an earlier run would otherwise be delivered at the start of the new
            // one.
            entry.pending.clear();
            // Running before the streams connect: a playback stream asks for its first data
            // while it connects, and asks again only for room that data frees.
            entry.running = true;
            // Output first, then input. Each direction gets its own stream and its own calls of
            // the procedure; they are not joined into one call.
            for (int input = 0; input < 2; ++input) {
                const bool isInput = input == 1;
                const SectionFacts& section = device.section(isInput);
                const bool used
                    = std::any_of(entry.usage[input].begin(), entry.usage[input].end(), [](bool b) { return b; });
                // A direction that the device lacks or the client switched off is skipped. If both
                // are skipped the start still succeeds, and the procedure is marked running but
                // never called.
                if (!section.present || !used) continue;
                entry.formats[input] = device.settings.customFormat[input]
                    ? device.settings.format[input]
                    : floatFormat(section.spec.rate, section.spec.channels);
                const AudioStatus opened = openStream(entry, isInput, section.serverName);
                if (opened) {
                    // Either direction failing undoes the whole start, so an output stream that
                    // opened before a refused input does not go on playing.
                    entry.running = false;
                    closeStreams(entry);
                    return opened;
                }
            }
            return AudioHardwareNoError;
        });
        if (!inLoop) pa_threaded_mainloop_unlock(loop_);
        return status;
    }

    AudioStatus stopIOProc(AudioDeviceID id, AudioDeviceIOProcID procID)
    {
        const bool inLoop = onLoopThread();
        std::unique_lock control(control_, std::defer_lock);
        if (!inLoop) control.lock();
        if (loop_ && !inLoop) pa_threaded_mainloop_lock(loop_);
        AudioStatus status = withIOProc(id, procID, [&](IOProcEntry& entry) {
            // Cleared before the streams go, because the callbacks test it after each call of the
            // procedure. A procedure that stops itself thus gets no further chunk.
            entry.running = false;
            // On the loop thread a callback of this very stream may be on the stack, so closing
            // must wait until it has returned.
            if (inLoop)
                closeLater(entry);
            else
                closeStreams(entry);
            return AudioHardwareNoError;
        });
        if (loop_ && !inLoop) pa_threaded_mainloop_unlock(loop_);
        return status;
    }

    // Guards the devices, the defaults and the identifier map. Written by apply and by the setters
    // of process settings, read through withDevice and its neighbours.
    std::mutex model_;
    std::map<AudioDeviceID, Device> devices_;
    AudioDeviceID defaultInput_ = 0, defaultOutput_ = 0;
    std::atomic<bool> sleepAllowed_ { true };

private:
    Hardware() = default;

    // Called with connecting_ held and loop_ null. It builds a new loop and context, waits for the
    // context to become ready and returns with a first picture in place. On failure nothing is
    // left behind, so the next attempt starts fresh.
    bool connect(double seconds)
    {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quorvane");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Quorvane", props);
        pa_proplist_free(props);
        if (!context_) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
            return false;
        }
        // Installed before the loop runs, so no state change can be missed. The state callback
        // signals each change, which is what wakes the wait below.
        pa_context_set_state_callback(context_, &Hardware::contextState, this);
        pa_context_set_subscribe_callback(context_, &Hardware::subscription, this);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_context_unref(context_);
            pa_threaded_mainloop_free(loop_);
            context_ = nullptr;
            loop_ = nullptr;
            return false;
        }
        pa_threaded_mainloop_lock(loop_);
        const char* server = std::getenv("PULSE_SERVER");
        // An empty PULSE_SERVER counts as unset and leaves the choice to libpulse. No server is
        // started if none runs.
        bool ok
            = pa_context_connect(context_, server && *server ? server : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (ok) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline) {
                ok = false;
                break;
            }
            pa_threaded_mainloop_wait(loop_);
        }
        if (ok) {
            // Subscribed before the first reading: a change that happens during the reading then
            // asks for another one and is not lost.
            pa_operation* operation = pa_context_subscribe(context_,
                pa_subscription_mask_t(
                    PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                nullptr, nullptr);
            if (operation) pa_operation_unref(operation);
            // Must be set before the reading, since startRefresh does nothing without a connection
            // and the wait for it ends at once.
            connected_ = true;
            refreshAndWaitLocked();
        }
        pa_threaded_mainloop_unlock(loop_);
        // After the unlock, because teardown takes control_ before the loop's lock and stops the
        // loop thread, which must not be done with that lock held.
        if (!ok) teardown();
        return ok;
    }

    // Drops the connection: streams end, every device goes (listeners hear it).
    void teardown()
    {
        if (!loop_) return;
        // Waits for a start or stop in progress. It comes before the loop's lock, in the same
        // order as startIOProc and stopIOProc.
        std::lock_guard control(control_);
        pa_threaded_mainloop_lock(loop_);
        {
            std::lock_guard lock(procs_);
            for (auto& [key, entry] : ioProcs_) {
                entry->running = false;
                closeStreams(*entry);
            }
        }
        // Cleared before the context is disconnected, so the ending context is not taken for a
        // server that went away.
        connected_ = false;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_threaded_mainloop_unlock(loop_);
        // Joins the loop thread, so it needs the lock released. After it no callback can run, and
        // the context, the retired entries and the pending reading can be freed without any lock.
        pa_threaded_mainloop_stop(loop_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
        context_ = nullptr;
        loop_ = nullptr;
        // These normally go when the loop comes round, which it no longer does.
        retired_.clear();
        // A reading the server never finished: its answers will not come.
        delete reading_;
        reading_ = nullptr;
        refreshing_ = false;
        // An empty picture marks the remaining devices as gone and clears both defaults. If the
        // loss was already noticed in contextState, nothing differs this time and no listener is
        // called twice.
        apply(Snapshot {});
    }

    static void contextState(pa_context* context, void* data)
    {
        auto* self = static_cast<Hardware*>(data);
        const pa_context_state_t state = pa_context_get_state(context);
        // While connect is still waiting, connected_ is false, so a failed attempt only wakes the
        // waiter below and is reported by connect's result.
        if (!PA_CONTEXT_IS_GOOD(state) && self->connected_) {
            // The server went away: every device with it. A later call connects again.
            log(std::string("Sound server connection lost: ") + pa_strerror(pa_context_errno(context)));
            // Running streams fail with the connection and stop themselves (streamState).
            self->connected_ = false;
            self->apply(Snapshot {});
        }
        // Wakes the threads waiting in connect, write, openStream and refreshAndWaitLocked, which
        // then look at the changed state and give up if it is bad.
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    static void subscription(pa_context*, pa_subscription_event_type_t, uint32_t, void* data)
    {
        // What changed does not matter, as the whole picture is read again. Events that arrive
        // during a reading merge into a single further one.
        static_cast<Hardware*>(data)->requestRefresh();
    }

    // Pictures of the server ------------------------------------------------------------------

    struct Reading {
        // One full query of the server, made of three requests whose answers arrive in separate
        // callbacks. Whichever finishes last hands the result to finishRefresh, which also frees
        // it.
        Hardware* self = nullptr;
        Snapshot snapshot;
        // One for each request in startRefresh. A fourth request needs a 4 here, or the picture
        // would be installed before it is complete.
        int outstanding = 3;
        // Each source with the index of the sink it monitors, or PA_INVALID_INDEX. Sorted into
        // devices only at the end, because the sinks may not have been read when a source arrives.
        std::vector<std::pair<uint32_t, DeviceFacts>> sources;
        // The value of refreshWanted_ when the reading began. Requests counted later are not
        // covered by it.
        uint64_t target = 0;
    };

    // Under the loop's lock (or on the loop thread).
    void requestRefresh()
    {
        // Counting instead of setting a flag lets one reading answer many requests, and shows
        // whether another is due when it ends.
        ++refreshWanted_;
        if (!refreshing_) startRefresh();
    }

    void refreshAndWaitLocked()
    {
        // Waits for a reading that began after this call. Say a reading with target 4 is under
        // way: this request becomes 5, the old reading ends with refreshDone_ at 4, finishRefresh
        // starts another with target 5, and the wait ends when that one is done. The old reading
        // alone might show the state before the caller's write.
        const uint64_t target = ++refreshWanted_;
        if (!refreshing_) startRefresh();
        while (refreshDone_ < target && connected_) pa_threaded_mainloop_wait(loop_);
    }

    void startRefresh()
    {
        if (!connected_ || !context_) return;
        refreshing_ = true;
        auto* reading = new Reading;
        reading_ = reading;
        reading->self = this;
        reading->target = refreshWanted_;
        // The callbacks cannot run before this function returns, because the loop's lock is held
        // or this is the loop thread. The count of failed requests below is therefore settled
        // before any answer arrives.
        pa_operation* operations[3] = {
            pa_context_get_server_info(
                context_,
                [](pa_context*, const pa_server_info* info, void* data) {
                    auto* r = static_cast<Reading*>(data);
                    if (info && info->default_sink_name) r->snapshot.defaultSink = info->default_sink_name;
                    if (info && info->default_source_name) r->snapshot.defaultSource = info->default_source_name;
                    if (--r->outstanding == 0) r->self->finishRefresh(r);
                },
                reading),
            pa_context_get_sink_info_list(
                context_,
                [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                    auto* r = static_cast<Reading*>(data);
                    // List callbacks come once per entry with `info` set, then a last time with
                    // `eol` nonzero for the end or an error and no entry. Either way the request
                    // counts as answered.
                    if (eol) {
                        if (--r->outstanding == 0) r->self->finishRefresh(r);
                        return;
                    }
                    DeviceFacts facts;
                    facts.sink = true;
                    facts.name = info->name ? info->name : "";
                    facts.description = info->description ? info->description : facts.name;
                    const char* vendor = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_VENDOR_NAME);
                    facts.vendor = vendor ? vendor : "PulseAudio";
                    facts.running = info->state == PA_SINK_RUNNING;
                    facts.output.present = true;
                    facts.output.index = info->index;
                    facts.output.serverName = facts.name;
                    facts.output.spec = info->sample_spec;
                    facts.output.volume = info->volume;
                    facts.output.mute = info->mute;
                    // The latency the server was configured for is steadier than the current
                    // measurement, which serves when no configured value is given.
                    facts.output.latencyUsec = info->configured_latency ? info->configured_latency : info->latency;
                    // Index and name of the monitor are noted, but `present` stays false until the
                    // source list has supplied the monitor's own format and volume.
                    facts.input.index = info->monitor_source;
                    facts.input.serverName = info->monitor_source_name ? info->monitor_source_name : "";
                    r->snapshot.devices.push_back(std::move(facts));
                },
                reading),
            pa_context_get_source_info_list(
                context_,
                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                    auto* r = static_cast<Reading*>(data);
                    if (eol) {
                        if (--r->outstanding == 0) r->self->finishRefresh(r);
                        return;
                    }
                    DeviceFacts facts;
                    facts.name = info->name ? info->name : "";
                    facts.description = info->description ? info->description : facts.name;
                    const char* vendor = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_VENDOR_NAME);
                    facts.vendor = vendor ? vendor : "PulseAudio";
                    facts.running = info->state == PA_SOURCE_RUNNING;
                    facts.input.present = true;
                    facts.input.index = info->index;
                    facts.input.serverName = facts.name;
                    facts.input.spec = info->sample_spec;
                    facts.input.volume = info->volume;
                    facts.input.mute = info->mute;
                    facts.input.latencyUsec = info->configured_latency ? info->configured_latency : info->latency;
                    // Must precede the line below, which moves `facts` and its name away.
                    if (info->monitor_of_sink != PA_INVALID_INDEX)
                        r->snapshot.monitors.emplace_back(info->index, facts.name);
                    r->sources.emplace_back(info->monitor_of_sink, std::move(facts));
                },
                reading),
        };
        int failed = 0;
        for (pa_operation* operation : operations) {
            // Gives up this side's reference only. The request goes on and its callback still
            // comes.
            if (operation)
                pa_operation_unref(operation);
            else
                ++failed;
        }
        if (failed) {
            // The connection is breaking; the state callback clears the picture.
            reading->outstanding -= failed;
            if (reading->outstanding <= 0) finishRefresh(reading);
        }
    }

    // Runs once per reading, with the loop's lock held. It joins the parts, installs the picture,
    // wakes the waiters and starts the next reading if one was asked for meanwhile.
    void finishRefresh(Reading* reading)
    {
        // Monitors become the input section of their sinks; other sources are devices.
        for (auto& [ofSink, source] : reading->sources) {
            if (ofSink == PA_INVALID_INDEX) {
                reading->snapshot.devices.push_back(std::move(source));
                continue;
            }
            for (DeviceFacts& sink : reading->snapshot.devices)
                if (sink.sink && sink.output.index == ofSink) {
                    // Replaces the whole section with the monitor's format, volume, mute and
                    // latency. A monitor whose sink is not in the list finds no match and is
                    // dropped.
                    sink.input = source.input;
                    // One running state serves both directions, so recording from the monitor
                    // alone makes the sink's device count as running.
                    sink.running = sink.running || source.running;
                }
        }
        // A monitor listed before its sink's reading ended has no section yet: a sink without
        // a monitor has no input.
        for (DeviceFacts& device : reading->snapshot.devices)
            if (device.sink && !device.input.present) device.input = SectionFacts {};
        // A reading that ends after the connection was lost must not bring back devices that were
        // just declared gone.
        if (connected_) apply(reading->snapshot);
        // Counts as done even without a picture being installed, so that a waiting thread is
        // released.
        refreshDone_ = std::max(refreshDone_, reading->target);
        // The reading is closed completely before the next one begins, because startRefresh sets
        // these same members again.
        refreshing_ = false;
        reading_ = nullptr;
        delete reading;
        pa_threaded_mainloop_signal(loop_, 0);
        // Something changed while this reading was under way and may not be in it. One more
        // reading covers all such requests, however many came.
        if (refreshWanted_ > refreshDone_) startRefresh();
    }

    AudioDeviceID identifierFor(bool sink, const std::string& name)
    {
        // The name decides the identifier, for the life of the process. \"sink:a\" may get 1 and
        // \"source:a\" 2; if the sink is unplugged and returns it is 1 again and finds its old
        // settings. The prefix keeps a sink and a source of equal name apart.
        const std::string key = (sink ? "sink:" : "source:") + name;
        auto it = identifiers_.find(key);
        if (it != identifiers_.end()) return it->second;
        // Starts at 1, which leaves 0 to mean no device.
        const AudioDeviceID id = ++lastIdentifier_;
        identifiers_[key] = id;
        return id;
    }

    // Takes a new picture of the server and tells the listeners what changed.
    void apply(const Snapshot& snapshot)
    {
        // Collected while model_ is held and posted after it is released, so listeners are told
        // when the new picture can already be read.
        std::vector<Event> events;
        auto hardware = [&](AudioPropertyID property) {
            Event e;
            e.property = property;
            events.push_back(e);
        };
        auto device = [&](AudioDeviceID id, AudioPropertyID property, uint32_t channel, bool isInput) {
            Event e;
            e.hardware = false;
            e.device = id;
            e.property = property;
            e.channel = channel;
            e.isInput = isInput;
            events.push_back(e);
        };
        {
            std::lock_guard lock(model_);
            // Points into `snapshot`, which outlives this call. The identifiers make old and new
            // devices comparable by key.
            std::map<AudioDeviceID, const DeviceFacts*> present;
            for (const DeviceFacts& facts : snapshot.devices) present[identifierFor(facts.sink, facts.name)] = &facts;
            bool listChanged = false;
            for (auto& [id, old] : devices_)
                if (old.alive && !present.count(id)) {
                    // The rest of the facts stays, so the name and format of a device that is gone
                    // can still be asked for.
                    old.alive = false;
                    old.facts.running = false;
                    listChanged = true;
                    device(id, AudioDevicePropertyDeviceIsAlive, 0, false);
                }
            for (const auto& [id, facts] : present) {
                // Finds the old entry with its settings or adds a fresh one. Only the facts are
                // replaced below.
                auto [it, fresh] = devices_.try_emplace(id);
                Device& d = it->second;
                d.id = id;
                const bool revived = fresh || !d.alive;
                // A full copy, since the next line overwrites what the comparisons further down
                // need.
                const DeviceFacts before = d.facts;
                d.facts = *facts;
                d.alive = true;
                // A device that is new or back reports its being alive and nothing else. Comparing
                // it with empty or outdated facts would announce changes to properties nobody has
                // read yet.
                if (revived) {
                    listChanged = true;
                    device(id, AudioDevicePropertyDeviceIsAlive, 0, false);
                    continue;
                }
                if (before.description != d.facts.description) device(id, AudioObjectPropertyName, 0, false);
                if (before.running != d.facts.running) device(id, AudioDevicePropertyDeviceIsRunning, 0, false);
                for (int input = 0; input < 2; ++input) {
                    const SectionFacts& was = input ? before.input : before.output;
                    const SectionFacts& now = input ? d.facts.input : d.facts.output;
                    // Both format properties are announced, because the default client format is
                    // derived from the same server format as the physical one.
                    if (!pa_sample_spec_equal(&was.spec, &now.spec)) {
                        device(id, AudioDevicePropertyStreamFormat, 0, input);
                        device(id, AudioStreamPropertyPhysicalFormat, 0, input);
                    }
                    if (!pa_cvolume_equal(&was.volume, &now.volume)) {
                        // The master is the loudest channel, as in volumeDecibels and
                        // volumeScalar. Going from 65536 and 32768 to 65536 and 65536 leaves it
                        // unmoved, so only channel 2 is announced.
                        const bool masterMoved = pa_cvolume_max(&was.volume) != pa_cvolume_max(&now.volume);
                        if (masterMoved) {
                            device(id, AudioDevicePropertyVolumeScalar, 0, input);
                            device(id, AudioDevicePropertyVolumeDecibels, 0, input);
                        }
                        // Listeners count channels from 1. A channel that did not exist before
                        // counts as changed; one that vanished is not announced.
                        for (unsigned c = 0; c < now.volume.channels; ++c)
                            if (c >= was.volume.channels || was.volume.values[c] != now.volume.values[c]) {
                                device(id, AudioDevicePropertyVolumeScalar, c + 1, input);
                                device(id, AudioDevicePropertyVolumeDecibels, c + 1, input);
                            }
                    }
                    if (was.mute != now.mute) device(id, AudioDevicePropertyMute, 0, input);
                }
            }
            // Once for all arrivals and departures of this picture, so listeners read the list
            // again a single time.
            if (listChanged) hardware(AudioHardwarePropertyDevices);

            // Worked out anew from the names on each picture and left at 0 when the server names
            // none or the named device is not in it.
            AudioDeviceID output = 0, input = 0;
            for (const auto& [id, facts] : present) {
                if (facts->sink && facts->name == snapshot.defaultSink) output = id;
                if (!facts->sink && facts->name == snapshot.defaultSource) input = id;
            }
            // A default source that is a monitor has no device of its own. Its index leads to the
            // sink whose input section it is, and that sink's device becomes the default input.
            for (const auto& [monitorIndex, monitorName] : snapshot.monitors)
                if (monitorName == snapshot.defaultSource)
                    for (const auto& [id, facts] : present)
                        if (facts->sink && facts->input.index == monitorIndex) input = id;
            if (output != defaultOutput_) {
                defaultOutput_ = output;
                // Both properties are announced because both are answered with the same device.
                hardware(AudioHardwarePropertyDefaultOutputDevice);
                hardware(AudioHardwarePropertyDefaultSystemOutputDevice);
            }
            if (input != defaultInput_) {
                defaultInput_ = input;
                hardware(AudioHardwarePropertyDefaultInputDevice);
            }
        }
        post(events);
    }

    // Streams ---------------------------------------------------------------------------------

    AudioStatus openStream(IOProcEntry& entry, bool isInput, const std::string& target)
    {
        pa_sample_spec spec;
        if (!specOf(entry.formats[isInput], spec)) return AudioDeviceUnsupportedFormatError;
        pa_channel_map map;
        // Extends the default layout with extra positions when there are more channels than it
        // names, so unusual channel counts still get a valid map.
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_stream* stream = pa_stream_new(context_, isInput ? "Quorvane input" : "Quorvane output", &spec, &map);
        if (!stream) return AudioHardwareUnspecifiedError;
        const uint32_t chunkBytes = entry.chunkFrames * uint32_t(pa_frame_size(&spec));
        pa_buffer_attr attr;
        // The value -1 leaves a field to the server. Only the fragment size for recording and the
        // target length for playback are chosen here.
        attr.maxlength = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.fragsize = chunkBytes;
        // At least four chunks and at least 40 ms. With 512 frames of stereo float at 48000 Hz a
        // chunk is 4096 bytes, and four of them (16384) exceed 40 ms (15360). With 64 frames four
        // chunks are only 2048 bytes, so the 40 ms decide and small buffers do not run dry at
        // once.
        attr.tlength = std::max(chunkBytes * 4, uint32_t(pa_usec_to_bytes(40'000, &spec)));
        // Filled in before the callbacks are installed, as they read it from their first call on.
        entry.hooks[isInput] = { &entry, isInput };
        void* hook = &entry.hooks[isInput];
        pa_stream_set_state_callback(stream, &Hardware::streamState, hook);
        // The server is asked to adapt its own latency to the sizes above. The stream may not be
        // moved to another device, so it ends with its device, and it starts unmuted whatever the
        // server remembers.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_START_UNMUTED);
        int rc;
        if (isInput) {
            pa_stream_set_read_callback(stream, &Hardware::streamRead, hook);
            rc = pa_stream_connect_record(stream, target.c_str(), &attr, flags);
        } else {
            pa_stream_set_write_callback(stream, &Hardware::streamWrite, hook);
            rc = pa_stream_connect_playback(stream, target.c_str(), &attr, flags, nullptr, nullptr);
        }
        if (rc < 0) {
            pa_stream_unref(stream);
            return AudioHardwareUnspecifiedError;
        }
        // Stored before the wait, because playback data may be requested during it and streamWrite
        // stops when the entry does not name its stream.
        entry.streams[isInput] = stream;
        entry.sampleTime[isInput] = 0;
        // Wait until the server takes the stream (or refuses it), unless on the loop thread.
        if (!onLoopThread()) {
            for (;;) {
                const pa_stream_state_t state = pa_stream_get_state(stream);
                if (state == PA_STREAM_READY) break;
                if (!PA_STREAM_IS_GOOD(state)) {
                    return AudioHardwareBadStreamError;
                }
                pa_threaded_mainloop_wait(loop_);
            }
        }
        return AudioHardwareNoError;
    }

    static void closeStream(pa_stream*& stream)
    {
        if (!stream) return;
        // Callbacks go first. Otherwise disconnecting could call streamState for a stream that is
        // being closed on purpose and whose entry may be about to go.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        // Taken by reference so that the owner's pointer is cleared too, which makes closing a
        // second time harmless.
        stream = nullptr;
    }

    // Under the loop's lock, never from a callback of the stream.
    void closeStreams(IOProcEntry& entry)
    {
        closeStream(entry.streams[0]);
        closeStream(entry.streams[1]);
    }

    // From the loop thread: the streams close when the loop comes round.
    void closeLater(IOProcEntry& entry)
    {
        // Carries the stream pointers on its own, because the entry may have been destroyed or
        // started again with new streams when the loop comes round.
        struct Closing {
            pa_stream* streams[2];
        };
        auto* closing = new Closing { { entry.streams[0], entry.streams[1] } };
        for (pa_stream* stream : closing->streams)
            if (stream) {
                // Silenced at once although the closing waits, so no callback can reach the entry
                // in between.
                pa_stream_set_state_callback(stream, nullptr, nullptr);
                pa_stream_set_read_callback(stream, nullptr, nullptr);
                pa_stream_set_write_callback(stream, nullptr, nullptr);
            }
        // Also the sign by which streamWrite notices, after the procedure returns, that its stream
        // was taken away during the call.
        entry.streams[0] = entry.streams[1] = nullptr;
        pa_mainloop_api_once(
            pa_threaded_mainloop_get_api(loop_),
            [](pa_mainloop_api*, void* data) {
                auto* c = static_cast<Closing*>(data);
                for (pa_stream*& stream : c->streams) closeStream(stream);
                delete c;
                Hardware& self = shared();
                // Entries destroyed from within a callback were kept here. That callback has
                // returned by now, so they can be freed.
                self.retired_.clear();
            },
            closing);
    }

    static void streamState(pa_stream* stream, void* data)
    {
        auto* hook = static_cast<StreamHook*>(data);
        Hardware& self = shared();
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // Reached when the server ends a stream unasked, for instance because its device or the
        // connection went. Streams closed by this class have lost this callback before.
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            IOProcEntry& entry = *hook->entry;
            if (entry.running) {
                log(std::string("Sound stream of device ") + std::to_string(entry.device)
                    + " ended: " + pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
                // One failed stream ends both directions. The entry stays registered and can be
                // started again.
                entry.running = false;
                self.closeLater(entry);
            }
        }
        // openStream waits for exactly these state changes, good or bad.
        pa_threaded_mainloop_signal(self.loop_, 0);
    }

    static AudioTimeStamp stamp(double sampleTime)
    {
        AudioTimeStamp time;
        time.mSampleTime = sampleTime;
        // Taken when the procedure is about to be called; it is not the moment at which the sound
        // was recorded or will be heard.
        time.mHostTime = hostNanoseconds();
        time.mRateScalar = 1;
        time.mFlags = AudioTimeStampSampleTimeValid | AudioTimeStampHostTimeValid | AudioTimeStampRateScalarValid;
        return time;
    }

    // Loop thread: collects what was recorded and calls the procedure once per full chunk. With
    // 4096-byte chunks and 10000 bytes gathered there are two calls, and 1808 bytes wait for the
    // next fragment.
    static void streamRead(pa_stream* stream, size_t, void* data)
    {
        auto* hook = static_cast<StreamHook*>(data);
        IOProcEntry& entry = *hook->entry;
        const AudioStreamBasicDescription& format = entry.formats[1];
        const size_t frameBytes = format.mBytesPerFrame;
        const size_t chunkBytes = entry.chunkFrames * frameBytes;
        // The stream is drained completely before the procedure is called, whatever the fragment
        // sizes.
        while (pa_stream_readable_size(stream) > 0) {
            const void* bytes = nullptr;
            size_t length = 0;
            if (pa_stream_peek(stream, &bytes, &length) < 0) return;
            // Nothing to read, so there is no fragment to drop either. A length with null data is
            // different: a gap in the recording, filled below to keep the sample time in step.
            if (length == 0) break;
            if (bytes)
                entry.pending.insert(entry.pending.end(), static_cast<const uint8_t*>(bytes),
                    static_cast<const uint8_t*>(bytes) + length);
            else
                entry.pending.insert(entry.pending.end(), length, 0); // a hole: silence
            // Takes the fragment just peeked off the stream. Without it the next peek would return
            // the same one again.
            pa_stream_drop(stream);
        }
        size_t offset = 0;
        // `running` is tested before each chunk, since the procedure may have stopped itself in
        // the call before.
        while (entry.running && entry.pending.size() - offset >= chunkBytes) {
            AudioBufferList input;
            input.mNumberBuffers = 1;
            input.mBuffers[0].mNumberChannels = format.mChannelsPerFrame;
            input.mBuffers[0].mDataByteSize = uint32_t(chunkBytes);
            // Points straight into `pending`, so the data holds for the duration of the call and
            // the procedure must copy what it wants to keep.
            input.mBuffers[0].mData = entry.pending.data() + offset;
            AudioBufferList output;
            // Recording calls carry no output buffer. Playback calls in streamWrite are the mirror
            // image, so a procedure using both directions must look at the buffer counts.
            output.mNumberBuffers = 0;
            const AudioTimeStamp now = stamp(entry.sampleTime[1]);
            entry.proc(entry.device, &now, &input, &now, &output, &now, entry.client);
            entry.sampleTime[1] += entry.chunkFrames;
            offset += chunkBytes;
        }
        // Removed in one go after the loop, so that the remaining bytes are moved once and not
        // once per chunk.
        entry.pending.erase(entry.pending.begin(), entry.pending.begin() + long(offset));
    }

    // Loop thread: fills the server's request with whole chunks. It may overshoot: a request of
    // 10000 bytes with 4096-byte chunks takes three calls and writes 12288.
    static void streamWrite(pa_stream* stream, size_t requested, void* data)
    {
        auto* hook = static_cast<StreamHook*>(data);
        IOProcEntry& entry = *hook->entry;
        const AudioStreamBasicDescription& format = entry.formats[0];
        const size_t chunkBytes = entry.chunkFrames * format.mBytesPerFrame;
        size_t written = 0;
        while (entry.running && written < requested) {
            // Zeroed for each chunk, so a procedure that leaves its buffer alone does not repeat
            // the previous chunk.
            entry.scratch.assign(chunkBytes, 0);
            AudioBufferList output;
            output.mNumberBuffers = 1;
            output.mBuffers[0].mNumberChannels = format.mChannelsPerFrame;
            output.mBuffers[0].mDataByteSize = uint32_t(chunkBytes);
            output.mBuffers[0].mData = entry.scratch.data();
            AudioBufferList input;
            input.mNumberBuffers = 0;
            const AudioTimeStamp now = stamp(entry.sampleTime[0]);
            entry.proc(entry.device, &now, &input, &now, &output, &now, entry.client);
            if (!entry.running || entry.streams[0] != stream) return; // stopped from its own call
            // The procedure may lower the size to deliver less. A larger value is cut back to the
            // chunk, as the scratch buffer holds no more.
            const size_t bytes = std::min<size_t>(output.mBuffers[0].mDataByteSize, chunkBytes);
            // Cut to whole frames, which the server insists on. With no free callback given,
            // libpulse copies the data, so the scratch buffer can be used again at once.
            if (pa_stream_write(
                    stream, entry.scratch.data(), bytes - bytes % format.mBytesPerFrame, nullptr, 0, PA_SEEK_RELATIVE)
                < 0)
                return;
            entry.sampleTime[0] += entry.chunkFrames;
            // Counts a full chunk even when fewer bytes were delivered, so a procedure that
            // delivers nothing cannot keep this loop, and with it the loop thread, busy forever.
            written += chunkBytes;
        }
    }

    // Notification thread ---------------------------------------------------------------------

    void startNotifier()
    {
        // The thread is detached and never ends, which fits an object that is never destroyed.
        std::call_once(notifierStarted_, [this] {
            std::thread([this] { notify(); }).detach();
            std::unique_lock lock(queueMutex_);
            // Returns only when the thread has recorded its identity, so onNotificationThread
            // answers correctly from the first event on. The wait releases queueMutex_, which the
            // new thread needs for that.
            queueChanged_.wait(lock, [&] { return notifierId_ != std::thread::id(); });
        });
    }

    void post(const std::vector<Event>& events)
    {
        // Most pictures change nothing, and then the notification thread need not be started or
        // woken.
        if (events.empty()) return;
        startNotifier();
        {
            std::lock_guard lock(queueMutex_);
            queue_.insert(queue_.end(), events.begin(), events.end());
        }
        queueChanged_.notify_all();
    }

    // Waits until no listener call is running (not on the notification thread, where the call
    // running is the caller's own).
    void waitOutDelivery()
    {
        // With no thread started there is no call to wait for. On the thread itself the caller is
        // inside the delivery that it would be waiting out.
        if (onNotificationThread() || notifierId_ == std::thread::id()) return;
        // Held by the notifier for the length of one call, so getting it means that the call has
        // ended. Later calls check the listener's registration first.
        std::lock_guard wait(delivering_);
    }

    // Goes by serial and not by function and client: a listener removed and added again is a new
    // registration and must not receive an event gathered for the old one.
    bool stillListening(uint64_t serial)
    {
        std::lock_guard lock(listeners_);
        for (const auto& l : hardwareListeners_)
            if (l.serial == serial) return true;
        for (const auto& l : deviceListeners_)
            if (l.serial == serial) return true;
        return false;
    }

    void notify()
    {
        {
            std::lock_guard lock(queueMutex_);
            // Set under queueMutex_ so that the wait in startNotifier cannot miss it.
            notifierId_ = std::this_thread::get_id();
        }
        queueChanged_.notify_all();
        for (;;) {
            Event event;
            {
                std::unique_lock lock(queueMutex_);
                queueChanged_.wait(lock, [&] { return !queue_.empty(); });
                event = std::move(queue_.front());
                // The queue is unlocked before anything is delivered, so the loop thread can post
                // while a slow listener runs.
                queue_.pop_front();
            }
            if (event.marker) {
                event.marker->set_value();
                continue;
            }
            // Copies of the matching listeners, so that listeners_ is free during the calls and a
            // listener may add or remove others, or itself.
            std::vector<HardwareListener> hardwareCalls;
            std::vector<DeviceListener> deviceCalls;
            {
                std::lock_guard lock(listeners_);
                if (event.hardware) {
                    for (const auto& l : hardwareListeners_)
                        if (l.property == AudioPropertyWildcardPropertyID || l.property == event.property)
                            hardwareCalls.push_back(l);
                } else {
                    // Each event has one definite section. Changes of the whole device carry
                    // `isInput` false, so a listener for the input section alone does not hear of
                    // them; one for the output section or the wildcard does.
                    const AudioSection section = event.isInput ? AudioSection::Input : AudioSection::Output;
                    for (const auto& l : deviceListeners_)
                        if (l.device == event.device
                            && (l.channel == AudioPropertyWildcardChannel || l.channel == event.channel)
                            && (l.section == AudioSection::Wildcard || l.section == section)
                            && (l.property == AudioPropertyWildcardPropertyID || l.property == event.property))
                            deviceCalls.push_back(l);
                }
            }
            for (const auto& l : hardwareCalls) {
                // Taken for each call separately, so a removal waits for one call at most and not
                // for the whole round.
                std::lock_guard delivering(delivering_);
                // Asked under delivering_: either the removal came first and the call is left out,
                // or the remover waits until it is over. The event's own property is passed, so a
                // wildcard listener learns what changed.
                if (stillListening(l.serial)) l.proc(event.property, l.client);
            }
            for (const auto& l : deviceCalls) {
                std::lock_guard delivering(delivering_);
                if (stillListening(l.serial))
                    l.proc(event.device, event.channel, event.isInput, event.property, l.client);
            }
        }
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Atomic because queries read it without a lock while the loop thread may clear it.
    std::atomic<bool> connected_ { false };
    std::recursive_mutex connecting_;
    // Empty until the first attempt, so the very first query connects without being held back by
    // the interval.
    std::optional<std::chrono::steady_clock::time_point> lastAttempt_;
    bool explicitlyDropped_ = false;

    // Both change under the loop's lock. While refreshWanted_ is ahead of refreshDone_, a reading
    // is under way or due.
    uint64_t refreshWanted_ = 0, refreshDone_ = 0;
    bool refreshing_ = false;
    // The reading under way, remembered so that teardown can free it when its answers no longer
    // come.
    Reading* reading_ = nullptr;
    // Grows with each new name and is never emptied, not even by a reconnection, which keeps
    // identifiers valid across server restarts.
    std::map<std::string, AudioDeviceID> identifiers_;
    AudioDeviceID lastIdentifier_ = 0;

    std::mutex listeners_;
    std::vector<HardwareListener> hardwareListeners_;
    std::vector<DeviceListener> deviceListeners_;
    uint64_t listenerSerial_ = 0;
    // Held during each listener call, and never while waiting for a new event.
    std::recursive_mutex delivering_;

    std::mutex procs_;
    // Starting a procedure holds procs_ while it waits for the server to take its streams, which
    // lets the loop's lock go: a second thread taking the loop's lock and then procs_ would hold
    // the lock the first needs to wake. Starts, stops and teardowns from outside the loop thread
    // take this first, one at a time, before the loop's lock.
    std::recursive_mutex control_;
    std::map<AudioDeviceIOProcID, std::unique_ptr<IOProcEntry>> ioProcs_;
    // Entries destroyed on the loop thread, held until no callback can still be using them.
    std::vector<std::unique_ptr<IOProcEntry>> retired_;
    AudioDeviceIOProcID ioProcSerial_ = 0;

    std::once_flag notifierStarted_;
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Event> queue_;
    std::atomic<std::thread::id> notifierId_ {};
};

} // namespace

// ------------------------------------------------------------------------------------------------

bool AudioHardware::isConnected() { return Hardware::shared().connected(); }
// Also the way back after disconnect, which otherwise keeps queries from connecting.
bool AudioHardware::reconnect(double seconds) { return Hardware::shared().reconnect(seconds); }
void AudioHardware::disconnect() { Hardware::shared().disconnect(); }

AudioStatus AudioHardware::devices(std::vector<AudioDeviceID>& out) { return Hardware::shared().devices(out); }
AudioStatus AudioHardware::defaultInputDevice(AudioDeviceID& out)
{
    return Hardware::shared().defaultDevice(true, out);
}
AudioStatus AudioHardware::defaultOutputDevice(AudioDeviceID& out)
{
    return Hardware::shared().defaultDevice(false, out);
}
// The server knows one default sink, so the system output is the same device and no setter is
// offered here.
AudioStatus AudioHardware::defaultSystemOutputDevice(AudioDeviceID& out) { return defaultOutputDevice(out); }
AudioStatus AudioHardware::setDefaultInputDevice(AudioDeviceID device)
{
    return Hardware::shared().setDefault(true, device);
}
AudioStatus AudioHardware::setDefaultOutputDevice(AudioDeviceID device)
{
    return Hardware::shared().setDefault(false, device);
}
AudioStatus AudioHardware::deviceForUID(const std::string& uid, AudioDeviceID& out)
{
    return Hardware::shared().deviceForUID(uid, out);
}
bool AudioHardware::isSleepAllowed() { return Hardware::shared().sleepAllowed_; }
void AudioHardware::setSleepAllowed(bool allowed) { Hardware::shared().sleepAllowed_ = allowed; }

AudioStatus AudioHardware::addHardwareListener(
    AudioPropertyID property, AudioHardwarePropertyListenerProc proc, void* clientData)
{
    if (!proc) return AudioHardwareIllegalOperationError;
    Hardware::shared().addHardwareListener(property, proc, clientData);
    return AudioHardwareNoError;
}

AudioStatus AudioHardware::removeHardwareListener(
    AudioPropertyID property, AudioHardwarePropertyListenerProc proc, void* clientData)
{
    Hardware::shared().removeHardwareListener(property, proc, clientData);
    return AudioHardwareNoError;
}

AudioStatus AudioHardware::deviceName(AudioDeviceID device, std::string& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        // The name meant for people. It can change, unlike the name that deviceUID returns.
        out = d.facts.description;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::deviceManufacturer(AudioDeviceID device, std::string& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        out = d.facts.vendor;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::deviceUID(AudioDeviceID device, std::string& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        // The same string that deviceForUID looks for, and the one from which the identifier was
        // made.
        out = d.facts.name;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::serverName(AudioDeviceID device, std::string& out) { return deviceUID(device, out); }

AudioStatus AudioHardware::isSink(AudioDeviceID device, bool& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        out = d.facts.sink;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::isAlive(AudioDeviceID device, bool& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        out = d.alive;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::isRunning(AudioDeviceID device, bool& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        // A device that is gone counts as stopped. The state comes from the server and so includes
        // sound of other programs.
        out = d.alive && d.facts.running;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::latency(AudioDeviceID device, bool isInput, uint32_t& frames)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        const SectionFacts& section = d.section(isInput);
        if (!section.present) return AudioHardwareUnknownPropertyError;
        // Microseconds to frames, rounded down: 20000 at 48000 Hz gives 960. The product is
        // computed in 64 bits, so it does not overflow for real latencies.
        frames = uint32_t(section.latencyUsec * section.spec.rate / 1'000'000);
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::safetyOffset(AudioDeviceID device, bool isInput, uint32_t& frames)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        if (!d.section(isInput).present) return AudioHardwareUnknownPropertyError;
        frames = 0;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::streamConfiguration(
    AudioDeviceID device, bool isInput, std::vector<AudioStreamConfiguration>& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        out.clear();
        const SectionFacts& section = d.section(isInput);
        // A missing section is answered with an empty list and success, where most other section
        // queries answer with an unknown property.
        if (section.present) out.push_back({ section.spec.channels });
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::streamFormat(AudioDeviceID device, bool isInput, AudioStreamBasicDescription& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        const SectionFacts& section = d.section(isInput);
        if (!section.present) return AudioHardwareUnknownPropertyError;
        // Matches the choice made in startIOProc, so this is the format the next start will use. A
        // procedure already running keeps the one it began with.
        out = d.settings.customFormat[isInput] ? d.settings.format[isInput]
                                               : floatFormat(section.spec.rate, section.spec.channels);
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::setStreamFormat(
    AudioDeviceID device, bool isInput, const AudioStreamBasicDescription& format)
{
    Hardware& hardware = Hardware::shared();
    AudioStatus status = hardware.withDevice(device, [&](Device& d) {
        if (!d.section(isInput).present) return AudioHardwareUnknownPropertyError;
        pa_sample_spec spec;
        // Checked now so that a format the server cannot take is refused here and does not first
        // fail when a procedure starts.
        if (!specOf(format, spec)) return AudioDeviceUnsupportedFormatError;
        d.settings.customFormat[isInput] = true;
        d.settings.format[isInput] = format;
        return AudioHardwareNoError;
    });
    // Told even when the format equals the previous one, as no comparison is made.
    if (!status) hardware.changedSetting(device, AudioDevicePropertyStreamFormat, isInput);
    return status;
}

AudioStatus AudioHardware::physicalFormat(AudioDeviceID device, bool isInput, AudioStreamBasicDescription& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        const SectionFacts& section = d.section(isInput);
        if (!section.present) return AudioHardwareUnknownPropertyError;
        // What the device itself runs at, whatever format the client chose for its streams.
        out = describeSpec(section.spec);
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::setPhysicalFormat(
    AudioDeviceID device, bool isInput, const AudioStreamBasicDescription& format)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        const SectionFacts& section = d.section(isInput);
        if (!section.present) return AudioHardwareUnknownPropertyError;
        pa_sample_spec spec;
        // The device's own format belongs to the server, so nothing is changed here: asking for
        // the present format succeeds and any other is refused.
        if (!specOf(format, spec) || !pa_sample_spec_equal(&spec, &section.spec))
            return AudioDeviceUnsupportedFormatError;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::availableFormats(
    AudioDeviceID device, bool isInput, std::vector<AudioStreamBasicDescription>& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        out.clear();
        const SectionFacts& section = d.section(isInput);
        if (!section.present) return AudioHardwareUnknownPropertyError;
        // What streams may ask for: the server converts; the device's own rate first.
        std::vector<double> rates { double(section.spec.rate) };
        // A rate equal to the device's own is not listed twice. 48000 gives two rates and 96000
        // gives three, each once as float and once as 16-bit, so four or six formats.
        for (double rate : { 44100.0, 48000.0 })
            if (rate != section.spec.rate) rates.push_back(rate);
        for (double rate : rates) {
            out.push_back(floatFormat(rate, section.spec.channels));
            pa_sample_spec s16 { PA_SAMPLE_S16NE, uint32_t(rate), section.spec.channels };
            out.push_back(describeSpec(s16));
        }
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::bufferFrameSize(AudioDeviceID device, uint32_t& frames)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        frames = d.settings.bufferFrames;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::setBufferFrameSize(AudioDeviceID device, uint32_t frames)
{
    Hardware& hardware = Hardware::shared();
    AudioStatus status = hardware.withDevice(device, [&](Device& d) {
        // Inside the lambda, so an unknown device is reported as such even if the frame count is
        // also out of range.
        if (frames < kMinBufferFrames || frames > kMaxBufferFrames) return AudioHardwareIllegalOperationError;
        d.settings.bufferFrames = frames;
        return AudioHardwareNoError;
    });
    if (!status) hardware.changedSetting(device, AudioDevicePropertyBufferFrameSize, false);
    return status;
}

AudioStatus AudioHardware::volumeDecibels(AudioDeviceID device, bool isInput, uint32_t channel, float& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        const SectionFacts& section = d.section(isInput);
        if (!section.present || channel > section.volume.channels) return AudioHardwareUnknownPropertyError;
        // Channel 0 reads the loudest channel, the one that setVolume brings to the requested
        // value when it sets the master.
        out = decibelsOf(channel == 0 ? pa_cvolume_max(&section.volume) : section.volume.values[channel - 1]);
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::setVolumeDecibels(AudioDeviceID device, bool isInput, uint32_t channel, float decibels)
{
    return Hardware::shared().setVolume(device, isInput, channel, volumeOfDecibels(decibels));
}

AudioStatus AudioHardware::volumeScalar(AudioDeviceID device, bool isInput, uint32_t channel, float& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        const SectionFacts& section = d.section(isInput);
        if (!section.present || channel > section.volume.channels) return AudioHardwareUnknownPropertyError;
        const pa_volume_t v = channel == 0 ? pa_cvolume_max(&section.volume) : section.volume.values[channel - 1];
        // Linear in the server's volume steps: 32768 of 65536 reads as 0.5. Amplified volumes
        // above the norm read as 1, and the decibel query shows them in full.
        out = float(std::min(1.0, double(v) / PA_VOLUME_NORM));
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::setVolumeScalar(AudioDeviceID device, bool isInput, uint32_t channel, float scalar)
{
    // Clamping would let a value that is not a number through, and rounding it to an integer has
    // no defined result.
    if (!std::isfinite(scalar)) return AudioHardwareIllegalOperationError;
    // Volumes outside 0 to 1 are drawn to the nearer end and not refused, so amplification cannot
    // be set this way.
    const double clamped = std::clamp(double(scalar), 0.0, 1.0);
    return Hardware::shared().setVolume(device, isInput, channel, pa_volume_t(std::lround(clamped * PA_VOLUME_NORM)));
}

AudioStatus AudioHardware::mute(AudioDeviceID device, bool isInput, uint32_t channel, bool& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        const SectionFacts& section = d.section(isInput);
        if (!section.present || channel > section.spec.channels) return AudioHardwareUnknownPropertyError;
        // One switch for the section, so each valid channel gives the same answer.
        out = section.mute;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::setMute(AudioDeviceID device, bool isInput, uint32_t channel, bool on)
{
    return Hardware::shared().setMute(device, isInput, channel, on);
}

AudioStatus AudioHardware::playThru(AudioDeviceID, uint32_t, bool&) { return AudioHardwareUnknownPropertyError; }
AudioStatus AudioHardware::setPlayThru(AudioDeviceID, uint32_t, bool) { return AudioHardwareUnknownPropertyError; }

AudioStatus AudioHardware::hogModeOwner(AudioDeviceID device, pid_t& out)
{
    return Hardware::shared().withDevice(device, [&](Device& d) {
        out = d.settings.hogOwner;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::setHogModeOwner(AudioDeviceID device, pid_t& owner)
{
    Hardware& hardware = Hardware::shared();
    bool changed = false;
    AudioStatus status = hardware.withDevice(device, [&](Device& d) {
        // Only this process can be named: no other process can hold a device of a mixing server.
        const pid_t wanted = owner == -1 ? -1 : ::getpid();
        changed = d.settings.hogOwner != wanted;
        d.settings.hogOwner = wanted;
        owner = wanted;
        return AudioHardwareNoError;
    });
    // Listeners hear only of a real change, so claiming a device twice is told once.
    if (!status && changed) hardware.changedSetting(device, AudioDevicePropertyHogMode, false);
    return status;
}

AudioStatus AudioHardware::supportsMixing(AudioDeviceID device, bool& out)
{
    return Hardware::shared().withDevice(device, [&](Device&) {
        out = true;
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::setSupportsMixing(AudioDeviceID device, bool mixable)
{
    // The server mixes and that cannot be turned off: asking for mixing succeeds without effect,
    // asking for exclusive use is refused.
    return Hardware::shared().withDevice(
        device, [&](Device&) { return mixable ? AudioHardwareNoError : AudioHardwareIllegalOperationError; });
}

AudioStatus AudioHardware::addDeviceListener(AudioDeviceID device, uint32_t channel, AudioSection section,
    AudioPropertyID property, AudioDevicePropertyListenerProc proc, void* clientData)
{
    if (!proc) return AudioHardwareIllegalOperationError;
    Hardware& hardware = Hardware::shared();
    // The device must have been seen, but it may be gone at the moment, so a listener can wait for
    // its return.
    AudioStatus status = hardware.withDevice(device, [](Device&) { return AudioHardwareNoError; });
    if (status) return status;
    // The serial 0 is a placeholder and is replaced at registration.
    hardware.addDeviceListener({ device, channel, section, property, proc, clientData, 0 });
    return AudioHardwareNoError;
}

AudioStatus AudioHardware::removeDeviceListener(AudioDeviceID device, uint32_t channel, AudioSection section,
    AudioPropertyID property, AudioDevicePropertyListenerProc proc, void* clientData)
{
    // An unknown device or listener is no failure. Unless called on the notification thread, this
    // returns after any listener call in progress has ended.
    Hardware::shared().removeDeviceListener({ device, channel, section, property, proc, clientData, 0 });
    return AudioHardwareNoError;
}

AudioStatus AudioHardware::createIOProcID(
    AudioDeviceID device, AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID& out)
{
    return Hardware::shared().createIOProc(device, proc, clientData, out);
}

AudioStatus AudioHardware::destroyIOProcID(AudioDeviceID device, AudioDeviceIOProcID proc)
{
    return Hardware::shared().destroyIOProc(device, proc);
}

AudioStatus AudioHardware::startIOProc(AudioDeviceID device, AudioDeviceIOProcID proc)
{
    return Hardware::shared().startIOProc(device, proc);
}

AudioStatus AudioHardware::stopIOProc(AudioDeviceID device, AudioDeviceIOProcID proc)
{
    return Hardware::shared().stopIOProc(device, proc);
}

AudioStatus AudioHardware::ioProcStreamUsage(
    AudioDeviceID device, AudioDeviceIOProcID proc, bool isInput, std::vector<bool>& out)
{
    Hardware& hardware = Hardware::shared();
    size_t streams = 0;
    // The section count is fetched first and on its own, so model_ and procs_ are not held
    // together.
    AudioStatus status = hardware.withDevice(device, [&](Device& d) {
        streams = d.section(isInput).present ? 1 : 0;
        return AudioHardwareNoError;
    });
    if (status) return status;
    return hardware.withIOProc(device, proc, [&](IOProcEntry& entry) {
        out = entry.usage[isInput];
        // The answer has as many flags as the direction has streams, one or none. A stream without
        // a recorded flag counts as used.
        out.resize(streams, true);
        return AudioHardwareNoError;
    });
}

AudioStatus AudioHardware::setIOProcStreamUsage(
    AudioDeviceID device, AudioDeviceIOProcID proc, bool isInput, const std::vector<bool>& usage)
{
    Hardware& hardware = Hardware::shared();
    size_t streams = 0;
    AudioStatus status = hardware.withDevice(device, [&](Device& d) {
        streams = d.section(isInput).present ? 1 : 0;
        return AudioHardwareNoError;
    });
    if (status) return status;
    return hardware.withIOProc(device, proc, [&](IOProcEntry& entry) {
        entry.usage[isInput] = usage;
        // Surplus flags are cut off and missing ones count as unused, so an empty list switches
        // the direction off. A running procedure notices this at its next start.
        entry.usage[isInput].resize(streams, false);
        return AudioHardwareNoError;
    });
}

// True inside I/O procedures and server callbacks. There, connecting and server writes are refused
// because they would wait for this same thread.
bool AudioHardware::isIOThread() { return Hardware::shared().onLoopThread(); }
bool AudioHardware::isNotificationThread() { return Hardware::shared().onNotificationThread(); }
void AudioHardware::waitForNotifications() { Hardware::shared().waitForNotifications(); }

} // namespace plat
