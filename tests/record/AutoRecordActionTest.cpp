// The auto-record action on a sound server of the test's own whose default input is a 1 kHz tone:
// what it records and where it saves it, the click that ends it, the question of a stack never
// saved, an existing file replaced (into a Trash of the test's own) only when the user says so,
// the alerts of a recording that fails or cannot be saved, and its stored form.
//
// GLib reads the data folder (where the Trash lives) once per process: this executable sets it
// before anything asks, so that nothing is ever trashed into the user's own Trash.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/library/KXAutoRecordAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "tests/support/InteractionFixture.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>

namespace fs = std::filesystem;
using interactiontest::InteractionFixture;
using quortest::PulseServer;

namespace {

// What an AIFF file says of itself, and its first channel's samples.
struct AiffFile {
    std::string form; // "AIFF" (uncompressed) or "AIFC"
    // The zeros stand when the file is missing, is no FORM, or has no complete COMM chunk, so a
    // test that expects one channel fails plainly on a bad file.
    int channels = 0;
    uint32_t frames = 0;
    int bits = 0;
    double rate = 0;
    // Filled from 16-bit data alone and scaled by 32768, so the values run from -1.0 to just below
    // 1.0.
    std::vector<float> firstChannel;
};

// Takes the most significant byte first: 00 00 AC 44 gives 44100. At most four bytes fit the
// result, and the caller must have checked that they lie within the buffer.
uint32_t bigEndian(const unsigned char* bytes, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// Walks the file's chunks and keeps what COMM and SSND hold. A file that cannot be opened reads as
// no bytes and gives the default AiffFile; one cut short gives what was read up to the cut.
AiffFile readAiff(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes { std::istreambuf_iterator<char>(in), {} };
    AiffFile file;
    // The size test comes first because both the FORM mark and the form type after it are read
    // from these 12 bytes.
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "FORM") return file;
    file.form.assign(bytes.begin() + 8, bytes.begin() + 12);
    // The condition leaves room for a chunk's id and size, 8 bytes together. The step forward is
    // at the end of the body, since it depends on the size read here.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + at, bytes.begin() + at + 4);
        const size_t size = bigEndian(&bytes[at + 4], 4);
        const unsigned char* body = &bytes[at + 8];
        // A chunk that claims more than the file holds ends the walk, so the reads below stay
        // inside the buffer.
        if (at + 8 + size > bytes.size()) break;
        // The 18 bytes are 2 for channels, 4 for frames, 2 for bits and 10 for the rate.
        if (id == "COMM" && size >= 18) {
            file.channels = int(bigEndian(body, 2));
            file.frames = bigEndian(body + 2, 4);
            file.bits = int(bigEndian(body + 6, 2));
            // An 80-bit extended number: sign and exponent, then a 64-bit mantissa.
            const int exponent = int(bigEndian(body + 8, 2) & 0x7FFF);
            const uint64_t mantissa = uint64_t(bigEndian(body + 10, 4)) << 32 | bigEndian(body + 14, 4);
            // The exponent is biased by 16383 and the mantissa has 63 bits after its leading one.
            // For 44100 the exponent is 16398 and the mantissa is 0xAC44 shifted left by 48, so
            // the power is 16398 - 16383 - 63 = -48, which gives 44100 back.
            file.rate = std::ldexp(double(mantissa), exponent - 16383 - 63);
        } else if (id == "SSND" && size >= 8 && file.channels > 0 && file.bits == 16) {
            // SSND begins with a 4-byte offset and a 4-byte block size, so the samples start at 8
            // plus the offset. COMM must have come earlier in the file, as the channel count sets
            // the stride of the loop below.
            const size_t offset = bigEndian(body, 4);
            for (size_t sample = 8 + offset; sample + 2 <= size; sample += 2 * file.channels)
                file.firstChannel.push_back(float(int16_t(bigEndian(body + sample, 2))) / 32768.0f);
        }
        // Chunks start on even positions: one of 5 bytes takes 8 + 5 + 1 = 14, and without the
        // padding byte the next id would be read one byte off.
        at += 8 + size + (size & 1);
    }
    return file;
}

// Each test gets its own sound server, stack folder, player and scripted alerts, while the data
// folder is shared by the suite. A test starts the action, turns the main loop until the finish
// notification has been counted, then flushes the saving before it looks at files.
class AutoRecord : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder comes first because the variable's value points into it. The variable has to
        // stay set for the whole suite, since the data folder is read once.
        home_ = new testsupport::TemporaryFolder("quor-autorecord-home");
        dataEnv_ = new testsupport::ScopedEnv("XDG_DATA_HOME", (home_->path / "data").c_str());
    }
    static void TearDownTestSuite()
    {
        // The temporary files are cleaned first; then the variable's guard goes before the folder
        // its value names, the reverse of the set-up.
        KXTemporaryFilesManager::clean();
        delete dataEnv_;
        delete home_;
    }

    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so no test replaces a file
        // unless the Trash is the one inside the test's home.
        ASSERT_EQ(quorUserTrashFolder(), (home_->path / "data/Trash").string());
        ASSERT_TRUE(server.running()) << server.log();
        ASSERT_TRUE(server.addSineSource("tone", 1000));
        ASSERT_TRUE(server.setDefaultSource("tone"));
        // This process's picture of the server follows: the default input is the tone.
        ASSERT_TRUE(quortest::runMainWatching([] {
            // Both start at 0, and the check that tone is not 0 keeps two unset ids from passing
            // as a match.
            plat::AudioDeviceID tone = 0, input = 0;
            return plat::AudioHardware::deviceForUID("tone", tone) == plat::AudioHardwareNoError && tone
                && plat::AudioHardware::defaultInputDevice(input) == plat::AudioHardwareNoError && input == tone;
        }));
        // From here on alerts go to the scripted presenter, where tests read and answer them; the
        // earlier presenter is kept for TearDown.
        previousPresenter = KXAlert::setPresenter(&alerts);
        // No stack file is written at this path. Its folder is what counts, as the sound is saved
        // there.
        document()->setFilePath(stackPath());
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const plat::Notification& notification) {
                // The action, or the copy a queue runs.
                if (!plat::objectCast<KXAutoRecordAction>(notification.object())) return;
                ++finishes;
                // Time and file are noted inside the notification itself, because by the time a
                // waiting test looks, the loop may have turned further and the saving may be done.
                finishedAt = plat::Clock::now().sinceReferenceDate;
                savedAtFinish = fs::exists(besideTheStack("sound.aiff"));
            },
            KXQuorActionDidFinishNotification);
    }
    void TearDown() override
    {
        // The observer captures this fixture, so it goes first; the stop below then no longer
        // counts as a finish.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        // Ends a run that a failed assertion may have left recording. Its saving is flushed while
        // the scripted presenter is still in place, so that an alert from it goes there too.
        action->stop(nullptr);
        flushSaving();
        KXAlert::setPresenter(previousPresenter);
    }

    KXDocument* document() const { return player.document(); }
    KXActionExecutionContext* context() const { return player.actionContext(); }
    std::string stackPath() const { return (folder.path / "Talk.stack").string(); }
    std::string besideTheStack(const std::string& name) const { return (folder.path / name).string(); }
    // Runs until the action has finished `count` times.
    bool runUntilFinished(int count)
    {
        // At least, not exactly: two finishes within one turn must not leave the wait hanging.
        // Tests that care compare the exact count afterwards.
        return quortest::runMainWatching([&] { return finishes >= count; });
    }
    // The saving runs on the turn after the finish.
    void flushSaving()
    {
        // A timer without delay, made now, fires on a later turn of the loop, by when the saving
        // queued at the finish has had its turn. Call this after the finish, not before.
        bool flushed = false;
        plat::Timer::scheduledTimer(0, false, [&](plat::Timer*) { flushed = true; });
        quortest::runMainWatching([&] { return flushed; });
    }
    // Lets `seconds` of real time pass on the main loop while the server records.
    static void recordFor(double seconds)
    {
        // The deadline is read from plat::Clock, so this is real time only while no virtual clock
        // is in place, as in the tests that call it.
        const double until = plat::Clock::now().sinceReferenceDate + seconds;
        quortest::runMainWatching([&] { return plat::Clock::now().sinceReferenceDate >= until; });
    }

    // Pointers, so that the folder and the variable come into being in SetUpTestSuite and not
    // during static initialisation, and can be ended in a chosen order.
    static inline testsupport::TemporaryFolder* home_ = nullptr;
    static inline testsupport::ScopedEnv* dataEnv_ = nullptr;
    // One server for each test, since a test may crash it. It is declared before the player and
    // the action, so it is destroyed after them.
    PulseServer server;
    testsupport::TemporaryFolder folder { "quor-autorecord" };
    InteractionFixture player;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    // Tests start this one directly; when it hangs on a button, the player runs a copy, and this
    // object's own state does not show that recording.
    plat::Ref<KXAutoRecordAction> action = plat::make<KXAutoRecordAction>();
    int finishes = 0;
    double finishedAt = 0;
    bool savedAtFinish = false;
};

// A run context that plays a slideshow.
class SlideshowContext : public KXActionExecutionContext {
    QUOR_OBJECT(SlideshowContext, KXActionExecutionContext)
public:
    // This answer is what makes canBeStopped() false during a recording.
    bool isSlideshow() const override { return true; }
};

} // namespace

QUOR_DEFINE_CLASS(SlideshowContext, "AutoRecordTestSlideshowContext")

TEST_F(AutoRecord, ANewActionRecordsTenSecondsIntoSoundAiffBesideTheStack)
{
    EXPECT_EQ(action->recordName(), "sound");
    EXPECT_EQ(action->recordTime(), 10.0);
    EXPECT_EQ(action->sensitivityLevel(), 1);

    // On a virtual clock the ten seconds need not be waited for, and the finish falls on an exact
    // time: 1000 + 10 = 1010.
    plat::ScopedClock clock(std::make_shared<plat::VirtualClock>(plat::Date { 1000 }));
    action->startInContext(context());
    EXPECT_TRUE(action->isRecording());
    EXPECT_TRUE(context()->isRecording());
    EXPECT_EQ(context()->currentAutoRecordAction(), action.get());
    // The path is read while recording, so that the test can show later that this very file is
    // gone once saved.
    const std::string recording = action->temporaryPath();
    EXPECT_TRUE(fs::exists(recording));
    EXPECT_TRUE(action->canBeStopped());

    ASSERT_TRUE(runUntilFinished(1));
    EXPECT_EQ(finishedAt, 1010);
    EXPECT_FALSE(context()->isRecording());
    EXPECT_EQ(context()->currentAutoRecordAction(), nullptr);
    // The saving comes a turn after the finish.
    EXPECT_FALSE(savedAtFinish);
    flushSaving();
    const AiffFile saved = readAiff(besideTheStack("sound.aiff"));
    EXPECT_EQ(saved.form, "AIFF");
    EXPECT_EQ(saved.channels, 1);
    EXPECT_EQ(saved.bits, 16);
    EXPECT_EQ(saved.rate, 44100);
    EXPECT_FALSE(fs::exists(recording));
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(AutoRecord, TheSavedNameTurnsSlashesIntoColonsAndKeepsAnAiffExtension)
{
    // A slash would name a folder, so "../up" becomes the single name "..:up.aiff" and stays
    // beside the stack. The extension is matched whatever its case, which leaves "Take.AIFF"
    // alone, while ".aif" does not count and gets ".aiff" added.
    const struct {
        const char* recordName;
        const char* fileName;
    } cases[] = {
        { "sound", "sound.aiff" },
        { "a/b", "a:b.aiff" },
        { "Take.AIFF", "Take.AIFF" },
        { "take.aif", "take.aif.aiff" },
        { "../up", "..:up.aiff" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(KXAutoRecordAction::soundFileNameForRecordName(c.recordName), c.fileName) << c.recordName;
}

TEST_F(AutoRecord, AClickOnItsButtonStopsTheRecordingAndStartsNoOther)
{
    action->setRecordName("a/b");
    action->setRecordTime(0); // until stopped
    // The shape spans 100 to 220 across and 100 to 140 in height, so the presses at (150, 120)
    // land on it.
    KXConcreteCardObject* button = player.addShape({ 100, 100, 120, 40 });
    auto* actor = plat::query<KXActor>(button);
    ASSERT_TRUE(actor);
    action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
    actor->setActions({ plat::Ref<KXAction>(action.get()) });
    player.play();

    EXPECT_TRUE(player.press({ 150, 120 }, {}, { 150, 120 }));
    // The queue runs a copy of the stored action.
    auto* running = plat::objectCast<KXAutoRecordAction>(context()->currentAutoRecordAction());
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->isRecording());
    EXPECT_TRUE(context()->isRecording());
    // One and a half seconds at 44100 samples a second is about 66150 samples, well over the 44100
    // that the checks below need.
    recordFor(1.5);
    EXPECT_EQ(finishes, 0);

    // The click ends the recording; the run it starts finishes at once, recording nothing.
    EXPECT_TRUE(player.press({ 150, 120 }, {}, { 150, 120 }));
    // Two finishes: the copy that was recording, and the run that the same click started on the
    // button.
    ASSERT_TRUE(runUntilFinished(2));
    flushSaving();
    EXPECT_FALSE(context()->isRecording());
    EXPECT_EQ(context()->currentAutoRecordAction(), nullptr);
    // The mark that made the second run record nothing must not outlive it, or a later click would
    // record nothing either.
    EXPECT_FALSE(context()->shouldIgnoreRecording());
    EXPECT_EQ(finishes, 2);

    const AiffFile saved = readAiff(besideTheStack("a:b.aiff"));
    EXPECT_EQ(saved.channels, 1);
    EXPECT_EQ(saved.rate, 44100);
    // The header's frame count has to match the samples present, which shows that the file was
    // completed when the recording stopped.
    EXPECT_EQ(saved.frames, saved.firstChannel.size());
    // The tone, for about the time between the two clicks (what the source held when the capture
    // connected comes first).
    EXPECT_GT(saved.firstChannel.size(), 44100u);
    // The upper bound, six seconds, is loose on purpose: the source's held samples and slow turns
    // of the loop add to the 1.5 seconds.
    EXPECT_LT(saved.firstChannel.size(), 6 * 44100u);
    // The same bound as above, now fatal, because the iterators in the next line reach sample
    // 44100.
    ASSERT_GT(saved.firstChannel.size(), 44100u);
    // Leaves out the first quarter of a second, where the capture starts, and keeps 33075 samples,
    // or 0.75 seconds: some 750 periods of the tone.
    std::vector<float> middle(saved.firstChannel.begin() + 11025, saved.firstChannel.begin() + 44100);
    EXPECT_NEAR(quortest::toneFrequency(middle, 44100), 1000, 10);
}

// Runs the same action three times, so the finish count goes 1, 2, 3. A count that moved twice in
// one run would show up in the next check.
TEST_F(AutoRecord, AStackNeverSavedAsksFirstAndKeepsItsRecordingOnlyInTheTemporaryFolder)
{
    // An empty path is what marks the stack as never saved.
    document()->setFilePath({});
    action->setRecordTime(0);

    // Cancel: nothing recorded, finished.
    action->startInContext(context());
    // The question is a sheet, so startInContext() returns while it is still open and the test
    // presses a button later. The modal alerts of other tests need their answers scripted
    // beforehand.
    ASSERT_EQ(alerts.openSheetCount(), 1u);
    const KXScriptedAlertPresenter::Shown& question = alerts.shown().back();
    EXPECT_EQ(question.message, "KXAutoRecordUnsavedDocumentMessageText");
    EXPECT_EQ(question.informative, "KXAutoRecordUnsavedDocumentInformativeText");
    EXPECT_EQ(question.buttons, (std::vector<std::string> { "Continue", "Cancel" }));
    EXPECT_EQ(question.style, KXAlert::ApplicationIconStyle);
    EXPECT_FALSE(action->isRecording());
    // Buttons are numbered from 0 in the order shown, so 1 is Cancel.
    ASSERT_TRUE(alerts.pressSheetButton(1));
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(action->isRecording());

    // A stop while the question is up ends the run; the answer that follows records nothing.
    action->startInContext(context());
    action->stop(nullptr);
    EXPECT_EQ(finishes, 2);
    // Pressing Continue now comes too late: it must neither start a recording nor finish the run a
    // second time, so the count stays at 2.
    ASSERT_TRUE(alerts.pressSheetButton(0));
    EXPECT_FALSE(action->isRecording());
    EXPECT_EQ(finishes, 2);

    // Continue: it records, and its file stays where it was made.
    action->startInContext(context());
    ASSERT_TRUE(alerts.pressSheetButton(0));
    EXPECT_TRUE(action->isRecording());
    const std::string recording = action->temporaryPath();
    action->stop(nullptr);
    flushSaving();
    EXPECT_EQ(finishes, 3);
    EXPECT_TRUE(fs::exists(recording));
    EXPECT_EQ(readAiff(recording).channels, 1);
    EXPECT_TRUE(fs::is_empty(folder.path));
    // No saving moves this file away, so the test removes it itself.
    fs::remove(recording);
}

TEST_F(AutoRecord, AnExistingFileIsReplacedOnlyWhenTheUserSaysSoAndGoesToTheTrash)
{
    // The trashed file keeps its plain name here because one case alone puts a file into this
    // Trash; a second sound.aiff would be given another name.
    const std::string trashed = (home_->path / "data/Trash/files/sound.aiff").string();
    const std::string writableMessage = "Are you sure you want to replace the sound file \"sound.aiff\"?";
    const std::string writableInformative
        = "This file already exists in the location \"" + folder.path.filename().string() + "\".";
    // The first case leaves the earlier file in place and the second sends it to the Trash. The
    // read-only file also brings up other texts.
    const struct {
        const char* name;
        bool readOnly;
        int answer;
        std::string message;
        std::string informative;
    } cases[] = {
        { "writable, cancelled", false, KXAlert::SecondButtonReturn, writableMessage, writableInformative },
        { "read-only, replaced", true, KXAlert::FirstButtonReturn, "KXReplaceReadOnlyFileTitle",
            "KXReplaceReadOnlyFileMessage" },
    };
    plat::ScopedClock clock(std::make_shared<plat::VirtualClock>(plat::Date { 1000 }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string existing = besideTheStack("sound.aiff");
        std::ofstream(existing) << "the earlier take";
        // Leaves the owner's read bit and no other. Moving or deleting the file still works, since
        // that depends on the folder's permissions.
        if (c.readOnly) fs::permissions(existing, fs::perms::owner_read);
        // The answer has to be ready before the run, as the question is modal and is asked in the
        // middle of the saving.
        alerts.scriptModalAnswers({ c.answer });
        // Alerts and finishes add up over both cases, so each case compares with its own starting
        // counts.
        const size_t shownBefore = alerts.shown().size();
        const int finishesBefore = finishes;

        action->startInContext(context());
        const std::string recording = action->temporaryPath();
        ASSERT_TRUE(runUntilFinished(finishesBefore + 1));
        flushSaving();

        ASSERT_EQ(alerts.shown().size(), shownBefore + 1);
        const KXScriptedAlertPresenter::Shown& asked = alerts.shown().back();
        EXPECT_EQ(asked.message, c.message);
        EXPECT_EQ(asked.informative, c.informative);
        EXPECT_EQ(asked.buttons, (std::vector<std::string> { "Replace", "Cancel" }));
        EXPECT_FALSE(asked.sheet);
        // The temporary recording goes in both cases: moved into place on Replace, dropped on
        // Cancel.
        EXPECT_FALSE(fs::exists(recording));
        // The text of the earlier take shows where that file ended up: in the Trash after Replace,
        // still beside the stack after Cancel.
        std::ifstream kept(c.answer == KXAlert::FirstButtonReturn ? trashed : existing);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the earlier take");
        if (c.answer == KXAlert::FirstButtonReturn) {
            EXPECT_EQ(readAiff(existing).form, "AIFF");
        }
        fs::remove(existing);
    }
}

TEST_F(AutoRecord, ARecordingThatFailsOrCannotBeSavedIsTold)
{
    action->setRecordTime(0);
    // One answer for each of the two modal alerts, the failure first and the failed save second.
    alerts.scriptModalAnswers({ KXAlert::FirstButtonReturn, KXAlert::FirstButtonReturn });

    // The sound server goes while recording: the user hears of it, and the run goes on until
    // it is stopped.
    action->startInContext(context());
    ASSERT_TRUE(action->isRecording());
    server.crash();
    ASSERT_TRUE(quortest::runMainWatching([&] { return !alerts.shown().empty(); }));
    EXPECT_EQ(alerts.shown()[0].message, "Not enough disk space to save sound being recorded");
    EXPECT_EQ(alerts.shown()[0].informative, "Free some disk space and try recording again.");
    EXPECT_EQ(alerts.shown()[0].style, KXAlert::CriticalStyle);
    // The failure alone does not end the run: the context still counts as recording and no finish
    // is sent until stop() is called.
    EXPECT_TRUE(context()->isRecording());
    EXPECT_EQ(finishes, 0);

    // Nothing is left to save: that is told too, with the name as the user wrote it.
    action->setRecordName("a/b");
    action->stop(nullptr);
    flushSaving();
    EXPECT_EQ(finishes, 1);
    // Fatal, because the checks below read the second entry.
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(alerts.shown()[1].message, "KXCantSaveRecordedFileMessage");
    EXPECT_EQ(alerts.shown()[1].informative, "KXCantSaveRecordedFileDescription");
    EXPECT_EQ(alerts.shown()[1].buttons, (std::vector<std::string> { "OK" }));
}

TEST_F(AutoRecord, AStackFolderThatWentKeepsTheRecordingInTheTemporaryFolder)
{
    // The folder "gone" is never made. The path is not empty, so no question is asked at the
    // start, and the trouble shows only at the saving.
    document()->setFilePath(besideTheStack("gone/Talk.stack"));
    alerts.scriptModalAnswers({ KXAlert::FirstButtonReturn });
    action->setRecordTime(0);
    action->startInContext(context());
    const std::string recording = action->temporaryPath();
    recordFor(0.3);
    action->stop(nullptr);
    flushSaving();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "KXCantSaveRecordedFileMessage");
    // A failed save must not cost the user the recording, so the temporary file stays; the test
    // then removes it.
    EXPECT_TRUE(fs::exists(recording));
    fs::remove(recording);
}

TEST_F(AutoRecord, ASlideshowCannotStopItWhileItRecords)
{
    auto slideshow = plat::make<SlideshowContext>();
    // The context gets the same document as the player's, so the sound still lands beside that
    // stack, as the last check shows.
    slideshow->setDocument(document());
    EXPECT_TRUE(action->canBeStopped());
    action->setRecordTime(0);
    action->startInContext(slideshow.get());
    ASSERT_TRUE(action->isRecording());
    EXPECT_FALSE(action->canBeStopped());
    // The player's own stop (a click, here the cancel key) still ends it.
    EXPECT_TRUE(slideshow->canCancelOperation());
    slideshow->cancelOperation(nullptr);
    // No turn of the loop is needed: the cancel finishes the run before it returns, and only the
    // saving waits.
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(action->canBeStopped());
    flushSaving();
    EXPECT_TRUE(fs::exists(besideTheStack("sound.aiff")));
}

TEST_F(AutoRecord, StoredValuesLoadAndWrongOnesAreLeftOut)
{
    action->setRecordName("Interview");
    action->setRecordTime(2.5);
    action->setSensitivityLevel(3);
    const plat::Value stored = extraDictionaryRepresentation(action.get());
    EXPECT_EQ(stored["recordName"].asString(), "Interview");
    EXPECT_EQ(stored["recordTime"].asDouble(), 2.5);
    EXPECT_EQ(stored["sensitivityLevel"].asInt(), 3);
    auto loaded = objectWithExtraDictionary<KXAutoRecordAction>(stored);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->recordName(), "Interview");
    EXPECT_EQ(loaded->recordTime(), 2.5);
    EXPECT_EQ(loaded->sensitivityLevel(), 3);

    // Starts from a complete, valid dictionary and spoils the three values, so that nothing but
    // the values can be the cause of what is loaded.
    plat::Dictionary wrong = stored.asDictionary();
    wrong.set("recordName", plat::Value(int64_t(7)));
    // A number that is not one, for a length of time; the line below gives 1e12, far beyond the
    // 2147483647 a 32-bit int can hold.
    wrong.set("recordTime", plat::Value(std::numeric_limits<double>::quiet_NaN()));
    wrong.set("sensitivityLevel", plat::Value(1e12));
    auto odd = objectWithExtraDictionary<KXAutoRecordAction>(plat::Value(wrong));
    ASSERT_TRUE(odd);
    // Each wrong value leaves the default of a new action in place, and the object still loads.
    EXPECT_EQ(odd->recordName(), "sound");
    EXPECT_EQ(odd->recordTime(), 10.0);
    EXPECT_EQ(odd->sensitivityLevel(), 1);
}

TEST_F(AutoRecord, SettersAreUndoableAndAnEqualValueRegistersNothing)
{
    KXConcreteCardObject* owner = player.addShape({ 0, 0, 10, 10 });
    // The action is put on an object of the document's stack, whose undo manager the checks below
    // read.
    plat::query<KXActor>(owner)->setActions({ plat::Ref<KXAction>(action.get()) });
    plat::UndoManager* undo = document()->undoManager();
    undo->enableUndoRegistration();
    // Starts from an empty history, so canUndo() below speaks of the three setters alone.
    undo->removeAllActions();

    action->setRecordName("sound");
    action->setRecordTime(10);
    action->setSensitivityLevel(1);
    EXPECT_FALSE(undo->canUndo());

    // Each change gets a group of its own, so that one undo() takes back one change: first the
    // seconds from 3 to 10, then the name from "Answer" to "sound".
    undo->beginUndoGrouping();
    action->setRecordName("Answer");
    undo->endUndoGrouping();
    EXPECT_EQ(undo->undoActionName(), "Set Sound Name");
    undo->beginUndoGrouping();
    action->setRecordTime(3);
    undo->endUndoGrouping();
    EXPECT_EQ(undo->undoActionName(), "Set Seconds to Record");
    undo->undo();
    undo->undo();
    EXPECT_EQ(action->recordName(), "sound");
    EXPECT_EQ(action->recordTime(), 10.0);
    undo->disableUndoRegistration();
}
