// Cameras and microphones: the devices GStreamer's device monitor knows (V4L2 and PipeWire
// cameras, sound sources), and capture sessions that run them.
//
// A device (`CaptureDevice`) is one object for the life of the process per stable identifier: a
// camera unplugged and plugged in again is the same object, disconnected meanwhile. Its facts
// come from the device monitor; its state changes ("connected", "inUseByAnotherApplication",
// "suspended") are posted as notifications on the main run loop.
//
// A session (`CaptureSession`) is one GStreamer pipeline for its inputs' devices: each device's
// source feeds a tee, and every output is a branch of the tee (an app sink for frames or sound,
// an encoder and muxer for recordings). Inputs and outputs may change while the session runs;
// the pipeline is built again around them. Samples (`CaptureSample`) wrap GStreamer's own
// buffers: nothing is copied on the way from the camera to an output's handler.
//
//   auto device = plat::CaptureDevice::defaultInputDevice(plat::CaptureMediaTypeVideo);
//   plat::Error error;
//   if (!device || !device->open(&error)) return;
//   auto session = plat::CaptureSession::make();
//   session->addInput(plat::CaptureDeviceInput::make(device.get()).get(), &error);
//   auto frames = plat::CaptureVideoDataOutput::make();
//   frames->setPixelFormatTypes({ plat::CapturePixelFormat32BGRA });
//   frames->setFrameHandler([](plat::CaptureVideoDataOutput&, plat::CaptureSample& frame,
//                              plat::CaptureConnection&) { ... }); // streaming thread
//   session->addOutput(frames.get(), &error);
//   session->startRunning();
//
// Threads: devices, sessions and outputs are used on the main thread; only the sample handlers
// run on GStreamer's streaming threads (one thread per output), and the sample objects they get
// may be kept and read on any thread.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// MARK: Media types and pixel formats

// The media types a device offers (the type strings device lists are keyed by).
inline constexpr const char* CaptureMediaTypeVideo = "vide";
inline constexpr const char* CaptureMediaTypeSound = "soun";
inline constexpr const char* CaptureMediaTypeMuxed = "muxx";

constexpr uint32_t captureFourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8)
        | uint32_t(uint8_t(code[3]));
}

// Pixel formats of video samples, as 32-bit type codes (four characters, or a small number for
// the classic RGB layouts). All are packed (one plane); the byte order is the name's.
inline constexpr uint32_t CapturePixelFormat32ARGB = 32; // A R G B
inline constexpr uint32_t CapturePixelFormat24RGB = 24; // R G B
inline constexpr uint32_t CapturePixelFormat32BGRA = captureFourCC("BGRA"); // B G R A
inline constexpr uint32_t CapturePixelFormat32ABGR = captureFourCC("ABGR"); // A B G R
inline constexpr uint32_t CapturePixelFormat32RGBA = captureFourCC("RGBA"); // R G B A
inline constexpr uint32_t CapturePixelFormat422YpCbCr8 = captureFourCC("2vuy"); // Cb Y0 Cr Y1 (UYVY)
inline constexpr uint32_t CapturePixelFormat422YpCbCr8Yuvs = captureFourCC("yuvs"); // Y0 Cb Y1 Cr (YUY2)

// Whether the capture layer can deliver frames of that pixel format.
bool captureSupportsPixelFormat(uint32_t pixelFormat);
// The bits each pixel of a supported format takes (32, 24 or 16); 0 for others.
int captureBitsPerPixel(uint32_t pixelFormat);

// MARK: Notifications (all posted on the main run loop)

// A device became available (object: the device). Also posted for a device that comes back.
inline constexpr const char* CaptureDeviceWasConnectedNotification = "QuorCaptureDeviceWasConnectedNotification";
// A device went away (object: the device, which answers isConnected() false from now on).
inline constexpr const char* CaptureDeviceWasDisconnectedNotification = "QuorCaptureDeviceWasDisconnectedNotification";
// One of a device's observable attributes changed (object: the device; user info: the
// attribute's name under CaptureDeviceChangedAttributeKey). Posted before the connected or
// disconnected notification for a change of "connected".
inline constexpr const char* CaptureDeviceAttributeDidChangeNotification
    = "QuorCaptureDeviceAttributeDidChangeNotification";
inline constexpr const char* CaptureDeviceChangedAttributeKey = "QuorCaptureDeviceChangedAttribute";
// The observable attributes.
inline constexpr const char* CaptureDeviceConnectedAttribute = "connected";
inline constexpr const char* CaptureDeviceInUseByAnotherApplicationAttribute = "inUseByAnotherApplication";
inline constexpr const char* CaptureDeviceSuspendedAttribute = "suspended";

// A session failed while running (a device lost or refusing, a pipeline error). Object: the
// session; user info: a CaptureError under CaptureSessionErrorKey. The session goes on with
// what it still has.
inline constexpr const char* CaptureSessionRuntimeErrorNotification = "QuorCaptureSessionRuntimeErrorNotification";
inline constexpr const char* CaptureSessionErrorKey = "QuorCaptureSessionError";
inline constexpr const char* CaptureSessionDidStartRunningNotification
    = "QuorCaptureSessionDidStartRunningNotification";
inline constexpr const char* CaptureSessionDidStopRunningNotification = "QuorCaptureSessionDidStopRunningNotification";

// Errors of the capture layer: domain and codes.
inline constexpr const char* CaptureErrorDomain = "QuorCaptureErrorDomain";
enum : int64_t {
    CaptureErrorNoGStreamer = 1, // GStreamer or a needed element is missing
    CaptureErrorDeviceNotConnected = 2,
    CaptureErrorDeviceInUseByAnotherApplication = 3,
    CaptureErrorDeviceNotOpen = 4,
    CaptureErrorDeviceFailed = 5, // the device's source refused to run or stopped with an error
    CaptureErrorDeviceWasDisconnected = 6, // a running device went away
    CaptureErrorInvalidArgument = 7, // no device, an input or output of another session, ...
    CaptureErrorUnsupportedFormat = 8, // no requested pixel format could be negotiated
    CaptureErrorFileNotWritable = 9, // a recording's file could not be made
    CaptureErrorRecordingFailed = 10, // encoding or writing a recording failed
    CaptureErrorSessionFailed = 11, // any other pipeline failure
};

// An error as an object, so that it can travel in a notification's user info.
class CaptureError : public Object {
    QUOR_OBJECT(CaptureError, Object)
public:
    static Ref<CaptureError> make(Error error);
    const Error& error() const { return error_; }
    std::string description() const override { return error_.description(); }

protected:
    explicit CaptureError(Error error)
        : error_(std::move(error))
    {
    }

private:
    Error error_;
};

// MARK: Devices

// One format a device offers (from the device's capabilities; informative).
struct CaptureDeviceFormat {
    std::string mediaType; // CaptureMediaTypeVideo or CaptureMediaTypeSound
    uint32_t pixelFormat = 0; // video: the type code when it is one of ours, else 0
    std::string encoding; // GStreamer's name of the format ("BGRA", "UYVY", "image/jpeg", "F32LE", ...)
    int width = 0, height = 0; // video; 0 when the device takes a range
    int sampleRate = 0, channelCount = 0; // sound; 0 when the device takes a range
};

class CaptureDevice : public Object {
    QUOR_OBJECT(CaptureDevice, Object)
public:
    // The connected devices (every type; of one type). Order: the order the device monitor
    // found them in, which is stable while nothing is plugged in or out. Starts watching the
    // devices on first use (on the main thread).
    static std::vector<Ref<CaptureDevice>> inputDevices();
    static std::vector<Ref<CaptureDevice>> inputDevices(const std::string& mediaType);
    // The device the system prefers for that type (the one a provider marks as default, else
    // the first listed); null when none is connected.
    static Ref<CaptureDevice> defaultInputDevice(const std::string& mediaType);
    // The device with that identifier, connected or not (null when never seen).
    static Ref<CaptureDevice> deviceWithUniqueID(const std::string& uniqueID);

    // A stable identifier: the same for the same device across plugging and runs (serial
    // number, bus path or node name as the provider knows it, prefixed with the provider's kind).
    const std::string& uniqueID() const { return uniqueID_; }
    std::string localizedDisplayName() const;
    std::string modelUniqueID() const;
    // CaptureMediaTypeVideo, CaptureMediaTypeSound or CaptureMediaTypeMuxed, one or more.
    std::vector<std::string> mediaTypes() const;
    bool hasMediaType(const std::string& mediaType) const;
    std::vector<CaptureDeviceFormat> formats() const;

    bool isConnected() const;
    // Whether another program holds the device: the device's own answer (a V4L2 camera that
    // answered EBUSY when opened; a provider's "in-use" property), false when unknown.
    bool isInUseByAnotherApplication() const;
    // Whether the device is switched off (a provider's "suspended" property); false when the
    // provider has no such notion.
    bool isSuspended() const;
    // Observable attributes by name (the ones above): Value(bool); a null value for others.
    Value attribute(const std::string& name) const;

    // Opening claims the device for this process's sessions. Opens nest: each successful
    // open() is matched by one close(). Fails (with `error`) when the device is not connected
    // or in use by another application.
    bool open(Error* error = nullptr);
    void close();
    bool isOpen() const;

    std::string description() const override;

    struct State; // the GStreamer device and the facts read from it; defined in CaptureDevice.cpp
    State& state() const { return *state_; }

protected:
    friend struct CaptureDeviceFactory;
    explicit CaptureDevice(std::string uniqueID);
    ~CaptureDevice() override;

private:
    std::string uniqueID_;
    std::unique_ptr<State> state_;
};

// MARK: Sessions, inputs and connections

class CaptureSession;
class CaptureOutput;

// A device as the input of one session.
class CaptureDeviceInput : public Object {
    QUOR_OBJECT(CaptureDeviceInput, Object)
public:
    // Null without a device.
    static Ref<CaptureDeviceInput> make(CaptureDevice* device);
    CaptureDevice* device() const { return device_.get(); }
    // The session the input was added to (null before and after).
    CaptureSession* session() const { return session_; }

protected:
    explicit CaptureDeviceInput(CaptureDevice* device);

private:
    friend class CaptureSession;
    Ref<CaptureDevice> device_;
    CaptureSession* session_ = nullptr;
};

// The path of one media type into an output. Each output has one per media type it takes
// (video, sound), made when it is made; samples come with the connection they took.
class CaptureConnection : public Object {
    QUOR_OBJECT(CaptureConnection, Object)
public:
    static Ref<CaptureConnection> make(CaptureOutput* output, std::string mediaType);
    const std::string& mediaType() const { return mediaType_; }
    CaptureOutput* output() const { return output_; }
    // A disabled connection delivers nothing (its samples are dropped before the output).
    bool isEnabled() const;
    void setEnabled(bool enabled);

protected:
    CaptureConnection(CaptureOutput* output, std::string mediaType);

private:
    CaptureOutput* output_; // not retained: the output owns its connections
    std::string mediaType_;
    std::atomic<bool> enabled_ { true };
};

// MARK: Samples

// One video frame or one run of sound samples. A sample from a session wraps GStreamer's own
// buffer, mapped for reading for as long as the sample lives: keep a reference to keep the
// bytes. Samples are immutable and may be read on any thread.
class CaptureSample : public Object {
    QUOR_OBJECT(CaptureSample, Object)
public:
    const std::string& mediaType() const { return mediaType_; }
    // When the sample was captured, on the monotonic clock of the host (ns, the clock of
    // g_get_monotonic_time in ns and CLOCK_MONOTONIC); 0 when the sample carries no time.
    uint64_t hostTime() const { return hostTime_; }
    // The sample's time in its session's run (ns from the run's start) and its length in time;
    // 0 when unknown.
    uint64_t presentationTime() const { return presentationTime_; }
    uint64_t duration() const { return duration_; }

    // Video: the pixel format (CapturePixelFormat...), size and row length in bytes, as the
    // sample's format claims them. The bytes hold `length()`, which a damaged or short sample
    // makes less than bytesPerRow() × height(): readers check before walking rows.
    uint32_t pixelFormat() const { return pixelFormat_; }
    int width() const { return width_; }
    int height() const { return height_; }
    size_t bytesPerRow() const { return bytesPerRow_; }

    // Sound: 32-bit float samples, interleaved.
    int sampleRate() const { return sampleRate_; }
    int channelCount() const { return channelCount_; }
    size_t frameCount() const;

    const uint8_t* bytes() const { return bytes_; }
    size_t length() const { return length_; }

    // A use count for code that hands the bytes on under its own rules (a sample "in use"
    // while above 0). It is 1 while an output's handler runs and lowered by the output when the
    // handler returns; code that keeps the sample raises it. The bytes themselves stay valid
    // while the object lives, whatever the count.
    int sampleUseCount() const { return useCount_.load(); }
    void incrementSampleUseCount() const { ++useCount_; }
    void decrementSampleUseCount() const;

    // Samples made from bytes (tests, and code that makes samples of its own): the bytes are
    // kept by the sample. `hostTime` 0 means none.
    static Ref<CaptureSample> makeVideo(uint32_t pixelFormat, int width, int height, size_t bytesPerRow,
        std::vector<uint8_t> bytes, uint64_t hostTime, uint64_t presentationTime = 0);
    static Ref<CaptureSample> makeSound(
        int sampleRate, int channelCount, std::vector<float> samples, uint64_t hostTime, uint64_t presentationTime = 0);

    std::string description() const override;

    struct Storage; // what keeps the bytes (a mapped GStreamer sample, or a vector); CaptureSample.cpp
    CaptureSample(std::string mediaType, std::unique_ptr<Storage> storage);

protected:
    ~CaptureSample() override;

private:
    friend struct CaptureSampleAccess;
    std::string mediaType_;
    std::unique_ptr<Storage> storage_;
    uint64_t hostTime_ = 0;
    uint64_t presentationTime_ = 0;
    uint64_t duration_ = 0;
    uint32_t pixelFormat_ = 0;
    int width_ = 0;
    int height_ = 0;
    size_t bytesPerRow_ = 0;
    int sampleRate_ = 0;
    int channelCount_ = 0;
    const uint8_t* bytes_ = nullptr;
    size_t length_ = 0;
    mutable std::atomic<int> useCount_ { 1 };
};

// How many times the capture layer (and code above it that reports here) copied pixels on
// the way from a camera to its clients. A frame that reaches a handler as the camera's own
// buffer counts nothing; a buffer that had to be joined or converted counts one.
struct CaptureStatistics {
    static uint64_t pixelCopies();
    static void notePixelCopy(uint64_t count = 1);
    static void resetPixelCopies();
};

// MARK: Outputs

class CaptureOutput : public Object {
    QUOR_OBJECT(CaptureOutput, Object)
public:
    // The session the output was added to (null before and after).
    CaptureSession* session() const { return session_; }
    const std::vector<Ref<CaptureConnection>>& connections() const { return connections_; }
    CaptureConnection* connection(const std::string& mediaType) const;

    struct Branch; // the output's elements in the pipeline; defined in CaptureOutputs.cpp

protected:
    CaptureOutput() = default;
    ~CaptureOutput() override;
    // Changes that need the pipeline built again (formats, sizes) call this.
    void sessionNeedsRebuild();

private:
    friend class CaptureSession;
    friend struct CaptureOutputAccess;
    CaptureSession* session_ = nullptr;

protected:
    std::vector<Ref<CaptureConnection>> connections_;
};

// Decompressed video frames through an app sink.
class CaptureVideoDataOutput : public CaptureOutput {
    QUOR_OBJECT(CaptureVideoDataOutput, CaptureOutput)
public:
    static Ref<CaptureVideoDataOutput> make();

    // The pixel formats wanted, most wanted first: the frames come in the first one that the
    // layer supports (converted from the camera's when needed). Formats the layer does not
    // know are passed over; none at all means 'BGRA'.
    void setPixelFormatTypes(std::vector<uint32_t> types);
    const std::vector<uint32_t>& pixelFormatTypes() const { return pixelFormatTypes_; }
    // The format of the frames of the current run; 0 before the first frame.
    uint32_t deliveredPixelFormat() const;
    // The frame size wanted (scaled from the camera's); 0 × 0 keeps the camera's.
    void setPixelSize(int width, int height);
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    // Synchronised (the default), frames are handed on at their time on the pipeline clock;
    // unsynchronised, as soon as they come (a camera that is not live then runs flat out).
    void setDeliversSynchronised(bool synchronised);
    bool deliversSynchronised() const { return synchronised_; }
    // Late frames are dropped (only the newest waits) when set; otherwise each frame is handed
    // on, up to a small queue. Off by default.
    void setAutomaticallyDropsLateFrames(bool drops);
    bool automaticallyDropsLateFrames() const { return dropsLateFrames_; }

    // Runs on the output's streaming thread for each frame. The sample's use count is 1 during
    // the call.
    using FrameHandler
        = std::function<void(CaptureVideoDataOutput& output, CaptureSample& frame, CaptureConnection& connection)>;
    void setFrameHandler(FrameHandler handler);

    struct Delivery; // handler and state shared with the streaming thread
protected:
    CaptureVideoDataOutput();
    ~CaptureVideoDataOutput() override;

private:
    friend struct CaptureOutputAccess;
    std::vector<uint32_t> pixelFormatTypes_;
    int width_ = 0;
    int height_ = 0;
    bool synchronised_ = true;
    bool dropsLateFrames_ = false;
    std::shared_ptr<Delivery> delivery_;
};

// Sound as 32-bit float samples (interleaved, the device's rate and channels) through an app sink.
class CaptureAudioDataOutput : public CaptureOutput {
    QUOR_OBJECT(CaptureAudioDataOutput, CaptureOutput)
public:
    static Ref<CaptureAudioDataOutput> make();
    // Runs on the output's streaming thread for each run of samples.
    using SampleHandler
        = std::function<void(CaptureAudioDataOutput& output, CaptureSample& samples, CaptureConnection& connection)>;
    void setSampleHandler(SampleHandler handler);

    struct Delivery;

protected:
    CaptureAudioDataOutput();
    ~CaptureAudioDataOutput() override;

private:
    friend struct CaptureOutputAccess;
    std::shared_ptr<Delivery> delivery_;
};

// Recordings: WebM files (VP8 video, Vorbis sound) of the session's devices.
class CaptureMovieFileOutput : public CaptureOutput {
    QUOR_OBJECT(CaptureMovieFileOutput, CaptureOutput)
public:
    static Ref<CaptureMovieFileOutput> make();

    // Starts recording into the file at `path` (made or replaced) once the session runs; an
    // empty path stops. A recording in progress is finished first (its finish handler runs).
    // Every recording started ends with exactly one finish report; a file that cannot be made
    // is reported there with CaptureErrorFileNotWritable, without a start report.
    void recordToPath(const std::string& path);
    // Same as recordToPath("").
    void stopRecording();
    // The file being recorded (or waiting for the session to run); empty when none.
    const std::string& outputPath() const { return path_; }
    bool isRecording() const;
    // Of the current recording, or of the last one once it finished (seconds, bytes).
    double recordedDuration() const;
    uint64_t recordedFileSize() const;

    // A recording ends by itself after this long (seconds; 0: no limit), and is reported
    // finished (with no error).
    void setMaximumRecordedDuration(double seconds);
    double maximumRecordedDuration() const { return maximumDuration_; }

    // The compression of each media type, by option name. Video names (their sizes are kept:
    // "QTCompressionOptions120SizeH264Video", "QTCompressionOptions240SizeH264Video",
    // "QTCompressionOptionsSD480SizeH264Video", "QTCompressionOptions120SizeMPEG4Video",
    // "QTCompressionOptions240SizeMPEG4Video", "QTCompressionOptionsSD480SizeMPEG4Video",
    // "QTCompressionOptionsLosslessAppleIntermediateVideo", "QTCompressionOptionsLosslessAnimationVideo",
    // "QTCompressionOptionsJPEGVideo") all record VP8; sound names
    // ("QTCompressionOptionsHighQualityAACAudio", "QTCompressionOptionsVoiceQualityAACAudio",
    // "QTCompressionOptionsLosslessALACAudio") all record Vorbis, the voice quality at a lower
    // bit rate. False (and nothing changed) for a name it does not know. Applies from the next
    // recording.
    bool setCompressionOptions(const std::string& mediaType, const std::string& optionName);
    std::string compressionOptions(const std::string& mediaType) const;
    // The largest picture a video option name allows (0 × 0: the camera's size).
    static void videoSizeForCompressionOptions(const std::string& optionName, int* width, int* height);

    // The gain applied to recorded sound (1: as captured).
    void setAudioMasterVolume(double volume);
    double audioMasterVolume() const { return volume_; }

    // Reports on the main run loop. The finish report's error is null for a recording that
    // ended as asked (or at its maximum duration).
    using StartHandler = std::function<void(CaptureMovieFileOutput& output, const std::string& path)>;
    using FinishHandler
        = std::function<void(CaptureMovieFileOutput& output, const std::string& path, const Error* error)>;
    void setDidStartRecordingHandler(StartHandler handler) { startHandler_ = std::move(handler); }
    void setDidFinishRecordingHandler(FinishHandler handler) { finishHandler_ = std::move(handler); }
    // Every video frame the output sees, recording or not (streaming thread): the picture's
    // size is known from it.
    using FrameHandler = std::function<void(CaptureMovieFileOutput& output, CaptureSample& frame)>;
    void setFrameHandler(FrameHandler handler);

    struct Recording; // the recording in progress; defined in CaptureMovieFileOutput.cpp
    struct Delivery;

protected:
    CaptureMovieFileOutput();
    ~CaptureMovieFileOutput() override;

private:
    friend struct CaptureOutputAccess;
    friend struct CaptureMovieFileAccess;
    std::string path_;
    double maximumDuration_ = 0;
    double volume_ = 1;
    std::string videoOptions_ = "QTCompressionOptionsSD480SizeH264Video";
    std::string audioOptions_ = "QTCompressionOptionsHighQualityAACAudio";
    StartHandler startHandler_;
    FinishHandler finishHandler_;
    std::unique_ptr<Recording> recording_;
    std::shared_ptr<Delivery> delivery_;
    double lastDuration_ = 0;
    uint64_t lastFileSize_ = 0;
};

// MARK: Sessions

class CaptureSession : public Object {
    QUOR_OBJECT(CaptureSession, Object)
public:
    static Ref<CaptureSession> make();

    // Inputs. False (with `error`) for no input or one already in a session; adding the same
    // device twice is allowed but runs it once.
    bool addInput(CaptureDeviceInput* input, Error* error = nullptr);
    void removeInput(CaptureDeviceInput* input);
    std::vector<Ref<CaptureDeviceInput>> inputs() const { return inputs_; }

    // Outputs. Adding an output already in this session answers true and changes nothing;
    // one of another session answers false.
    bool addOutput(CaptureOutput* output, Error* error = nullptr);
    void removeOutput(CaptureOutput* output);
    std::vector<Ref<CaptureOutput>> outputs() const { return outputs_; }

    // Running: the pipeline plays while the session runs. Starting a session without inputs
    // runs nothing but counts as running. Failures of a running session are posted as
    // CaptureSessionRuntimeErrorNotification (and handed to the error handler), never thrown.
    void startRunning();
    void stopRunning();
    bool isRunning() const { return running_; }

    using ErrorHandler = std::function<void(CaptureSession& session, const Error& error)>;
    void setRuntimeErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }

    // Builds the pipeline again around the present inputs and outputs (when running).
    void rebuild();

    struct Pipeline; // defined in CaptureSession.cpp
    Pipeline* pipeline() const { return pipeline_.get(); }

protected:
    CaptureSession();
    ~CaptureSession() override;

private:
    friend struct CaptureSessionAccess;
    std::vector<Ref<CaptureDeviceInput>> inputs_;
    std::vector<Ref<CaptureOutput>> outputs_;
    bool running_ = false;
    ErrorHandler errorHandler_;
    std::unique_ptr<Pipeline> pipeline_;
};

// Whether GStreamer and the elements capture needs (app sink, tee, the VP8 and Vorbis encoders,
// the WebM muxer) are present.
bool captureElementsAvailable();

} // namespace plat
