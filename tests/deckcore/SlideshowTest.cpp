// The picture slideshow and its settings: the stored form and its defaults, the next-slide and
// end rules, the automatic advance through the timer's work, clicks and keys on the transition
// view, and a data source that is asked only for items it has.
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/player/KXSlideshow.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Answers a fixed list of items and records what it is asked and told.
class RecordingSource : public plat::Object, public KXSlideshowDataSource {
public:
    std::vector<plat::Value> items;
    std::vector<size_t> asked;
    std::vector<size_t> shownIndexes;
    int starts = 0, stops = 0;
    plat::Ref<plat::View> view = plat::View::create(plat::Rect(0, 0, 200, 100));

    static plat::Ref<RecordingSource> withImages(size_t count)
    {
        auto source = plat::make<RecordingSource>();
        for (size_t i = 0; i < count; ++i)
            source->items.push_back(plat::Value(plat::PlatformImage::create(plat::Size(10, 10))));
        return source;
    }

    size_t numberOfSlideshowItems() override { return items.size(); }
    plat::Value slideshowItemAtIndex(size_t index) override
    {
        asked.push_back(index);
        return index < items.size() ? items[index] : plat::Value();
    }
    void slideshowWillStart() override { ++starts; }
    void slideshowDidStop() override { ++stops; }
    void slideshowDidChangeCurrentIndex(size_t index) override { shownIndexes.push_back(index); }
    plat::View* slideshowView() override { return view.get(); }

protected:
    ~RecordingSource() override = default;
};

struct Settings {
    bool stopsAfterEnd = false, automatic = false, leavesLast = false, click = false, key = false;
};

plat::Ref<KXSlideshowAttributes> attributesWith(Settings s)
{
    auto attributes = plat::make<KXSlideshowAttributes>();
    attributes->setStopsAfterEnd(s.stopsAfterEnd);
    attributes->setStartsNextSlideAutomatically(s.automatic);
    attributes->setLeavesLastPictureOnExit(s.leavesLast);
    attributes->setUseClickOnExitCard(s.click);
    attributes->setUseKeystrokeOnExitCard(s.key);
    // Long enough never to fire by itself: the tests fire it.
    attributes->setDurationBetweenSlides(1000);
    return attributes;
}

plat::Value optionsWith(KXSlideshowAttributes* attributes, int64_t start = 0)
{
    return plat::Value(plat::Dictionary { { KXSlideshowCustomAttributesOption, plat::Value(attributes) },
        { KXSlideshowStartIndexOption, plat::Value(start) } });
}

plat::Ref<plat::Event> slideshowEventOfType(plat::EventType type)
{
    plat::Event::Fields fields;
    fields.type = type;
    fields.characters = "a";
    return plat::Event::create(fields);
}

class Slideshow : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::UserDefaults::standardUserDefaults()->removeObjectForKey(KXSlideshowAttributesKeyString);
    }
    void TearDown() override
    {
        if (slideshow->isRunning()) slideshow->stopSlideshow(nullptr);
        plat::UserDefaults::standardUserDefaults()->removeObjectForKey(KXSlideshowAttributesKeyString);
    }

    // The automatic advance as its timer runs it: fired, then handed to the main thread.
    void fireTimer()
    {
        plat::Ref<plat::Timer> timer(slideshow->autoPlayTimer());
        ASSERT_TRUE(timer);
        timer->fire();
        ASSERT_TRUE(quortest::runMainUntil([&] { return slideshow->autoPlayTimer() != timer.get(); }));
    }

    plat::Ref<KXSlideshow> slideshow = plat::make<KXSlideshow>();
};

} // namespace

TEST_F(Slideshow, SettingsStoreTheirNineKeysInOrderAndReadBackTolerantly)
{
    auto attributes = plat::make<KXSlideshowAttributes>();
    EXPECT_EQ(attributes->keysForExtraStoringWithCodingContext(nullptr),
        (std::vector<std::string> { "transition", "startsNextSlideAutomatically", "durationBetweenSlides",
            "stopsAfterEnd", "useClickOnExitCard", "useKeystrokeOnExitCard", "soundEndOnExitCard",
            "leavesLastPictureOnExit", "returnsToOriginalCard" }));

    // A round trip through the stored form keeps every setting and the transition.
    attributes->setStartsNextSlideAutomatically(true);
    attributes->setDurationBetweenSlides(2.5);
    attributes->setStopsAfterEnd(true);
    attributes->setUseKeystrokeOnExitCard(true);
    attributes->setSoundEndOnExitCard(true);
    attributes->setLeavesLastPictureOnExit(true);
    attributes->setReturnsToOriginalCard(true);
    plat::Ref<KXTransition> fade = KXTransition::transitionWithName("Fade");
    ASSERT_TRUE(fade);
    fade->setDuration(1.5);
    attributes->setTransition(fade.get());
    plat::Value stored = extraDictionaryRepresentation(attributes.get());
    ASSERT_TRUE(stored.isDictionary());
    plat::Ref<KXSlideshowAttributes> back = KXSlideshowAttributes::attributesWithDictionary(stored);
    EXPECT_TRUE(back->startsNextSlideAutomatically());
    EXPECT_EQ(back->durationBetweenSlides(), 2.5);
    EXPECT_TRUE(back->stopsAfterEnd());
    EXPECT_FALSE(back->useClickOnExitCard());
    EXPECT_TRUE(back->useKeystrokeOnExitCard());
    EXPECT_TRUE(back->soundEndOnExitCard());
    EXPECT_TRUE(back->leavesLastPictureOnExit());
    EXPECT_TRUE(back->returnsToOriginalCard());
    EXPECT_EQ(back->transition()->name(), "Fade");
    EXPECT_EQ(back->transition()->duration(), 1.5);

    // Values of the wrong kind: flags keep their default, a duration that is no finite number of
    // at least 0 reads as 0, a transition that is not one is skipped.
    struct Row {
        const char* key;
        plat::Value value;
    };
    const Row rows[] = {
        { "stopsAfterEnd", plat::Value("YES") },
        { "useClickOnExitCard", plat::Value(plat::Array { plat::Value(1) }) },
        { "durationBetweenSlides", plat::Value(-3.0) },
        { "durationBetweenSlides", plat::Value(std::numeric_limits<double>::infinity()) },
        { "durationBetweenSlides", plat::Value("4") },
        { "transition", plat::Value("Fade") },
        { "transition", plat::Value(plat::Dictionary { { "EXClassName", plat::Value("KXNoSuchClass") } }) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        plat::Ref<KXSlideshowAttributes> read
            = KXSlideshowAttributes::attributesWithDictionary(plat::Value(plat::Dictionary { { row.key, row.value } }));
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->stopsAfterEnd());
        EXPECT_FALSE(read->useClickOnExitCard());
        EXPECT_EQ(read->durationBetweenSlides(), 0);
        EXPECT_EQ(read->transition()->name(), KXNoTransitionName);
    }
    // A stored form of another class makes default settings, not that object.
    plat::Ref<KXSlideshowAttributes> other = KXSlideshowAttributes::attributesWithDictionary(
        extraDictionaryRepresentation(KXTransition::transitionWithName("Fade").get()));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->stopsAfterEnd());
}

TEST_F(Slideshow, WithoutStoredDefaultsEveryFlagIsOffWithNoTimeAndTheDefaultTransition)
{
    plat::Ref<KXSlideshowAttributes> defaults = KXSlideshowAttributes::defaultSlideshowAttributes();
    EXPECT_FALSE(defaults->startsNextSlideAutomatically());
    EXPECT_FALSE(defaults->stopsAfterEnd());
    EXPECT_FALSE(defaults->useClickOnExitCard());
    EXPECT_FALSE(defaults->useKeystrokeOnExitCard());
    EXPECT_FALSE(defaults->soundEndOnExitCard());
    EXPECT_FALSE(defaults->leavesLastPictureOnExit());
    EXPECT_FALSE(defaults->returnsToOriginalCard());
    EXPECT_FALSE(defaults->useClickOnNextSlide());
    EXPECT_FALSE(defaults->useKeystrokeOnNextSlide());
    EXPECT_EQ(defaults->durationBetweenSlides(), 0);
    ASSERT_TRUE(defaults->transition());
    EXPECT_EQ(defaults->transition()->name(), KXNoTransitionName);

    // Stored defaults are read, and a slideshow takes them again on the change notice.
    plat::UserDefaults::standardUserDefaults()->setObjectForKey(
        plat::Value(plat::Dictionary { { "stopsAfterEnd", plat::Value(true) } }), KXSlideshowAttributesKeyString);
    EXPECT_TRUE(KXSlideshowAttributes::defaultSlideshowAttributes()->stopsAfterEnd());
    EXPECT_FALSE(slideshow->slideshowAttributes()->stopsAfterEnd());
    plat::NotificationCenter::defaultCenter().postNotificationName(KXSlideshowDidChangeAttributesNotification, nullptr);
    EXPECT_TRUE(slideshow->slideshowAttributes()->stopsAfterEnd());
}

TEST_F(Slideshow, TheNextSlideAndTheEndFollowTheSettings)
{
    struct Row {
        Settings settings;
        int64_t slide; // of 3
        uint32_t next;
        bool shouldStop, stopsOnClick, stopsOnKey;
    };
    const Row rows[] = {
        // Without stopping after the end the first follows the last, and clicks never stop.
        { { .click = true }, 2, 0, false, false, false },
        { { .leavesLast = true }, 2, 0, false, false, false },
        { { .key = true }, 2, 0, false, false, true },
        // Stopping after the end: only the last slide ends the show by a click.
        { { .stopsAfterEnd = true, .click = true }, 2, 3, true, true, false },
        { { .stopsAfterEnd = true, .click = true }, 1, 2, false, false, false },
        { { .stopsAfterEnd = true, .leavesLast = true }, 2, 3, true, true, false },
        { { .stopsAfterEnd = true }, 2, 3, true, false, false },
        // A key ends the show on any slide.
        { { .stopsAfterEnd = true, .key = true }, 0, 1, false, false, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "slide " << row.slide << " stops " << row.settings.stopsAfterEnd
                                        << " leaves " << row.settings.leavesLast << " click " << row.settings.click
                                        << " key " << row.settings.key);
        auto source = RecordingSource::withImages(3);
        plat::Ref<KXSlideshowAttributes> attributes = attributesWith(row.settings);
        slideshow->runSlideshowWithDataSourceDelegateOptions(
            source.get(), source.get(), optionsWith(attributes.get(), row.slide));
        ASSERT_EQ(slideshow->indexOfCurrentSlideshowItem(), uint32_t(row.slide));
        EXPECT_EQ(slideshow->indexOfNextSlideshowItem(), row.next);
        EXPECT_EQ(slideshow->shouldStop(), row.shouldStop);
        EXPECT_EQ(slideshow->KXSlideshow_shouldSlideshowStopOnMouseClick(), row.stopsOnClick);
        EXPECT_EQ(slideshow->KXSlideshow_shouldSlideshowStopOnKeystroke(nullptr), row.stopsOnKey);

        // The same answers reach the transition view's clicks and keys.
        slideshow->transitionView()->mouseUp(slideshowEventOfType(plat::EventType::LeftMouseUp).get());
        EXPECT_EQ(slideshow->isRunning(), !row.stopsOnClick);
        if (slideshow->isRunning()) {
            slideshow->transitionView()->keyDown(slideshowEventOfType(plat::EventType::KeyDown).get());
            EXPECT_EQ(slideshow->isRunning(), !row.stopsOnKey);
        }
        if (slideshow->isRunning()) slideshow->stopSlideshow(nullptr);
        EXPECT_EQ(source->stops, 1);
        EXPECT_EQ(slideshow->dataSource(), nullptr);
    }
}

TEST_F(Slideshow, AnAutomaticShowThatStopsAfterTheEndStopsAfterTheLastSlidesTimeUnlessItLeavesThePicture)
{
    for (bool leavesLast : { false, true }) {
        SCOPED_TRACE(leavesLast ? "leaves the last picture" : "stops");
        auto source = RecordingSource::withImages(3);
        plat::Ref<KXSlideshowAttributes> attributes
            = attributesWith({ .stopsAfterEnd = true, .automatic = true, .leavesLast = leavesLast });
        slideshow->runSlideshowWithDataSourceDelegateOptions(source.get(), source.get(), optionsWith(attributes.get()));
        EXPECT_EQ(source->starts, 1);
        // The transition view runs in the data source's view, over the view's bounds.
        EXPECT_EQ(slideshow->transitionView()->superview(), source->view.get());
        EXPECT_EQ(slideshow->transitionView()->frame(), source->view->bounds());
        EXPECT_EQ(slideshow->transitionView()->startImage(), source->items[0].asObject());

        fireTimer();
        fireTimer();
        EXPECT_EQ(source->shownIndexes, (std::vector<size_t> { 1, 2 }));
        EXPECT_EQ(slideshow->transitionView()->endImage(), source->items[2].asObject());
        ASSERT_TRUE(slideshow->isRunning());
        // The last slide's time runs out.
        fireTimer();
        EXPECT_EQ(slideshow->isRunning(), leavesLast);
        EXPECT_EQ(source->stops, leavesLast ? 0 : 1);
        if (leavesLast) {
            // The picture stays; a click on it ends the show.
            EXPECT_FALSE(slideshow->autoPlayTimer());
            EXPECT_EQ(slideshow->transitionView()->endImage(), source->items[2].asObject());
            slideshow->transitionView()->mouseUp(slideshowEventOfType(plat::EventType::LeftMouseUp).get());
            EXPECT_FALSE(slideshow->isRunning());
            EXPECT_EQ(source->stops, 1);
        }
        // Stopping takes the transition view out of the data source's view.
        EXPECT_EQ(slideshow->transitionView()->superview(), nullptr);
        EXPECT_EQ(slideshow->slideshowContentView(), nullptr);
    }

    // Without stopping after the end the show goes round.
    auto source = RecordingSource::withImages(2);
    plat::Ref<KXSlideshowAttributes> attributes = attributesWith({ .automatic = true });
    slideshow->runSlideshowWithDataSourceDelegateOptions(source.get(), source.get(), optionsWith(attributes.get()));
    for (int i = 0; i < 3; ++i) fireTimer();
    EXPECT_EQ(source->shownIndexes, (std::vector<size_t> { 1, 0, 1 }));
    EXPECT_TRUE(slideshow->isRunning());

    // A paused show does not step; resuming arms the advance again.
    slideshow->pauseSlideshow();
    fireTimer();
    EXPECT_EQ(source->shownIndexes.size(), 3u);
    EXPECT_FALSE(slideshow->autoPlayTimer());
    slideshow->resumeSlideshow();
    fireTimer();
    EXPECT_EQ(source->shownIndexes.back(), 0u);
}

TEST_F(Slideshow, ItemsAreCachedButNothingIsAskedAgainAndPathsGivePictures)
{
    testsupport::TemporaryFolder folder;
    const std::string picture = (folder.path / "picture.png").string();
    const std::string broken = (folder.path / "broken.png").string();
    {
        plat::Ref<plat::BitmapImageRep> rep
            = plat::BitmapImageRep::create(2, 2, 8, 4, true, false, "NSDeviceRGBColorSpace");
        ASSERT_TRUE(rep);
        plat::Data png = rep->representationUsingType(plat::BitmapImageFileType::PNG);
        std::ofstream(picture, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.bytes()), std::streamsize(png.size()));
        std::ofstream(broken, std::ios::binary) << "not a picture";
    }
    auto source = RecordingSource::withImages(1);
    source->items.push_back(plat::Value()); // index 1: nothing
    source->items.push_back(plat::Value(picture));
    source->items.push_back(plat::Value(broken));
    source->items.push_back(plat::Value((folder.path / "missing.png").string()));
    plat::Ref<KXSlideshowAttributes> attributes = attributesWith({});
    slideshow->runSlideshowWithDataSourceDelegateOptions(source.get(), source.get(), optionsWith(attributes.get()));

    EXPECT_FALSE(slideshow->itemAtIndex(1));
    EXPECT_FALSE(slideshow->itemAtIndex(1));
    EXPECT_TRUE(slideshow->itemAtIndex(0));
    plat::Ref<plat::Object> read = slideshow->itemAtIndex(2);
    ASSERT_TRUE(plat::objectCast<plat::PlatformImage>(read.get()));
    EXPECT_EQ(plat::objectCast<plat::PlatformImage>(read.get())->size(), plat::Size(2, 2));
    EXPECT_EQ(slideshow->itemAtIndex(2), read);
    EXPECT_FALSE(slideshow->itemAtIndex(3));
    EXPECT_FALSE(slideshow->itemAtIndex(4));
    // Item 0 was fetched at the start and cached; nothing is cached for 1, 3 and 4.
    EXPECT_EQ(source->asked, (std::vector<size_t> { 0, 1, 1, 2, 3, 4 }));

    // Reloading one item, or all, asks again.
    slideshow->reloadSlideshowItemAtIndex(2);
    slideshow->itemAtIndex(2);
    slideshow->reloadData();
    slideshow->itemAtIndex(0);
    EXPECT_EQ(source->asked, (std::vector<size_t> { 0, 1, 1, 2, 3, 4, 2, 0 }));
}

TEST_F(Slideshow, StartIndexesAndChosenIndexesStayWithinTheItems)
{
    // A start index within the items shows that item.
    auto source = RecordingSource::withImages(3);
    plat::Ref<KXSlideshowAttributes> attributes = attributesWith({ .stopsAfterEnd = true });
    slideshow->runSlideshowWithDataSourceDelegateOptions(source.get(), source.get(), optionsWith(attributes.get(), 2));
    EXPECT_EQ(slideshow->indexOfCurrentSlideshowItem(), 2u);
    EXPECT_EQ(slideshow->transitionView()->startImage(), source->items[2].asObject());
    EXPECT_EQ(slideshow->transitionView()->endImage(), source->items[2].asObject());
    slideshow->stopSlideshow(nullptr);

    // Past the count: the show starts at the first item, and nothing past the count is asked.
    source = RecordingSource::withImages(3);
    slideshow->runSlideshowWithDataSourceDelegateOptions(source.get(), source.get(), optionsWith(attributes.get(), 5));
    EXPECT_EQ(slideshow->indexOfCurrentSlideshowItem(), 0u);
    EXPECT_EQ(slideshow->transitionView()->startImage(), source->items[0].asObject());
    // Choosing an index past the count changes nothing.
    slideshow->setIndexOfCurrentSlideshowItem(7);
    EXPECT_EQ(slideshow->indexOfCurrentSlideshowItem(), 0u);
    // Choosing one within shows it at once and tells the data source.
    slideshow->setIndexOfCurrentSlideshowItem(1);
    EXPECT_EQ(slideshow->transitionView()->startImage(), source->items[1].asObject());
    EXPECT_EQ(source->shownIndexes, (std::vector<size_t> { 1 }));
    EXPECT_TRUE(slideshow->isRunning());
    // The data source losing items is never asked past its new count.
    source->items.resize(1);
    EXPECT_EQ(slideshow->indexOfNextSlideshowItem(), 1u);
    EXPECT_TRUE(slideshow->shouldStop());
    for (size_t index : source->asked) EXPECT_LT(index, 3u);
    slideshow->stopSlideshow(nullptr);

    // A data source that names no view to run in: the slideshow has none of its own.
    source = RecordingSource::withImages(2);
    source->view = nullptr;
    slideshow->runSlideshowWithDataSourceDelegateOptions(source.get(), source.get(), optionsWith(attributes.get()));
    EXPECT_EQ(slideshow->slideshowContentView(), nullptr);
    EXPECT_EQ(slideshow->transitionView()->superview(), nullptr);
    EXPECT_FALSE(slideshow->isRunningInExternalView());
    slideshow->stopSlideshow(nullptr);

    // An empty data source shows nothing, is asked nothing and stops at its first step.
    source = RecordingSource::withImages(0);
    plat::Ref<KXSlideshowAttributes> automatic = attributesWith({ .automatic = true, .leavesLast = true });
    slideshow->runSlideshowWithDataSourceDelegateOptions(source.get(), source.get(), optionsWith(automatic.get(), 5));
    EXPECT_EQ(slideshow->transitionView()->startImage(), nullptr);
    EXPECT_TRUE(slideshow->isRunning());
    fireTimer();
    EXPECT_FALSE(slideshow->isRunning());
    EXPECT_EQ(source->stops, 1);
    EXPECT_TRUE(source->asked.empty());
}
