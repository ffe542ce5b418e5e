// The movie verifier's status window: up (in a modal session) while a movie with broken
// references is worked on, gone after; never made for a movie without broken references or with
// the no-interface option.
#include "deckcore/document/KXMovieVerifier.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace {

class MovieVerifierWindow : public testing::Test {
protected:
    // A movie file of one picture track whose media are in `mediaPath` (or in the file itself).
    std::string movie(const std::string& name, std::optional<std::string> mediaPath)
    {
        testsupport::MovieDescription description;
        description.tracks.push_back(testsupport::TrackDescription::video("png ", 32, 32));
        if (mediaPath)
            description.tracks[0].dataReferences
                = { testsupport::DataReferenceDescription::alias(testsupport::aliasTo(*mediaPath, 1, 1)) };
        const std::string path = (folder_.path / name).string();
        testsupport::writeFileBytes(path, testsupport::movieBytes(description));
        return KXFileURLWithPath(path);
    }

    testsupport::TemporaryFolder folder_ { "quor-verifier-window" };
};

TEST_F(MovieVerifierWindow, ShownWhileBrokenReferencesAreWorkedOn)
{
    plat::Application* application = plat::Application::shared();
    const std::string broken = movie("broken.mov", (folder_.path / "gone.mov").string());

    auto verifier = plat::make<KXMovieVerifier>();
    EXPECT_EQ(verifier->verifyMovieAtURL(broken, 0), "");
    EXPECT_EQ(verifier->statusWindowShowCount(), 1u);
    ASSERT_TRUE(verifier->statusWindow());
    EXPECT_FALSE(verifier->statusWindow()->isVisible());
    EXPECT_FALSE(application->modalWindow());

    auto quiet = plat::make<KXMovieVerifier>();
    EXPECT_EQ(quiet->verifyMovieAtURL(broken, KXMovieVerifierNoUI), "");
    EXPECT_EQ(quiet->statusWindowShowCount(), 0u);
    EXPECT_FALSE(quiet->statusWindow());

    const std::string whole = movie("whole.mov", std::nullopt);
    EXPECT_EQ(quiet->verifyMovieAtURL(whole, 0), whole);
    EXPECT_EQ(quiet->statusWindowShowCount(), 0u);
    EXPECT_FALSE(quiet->statusWindow());
}

} // namespace
