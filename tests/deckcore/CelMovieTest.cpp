/*
 * Builds cel movies out of small solid-colour frames and checks them at each level: the unit that
 * holds frames, rate and play range, the object around it, the interface implementation and the
 * image layer. Frame media go in by UID; the pictures come back through the unit, then through the
 * implementation, and are compared as pixels. Rates are mostly given as frame time lengths in
 * 1/600 s, so 50 means 12 frames a second, 25 means 24 and 60 means 10. The media registry does
 * not keep its items, so each test that reads pictures holds a Frames value for as long as it
 * needs them. The last tests store units and whole documents and read them back.
 */
#include "CelMovieTestSupport.h"
#include "DocumentTestSupport.h"
#include "deckcore/celmovie/KXCelMovieAttributesImplementation.h"
#include "deckcore/celmovie/KXCelMovieObjectFramesCacheManager.h"
#include "deckcore/celmovie/KXCelMovieObjectVisualization.h"
#include "deckcore/model/KXCelMovieObjectAttributes.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/pictures/KXImageRenderLayers.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using celtest::Frames;

// Playback here is driven by manual ticks instead of real time, and celtest::repeatingIntervals()
// reads the current manual source to see what is scheduled.
class CelMovie : public ::testing::Test {
protected:
    // The frames cache manager is shared by the whole process. Dropping it before and after each
    // test keeps pictures cached by one test from answering in another.
    void SetUp() override { KXCelMovieObjectFramesCacheManager::destroySharedManager(); }
    void TearDown() override { KXCelMovieObjectFramesCacheManager::destroySharedManager(); }
    plat::AutoreleasePool pool;
    KXPlaybackClock::ManualTicks ticks { 100 };
};

// A unit holding `count` made-up frames at 12 a second (the range the whole duration).
plat::Ref<KXCelMovieNodeUnit> unitWithFrames(size_t count)
{
    // The UIDs are new and have no media registered, so such a unit serves for counts, rates and
    // ranges but has no pictures to show. With 24 frames it lasts 24 / 12 = 2 s.
    auto unit = plat::make<KXCelMovieNodeUnit>();
    std::vector<plat::Ref<KXUID>> uids;
    for (size_t i = 0; i < count; ++i) uids.push_back(KXUID::UID());
    unit->setFramesMedia(uids);
    return unit;
}

// Locations and lengths come out of divisions and subtractions of doubles, so they are compared
// with a tiny tolerance. The label tells which table row or step failed.
void expectRange(KXTimeRange range, double location, double length, const std::string& label)
{
    EXPECT_NEAR(range.location, location, 1e-12) << label;
    EXPECT_NEAR(range.length, length, 1e-12) << label;
}

} // namespace

// Creation gives null for bad input instead of an object with no use; a good movie has its
// pictures, its media and its other units in place at once.
TEST_F(CelMovie, ObjectsNeedTwoFramesAndAFrameSizeAndTakeTheirSizeFromTheFrames)
{
    Frames frames(3);
    const struct {
        const char* name;
        std::vector<plat::Ref<KXUID>> uids;
        plat::Size size;
    } refused[] = {
        { "no frames", {}, plat::Size(20, 20) },
        { "one frame", { frames.uids[0] }, plat::Size(20, 20) },
        { "zero width", frames.uids, plat::Size(0, 20) },
        { "zero height", frames.uids, plat::Size(20, 0) },
    };
    // Each row breaks just one rule and is valid otherwise, so a null result can be traced to that
    // rule.
    for (const auto& entry : refused)
        EXPECT_EQ(KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(entry.uids, 50, entry.size), nullptr)
            << entry.name;

    plat::Ref<KXCelMovieObject> movie
        = KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(frames.uids, 25, plat::Size(40, 30));
    // ASSERT stops the test here, because everything below goes through this pointer.
    ASSERT_NE(movie, nullptr);
    KXCelMovieNodeUnit* unit = movie->celMovieUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->framesMedia(), frames.uids);
    EXPECT_EQ(unit->resolvedFramesMedia().size(), 3u);
    // The frame time length of 25 gives 600 / 25 = 24 frames a second.
    EXPECT_DOUBLE_EQ(unit->framesPerSecond(), 24);
    EXPECT_EQ(movie->defaultSize(), plat::Size(40, 30));
    auto* size = plat::query<KXSizeAttributes>(movie.get());
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->size(), plat::Size(40, 30));
    // The pictures were decoded from the media at creation: the frame source answers them.
    ASSERT_EQ(unit->precachedFrameImages().size(), 3u);
    EXPECT_EQ(unit->frameImageForMediaUID(frames.uids[1].get()), unit->precachedFrameImages()[1]);
    // A UID outside the movie gives null even when pictures are precached, so callers must be
    // ready for a frame source without an answer.
    EXPECT_EQ(unit->frameImageForMediaUID(KXUID::UID().get()), nullptr);
    // The media storage keeps the frames.
    EXPECT_EQ(unit->mediaUIDs().size(), 3u);
    EXPECT_EQ(movie->unitForRole("Transition Unit")->className(), "KXShowHideTransitionNodeUnit");
    EXPECT_NE(movie->unitForRole("Transparent Color Unit"), nullptr);

    // A frame whose media cannot be decoded makes the whole list load on demand.
    std::vector<plat::Ref<KXUID>> partly = frames.uids;
    // A fresh UID has no media behind it. The movie is still created with four frames, of which
    // three resolve, so the frame count and the resolved count may differ.
    partly.push_back(KXUID::UID());
    plat::Ref<KXCelMovieObject> lazy
        = KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(partly, 50, plat::Size(20, 20));
    ASSERT_NE(lazy, nullptr);
    EXPECT_TRUE(lazy->celMovieUnit()->precachedFrameImages().empty());
    EXPECT_EQ(lazy->celMovieUnit()->movieFramesCount(), 4u);
    EXPECT_EQ(lazy->celMovieUnit()->resolvedFramesMedia().size(), 3u);
    // Without precached pictures the frame source reads the media (none for the unknown frame).
    EXPECT_EQ(celtest::pixelsOf(lazy->celMovieUnit()->frameImageForMediaUID(frames.uids[2].get()).get()),
        celtest::pixelsOf(frames.pictures[2].get()));
    EXPECT_EQ(lazy->celMovieUnit()->frameImageForMediaUID(partly[3].get()), nullptr);
}

// Two kinds of change are told apart: a new frame time length keeps the play range as far as it
// fits, while a new rate or a new frame list sets it back to the whole duration.
TEST_F(CelMovie, FrameRatesDurationsAndPlayRangesFollowTheirRules)
{
    plat::Ref<KXCelMovieNodeUnit> unit = unitWithFrames(24);
    EXPECT_DOUBLE_EQ(unit->duration(), 2.0);
    expectRange(unit->playTimeRange(), 0, 2, "whole");

    // Frame time lengths in 1/600 s; the rate is kept positive; a range that fits stays.
    const struct {
        int64_t units;
        double framesPerSecond;
    } lengths[] = { { 0, 12 }, { 50, 12 }, { 25, 24 }, { -25, 24 } };
    for (const auto& entry : lengths) {
        plat::Ref<KXCelMovieNodeUnit> other = unitWithFrames(24);
        // The range ends at 0.25 + 0.5 = 0.75 s. That lies inside both durations met here, 2 s at
        // 12 frames a second and 1 s at 24, so no row may change it.
        other->setPlayTimeRange(KXMakeTimeRange(0.25, 0.5));
        other->setFrameTimeLength(entry.units);
        EXPECT_DOUBLE_EQ(other->framesPerSecond(), entry.framesPerSecond) << entry.units;
        expectRange(other->playTimeRange(), 0.25, 0.5, std::to_string(entry.units));
    }

    // Ranges clamped into 2 s.
    const struct {
        double location, length, wantLocation, wantLength;
    } ranges[] = {
        { -1, 5, 0, 2 },
        { 5, 1, 2, 0 },
        { 0.5, 1, 0.5, 1 },
        { 1.5, 1, 1.5, 0.5 },
        { 0.5, -1, 0.5, 0 },
        { NAN, NAN, 0, 0 },
    };
    // The start is clamped first and the length then cut to what is left: (1.5, 1) keeps its start
    // and gets 2 - 1.5 = 0.5, while (5, 1) starts at 2 with nothing left. A negative length
    // becomes 0, and values that are not numbers become 0 too.
    for (const auto& entry : ranges) {
        unit->setPlayTimeRange(KXMakeTimeRange(entry.location, entry.length));
        expectRange(unit->playTimeRange(), entry.wantLocation, entry.wantLength,
            std::to_string(entry.location) + "," + std::to_string(entry.length));
    }

    // A faster rate (duration 1 s) cuts a range passing the end, moves one beyond it to the end;
    // setting the rate or the frames resets the range.
    unit->setPlayTimeRange(KXMakeTimeRange(0.5, 1));
    // The range was 0.5 to 1.5 s. With the duration down to 24 / 24 = 1 s, only 0.5 s remains
    // after the start.
    unit->setFrameTimeLength(25);
    expectRange(unit->playTimeRange(), 0.5, 0.5, "cut");
    // Going back to 2 s must come before the next range is set; in a duration of 1 s a start of
    // 1.5 would be clamped at once and the step below would prove nothing.
    unit->setFrameTimeLength(50);
    unit->setPlayTimeRange(KXMakeTimeRange(1.5, 0.5));
    unit->setFrameTimeLength(25);
    expectRange(unit->playTimeRange(), 1, 0, "beyond");
    // 24 frames at 6 a second last 4 s, and the range covers all of it although it was empty just
    // before.
    unit->setFramesPerSecond(6);
    expectRange(unit->playTimeRange(), 0, 4, "rate reset");
    unit->setPlayTimeRange(KXMakeTimeRange(1, 1));
    // The first 12 UIDs are copied into a vector of their own before the call, so the setter does
    // not read from the list it replaces. 12 frames at the kept rate of 6 a second give 2 s.
    unit->setFramesMedia(std::vector<plat::Ref<KXUID>>(unit->framesMedia().begin(), unit->framesMedia().begin() + 12));
    expectRange(unit->playTimeRange(), 0, 2, "frames reset");
}

// Given one numbered picture, the search finds the whole run around it and describes it as a
// printf format, a first number and a count.
TEST_F(CelMovie, NumberedPictureSequencesAreFoundAroundOnePicture)
{
    testsupport::TemporaryFolder folder("cel%movie");
    ASSERT_FALSE(folder.path.empty());
    const std::string base = folder.path.string();
    // The files hold a single letter and no picture data, so the sequence has to be found without
    // decoding them.
    for (int n = 10; n <= 15; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame%04d.png", n);
        std::ofstream(base + name) << "x";
    }
    // The gap made by this folder also cuts off the real file 0017 behind it: the run is 10 to 15,
    // six frames, not seven or eight.
    std::filesystem::create_directory(base + "/frame0016.png");
    std::ofstream(base + "/frame0017.png") << "x";
    std::ofstream(base + "/lone42.png") << "x";

    KXCelMovieObject::FrameSequence sequence;
    // Starting at 12 makes the search go both ways, down to 10 and up to 15.
    ASSERT_TRUE(KXCelMovieObject::isCelAnimationCanBeCreatedAtPath(base + "/frame0012.png", &sequence));
    // The folder's "%" is doubled; the folder named like the next number ends the count.
    std::string folderFormat;
    // The result is a printf format, so a bare "%" from the folder's name would be taken as the
    // start of a conversion. The only one left must be the frame number.
    for (char ch : base) folderFormat += ch == '%' ? std::string("%%") : std::string(1, ch);
    EXPECT_EQ(sequence.frameFormat, folderFormat + "/frame%04d.png");
    EXPECT_EQ(sequence.firstFrame, 10);
    EXPECT_EQ(sequence.framesCount, 6u);
    // The result pointer may be null when only the yes or no is wanted, and the first picture of a
    // run serves as well as one in the middle.
    EXPECT_TRUE(KXCelMovieObject::isCelAnimationCanBeCreatedAtPath(base + "/frame0010.png", nullptr));

    for (const std::string& path : { base + "/lone42.png", base + "/nodigits.png", std::string("/") }) {
        // Filled with old values first, so the checks below show that a failed search resets the
        // result and does not just leave it alone.
        sequence = { "left over", 7, 7 };
        EXPECT_FALSE(KXCelMovieObject::isCelAnimationCanBeCreatedAtPath(path, &sequence)) << path;
        EXPECT_EQ(sequence.frameFormat, "") << path;
        EXPECT_EQ(sequence.firstFrame, -1) << path;
        EXPECT_EQ(sequence.framesCount, 0u) << path;
    }
}

// Covers the unit's stored form by itself, without a document. The play range is the one setting
// that does not come back.
TEST_F(CelMovie, StoredMoviesComeBackWithTheirFramesRateLoopModeEraseFlagAndFrameSize)
{
    Frames frames(4);
    plat::Ref<KXCelMovieObject> movie
        = KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(frames.uids, 60, plat::Size(20, 20), false);
    ASSERT_NE(movie, nullptr);
    KXCelMovieNodeUnit* unit = movie->celMovieUnit();
    unit->setPlayLoopMode(0);
    unit->setEraseWhenDone(true);
    unit->setPlayTimeRange(KXMakeTimeRange(0.1, 0.1));

    const plat::Value stored = extraDictionaryRepresentation(unit);
    plat::Ref<KXCelMovieNodeUnit> again = objectWithExtraDictionary<KXCelMovieNodeUnit>(stored);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->framesMedia().size(), 4u);
    // The UIDs are compared by value, since loading may make objects of its own for them.
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(again->framesMedia()[i]->isEqual(frames.uids[i].get())) << i;
    EXPECT_DOUBLE_EQ(again->framesPerSecond(), 10);
    EXPECT_EQ(again->playLoopMode(), 0);
    EXPECT_TRUE(again->eraseWhenDone());
    EXPECT_EQ(again->defaultFrameSize(), plat::Size(20, 20));
    // The range of 0.1 s at 0.1 s set above is gone: after loading it is the whole 4 / 10 = 0.4 s.
    expectRange(again->playTimeRange(), 0, 0.4, "loaded range");

    // Stored rates that are no number read as 12 a second; 0 stays and never plays; one frame
    // loads but never plays either.
    auto variant = [&](const char* key, plat::Value value) {
        // The unit is encoded anew on each call, so a key changed for one case cannot leak into
        // the next.
        plat::Value unitStored = extraDictionaryRepresentation(unit);
        unitStored.mutableDictionary().set(key, std::move(value));
        return objectWithExtraDictionary<KXCelMovieNodeUnit>(unitStored);
    };
    plat::Ref<KXCelMovieNodeUnit> notANumber = variant("framesPerSecond", plat::Value(NAN));
    ASSERT_NE(notANumber, nullptr);
    EXPECT_DOUBLE_EQ(notANumber->framesPerSecond(), 12);
    plat::Ref<KXCelMovieNodeUnit> zero = variant("framesPerSecond", plat::Value(0.0));
    ASSERT_NE(zero, nullptr);
    // With a rate of 0 the duration is given as 0; dividing the frame count by the rate would give
    // infinity.
    EXPECT_EQ(zero->duration(), 0);
    plat::Ref<KXCelMovieNodeUnit> single
        = objectWithExtraDictionary<KXCelMovieNodeUnit>(extraDictionaryRepresentation(unitWithFrames(1).get()));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->movieFramesCount(), 1u);
    for (KXCelMovieNodeUnit* idle : { zero.get(), single.get() }) {
        idle->startCelMovieAtRateStarterStartupMode(1, nullptr, 0);
        EXPECT_FALSE(idle->isCelMoviePlaying());
        // No repeating tick may be left behind by the refused start, or the clock would go on
        // waking a movie that never moves.
        EXPECT_TRUE(celtest::repeatingIntervals().empty());
        // A time that is not a number selects the first frame, so the index stays usable.
        idle->setCurrentTime(NAN);
        EXPECT_EQ(idle->currentFrameIndex(), 0u);
    }
}

// Changes made through the implementation land in the unit, and the picture it gives follows the
// unit's current time.
TEST_F(CelMovie, OneImplementationAnswersEveryMovieInterfaceAndShowsTheCurrentFrame)
{
    Frames frames(3);
    plat::Ref<KXCelMovieObject> movie
        = KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(frames.uids, 50, plat::Size(20, 20));
    ASSERT_NE(movie, nullptr);
    plat::AutoreleasePool pool;
    // The reference keeps the implementation alive, so comparing addresses in the loop below
    // really means the same object each time.
    plat::Ref<plat::Object> playable(movie->queryQuorInterface(KXExtendedPlayableObjectAttributes::protocol()));
    ASSERT_NE(plat::objectCast<KXCelMovieAttributesImplementation>(playable.get()), nullptr);
    for (const plat::Protocol* interface : { &KXPlayableObjectAttributes::protocol(), &KXImageAttributes::protocol(),
             &KXCelMovieObjectAttributes::protocol(), &KXFramesPerSecondAttributes::protocol() })
        EXPECT_EQ(movie->queryQuorInterface(*interface), playable.get()) << interface->name();

    auto* implementation = plat::objectCast<KXCelMovieAttributesImplementation>(playable.get());
    EXPECT_EQ(implementation->quorPlayableObjectUID(), movie->celMovieUnit()->UID());
    EXPECT_EQ(implementation->quorFrameCount(), 3u);
    EXPECT_DOUBLE_EQ(implementation->quorFramesPerSecond(), 12);
    EXPECT_EQ(implementation->imageRect(), plat::Rect(0, 0, 20, 20));
    implementation->setQuorEraseWhenDone(true);
    EXPECT_TRUE(movie->celMovieUnit()->eraseWhenDone());
    // Before any playback the first frame shows; a time moves the frame.
    EXPECT_EQ(celtest::pixelsOf(implementation->image()), celtest::pixelsOf(frames.pictures[0].get()));
    // The cache took the precached pictures over.
    EXPECT_TRUE(movie->celMovieUnit()->precachedFrameImages().empty());
    // At 12 frames a second this is 2.12 frames in, so index 2. The extra 0.01 s keeps the time
    // clear of the frame boundary, where rounding could pick the frame before.
    implementation->setQuorCurrentTime(2.0 / 12 + 0.01);
    EXPECT_EQ(celtest::pixelsOf(implementation->image()), celtest::pixelsOf(frames.pictures[2].get()));
    implementation->setQuorStartTime(0.1);
    EXPECT_DOUBLE_EQ(implementation->quorStartTime(), 0.1);
    // Moving the start keeps the end in place: three frames last 0.25 s, and 0.25 - 0.1 leaves
    // 0.15.
    EXPECT_NEAR(implementation->quorPlayRange().length, 0.15, 1e-12);
}

TEST_F(CelMovie, TheVisualizationIsTheOneSharedImageLayerInEveryKind)
{
    Frames frames(2);
    plat::Ref<KXCelMovieObject> movie
        = KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(frames.uids, 50, plat::Size(20, 20));
    ASSERT_NE(movie, nullptr);
    plat::AutoreleasePool pool;
    // Holding the first layer keeps its address from being used again, so equal pointers below
    // prove that the layer is shared.
    plat::Ref<KXRenderLayer> first;
    for (const plat::Protocol* kind : { &KXPlayerVisualization::protocol(), &KXEditorVisualization::protocol(),
             &KXEditorHitTestingVisualization::protocol() }) {
        auto* visualization = plat::objectCast<KXCelMovieObjectVisualization>(movie->queryQuorInterface(*kind));
        ASSERT_NE(visualization, nullptr) << kind->name();
        EXPECT_FALSE(visualization->canBeHidden());
        plat::Ref<KXRenderLayer> tree = visualization->expandedRenderLayerTreeWithVisualizationOptions(plat::Value());
        ASSERT_NE(plat::objectCast<KXGenericImageRenderLayer>(tree.get()), nullptr) << kind->name();
        if (!first) first = tree;
        EXPECT_EQ(tree, first) << kind->name();
    }
}

// Takes the movie through a real save and open, so that its settings, its size and its frames all
// have to pass through the file.
TEST_F(CelMovie, ASavedStackReopensWithItsCelMovieWhole)
{
    Frames frames(3);
    plat::Ref<KXCelMovieObject> movie
        = KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(frames.uids, 60, plat::Size(20, 20));
    ASSERT_NE(movie, nullptr);
    movie->celMovieUnit()->setPlayLoopMode(0);
    movie->celMovieUnit()->setEraseWhenDone(true);
    // The size on the card differs from the frame size of 20 × 20 on purpose; the checks after
    // loading then show that the two are stored separately.
    plat::query<KXMutableSizeAttributes>(movie.get())->setSize(plat::Size(60, 40));

    // Declared before the documents, so the folder outlives them and is removed last.
    folder_fixture::TemporaryFolder folder;
    auto document = documenttest::makeDocument();
    plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0))->addChild(movie.get());
    const std::filesystem::path path = folder.path / "Cels.stack";
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();
    plat::Ref<KXDocumentStoring> reopened = documenttest::openDocument(path, &error);
    ASSERT_TRUE(reopened) << error.description();
    // A plain pointer into the reopened document, valid only as long as `reopened` is held.
    KXCelMovieObject* loaded = nullptr;
    for (const plat::Ref<KXNode>& child : reopened->stack()->quorChildAtIndex(0)->quorChildren())
        if (auto* found = plat::objectCast<KXCelMovieObject>(child.get())) loaded = found;
    ASSERT_NE(loaded, nullptr);
    KXCelMovieNodeUnit* unit = loaded->celMovieUnit();
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->framesMedia().size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(unit->framesMedia()[i]->isEqual(frames.uids[i].get())) << i;
    EXPECT_DOUBLE_EQ(unit->framesPerSecond(), 10);
    EXPECT_EQ(unit->playLoopMode(), 0);
    EXPECT_TRUE(unit->eraseWhenDone());
    EXPECT_EQ(loaded->defaultSize(), plat::Size(20, 20));
    EXPECT_EQ(plat::query<KXSizeAttributes>(loaded)->size(), plat::Size(60, 40));
    // The reopened movie shows its frames.
    auto* playable = plat::query<KXImageAttributes>(loaded->queryQuorInterface(KXImageAttributes::protocol()));
    ASSERT_NE(playable, nullptr);
    // At 10 frames a second 0.15 s is 1.5 frames in, the middle of frame 1, away from any rounding
    // at its edges.
    unit->setCurrentTime(0.15);
    EXPECT_EQ(celtest::pixelsOf(playable->image()), celtest::pixelsOf(frames.pictures[1].get()));
    reopened->close();
    document->close();
}
