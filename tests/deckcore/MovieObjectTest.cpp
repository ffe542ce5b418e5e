// The movie card object as a model: media changes and their undo, the shared playback settings,
// the controller bar's usability, the picture's rotation, the size taken from new media, the
// start-up modes that prepare without playing, erasing when done, the card-group continuation
// and the stack's first times of played movies. Movies are structural files written at test time
// (their facts read, never played).
#include "DocumentTestSupport.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>

namespace fs = std::filesystem;
using namespace documenttest;

namespace {

// Drives KXMovieObject through a document made for each fixture test and checks what the object,
// its open movie and the undo stack hold afterwards. Tests write a movie with movieMedia, put it
// on the first card with placed, which leaves the undo stack empty, and wrap changes in inGroup so
// that they form one undo step. The object stores settings beside those of the movie that
// quorMovie() hands out, and some tests set the two apart on purpose. Playback callbacks such as
// movieDidEnd are called by hand. The angle and group-time tests call static functions and need no
// document.
constexpr double kPi = std::numbers::pi;

class MovieObject : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        // With grouping by event off, inGroup alone decides where a group begins and ends, so a
        // test knows exactly what one undo() takes back.
        document->undoManager()->setGroupsByEvent(false);
        card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    }
    // The card is a plain pointer into the document's stack, so it is cleared before the
    // document's reference is given up. Both go before the base class tears down what it set up.
    void TearDown() override
    {
        card = nullptr;
        document = nullptr;
        DocumentTestBase::TearDown();
    }
    // A movie file of `seconds` (whole seconds) at width × height.
    plat::Ref<KXNewMedia> movieMedia(const std::string& name, double width, double height, int seconds = 10)
    {
        testsupport::MovieDescription movie;
        movie.tracks.push_back(testsupport::TrackDescription::video("png ", width, height, seconds, 600));
        const fs::path path = folder.path / name;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return media. The path depends on the name alone, so a second call with
        // the same name writes to the same file.
        EXPECT_TRUE(testsupport::writeFileBytes(path, testsupport::movieBytes(movie)));
        return KXNewMedia::initWithPathName(path.string(), name);
    }
    // Runs the change at once, between opening and closing one group. An ASSERT inside the change
    // leaves only the lambda, not the test, and a group in which nothing was registered leaves
    // nothing to undo; the settings test relies on that.
    template <class F> void inGroup(F&& change)
    {
        plat::UndoManager* undo = document->undoManager();
        undo->beginUndoGrouping();
        change();
        undo->endUndoGrouping();
    }
    // A movie object on the card.
    plat::Ref<KXMovieObject> placed(KXNewMedia* media)
    {
        // The result is null when the media are no movie. The expectation records that here, and
        // callers assert again because the failure does not stop them.
        plat::Ref<KXMovieObject> object = KXMovieObject::initWithMedia(media);
        EXPECT_TRUE(object);
        // Placing it adds it to the card's arrive action, an undoable change.
        if (object) inGroup([&] { card->addChild(object.get()); });
        // Clears the placing from the stack, so that a later canUndo() speaks only of the test's
        // own changes.
        document->undoManager()->removeAllActions();
        return object;
    }

    plat::Ref<KXDocumentStoring> document = makeDocument();
    KXCard* card = nullptr;
};

// The query's answer is used unchecked, so the object passed must have size attributes.
plat::Size sizeOf(KXNode* object) { return plat::query<KXSizeAttributes>(object)->size(); }

} // namespace

TEST_F(MovieObject, AnEmptyObjectIsHiddenAtTheDefaultSizeAndRefusesWhatIsNoMovie)
{
    auto empty = KXNode::node<KXMovieObject>();
    EXPECT_TRUE(empty->isQuorEmpty());
    EXPECT_EQ(empty->defaultSize(), (plat::Size { 320, 240 }));
    EXPECT_TRUE(empty->isHidden());
    // Being hidden here follows from having no movie; it is not a state that can be chosen, so
    // both checks hold together.
    EXPECT_FALSE(empty->canBeHidden());
    EXPECT_FALSE(empty->quorCanUseController());
    EXPECT_EQ(empty->movieControllerRect(), (plat::Rect {}));

    // No movie: a stop posts nothing, playback answers nothing.
    int posted = 0;
    // The observer writes to a local by reference, so its token has to be removed before the test
    // returns.
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        nullptr, [&](const plat::Notification&) { ++posted; }, KXPlayableObjectWillStopNotification);
    empty->quorStop();
    plat::NotificationCenter::defaultCenter().removeObserverToken(token);
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(empty->quorDuration(), 0);

    // Nil media, a text file and a missing file are no movies.
    EXPECT_FALSE(KXMovieObject::initWithMedia(nullptr));
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // text is on disk when the next line opens the file.
    std::ofstream(folder.path / "notes.txt") << "not a movie";
    EXPECT_FALSE(KXMovieObject::initWithMedia(KXNewMedia::initWithPath((folder.path / "notes.txt").string()).get()));
}

TEST_F(MovieObject, AnObjectThatHadNoMediaTakesTheMoviesSizeAndUndoingInsertBringsBackMediaRangeAndSize)
{
    plat::Ref<KXNewMedia> first = movieMedia("First.mov", 200, 100);
    plat::Ref<KXNewMedia> second = movieMedia("Second.mov", 320, 240, 4);
    // The first media set the size, 200 x 100, hence the proportion 2, and the range, the movie's
    // whole 10 seconds.
    plat::Ref<KXMovieObject> object = placed(first.get());
    ASSERT_TRUE(object);
    EXPECT_EQ(sizeOf(object.get()), (plat::Size { 200, 100 }));
    EXPECT_NEAR(object->quorPlayRange().length, 10, 1e-3);
    EXPECT_FLOAT_EQ(object->movieProportion(), 2.0f);

    // Range and size change in a group of their own. The single undo() below then takes back just
    // the media change and must land on this state: start 2, length 5, size 150 x 75.
    inGroup([&] {
        object->setQuorPlayRange(KXMakeTimeRange(2, 5));
        plat::query<KXMutableSizeAttributes>(object.get())->setSize({ 150, 75 });
    });
    inGroup([&] { object->setMedia(second.get()); });
    EXPECT_EQ(object->media(), second.get());
    // Later media keep the object's size; the range is the new movie's own.
    EXPECT_EQ(sizeOf(object.get()), (plat::Size { 150, 75 }));
    EXPECT_NEAR(object->quorPlayRange().length, 4, 1e-3);

    document->undoManager()->undo();
    EXPECT_EQ(object->media(), first.get());
    EXPECT_TRUE(KXEqualTimeRanges(object->quorPlayRange(), KXMakeTimeRange(2, 5)));
    EXPECT_EQ(sizeOf(object.get()), (plat::Size { 150, 75 }));

    // Redo has to swap the range along with the media: keeping 2 to 7 would run past the end of a
    // movie 4 seconds long.
    document->undoManager()->redo();
    EXPECT_EQ(object->media(), second.get());
    EXPECT_NEAR(object->quorPlayRange().length, 4, 1e-3);
}

TEST_F(MovieObject, SettingsAreUndoableAndTheSameValueRegistersNothing)
{
    plat::Ref<KXMovieObject> object = placed(movieMedia("Clip.mov", 160, 120).get());
    ASSERT_TRUE(object);
    plat::UndoManager* undo = document->undoManager();

    // A volume fuzzily equal registers nothing, and gives a drifted movie the stored volume back.
    object->quorMovie()->setVolume(0.25f);
    inGroup([&] { object->setQuorVolume(1.0002f); });
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FLOAT_EQ(object->quorMovie()->volume(), 1.0f);
    inGroup([&] { object->setQuorVolume(0.5f); });
    EXPECT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_FLOAT_EQ(object->quorVolume(), 1.0f);
    undo->removeAllActions();

    // The same range registers nothing; start time follows the range and cannot be set.
    inGroup([&] { object->setQuorPlayRange(object->quorPlayRange()); });
    EXPECT_FALSE(undo->canUndo());
    // The call is accepted and has no effect; to move the start, set a range with another
    // location.
    object->setQuorStartTime(7);
    EXPECT_EQ(object->quorStartTime(), object->quorPlayRange().location);

    // Erase when done registers even for the same value.
    inGroup([&] { object->setQuorEraseWhenDone(false); });
    EXPECT_TRUE(undo->canUndo());
    undo->removeAllActions();

    // What files may hold: not a number, negatives, out of range.
    inGroup([&] {
        // The volume stands at 1 after the undo above, and neither a value that is no number nor
        // one above the range may move it.
        object->setQuorVolume(std::nanf(""));
        EXPECT_FLOAT_EQ(object->quorVolume(), 1.0f);
        object->setQuorVolume(7);
        EXPECT_FLOAT_EQ(object->quorVolume(), 1.0f);
        // Both parts are mended: the start that is no number and the negative length each become
        // 0.
        object->setQuorPlayRange(KXMakeTimeRange(std::nan(""), -3));
        EXPECT_TRUE(KXEqualTimeRanges(object->quorPlayRange(), KXMakeTimeRange(0, 0)));
        object->setQuorOpacity(std::nanf(""));
        EXPECT_FLOAT_EQ(object->quorOpacity(), 1.0f);
    });
}

TEST_F(MovieObject, TheBarIsUsableOnlyUprightAndUnflipped)
{
    plat::Ref<KXMovieObject> object = placed(movieMedia("Clip.mov", 160, 120).get());
    ASSERT_TRUE(object);
    // The bar has to be switched on first, so that the transform alone decides the results below.
    object->setHasController(true);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    const struct {
        double degrees;
        bool usable;
    } cases[] = { { 359.995, true }, { 0.005, true }, { 0.02, false }, { 90, false }, { 0, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        inGroup([&] { geometry->setAffineTransform(plat::transformMakeRotation(c.degrees * kPi / 180)); });
        EXPECT_EQ(object->quorCanUseController(), c.usable);
        // An unusable bar takes no height, so code that lays out the picture can use this
        // rectangle without asking about usability first.
        EXPECT_EQ(object->movieControllerRect().size.height, c.usable ? KXMovieWithController::kControllerHeight : 0);
    }
    // The transform is the identity here, so the flip alone makes the bar unusable.
    inGroup([&] { geometry->setAffineTransformFlippedHorizontally(plat::AffineTransform(), true); });
    EXPECT_FALSE(object->quorCanUseController());
}

TEST(MovieObjectAngles, ThePicturesRotationIsBroughtIntoOneTurn)
{
    const struct {
        double angle;
        double normalized;
    } cases[] = { { -kPi / 2, 3 * kPi / 2 }, { 5 * kPi, kPi }, { 2 * kPi, 0 }, { 1, 1 }, { std::nan(""), 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // The angle is narrowed to float before the call, so the result can only be compared
        // loosely.
        EXPECT_NEAR(KXMovieObject::normalizedAngle(float(c.angle)), c.normalized, 1e-4);
    }
}

TEST(MovieObjectGroups, AGroupMovieContinuesWhereItWouldBeAfterTheTransition)
{
    const struct {
        double left, transition;
        KXTimeRange range;
        // The expected time is the time left at plus the transition, wrapped into the range. 13 +
        // 1 = 14 in a range of 10 gives 4. With a start of 3 and a length of 4, 12 lies 9 past the
        // start, 9 wraps to 1, and 3 + 1 = 4. A time that is no number gives the range's start.
        double expected;
    } cases[] = {
        { 13, 1, { 0, 10 }, 4 },
        { 16, 0, { 0, 10 }, 6 },
        { 5, 1, { 0, 10 }, 6 },
        { 12, 0, { 3, 4 }, 4 },
        // A range of no length puts the movie at its start (no division by zero).
        { 13, 1, { 2, 0 }, 2 },
        { std::nan(""), 1, { 2, 5 }, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        EXPECT_NEAR(KXMovieObject::continuedGroupMovieTime(c.left, c.transition, c.range), c.expected, 1e-9);
    }
}

TEST_F(MovieObject, AStartThatOnlyPreparesNeitherPlaysNorResetsButRunsOneBarTimerUntilTheStop)
{
    plat::Ref<KXMovieObject> object = placed(movieMedia("Clip.mov", 160, 120).get());
    ASSERT_TRUE(object);
    object->setHasController(true);
    // Brings the count of plays to 1 by hand, so that a start that reset it would show in the
    // check further down.
    object->movieDidPlayOnce(object->quorMovie());
    ASSERT_EQ(object->quorFrameCount(), 1);

    // Started twice with start-up mode 1, since a repeated start must neither record a second time
    // in the stack nor leave a timer that one stop does not end.
    object->quorStartAtRateStartupMode(nullptr, 1, 1);
    object->quorStartAtRateStartupMode(nullptr, 1, 1);
    EXPECT_FALSE(object->isQuorPlaying());
    EXPECT_EQ(object->quorFrameCount(), 1);
    EXPECT_TRUE(object->hasControllerInvalidationTimer());
    // While the bar's timer runs, the object reports the bar's state as changing continuously, so
    // the two are checked together here and again after the stop.
    EXPECT_TRUE(object->attributesBeingChangedContinuously()->containsProtocol(
        &KXMovieControllerVisualStateAttribute::protocol()));
    // The stack remembers where the movie stood the first time only.
    EXPECT_EQ(document->stack()->movieObjectsCurrentTimeCount(), 1u);

    object->quorStop();
    EXPECT_FALSE(object->hasControllerInvalidationTimer());
    // After the stop the answer may be null or a set without this attribute; both mean that the
    // bar is at rest.
    auto continuing = object->attributesBeingChangedContinuously();
    EXPECT_FALSE(continuing && continuing->containsProtocol(&KXMovieControllerVisualStateAttribute::protocol()));
    // Stopping the object does not forget the recorded time; the stack drops its times only when
    // told to.
    document->stack()->dropMovieObjectsCurrentTime();
    EXPECT_EQ(document->stack()->movieObjectsCurrentTimeCount(), 0u);
}

TEST_F(MovieObject, ErasingWhenDoneHidesInThePlayerOnly)
{
    plat::Ref<KXNewMedia> media = movieMedia("Clip.mov", 160, 120);
    plat::Ref<KXMovieObject> inPlayer = placed(media.get());
    ASSERT_TRUE(inPlayer);
    inPlayer->setEraseWhenDone(true);
    // A stop short of the end is no end.
    inPlayer->movieDidStop(inPlayer->quorMovie());
    EXPECT_FALSE(inPlayer->isHiddenInPlayer());
    // Only this callback erases. The flag it sets belongs to the player, and the hidden state in
    // the object's data stays false, so playing a movie does not alter what the document stores.
    inPlayer->movieDidEnd(inPlayer->quorMovie());
    EXPECT_TRUE(inPlayer->isHiddenInPlayer());
    EXPECT_FALSE(inPlayer->cardObjectData()->hidden());

    // Outside a document (the editor's objects under edit) nothing hides.
    plat::Ref<KXMovieObject> loose = KXMovieObject::initWithMedia(media.get());
    loose->setEraseWhenDone(true);
    loose->movieDidEnd(loose->quorMovie());
    EXPECT_FALSE(loose->isHiddenInPlayer());
}

TEST_F(MovieObject, TheExchangeElementKeepsTheRangeAndLeavesWhatIsMissingAsItIs)
{
    plat::Ref<KXMovieObject> object = placed(movieMedia("Clip.mov", 160, 120).get());
    ASSERT_TRUE(object);
    inGroup([&] {
        object->setQuorPlayRange(KXMakeTimeRange(2, 5));
        // A play count of 1 is written as looped "0"; a count of 0 stands for endless play and is
        // what looped "1" reads back as.
        object->setQuorPlayCount(1);
        object->setQuorVolume(0.75f);
    });
    KXXMLElement written { KXMovieObject::kXMLElementName, {}, {} };
    object->storeSharedPropertiesInXMLElementRepresentation(written, nullptr);
    const KXXMLElement* behavior = written.firstChild("movieBehavior");
    ASSERT_TRUE(behavior);
    EXPECT_EQ(*behavior->attribute("looped"), "0");
    // Times are written with two decimals and the volume with eight, so a finer range would come
    // back rounded to hundredths of a second.
    EXPECT_EQ(*behavior->attribute("startTime"), "2.00");
    EXPECT_EQ(*behavior->attribute("duration"), "5.00");
    EXPECT_EQ(*behavior->attribute("volume"), "0.75000000");

    // Read back, the range is the same: the duration is the range's length both ways.
    plat::Ref<KXMovieObject> copy = placed(movieMedia("Other.mov", 160, 120).get());
    inGroup([&] { copy->importSharedPropertiesFromXMLElementRepresentation(written, nullptr); });
    EXPECT_TRUE(KXEqualTimeRanges(copy->quorPlayRange(), KXMakeTimeRange(2, 5)));
    EXPECT_FLOAT_EQ(copy->quorVolume(), 0.75f);

    // "looped" 1 reads as endless; without "movieBehavior" (or with attributes missing or not
    // numbers) nothing of those settings changes.
    KXXMLElement partial { "objMovie", {}, { KXXMLElement { "movieBehavior", {}, {} } } };
    // Here looped is valid, the volume is no number and the times are absent: the first is taken,
    // and the others keep the 0.75 and the 2 and 5 imported before.
    partial.children[0].setAttribute("looped", "1");
    partial.children[0].setAttribute("volume", "nan");
    inGroup([&] { copy->importSharedPropertiesFromXMLElementRepresentation(partial, nullptr); });
    EXPECT_EQ(copy->quorPlayCount(), 0u);
    EXPECT_FLOAT_EQ(copy->quorVolume(), 0.75f);
    EXPECT_TRUE(KXEqualTimeRanges(copy->quorPlayRange(), KXMakeTimeRange(2, 5)));
    inGroup([&] {
        // With no child element at all, even the play count just set to 0 has to survive.
        copy->importSharedPropertiesFromXMLElementRepresentation(KXXMLElement { "objMovie", {}, {} }, nullptr);
    });
    EXPECT_EQ(copy->quorPlayCount(), 0u);
    EXPECT_TRUE(KXEqualTimeRanges(copy->quorPlayRange(), KXMakeTimeRange(2, 5)));

    // A reference to no media leaves an empty object empty.
    auto empty = KXNode::node<KXMovieObject>();
    KXXMLElement unknown { "objMovie", {}, { KXXMLElement { "mediaRef", {}, {} } } };
    // An identifier that cannot be read is passed over without an error, and the object gets no
    // media.
    unknown.children[0].setAttribute("refId", "not a uid");
    empty->importSharedPropertiesFromXMLElementRepresentation(unknown, nullptr);
    EXPECT_TRUE(empty->isQuorEmpty());
}

TEST_F(MovieObject, TheTransparentColourReadsItsAlphaOnlyFromFourParts)
{
    plat::Ref<KXMovieObject> object = placed(movieMedia("Clip.mov", 160, 120).get());
    ASSERT_TRUE(object);
    auto* transparent = plat::query<KXTransparentColorAttributes>(object.get());
    ASSERT_TRUE(transparent);
    const struct {
        const char* colour;
        plat::RGBA expected;
    } cases[] = {
        { "1,0,0", { 1, 0, 0, 1 } },
        { "1,0,0,0.5,9", { 1, 0, 0, 1 } },
        { "0,1,0,0.5", { 0, 1, 0, 0.5 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        KXXMLElement element { "objMovie", {}, { KXXMLElement { "transparency", {}, {} } } };
        element.children[0].setAttribute("enabled", "1");
        element.children[0].setAttribute("color", c.colour);
        inGroup([&] { object->importSharedPropertiesFromXMLElementRepresentation(element, nullptr); });
        // The colour can be missing, so it is asserted before it is read.
        ASSERT_TRUE(transparent->transparentColor());
        EXPECT_EQ(transparent->transparentColor()->rgba(), c.expected);
    }
}

TEST_F(MovieObject, ALargeMovieIsFittedToTheCardAndASmallOneKeepsItsSize)
{
    const struct {
        double width, height;
        // On a card of 1000 x 1000, 960 x 960 is enlarged to fill it, 100 x 100 is left alone, and
        // 2000 x 1000 is halved to 1000 x 500. Fitting keeps the proportion and can therefore
        // enlarge as well as shrink.
        plat::Size expected;
    } cases[] = { { 960, 960, { 1000, 1000 } }, { 100, 100, { 100, 100 } }, { 2000, 1000, { 1000, 500 } } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        plat::Ref<KXMovieObject> object = placed(movieMedia("Clip.mov", c.width, c.height).get());
        ASSERT_TRUE(object);
        inGroup([&] { object->stretchIfNeededToCardSize({ 1000, 1000 }); });
        EXPECT_EQ(sizeOf(object.get()), c.expected);
        // Every case uses the same file name, so the file is removed for the next movie to be
        // written afresh.
        std::filesystem::remove(folder.path / "Clip.mov");
    }
    auto empty = KXNode::node<KXMovieObject>();
    // A height of 0 answers 1 instead of dividing by it. With the bar, its height comes off first:
    // 116 - 16 = 100, and 200 / 100 = 2.
    EXPECT_FLOAT_EQ(empty->movieProportionForSizeHasController({ 200, 0 }, false), 1.0f);
    EXPECT_FLOAT_EQ(empty->movieProportionForSizeHasController({ 200, 116 }, true), 2.0f);
}

TEST_F(MovieObject, ANewRangeOnOneGroupObjectReachesEveryOneAtItsNextOpening)
{
    plat::Ref<KXMovieObject> object = placed(movieMedia("Clip.mov", 160, 120).get());
    ASSERT_TRUE(object);
    inGroup([&] { object->makeGroupObject(); });
    // The new card gets an object of its own for the group object. The two are separate objects
    // over one shared node data, which the assertions below establish before the range is changed.
    inGroup([&] { card->makeNewGroupCard(); });
    KXCard* other = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(1));
    ASSERT_TRUE(other && other->quorCount() == 1);
    auto* twin = plat::objectCast<KXMovieObject>(other->quorChildAtIndex(0));
    ASSERT_TRUE(twin && twin != object.get());
    ASSERT_EQ(twin->nodeData(), object->nodeData());
    // Asking for the movie opens it. The twin must have one open, since the pending mark is about
    // a movie that still runs with the old range.
    ASSERT_TRUE(twin->quorMovie());
    EXPECT_FALSE(twin->pendingSetPlayRange());

    // The range goes into the shared data, but the twin's open movie is not touched; it is only
    // marked as out of date.
    inGroup([&] { object->setQuorPlayRange(KXMakeTimeRange(1, 2)); });
    EXPECT_TRUE(twin->pendingSetPlayRange());
    // Closing the movie makes the next quorMovie() open it anew, and that opening applies the
    // shared range of 1 and 2 and clears the mark.
    twin->destroyMovie();
    EXPECT_TRUE(KXEqualTimeRanges(twin->quorMovie()->playRange(), KXMakeTimeRange(1, 2)));
    EXPECT_FALSE(twin->pendingSetPlayRange());
}

TEST_F(MovieObject, StoredValuesNoFileShouldHoldAreMendedOnTheWayIn)
{
    // The same settings are spoiled twice, in the shared data and in the object's own entries,
    // since both are read. 1e39 is finite as a double but too large for a float, so it has to be
    // brought into range before it is narrowed.
    const plat::Dictionary data { { EXClassNameKey, "KXMovieObjectData" }, { "volume", plat::Value(1e39) },
        { "playRangeAsString", "{nan, -1e39}" }, { "movieRotationAngle", plat::Value(1e30) },
        { "hasController", plat::Value(true) } };
    const plat::Dictionary stored { { EXClassNameKey, "KXMovieObject" }, { "localNodeData", plat::Value(data) },
        { "volume", plat::Value(-3.0) }, { "playRangeAsString", "{1e308, inf}" },
        { "movieRotationAngle", plat::Value(-1e30) } };
    plat::Ref<plat::Object> made;
    try {
        // The call names only the base class; the class name stored in the dictionary decides what
        // is made. A throw is swallowed so that it surfaces as the failed assertion on the object
        // below.
        made = objectWithExtraDictionary(plat::Object::classObject(), plat::Value(stored));
    } catch (const std::exception&) {
    }
    auto* object = plat::objectCast<KXMovieObject>(made.get());
    ASSERT_TRUE(object);
    EXPECT_GE(object->quorVolume(), 0.0f);
    EXPECT_LE(object->quorVolume(), 1.0f);
    EXPECT_TRUE(std::isfinite(object->quorPlayRange().location) && std::isfinite(object->quorPlayRange().length));
    EXPECT_GE(object->movieRotationAngle(), 0.0f);
    // The bound is included because the angle is a float, and one just below a full turn may round
    // up to it.
    EXPECT_LE(object->movieRotationAngle(), float(2 * kPi));
    EXPECT_TRUE(object->isQuorEmpty());
    // Writing the object out again must work too, so the mended values have to be ones that the
    // encoding accepts.
    EXPECT_TRUE(
        extraDictionaryRepresentationWithCodingContext(object, EXCodingContext::defaultCodingContext()).isDictionary());
}
