/*
 * Records sound as a step of a run and saves it beside the stack's document. A start may first ask
 * about an unsaved stack; continueInContext then marks the context as recording, starts the
 * recorder on a temporary file and sets a timer if the time is limited. The timer or a stop leads
 * to stopRecordingAction, which ends the recorder, schedules the saving with copies of the paths
 * and lets finishRun clear the state of the run. The recorder, the temporary path and the context
 * belong to one run, while name, sensitivity and time are stored attributes edited with undo.
 */
#include "deckcore/library/KXAutoRecordAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/audio/NSString+VLMAudioFoundationEXUniqueFilename.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFINE_PROTOCOL(KXRecordNameAttribute, "KXRecordNameAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSensitivityLevelAttribute, "KXSensitivityLevelAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXRecordTimeAttribute, "KXRecordTimeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXAutoRecordActionAttributes, "KXAutoRecordActionAttributes", &KXRecordNameAttribute::protocol(),
    &KXSensitivityLevelAttribute::protocol(), &KXRecordTimeAttribute::protocol())

namespace {

// What the recordings are: 16-bit PCM AIFF, 44,100 Hz, mono.
plat::AudioSourceRecording::FileFormat recordingFormat()
{
    plat::AudioSourceRecording::FileFormat format;
    format.container = plat::AudioSourceRecording::FileFormat::AIFF16;
    format.sampleRate = 44100;
    format.channels = 1;
    return format;
}

// The extension of a file name: what follows its last "." (none for a name that only starts
// with one).
std::string pathExtension(const std::string& name)
{
    // "take.aiff" gives "aiff", "take." gives an empty text, and ".aiff" gives none because its
    // dot is the first character.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string lastComponent(const std::string& path)
{
    // Trailing slashes are cut first so that "/a/b/" gives "b" and not an empty text. The path "/"
    // itself has no last component and gives an empty one.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string folderOf(const std::string& path)
{
    // The path is taken as given, without cutting trailing slashes: "/a/b" gives "/a", "/b" gives
    // "/" and a bare "b" gives ".", so a slash and a name can be appended to the result.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether this user may write the file by its permission bits (the superuser too, as the read
// and write text action judges a locked file).
bool isWritable(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0) return ::access(path.c_str(), W_OK) == 0;
    // Just one permission class counts, as in the Unix rules: an owner without the owner's write
    // bit is refused even when the group may write.
    mode_t bit = S_IWOTH;
    if (info.st_uid == ::geteuid())
        bit = S_IWUSR;
    else if (info.st_gid == ::getegid())
        bit = S_IWGRP;
    // Both tests are needed. access succeeds for the superuser on a file without write bits, and
    // the bits alone miss other obstacles such as a read-only file system.
    return (info.st_mode & bit) && ::access(path.c_str(), W_OK) == 0;
}

// Expands "~" and "~/x" with HOME. "~name/x" is returned unchanged, and so is the path when HOME
// is unset or empty.
std::string expandingTilde(const std::string& path)
{
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + path.substr(1) : path;
}

// Moves the recording to its place without ever replacing what stands there: a rename within
// one file system, else a copy (which neither replaces nor writes through a link) and the
// removal of the original.
bool moveRecording(const std::string& from, const std::string& to, plat::Error* error)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // errno is saved at once, since the calls that build the message could overwrite it.
    const int code = errno;
    // EXDEV means that the two paths lie on different file systems, where a rename cannot work.
    // Other codes, such as EEXIST for an occupied destination, end the move here.
    if (code != EXDEV) {
        if (error) *error = plat::Error(plat::POSIXErrorDomain, code, to + ": " + std::strerror(code));
        return false;
    }
    // The original is removed just after a successful copy, so a failure on the way leaves the
    // recording where it was.
    if (!copyFileWithResForkToPath(from, to, error)) return false;
    ::unlink(from.c_str());
    return true;
}

void cantSaveAlert(const std::string& destination)
{
    auto alert = plat::make<KXAlert>();
    alert->setMessageText(plat::format(KXAlertsText("KXCantSaveRecordedFileMessage"),
        { quorStringByReplacingColonsWithSlashes(lastComponent(destination)) }));
    alert->setInformativeText(KXAlertsText("KXCantSaveRecordedFileDescription"));
    alert->addButtonWithTitle(KXAlertsText("OK"));
    alert->runModal();
}

// MARK: Stored values

// A stored record time as a file may hold it: a finite number, or a text of one.
std::optional<double> recordTimeFrom(const plat::Value& value)
{
    // Infinities and NaN are turned away here, but zero and negative numbers pass;
    // continueInContext treats those as no time limit.
    if ((value.isNumber() || value.isString()) && std::isfinite(value.asDouble())) return value.asDouble();
    plat::logFormat(
        "An auto-record action's recordTime is no finite number of seconds (%s): left out.", { value.kindName() });
    return std::nullopt;
}

std::optional<int32_t> sensitivityFrom(const plat::Value& value)
{
    if (value.isNumber() || value.isString()) {
        const double level = value.asDouble();
        // The bounds are tested before the cast because converting a double outside the range of
        // int32_t is undefined. NaN fails both comparisons and ends up in the log; a fraction is
        // cut, so 2.9 becomes 2.
        if (level >= std::numeric_limits<int32_t>::min() && level <= std::numeric_limits<int32_t>::max())
            return int32_t(level);
    }
    plat::logFormat("An auto-record action's sensitivityLevel is no level (%s): left out.", { value.kindName() });
    return std::nullopt;
}

} // namespace

struct KXAutoRecordActionStoring {
    // The setters write the fields directly, without undo or notification. A value of the wrong
    // kind leaves the field as it was, so the action keeps a usable default instead of failing to
    // load.
    static void configure(plat::Class& c)
    {
        using A = KXAutoRecordAction;
        c.adopt(KXAutoRecordActionAttributes::protocol());
        c.key<A>(
            "recordTime", [](const A& a) { return plat::Value(a.recordTime_); },
            [](A& a, const plat::Value& value) {
                if (std::optional<double> seconds = recordTimeFrom(value)) a.recordTime_ = *seconds;
            });
        c.key<A>(
            "sensitivityLevel", [](const A& a) { return plat::Value(int64_t(a.sensitivityLevel_)); },
            [](A& a, const plat::Value& value) {
                if (std::optional<int32_t> level = sensitivityFrom(value)) a.sensitivityLevel_ = *level;
            });
        c.key<A>(
            "recordName", [](const A& a) { return plat::Value(a.recordName_); },
            [](A& a, const plat::Value& value) {
                if (value.isString())
                    a.recordName_ = value.asString();
                else
                    plat::logFormat(
                        "An auto-record action's recordName is a %s, not a text: left out.", { value.kindName() });
            });
    }
};

QUOR_DEFINE_CLASS(KXAutoRecordAction, "KXAutoRecordAction", &KXAutoRecordActionStoring::configure)

KXAutoRecordAction::KXAutoRecordAction()
    : recordName_(plat::Bundle::mainBundle()->localizedStringForKey("sound"))
{
}

// The delegate is cleared before the recorder is stopped, because a finish callback caused by the
// stop would otherwise reach an action that is being destroyed.
KXAutoRecordAction::~KXAutoRecordAction()
{
    if (endTimer_) endTimer_->invalidate();
    if (recorder_) {
        recorder_->setDelegate(nullptr);
        recorder_->stopRecording();
    }
}

// MARK: Attributes

void KXAutoRecordAction::announce(uint32_t change, const plat::Protocol& attribute)
{
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
        change, &attribute, this);
}

void KXAutoRecordAction::registerUndo(const char* name, std::function<void()> undo)
{
    plat::UndoManager* manager = undoManager();
    // Without an undo manager the edit still goes ahead in the calling setter; it just cannot be
    // undone.
    if (!manager) return;
    manager->registerUndo(this, std::move(undo));
    manager->setActionName(KXLocalizedUndoActionName(name));
}

void KXAutoRecordAction::setRecordName(std::string name)
{
    if (name == recordName_) return;
    plat::Ref<KXAutoRecordAction> keep(this);
    // The old name is captured before the field changes. The undo runs the setter again, which
    // registers the opposite step and so provides redo, and the reference in the closure keeps the
    // action alive until then.
    registerUndo("Set Sound Name", [keep, old = recordName_] { keep->setRecordName(old); });
    announce(KXAttributeWillChange, KXRecordNameAttribute::protocol());
    recordName_ = std::move(name);
    announce(KXAttributeDidChange, KXRecordNameAttribute::protocol());
}

void KXAutoRecordAction::setSensitivityLevel(int32_t level)
{
    if (level == sensitivityLevel_) return;
    plat::Ref<KXAutoRecordAction> keep(this);
    registerUndo("Set Sensitivity", [keep, old = sensitivityLevel_] { keep->setSensitivityLevel(old); });
    announce(KXAttributeWillChange, KXSensitivityLevelAttribute::protocol());
    sensitivityLevel_ = level;
    announce(KXAttributeDidChange, KXSensitivityLevelAttribute::protocol());
}

// Zero, negative and infinite times are accepted and mean a recording without a scheduled end. A
// change made during a recording does not move its timer, which was set from the old value.
void KXAutoRecordAction::setRecordTime(double seconds)
{
    // A time that is no number would never compare equal and could not be stored.
    if (seconds == recordTime_ || std::isnan(seconds)) return;
    plat::Ref<KXAutoRecordAction> keep(this);
    registerUndo("Set Seconds to Record", [keep, old = recordTime_] { keep->setRecordTime(old); });
    announce(KXAttributeWillChange, KXRecordTimeAttribute::protocol());
    recordTime_ = seconds;
    announce(KXAttributeDidChange, KXRecordTimeAttribute::protocol());
}

std::string KXAutoRecordAction::soundFileNameForRecordName(const std::string& name)
{
    // Slashes are replaced so that the name cannot lead into another folder: "a/b" becomes
    // "a:b.aiff". The extension is compared without regard to case, so "Take.AIFF" stays as it is,
    // while "take.wav" becomes "take.wav.aiff".
    std::string fileName = quorStringByReplacingSlashesWithColons(name);
    if (strcasecmp(pathExtension(fileName).c_str(), "aiff") != 0) fileName += ".aiff";
    return fileName;
}

// MARK: Running

bool KXAutoRecordAction::canBeStopped() const { return !(context_ && context_->isSlideshow() && isRecording()); }

void KXAutoRecordAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXAutoRecordAction> keep(this);
    // The click that has just ended a recording does not start another one.
    if (!context || context->shouldIgnoreRecording()) {
        notifyDidFinish();
        return;
    }
    if (!context->documentURL().empty()) {
        continueInContext(context);
        return;
    }
    // A stack never saved has no folder to keep the recording in: ask first.
    auto alert = plat::make<KXAlert>();
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    alert->setMessageText(KXAlertsText("KXAutoRecordUnsavedDocumentMessageText"));
    alert->setInformativeText(KXAlertsText("KXAutoRecordUnsavedDocumentInformativeText"));
    alert->addButtonWithTitle(KXAlertsText("Continue"));
    alert->addButtonWithTitle(KXAlertsText("Cancel"));
    // Marks the question as open, and is set before the alert is shown because the answer handler
    // tests it. The handler and stop both clear it, so the run is ended or continued by whichever
    // comes first.
    asking_ = true;
    // The closure holds the action and the context, as the answer may come after this method has
    // returned.
    context->displayAlert(alert.get(), [keep, context = plat::Ref<KXActionExecutionContext>(context)](int returnCode) {
        // A stop while the question was up has ended the run already.
        if (!keep->asking_) return;
        keep->asking_ = false;
        if (returnCode == KXAlert::FirstButtonReturn)
            keep->continueInContext(context.get());
        else
            keep->notifyDidFinish();
    });
}

// Creates the recorder and its temporary path on first use and returns the same one until
// finishRun releases it. The action is its delegate, so finishRun and the destructor detach it
// before letting go.
KXAudioRecorder* KXAutoRecordAction::audioRecorder()
{
    if (recorder_) return recorder_.get();
    plat::AudioDeviceID input = 0;
    // The tests run in order: the device query must succeed and give a nonzero device before a
    // recorder is made from it. If that fails, recorder_ stays null and a later call tries again.
    if (plat::AudioHardware::defaultInputDevice(input) != plat::AudioHardwareNoError || !input
        || !(recorder_ = KXAudioRecorder::initWithAudioDeviceID(input))) {
        plat::log("The auto-record action finds no sound input to record from.");
        return nullptr;
    }
    recorder_->setFileFormat(recordingFormat());
    recorder_->setDelegate(this);
    // A file of the process's own folder, so that nobody else's file stands in its way; a name
    // taken by a recording not saved yet gets a number.
    const std::optional<std::string> folder = KXTemporaryFilesManager::tempFolderPath();
    // Without a temporary folder the path is empty while the recorder exists. continueInContext
    // tests both and then does not start it.
    temporaryPath_ = folder ? audioCreateUniqueFilenameExtension(
                         *folder + "/" + quorStringByReplacingSlashesWithColons(recordName_), "aiff")
                            : std::string();
    return recorder_.get();
}

void KXAutoRecordAction::continueInContext(KXActionExecutionContext* context)
{
    // A second start during a recording is ignored, so the running file and its timer are not
    // disturbed.
    if (isRecording()) return;
    plat::Ref<KXAutoRecordAction> keep(this);
    context_ = context;
    // The context is told before the recorder is tried. A recorder that is missing or does not
    // start does not end the run: it goes on to its time or its stop, and the saving then reports
    // the failure.
    context->setIsRecording(true);
    context->setCurrentAutoRecordAction(this);

    if (KXAudioRecorder* recorder = audioRecorder(); recorder && !temporaryPath_.empty()) {
        auto url = KXURL::fileURLWithPath(temporaryPath_);
        if (!recorder->startRecordingToFileAtURL(url.get())) {
            plat::log("The auto-record action could not start recording into " + temporaryPath_ + ".");
            // Nothing recorded: nothing to save either.
            ::unlink(temporaryPath_.c_str());
        }
    }

    // Clears a timer left from before, so that an old end cannot cut this recording short.
    cancelScheduledEnd();
    // An endless time records until stopped, as 0 does.
    if (recordTime_ > 0 && std::isfinite(recordTime_)) {
        // The timer holds a weak reference, so a pending end does not keep the action alive; if
        // the action is gone by then, the callback does nothing. With a time of 5 the recording
        // ends after 5 seconds.
        plat::WeakRef<KXAutoRecordAction> weak(this);
        endTimer_ = plat::Timer::scheduledTimer(recordTime_, false, [weak](plat::Timer*) {
            if (plat::Ref<KXAutoRecordAction> action = weak.lock()) action->stopRecordingAction();
        });
    }
}

void KXAutoRecordAction::stop(plat::Object*)
{
    plat::Ref<KXAutoRecordAction> keep(this);
    // With the question still open nothing has been recorded, so the run ends without any saving.
    // Clearing the flag first makes a later answer to the alert harmless.
    if (asking_) {
        asking_ = false;
        notifyDidFinish();
        return;
    }
    stopRecordingAction();
}

// The flag is up just during the call to stopRecording, so the delegate method can tell an end
// asked for here from a failure. Without it a normal stop would show the disk space alert.
void KXAutoRecordAction::stopRecorder()
{
    if (!isRecording()) return;
    stoppingRecorder_ = true;
    recorder_->stopRecording();
    stoppingRecorder_ = false;
}

void KXAutoRecordAction::cancelScheduledEnd()
{
    // Calling this with no timer set is fine, so the paths that start and end a recording need not
    // check.
    if (endTimer_) endTimer_->invalidate();
    endTimer_ = nullptr;
}

// The order matters: the recorder stops first so that its file is finished, the paths are copied
// while context_ and temporaryPath_ still hold them, and finishRun, which clears both, comes last.
void KXAutoRecordAction::stopRecordingAction()
{
    plat::Ref<KXAutoRecordAction> keep(this);
    stopRecorder();
    if (context_) context_->setIsRecording(false);
    cancelScheduledEnd();
    const std::string stackPath = context_ ? context_->documentAuxillaryPath() : std::string();
    // An empty path means that there is no folder to save into, so no saving is scheduled and the
    // run just ends. With the stack at "/decks/talk" and the name "sound", the file goes to
    // "/decks/sound.aiff".
    if (!stackPath.empty()) {
        const std::string destination = folderOf(stackPath) + "/" + soundFileNameForRecordName(recordName_);
        // The recorder goes with the finish; what the saving needs is its file.
        plat::Timer::scheduledTimer(0, false,
            [destination, recording = temporaryPath_](plat::Timer*) { saveAudioFile(destination, recording); });
    }
    finishRun();
}

// Ends the run and returns the action to its idle state; the next run makes a new recorder and a
// new temporary file. The stop inside does nothing when stopRecordingAction has already stopped
// the recorder.
void KXAutoRecordAction::finishRun()
{
    plat::Ref<KXAutoRecordAction> keep(this);
    stopRecorder();
    if (recorder_) recorder_->setDelegate(nullptr);
    recorder_ = nullptr;
    temporaryPath_.clear();
    // The context moves into a local, so the action has let go of it before the calls below, while
    // the object stays alive until they are done.
    plat::Ref<KXActionExecutionContext> context = std::move(context_);
    if (context) {
        context->setIsRecording(false);
        // Clears the entry just when it still names this action, so another action that has
        // registered itself since is not pushed out.
        if (context->currentAutoRecordAction() == this) context->setCurrentAutoRecordAction(nullptr);
    }
    // Comes after the cleanup, so that a listener that starts the action again finds no leftovers
    // of this run.
    notifyDidFinish();
}

// Works from the two paths alone and needs no action, since it runs after the run has finished. An
// existing file goes to the Trash after a confirmation, and then the recording is moved into
// place.
void KXAutoRecordAction::saveAudioFile(const std::string& destination, const std::string& recording)
{
    const std::string path = expandingTilde(destination);
    struct stat existing { };
    // lstat looks at the entry itself, so a symbolic link whose target is missing also counts as
    // something in the way.
    if (::lstat(path.c_str(), &existing) == 0) {
        // The write permission changes just the wording of the question. If the user agrees, a
        // locked file is moved to the Trash in the same way.
        const bool writable = isWritable(path);
        const std::string displayName = quorStringByReplacingColonsWithSlashes(lastComponent(path));
        const std::string folderName = lastComponent(folderOf(path));
        auto alert = plat::make<KXAlert>();
        alert->setMessageText(
            plat::format(KXAlertsText(writable ? "Are you sure you want to replace the sound file \"%@\"?"
                                               : "KXReplaceReadOnlyFileTitle"),
                { displayName }));
        alert->setInformativeText(
            plat::format(KXAlertsText(writable ? "This file already exists in the location \"%@\"."
                                               : "KXReplaceReadOnlyFileMessage"),
                { folderName }));
        alert->addButtonWithTitle(KXAlertsText("Replace"));
        alert->addButtonWithTitle(KXAlertsText("Cancel"));
        if (alert->runModal() != KXAlert::FirstButtonReturn) {
            // The file that stands there stays; the new recording is dropped.
            if (!recording.empty()) ::unlink(recording.c_str());
            return;
        }
        // A failed move to the Trash is logged and not final here: moveRecording refuses to
        // replace what is still there, and the user then gets the alert from that failure.
        plat::Error error;
        if (!moveFileToUserTrashCreateUniqueFileInTrash(path, false, &error))
            plat::log("The sound file " + path + " could not be moved to the Trash: " + error.description());
    }
    plat::Error error;
    // The empty path is tested first, so no move is tried without a recording; in that case error
    // is unset, and the log line uses its own text instead.
    if (recording.empty() || !moveRecording(recording, path, &error)) {
        plat::log("The recorded sound could not be saved as " + path
            + (recording.empty() ? std::string(": nothing was recorded.") : ": " + error.description()));
        cantSaveAlert(path);
    }
}

// A recording the action did not stop has failed (the input or the file went): the user hears
// of it, and the run goes on to its time or its stop.
void KXAutoRecordAction::audioRecorderDidFinishRecordingToFileAtURLDueToError(
    KXAudioRecorder* recorder, KXURL*, const plat::Value*)
{
    // Ends caused by stopRecorder are ignored, and so are calls from a recorder that is not the
    // present one, such as one already released by finishRun.
    if (stoppingRecorder_ || recorder != recorder_.get()) return;
    // The modal alert can let other events run, a stop among them, so the reference keeps the
    // action alive until the alert is closed.
    plat::Ref<KXAutoRecordAction> keep(this);
    auto alert = plat::make<KXAlert>();
    alert->setAlertStyle(KXAlert::CriticalStyle);
    alert->setMessageText(KXAlertsText("Not enough disk space to save sound being recorded"));
    alert->setInformativeText(KXAlertsText("Free some disk space and try recording again."));
    alert->addButtonWithTitle(KXAlertsText("OK"));
    alert->runModal();
}

// MARK: Storing

std::vector<std::string> KXAutoRecordAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // The base's keys come first and these three are appended. The texts must match the names
    // registered in configure, where their getters and setters are found.
    extraAppendKeys(keys, { "recordTime", "sensitivityLevel", "recordName" });
    return keys;
}
