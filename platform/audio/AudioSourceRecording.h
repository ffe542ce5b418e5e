// A recording of one source of the sound server into a file this object opened itself: GStreamer
// captures the source (pulsesrc), converts and resamples it to the file's rate and channels, and
// writes it in one of two forms: AAC in an MPEG-4 audio container (FFmpeg's AAC encoder,
// avenc_aac, then the MPEG-4 muxer; 44,100 Hz stereo, the default), or uncompressed 16-bit
// big-endian samples in AIFF (GStreamer's AIFF muxer, which takes PCM only).
//
// The steps follow a recorder's set-up: `createFile` makes (or empties) the file and keeps it
// open; `configureSource` builds the capture for a source and may be called again for a later
// recording into another file; `start` runs it; `stop` finishes the file (the container's index
// is written) and closes it; `closeFile` closes it without finishing.
//
// Capture and encoding run on GStreamer's streaming threads. A failure while running (the source
// or the server going away, a write that fails) is handed to the main thread's run loop and
// reported there, once, through the failure handler; nothing is reported after `stop` or
// `closeFile`.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"

#include <functional>
#include <memory>
#include <string>

namespace plat {

inline constexpr const char* AudioSourceRecordingErrorDomain = "AudioSourceRecordingErrorDomain";

class AudioSourceRecording : public Object {
    QUOR_OBJECT(AudioSourceRecording, Object)
public:
    static constexpr int SampleRate = 44100;
    static constexpr int Channels = 2;

    // What the file holds. Rate and channels apply to both forms; the sample size of AIFF is 16
    // bits.
    struct FileFormat {
        enum Container { MPEG4AAC, AIFF16 } container = MPEG4AAC;
        int sampleRate = SampleRate;
        int channels = Channels;
    };

    // The file at `path` made empty and open for the recording; its folder must exist. Null with
    // `error` filled (POSIX domain, the errno value) otherwise.
    static Ref<AudioSourceRecording> createFile(const std::string& path, Error* error);

    const std::string& path() const { return path_; }
    bool isFileOpen() const;
    // Closes the file, stopping a capture that runs; what was written stays on disk.
    void closeFile();

    // The form of the file; it applies to the next `configureSource`. A rate or channel count
    // that is not positive takes the default.
    void setFileFormat(const FileFormat& format);
    const FileFormat& fileFormat() const { return format_; }

    // Builds the capture of the sound server's source `sourceName` into the open file. A capture
    // built before is replaced.
    bool configureSource(const std::string& sourceName, Error* error);
    // Starts the capture and waits until it runs or fails.
    bool start(Error* error);
    bool isRunning() const;
    // Ends the capture, writes the container's index and closes the file.
    void stop();

    // Called on the main thread when the running capture fails.
    void setFailureHandler(std::function<void(const Error&)> handler);

protected:
    AudioSourceRecording(std::string path, int fd);
    ~AudioSourceRecording() override;

private:
    struct Pipeline;
    void teardownPipeline();
    void reportFailure(Error error);

    std::string path_;
    int fd_ = -1;
    FileFormat format_;
    std::unique_ptr<Pipeline> pipeline_;
    std::function<void(const Error&)> failureHandler_;
};

} // namespace plat
