// The sound devices of the machine, as the sound server (PulseAudio, or PipeWire speaking its
// protocol) offers them.
//
// A device is either a sink, whose output section plays into it and whose input section is the
// sink's monitor (what it plays), or a source, which has an input section only. Monitors are not
// devices of their own: a monitor chosen as the server's default source is its sink's device. A
// device's UID is the server's name of the sink or source, its name the server's description.
// Identifiers are numbers of our own, given when a device first appears; a device that goes keeps
// its identifier (answering that it is not alive), and one that comes back under the same name
// gets it again. 0 (AudioDeviceUnknown) is no device.
//
// Properties are read from a picture of the server that the connection keeps current from the
// server's change events, so reads are cheap and never wait for the server; writes wait for the
// server's answer and bring the picture up to date before they return. Every change of the
// picture (made by this process or any other) is handed to the property listeners, one call per
// property, channel and section, on one notification thread of ours (never under the
// connection's lock): the same thread for every listener, one call after the other.
//
// Channels count from 1; channel 0 is the master (volume: the loudest channel, and setting it
// scales all channels alike; mute is per device and answers on any channel).
//
// I/O procedures: a procedure installed on a device with a client pointer is run by that
// device's streams while started: a record stream on the input section (the source or the
// sink's monitor) and a playback stream on the output section, each taking the stream format of
// its section (32-bit float at the device's rate and channels unless set otherwise) in buffers
// of the device's buffer frame size. Each call carries one side: the other buffer list is empty
// (no buffers). They run on the connection's I/O thread; `stopIOProc` returns only when no call
// of that procedure is running or will come. A stream the server ends (the device gone, the
// server gone) stops its procedure and is logged.
//
// Hog mode has no form on a server that mixes every client: no other process ever holds a
// device, taking it always succeeds for this process and changes nothing for others.
//
// Every operation answers a status (AudioHardwareNoError on success) and never throws. No
// connection to a server answers AudioHardwareNotRunningError for device operations, and no
// devices and no default devices (AudioDeviceUnknown) with AudioHardwareNoError.
#pragma once

#include "platform/audio/AudioTypes.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

using AudioObjectID = uint32_t;
using AudioDeviceID = AudioObjectID;
using AudioPropertyID = uint32_t;
inline constexpr AudioDeviceID AudioDeviceUnknown = 0;

// Statuses.
inline constexpr AudioStatus AudioHardwareNoError = 0;
inline constexpr AudioStatus AudioHardwareNotRunningError = int32_t(audioFourCC("stop"));
inline constexpr AudioStatus AudioHardwareUnspecifiedError = int32_t(audioFourCC("what"));
inline constexpr AudioStatus AudioHardwareUnknownPropertyError = int32_t(audioFourCC("who?"));
inline constexpr AudioStatus AudioHardwareBadPropertySizeError = int32_t(audioFourCC("!siz"));
inline constexpr AudioStatus AudioHardwareIllegalOperationError = int32_t(audioFourCC("nope"));
inline constexpr AudioStatus AudioHardwareBadDeviceError = int32_t(audioFourCC("!dev"));
inline constexpr AudioStatus AudioHardwareBadStreamError = int32_t(audioFourCC("!str"));
inline constexpr AudioStatus AudioDeviceUnsupportedFormatError = int32_t(audioFourCC("!dat"));
inline constexpr AudioStatus AudioDevicePermissionsError = int32_t(audioFourCC("!hog"));

// Property identifiers, as listeners receive them.
inline constexpr AudioPropertyID AudioPropertyWildcardPropertyID = audioFourCC("****");
inline constexpr uint32_t AudioPropertyWildcardChannel = 0xFFFFFFFFu;
// Hardware (the whole server).
inline constexpr AudioPropertyID AudioHardwarePropertyDevices = audioFourCC("dev#");
inline constexpr AudioPropertyID AudioHardwarePropertyDefaultInputDevice = audioFourCC("dIn ");
inline constexpr AudioPropertyID AudioHardwarePropertyDefaultOutputDevice = audioFourCC("dOut");
inline constexpr AudioPropertyID AudioHardwarePropertyDefaultSystemOutputDevice = audioFourCC("sOut");
inline constexpr AudioPropertyID AudioHardwarePropertyDeviceForUID = audioFourCC("duid");
inline constexpr AudioPropertyID AudioHardwarePropertyRunLoop = audioFourCC("rnlp");
inline constexpr AudioPropertyID AudioHardwarePropertySleepingIsAllowed = audioFourCC("slep");
// Devices.
inline constexpr AudioPropertyID AudioObjectPropertyName = audioFourCC("lnam");
inline constexpr AudioPropertyID AudioObjectPropertyManufacturer = audioFourCC("lmak");
inline constexpr AudioPropertyID AudioDevicePropertyDeviceUID = audioFourCC("uid ");
inline constexpr AudioPropertyID AudioDevicePropertyDeviceIsAlive = audioFourCC("livn");
inline constexpr AudioPropertyID AudioDevicePropertyDeviceIsRunning = audioFourCC("goin");
inline constexpr AudioPropertyID AudioDevicePropertyLatency = audioFourCC("ltnc");
inline constexpr AudioPropertyID AudioDevicePropertySafetyOffset = audioFourCC("saft");
inline constexpr AudioPropertyID AudioDevicePropertyHogMode = audioFourCC("oink");
inline constexpr AudioPropertyID AudioDevicePropertySupportsMixing = audioFourCC("mix?");
inline constexpr AudioPropertyID AudioDevicePropertyBufferFrameSize = audioFourCC("fsiz");
inline constexpr AudioPropertyID AudioDevicePropertyStreamConfiguration = audioFourCC("slay");
inline constexpr AudioPropertyID AudioDevicePropertyStreamFormat = audioFourCC("sfmt");
inline constexpr AudioPropertyID AudioStreamPropertyPhysicalFormat = audioFourCC("pft ");
inline constexpr AudioPropertyID AudioDevicePropertyStreamFormats = audioFourCC("sfm#");
inline constexpr AudioPropertyID AudioDevicePropertyStreams = audioFourCC("stm#");
inline constexpr AudioPropertyID AudioDevicePropertyVolumeDecibels = audioFourCC("vold");
inline constexpr AudioPropertyID AudioDevicePropertyVolumeScalar = audioFourCC("volm");
inline constexpr AudioPropertyID AudioDevicePropertyMute = audioFourCC("mute");
inline constexpr AudioPropertyID AudioDevicePropertyPlayThru = audioFourCC("thru");
inline constexpr AudioPropertyID AudioDevicePropertyIOProcStreamUsage = audioFourCC("suse");

// The section a device property belongs to: what it plays (output) or records (input).
enum class AudioSection : uint8_t { Output = 0, Input = 1, Wildcard = 0xFF };

inline constexpr float AudioVolumeSilenceDecibels = -96.0f;

// Called on the notification thread. Answers a status, which is ignored.
using AudioHardwarePropertyListenerProc = AudioStatus (*)(AudioPropertyID property, void* clientData);
using AudioDevicePropertyListenerProc
    = AudioStatus (*)(AudioDeviceID device, uint32_t channel, bool isInput, AudioPropertyID property, void* clientData);
// Called on the I/O thread; `output` is writable (its buffers hold silence when called).
using AudioDeviceIOProc = AudioStatus (*)(AudioDeviceID device, const AudioTimeStamp* now, const AudioBufferList* input,
    const AudioTimeStamp* inputTime, AudioBufferList* output, const AudioTimeStamp* outputTime, void* clientData);
// One installed I/O procedure; 0 is none.
using AudioDeviceIOProcID = uint64_t;

// One stream of a section: how many channels its buffers carry.
struct AudioStreamConfiguration {
    uint32_t channels = 0;
};

class AudioHardware {
public:
    // The connection. It is made on first use with the server the environment names
    // (PULSE_SERVER, else the user's server; a server is never started for us). `reconnect`
    // drops the current connection (every device goes, listeners are told) and connects again,
    // waiting up to `seconds` for the server; answers whether it is connected. `disconnect`
    // drops it: the hardware is then empty until the next `reconnect`. After the server goes
    // away by itself, calls try to connect again, at most twice a second.
    static bool isConnected();
    static bool reconnect(double seconds = 10);
    static void disconnect();

    // The whole server.
    static AudioStatus devices(std::vector<AudioDeviceID>& out);
    static AudioStatus defaultInputDevice(AudioDeviceID& out);
    static AudioStatus defaultOutputDevice(AudioDeviceID& out);
    // The device that alerts play to: the default output, as the server has no other.
    static AudioStatus defaultSystemOutputDevice(AudioDeviceID& out);
    // The server's default sink (an output device) or default source (an input device; a sink's
    // device stands for its monitor).
    static AudioStatus setDefaultInputDevice(AudioDeviceID device);
    static AudioStatus setDefaultOutputDevice(AudioDeviceID device);
    // The device whose UID this is (a sink's monitor's name gives the sink's device); 0 when
    // there is none (not an error).
    static AudioStatus deviceForUID(const std::string& uid, AudioDeviceID& out);
    // Kept for the process only: the server never keeps a machine awake for a client.
    static bool isSleepAllowed();
    static void setSleepAllowed(bool allowed);

    static AudioStatus addHardwareListener(
        AudioPropertyID property, AudioHardwarePropertyListenerProc proc, void* clientData);
    // Removes the listener of this procedure and client (any property when given the wildcard).
    static AudioStatus removeHardwareListener(
        AudioPropertyID property, AudioHardwarePropertyListenerProc proc, void* clientData);

    // Devices: facts.
    static AudioStatus deviceName(AudioDeviceID device, std::string& out);
    static AudioStatus deviceManufacturer(AudioDeviceID device, std::string& out);
    static AudioStatus deviceUID(AudioDeviceID device, std::string& out);
    // A device that is gone answers false (and no error); an identifier never given is an error.
    static AudioStatus isAlive(AudioDeviceID device, bool& out);
    // Whether the server runs the device (a client plays into it or records from it).
    static AudioStatus isRunning(AudioDeviceID device, bool& out);
    static AudioStatus latency(AudioDeviceID device, bool isInput, uint32_t& frames);
    static AudioStatus safetyOffset(AudioDeviceID device, bool isInput, uint32_t& frames);
    // The server's name of the sink or source (without ".monitor").
    static AudioStatus serverName(AudioDeviceID device, std::string& out);
    static AudioStatus isSink(AudioDeviceID device, bool& out);
    // The streams of a section: a sink has one of each, a source one input stream.
    static AudioStatus streamConfiguration(
        AudioDeviceID device, bool isInput, std::vector<AudioStreamConfiguration>& out);
    // The format I/O procedures get (default: 32-bit float, packed, interleaved, at the device's
    // rate and channels). Any linear PCM format the server converts to may be set, for this
    // process; streams take it when they start.
    static AudioStatus streamFormat(AudioDeviceID device, bool isInput, AudioStreamBasicDescription& out);
    static AudioStatus setStreamFormat(AudioDeviceID device, bool isInput, const AudioStreamBasicDescription& format);
    // The device's own sample format at the server; it cannot be changed from a client (setting
    // the same format succeeds, any other answers AudioDeviceUnsupportedFormatError).
    static AudioStatus physicalFormat(AudioDeviceID device, bool isInput, AudioStreamBasicDescription& out);
    static AudioStatus setPhysicalFormat(AudioDeviceID device, bool isInput, const AudioStreamBasicDescription& format);
    static AudioStatus availableFormats(
        AudioDeviceID device, bool isInput, std::vector<AudioStreamBasicDescription>& out);
    // Frames per I/O procedure call (512 at first); from 64 to 8192.
    static AudioStatus bufferFrameSize(AudioDeviceID device, uint32_t& frames);
    static AudioStatus setBufferFrameSize(AudioDeviceID device, uint32_t frames);

    // Volume and mute. Channel 0 is the master; a channel the section lacks, or a section the
    // device lacks, answers AudioHardwareUnknownPropertyError (so "has volume" is whether the
    // read succeeds).
    static AudioStatus volumeDecibels(AudioDeviceID device, bool isInput, uint32_t channel, float& out);
    static AudioStatus setVolumeDecibels(AudioDeviceID device, bool isInput, uint32_t channel, float decibels);
    static AudioStatus volumeScalar(AudioDeviceID device, bool isInput, uint32_t channel, float& out);
    static AudioStatus setVolumeScalar(AudioDeviceID device, bool isInput, uint32_t channel, float scalar);
    static AudioStatus mute(AudioDeviceID device, bool isInput, uint32_t channel, bool& out);
    static AudioStatus setMute(AudioDeviceID device, bool isInput, uint32_t channel, bool on);
    // No device passes its input through to its output: AudioHardwareUnknownPropertyError.
    static AudioStatus playThru(AudioDeviceID device, uint32_t channel, bool& out);
    static AudioStatus setPlayThru(AudioDeviceID device, uint32_t channel, bool on);

    // Hog mode: the owner is this process's id after `takeHogMode`, -1 otherwise.
    static AudioStatus hogModeOwner(AudioDeviceID device, pid_t& out);
    // Writes the requested owner (this process's id, or -1 to release) and answers the owner.
    static AudioStatus setHogModeOwner(AudioDeviceID device, pid_t& owner);
    // Every device mixes: always true; setting false answers AudioHardwareIllegalOperationError.
    static AudioStatus supportsMixing(AudioDeviceID device, bool& out);
    static AudioStatus setSupportsMixing(AudioDeviceID device, bool mixable);

    static AudioStatus addDeviceListener(AudioDeviceID device, uint32_t channel, AudioSection section,
        AudioPropertyID property, AudioDevicePropertyListenerProc proc, void* clientData);
    // Removes the listeners of this procedure and client that the arguments cover (wildcards
    // cover every channel, section or property).
    static AudioStatus removeDeviceListener(AudioDeviceID device, uint32_t channel, AudioSection section,
        AudioPropertyID property, AudioDevicePropertyListenerProc proc, void* clientData);

    // I/O procedures. The same procedure and client may be installed once per device.
    static AudioStatus createIOProcID(
        AudioDeviceID device, AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID& out);
    // Stops it first when it runs.
    static AudioStatus destroyIOProcID(AudioDeviceID device, AudioDeviceIOProcID proc);
    static AudioStatus startIOProc(AudioDeviceID device, AudioDeviceIOProcID proc);
    static AudioStatus stopIOProc(AudioDeviceID device, AudioDeviceIOProcID proc);
    // Which streams of a section the procedure uses (all at first); a section none of whose
    // streams is used opens no stream when the procedure starts. Takes effect at the next start.
    static AudioStatus ioProcStreamUsage(
        AudioDeviceID device, AudioDeviceIOProcID proc, bool isInput, std::vector<bool>& out);
    static AudioStatus setIOProcStreamUsage(
        AudioDeviceID device, AudioDeviceIOProcID proc, bool isInput, const std::vector<bool>& usage);

    // Whether the calling thread is the I/O thread (where no write may wait for the server: writes
    // from it answer AudioHardwareIllegalOperationError).
    static bool isIOThread();
    // Whether the calling thread is the notification thread.
    static bool isNotificationThread();
    // Waits until every change handed to the notification thread before now has been delivered
    // (a test's way to wait for listeners); returns at once on the notification thread.
    static void waitForNotifications();
};

} // namespace plat
