// The movie verifier over reference movies written at test time: a movie whose media file moved
// along with it is found again through the relative path its alias records and flattened into a
// new self-contained movie whose frames are the original's; a movie without references comes back
// as it is; one reference that cannot be found fails the whole verification; hostile alias paths
// (climbing past the root, overlong) find nothing.
#include "deckcore/document/KXMovieVerifier.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/media/Movie.h"
#include "platform/media/MovieInfo.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

using testsupport::Bytes;
using testsupport::DataReferenceDescription;
using testsupport::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// Every frame's pixels, BGRA rows without padding, in order.
std::vector<std::vector<uint8_t>> allFrames(const std::string& path)
{
    std::vector<std::vector<uint8_t>> frames;
    plat::Ref<plat::MovieFrameGrabber> grabber = plat::MovieFrameGrabber::open(path);
    if (!grabber) return frames;
    while (plat::Ref<plat::MovieFrame> frame = grabber->nextFrame()) {
        std::vector<uint8_t> pixels;
        for (int y = 0; y < frame->height(); ++y) {
            const uint8_t* row = frame->bytes() + size_t(y) * frame->bytesPerRow();
            pixels.insert(pixels.end(), row, row + size_t(frame->width()) * 4);
        }
        frames.push_back(std::move(pixels));
    }
    return frames;
}

class MovieVerifier : public testing::Test {
protected:
    static std::string media()
    {
        testsupport::MovieSpec spec;
        spec.tone = true;
        return testsupport::movie(spec);
    }

    // The media file at <root>/old/media.mov and a reference movie at <root>/old/Movies/ref.mov
    // whose tracks name it (the sound track through `soundReference` when given), recorded one
    // folder up from the movie; then the folder "old" is renamed "new", so that every recorded
    // path is gone while the relative one still leads to the media. Answers the movie's path.
    std::string movedReferenceMovie(std::optional<DataReferenceDescription> soundReference = std::nullopt)
    {
        const Bytes bytes = testsupport::readFileBytes(source_);
        fs::create_directories(folder_.path / "old" / "Movies");
        testsupport::writeFileBytes(folder_.path / "old" / "media.mov", bytes);
        std::vector<DataReferenceDescription> references { DataReferenceDescription::alias(
            testsupport::aliasTo((folder_.path / "old" / "media.mov").string(), 2, 1)) };
        if (soundReference) references.push_back(*soundReference);
        testsupport::writeFileBytes(
            folder_.path / "old" / "Movies" / "ref.mov", testsupport::referenceMovie(bytes, references));
        fs::rename(folder_.path / "old", folder_.path / "new");
        return (folder_.path / "new" / "Movies" / "ref.mov").string();
    }

    std::vector<fs::path> temporaryMovies() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temporary_.path))
            if (entry.path().extension() == ".mov") found.push_back(entry.path());
        return found;
    }

    const std::string source_ = media();
    TemporaryFolder folder_ { "quor-verifier" };
    TemporaryFolder temporary_ { "quor-verifier-tmp" };
    testsupport::ScopedEnv tmpdir_ { "TMPDIR", temporary_.path.c_str() };
};

TEST_F(MovieVerifier, MovedMediaAreFoundAndTheMovieFlattened)
{
    const std::string path = movedReferenceMovie();
    const Bytes before = testsupport::readFileBytes(path);
    auto verifier = plat::make<KXMovieVerifier>();
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(path);
    ASSERT_TRUE(movie);
    EXPECT_FALSE(movie->isMovieSelfContained());
    EXPECT_EQ(verifier->verifyMovie(movie.get(), KXMovieVerifierNoUI).get() == movie.get(), false);

    const std::string url = verifier->verifyMovieAtURL(KXFileURLWithPath(path), KXMovieVerifierNoUI);
    ASSERT_FALSE(url.empty());
    const fs::path copy = KXPathOfFileURL(url);
    EXPECT_EQ(copy.parent_path(), temporary_.path);
    EXPECT_EQ(copy.extension(), ".mov");
    EXPECT_EQ(copy.stem().string().size(), 36u); // a UID
    plat::Ref<KXMovie> flattened = KXMovie::movieWithURL(url);
    ASSERT_TRUE(flattened);
    EXPECT_TRUE(flattened->isMovieSelfContained());
    EXPECT_TRUE(flattened->hasVideo() && flattened->hasSound());
    const std::vector<std::vector<uint8_t>> frames = allFrames(copy.string());
    EXPECT_EQ(frames.size(), 10u);
    EXPECT_EQ(frames, allFrames(source_));
    // The movie's own file is as it was; each verification made a copy of its own.
    EXPECT_EQ(testsupport::readFileBytes(path), before);
    EXPECT_EQ(temporaryMovies().size(), 2u);
    EXPECT_EQ(verifier->statusWindowShowCount(), 0u);
}

TEST_F(MovieVerifier, MovieWithoutBrokenReferencesIsAnsweredAsItIs)
{
    auto verifier = plat::make<KXMovieVerifier>();
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(source_);
    ASSERT_TRUE(movie);
    EXPECT_EQ(verifier->verifyMovie(movie.get(), 0).get(), movie.get());
    EXPECT_EQ(verifier->verifyMovieAtURL(KXFileURLWithPath(source_), 0), KXFileURLWithPath(source_));
    EXPECT_EQ(verifier->statusWindowShowCount(), 0u);
    EXPECT_TRUE(temporaryMovies().empty());
    // Outside a verification there is no movie to look at.
    EXPECT_TRUE(verifier->brokenMediaDataRefsAttributesInMovie().empty());
    EXPECT_TRUE(verifier->tryToResolveBrokenDataRefs({ { 1, 1 } }));
    EXPECT_FALSE(verifier->resolveBrokenMediaDataRefWithAttributes(nullptr));

    // Nothing to verify.
    EXPECT_EQ(verifier->verifyMovieAtURL("", 0), "");
    EXPECT_EQ(verifier->verifyMovieAtURL(KXFileURLWithPath((folder_.path / "none.mov").string()), 0), "");
    EXPECT_FALSE(verifier->verifyMovie(nullptr, 0));
    EXPECT_FALSE(verifier->verifyMovieWithData(plat::Data(), 0));
}

TEST_F(MovieVerifier, OneReferenceNotFoundFailsTheWhole)
{
    struct Case {
        const char* name;
        testsupport::AliasRecordDescription alias;
    };
    const std::string deep = (folder_.path / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "h").string();
    const Case cases[] = {
        { "missing", testsupport::aliasTo((folder_.path / "old" / "gone.mov").string(), 2, 1) },
        // Climbing from the movie's folder past the root ends at the root.
        { "past the root", testsupport::aliasTo(deep + "/media.mov", 40, 1) },
        { "overlong", testsupport::aliasTo("/" + std::string(5000, 'x') + "/media.mov", 1, 2) },
        { "no levels", testsupport::aliasTo((folder_.path / "old" / "media.mov").string()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_.path / "new");
        const std::string path = movedReferenceMovie(DataReferenceDescription::alias(c.alias));
        auto verifier = plat::make<KXMovieVerifier>();
        plat::Ref<KXMovie> movie = KXMovie::movieWithURL(path);
        ASSERT_TRUE(movie);
        EXPECT_FALSE(verifier->verifyMovie(movie.get(), KXMovieVerifierNoUI));
        EXPECT_TRUE(temporaryMovies().empty());
    }
}

TEST_F(MovieVerifier, MovieOfBytesFindsRecordedPathsOnly)
{
    // The references recorded where the media still are: nothing is broken.
    const Bytes bytes = testsupport::readFileBytes(source_);
    const Bytes reference
        = testsupport::referenceMovie(bytes, { DataReferenceDescription::alias(testsupport::aliasTo(source_, 1, 1)) });
    auto verifier = plat::make<KXMovieVerifier>();
    plat::Ref<KXMovie> movie = verifier->verifyMovieWithData(plat::Data(reference.data(), reference.size()), 0);
    ASSERT_TRUE(movie);
    EXPECT_FALSE(movie->isMovieSelfContained());

    // Moved media: the temporary file's folder is no place to look for them.
    const std::string path = movedReferenceMovie();
    const Bytes moved = testsupport::readFileBytes(path);
    EXPECT_FALSE(verifier->verifyMovieWithData(plat::Data(moved.data(), moved.size()), KXMovieVerifierNoUI));
}

} // namespace
