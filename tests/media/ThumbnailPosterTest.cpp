// A movie file's thumbnail is its poster, kept whatever its size.
#include "deckcore/editor/KXThumbnailManager.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

TEST(ThumbnailPoster, AMovieGivesItsPosterWhateverItsSize)
{
    plat::AutoreleasePool pool;
    testsupport::TemporaryFolder dir("quorvane");
    testsupport::MovieSpec picture;
    picture.width = 120;
    picture.height = 90;
    std::string failure;
    const std::string movie = testsupport::writeMovie(dir.path, picture, &failure);
    ASSERT_FALSE(movie.empty()) << failure;
    auto manager = KXThumbnailManager::createWithFolder((dir.path / "Thumbnails").string(), false);
    plat::Ref<plat::PlatformImage> poster = manager->thumbnailForPath(movie);
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->size(), (plat::Size { 120, 90 }));
    EXPECT_TRUE(manager->thumbnailExistForPath(movie));
    EXPECT_EQ(manager->thumbnailOriginalSizeForPath(movie), (plat::Size { 120, 90 }));

    // Asked from another thread, which holds the store's lock while the main thread opens the
    // movie; the main thread, asking the store meanwhile, still serves it.
    manager->removeThumbnailForPath(movie);
    std::atomic<bool> done { false };
    plat::Ref<plat::PlatformImage> fromThread;
    std::thread worker([&] {
        plat::AutoreleasePool inner;
        fromThread = manager->thumbnailForPath(movie);
        done = true;
    });
    const bool finished = quortest::runMainWatching([&] {
        manager->thumbnailExistForPath(movie);
        return done.load();
    });
    worker.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(fromThread);
    EXPECT_EQ(fromThread->size(), (plat::Size { 120, 90 }));

    // A sound has no pictures: no thumbnail.
    const std::string sound = testsupport::writeSound(dir.path, testsupport::SoundFormat::WAV, 0.2, &failure);
    ASSERT_FALSE(sound.empty()) << failure;
    EXPECT_FALSE(manager->thumbnailForPath(sound));
    EXPECT_FALSE(manager->thumbnailExistForPath(sound));

    // Neither a picture nor a movie; a picture declaring more pixels than are ever decoded.
    const std::string garbage = (dir.path / "garbage.png").string();
    std::ofstream(garbage) << "not a picture at all";
    const std::string huge = (dir.path / "huge.png").string();
    {
        std::string bytes(plat::BitmapImageRep::create(1, 1, 8, 4, true, false, plat::DeviceRGBColorSpace)
                              ->representationUsingType(plat::BitmapImageFileType::PNG)
                              .view());
        // The header's width and height (bytes 16 to 23) become 100000 × 100000.
        const char side[4] = { 0, 1, char(0x86), char(0xA0) };
        bytes.replace(16, 4, side, 4);
        bytes.replace(20, 4, side, 4);
        std::ofstream(huge, std::ios::binary) << bytes;
    }
    for (const std::string& path : { garbage, huge }) {
        EXPECT_FALSE(manager->thumbnailForPath(path)) << path;
        EXPECT_FALSE(manager->thumbnailExistForPath(path)) << path;
    }
}
