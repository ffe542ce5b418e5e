/*
 * Checks the shared store of decoded movie frames. A cache links one item per frame identifier,
 * and caches over the same identifiers and group share those items, so a picture is decoded once.
 * An item that loses its last link waits sixty seconds in the manager and is then dropped, unless
 * a new cache links it first. The manager is shared by the whole process, so the fixture destroys
 * it around each test, and time passes when a test advances the hand-driven clock.
 */
#include "deckcore/celmovie/KXCelMovieObjectFramesCache.h"
#include "deckcore/celmovie/KXCelMovieObjectFramesCacheManager.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "tests/deckcore/MediaTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Cache = KXCelMovieObjectFramesCache;
using Manager = KXCelMovieObjectFramesCacheManager;
using UIDs = std::vector<plat::Ref<KXUID>>;
using Images = std::vector<plat::Ref<plat::PlatformImage>>;

// A frame source that counts its decodings.
class CountingSource : public plat::Object, public KXCelMovieObjectFramesDataSource {
    QUOR_OBJECT(CountingSource, plat::Object)
public:
    // Makes a new image on each call, whatever the identifier. A second decoding of a frame
    // therefore shows twice over: in the count, and as a different pointer.
    plat::Ref<plat::PlatformImage> frameImageForMediaUID(KXUID*) override
    {
        ++decoded;
        return plat::PlatformImage::create(plat::Size(2, 2));
    }
    int decoded = 0;
};

UIDs newUIDs(size_t count)
{
    UIDs uids;
    for (size_t i = 0; i < count; ++i) uids.push_back(KXUID::UID());
    return uids;
}

// The pictures all look alike and are told apart by pointer, which is how the tests see whose
// picture was filed.
Images newImages(size_t count)
{
    Images images;
    for (size_t i = 0; i < count; ++i) images.push_back(plat::PlatformImage::create(plat::Size(1, 1)));
    return images;
}

// Gives the link counts in frame order. The count of an item is the number of caches holding it,
// so two caches over three frames give 2, 2, 2.
std::vector<unsigned> linkCounts(const Cache& cache)
{
    std::vector<unsigned> counts;
    for (const auto& item : cache.items()) counts.push_back(item->hardLinkCount());
    return counts;
}

// Every test starts and ends without a store, on a hand-driven clock.
class FramesCache : public ::testing::Test {
protected:
    void SetUp() override { Manager::destroySharedManager(); }
    // Runs after the caches local to the test are gone and before `ticks` is destroyed, so the
    // manager and its timer end while the hand-driven clock still exists.
    void TearDown() override { Manager::destroySharedManager(); }

    KXPlaybackClock::ManualTicks ticks { 1000 };
    plat::Ref<CountingSource> source = plat::make<CountingSource>();

    // The source is passed for both source arguments. A null group files the frames directly in
    // the store, not in a named group.
    plat::Ref<Cache> lazyCache(const UIDs& uids, const std::string* group = nullptr)
    {
        return Cache::initWithFramesMediaFrameDataSourceGroupIdentifier(uids, source.get(), source.get(), group);
    }
    // Shows every frame once.
    static void showAll(Cache& cache)
    {
        // A failed assertion leaves this helper, not the test that called it, so the test goes on
        // to its own checks.
        for (size_t i = 0; i < cache.cachedFramesCount(); ++i) ASSERT_NE(cache.cachedFrameAtIndex(i), nullptr) << i;
    }
};

} // namespace

QUOR_DEFINE_CLASS(CountingSource, "FramesCacheTestCountingSource")

TEST_F(FramesCache, ObjectsShowingTheSameFramesShareOneDecodedItemEach)
{
    const UIDs uids = newUIDs(3);
    plat::Ref<Cache> first = lazyCache(uids);
    plat::Ref<Cache> second = lazyCache(uids);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(linkCounts(*first), (std::vector<unsigned> { 2, 2, 2 }));
    showAll(*first);
    showAll(*second);
    // Six frames were shown but three decoded: the second cache found the pictures the first had
    // put into the shared items.
    EXPECT_EQ(source->decoded, 3);
    EXPECT_EQ(first->cachedFrameAtIndex(1), second->cachedFrameAtIndex(1));
    // Three frames have indices 0 to 2, so 3 is the first one past the end and answers null.
    EXPECT_EQ(first->cachedFrameAtIndex(3), nullptr);

    // Dropping one leaves the other's links, and nothing waits.
    second = nullptr;
    EXPECT_EQ(linkCounts(*first), (std::vector<unsigned> { 1, 1, 1 }));
    EXPECT_EQ(Manager::existingManager()->waitingCount(), 0u);
    EXPECT_EQ(Manager::existingManager()->releasingTimer(), nullptr);
}

TEST_F(FramesCache, FramesLetGoAreKeptSixtySecondsThenDecodedAgain)
{
    const UIDs uids = newUIDs(2);
    plat::Ref<Cache> cache = lazyCache(uids);
    showAll(*cache);
    cache = nullptr;
    // The pointer stays good for the rest of the test, because the manager remains even when its
    // last item has been dropped.
    Manager* manager = Manager::existingManager();
    EXPECT_EQ(manager->waitingCount(), 2u);
    ASSERT_NE(manager->releasingTimer(), nullptr);
    EXPECT_DOUBLE_EQ(manager->releasingTimer()->interval(), 60.0);

    // Shown again within the minute: the same pictures, nothing decoded, nothing waits.
    ticks.advance(59);
    cache = lazyCache(uids);
    showAll(*cache);
    EXPECT_EQ(source->decoded, 2);
    EXPECT_EQ(manager->waitingCount(), 0u);
    EXPECT_EQ(manager->releasingTimer(), nullptr);

    cache = nullptr;
    // The wait starts afresh when the cache goes. Nothing has left at 59.9 seconds, and everything
    // has at 60.1, which pins the limit between the two.
    ticks.advance(59.9);
    EXPECT_EQ(manager->storeCount(), 2u);
    ticks.advance(0.2);
    EXPECT_EQ(manager->storeCount(), 0u);
    EXPECT_EQ(manager->waitingCount(), 0u);
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(uids[0].get(), nullptr), nullptr);

    cache = lazyCache(uids);
    showAll(*cache);
    // Two decodings from the first showing and two after the store was emptied. The showing within
    // the minute added none.
    EXPECT_EQ(source->decoded, 4);
}

TEST_F(FramesCache, EveryChangeOfTheWaitingListRestartsTheWait)
{
    const UIDs a = newUIDs(1), b = newUIDs(1), c = newUIDs(1);
    plat::Ref<Cache> cacheA = lazyCache(a), cacheB = lazyCache(b), cacheC = lazyCache(c);
    Manager* manager = Manager::existingManager();

    cacheA = nullptr; // a waits from 0
    ticks.advance(30);
    cacheB = nullptr; // b joins at 30: both wait until 90
    ticks.advance(40);
    EXPECT_EQ(manager->storeCount(), 3u);
    cacheB = lazyCache(b); // b leaves the list at 70 while a stays: a waits until 130
    // The time is now 120, past both 60 and 90, where the earlier waits would have ended. The
    // first item is still filed, because the second one leaving the list at 70 started the wait
    // again.
    ticks.advance(50);
    EXPECT_EQ(manager->storeCount(), 3u);
    ticks.advance(10);
    // At 130 the first item goes. The other two are linked by living caches, so they stay however
    // long the clock runs.
    EXPECT_EQ(manager->storeCount(), 2u);
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(a[0].get(), nullptr), nullptr);

    // The list's last item leaving stops the wait altogether.
    cacheC = nullptr;
    cacheC = lazyCache(c);
    EXPECT_EQ(manager->releasingTimer(), nullptr);
}

TEST_F(FramesCache, LookupsNeverMakeTheStoreAndLazyFramesAnswerOnlyOnceShown)
{
    const UIDs uids = newUIDs(2);
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(uids[0].get(), nullptr), nullptr);
    // A lookup before the first cache answers null and leaves the manager unmade, so merely asking
    // has no side effect.
    EXPECT_EQ(Manager::existingManager(), nullptr);

    plat::Ref<Cache> cache = lazyCache(uids);
    // The item is filed by now but has no picture yet. The lookup does not decode one; it answers
    // once a cache has shown the frame.
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(uids[0].get(), nullptr), nullptr);
    EXPECT_EQ(source->decoded, 0);
    plat::PlatformImage* shown = cache->cachedFrameAtIndex(0);
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(uids[0].get(), nullptr), shown);
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(nullptr, nullptr), nullptr);
    const std::string otherGroup = "elsewhere";
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(uids[0].get(), &otherGroup), nullptr);
}

TEST_F(FramesCache, CachesThatCannotHoldEveryFrameAreNotMade)
{
    const UIDs uids = newUIDs(2);
    EXPECT_EQ(lazyCache({}), nullptr);
    EXPECT_EQ(Cache::initWithFramesMediaFrameDataSourceGroupIdentifier(uids, nullptr, nullptr, nullptr), nullptr);
    const Images one = newImages(1);
    // One picture for two identifiers: the lengths have to match, or no cache is made.
    EXPECT_EQ(Cache::initWithFramesMediaFrameImagesGroupIdentifier(uids, &one, nullptr), nullptr);
    // A missing picture ends the walk: no cache, and what it linked waits.
    Images withHole = newImages(2);
    withHole[1] = nullptr;
    EXPECT_EQ(Cache::initWithFramesMediaFrameImagesGroupIdentifier(uids, &withHole, nullptr), nullptr);
    // The first frame was linked before the hole was met. Giving up releases that link, so its
    // item waits like one that has been used.
    EXPECT_EQ(Manager::existingManager()->waitingCount(), 1u);

    // A null list is not a list with a hole: it gives a cache without frames, to be filled later.
    plat::Ref<Cache> empty = Cache::initWithFramesMediaFrameImagesGroupIdentifier(uids, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->cachedFramesCount(), 0u);
    EXPECT_EQ(empty->cachedFrameAtIndex(0), nullptr);
}

TEST_F(FramesCache, GivenPicturesAreFiledOnceAndAGroupLeavesTheStoreWithItsLastItem)
{
    const UIDs uids = newUIDs(2);
    const Images images = newImages(2), others = newImages(2);
    const std::string group = "card group";
    plat::Ref<Cache> first = Cache::initWithFramesMediaFrameImagesGroupIdentifier(uids, &images, &group);
    // A second object finds the filed pictures: its own are not used.
    plat::Ref<Cache> second = Cache::initWithFramesMediaFrameImagesGroupIdentifier(uids, &others, &group);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->cachedFrameAtIndex(1), images[1].get());
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(uids[0].get(), &group), images[0].get());
    // Filed in the group, not in the store beside it.
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(uids[0].get(), nullptr), nullptr);
    Manager* manager = Manager::existingManager();
    // The group counts as one entry of the store, although it holds two frames. It goes once both
    // of its items have been released.
    EXPECT_EQ(manager->storeCount(), 1u);

    first = nullptr;
    second = nullptr;
    ticks.advance(60);
    EXPECT_EQ(manager->storeCount(), 0u);
}

TEST_F(FramesCache, PrecachedPicturesWaitForAnObjectAndGoWhenNoneComes)
{
    const UIDs uids = newUIDs(3);
    const Images images = newImages(3);
    // The refused call still makes the manager, which is why it can be asked for its empty store
    // below.
    Cache::precacheFramesMediaFrameImages(uids, newImages(2)); // lengths differ: nothing
    ASSERT_NE(Manager::existingManager(), nullptr);
    Manager* manager = Manager::existingManager();
    EXPECT_EQ(manager->storeCount(), 0u);

    Cache::precacheFramesMediaFrameImages({ uids[0], uids[1] }, { images[0], images[1] });
    EXPECT_EQ(manager->waitingCount(), 2u);
    ticks.advance(30);
    // A UID already filed is skipped; the new one restarts the wait.
    Cache::precacheFramesMediaFrameImages({ uids[1], uids[2] }, { newImages(1)[0], images[2] });
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(uids[1].get(), nullptr), images[1].get());
    // Linking takes this frame off the waiting list, and the precached picture is used as it is,
    // so the source is not asked.
    plat::Ref<Cache> cache = lazyCache({ uids[0] });
    EXPECT_EQ(cache->cachedFrameAtIndex(0), images[0].get());
    EXPECT_EQ(source->decoded, 0);
    ticks.advance(60);
    // The two frames that no object took have gone after their wait, and the linked one remains.
    EXPECT_EQ(manager->storeCount(), 1u);
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(uids[0].get(), nullptr), images[0].get());
}

TEST_F(FramesCache, ListsFromTheMediaLibraryLinkTheNewBeforeLettingGoOfTheOld)
{
    plat::Ref<KXNewMedia> red
        = KXNewMedia::initWithDataNameType(mediatest::pngBytes(4, 3), std::string("red.png"), "png");
    plat::Ref<KXNewMedia> blue
        = KXNewMedia::initWithDataNameType(mediatest::pngBytes(5, 3), std::string("b.png"), "png");
    plat::Ref<KXNewMedia> text
        = KXNewMedia::initWithDataNameType(plat::Data(std::string_view("no picture")), std::string("t"), "txt");
    ASSERT_TRUE(red && blue && text);
    // The capacity is no limit: the list grows to three frames at the end of this test.
    plat::Ref<Cache> cache = Cache::initWithCapacityGroupIdentifier(2, nullptr);
    cache->cacheFramesWithMedia({ plat::Ref<KXUID>(red->mediaUID()), plat::Ref<KXUID>(blue->mediaUID()) });
    ASSERT_EQ(cache->cachedFramesCount(), 2u);
    ASSERT_NE(cache->cachedFrameAtIndex(1), nullptr);
    EXPECT_DOUBLE_EQ(cache->cachedFrameAtIndex(1)->size().width, 5);

    // Blue stays linked through the change; red waits. A frame without a picture ends the list.
    plat::PlatformImage* bluePicture = cache->cachedFrameAtIndex(1);
    // The order matters for blue, which is in both lists. Were the old links dropped first, its
    // item would lose its last link and pass through the waiting list. Text has no picture and
    // ends the walk, so red, although listed after it, is not linked again.
    cache->cacheFramesWithMedia(
        { plat::Ref<KXUID>(blue->mediaUID()), plat::Ref<KXUID>(text->mediaUID()), plat::Ref<KXUID>(red->mediaUID()) });
    ASSERT_EQ(cache->cachedFramesCount(), 1u);
    EXPECT_EQ(cache->cachedFrameAtIndex(0), bluePicture);
    EXPECT_EQ(linkCounts(*cache), (std::vector<unsigned> { 1 }));
    EXPECT_EQ(Manager::existingManager()->waitingCount(), 1u);

    // Frames that cannot give a picture are passed over, and the list keeps its length. The same
    // goes for the null image further down.
    cache->addCacheFrameWithMediaUID(text->mediaUID());
    cache->addCacheFrameWithMediaUID(nullptr);
    EXPECT_EQ(cache->cachedFramesCount(), 1u);
    cache->addCacheFrameWithMediaUID(red->mediaUID()); // linked again: leaves the waiting list
    EXPECT_EQ(cache->cachedFramesCount(), 2u);
    EXPECT_EQ(Manager::existingManager()->waitingCount(), 0u);
    const UIDs fresh = newUIDs(1);
    const Images picture = newImages(1);
    cache->addCacheFrameWithMediaUIDFrameImage(fresh[0].get(), nullptr);
    cache->addCacheFrameWithMediaUIDFrameImage(fresh[0].get(), picture[0].get());
    ASSERT_EQ(cache->cachedFramesCount(), 3u);
    EXPECT_EQ(cache->cachedFrameAtIndex(2), picture[0].get());
}

TEST_F(FramesCache, ReleasingAnOldItemLeavesANewerItemFiledUnderTheSameFrame)
{
    const UIDs uids = newUIDs(1);
    plat::Ref<Cache> old = lazyCache(uids);
    Manager* manager = Manager::existingManager();
    // Another object files a new item under the frame, replacing the old entry.
    const Images images = newImages(1);
    plat::Ref<Cache> newer = Cache::initWithCapacityGroupIdentifier(1, nullptr);
    // Goes straight to the manager, past the usual search for an existing item. That gives two
    // items for one identifier, of which the store knows the newer.
    manager->registerFrameImageMediaUIDCacheObjectGroup(images[0].get(), uids[0].get(), newer.get(), nullptr);
    old = nullptr; // the old item waits
    ticks.advance(60);
    // When the old item's wait ends, the store may drop the entry only if it still is that item.
    // Removal by identifier alone would take the newer picture, which is in use.
    EXPECT_EQ(Cache::cachedFrameForMediaUIDGroupIdentifier(uids[0].get(), nullptr), images[0].get());
    EXPECT_EQ(manager->storeCount(), 1u);
}
