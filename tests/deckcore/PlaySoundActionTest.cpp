// The play-sound action's lists in their stored form and the merge of flattening; playing is in
// tests/media (ActionMediaPlayerTest.cpp), where sounds really play.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

plat::Ref<KXSoundItem> itemFor(KXUID* media, bool foreground = false)
{
    plat::Ref<KXSoundItem> item = KXSoundItem::initWithMediaUIDAndApplyOptionsFromSound(media, nullptr);
    item->setSynchronous(foreground);
    return item;
}

std::vector<std::string> mediaOf(const KXPlaySoundAction& action)
{
    std::vector<std::string> uids;
    for (const auto& item : action.sounds()) uids.push_back(item->mediaUID()->stringValue());
    return uids;
}

TEST(PlaySoundAction, StoredListsComeBackAndUnreadableEntriesAreSkipped)
{
    plat::Ref<KXUID> media = KXUID::UID(), stopped = KXUID::UID();
    auto action = plat::make<KXPlaySoundAction>();
    action->addSound(itemFor(media.get(), true).get());
    action->addSoundUIDToStopWithFadeOutTime(stopped.get(), 1.5);
    action->setStopsAllSounds(true);
    action->setFadeOutTimeForStopAllSounds(2);

    plat::Value stored = extraDictionaryRepresentation(action.get());
    ASSERT_TRUE(stored.isDictionary());
    const plat::Dictionary& keys = stored.asDictionary();
    EXPECT_EQ(keys.find("playSoundActionVersion")->asDouble(), 639.0);
    EXPECT_TRUE(keys.find("synchronousSound")->asBool());
    ASSERT_TRUE(keys.find("soundsToStopDictionary"));

    plat::Ref<KXPlaySoundAction> loaded = objectWithExtraDictionary<KXPlaySoundAction>(stored);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->sounds().size(), 1u);
    KXSoundItem* item = loaded->sounds()[0].get();
    EXPECT_TRUE(KXSameUID(item->itemUID(), action->sounds()[0]->itemUID())) << "the entry keeps its identity";
    EXPECT_TRUE(item->isSynchronous());
    EXPECT_EQ(item->owner(), loaded.get());
    EXPECT_EQ(loaded->fadeOutTimeForStopSoundUID(stopped.get()), 1.5);
    EXPECT_TRUE(loaded->stopsAllSounds());
    EXPECT_EQ(loaded->fadeOutTimeForStopAllSounds(), 2);

    // Keys that are not UIDs, and fade-outs that are not times, in a damaged file.
    plat::Dictionary entry;
    entry.set("fadeOutTime", plat::Value(std::nan("")));
    plat::Dictionary damaged;
    damaged.set("not a UID", plat::Value(entry));
    damaged.set(stopped->stringValue(), plat::Value(entry));
    damaged.set(media->stringValue(), plat::Value("no dictionary"));
    loaded->setSoundsToStopDictionary(plat::Value(damaged));
    EXPECT_EQ(loaded->soundsUIDsToStop().size(), 2u);
    EXPECT_EQ(loaded->fadeOutTimeForStopSoundUID(stopped.get()), 0);
    EXPECT_EQ(loaded->fadeOutTimeForStopSoundUID(media.get()), 0);
}

TEST(PlaySoundAction, MergingDropsWhatTheOtherStopsAndTakesWhatItDoesNotPlayYet)
{
    plat::Ref<KXUID> shared = KXUID::UID(), own = KXUID::UID(), stoppedMedia = KXUID::UID(), fresh = KXUID::UID();
    auto receiver = plat::make<KXPlaySoundAction>();
    plat::Ref<KXSoundItem> kept = itemFor(own.get());
    plat::Ref<KXSoundItem> playsShared = itemFor(shared.get());
    plat::Ref<KXSoundItem> stoppedByOther = itemFor(stoppedMedia.get());
    for (const auto& item : { kept, playsShared, stoppedByOther }) receiver->addSound(item.get());
    plat::Ref<KXUID> stoppedByBoth = KXUID::UID();
    receiver->addSoundUIDToStopWithFadeOutTime(stoppedByBoth.get(), 1);

    auto other = plat::make<KXPlaySoundAction>();
    plat::Ref<KXSoundItem> sameMedia = itemFor(shared.get());
    plat::Ref<KXSoundItem> newOne = itemFor(fresh.get(), true);
    plat::Ref<KXSoundItem> stoppedByReceiver = itemFor(fresh.get());
    for (const auto& item : { sameMedia, newOne, stoppedByReceiver }) other->addSound(item.get());
    receiver->addSoundUIDToStopWithFadeOutTime(stoppedByReceiver->itemUID(), 0.5);
    other->addSoundUIDToStopWithFadeOutTime(stoppedByOther->itemUID(), 3);
    other->addSoundUIDToStopWithFadeOutTime(stoppedByBoth.get(), 4);
    other->setStopsAllSounds(true);

    receiver->mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(other.get(), nullptr, {}, nullptr);

    EXPECT_EQ(mediaOf(*receiver),
        (std::vector<std::string> { own->stringValue(), shared->stringValue(), fresh->stringValue() }));
    KXSoundItem* copied = receiver->sounds().back().get();
    EXPECT_NE(copied, newOne.get()) << "a copy, owned by the receiver";
    EXPECT_TRUE(KXSameUID(copied->itemUID(), newOne->itemUID()));
    EXPECT_TRUE(copied->isSynchronous());
    EXPECT_EQ(copied->owner(), receiver.get());
    EXPECT_EQ(newOne->owner(), other.get());
    // The lists of sounds to stop joined; the receiver's fade-out wins.
    EXPECT_EQ(receiver->soundsUIDsToStop().size(), 3u);
    EXPECT_EQ(receiver->fadeOutTimeForStopSoundUID(stoppedByBoth.get()), 1);
    EXPECT_EQ(receiver->fadeOutTimeForStopSoundUID(stoppedByOther->itemUID()), 3);
    EXPECT_TRUE(receiver->stopsAllSounds());
}

TEST(PlaySoundAction, InLimitedModeAnEndlessSoundOfAnUnheldActionPlaysOnce)
{
    auto context = plat::make<KXActionExecutionContext>();
    context->increaseLimitedMode();
    auto actor = plat::make<KXActor>();
    const struct {
        bool heldByActor;
        int64_t playCount;
    } cases[] = { { false, 1 }, { true, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldByActor);
        auto action = plat::make<KXPlaySoundAction>();
        plat::Ref<KXUID> media = KXUID::UID();
        action->addSound(itemFor(media.get(), true).get());
        action->sounds()[0]->setPlayCount(0);
        if (c.heldByActor) actor->setActions({ action });
        int finishes = 0;
        plat::NotificationCenter::defaultCenter().addObserver(
            &finishes, [&](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, action.get());
        // The media is not registered: there is nothing to hear, and the run ends at once.
        action->startInContext(context.get());
        plat::NotificationCenter::defaultCenter().removeObserver(&finishes);
        EXPECT_EQ(action->sounds()[0]->playCount(), c.playCount);
        EXPECT_EQ(finishes, 1);
    }
}

} // namespace
