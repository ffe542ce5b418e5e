// The play-movie action and its movie entries: the lists and what they announce, the stored and
// exchange forms (the older entry forms among them), the flattening merge, and runs over movies
// that stand in for played ones (they play until the test ends or stops them), on a card of a
// document: finishing, erasing, playing over objects, hidden movies, limited mode. Autoplay of a
// placed movie closes the file (over movie files written atom by atom, which open without being
// decoded). Movies that decode are played in tests/media.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/util/coding/KXXMLElementText.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A movie object that plays without a movie: started, it plays until stopped (or `playToEnd`),
// and tells its starter as the movie object does.
class PlayMovieTestMovie : public KXMovieObject {
    QUOR_OBJECT(PlayMovieTestMovie, KXMovieObject)
public:
    bool isQuorPlaying() override { return playing; }
    // Rate and startup mode are ignored. The starter is kept because quorStop has to report to it,
    // and `starts` lets tests tell a restart from a play that simply went on.
    void quorStartAtRateStartupMode(plat::Object* starter, float, int32_t) override
    {
        ++starts;
        playing = true;
        startedBy = starter;
    }
    void quorStop() override
    {
        // A stop while nothing plays returns here, so the starter is told once per play even when
        // the action's stop follows the movie's own end.
        if (!playing) return;
        playing = false;
        // The flag is cleared and the starter moved out before the callback runs. The callback may
        // stop or start this movie again: a nested stop then returns at once, and a new start's
        // `playing` and `startedBy` are not overwritten afterwards. The local reference also keeps
        // the starter alive during the call.
        plat::Ref<plat::Object> starter = std::move(startedBy);
        if (auto* told = plat::query<KXActionMediaPlayerMovieOwner>(starter.get()))
            told->quorPlayableObjectDidStop(this);
    }
    double quorCurrentTime() override { return time; }
    void setQuorCurrentTime(double seconds) override { time = seconds; }
    // An empty movie object cannot be hidden: this one can.
    bool canBeHidden() override { return true; }
    // Goes straight to the base class and so passes over KXMovieObject's own answer, in step with
    // canBeHidden above.
    bool isHidden() override { return KXMovieObjectBase::isHidden(); }
    bool isQuorQTVR() override { return qtvr; }

    // The time is set before the stop because the receiver of the callback reads it to decide
    // whether the end was reached. For an entry with the range {1, 2} the end is 3, so an offset
    // of -0.5 stops at 2.5.
    void playToEnd(double offset = 0)
    {
        time = KXMaxTimeRange(quorPlayRange()) + offset;
        quorStop();
    }

    bool playing = false;
    bool qtvr = false;
    int starts = 0;
    double time = 0;
    plat::Ref<plat::Object> startedBy;
};

// A card object that is not a movie, used to check that the action turns such objects away.
class NotAMovie : public KXConcreteCardObject {
    QUOR_OBJECT(NotAMovie, KXConcreteCardObject)
};

// Loads an entry the way a stored document does. The dictionary is taken by value, so adding the
// class name leaves the caller's table alone; the result is null if what was loaded is no movie
// entry, hence the assertions after each call.
plat::Ref<KXMoviePlaybackItem> loadedItem(plat::Dictionary stored)
{
    stored.set(EXClassNameKey, "KXMoviePlaybackItem");
    return plat::objectCast<KXMoviePlaybackItem>(
        objectWithExtraDictionary(KXMoviePlaybackItem::classObject(), plat::Value(std::move(stored))));
}

// A stack with one card in a document, movies on the card, and the action under test held by
// the card; the run's finishes are counted.
class PlayMovieAction : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Building the scene must not leave undo steps in the document, so registration is off
        // until the card is complete. The disable and the enable further down have to stay paired.
        document->undoManager()->disableUndoRegistration();
        stack->addChild(card.get());
        stack->setSupport(document.get());
        // Both movies get the range {0, 4} of their own, which differs from the {1, 2} that
        // entryFor uses. Tests can thus tell whether a movie currently carries its own range or
        // the entry's.
        for (auto* movie : { &m, &n }) {
            *movie = KXUserObject::defaultObject<PlayMovieTestMovie>();
            card->addChild(movie->get());
            (*movie)->setQuorPlayRange(KXMakeTimeRange(0, 4));
        }
        other = KXUserObject::defaultObject<NotAMovie>();
        card->addChild(other.get());
        card->actor()->setActions({ action });
        document->undoManager()->enableUndoRegistration();
        context->activate();
        // Only finishes sent by `action` are counted, unlike a filter of nullptr. Other actions on
        // the card, such as a merged one or an arrive action, do not disturb the count.
        token = plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, action.get());
    }
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserverToken(token);
        // The media player is shared by the whole process, so plays that a test leaves running
        // have to be cleared here or they would reach into the next test. This is done while the
        // context is still active.
        KXActionMediaPlayer::sharedActionMediaPlayer()->resetForTesting();
        context->deactivate();
    }

    // The entry is enabled and given its range before it joins the action, so a test starts from a
    // finished entry. The default range begins at second 1 and lasts 2, thus ends at 3, inside the
    // movie's own 0 to 4.
    plat::Ref<KXMoviePlaybackItem> entryFor(KXMovieObject* movie, KXTimeRange range = KXMakeTimeRange(1, 2))
    {
        plat::Ref<KXMoviePlaybackItem> item
            = KXMoviePlaybackItem::initWithMovieObjectPlayMovieAction(movie, action.get());
        item->setEnabled(true);
        item->setPlayRange(range);
        action->addMovie(item.get());
        return item;
    }

    // Declared first and therefore destroyed last: objects released late by the members below
    // still find a pool.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<PlayMovieTestMovie> m, n;
    plat::Ref<NotAMovie> other;
    plat::Ref<KXPlayMovieAction> action = plat::make<KXPlayMovieAction>();
    plat::Ref<KXActionExecutionContext> context = KXActionExecutionContext::initWithDocument(document.get());
    plat::NotificationCenter::Token token = 0;
    int finishes = 0;
};

} // namespace

QUOR_DEFINE_CLASS(PlayMovieTestMovie, "PlayMovieTestMovie",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new PlayMovieTestMovie(); }); })
QUOR_DEFINE_CLASS(NotAMovie, "PlayMovieTestNotAMovie",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new NotAMovie(); }); })

namespace {

// MARK: Entries

TEST_F(PlayMovieAction, EnabledEntriesMakeItValidAndEachEnableAnnouncesValidityTwice)
{
    EXPECT_FALSE(action->isValid()) << "no entry";
    plat::Ref<KXMoviePlaybackItem> item = entryFor(m.get());
    // entryFor returns an enabled entry, so it is switched off again. This happens before the
    // observer below is set up, which keeps the counter at 0 until the flag is switched back on.
    item->setEnabled(false);
    EXPECT_FALSE(action->isValid()) << "every entry disabled";

    int announced = 0;
    plat::Ref<KXAttributeCallbackObserver> watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(), [&](KXAttributeNotification*) { ++announced; },
        KXAttributeDidChange, &KXActionValidationStatusAttribute::protocol(), action.get(), 0);
    item->setEnabled(true);
    EXPECT_TRUE(action->isValid());
    EXPECT_EQ(announced, 2) << "before and after the flag changes";
    item->setEnabled(true);
    EXPECT_EQ(announced, 2) << "no change, no announcement";
}

// Three additions give one entry: the second is a repeat and the third is not a movie. Duplicates
// are refused only on this path, since addMovie below accepts an entry equal to one already there.
TEST_F(PlayMovieAction, PlayableObjectsAreAddedOnceAndEqualEntriesLeaveTogether)
{
    action->addPlayableObject(m.get());
    action->addPlayableObject(m.get());
    action->addPlayableObject(other.get());
    ASSERT_EQ(action->movies().size(), 1u);
    EXPECT_TRUE(action->movies()[0]->isEnabled());
    EXPECT_EQ(action->quorSelectedUIDs().size(), 1u);

    // Two entries with the same settings for the same movie are equal: one removal drops both.
    plat::Ref<KXMoviePlaybackItem> twin = action->movies()[0]->copy();
    action->addMovie(twin.get());
    entryFor(n.get());
    ASSERT_EQ(action->movies().size(), 3u);
    // Removal goes by equality, not by pointer: three entries become one, because the original and
    // its copy both match. Code that wants to drop a single one of two equal entries cannot use
    // this call.
    action->removeMovie(twin.get());
    ASSERT_EQ(action->movies().size(), 1u);
    EXPECT_EQ(action->movies()[0]->movieObjectForCard(nullptr), n.get());

    // This object has no entry, so the removal must leave the list as it is; only the next line
    // empties it.
    action->removePlayableObject(other.get());
    action->removePlayableObject(n.get());
    EXPECT_TRUE(action->movies().empty());
}

// MARK: Stored and exchange forms

TEST_F(PlayMovieAction, TheStoredFormReadsBackAndWritesLoopMovieForCountsZeroAndOne)
{
    plat::Ref<KXMoviePlaybackItem> item = entryFor(m.get(), KXMakeTimeRange(2, 10.5));
    item->setVolume(0.75f);
    item->setSoundFadeOutTime(1.5);
    item->setEraseWhenDone(true);
    item->setShowFirstFrame(true);
    // A count of 0 means looping and 1 means a single play, and both can be told by "loopMovie"
    // alone. A count of 5 is stored without that key and has to come back as 5 all the same.
    for (uint32_t count : { 0u, 1u, 5u }) {
        SCOPED_TRACE(count);
        item->setPlayCount(count);
        plat::Value stored = extraDictionaryRepresentation(item.get());
        ASSERT_TRUE(stored.isDictionary());
        // The version stays 1207 for each of the three counts, so the reader cannot tell from it
        // how the count was stored.
        EXPECT_EQ(stored["moviePlaybackItemVersion"].asDouble(), 1207);
        EXPECT_EQ(stored.asDictionary().find("loopMovie") != nullptr, count < 2);
        EXPECT_EQ(stored.asDictionary().find("movieObject"), nullptr) << "a movie on the card is kept by UID";
        plat::Ref<KXMoviePlaybackItem> read = loadedItem(stored.asDictionary());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->playCount(), count);
        EXPECT_TRUE(KXEqualTimeRanges(read->playRange(), KXMakeTimeRange(2, 10.5)));
        EXPECT_FLOAT_EQ(read->volume(), 0.75f);
        EXPECT_DOUBLE_EQ(read->soundFadeOutTime(), 1.5);
        EXPECT_TRUE(read->eraseWhenDone() && read->showFirstFrame() && read->isEnabled());
        EXPECT_TRUE(KXSameUID(read->movieObjectUIDForSaving(), m->UID()));
    }

    plat::Value action1 = extraDictionaryRepresentation(action.get());
    EXPECT_EQ(action1["EXCodingVersion"].asDouble(), 520);
    // Loading starts from the base class KXAction, and the cast then checks that the stored class
    // name led to the play-movie action.
    auto read = plat::objectCast<KXPlayMovieAction>(objectWithExtraDictionary(KXAction::classObject(), action1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->movies().size(), 1u);
    EXPECT_FLOAT_EQ(read->storeVersion(), 520);
}

// These entries carry no version number, so the version follows from which keys are present, and a
// more telling key wins over a common one. "enabled" alone means 603, but together with
// "movieObjectUIDForSaving" it means 604, and with "volume" 1207. Likewise "isEnabled" makes the
// first case 407 although it also has the "movieObjectUID" that marks 440.
TEST_F(PlayMovieAction, OlderEntryFormsAreRecognisedByTheirFirstKey)
{
    const plat::Value uid = extraDictionaryRepresentation(m->UID());
    const struct {
        const char* name;
        plat::Dictionary stored;
        float version;
        bool enabled;
        uint32_t playCount;
    } cases[] = {
        { "407, disabled", { { "isEnabled", false }, { "useMovieController", true }, { "movieObjectUID", uid } }, 407,
            false, 1 },
        { "407, enabled, looping", { { "isEnabled", true }, { "loopMovie", true } }, 407, true, 0 },
        { "440", { { "movieObjectUID", uid } }, 440, true, 1 },
        { "603", { { "enabled", false } }, 603, false, 1 },
        { "604", { { "movieObjectUIDForSaving", uid }, { "enabled", true } }, 604, true, 1 },
        { "1201", { { "playRangeForSaving", "{1, 2}" }, { "enabled", true } }, 1201, true, 1 },
        { "1207", { { "volume", 0.5 }, { "enabled", true }, { "loopMovie", true } }, 1207, true, 0 },
        { "1330", { { "playCount", 3 }, { "enabled", true } }, 1330, true, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Ref<KXMoviePlaybackItem> item = loadedItem(c.stored);
        ASSERT_TRUE(item);
        EXPECT_FLOAT_EQ(item->oldFormatVersion(), c.version);
        EXPECT_EQ(item->isEnabled(), c.enabled);
        // Without a stored count, "loopMovie" set to true gives 0 and its absence gives 1. An
        // entry without an enabled flag, as in the 440 case, counts as enabled.
        EXPECT_EQ(item->playCount(), c.playCount);
    }

    // Converted when they join a document: an older entry takes the movie's own volume and range.
    m->setQuorVolume(0.25f);
    plat::Ref<KXMoviePlaybackItem> old = loadedItem({ { "movieObjectUIDForSaving", uid }, { "enabled", true } });
    action->addMovie(old.get());
    // The conversion needs the movie, which the entry can reach only through its UID once it
    // belongs to an action on the card. That is why addMovie comes before this call. The entry
    // stores neither volume nor range, so it ends with the movie's 0.25 and {0, 4}.
    old->didConnectToDocument();
    EXPECT_FLOAT_EQ(old->volume(), 0.25f);
    EXPECT_TRUE(KXEqualTimeRanges(old->playRange(), KXMakeTimeRange(0, 4)));
}

TEST_F(PlayMovieAction, BadStoredValuesLoadAsSaneOnesAndUnknownPartsAreKept)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each bad value is replaced on its own and the entry still loads. The count -4 becomes 1, a
    // single play, while the volume, the fade time and both parts of the range become 0, so no NaN
    // or infinity gets into later arithmetic.
    plat::Ref<KXMoviePlaybackItem> item = loadedItem({ { "playCount", -4.0 }, { "volume", nan },
        { "soundFadeOutTime", std::numeric_limits<double>::infinity() }, { "playRangeForSaving", "{nan, -3}" },
        { "enabled", true }, { "movieObject", plat::Dictionary { { EXClassNameKey, "KXCard" } } } });
    ASSERT_TRUE(item);
    EXPECT_EQ(item->playCount(), 1u);
    EXPECT_EQ(item->volume(), 0.f);
    EXPECT_EQ(item->soundFadeOutTime(), 0.0);
    EXPECT_EQ(item->playRange().location, 0.0);
    EXPECT_EQ(item->playRange().length, 0.0);
    EXPECT_EQ(item->storedMovieObject(), nullptr) << "a movie object of another class is left out";

    // A live-video entry of the older form (no version, no flag) loads enabled; a UID that is no
    // UID names nothing. It is written in the current form.
    const plat::Array live { plat::Value(
        plat::Dictionary { { EXClassNameKey, "KXLiveVideoPlaybackItem" }, { "liveObjectUIDForSaving", "someone" } }) };
    plat::Dictionary stored { { EXClassNameKey, "KXPlayMovieAction" }, { "showLiveVideo", true },
        { "EXCodingVersion", 440.0 }, { "liveVideos-EXConformedCollection", plat::Value(live) } };
    auto read = plat::objectCast<KXPlayMovieAction>(
        objectWithExtraDictionary(KXAction::classObject(), plat::Value(std::move(stored))));
    ASSERT_TRUE(read);
    // The store version keeps the 440 that was read, even though the entry is written back in the
    // newer form with version 646 and an explicit flag.
    EXPECT_FLOAT_EQ(read->storeVersion(), 440);
    ASSERT_EQ(read->liveVideos().size(), 1u);
    // There are no movie entries here, so one enabled live-video entry is enough to make the
    // action valid.
    EXPECT_TRUE(read->isValid());
    plat::Value written = extraDictionaryRepresentation(read.get());
    const plat::Value& entry = written["liveVideos-EXConformedCollection"][0];
    EXPECT_EQ(entry["liveVideoPlaybackItemVersion"], plat::Value(646.0)) << written.description();
    EXPECT_EQ(entry["enabled"], plat::Value(true));
}

TEST_F(PlayMovieAction, ExchangeSettingsAndTheTabletImport)
{
    plat::Ref<KXMoviePlaybackItem> item = entryFor(m.get(), KXMakeTimeRange(2, 10.5));
    item->setVolume(0.75f);
    item->setPlayCount(0);
    KXXMLElement element = action->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(element.name, "actPlayMovie");
    ASSERT_EQ(element.children.size(), 1u) << "the movie is on the card: no objMovie";
    const KXXMLElement& settings = element.children[0];
    EXPECT_EQ(settings.name, "movieSettings");
    EXPECT_EQ(*settings.attribute("playRange"), "2.0,10.5");
    EXPECT_EQ(*settings.attribute("volume"), "0.75000000");
    // The exchange form has a loop flag here, derived from the play count of 0. The range is
    // written as start and length, so "2.0,10.5" ends at 12.5.
    EXPECT_EQ(*settings.attribute("loopMovie"), "1");
    EXPECT_EQ(*settings.attribute("objectUID"), m->UID()->stringValue());
    // Read back: the entry with its settings, once (an element naming the same object twice adds
    // nothing more); an entry naming no object is kept, and written again as it was.
    {
        KXXMLElement twice = element;
        twice.children.push_back(settings);
        twice.children.push_back({ "movieSettings", { { "objectUID", "" } }, {} });
        auto readBack = plat::make<KXPlayMovieAction>();
        readBack->importFromXMLElementRepresentationInContext(twice, nullptr);
        // Three settings elements go in and two entries come out: the second names the same object
        // as the first and is dropped, while the third has an empty UID and is kept as an entry
        // without an object.
        ASSERT_EQ(readBack->movies().size(), 2u);
        EXPECT_FALSE(readBack->movies()[1]->movieObjectUID());
        KXMoviePlaybackItem* entry = readBack->movies()[0].get();
        EXPECT_TRUE(entry->movieObjectUID() && entry->movieObjectUID()->isEqual(m->UID()));
        EXPECT_TRUE(KXEqualTimeRanges(entry->playRange(), KXMakeTimeRange(2, 10.5)));
        EXPECT_FLOAT_EQ(entry->volume(), 0.75f);
        EXPECT_TRUE(entry->loopMovie());
        EXPECT_TRUE(entry->isEnabled());
        // Comparing the written text catches a setting that is lost or rounded on the way in and
        // out, beyond the few read one by one above.
        EXPECT_EQ(KXXMLTextFromElement(readBack->XMLElementRepresentationInContext(nullptr).children.at(0)),
            KXXMLTextFromElement(settings));
    }

    // The web export: the entry's settings as texts; a volume other than 1 is what only the
    // electronic book cannot play.
    plat::Value web = action->HTML5DictionaryRepresentationInContext(nullptr);
    ASSERT_EQ(web["movies"].asArray().size(), 1u);
    EXPECT_EQ(web["movies"][0]["startTime"].asString(), "2.00");
    EXPECT_EQ(web["movies"][0]["playCount"].asString(), "0");
    EXPECT_EQ(web["movies"][0]["object"].asString(), m->UID()->stringValue());
    EXPECT_TRUE(action->hasUnsupportedHTML5FeaturesForDocumentType("KXiBooksAuthorDocumentType"));
    EXPECT_FALSE(action->hasUnsupportedHTML5FeaturesForDocumentType("KXHTML5DocumentType"));
    item->setEnabled(false);
    // With its only entry disabled the action has nothing to play, so the export is null rather
    // than a dictionary with an empty list.
    EXPECT_TRUE(action->HTML5DictionaryRepresentationInContext(nullptr).isNull());

    // Here the object is named on the action element itself and there is no settings child. An
    // unusable name still gives one enabled entry, and its count is 0, so it loops. The two
    // exports at the end of the loop only have to get through such an entry; their results are
    // dropped.
    for (const char* id : { "not a UID", "" }) {
        auto imported = plat::make<KXPlayMovieAction>();
        KXXMLElement read { "actPlayMovie", { { "eventType", "arrive" }, { "mediaObjectId", id } }, {} };
        imported->importFromXMLElementRepresentationInContext(read, nullptr);
        ASSERT_EQ(imported->movies().size(), 1u);
        EXPECT_TRUE(imported->movies()[0]->isEnabled());
        EXPECT_EQ(imported->movies()[0]->playCount(), 0u);
        (void)imported->XMLElementRepresentationInContext(nullptr);
        (void)imported->HTML5DictionaryRepresentationInContext(nullptr);
    }
}

TEST_F(PlayMovieAction, MergingWidensTheRangeOfTheSameMovieAndCopiesSkipReplacedObjects)
{
    plat::Ref<KXMoviePlaybackItem> own = entryFor(m.get(), KXMakeTimeRange(2, 3));
    auto from = plat::make<KXPlayMovieAction>();
    card->actor()->setActions({ action, from });
    for (auto [movie, range] : { std::pair { m.get(), KXMakeTimeRange(4, 6) }, { n.get(), KXMakeTimeRange(0, 1) } }) {
        plat::Ref<KXMoviePlaybackItem> item
            = KXMoviePlaybackItem::initWithMovieObjectPlayMovieAction(movie, from.get());
        item->setPlayRange(range);
        from->addMovie(item.get());
    }
    action->mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(from.get(), nullptr, {}, nullptr);
    ASSERT_EQ(action->movies().size(), 2u);
    // Ranges are a start and a length. The action's own {2, 3} covers 2 to 5 and the other {4, 6}
    // covers 4 to 10, so together they span 2 to 10, which is {2, 8}. The existing entry is
    // widened in place; the second movie had no entry and is added.
    EXPECT_TRUE(KXEqualTimeRanges(own->playRange(), KXMakeTimeRange(2, 8)));

    const std::vector<std::string> replaced { m->UID()->stringValue(), n->UID()->stringValue() };
    // With both movies replaced no entry would remain, and the result is null instead of an empty
    // action. Callers have to expect that.
    EXPECT_FALSE(action->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, {}, nullptr));
    plat::Ref<KXAction> kept
        = action->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID({ replaced[0] }, {}, nullptr);
    ASSERT_TRUE(plat::objectCast<KXPlayMovieAction>(kept.get()));
    EXPECT_EQ(plat::objectCast<KXPlayMovieAction>(kept.get())->movies().size(), 1u);
}

// MARK: Running

TEST_F(PlayMovieAction, ARunEndsWithItsLastMovieAndAStopPostsTheFinishOnce)
{
    entryFor(m.get());
    entryFor(n.get());
    action->startInContext(context.get());
    EXPECT_TRUE(m->playing && n->playing);
    EXPECT_DOUBLE_EQ(m->time, 1) << "from the range's start";
    m->playToEnd();
    // The first movie's end must not finish the run while the second is still playing.
    EXPECT_EQ(finishes, 0);
    n->playToEnd();
    EXPECT_EQ(finishes, 1);

    action->startInContext(context.get());
    // Stopping the action stops both movies, and each reports back to its starter. Those reports
    // and the stop itself must add up to one finish, taking the count from 1 to 2.
    action->stop(nullptr);
    EXPECT_FALSE(m->playing || n->playing);
    EXPECT_EQ(finishes, 2) << "the movies' ends and the stop make one finish";
}

TEST_F(PlayMovieAction, EntriesWithoutTheirMovieOrWithAVRMovieFinishAtOnce)
{
    // Loaded with the UID of an object the stack does not hold.
    plat::Ref<KXMoviePlaybackItem> lost
        = loadedItem({ { "movieObjectUIDForSaving", extraDictionaryRepresentation(KXUID::UID().get()) },
            { "enabled", true }, { "playCount", 1 } });
    action->addMovie(lost.get());
    // The UID was made just now and belongs to nothing in the stack. The run must still finish, or
    // whatever waits for this action would wait forever.
    action->startInContext(context.get());
    EXPECT_EQ(finishes, 1);

    action->setMovies({});
    m->qtvr = true;
    plat::Ref<KXMoviePlaybackItem> vr = entryFor(m.get());
    vr->setEraseWhenDone(true);
    action->startInContext(context.get());
    EXPECT_EQ(m->starts, 0) << "VR movies are not started";
    EXPECT_EQ(finishes, 2);
    // Erasing when done is applied although the movie was not started, so the card ends up looking
    // as it would after a play.
    EXPECT_TRUE(m->isHiddenInPlayer());
}

TEST_F(PlayMovieAction, LimitedModePlaysALoopOnce)
{
    plat::Ref<KXMoviePlaybackItem> item = entryFor(m.get());
    item->setPlayCount(0);
    m->setQuorPlayCount(7);
    // Limited mode is on before the start, and the run then gives the movie a count of 1 in place
    // of the entry's 0. The movie's own 7 is a third value, so the checks can tell which of them
    // is in force.
    context->increaseLimitedMode();
    action->startInContext(context.get());
    EXPECT_EQ(m->quorPlayCount(), 1u);
    m->playToEnd();
    EXPECT_EQ(m->quorPlayCount(), 7u) << "the movie's own count is back";
    EXPECT_EQ(finishes, 1);
    context->decreaseLimitedMode();
}

TEST_F(PlayMovieAction, EraseWhenDoneHidesOnlyAMovieThatReachedItsEnd)
{
    plat::Ref<KXMoviePlaybackItem> item = entryFor(m.get());
    item->setEraseWhenDone(true);
    // The entry's range ends at 3. Stopping at 2.5 counts as a stop and leaves the movie visible;
    // 2.995 already counts as the end, since playback seldom halts exactly on the last instant.
    const struct {
        double offset; // from the range's end
        bool stoppedEarly;
        bool hidden;
    } cases[] = { { -0.5, true, false }, { -0.005, false, true }, { 0, false, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        action->startInContext(context.get());
        ASSERT_TRUE(m->playing);
        // This matters most in the third round: the second left the movie hidden, and a new run
        // that kept it so would wait for it to be shown.
        EXPECT_FALSE(m->isHiddenInPlayer()) << "the next play gives the movie back its own state";
        m->playToEnd(c.offset);
        EXPECT_EQ(m->isHiddenInPlayer(), c.hidden);
    }
    EXPECT_TRUE(KXEqualTimeRanges(m->quorPlayRange(), KXMakeTimeRange(0, 4))) << "the movie's own range is back";
}

TEST_F(PlayMovieAction, PlayingOverObjectsMovesTheMovieUpAndBack)
{
    plat::Ref<KXMoviePlaybackItem> item = entryFor(m.get());
    item->setPlayOverObjects(true);
    const size_t before = m->quorIndex();
    action->startInContext(context.get());
    // The last child index is the front of the card. The earlier index is taken before the start,
    // because the run has to put the movie back in that very place.
    EXPECT_EQ(m->quorIndex(), card->quorCount() - 1);
    m->playToEnd();
    EXPECT_EQ(m->quorIndex(), before);
}

TEST_F(PlayMovieAction, AHiddenMovieStartsWhenShownAndHidingAPlayingOneEndsItsPlay)
{
    plat::Ref<KXMoviePlaybackItem> item = entryFor(m.get());
    item->setEraseWhenDone(true);
    m->setHiddenInPlayer(true);
    action->startInContext(context.get());
    EXPECT_FALSE(m->playing) << "waits for the movie to be shown";
    // Showing the movie is what starts the waiting play; the action is not started again.
    m->setHiddenInPlayer(false);
    EXPECT_TRUE(m->playing);

    m->time = 3; // at the end: hiding is no erasing
    // Hiding stops the movie and ends the run, giving the first finish. The time was put at the
    // range's end so that the erase setting would apply if this were treated as a normal end.
    m->setHiddenInPlayer(true);
    EXPECT_FALSE(m->playing);
    EXPECT_EQ(finishes, 1);
    m->setHiddenInPlayer(false);
    EXPECT_FALSE(m->playing) << "that play is over";

    // A waiting play given up at the stop does not start later.
    m->setHiddenInPlayer(true);
    action->startInContext(context.get());
    // The movie did not start in this run, so no end of it can report back. The stop itself has to
    // post the second finish and drop the waiting play.
    action->stop(nullptr);
    EXPECT_EQ(finishes, 2);
    m->setHiddenInPlayer(false);
    EXPECT_FALSE(m->playing);
}

// The second start stops the movie, and that stop reports to the earlier run. It has to finish
// that run only: if it were taken for the new one, the new play would be over before it began.
TEST_F(PlayMovieAction, StartingAgainWhilePlayingEndsTheEarlierRunAndPlaysAnew)
{
    entryFor(m.get());
    action->startInContext(context.get());
    action->startInContext(context.get());
    EXPECT_EQ(finishes, 1) << "the earlier run";
    EXPECT_TRUE(m->playing);
    EXPECT_EQ(m->starts, 2);
    m->playToEnd();
    EXPECT_EQ(finishes, 2);
}

TEST_F(PlayMovieAction, AMovieOfTheActionAloneIsShownForTheRunAndOneTakenOffMidPlayEndsCleanly)
{
    // A movie on no card lives in its entry: the run puts it on the card as a temporary object.
    auto own = KXUserObject::defaultObject<PlayMovieTestMovie>();
    // The movie has no parent, so the entry keeps the object itself and not just a UID, and plays
    // over the other objects without being told to.
    plat::Ref<KXMoviePlaybackItem> item = entryFor(own.get());
    EXPECT_TRUE(item->playOverObjects());
    EXPECT_TRUE(item->storedMovieObject());
    action->startInContext(context.get());
    ASSERT_EQ(own->quorParent(), card.get());
    EXPECT_TRUE(own->isTemporary());
    EXPECT_TRUE(own->playing);
    own->playToEnd();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(own->quorParent(), card.get()) << "it stays until the card is left";

    // The card's own movie taken off while it plays: its end still ends the run.
    action->setMovies({});
    entryFor(m.get());
    action->startInContext(context.get());
    // The fixture still holds the movie, so it lives on without a parent. When it ends, the
    // clean-up of the run has to cope with a movie that is no longer on the card and must not put
    // it back.
    m->removeFromQuorParent();
    m->playToEnd();
    EXPECT_EQ(finishes, 2);
    EXPECT_FALSE(m->quorParent());
}

// MARK: Autoplay

TEST_F(PlayMovieAction, APlacedMovieJoinsTheArriveActionAndLeavesWithIt)
{
    // The fixture's own play-movie action is taken off first, so the arrive action found below can
    // only have come from placing the movie.
    card->actor()->setActions({});
    auto placed = KXUserObject::defaultObject<PlayMovieTestMovie>();
    card->addQuorChild(placed.get());
    EXPECT_TRUE(placed->isAutoplayed());
    auto* arrive = plat::objectCast<KXPlayMovieAction>(
        card->actor()->quorActionOfTypeForEvent("KXPlayMovieAction", KXActionEvent::arrive()));
    ASSERT_TRUE(arrive);
    ASSERT_EQ(arrive->movies().size(), 1u);
    EXPECT_EQ(arrive->movies()[0]->playCount(), 1u) << "an opaque movie plays once";

    // Taking the movie off removes its entry from the arrive action. An action left without
    // entries must go too, or the card would keep one that can play nothing.
    placed->removeFromQuorParent();
    EXPECT_FALSE(card->actor()->quorActionOfTypeForEvent("KXPlayMovieAction", KXActionEvent::arrive()))
        << "the action goes with its last movie";
}

TEST_F(PlayMovieAction, APlacedMovieWithAlphaLoopsOnArrivalAndNoLongerStartsOnAPress)
{
    // Declared before the movies, so the folder is deleted only after they have been released.
    testsupport::TemporaryFolder folder { "quor-play-movie-action" };
    auto movieOf = [&](const char* name, int depth) {
        testsupport::MovieDescription movie;
        // The two files differ only in name and depth: 32 bits gives a movie that is not opaque
        // and 24 bits an opaque one. The choice between looping and a single play rests on this.
        movie.tracks.push_back(testsupport::TrackDescription::video("png ", 160, 120, 4, 600, depth));
        const auto path = folder.path / name;
        EXPECT_TRUE(testsupport::writeFileBytes(path, testsupport::movieBytes(movie)));
        plat::Ref<KXNewMedia> media = KXNewMedia::initWithPathName(path.string(), std::string(name));
        return media ? KXMovieObject::initWithMedia(media.get()) : nullptr;
    };
    plat::Ref<KXMovieObject> keyed = movieOf("Alpha.mov", 32);
    plat::Ref<KXMovieObject> opaque = movieOf("Plain.mov", 24);
    ASSERT_TRUE(keyed && opaque);
    ASSERT_FALSE(keyed->quorMovie()->isOpaque());
    // Set before the movie is placed, so the check at the end can show that joining the arrive
    // action clears it. Otherwise the movie would start both on arrival and on a press.
    keyed->setQuorStartingOnClick(true);
    card->actor()->setActions({});
    card->addQuorChild(keyed.get());
    card->addQuorChild(opaque.get());
    auto* arrive = plat::objectCast<KXPlayMovieAction>(
        card->actor()->quorActionOfTypeForEvent("KXPlayMovieAction", KXActionEvent::arrive()));
    ASSERT_TRUE(arrive);
    ASSERT_EQ(arrive->movies().size(), 2u) << "one action for both";
    // Entries stand in the order in which the movies were placed, so index 0 is the one with
    // alpha, with a count of 0 for looping, and index 1 is the opaque one, which plays once.
    EXPECT_EQ(arrive->movies()[0]->movieObjectForCard(nullptr), keyed.get());
    EXPECT_EQ(arrive->movies()[0]->playCount(), 0u);
    EXPECT_FALSE(keyed->isQuorStartingOnClick());
    EXPECT_EQ(arrive->movies()[1]->playCount(), 1u);
    EXPECT_TRUE(keyed->isAutoplayed() && opaque->isAutoplayed());
}

} // namespace
