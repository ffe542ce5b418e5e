// The default output's volume, on a sound server of the test's own with a stereo null sink.
#include "platform/audio/OutputVolume.h"

#include "../support/PulseServer.h"
#include "../support/TemporaryFolder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Levels are the server's volume scale (what its mixers show as a percentage), whose amplitude
// factor is the cube of the level. The server's answers are amplitude factors.
constexpr double kTolerance = 1e-4;
double levelOf(double factor) { return std::cbrt(factor); }

TEST(OutputVolume, SetsEveryChannelClampedAndRefusesNonNumbers)
{
    quortest::PulseServer server({ { "quor_stereo", "Quor Stereo", 2, 44100 } });
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(server.setSinkVolumes("quor_stereo", { 0.9, 0.3 }));

    const struct {
        double level;
        double expected;
    } cases[] = { { 0.5, 0.5 }, { 0.25, 0.25 }, { 2.0, 1.0 }, { 1e300, 1.0 }, { -0.5, 0.0 }, { 1.0, 1.0 } };
    for (const auto& c : cases) {
        ASSERT_TRUE(plat::setDefaultOutputVolume(c.level)) << c.level;
        std::vector<double> set = server.sinkVolumes("quor_stereo");
        ASSERT_EQ(set.size(), 2u);
        EXPECT_NEAR(levelOf(set[0]), c.expected, kTolerance) << c.level;
        EXPECT_NEAR(levelOf(set[1]), c.expected, kTolerance) << c.level;
        auto read = plat::defaultOutputChannelVolumes();
        ASSERT_TRUE(read);
        ASSERT_EQ(read->size(), 2u);
        EXPECT_NEAR((*read)[0], c.expected, kTolerance);
        EXPECT_NEAR((*read)[1], c.expected, kTolerance);
    }

    ASSERT_TRUE(plat::setDefaultOutputVolume(0.5));
    for (double level : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity() })
        EXPECT_FALSE(plat::setDefaultOutputVolume(level));
    std::vector<double> kept = server.sinkVolumes("quor_stereo");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NEAR(kept[0], 0.125, kTolerance);
    EXPECT_NEAR(kept[1], 0.125, kTolerance);
}

TEST(OutputVolume, WithoutASoundServerAnswersNothing)
{
    testsupport::TemporaryFolder folder;
    testsupport::ScopedEnv server("PULSE_SERVER", ("unix:" + (folder.path / "none").string()).c_str());
    EXPECT_FALSE(plat::setDefaultOutputVolume(0.5));
    EXPECT_FALSE(plat::defaultOutputChannelVolumes());
}

} // namespace
