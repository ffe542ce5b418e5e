/*
 * Records a device's input side, or a sink's monitor, into a file. The factories refuse a device
 * that cannot record; a start then creates the file, sets up the capture and runs it, telling the
 * delegate before and after. Stop, cancel and a failing capture all end in `finishRecording`,
 * which keeps or deletes the file. `audioFile_` exists from the creation of the file to its
 * closing, while `isRecording_` is true only after a successful start.
 */
#include "deckcore/audio/KXAudioRecorder.h"

#include "platform/audio/AudioSourceRecording.h"
#include "platform/runtime/Format.h"

#include <filesystem>

using plat::AudioHardware;

QUOR_DEFINE_CLASS(KXAudioRecorder, "KXAudioRecorder")

namespace {

// A device that went keeps its last description; it records nothing.
bool hasInputStreams(plat::AudioDeviceID device)
{
    bool alive = false;
    if (!device || AudioHardware::isAlive(device, alive) != plat::AudioHardwareNoError || !alive) return false;
    std::vector<plat::AudioStreamConfiguration> streams;
    return AudioHardware::streamConfiguration(device, true, streams) == plat::AudioHardwareNoError && !streams.empty();
}

} // namespace

// Answers null instead of a recorder that could never record, so callers have to test the result.
plat::Ref<KXAudioRecorder> KXAudioRecorder::initWithAudioDeviceID(plat::AudioDeviceID device)
{
    if (!hasInputStreams(device)) return nullptr;
    return plat::adopt(new KXAudioRecorder(device));
}

plat::Ref<KXAudioRecorder> KXAudioRecorder::initWithAudioDeviceUID(const std::string& uid)
{
    plat::AudioDeviceID device = 0;
    if (uid.empty() || AudioHardware::deviceForUID(uid, device) != plat::AudioHardwareNoError) return nullptr;
    return initWithAudioDeviceID(device);
}

KXAudioRecorder::~KXAudioRecorder()
{
    // A recording still running ends with its recorder, without messages; its file stays.
    closeAudioFile();
}

// The capture is opened by the server's name, not the readable one: a sink named "out" gives
// "out.monitor", a source named "mic" stays "mic". Empty means that the device could not be asked.
std::string KXAudioRecorder::captureSourceName() const
{
    std::string name;
    if (AudioHardware::serverName(audioDeviceID_, name) != plat::AudioHardwareNoError) return {};
    bool sink = false;
    if (AudioHardware::isSink(audioDeviceID_, sink) != plat::AudioHardwareNoError) return {};
    // A sink's input side is its monitor.
    return sink ? name + ".monitor" : name;
}

void KXAudioRecorder::closeAudioFile()
{
    if (audioFile_) audioFile_->closeFile();
    audioFile_ = nullptr;
}

// Any file still open is closed first. The folder must exist already, as none is created:
// "/tmp/a.wav" passes if "/tmp" is a directory, while "/tmp/" has no file name and is refused.
bool KXAudioRecorder::configureOutputFileWithURL(KXURL* url)
{
    closeAudioFile();
    if (!url || !url->isFileURL()) return false;
    const std::filesystem::path path = url->path();
    std::error_code error;
    if (path.filename().empty() || !std::filesystem::is_directory(path.parent_path(), error)) return false;
    plat::Error failure;
    audioFile_ = plat::AudioSourceRecording::createFile(path.string(), &failure);
    if (!audioFile_) {
        plat::log("The recording file " + path.string() + " could not be made: " + failure.description());
        return false;
    }
    // The capture converts from the device's own format; a device that answers none is gone.
    plat::AudioStreamBasicDescription format;
    if (AudioHardware::streamFormat(audioDeviceID_, true, format) != plat::AudioHardwareNoError
        || format.mSampleRate <= 0 || format.mChannelsPerFrame == 0) {
        closeAudioFile();
        return false;
    }
    return true;
}

// Needs the file made by `configureOutputFileWithURL`; on failure the caller closes it.
bool KXAudioRecorder::configureAU()
{
    if (!audioFile_) return false;
    const std::string source = captureSourceName();
    plat::Error failure;
    audioFile_->setFileFormat(fileFormat_);
    if (source.empty() || !audioFile_->configureSource(source, &failure)) {
        if (!source.empty()) plat::log("The capture of " + source + " could not be set up: " + failure.description());
        return false;
    }
    // A failing block ends the recording here, on the main thread, as a cancel does.
    plat::WeakRef<KXAudioRecorder> weak(this);
    // The recorder holds the file and the file holds this handler, so a strong reference here
    // would keep both alive for good. A failure reported after the recording has ended is ignored.
    audioFile_->setFailureHandler([weak](const plat::Error& error) {
        plat::Ref<KXAudioRecorder> recorder = weak.lock();
        if (!recorder || !recorder->isRecording_) return;
        plat::log("The recording of " + (recorder->outputFileURL_ ? recorder->outputFileURL_->path() : std::string())
            + " failed: " + error.description());
        recorder->finishRecording(true);
    });
    return true;
}

bool KXAudioRecorder::startRecordingToFileAtURL(KXURL* url)
{
    if (!url || !audioDeviceID_ || isRecording_) return false;
    // The delegate is called below and could drop the last outside reference to the URL.
    plat::Ref<KXURL> keep(url);
    // Sent before anything is tried: a start that fails afterwards answers false and sends no
    // further message.
    if (delegate_) delegate_->audioRecorderWillStartRecordingToFileAtURL(this, url);
    outputFileURL_ = plat::make<KXURL>(url->absoluteString());

    if (!configureOutputFileWithURL(url)) return false;
    // A start that fails leaves no file open: what was made stays on disk, closed.
    if (!configureAU()) {
        closeAudioFile();
        return false;
    }
    plat::Error failure;
    if (!audioFile_->start(&failure)) {
        plat::log("The recording of " + url->path() + " could not start: " + failure.description());
        closeAudioFile();
        return false;
    }
    isRecording_ = true;
    if (delegate_) delegate_->audioRecorderDidStartRecordingToFileAtURL(this, url);
    return true;
}

// The shared ending. It holds a reference to itself because a delegate may release the recorder
// during either message. Both messages carry a null error, also when a failed capture brought it
// here.
void KXAudioRecorder::finishRecording(bool removeFile)
{
    plat::Ref<KXAudioRecorder> keep(this);
    // Taken now, as a new start would replace `outputFileURL_`.
    plat::Ref<KXURL> url = outputFileURL_;
    if (delegate_) delegate_->audioRecorderWillFinishRecordingToFileAtURLDueToError(this, url.get(), nullptr);
    if (audioFile_) {
        // A file about to be deleted needs no finishing.
        if (removeFile)
            audioFile_->closeFile();
        else
            audioFile_->stop();
    }
    audioFile_ = nullptr;
    // Cleared before the second message, so the delegate already sees the recorder as idle.
    isRecording_ = false;
    if (delegate_) delegate_->audioRecorderDidFinishRecordingToFileAtURLDueToError(this, url.get(), nullptr);
    if (removeFile && url) {
        // With an error code the removal does not throw, and a file already gone is no failure.
        std::error_code error;
        std::filesystem::remove(url->path(), error);
    }
}

void KXAudioRecorder::stopRecording()
{
    if (isRecording_) finishRecording(false);
}

// Ends as `stopRecording` does but deletes the file; without a running recording both do nothing.
void KXAudioRecorder::cancelRecording()
{
    if (isRecording_) finishRecording(true);
}
