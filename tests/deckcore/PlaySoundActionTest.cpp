// Sound entries and the play-sound action without playing: settings, undo and notices, the stored
// forms (current, older, the earlier entries'), the exchange element, the web export, merging and
// the conversion of entries that stop their sound. Playing is in tests/media
// (ActionMediaPlayerTest.cpp), where sounds really play.
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/ExportContextDouble.h"
#include "tests/support/GeneratedSounds.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Sounds registered as media for the test's length, and a stack whose first card's actor holds
// the actions, so that their changes are undoable through the document.
class SoundEntries : public testing::Test {
protected:
    // Grouping by event is switched off, so the groups come from step() and one undo() takes back
    // one step. Anything undoable on an attached action therefore has to run inside step().
    void SetUp() override
    {
        document->undoManager()->setGroupsByEvent(false);
        stack = KXUserObject::defaultObject<KXStack>();
        // Two cards, because some tests put an action on one card and the entries it stops on the
        // other.
        for (int i = 0; i < 2; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        stack->setSupport(document.get());
        document->setCardGroupController(stack->groupController());
    }
    void TearDown() override
    {
        // The accessor is shared by the whole process, so media left registered here would still
        // be found by the tests that run afterwards.
        for (const auto& item : media) KXNewMediaAccessor::sharedMediaAccessor()->unregisterMedia(item.get());
    }

    // A positive length writes a real WAV tone. A length of 0 writes 3000 bytes of "x" under the
    // same kind of name, which gives a file that no sound can be opened from.
    KXNewMedia* sound(const std::string& name, double seconds = 2)
    {
        return file(name, seconds > 0 ? testsupport::wavTone(seconds) : std::string(3000, 'x'));
    }
    // Writes the bytes into the temporary folder and makes media from the path. The returned
    // pointer is not owning: the reference in the media list keeps the object alive until the
    // fixture is destroyed.
    KXNewMedia* file(const std::string& name, const std::string& bytes)
    {
        const std::string path = (folder.path / name).string();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before initWithPath sees it. A named stream could leave the bytes
        // unwritten at that point.
        std::ofstream(path, std::ios::binary) << bytes;
        plat::Ref<KXNewMedia> item = KXNewMedia::initWithPath(path);
        // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(item);
        media.push_back(item);
        return item.get();
    }
    // Each call makes an entry with an identity of its own, even for the same media. The entry has
    // no owner until an action takes it.
    plat::Ref<KXSoundItem> entry(KXNewMedia* item) { return KXSoundItem::initWithMediaUID(item->mediaUID()); }
    // An action held by a card's actor (so with an undo manager), playing the entries.
    plat::Ref<KXPlaySoundAction> attached(size_t card, const std::vector<plat::Ref<KXSoundItem>>& entries)
    {
        auto action = plat::make<KXPlaySoundAction>();
        action->addActionEvent(KXActionEvent::click());
        // The entries go in before the actor holds the action, while it has no undo manager, so
        // adding them needs no group and leaves no undo step.
        for (const auto& e : entries) action->addSound(e.get());
        KXActor* actor = plat::objectCast<KXCard>(stack->quorChildAtIndex(card))->actor();
        // The actor's list is copied and extended, so actions that are already on the card stay
        // there.
        KXActor::Actions actions = actor->quorActions();
        actions.push_back(action);
        // Attaching is itself an undoable step. Tests that look at the undo state call
        // removeAllActions() afterwards, or they would see this step instead of their own.
        step([&] { actor->setActions(actions); });
        return action;
    }
    plat::UndoManager* undo() { return document->undoManager(); }
    // One user's step: its changes in one undo group.
    void step(const std::function<void()>& change)
    {
        // The group is opened even if the change turns out to do nothing. Tests rely on such an
        // empty group not counting: canUndo() must stay false after a step whose change was
        // ignored.
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }

    // The order of these members matters, since they are destroyed in reverse: first the stack and
    // the document, then the media and the folder, and the pool last, so autoreleased objects
    // outlive the fixture's own references.
    plat::AutoreleasePool pool;
    testsupport::TemporaryFolder folder { "quor-sound-entries" };
    std::vector<plat::Ref<KXNewMedia>> media;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack;
};

// MARK: Entries

TEST_F(SoundEntries, ANewEntryHasTheInitialSettingsAndAStableIdentity)
{
    plat::Ref<KXSoundItem> item = entry(sound("tone.wav"));
    EXPECT_FLOAT_EQ(item->volume(), 0.5f);
    EXPECT_TRUE(item->isSynchronousSound());
    EXPECT_EQ(item->playCount(), 1u);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->soundPlayRange().location, 0);
    EXPECT_EQ(item->soundPlayRange().length, 0);
    KXUID* identity = item->itemUID();
    // Compared as pointers: asking again must return the same UID object, not a new identity for
    // each call.
    EXPECT_EQ(item->itemUID(), identity);
    EXPECT_TRUE(KXSameUID(item->copy()->itemUID(), identity)) << "a copy keeps the identity";
    EXPECT_EQ(item->copy()->owner(), nullptr);
    EXPECT_FALSE(KXSoundItem::initWithMediaUID(nullptr)) << "no entry without a media UID";
}

// The settings are made before the sound is opened, so they must be kept in the entry and handed
// to the movie by sound(). The second half changes the range while the movie is already open.
TEST_F(SoundEntries, TheOpenedSoundPlaysWithTheEntrysSettingsAndAnEmptyRangeIsTheWholeSound)
{
    plat::Ref<KXSoundItem> item = entry(sound("tone.wav", 2));
    item->setVolume(0.25f);
    item->setPlayCount(3);
    item->setSoundFadeOutTime(0.5);
    item->setSoundPlayRange(KXMakeTimeRange(0.5, 1));
    KXMovie* movie = item->sound();
    ASSERT_TRUE(movie);
    EXPECT_FLOAT_EQ(movie->volume(), 0.25f);
    EXPECT_EQ(movie->playCount(), 3u);
    EXPECT_DOUBLE_EQ(movie->soundFadeOutTime(), 0.5);
    EXPECT_NEAR(movie->playRange().location, 0.5, 1e-3);
    EXPECT_NEAR(movie->playRange().length, 1, 1e-3);

    // Back to (0, 0): the whole sound again, as a reload would give it (not an empty range that
    // plays nothing until the sound is opened again).
    item->setSoundPlayRange(KXMakeTimeRange(0, 0));
    // The movie pointer from before is checked again without another call of sound(), so the
    // setter itself has to pass the range on to the open movie. The tone lasts 2 seconds, hence
    // the length of 2 for the whole sound.
    EXPECT_NEAR(movie->playRange().location, 0, 1e-3);
    EXPECT_NEAR(movie->playRange().length, 2, 1e-2);
    plat::Value range = plat::Value::dict({ { "location", 0.0 }, { "length", 0.0 } });
    // The same empty range taken through the stored form must also open as the full 2 seconds.
    plat::Ref<KXSoundItem> loaded = objectWithExtraDictionary<KXSoundItem>(extraDictionaryRepresentation(item.get()));
    ASSERT_TRUE(loaded && loaded->sound());
    EXPECT_NEAR(loaded->sound()->playRange().length, 2, 1e-2);
}

TEST_F(SoundEntries, LoopSoundIsStoredForCountsBelowTwoAndEveryCountComesBack)
{
    KXNewMedia* tone = sound("tone.wav");
    // An empty optional means that the key must be absent. Count 0 stores loopSound as true, count
    // 1 stores it as false, and count 3 stores no loopSound at all.
    const struct {
        uint32_t count;
        std::optional<bool> loopSound;
    } cases[] = { { 0, true }, { 1, false }, { 3, std::nullopt } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        plat::Ref<KXSoundItem> item = entry(tone);
        item->setPlayCount(c.count);
        plat::Value stored = extraDictionaryRepresentation(item.get());
        const plat::Value* loop = stored.asDictionary().find("loopSound");
        // find() gives a null pointer for a missing key, which becomes nullopt here. Missing and
        // false thus stay different, which reading the value directly as a bool could hide.
        EXPECT_EQ(loop ? std::optional<bool>(loop->asBool()) : std::nullopt, c.loopSound);
        EXPECT_EQ(stored["soundItemVersion"].asDouble(), 639.0);
        plat::Ref<KXSoundItem> loaded = objectWithExtraDictionary<KXSoundItem>(stored);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->playCount(), c.count);
        EXPECT_TRUE(loaded->isEqual(item.get()));
    }
}

TEST_F(SoundEntries, ChangesOfAnOwnedEntryAreUndoableAndAnnouncedAndTheFadeOutIsFuzzy)
{
    plat::Ref<KXSoundItem> item = entry(sound("tone.wav"));
    // Set while the entry has no owner, so the starting value of 2.0 leaves neither a notice nor
    // an undo step behind.
    item->setSoundFadeOutTime(2.0);
    plat::Ref<KXPlaySoundAction> action = attached(0, { item });
    std::vector<uint32_t> notices;
    // The observer is limited to this entry and its fade-out attribute, and records both the
    // will-change and the did-change notices in the order they arrive.
    plat::Ref<KXAttributeCallbackObserver> watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) { notices.push_back(n->attributeChange()); },
        KXAttributeWillChange | KXAttributeDidChange, &KXSoundPlaybackFadeOutTimeAttribute::protocol(), item.get(),
        0.0f);
    undo()->removeAllActions();

    // A difference of 0.000001 counts as the same time: nothing is stored for undo and nobody is
    // told. The next step, from 2.0 to 2.1, is a real change and gives one notice before and one
    // after it.
    step([&] { item->setSoundFadeOutTime(2.000001); });
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_TRUE(notices.empty());
    step([&] { item->setSoundFadeOutTime(2.1); });
    EXPECT_EQ(undo()->undoActionName(), "Set Fade Out");
    EXPECT_EQ(notices, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    undo()->undo();
    EXPECT_DOUBLE_EQ(item->soundFadeOutTime(), 2.0);

    // The undo names of the other settings; the volume and the enabled flag take no undo step.
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        { "Set Synchronous", [&] { item->setSynchronousSound(false); } },
        { "Set Play Count", [&] { item->setPlayCount(0); } },
        { "Set Play Range", [&] { item->setSoundPlayRange(KXMakeTimeRange(1, 0.5)); } },
    };
    // The undo stack is emptied before each change, so the name that is read can only come from
    // that change and not from the one before it.
    for (const auto& s : steps) {
        undo()->removeAllActions();
        step(s.change);
        EXPECT_EQ(undo()->undoActionName(), s.name);
    }
    undo()->removeAllActions();
    step([&] { item->setVolume(0.8f); });
    EXPECT_FALSE(undo()->canUndo());

    // Without an owner: silent, and no undo.
    step([&] { action->removeSound(item.get()); });
    // Removing the entry was an undoable step too, so it is cleared first. Otherwise canUndo()
    // would be true whatever the next change did.
    undo()->removeAllActions();
    notices.clear();
    // Called without step(): an entry without an owner reaches no undo manager, so no open group
    // is needed.
    item->setSoundFadeOutTime(4);
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(SoundEntries, EqualityToleratesTinyVolumeDifferencesAndIgnoresRangeAndFadeOut)
{
    plat::Ref<KXSoundItem> item = entry(sound("tone.wav"));
    // A difference of 0.0002 still counts as equal and one of 0.01 does not, so the tolerance lies
    // somewhere between the two.
    const struct {
        float volume;
        bool equal;
    } cases[] = { { 0.5f, true }, { 0.5002f, true }, { 0.51f, false } };
    for (const auto& c : cases) {
        // A copy is used because equality includes the identity, which a second entry() would not
        // share.
        plat::Ref<KXSoundItem> other = item->copy();
        other->setVolume(c.volume);
        // The range and the fade-out differ from the original in every case, the equal ones
        // included. If equality took either into account, the first two cases would fail.
        other->setSoundPlayRange(KXMakeTimeRange(1, 1));
        other->setSoundFadeOutTime(1);
        EXPECT_EQ(other->isEqual(item.get()), c.equal) << c.volume;
    }
    plat::Ref<KXSoundItem> twin = entry(item->media());
    EXPECT_FALSE(twin->isEqual(item.get())) << "another identity";
}

TEST_F(SoundEntries, DamagedStoredValuesLoadAsSaneOnesAndANonSoundFileGivesNoMedia)
{
    KXNewMedia* tone = sound("tone.wav");
    // Nearly every value here is unusable: text as the identity, NaN as the volume, a negative
    // fade-out and play count, and a range made of text and infinity. The media UID is the one
    // good setting, so that the entry can still load.
    plat::Value stored = plat::Value::dict({ { EXClassNameKey, "KXSoundItem" },
        { "mediaUID", plat::Value(tone->mediaUID()) }, { "itemUID", "no identity" }, { "volume", std::nan("") },
        { "soundFadeOutTime", -3.0 }, { "playCount", -1.0 },
        { "soundPlayRangeAsDictionary", plat::Value::dict({ { "location", "a" }, { "length", HUGE_VAL } }) } });
    plat::Ref<KXSoundItem> item = objectWithExtraDictionary<KXSoundItem>(extraPlistValue(stored));
    ASSERT_TRUE(item);
    // The volume and the play count fall back to a new entry's 0.5 and 1, while the fade-out
    // becomes 0 and the range empty.
    EXPECT_FLOAT_EQ(item->volume(), 0.5f);
    EXPECT_EQ(item->soundFadeOutTime(), 0);
    EXPECT_EQ(item->playCount(), 1u);
    EXPECT_EQ(item->soundPlayRange().length, 0);
    // An identity that does not decode must not leave the entry without one, since stop lists
    // refer to entries by their UID.
    EXPECT_TRUE(item->itemUID());
    EXPECT_EQ(item->media(), tone);

    // A file that holds no sound: logged, and the entry has no media (a list leaves it out).
    KXNewMedia* noise = sound("noise.wav", 0);
    // Capturing starts before the first attempt to open the sound, because the message goes to
    // stderr at that moment. It ends before the checks below, so their own failure output is not
    // swallowed.
    testing::internal::CaptureStderr();
    plat::Ref<KXSoundItem> silent = entry(noise);
    EXPECT_FALSE(silent->sound());
    // The media is cleared and set again to try the same file by way of the setter, where it must
    // be turned down as well and leave the entry without media.
    silent->setMedia(nullptr);
    silent->setMedia(noise);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(silent->media(), nullptr);
    EXPECT_NE(log.find("noise.wav cannot be opened"), std::string::npos) << log;
    auto action = plat::make<KXPlaySoundAction>();
    // Two entries go in and one stays, because setSounds() drops the one without media.
    action->setSounds({ silent, entry(tone) });
    EXPECT_EQ(action->sounds().size(), 1u);
}

TEST_F(SoundEntries, ANewDataSourceOpensTheSoundAfresh)
{
    plat::Ref<KXSoundItem> item = entry(sound("tone.wav"));
    // The first movie is held by a reference on purpose. If it were freed, the new one could be
    // given the same address and the comparison of pointers below would mean nothing.
    plat::Ref<KXMovie> first(item->sound());
    ASSERT_TRUE(first);
    // The notification is posted with the media as its object, and the entry reacts by giving up
    // its open movie. The next call of sound() then opens another.
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXMediaDidChangeDataSourceNotification, item->media());
    KXMovie* second = item->sound();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first.get());
}

TEST_F(SoundEntries, EntriesTheEarlierActionStoredLoadWithTheirForegroundFlag)
{
    KXNewMedia* tone = sound("tone.wav");
    plat::Ref<KXUID> identity = KXUID::UID();
    // As the earlier action wrote them: "synchronous", no settings, no version.
    plat::Value stored = plat::Value::dict({ { EXClassNameKey, "KXPlaySoundAction" },
        { "sounds-EXConformedCollection",
            plat::Value(plat::Array { plat::Value::dict({ { EXClassNameKey, "KXSoundItem" },
                { "mediaUID", plat::Value(tone->mediaUID()) }, { "itemUID", plat::Value(identity.get()) },
                { "enabled", true }, { "playCount", 1 }, { "synchronous", false } }) }) },
        { "stopsAllSounds", false }, { "playSoundActionVersion", 639.0 }, { "synchronousSound", true } });
    plat::Ref<KXPlaySoundAction> action = objectWithExtraDictionary<KXPlaySoundAction>(extraPlistValue(stored));
    ASSERT_TRUE(action);
    ASSERT_EQ(action->sounds().size(), 1u);
    KXSoundItem* item = action->sounds()[0].get();
    // The entry's own "synchronous" key decides. The action's "synchronousSound" is stored as true
    // here, so a loader that took the flag from the action would fail.
    EXPECT_FALSE(item->isSynchronousSound());
    EXPECT_TRUE(KXSameUID(item->itemUID(), identity.get()));
    EXPECT_FLOAT_EQ(item->volume(), 0.5f);
    EXPECT_EQ(item->owner(), action.get());
}

// MARK: The action's stored forms

TEST_F(SoundEntries, StoredActionsComeBackAndWriteTheFirstEntryForOlderReaders)
{
    KXNewMedia* tone = sound("tone.wav");
    plat::Ref<KXUID> stopped = KXUID::UID();
    auto action = plat::make<KXPlaySoundAction>();
    plat::Ref<KXSoundItem> item = entry(tone);
    item->setSynchronousSound(false);
    item->setVolume(0.75f);
    item->setSoundPlayRange(KXMakeTimeRange(0.5, 1));
    action->addSound(item.get());
    action->addSoundUIDToStopWithFadeOutTime(stopped.get(), 1.5);
    action->setFadeOutTimeForStopAllSounds(2);

    // Besides its list of entries, the action writes the first entry's flag, volume and range at
    // its own top level, which is the single-sound form.
    plat::Value stored = extraDictionaryRepresentation(action.get());
    EXPECT_EQ(stored["playSoundActionVersion"].asDouble(), 639.0);
    EXPECT_FALSE(stored["synchronousSound"].asBool());
    EXPECT_FLOAT_EQ(stored["volume"].asFloat(), 0.75f);
    EXPECT_EQ(stored["soundPlayRangeAsDictionary"]["location"].asDouble(), 0.5);

    plat::Ref<KXPlaySoundAction> loaded = objectWithExtraDictionary<KXPlaySoundAction>(stored);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->sounds().size(), 1u);
    EXPECT_TRUE(loaded->sounds()[0]->isEqual(item.get()));
    // Checked separately because isEqual() ignores the range, so the line before would pass even
    // if the range were lost.
    EXPECT_EQ(loaded->sounds()[0]->soundPlayRange().length, 1);
    EXPECT_EQ(loaded->sounds()[0]->owner(), loaded.get());
    EXPECT_EQ(loaded->fadeOutTimeForStopSoundUID(stopped.get()), 1.5);
    EXPECT_EQ(loaded->fadeOutTimeForStopAllSounds(), 2);
    EXPECT_FALSE(loaded->isSynchronous());
    // Storing the loaded action must give exactly the same value, so a document does not change
    // just by being opened and saved.
    EXPECT_TRUE(extraDictionaryRepresentation(loaded.get()) == stored) << "written again the same";
}

TEST_F(SoundEntries, TheOlderSingleSoundFormLoadsAsOneEntry)
{
    KXNewMedia* tone = sound("tone.wav");
    // The single-sound keys become an entry when the version is older or missing. With the current
    // version 639 they are ignored, and since no list is stored the action stays empty. A media
    // UID that is damaged or unknown costs the entry but not the action.
    const struct {
        const char* why;
        plat::Value version;
        plat::Value media;
        size_t entries;
    } cases[] = {
        { "version 600", 600.0, plat::Value(tone->mediaUID()), 1 },
        { "no version", plat::Value(), plat::Value(tone->mediaUID()), 1 },
        { "current version: the entries are the truth", 639.0, plat::Value(tone->mediaUID()), 0 },
        { "an identity that does not decode", 600.0, plat::Value("not a UID"), 0 },
        { "media the document does not hold", 600.0, plat::Value(KXUID::UID().get()), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        plat::Value stored = plat::Value::dict({ { EXClassNameKey, "KXPlaySoundAction" }, { "mediaUID", c.media },
            { "synchronousSound", true }, { "playSoundActionVersion", c.version } });
        plat::Ref<KXPlaySoundAction> action = objectWithExtraDictionary<KXPlaySoundAction>(extraPlistValue(stored));
        ASSERT_TRUE(action);
        ASSERT_EQ(action->sounds().size(), c.entries);
        if (!c.entries) continue;
        KXSoundItem* item = action->sounds()[0].get();
        EXPECT_FLOAT_EQ(item->volume(), 0.5f) << "no volume stored";
        EXPECT_TRUE(item->isSynchronousSound());
        EXPECT_EQ(item->soundFadeOutTime(), 0);
        EXPECT_EQ(item->soundPlayRange().length, 0);
        // Unlike an entry fresh from initWithMediaUID(), which starts disabled, one made from the
        // older form is enabled, so the loaded action still plays its sound.
        EXPECT_TRUE(item->isEnabled());
        EXPECT_EQ(item->owner(), action.get());
    }
}

TEST_F(SoundEntries, AnEntryThatStopsItsSoundBecomesTheStacksEntriesOfThatSoundToStop)
{
    KXNewMedia* m = sound("m.wav");
    KXNewMedia* other = sound("other.wav");
    plat::Ref<KXSoundItem> playsM = entry(m), alsoM = entry(m), playsOther = entry(other);
    plat::Ref<KXPlaySoundAction> elsewhere = attached(1, { playsM });
    plat::Ref<KXPlaySoundAction> own = attached(0, { alsoM, playsOther });
    plat::Ref<KXSoundItem> stopper = entry(m);
    stopper->setStopThisSound(true);
    // Adding the entry, listing the UID and converting are all changes of an owned action, so they
    // share one step.
    step([&] {
        own->addSound(stopper.get());
        // This UID is listed before the conversion, which would add it with a fade-out of 0. The 3
        // must survive.
        own->addSoundUIDToStopWithFadeOutTime(playsM->itemUID(), 3);
        own->convertOldVersionAttributesIfNeeded();
    });
    EXPECT_EQ(own->sounds().size(), 2u) << "the stopping entry leaves the list";
    EXPECT_FALSE(own->isContainsItem(stopper.get()));
    EXPECT_EQ(own->fadeOutTimeForStopSoundUID(playsM->itemUID()), 3) << "a UID listed already keeps its time";
    EXPECT_EQ(own->fadeOutTimeForStopSoundUID(alsoM->itemUID()), 0);
    // The three are playsM on the other card, alsoM in this action, and the stopper itself.
    // playsOther has different media and stays out.
    EXPECT_EQ(own->soundsUIDsToStop().size(), 3u) << "every entry of M in the stack, the stopper too";
    // The list is kept in a local, so that begin() and end() belong to the same vector even if the
    // getter returns a new one each time.
    const auto uids = own->soundsUIDsToStop();
    EXPECT_TRUE(std::none_of(uids.begin(), uids.end(), [&](const auto& uid) {
        return KXSameUID(uid.get(), playsOther->itemUID());
    })) << "another sound plays on";
    // Once only.
    plat::Ref<KXSoundItem> later = entry(m);
    // The same kind of entry is added again after the first conversion. This time it stays in the
    // list, which shows that a second call converts nothing.
    later->setStopThisSound(true);
    step([&] {
        own->addSound(later.get());
        own->convertOldVersionAttributesIfNeeded();
    });
    EXPECT_TRUE(own->isContainsItem(later.get()));
}

TEST_F(SoundEntries, ListsChangeOnlyForRealChangesWithTheirUndoSteps)
{
    KXNewMedia* tone = sound("tone.wav");
    plat::Ref<KXSoundItem> first = entry(tone);
    plat::Ref<KXPlaySoundAction> action = attached(0, { first });
    undo()->removeAllActions();
    // A copy keeps identity and settings, so the new list equals the old one although it holds
    // another object.
    step([&] { action->setSounds({ first->copy() }); });
    EXPECT_FALSE(undo()->canUndo()) << "an equal list";

    plat::Ref<KXSoundItem> second = entry(sound("second.wav"));
    step([&] { action->addSound(second.get()); });
    EXPECT_EQ(undo()->undoActionName(), "Add Sound");
    // Adding the same entry twice is ignored. Its empty group does not count either, so the single
    // undo() below takes back the add before it and leaves one entry.
    step([&] { action->addSound(second.get()); });
    EXPECT_EQ(action->sounds().size(), 2u);
    undo()->undo();
    EXPECT_EQ(action->sounds().size(), 1u);
    // Undoing the add returns the entry to its state before it was added, with no owner and not
    // enabled.
    EXPECT_EQ(second->owner(), nullptr);
    EXPECT_FALSE(second->isEnabled());

    step([&] { action->setStopsAllSounds(true); });
    EXPECT_EQ(undo()->undoActionName(), "Set Stop All Sounds");
    // The UID was not in the stop list before. Setting a fade-out time for it is enough for the
    // time to be read back.
    step([&] { action->setSoundFadeOutTimeForStopSoundUID(1, second->itemUID()); });
    EXPECT_EQ(undo()->undoActionName(), "Change Fade Out Time");
    EXPECT_EQ(action->fadeOutTimeForStopSoundUID(second->itemUID()), 1);

    // Each line takes away one reason for the action to be valid: the enabled entry, stopping all
    // sounds, and the UID to stop. Enabling the entry again is then sufficient by itself.
    step([&] {
        action->disableSoundItem(first.get());
        action->setStopsAllSounds(false);
        action->removeSoundUIDToStop(second->itemUID());
    });
    EXPECT_FALSE(action->isValid()) << "nothing enabled, nothing to stop";
    // This needs no step(), because the enabled flag registers nothing with the undo manager.
    action->enableSoundItem(first.get());
    EXPECT_TRUE(action->isValid());
}

// MARK: Merging

TEST_F(SoundEntries, MergingDropsWhatTheOtherStopsAndTakesWhatItDoesNotPlayYet)
{
    KXNewMedia *shared = sound("shared.wav"), *own = sound("own.wav"), *stoppedMedia = sound("stopped.wav"),
               *fresh = sound("fresh.wav");
    // Neither action is attached to a card, so merging can be tried here without undo groups. Each
    // entry and each stop UID below stands for one case of the merge.
    auto receiver = plat::make<KXPlaySoundAction>();
    plat::Ref<KXSoundItem> kept = entry(own), playsShared = entry(shared), stoppedByOther = entry(stoppedMedia);
    for (const auto& item : { kept, playsShared, stoppedByOther }) receiver->addSound(item.get());
    plat::Ref<KXUID> stoppedByBoth = KXUID::UID();
    receiver->addSoundUIDToStopWithFadeOutTime(stoppedByBoth.get(), 1);

    auto other = plat::make<KXPlaySoundAction>();
    plat::Ref<KXSoundItem> sameMedia = entry(shared), newOne = entry(fresh), stoppedByReceiver = entry(fresh);
    newOne->setSynchronousSound(false);
    for (const auto& item : { sameMedia, newOne, stoppedByReceiver }) other->addSound(item.get());
    // Listed on the receiver only now, because the identity belongs to an entry of the other
    // action and has to exist first.
    receiver->addSoundUIDToStopWithFadeOutTime(stoppedByReceiver->itemUID(), 0.5);
    other->addSoundUIDToStopWithFadeOutTime(stoppedByOther->itemUID(), 3);
    other->addSoundUIDToStopWithFadeOutTime(stoppedByBoth.get(), 4);
    other->setStopsAllSounds(true);

    receiver->mergeInPlaySoundAction(other.get());

    std::vector<KXNewMedia*> played;
    for (const auto& item : receiver->sounds()) played.push_back(item->media());
    // The receiver starts with own, shared and stopped. The other action stops the last of these,
    // so it goes. Of what the other plays, shared is there already, and of its two entries for
    // fresh one comes over, leaving own, shared, fresh.
    EXPECT_EQ(played, (std::vector<KXNewMedia*> { own, shared, fresh }));
    KXSoundItem* copied = receiver->sounds().back().get();
    EXPECT_NE(copied, newOne.get()) << "a copy, owned by the receiver";
    // The copy has the identity of newOne, not of stoppedByReceiver, which uses the same media but
    // is on the receiver's own stop list.
    EXPECT_TRUE(KXSameUID(copied->itemUID(), newOne->itemUID()));
    EXPECT_FALSE(copied->isSynchronousSound());
    EXPECT_EQ(copied->owner(), receiver.get());
    EXPECT_EQ(newOne->owner(), other.get());
    // The union of both stop lists: the UID listed by both counts once, plus one that only the
    // receiver had and one that only the other had.
    EXPECT_EQ(receiver->soundsUIDsToStop().size(), 3u);
    EXPECT_EQ(receiver->fadeOutTimeForStopSoundUID(stoppedByBoth.get()), 1) << "the receiver's fade-out wins";
    EXPECT_EQ(receiver->fadeOutTimeForStopSoundUID(stoppedByOther->itemUID()), 3);
    EXPECT_TRUE(receiver->stopsAllSounds());
}

// MARK: Exchange element and web export

TEST_F(SoundEntries, TheExchangeElementCarriesTheFirstEntryAndReadsBackTheSame)
{
    KXNewMedia* tone = sound("tone.wav");
    plat::Ref<KXSoundItem> item = entry(tone);
    // Every setting is moved away from a new entry's initial value, so the reading half cannot
    // pass merely because the reader left the defaults in place.
    item->setVolume(0.25f);
    item->setSynchronousSound(false);
    item->setPlayCount(0);
    item->setSoundFadeOutTime(1.5);
    item->setSoundPlayRange(KXMakeTimeRange(0.25, 1));
    plat::Ref<KXPlaySoundAction> action = attached(0, { item });
    auto context = plat::make<testsupport::ExportContextDouble>();

    KXXMLElement element = action->XMLElementRepresentationInContext(context.get());
    EXPECT_EQ(element.name, "actPlaySound");
    ASSERT_TRUE(element.firstChild("media"));
    EXPECT_EQ(*element.firstChild("media")->attribute("refId"), tone->mediaUID()->stringValue())
        << "a WAV goes as it is";
    ASSERT_EQ(context->media.size(), 1u);
    const KXXMLElement* behavior = element.firstChild("behavior");
    ASSERT_TRUE(behavior);
    // The formats are part of the check: the volume has eight decimals, times have two, flags are
    // "0" or "1", and the range is written as location, comma, length.
    EXPECT_EQ(*behavior->attribute("volume"), "0.25000000");
    EXPECT_EQ(*behavior->attribute("isSynchronousSound"), "0");
    EXPECT_EQ(*behavior->attribute("playCount"), "0");
    EXPECT_EQ(*behavior->attribute("soundFadeOutTime"), "1.50");
    EXPECT_EQ(*behavior->attribute("soundPlayRange"), "0.25,1.00");
    EXPECT_EQ(*behavior->attribute("stopAllSounds"), "0");

    auto read = plat::make<KXPlaySoundAction>();
    read->importFromXMLElementRepresentationInContext(element, nullptr);
    ASSERT_EQ(read->sounds().size(), 1u);
    KXSoundItem* back = read->sounds()[0].get();
    EXPECT_FLOAT_EQ(back->volume(), 0.25f);
    EXPECT_FALSE(back->isSynchronousSound());
    EXPECT_EQ(back->playCount(), 0u);
    EXPECT_DOUBLE_EQ(back->soundFadeOutTime(), 1.5);
    EXPECT_DOUBLE_EQ(back->soundPlayRange().location, 0.25);
    // The click was added in attached(), so it can only be here because the element carries the
    // action's events too.
    EXPECT_TRUE(read->runsWithActionEvent(KXActionEvent::click()));

    // A range without a comma is empty; no media reference adds no entry but reads stop-all.
    KXXMLElement damaged = element;
    // Relies on the media element being the first child. If the export wrote its children in
    // another order, this would alter a different one and the checks below would fail.
    damaged.children[0].setAttribute("refId", "not a UID");
    for (auto& child : damaged.children)
        if (child.name == "behavior") {
            child.setAttribute("soundPlayRange", "0.5");
            child.setAttribute("stopAllSounds", "YES");
        }
    auto other = plat::make<KXPlaySoundAction>();
    other->importFromXMLElementRepresentationInContext(damaged, nullptr);
    EXPECT_TRUE(other->sounds().empty());
    EXPECT_TRUE(other->stopsAllSounds());
    // The reference is made good again while the damaged range stays, since without an entry there
    // would be no range to look at.
    damaged.children[0].setAttribute("refId", tone->mediaUID()->stringValue());
    auto ranged = plat::make<KXPlaySoundAction>();
    ranged->importFromXMLElementRepresentationInContext(damaged, nullptr);
    ASSERT_EQ(ranged->sounds().size(), 1u);
    EXPECT_EQ(ranged->sounds()[0]->soundPlayRange().length, 0);
    // The "0.5" is not taken as a location with the length missing: both numbers become 0, which
    // means the whole sound.
    EXPECT_EQ(ranged->sounds()[0]->soundPlayRange().location, 0);
}

TEST_F(SoundEntries, TheWebExportDescribesTheFirstEntryAndTheSoundsToStopItCanFind)
{
    KXNewMedia* tone = sound("tone.wav");
    plat::Ref<KXSoundItem> playing = entry(tone);
    // This entry is on the second card while the exporting action is on the first, so the export
    // has to search the whole stack to find the entry to stop.
    plat::Ref<KXPlaySoundAction> player = attached(1, { playing });
    plat::Ref<KXSoundItem> item = entry(tone);
    item->setSynchronousSound(false);
    plat::Ref<KXPlaySoundAction> action = attached(0, { item });
    plat::Ref<KXUID> nowhere = KXUID::UID();
    step([&] {
        action->addSoundUIDToStopWithFadeOutTime(playing->itemUID(), 2);
        action->addSoundUIDToStopWithFadeOutTime(nowhere.get(), 1);
    });
    auto context = plat::make<testsupport::ExportContextDouble>();

    plat::Value web = action->HTML5DictionaryRepresentationInContext(context.get());
    EXPECT_EQ(web["type"].asString(), "KXPlaySoundAction");
    ASSERT_EQ(web["sounds"].asArray().size(), 1u);
    EXPECT_EQ(web["sounds"][0]["object"].asString(), tone->mediaUID()->stringValue());
    // The web form turns the flag round: an entry that is not synchronous is exported as a
    // background sound, "1". Numbers and flags are written as text here, and the volume has two
    // decimals, not the eight of the exchange element.
    EXPECT_EQ(web["sounds"][0]["isBackgroundSound"].asString(), "1");
    EXPECT_EQ(web["sounds"][0]["volume"].asString(), "0.50");
    ASSERT_EQ(web["soundsToStop"].asArray().size(), 1u) << "a UID no entry of the stack has is left out";
    EXPECT_EQ(web["soundsToStop"][0]["fadeOutTime"].asString(), "2.00");

    EXPECT_TRUE(action->hasUnsupportedHTML5FeaturesForDocumentType("web")) << "a background entry";
    EXPECT_EQ(action->HTML5UnsupportedFeaturesForDocumentType(KXiBooksAuthorDocumentType).asArray().size(), 3u);
    // The player has a single synchronous entry and stops nothing, so the same question gets the
    // opposite answer.
    EXPECT_FALSE(player->hasUnsupportedHTML5FeaturesForDocumentType("web"));

    step([&] { action->setStopsAllSounds(true); });
    plat::Value stopping = action->HTML5DictionaryRepresentationInContext(context.get());
    EXPECT_EQ(stopping["stopAllSounds"].asString(), "1");
    // The action still holds its entry, but with stop-all set the export lists no sounds to play.
    EXPECT_TRUE(stopping["sounds"].asArray().empty());
}

} // namespace
