// Recording the default audio input into a sound file. Made with a path (a unique name is taken
// when a file is already there: "take.aiff", then "take 1.aiff"...) and an optional output
// format ('ima4': IMA 4:1 at the device's rate and channels, in AIFF-C; none: 16-bit stereo at
// 44,100 Hz in AIFF), it runs the device from the start (levels are measured before recording)
// and is driven with start, pause, resume and stop on the controlling thread. Recording errors
// reach the delegate on the thread where they happen; nothing here raises.
//
// The file at `filename` is removed with the recorder: a caller that keeps the recording moves
// it away first (`writeToFile`). Default file: "AUInputDeviceFile.aiff" in the temporary folder.
#pragma once

#include "platform/audio/AudioFormats.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <memory>
#include <string>

class AUInputDeviceFile;
class AIPrivateAudioData;

// The recorder's delegate (not retained).
class AUInputDeviceFileDelegate {
public:
    virtual ~AUInputDeviceFileDelegate() = default;
    // A recording error with its status; YES when handled and recording may go on.
    virtual bool handleDeviceFileRecordingError(AUInputDeviceFile* file, int32_t error) = 0;
};

class AUInputDeviceFile : public plat::Object {
    QUOR_OBJECT(AUInputDeviceFile, plat::Object)
public:
    // Registers the file output unit component (once per process).
    static void initialize();

    // Null when the engine cannot be made (no device, no file output unit, a failing unit call).
    static plat::Ref<AUInputDeviceFile> make(const std::string& path, plat::OSType outputFormatID = 0);
    // "AUInputDeviceFile.aiff" in the temporary folder, no output format.
    static plat::Ref<AUInputDeviceFile> make();

    void start();
    void stop();
    void pause();
    void resume();
    bool isPaused() const;
    bool isRunning() const;
    uint32_t channelCount() const;
    float signalVolumeForChannel(uint32_t channel) const;
    // Whether the file holds anything.
    bool hasData() const;
    // Leaves an empty file at `filename`; false when that fails.
    bool createEmptyFile();
    // Moves the recording to `path` (a path that exists is refused; the flag is not used) and
    // leaves an empty file at `filename` again; false when the move fails.
    bool writeToFile(const std::string& path, bool atomically);
    void invalidate();

    const std::string& filename() const { return filename_; }
    void setFilename(const std::string& filename) { filename_ = filename; }
    AUInputDeviceFileDelegate* delegate() const { return delegate_; }
    void setDelegate(AUInputDeviceFileDelegate* delegate) { delegate_ = delegate; }

    AUInputDeviceFile();
    // For tests: the frames queued between the device and the file.
    uint32_t queuedFramesForTesting() const;

protected:
    ~AUInputDeviceFile() override;

private:
    bool initWithFilename(const std::string& path, plat::OSType outputFormatID);

    std::string filename_;
    std::unique_ptr<AIPrivateAudioData> privateAudioData_;
    AUInputDeviceFileDelegate* delegate_ = nullptr;
};

// The stack's recorder class: the same recorder under the name the core's actions make.
class KXInputDeviceFile : public AUInputDeviceFile {
    QUOR_OBJECT(KXInputDeviceFile, AUInputDeviceFile)
public:
    KXInputDeviceFile() = default;

protected:
    ~KXInputDeviceFile() override = default;
};
