// The document as the source of a picture slideshow: its slides, their names, following the
// slideshow's current slide, and the cache folder of slide files (one file per card, named by
// the card's UID, emptied after an edit).
#include "DocumentTestSupport.h"
#include "deckcore/player/KXPlayerView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/PlatformImage.h"

#include <gtest/gtest.h>
#include <set>

using namespace documenttest;
namespace fs = std::filesystem;

namespace {

// The stack's card order is the slide order: card(i) is the card behind slide i in every test
// here. The document starts on card 0, so a move to card 2 is a real change.
class SlideshowCache : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        stack->setQuorCardSize(plat::Size(20, 10));
        // Two cards share a name, one names a path outside any folder.
        for (const char* name : { "Intro", "../x", "Intro" }) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle(std::string(name));
            stack->addChild(card.get());
        }
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
    }
    void TearDown() override
    {
        // The observers registered under this fixture refer to a vector local to the test body,
        // which is gone by now. They are removed first, before the cleanup below could post
        // anything.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        // This also runs after a test that has already cleaned up the document, so it has to cope
        // with a folder that no longer exists.
        document->removeSlideshowCache();
        // The card view that drew the slides handed work to the run loop: it runs now.
        plat::RunLoop* loop = plat::RunLoop::main();
        // Timers already due are run until the next one lies in the future. The limit of 100
        // passes keeps a timer that is due again at once from holding up the teardown for good.
        for (int pass = 0; pass < 100 && loop->nextTimerDate(plat::DefaultRunLoopMode) <= plat::Clock::now(); ++pass)
            loop->runInMode(plat::DefaultRunLoopMode, 0, false);
        // Objects left in the pool are released while the base fixture is still set up.
        pool.drain();
        DocumentTestBase::TearDown();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    // Gives an empty string for anything that is not a path, such as an image or a null value, so
    // the callers check for empty before they touch the disk.
    std::string pathOfSlide(size_t index)
    {
        plat::Value slide = document->slideshowItemAtIndex(index);
        return slide.isString() ? slide.asString() : std::string();
    }

    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::AutoreleasePool pool;
};

} // namespace

TEST_F(SlideshowCache, OneSlidePerCardNamedByTheCardsAndFollowedByTheDocument)
{
    ASSERT_EQ(document->numberOfSlideshowItems(), 3u);
    EXPECT_EQ(document->nameOfSlideshowItemAtIndex(0), "Intro");
    EXPECT_EQ(document->nameOfSlideshowItemAtIndex(1), "../x");
    EXPECT_EQ(document->nameOfSlideshowItemAtIndex(2), "Intro");
    // Three slides have the indexes 0 to 2, so 3 is the first one past the end and gives a null
    // value.
    EXPECT_TRUE(document->slideshowItemAtIndex(3).isNull());
    // As images unless paths are asked for.
    EXPECT_TRUE(document->slideshowItemAtIndex(0).asObject<plat::PlatformImage>());

    std::vector<std::string> notices;
    auto& center = plat::NotificationCenter::defaultCenter();
    for (const char* name : { KXDocumentWillChangeCurrentCardNotification, KXDocumentDidChangeCurrentCardNotification })
        center.addObserver(
            this, [&notices, name](const plat::Notification&) { notices.push_back(name); }, name, document.get());
    document->slideshowDidChangeCurrentIndex(2);
    EXPECT_EQ(document->currentCard(), card(2));
    EXPECT_EQ(notices,
        (std::vector<std::string> {
            KXDocumentWillChangeCurrentCardNotification, KXDocumentDidChangeCurrentCardNotification }));
    // An index past the last slide leaves the current card where it was.
    document->slideshowDidChangeCurrentIndex(7);
    EXPECT_EQ(document->currentCard(), card(2));
}

TEST_F(SlideshowCache, SlideFilesAreNamedByCardUIDInsideTheCacheFolder)
{
    document->setRequiredSlideshowItemType(KXSlideshowItemImagePath);
    const fs::path folder = document->imageCachePath();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(fs::is_directory(folder));
    // A set drops duplicates, so three entries at the end prove that the two cards titled "Intro"
    // do not share a file.
    std::set<std::string> paths;
    for (size_t i = 0; i < 3; ++i) {
        const std::string path = pathOfSlide(i);
        ASSERT_FALSE(path.empty()) << i;
        EXPECT_EQ(fs::path(path).parent_path(), folder) << path;
        EXPECT_EQ(fs::path(path).filename(), card(i)->UID()->stringValue() + ".tiff");
        EXPECT_GT(fs::file_size(path), 0u);
        paths.insert(path);
        // Asked again, the same file.
        EXPECT_EQ(pathOfSlide(i), path);
    }
    EXPECT_EQ(paths.size(), 3u);
    // Had the title "../x" been used as the file name, the file would have landed here, one level
    // above the cache folder.
    EXPECT_FALSE(fs::exists(folder.parent_path() / "x.tiff"));
}

TEST_F(SlideshowCache, AnEditEmptiesTheFolderOnTheNextSlide)
{
    document->setRequiredSlideshowItemType(KXSlideshowItemImagePath);
    const std::string first = pathOfSlide(0);
    const std::string second = pathOfSlide(1);
    ASSERT_TRUE(fs::exists(first) && fs::exists(second));
    EXPECT_FALSE(document->needsUpdateSlideshowCache());

    // The edit marks the cache as out of date; the request for a slide below is what brings it up
    // to date and clears the mark.
    document->updateChangeCount(plat::Document::ChangeDone);
    EXPECT_TRUE(document->needsUpdateSlideshowCache());
    const std::string again = pathOfSlide(0);
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(fs::exists(again));
    // The second slide is the telling one: slide 0 was just written again under the same card's
    // name, so its presence says nothing about the emptying.
    EXPECT_FALSE(fs::exists(second)) << "slides of before the edit are gone";
    EXPECT_FALSE(document->needsUpdateSlideshowCache());
    // Emptied once: the next slides are kept.
    const std::string next = pathOfSlide(1);
    // If the folder were emptied on each request, asking for slide 1 would have removed the file
    // of slide 0.
    EXPECT_TRUE(fs::exists(again) && fs::exists(next));

    // Closing removes the folder.
    const fs::path folder = fs::path(again).parent_path();
    document->cleanupResources();
    EXPECT_FALSE(fs::exists(folder));
}
