// The auto-record action: records the default sound input for a set number of seconds (or until
// stopped) and saves the recording as an AIFF file beside the stack file, named after the action's
// record name. While it records, the player shows the microphone cursor, and a click in the player
// or the cancel key ends the recording (the context stops the current auto-record action; the
// click that did so starts nothing).
//
// The recording is made by the simple recorder (KXAudioRecorder) into a file of the process's own
// temporary folder: 16-bit PCM AIFF, 44,100 Hz, mono. When it ends, the action finishes, and on
// the next turn of the run loop the file is moved beside the stack: an existing file of that name
// is replaced only when the user says so (it goes to the Trash), and a move that fails is told.
// A stack never saved asks first whether to record at all, and keeps its recording only in the
// temporary folder.
//
// Stored keys, after the base's: "recordTime" (seconds; 0 or less records until stopped),
// "sensitivityLevel" (kept and edited, not used by the recording), "recordName". No exchange
// element, no web form. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/audio/KXAudioRecorder.h"

#include <string>

class KXActionExecutionContext;
namespace plat {
class Timer;
}

class KXRecordNameAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXSensitivityLevelAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXRecordTimeAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAutoRecordActionAttributes : public virtual KXRecordNameAttribute,
                                     public virtual KXSensitivityLevelAttribute,
                                     public virtual KXRecordTimeAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXAutoRecordAction : public KXNBAAction, public KXAutoRecordActionAttributes, public KXAudioRecorderDelegate {
    QUOR_OBJECT(KXAutoRecordAction, KXNBAAction)
public:
    static constexpr double DefaultRecordTime = 10.0;

    // Records 10 seconds into a file named after the localized "sound".
    KXAutoRecordAction();

    // MARK: Attributes (undoable, announced; nothing when unchanged)
    const std::string& recordName() const { return recordName_; }
    void setRecordName(std::string name);
    int32_t sensitivityLevel() const { return sensitivityLevel_; }
    void setSensitivityLevel(int32_t level);
    double recordTime() const { return recordTime_; }
    void setRecordTime(double seconds);

    // The name the recording is saved under: the record name with every "/" turned into ":",
    // and ".aiff" appended unless the name ends so already (in any letter case).
    static std::string soundFileNameForRecordName(const std::string& name);

    // MARK: Running
    // Always, except that a recording may not be stopped by a running slideshow.
    bool canBeStopped() const override;
    void startInContext(KXActionExecutionContext* context) override;
    // Ends the recording (and the run) as its time would.
    void stop(plat::Object* sender) override;
    bool isRecording() const { return recorder_ && recorder_->isRecording(); }
    // The recorder of the run, made on first use (null when there is no input to record from).
    KXAudioRecorder* audioRecorder();
    // Where the run's recorder writes (empty before it is made).
    const std::string& temporaryPath() const { return temporaryPath_; }

    void audioRecorderDidFinishRecordingToFileAtURLDueToError(
        KXAudioRecorder* recorder, KXURL* url, const plat::Value* error) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXAutoRecordAction() override;

private:
    friend struct KXAutoRecordActionStoring;

    void continueInContext(KXActionExecutionContext* context);
    void stopRecordingAction();
    // What ends every run: the recorder stopped and let go, the context's flags cleared, the
    // finish posted.
    void finishRun();
    void stopRecorder();
    void cancelScheduledEnd();
    static void saveAudioFile(const std::string& destination, const std::string& recording);
    void announce(uint32_t change, const plat::Protocol& attribute);
    void registerUndo(const char* name, std::function<void()> undo);

    double recordTime_ = DefaultRecordTime;
    int32_t sensitivityLevel_ = 1;
    std::string recordName_;

    plat::Ref<KXActionExecutionContext> context_;
    plat::Ref<KXAudioRecorder> recorder_;
    std::string temporaryPath_;
    plat::Ref<plat::Timer> endTimer_;
    // The unsaved-stack question is up; a stop meanwhile ends the run, and the answer that
    // follows records nothing.
    bool asking_ = false;
    // The action itself stops the recorder (an end the recorder reports otherwise is a failure).
    bool stoppingRecorder_ = false;
};
