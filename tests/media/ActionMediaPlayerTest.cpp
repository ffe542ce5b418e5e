/*
 * Plays generated tones through movies and play-sound actions and checks when they stop, fade,
 * loop and finish. A tone is written to a temporary folder, wrapped as registered media, put into
 * an action as an entry, and the action is started in the shared player. Starts and stops show in
 * the player's state at once, while most finish notices need the main loop to run, so the tests
 * start something, check the immediate state, run the loop until a notice has come and then check
 * the counts. The sink and the player are process-wide, so the fixtures put the old sink back and
 * empty the player after a test.
 */
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/ExportContextDouble.h"
#include "tests/support/GeneratedSounds.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// Records what movies report, in order.
struct MovieReports : KXMovieDelegate {
    // Two movies may share one recorder, so a test clears this list between runs to tell their
    // reports apart.
    std::vector<std::string> reports;
    void movieDidEnd(KXMovie*) override { reports.push_back("end"); }
    void movieDidStop(KXMovie*) override { reports.push_back("stop"); }
};

// Sounds render into a clocked fake sink: they take their own length of pipeline time, with no
// sound card.
class SoundsTestBase : public testing::Test {
protected:
    // The setter hands back the sink that was set before, and TearDown restores it so that tests
    // outside this fixture keep theirs.
    void SetUp() override { previousSink_ = KXMovie::setDefaultAudioSink("fakesink"); }
    void TearDown() override { KXMovie::setDefaultAudioSink(previousSink_); }

    // Puts the bytes under the given name in the test's folder and returns the full path. A second
    // write under the same name replaces the first, so tests give distinct names to sounds they
    // use together.
    std::string write(const std::string& name, const std::string& bytes)
    {
        std::string path = (folder_.path / name).string();
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before its path is returned. Binary mode keeps the sample bytes unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Runs the main loop until every block handed to it so far has run.
    // What the models autorelease goes with the test.
    plat::AutoreleasePool pool_;
    // Members are destroyed in reverse order, so the folder goes before the pool above it.
    // Autoreleased objects may therefore outlive the files they were made from.
    testsupport::TemporaryFolder folder_ { "quor-action-sounds" };
    std::string previousSink_;
};

using MovieSounds = SoundsTestBase;

TEST_F(MovieSounds, PlayReportsTheEndOnceAndStopFadesOutFirst)
{
    // Declared before the movies, so it is destroyed after the test's references to them; the
    // movies get its bare address as their delegate.
    MovieReports reports;
    plat::Ref<KXMovie> shortSound = KXMovie::soundWithURL(write("short.wav", testsupport::wavTone(0.5)));
    shortSound->setDelegate(&reports);
    shortSound->play();
    ASSERT_TRUE(quortest::runMainUntil([&] { return !reports.reports.empty(); }));
    // The position stays at the end after the stop: a tone of 0.5 s must read between 0.45 and
    // 0.55.
    EXPECT_NEAR(shortSound->currentTime(), 0.5, 0.05);
    // The wait above returns at the first report. One more pass lets a late or repeated report
    // arrive before the exact list is compared.
    ASSERT_TRUE(quortest::runMainPass());
    // The end of the range stops the movie, then tells of the end.
    EXPECT_EQ(reports.reports, (std::vector<std::string> { "stop", "end" }));

    // Played again: a new run from the beginning, stopped with a fade-out this time.
    reports.reports.clear();
    // Five seconds leave room for the fade: it starts shortly after 0.1 s and lasts 1 s, so it is
    // over long before the tone could end by itself and add an "end".
    plat::Ref<KXMovie> longSound = KXMovie::soundWithURL(write("long.aiff", testsupport::aiffTone(5)));
    longSound->setDelegate(&reports);
    longSound->play();
    ASSERT_TRUE(quortest::waitUntil([&] { return longSound->currentTime() > 0.1; }));
    const double fadeStart = longSound->currentTime();
    // The fade time has to be set before stop(), which then starts a fade instead of ending the
    // sound at once.
    longSound->setSoundFadeOutStopTime(1);
    longSound->stop();
    EXPECT_TRUE(longSound->isFadingOut());
    longSound->stop(); // nothing more while the fade runs
    ASSERT_TRUE(quortest::runMainUntil([&] { return !reports.reports.empty(); }));
    // The position moves on during the fade, so a fade of 1 s shows as about 1 s of playing time;
    // 0.95 leaves a little tolerance.
    EXPECT_GE(longSound->currentTime() - fadeStart, 0.95);
    ASSERT_TRUE(quortest::runMainPass());
    // A stopped movie reports "stop" without "end", and the second stop() during the fade adds no
    // second report.
    EXPECT_EQ(reports.reports, std::vector<std::string> { "stop" });
}

// A playable object that says whether other movies and sounds may play on when it starts.
class StartingTestPlayable : public plat::Object,
                             public KXPlayableObjectAttributes,
                             public KXStartingPlayableObjectAttributes {
    // Goes with the QUOR_DEFINE_CLASS below, which has to name the same class.
    QUOR_OBJECT(StartingTestPlayable, plat::Object)
public:
    StartingTestPlayable(bool movies, bool sounds)
        : allowsMovies(movies)
        , allowsSounds(sounds)
    {
    }
    KXAttributeObserving* attributeObservingController() override { return nullptr; }
    bool isQuorPlaying() override { return playing; }
    // Counts each call, even one made while already playing, so that a test can see a needless
    // second start. The requestor is kept for quorStop to report to.
    void quorStart(plat::Object* requestor) override
    {
        ++starts;
        playing = true;
        starter = requestor;
    }
    void quorStop() override
    {
        // A stop while not playing does nothing, so the starter hears of one stop per run.
        if (!playing) return;
        // Cleared before the starter is told, so whatever it does in reply sees a stopped object,
        // and a nested quorStop returns at once.
        playing = false;
        // The starter is told only if it is a movie owner; another kind of requestor is passed
        // over.
        if (auto* told = plat::query<KXActionMediaPlayerMovieOwner>(starter.get()))
            told->quorPlayableObjectDidStop(this);
    }
    bool isQuorStartingOnClick() override { return false; }
    void setQuorStartingOnClick(bool) override { }
    bool isQuorAllowPlayingOtherMovies() override { return allowsMovies; }
    void setQuorAllowPlayingOtherMovies(bool flag) override { allowsMovies = flag; }
    bool isQuorAllowPlayingOtherSounds() override { return allowsSounds; }
    void setQuorAllowPlayingOtherSounds(bool flag) override { allowsSounds = flag; }

    bool allowsMovies, allowsSounds;
    // Nothing but quorStart and quorStop changes this flag, so the double plays until someone
    // stops it and never ends by itself.
    bool playing = false;
    int starts = 0;
    // A counted reference, so the requestor stays alive until another start replaces it or this
    // object goes. Stopping does not clear it.
    plat::Ref<plat::Object> starter;
};

} // namespace

// Stands outside the unnamed namespace, which is closed before it and opened again after it. The
// class adopts the two protocols whose interfaces it inherits.
QUOR_DEFINE_CLASS(StartingTestPlayable, "StartingTestPlayable", [](plat::Class& c) {
    c.adopt(KXPlayableObjectAttributes::protocol());
    c.adopt(KXStartingPlayableObjectAttributes::protocol());
})

namespace {

// Play-sound actions through the process-wide media player: each test's actions play files of
// its own, registered as media for the test's length; the player is emptied after each test.
class ActionMediaPlayer : public SoundsTestBase {
protected:
    void TearDown() override
    {
        // The order matters: the player is emptied first, then a main loop pass delivers notices
        // still waiting while the observers and their counters exist, and only then are observers
        // and media removed. The base class restores the sink last.
        player->resetForTesting();
        ASSERT_TRUE(quortest::runMainPass());
        // Removes what was registered under this fixture's address, which covers both the finish
        // counters and the observers that tests add for themselves.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        for (const auto& item : media) KXNewMediaAccessor::sharedMediaAccessor()->unregisterMedia(item.get());
        SoundsTestBase::TearDown();
    }

    // An action playing the file as its one entry, its finishes counted.
    plat::Ref<KXPlaySoundAction> soundAction(const std::string& path, bool foreground)
    {
        // An empty path gives an action without entries whose finishes are still counted. If no
        // media can be made from the file, the expectation fails and the bare action is returned
        // without a counter.
        auto action = plat::make<KXPlaySoundAction>();
        if (!path.empty()) {
            plat::Ref<KXNewMedia> item = KXNewMedia::initWithPath(path);
            EXPECT_TRUE(item) << path;
            if (!item) return action;
            // The entry below is given just the media's UID, so the media is registered before the
            // entry is made. The vector keeps it alive and tells TearDown what to unregister.
            KXNewMediaAccessor::sharedMediaAccessor()->registerMedia(item.get());
            media.push_back(item);
            plat::Ref<KXSoundItem> entry
                = KXSoundItem::initWithMediaUIDAndApplyOptionsFromSound(item->mediaUID(), nullptr);
            // This flag decides where the player keeps the sound: true makes it the one foreground
            // sound, false adds it to the background sounds.
            entry->setSynchronousSound(foreground);
            action->addSound(entry.get());
        }
        // Listens to this action alone, so each action has its own count. The block holds a bare
        // pointer and does not keep the action alive; the test's own reference has to.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this, action = action.get()](const plat::Notification&) { ++finishes[action]; },
            KXQuorActionDidFinishNotification, action.get());
        return action;
    }
    // A foreground entry playing the file, its media registered for the test.
    plat::Ref<KXSoundItem> entryFor(const std::string& path)
    {
        // Unlike soundAction, this leaves the foreground setting at its default, so a test wanting
        // a background entry clears it afterwards. The result is null when no media can be made
        // from the file.
        plat::Ref<KXNewMedia> item = KXNewMedia::initWithPath(path);
        if (!item) return nullptr;
        KXNewMediaAccessor::sharedMediaAccessor()->registerMedia(item.get());
        media.push_back(item);
        return KXSoundItem::initWithMediaUID(item->mediaUID());
    }
    // Looks at the first entry alone. The action must have one, so this must not be called for an
    // action made with an empty path.
    static KXMovie* soundOf(KXPlaySoundAction* action) { return action->sounds().front()->sound(); }
    // Looking up an action that has not finished yet adds it with a count of 0, which reads as not
    // finished.
    bool finished(KXPlaySoundAction* action) { return finishes[action] > 0; }

    // One player serves the whole process, so sounds left in it would reach the next test;
    // TearDown empties it for that reason.
    KXActionMediaPlayer* player = KXActionMediaPlayer::sharedActionMediaPlayer();
    std::vector<plat::Ref<KXNewMedia>> media;
    std::map<KXPlaySoundAction*, int> finishes;
};

TEST_F(ActionMediaPlayer, GeneratedSoundsEndAfterHalfASecondOfPipelineTime)
{
    // The same tone in two containers, so that both file formats go through the same checks.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = { { "tone.wav", testsupport::wavTone(0.5) }, { "tone.aiff", testsupport::aiffTone(0.5) } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Ref<KXPlaySoundAction> action = soundAction(write(c.name, c.bytes), true);
        action->startInContext(nullptr);
        // The player knows its foreground sound as soon as the start returns, before the main loop
        // has run.
        EXPECT_EQ(player->foregroundSound(), soundOf(action.get()));
        EXPECT_FALSE(finished(action.get())) << "the action finishes when its sound ends";
        ASSERT_TRUE(quortest::runMainUntil([&] { return finished(action.get()); }));
        EXPECT_NEAR(soundOf(action.get())->currentTime(), 0.5, 0.05);
        // Gives a second finish notice the chance to arrive, so that the count of exactly 1 means
        // something.
        ASSERT_TRUE(quortest::runMainPass());
        EXPECT_EQ(finishes[action.get()], 1);
        // Once ended, the sound is dropped from the player's records as well as from the
        // foreground place.
        EXPECT_EQ(player->recordedSoundCount(), 0u);
        EXPECT_EQ(player->foregroundSound(), nullptr);
    }
}

TEST_F(ActionMediaPlayer, AnyNewStartStopsTheForegroundSound)
{
    // Five seconds are far longer than the test needs, so a sound that stops here was stopped by
    // another start and did not run out.
    const std::string longTone = testsupport::wavTone(5);
    plat::Ref<KXPlaySoundAction> first = soundAction(write("first.wav", longTone), true);
    plat::Ref<KXPlaySoundAction> second = soundAction(write("second.wav", longTone), true);
    plat::Ref<KXPlaySoundAction> background = soundAction(write("background.wav", longTone), false);
    plat::Ref<KXPlaySoundAction> otherBackground = soundAction(write("other.wav", longTone), false);

    first->startInContext(nullptr);
    ASSERT_TRUE(quortest::waitUntil([&] { return soundOf(first.get())->currentTime() > 0.1; }));
    second->startInContext(nullptr);
    EXPECT_EQ(player->foregroundSound(), soundOf(second.get()));
    // The first sound is already silent when the second start returns; its action's finish notice
    // is awaited separately on the main loop.
    EXPECT_FALSE(soundOf(first.get())->isPlaying());
    ASSERT_TRUE(quortest::runMainUntil([&] { return finished(first.get()); }));

    // A background start ends the foreground sound too; background sounds play on together.
    background->startInContext(nullptr);
    ASSERT_TRUE(quortest::runMainUntil([&] { return finished(second.get()); }));
    EXPECT_EQ(player->foregroundSound(), nullptr);
    otherBackground->startInContext(nullptr);
    EXPECT_TRUE(soundOf(background.get())->isPlaying());
    EXPECT_TRUE(soundOf(otherBackground.get())->isPlaying());
    EXPECT_EQ(player->backgroundSounds().size(), 2u);
    // Without this pass a wrongly queued finish would go unnoticed by the two checks below.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_FALSE(finished(background.get()));
    EXPECT_FALSE(finished(otherBackground.get()));
}

TEST_F(ActionMediaPlayer, StopAllFadesEverySoundOverTheActionsFadeOut)
{
    const std::string longTone = testsupport::wavTone(5);
    plat::Ref<KXPlaySoundAction> foreground = soundAction(write("foreground.wav", longTone), true);
    plat::Ref<KXPlaySoundAction> background = soundAction(write("background.wav", longTone), false);
    // A stopper with two entries of its own plays neither of them.
    plat::Ref<KXPlaySoundAction> stopper = soundAction(write("stopper.wav", longTone), true);
    stopper->addSound(entryFor(write("stopper2.wav", longTone)).get());
    // With this set, starting the action stops what plays and leaves its own two entries silent,
    // which is checked below.
    stopper->setStopsAllSounds(true);
    stopper->setFadeOutTimeForStopAllSounds(KXPlaySoundAction::defaultSoundFadeOutTime());

    // The background sound has to start first: started second, it would stop the foreground sound,
    // and there would be no two sounds to fade.
    background->startInContext(nullptr);
    foreground->startInContext(nullptr);
    ASSERT_TRUE(quortest::waitUntil([&] { return soundOf(foreground.get())->currentTime() > 0.2; }));
    // Both positions are taken before the stop, because the sounds started at different moments
    // and each fade is measured from its own start.
    const double foregroundStart = soundOf(foreground.get())->currentTime();
    const double backgroundStart = soundOf(background.get())->currentTime();
    stopper->startInContext(nullptr);
    // Checked without running the main loop: the finish is posted during the start and does not
    // wait for the fades.
    EXPECT_EQ(finishes[stopper.get()], 1) << "stopping all finishes at once";
    for (const auto& entry : stopper->sounds()) EXPECT_FALSE(entry->sound()->isPlaying());
    EXPECT_TRUE(soundOf(foreground.get())->isFadingOut());
    EXPECT_TRUE(soundOf(background.get())->isFadingOut());

    ASSERT_TRUE(quortest::runMainUntil([&] { return finished(foreground.get()) && finished(background.get()); }));
    for (double faded : { soundOf(foreground.get())->currentTime() - foregroundStart,
             soundOf(background.get())->currentTime() - backgroundStart }) {
        // The default fade is expected to take about 2 s. A sound at 0.25 s when the fade began
        // must end between 2.20 and 2.85 s, well before its own end at 5 s.
        EXPECT_GE(faded, 1.95);
        EXPECT_LT(faded, 2.6);
    }
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(finishes[foreground.get()], 1);
    EXPECT_EQ(finishes[stopper.get()], 1);
}

TEST_F(ActionMediaPlayer, AMovieThatAllowsNoOthersStopsThemBeforeItStartsAndOnlyOnce)
{
    const std::string longTone = testsupport::wavTone(5);
    plat::Ref<KXPlaySoundAction> sound = soundAction(write("sound.wav", longTone), false);
    // The arguments are movies first, then sounds: noSounds lets other movies play on but no
    // sounds, noMovies the reverse.
    auto tolerant = plat::make<StartingTestPlayable>(true, true);
    auto noSounds = plat::make<StartingTestPlayable>(true, false);
    auto noMovies = plat::make<StartingTestPlayable>(false, true);

    sound->startInContext(nullptr);
    player->playMovieMovieOwner(tolerant.get(), nullptr);
    EXPECT_TRUE(soundOf(sound.get())->isPlaying()) << "a movie allowing both leaves the sound playing";

    player->playMovieMovieOwner(noSounds.get(), nullptr);
    EXPECT_FALSE(soundOf(sound.get())->isPlaying()) << "stopped before the movie starts";
    EXPECT_TRUE(tolerant->playing) << "other movies may go on";
    EXPECT_TRUE(noSounds->playing);
    // The stopped sound's finish is awaited here, before the next sound is brought in.
    ASSERT_TRUE(quortest::runMainUntil([&] { return finished(sound.get()); }));

    // Started again while it plays: nothing happens, so a sound started since plays on.
    plat::Ref<KXPlaySoundAction> later = soundAction(write("later.wav", longTone), false);
    later->startInContext(nullptr);
    player->playMovieMovieOwner(noSounds.get(), nullptr);
    // A count of 1 shows that the second request did not reach quorStart at all.
    EXPECT_EQ(noSounds->starts, 1);
    EXPECT_TRUE(soundOf(later.get())->isPlaying());

    // This one forbids movies, so both movies still playing are stopped, while the later sound
    // goes on.
    player->playMovieMovieOwner(noMovies.get(), nullptr);
    EXPECT_FALSE(tolerant->playing);
    EXPECT_FALSE(noSounds->playing);
    EXPECT_TRUE(noMovies->playing);
    EXPECT_TRUE(soundOf(later.get())->isPlaying()) << "it allows sounds";
    noMovies->quorStop();
}

TEST_F(ActionMediaPlayer, AnUndecodableSoundLogsAndEndsAndNothingToPlayEndsAtOnce)
{
    // The bytes carry no sound header, yet media can be made from the file; the failure comes when
    // it is to be played.
    plat::Ref<KXPlaySoundAction> noise = soundAction(write("noise.wav", std::string(4000, 'x')), true);
    testing::internal::CaptureStderr();
    noise->startInContext(nullptr);
    // The result is kept instead of asserted at once, because a failed assertion would leave the
    // test with the error output still captured.
    const bool ended = quortest::runMainUntil([&] { return finished(noise.get()); });
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_NE(log.find("noise.wav cannot be opened"), std::string::npos) << log;
    EXPECT_EQ(player->recordedSoundCount(), 0u);

    // An action with nothing to play does not wait for a stop that may never come.
    plat::Ref<KXPlaySoundAction> empty = soundAction("", true);
    empty->startInContext(nullptr);
    // No main loop pass comes before this check, so the finish must have been posted within the
    // start itself.
    EXPECT_EQ(finishes[empty.get()], 1);
}

TEST_F(ActionMediaPlayer, SoundsStopByEntryWithTheirFadeOutAndByTheCardTheyBelongTo)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> cards[2] = { KXUserObject::defaultObject<KXCard>(), KXUserObject::defaultObject<KXCard>() };
    // An object on each card, holding the actions that play (on a click, or on leaving).
    auto objectOn = [&](KXCard* card, const std::vector<plat::Ref<KXAction>>& actions) {
        auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
            plat::BezierPath::bezierPathWithRect({ { 0, 0 }, { 10, 10 } }).get(), { 0, 0 });
        auto actor = plat::make<KXActor>();
        actor->setActions(actions);
        object->setActor(actor.get());
        card->addChild(object.get());
        return object;
    };
    for (const auto& card : cards) stack->addChild(card.get());
    const std::string longTone = testsupport::wavTone(5);
    plat::Ref<KXPlaySoundAction> onFirst = soundAction(write("first.wav", longTone), true);
    onFirst->addActionEvent(KXActionEvent::click());
    plat::Ref<KXPlaySoundAction> leavingFirst = soundAction(write("leaving.wav", longTone), true);
    leavingFirst->addActionEvent(KXActionEvent::leave());
    plat::Ref<KXPlaySoundAction> onSecond = soundAction(write("second.wav", longTone), true);
    onSecond->addActionEvent(KXActionEvent::click());
    // The returned object is not needed here; the second card's object is kept because the stop
    // calls below are made on its behalf.
    objectOn(cards[0].get(), { onFirst, leavingFirst });
    auto second = objectOn(cards[1].get(), { onSecond });

    // Seen from the second card, a click sound of the first card stops even with the flag false. A
    // sound played on leaving the first card goes on with false and stops with true. A sound of
    // the second card itself plays on even with true.
    const struct {
        KXPlaySoundAction* action;
        bool affectLeaving, stopped;
    } cases[] = {
        { onFirst.get(), false, true },
        { leavingFirst.get(), false, false },
        { leavingFirst.get(), true, true },
        { onSecond.get(), true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.action->sounds().front()->sound()->url() << " " << c.affectLeaving);
        // These are foreground sounds, so starting one also ends the one before it. The last row
        // leaves onSecond playing, and the background start further down ends it.
        c.action->startInContext(nullptr);
        player->stopAllForeignSoundsAffectLeavingSounds(second.get(), c.affectLeaving);
        EXPECT_EQ(soundOf(c.action)->isPlaying(), !c.stopped);
    }
    ASSERT_TRUE(quortest::runMainUntil([&] { return finished(onFirst.get()) && finished(leavingFirst.get()); }));

    // A sound listed by its entry stops with the fade-out given for it (a background one: any
    // start stops the foreground sound at once).
    plat::Ref<KXPlaySoundAction> listed = soundAction(write("listed.wav", longTone), false);
    listed->startInContext(nullptr);
    ASSERT_TRUE(quortest::runMainUntil([&] { return finished(onSecond.get()); }));
    plat::Ref<KXPlaySoundAction> stopper = soundAction(write("short.wav", testsupport::wavTone(0.5)), true);
    // The stop is tied to the other entry's own UID, not to its file or media, and 1 is the fade
    // in seconds.
    stopper->addSoundUIDToStopWithFadeOutTime(listed->sounds().front()->itemUID(), 1);
    ASSERT_TRUE(quortest::waitUntil([&] { return soundOf(listed.get())->currentTime() > 0.1; }));
    stopper->startInContext(nullptr);
    EXPECT_TRUE(soundOf(listed.get())->isFadingOut());
    // Stopping a listed sound does not keep the action from playing its own entry, unlike an
    // action that stops all sounds.
    EXPECT_TRUE(soundOf(stopper.get())->isPlaying());
    ASSERT_TRUE(quortest::runMainUntil([&] { return finished(listed.get()) && finished(stopper.get()); }));
}

// The entry's settings reach the sound: a range of 0.5 s played twice is one pass, one loop and
// the end, and the action finishes then.
TEST_F(ActionMediaPlayer, AnEntryPlaysItsRangeAsOftenAsItsCountSays)
{
    plat::Ref<KXPlaySoundAction> action = soundAction(write("range.wav", testsupport::wavTone(2)), true);
    KXSoundItem* entry = action->sounds().front().get();
    // The arguments are start and length, so the range runs from 0.5 to 1.0 s of the 2 s tone.
    entry->setSoundPlayRange(KXMakeTimeRange(0.5, 0.5));
    entry->setPlayCount(2);
    entry->setVolume(0.5f);
    int passes = 0;
    // Registered before the start so that no pass is missed, and limited to this entry's sound.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { ++passes; }, KXMovieDidPlayOnceNotification, entry->sound());
    action->startInContext(nullptr);
    EXPECT_FLOAT_EQ(entry->sound()->volume(), 0.5f);
    EXPECT_NEAR(entry->sound()->currentTime(), 0.5, 0.05) << "from the range's start, not the sound's";
    ASSERT_TRUE(quortest::runMainUntil([&] { return finished(action.get()); }));
    // The notice marks a pass that is followed by another: a count of 2 gives one notice, and the
    // last pass ends the sound instead.
    EXPECT_EQ(passes, 1);
    // The position ends at the range's end, 0.5 + 0.5 = 1.0 s, and not at the 2 s end of the file.
    EXPECT_NEAR(entry->sound()->currentTime(), 1.0, 0.05);
}

// Every entry plays its own sound; the action finishes when the last of them has ended.
TEST_F(ActionMediaPlayer, EachEntryPlaysItsOwnSoundAndTheActionEndsWithTheLast)
{
    plat::Ref<KXPlaySoundAction> action = soundAction(write("short.wav", testsupport::wavTone(0.3)), false);
    plat::Ref<KXSoundItem> longer = entryFor(write("longer.wav", testsupport::wavTone(0.8)));
    // entryFor leaves the default setting, so this makes the second entry a background sound like
    // the first, and the player lists two of them.
    longer->setSynchronousSound(false);
    action->addSound(longer.get());
    action->startInContext(nullptr);
    EXPECT_TRUE(action->sounds()[0]->sound()->isPlaying());
    EXPECT_TRUE(longer->sound()->isPlaying());
    EXPECT_EQ(player->backgroundSounds().size(), 2u);
    // The 0.3 s tone ends first, with about half a second of the 0.8 s tone left in which the
    // action must not have finished.
    ASSERT_TRUE(quortest::runMainUntil([&] { return !action->sounds()[0]->sound()->isPlaying(); }));
    EXPECT_FALSE(finished(action.get())) << "the longer sound still plays";
    ASSERT_TRUE(quortest::runMainUntil([&] { return finished(action.get()); }));
    EXPECT_FALSE(longer->sound()->isPlaying());
    EXPECT_EQ(finishes[action.get()], 1);
}

// In limited mode an endless entry of an action no object holds plays once for that run only: the
// entry keeps its count, so a save keeps the loop and a later run loops again.
TEST_F(ActionMediaPlayer, InLimitedModeAnEndlessEntryOfAnUnheldActionPlaysOnceForThatRun)
{
    auto context = plat::make<KXActionExecutionContext>();
    context->increaseLimitedMode();
    plat::Ref<KXPlaySoundAction> action = soundAction(write("loop.wav", testsupport::wavTone(0.3)), true);
    KXSoundItem* entry = action->sounds().front().get();
    // A play count of 0 means endless.
    entry->setPlayCount(0);
    action->startInContext(context.get());
    ASSERT_TRUE(quortest::runMainUntil([&] { return finished(action.get()); }));
    EXPECT_EQ(entry->playCount(), 0u);
    // The dictionary that a save would write must still hold 0, not the single play used for this
    // run.
    EXPECT_EQ(extraDictionaryRepresentation(entry)["playCount"].asInt(), 0);

    action->startInContext(nullptr);
    EXPECT_EQ(entry->sound()->playCount(), 0u) << "outside limited mode it loops";
    ASSERT_TRUE(quortest::waitUntil([&] { return entry->sound()->currentTime() > 0.1; }));
    // The sound now loops and would never finish by itself, so the player has to stop it.
    player->stopAllSounds();
    // The count runs on over the test: 1 from the limited run, 2 here and 3 after the run with an
    // actor.
    ASSERT_TRUE(quortest::runMainUntil([&] { return finishes[action.get()] == 2; }));

    // Held by an actor, it loops in limited mode too.
    auto actor = plat::make<KXActor>();
    // The same action and the same limited context as before; being held by an actor is the one
    // difference, and it keeps the loop.
    actor->setActions({ action });
    action->startInContext(context.get());
    EXPECT_EQ(entry->sound()->playCount(), 0u);
    player->stopAllSounds();
    ASSERT_TRUE(quortest::runMainUntil([&] { return finishes[action.get()] == 3; }));
}

// The web export's sound: a WAV, which the tablet's web player does not play, is encoded once as
// AAC in an MPEG-4 file and written under "Resources"; a second entry of it reuses the name.
TEST_F(ActionMediaPlayer, TheWebExportEncodesASoundTheTargetCannotPlayOnce)
{
    plat::Ref<KXPlaySoundAction> action = soundAction(write("export.wav", testsupport::wavTone(0.5)), true);
    KXSoundItem* entry = action->sounds().front().get();
    // The double collects the media handed over for export, so its size shows how many files were
    // written.
    auto context = plat::make<testsupport::ExportContextDouble>();
    plat::Value described = entry->HTML5DictionaryRepresentationInContext(context.get());
    EXPECT_EQ(described["type"].asString(), "sound");
    // The id stays that of the original media, while the source below names the encoded file.
    EXPECT_EQ(described["id"].asString(), entry->mediaUID()->stringValue());
    ASSERT_EQ(context->media.size(), 1u);
    KXNewMedia* written = context->media[0].get();
    EXPECT_EQ(written->mediaType(), "aac");
    EXPECT_EQ(described["src"].asString(), "Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(written));
    std::optional<std::string> path = written->fullPathToMediaFileCreateIfNeeded(true);
    ASSERT_TRUE(path);
    plat::Ref<KXMovie> encoded = KXMovie::movieWithURL(*path);
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(encoded->isCompatibleWithIPad()) << "AAC at 44.1 kHz at most";
    // The tolerance is wider than for the plain tones because AAC works in frames of 1024 samples,
    // about 23 ms at 44.1 kHz, so the encoded length need not match exactly.
    EXPECT_NEAR(encoded->duration(), 0.5, 0.1);

    // A separate entry sharing only the media UID, so the reuse must come from the media and the
    // context, not from anything the first entry remembers.
    plat::Ref<KXSoundItem> twin = KXSoundItem::initWithMediaUID(entry->mediaUID());
    EXPECT_EQ(twin->HTML5DictionaryRepresentationInContext(context.get())["src"], described["src"]);
    EXPECT_EQ(context->media.size(), 1u);
}

} // namespace
