/*
 * Runs the recognizer from an audio source to its command handler, with WAV files of synthesized
 * speech in place of a microphone. The source is a GStreamer pipeline description set as a
 * process-wide default, so each test sets it before making its recognizer. Capturing needs both
 * startListening and at least one usable command, in either order. Handler calls arrive through
 * the main run loop, so the tests have to run that loop until the source has reached its end
 * before they look at what was heard.
 */
#include "platform/speech/SpeechRecognizer.h"

#include "../support/MainLoopWaiting.h"
#include "../support/SpokenCommands.h"
#include "../support/TemporaryFolder.h"
#include "platform/foundation/Thread.h"

#include <gtest/gtest.h>

using plat::SpeechRecognizer;

namespace {

// Recognizers made in a test listen to `source`; the default comes back at the end.
class ScopedSource {
public:
    // Setting a source returns the one it replaces, which is kept so that the destructor can put
    // it back even when an ASSERT leaves the test early.
    explicit ScopedSource(std::string source)
        : previous_(SpeechRecognizer::setDefaultAudioSource(std::move(source)))
    {
    }
    ~ScopedSource() { SpeechRecognizer::setDefaultAudioSource(previous_); }

private:
    std::string previous_;
};

std::string fileSource(const std::filesystem::path& wav)
{
    // The quotes keep a path with blanks in one piece in the pipeline description. wavparse takes
    // off the WAV header and passes on the raw samples.
    return "filesrc location=\"" + wav.string() + "\" ! wavparse";
}

} // namespace

TEST(SpeechRecognizer, ReportsTheCommandsOfItsSourceOnTheMainRunLoop)
{
    testsupport::TemporaryFolder folder("quor-recognizer");
    const auto wav = folder.path / "spoken.wav";
    ASSERT_TRUE(testsupport::writeSpokenCommands(wav, { "next card", "go back", "next card" }));
    ScopedSource source(fileSource(wav));

    auto recognizer = plat::make<SpeechRecognizer>();
    std::vector<std::string> heard;
    // The handler fills `heard` without a lock, which is sound only because it runs on the main
    // thread, the one that also reads the list below.
    recognizer->setCommandHandler([&](const std::string& command) {
        EXPECT_TRUE(plat::Thread::isMainThread());
        heard.push_back(command);
    });
    EXPECT_EQ(
        recognizer->setCommands({ "Next Card", "go back" }), (std::vector<std::string> { "Next Card", "go back" }));
    EXPECT_FALSE(recognizer->isCapturing()); // not listening yet
    recognizer->startListening();
    EXPECT_TRUE(recognizer->isCapturing());
    // Waiting for the end is enough before comparing: the commands must have been delivered by the
    // time the end is visible here.
    ASSERT_TRUE(quortest::runMainUntil([&] { return recognizer->hasReachedEnd(); }));
    EXPECT_EQ(heard, (std::vector<std::string> { "Next Card", "go back", "Next Card" }));
    EXPECT_FALSE(recognizer->isCapturing());
}

TEST(SpeechRecognizer, HearsNothingUnlessListeningForACommand)
{
    testsupport::TemporaryFolder folder("quor-recognizer");
    const auto wav = folder.path / "spoken.wav";
    ASSERT_TRUE(testsupport::writeSpokenCommands(wav, { "go back" }));
    ScopedSource source(fileSource(wav));

    auto recognizer = plat::make<SpeechRecognizer>();
    int heard = 0;
    recognizer->setCommandHandler([&](const std::string&) { ++heard; });
    // Listening without commands starts no source; a command the grammar cannot hold neither.
    recognizer->startListening();
    EXPECT_FALSE(recognizer->isCapturing());
    recognizer->setCommands({ "#!?" });
    EXPECT_FALSE(recognizer->isCapturing());
    // The commands change while the source plays: what is heard is only reported while it is
    // still a command.
    recognizer->setCommands({ "go back" });
    ASSERT_TRUE(recognizer->isCapturing());
    // The file says "go back" only, and the main loop has not run since that command was set, so
    // nothing can have been delivered before the change.
    recognizer->setCommands({ "next card" });
    ASSERT_TRUE(quortest::runMainUntil([&] { return recognizer->hasReachedEnd(); }));
    EXPECT_EQ(heard, 0);
    recognizer->stopListening();
    EXPECT_FALSE(recognizer->isCapturing());
}

TEST(SpeechRecognizer, ASourceThatCannotPlayIsLoggedAndEndsListening)
{
    // Three different failures: a description naming an element that does not exist, a file that
    // cannot be opened, and a source that ends without a single buffer. In each case hasReachedEnd
    // has to turn true, or a caller waiting for it would hang.
    for (const char* broken : { "quor_no_such_element", "filesrc location=/nonexistent/quor.wav ! wavparse",
             "audiotestsrc num-buffers=0 ! audio/x-raw,rate=8000" }) {
        ScopedSource source(broken);
        auto recognizer = plat::make<SpeechRecognizer>();
        recognizer->setCommands({ "go back" });
        recognizer->startListening();
        EXPECT_TRUE(quortest::runMainUntil([&] { return recognizer->hasReachedEnd(); })) << broken;
        EXPECT_FALSE(recognizer->isCapturing()) << broken;
    }
}

TEST(SpeechRecognizer, GoingAwayWhileListeningDropsWhatItWouldReport)
{
    testsupport::TemporaryFolder folder("quor-recognizer");
    const auto wav = folder.path / "spoken.wav";
    ASSERT_TRUE(testsupport::writeSpokenCommands(wav, { "go back" }, 0.2));
    ScopedSource source(fileSource(wav));
    bool called = false;
    {
        // The recognizer lives in this block only and is released while still listening, without
        // stopListening. `called` is declared outside because it has to outlive whatever is still
        // queued.
        auto recognizer = plat::make<SpeechRecognizer>();
        recognizer->setCommandHandler([&](const std::string&) { called = true; });
        recognizer->setCommands({ "go back" });
        recognizer->startListening();
    }
    // Whatever the streaming thread handed over before the pipeline stopped (joining it) is
    // queued ahead of this block, and finds no recognizer.
    bool flushed = false;
    plat::RunLoop::main()->performBlock([&] { flushed = true; });
    ASSERT_TRUE(quortest::runMainUntil([&] { return flushed; }));
    // The file does hold a command that is set, so silence here comes from the recognizer's end
    // and not from a mismatch.
    EXPECT_FALSE(called);
}
