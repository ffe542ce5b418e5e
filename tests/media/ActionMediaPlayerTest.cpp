#include "deckcore/movie/KXMovie.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/GeneratedSounds.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Records what movies report, in order.
struct MovieReports : KXMovieDelegate {
    std::vector<std::string> reports;
    void movieDidEnd(KXMovie*) override { reports.push_back("end"); }
    void movieDidStop(KXMovie*) override { reports.push_back("stop"); }
};

// Sounds render into a clocked fake sink: they take their own length of pipeline time, with no
// sound card.
class SoundsTestBase : public testing::Test {
protected:
    void SetUp() override { previousSink_ = KXMovie::setDefaultAudioSink("fakesink"); }
    void TearDown() override { KXMovie::setDefaultAudioSink(previousSink_); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        std::string path = (folder_.path / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Runs the main loop until every block handed to it so far has run.
    static void drainMainLoop()
    {
        bool reached = false;
        plat::RunLoop::main()->performBlock([&] { reached = true; });
        ASSERT_TRUE(quortest::runMainUntil([&] { return reached; }));
    }

    testsupport::TemporaryFolder folder_ { "quor-action-sounds" };
    std::string previousSink_;
};

using MovieSounds = SoundsTestBase;

TEST_F(MovieSounds, PlayReportsTheEndOnceAndStopFadesOutFirst)
{
    MovieReports reports;
    plat::Ref<KXMovie> shortSound = KXMovie::soundWithURL(write("short.wav", testsupport::wavTone(0.5)));
    shortSound->setDelegate(&reports);
    shortSound->play();
    ASSERT_TRUE(quortest::runMainUntil([&] { return !reports.reports.empty(); }));
    EXPECT_NEAR(shortSound->currentTime(), 0.5, 0.05);
    drainMainLoop();
    EXPECT_EQ(reports.reports, std::vector<std::string> { "end" });

    // Played again: a new run from the beginning, stopped with a fade-out this time.
    reports.reports.clear();
    plat::Ref<KXMovie> longSound = KXMovie::soundWithURL(write("long.aiff", testsupport::aiffTone(5)));
    longSound->setDelegate(&reports);
    longSound->play();
    ASSERT_TRUE(quortest::waitUntil([&] { return longSound->currentTime() > 0.1; }));
    const double fadeStart = longSound->currentTime();
    longSound->setSoundFadeOutStopTime(1);
    longSound->stop();
    EXPECT_TRUE(longSound->isFadingOut());
    longSound->stop(); // nothing more while the fade runs
    ASSERT_TRUE(quortest::runMainUntil([&] { return !reports.reports.empty(); }));
    EXPECT_GE(longSound->currentTime() - fadeStart, 0.95);
    drainMainLoop();
    EXPECT_EQ(reports.reports, std::vector<std::string> { "stop" });
}

} // namespace
