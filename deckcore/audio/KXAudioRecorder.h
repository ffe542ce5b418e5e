// Records the sound of one input device into an AAC file in an MPEG-4 audio container (M4A,
// 44,100 Hz, stereo), or, when told so before a start, into another form the capture writes
// (16-bit AIFF at a rate and channel count of its own): the simple sibling of the audio library's
// file recorder, without pause, levels or a writer thread. The capture converts from whatever the
// device delivers.
//
// A sink's device records its monitor (what it plays); a source's device records the source. A
// delegate hears when recording will start and did start, and will finish and did finish. The
// recorder is driven from the main thread; a capture or write that fails while recording ends
// the recording there (as a cancel: the delegate hears that it finished and the file goes), never
// on the capture's own threads.
#pragma once

#include "deckcore/util/system/KXURL.h"
#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioSourceRecording.h"
#include "platform/runtime/Class.h"

#include <string>

class KXAudioRecorder;

// Every message is optional: the defaults do nothing. The error is always null.
class KXAudioRecorderDelegate {
public:
    virtual ~KXAudioRecorderDelegate() = default;
    virtual void audioRecorderWillStartRecordingToFileAtURL(KXAudioRecorder*, KXURL*) { }
    virtual void audioRecorderDidStartRecordingToFileAtURL(KXAudioRecorder*, KXURL*) { }
    virtual void audioRecorderWillFinishRecordingToFileAtURLDueToError(KXAudioRecorder*, KXURL*, const plat::Value*) { }
    virtual void audioRecorderDidFinishRecordingToFileAtURLDueToError(KXAudioRecorder*, KXURL*, const plat::Value*) { }
};

class KXAudioRecorder : public plat::Object {
    QUOR_OBJECT(KXAudioRecorder, plat::Object)
public:
    // A recorder for a device with at least one input stream; null otherwise (a recorder needs a
    // device: there is no plain initialiser).
    static plat::Ref<KXAudioRecorder> initWithAudioDeviceID(plat::AudioDeviceID device);
    // The same for the device of a UID (the server's name of a sink or a source); null when the
    // UID names no device.
    static plat::Ref<KXAudioRecorder> initWithAudioDeviceUID(const std::string& uid);

    // Starts recording into the file of `url`, whose folder must exist. Refused (false, no
    // message) without a URL or while a recording runs.
    bool startRecordingToFileAtURL(KXURL* url);
    void stopRecording();
    // Stops, then deletes the file of the recording.
    void cancelRecording();

    // The form of the files of the next starts (AAC in MPEG-4, 44,100 Hz stereo, unless set).
    void setFileFormat(const plat::AudioSourceRecording::FileFormat& format) { fileFormat_ = format; }
    const plat::AudioSourceRecording::FileFormat& fileFormat() const { return fileFormat_; }

    bool isRecording() const { return isRecording_; }
    KXAudioRecorderDelegate* delegate() const { return delegate_; }
    void setDelegate(KXAudioRecorderDelegate* delegate) { delegate_ = delegate; } // not retained
    plat::AudioDeviceID audioDeviceID() const { return audioDeviceID_; }
    // The open output file (with the capture that writes it) while recording; null otherwise.
    plat::AudioSourceRecording* audioFile() const { return audioFile_.get(); }
    KXURL* outputFileURL() const { return outputFileURL_.get(); }
    double duration() const { return 0; }
    uint64_t fileSize() const { return 0; }

    // Steps of a start.
    bool configureOutputFileWithURL(KXURL* url);
    bool configureAU();

protected:
    explicit KXAudioRecorder(plat::AudioDeviceID device)
        : audioDeviceID_(device)
    {
    }
    ~KXAudioRecorder() override;

private:
    // The sound server's name of what the device records.
    std::string captureSourceName() const;
    void finishRecording(bool removeFile);
    void closeAudioFile();

    plat::AudioDeviceID audioDeviceID_ = 0;
    plat::Ref<plat::AudioSourceRecording> audioFile_;
    plat::Ref<KXURL> outputFileURL_;
    plat::AudioSourceRecording::FileFormat fileFormat_;
    KXAudioRecorderDelegate* delegate_ = nullptr;
    bool isRecording_ = false;
};
