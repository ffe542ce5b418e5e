// The board actions and the board client's cache: the setup action's packed configurations, text
// forms and undo; the watcher action's ranges, text forms, merge and copy; the watcher collection's
// firing rule against a board whose pins the test sets; and the client's handling of relays while
// no server is reached.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/library/KXArduinoSetupAction.h"
#include "deckcore/library/KXArduinoWatcherAction.h"
#include "deckcore/library/KXDistantArduinoDevice.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/board/KXArduinoCacheDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/AttributeAnnouncements.h"

#include <gtest/gtest.h>

using namespace documenttest;

namespace {

// A board whose pins the test sets as the board would report them.
class TestBoard : public KXArduinoCacheDevice {
public:
    int connectionStatus() const override { return KXArduinoStatusConnected; }
    void report(bool digital, int mode, uint16_t value, uint8_t pin)
    {
        if (digital) {
            digitalPinModes_[pin - 2] = int8_t(mode);
            digitalPinValues_[pin - 2] = value;
        } else {
            analogPinModes_[pin] = int8_t(mode);
            analogPinValues_[pin] = value;
        }
    }
};

class ArduinoActions : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        KXArduinoDeviceFactories factories;
        factories.defaultDevice = [board = board]() { return plat::Ref<KXArduinoDevice>(board.get()); };
        KXArduinoDevice::setFactories(std::move(factories));
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        document->setStack(stack.get());
    }
    void TearDown() override
    {
        KXDistantArduinoDevice::installFactories();
        DocumentTestBase::TearDown();
    }
    // Held by the card's actor, so that it has an undo manager.
    template <class T> plat::Ref<T> attached(plat::Ref<T> action)
    {
        action->addActionEvent(KXActionEvent::click());
        card->actor()->setActions({ action });
        action->undoManager()->removeAllActions();
        return action;
    }

    plat::Ref<TestBoard> board = plat::make<TestBoard>();
    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card;
};

// MARK: Setup action

TEST_F(ArduinoActions, SetupPacksConfigurationsStoresThemAsTextAndUndoes)
{
    auto action = attached(plat::make<KXArduinoSetupAction>());
    EXPECT_EQ(action->device(), board.get());
    EXPECT_FALSE(action->isValid());
    plat::UndoManager* undo = action->undoManager();
    {
        AttributeAnnouncements validity(action.get(), KXActionValidationStatusAttribute::protocol());
        action->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
        EXPECT_EQ(validity.kinds, (std::vector<uint32_t> { 1, 2 }));
    }
    action->setModeValueForDigitalPin(KXArduinoPinModePWM, 128, 9);
    EXPECT_EQ(action->digitalPinConfigurationDictionary(),
        (KXArduinoSetupAction::Configurations { { 9, 32771 }, { 13, 257 } }));
    EXPECT_EQ(
        action->digitalPinConfigurationAsStringsDictionary(), plat::Value::dict({ { "13", "257" }, { "9", "32771" } }));
    EXPECT_TRUE(action->isValid());

    // The same again: no undo step, no notice.
    undo->removeAllActions();
    {
        AttributeAnnouncements seen(action.get(), KXArduinoPinConfigurationAttribute::protocol());
        action->setModeValueForDigitalPin(KXArduinoPinModePWM, 128, 9);
        EXPECT_TRUE(seen.kinds.empty());
    }
    EXPECT_FALSE(undo->canUndo());

    // Mode −1 removes, and undo brings it back between 256 and 512.
    action->setModeValueForDigitalPin(KXArduinoPinModeUnknown, 0, 9);
    EXPECT_FALSE(action->getModeValueForDigitalPin(nullptr, nullptr, 9));
    ASSERT_TRUE(undo->canUndo());
    {
        AttributeAnnouncements seen(action.get(), KXArduinoPinConfigurationAttribute::protocol());
        undo->undo();
        EXPECT_EQ(seen.kinds, (std::vector<uint32_t> { 256, 1, 2, 512 }));
    }
    uint32_t mode = 0, value = 0;
    EXPECT_TRUE(action->getModeValueForDigitalPin(&mode, &value, 9));
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(value, 128u);

    // Running sets the pins on the board.
    action->startInContext(nullptr);
    int boardMode = -1;
    uint16_t boardValue = 0;
    EXPECT_TRUE(board->getModeValueForDigitalPin(&boardMode, &boardValue, 13));
    EXPECT_EQ(boardMode, KXArduinoPinModeOutput);
    EXPECT_EQ(boardValue, 1);
}

TEST_F(ArduinoActions, SetupReadsTheOlderCombinedFormAndRefusesPinsOutOfRange)
{
    auto action = plat::make<KXArduinoSetupAction>();
    action->setPinConfigurationAsStringsDictionary(plat::Value::dict({ { "5", "1" }, { "18", "2" } }));
    EXPECT_EQ(action->digitalPinConfigurationDictionary(), (KXArduinoSetupAction::Configurations { { 5, 1 } }));
    EXPECT_EQ(action->analogPinConfigurationDictionary(), (KXArduinoSetupAction::Configurations { { 2, 2 } }));
    // Pins a file names outside the board's: nothing is written anywhere, the others still are.
    action->setDigitalPinConfigurationAsStringsDictionary(
        plat::Value::dict({ { "200", "257" }, { "x", "257" }, { "13", "257" } }));
    action->startInContext(nullptr);
    EXPECT_TRUE(board->getModeValueForDigitalPin(nullptr, nullptr, 13));
    EXPECT_FALSE(board->getModeValueForDigitalPin(nullptr, nullptr, 200));
}

// MARK: Watcher action

TEST_F(ArduinoActions, WatcherRangesPackStoreAsTextAndReadBack)
{
    auto action = plat::make<KXArduinoWatcherAction>();
    action->setModeStartEndForObjectWithUIDDigitalPin(KXArduinoPinModeInput, 0, 1, "A", 7);
    EXPECT_EQ(action->digitalPinConfigurationRangeMappingsAsStringsDictionary(),
        plat::Value::dict({ { "A", plat::Value::dict({ { "7", "1048576" } }) } }));
    // An end of 2048 or more is written negative and reads back equal.
    action->setModeStartEndForObjectWithUIDAnalogPin(KXArduinoPinModeAnalog, 100, 3000, "A", 0);
    const plat::Value text = action->analogPinConfigurationRangeMappingsAsStringsDictionary();
    EXPECT_EQ(text["A"]["0"].asString().front(), '-');
    auto loaded = plat::make<KXArduinoWatcherAction>();
    loaded->setRangeMappingsFromText(false, text);
    uint32_t mode = 0, start = 0, end = 0;
    ASSERT_TRUE(loaded->getModeStartEndForObjectWithUIDAnalogPin(&mode, &start, &end, "A", 0));
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(end, 3000u);
    // Ends of 4096 and more are held at 4095 instead of spilling over the start and the mode.
    action->setModeStartEndForObjectWithUIDAnalogPin(KXArduinoPinModeAnalog, 5, 70000, "A", 1);
    ASSERT_TRUE(action->getModeStartEndForObjectWithUIDAnalogPin(&mode, &start, &end, "A", 1));
    EXPECT_EQ(mode, uint32_t(KXArduinoPinModeAnalog));
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(end, 4095u);
    // Stored text that is no number, or past 2^32, is left out.
    loaded->setRangeMappingsFromText(true,
        plat::Value::dict({ { "B", plat::Value::dict({ { "2", "x" }, { "3", "4294967296" }, { "4", "257" } }) } }));
    EXPECT_EQ(loaded->digitalPinConfigurationRangesForObjectWithUID("B"), (KXArduinoRanges { { 4, 257 } }));
    // Removing the last range of an object removes it from both mappings.
    action->removeConfigurationRangeForObjectWithUIDDigitalPin("A", 7);
    EXPECT_TRUE(action->digitalPinConfigurationRangesForObjectWithUID("A").has_value());
    action->removePinConfigurationRangesForObjectWithUID("A");
    EXPECT_FALSE(action->analogPinConfigurationRangesForObjectWithUID("A").has_value());
    EXPECT_FALSE(action->isValid());
}

TEST_F(ArduinoActions, WatcherMergeWidensRangesOfTheSameModeAndACopyWithoutObjectsIsNone)
{
    auto mine = plat::make<KXArduinoWatcherAction>();
    auto other = plat::make<KXArduinoWatcherAction>();
    mine->setModeStartEndForObjectWithUIDAnalogPin(KXArduinoPinModeAnalog, 15, 30, "A", 0);
    mine->setModeStartEndForObjectWithUIDAnalogPin(KXArduinoPinModeAnalog, 15, 30, "A", 1);
    other->setModeStartEndForObjectWithUIDAnalogPin(KXArduinoPinModeAnalog, 10, 20, "A", 0);
    other->setModeStartEndForObjectWithUIDAnalogPin(KXArduinoPinModeInput, 0, 100, "A", 1);
    other->setModeStartEndForObjectWithUIDAnalogPin(KXArduinoPinModeAnalog, 1, 2, "R", 0);
    const std::vector<std::string> replaced { "R" };
    mine->mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(other.get(), &replaced, replaced, nullptr);
    uint32_t mode = 0, start = 0, end = 0;
    ASSERT_TRUE(mine->getModeStartEndForObjectWithUIDAnalogPin(&mode, &start, &end, "A", 0));
    EXPECT_EQ(start, 10u);
    EXPECT_EQ(end, 30u);
    ASSERT_TRUE(mine->getModeStartEndForObjectWithUIDAnalogPin(&mode, &start, &end, "A", 1));
    EXPECT_EQ(mode, uint32_t(KXArduinoPinModeAnalog)); // another mode keeps the present range
    EXPECT_FALSE(mine->analogPinConfigurationRangesForObjectWithUID("R").has_value());

    EXPECT_FALSE(mine->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID({}, { "A" }, nullptr));
    EXPECT_TRUE(mine->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID({}, { "Z" }, nullptr));
}

TEST_F(ArduinoActions, AWatchedObjectFiresWhenItsRangesComeToHoldAndAgainOnlyAfterTheyFailed)
{
    plat::AutoreleasePool pool;
    auto watchers = plat::make<__KXArduinoWatchers>();
    auto single = plat::make<KXStack>();
    auto both = plat::make<KXStack>();
    watchers->addWatcher(
        single.get(), {}, { { 0, KXArduinoWatcherAction::packRange(KXArduinoPinModeAnalog, 100, 200) } });
    watchers->addWatcher(both.get(), { { 2, KXArduinoWatcherAction::packRange(KXArduinoPinModeInput, 1, 1) } },
        { { 0, KXArduinoWatcherAction::packRange(KXArduinoPinModeAnalog, 500, 1023) } });
    auto fires = [&](bool digital, int mode, uint16_t value, uint8_t pin) {
        board->report(digital, mode, value, pin);
        return digital ? watchers->triggeringWatchersForDigitalPin(pin) : watchers->triggeringWatchersForAnalogPin(pin);
    };
    using Objects = std::vector<plat::Ref<plat::Object>>;
    const Objects none, justSingle { single }, justBoth { both };
    // Both ends of [100, 200] count; each entry first leaves the range, so that it can fire again.
    for (uint16_t value : { 100, 200 }) {
        EXPECT_EQ(fires(false, KXArduinoPinModeAnalog, 0, 0), none);
        EXPECT_EQ(fires(false, KXArduinoPinModeAnalog, value, 0), justSingle) << value;
    }
    for (uint16_t value : { 99, 201 }) EXPECT_EQ(fires(false, KXArduinoPinModeAnalog, value, 0), none) << value;
    // Pin 2 and analog 0 together: only with both.
    EXPECT_EQ(fires(false, KXArduinoPinModeAnalog, 600, 0), none);
    EXPECT_EQ(fires(true, KXArduinoPinModeInput, 1, 2), justBoth);
    EXPECT_EQ(fires(true, KXArduinoPinModeInput, 1, 2), none); // unchanged: never again
    EXPECT_EQ(fires(false, KXArduinoPinModeAnalog, 700, 0), none);
    EXPECT_EQ(fires(true, KXArduinoPinModeInput, 0, 2), none);
    EXPECT_EQ(fires(true, KXArduinoPinModeInput, 1, 2), justBoth); // again after 0 then 1
    // Another mode never holds.
    EXPECT_EQ(fires(true, KXArduinoPinModeOutput, 0, 2), none);
    EXPECT_EQ(fires(true, KXArduinoPinModeOutput, 1, 2), none);
}

// MARK: The client without a server

TEST(ArduinoClientCache, RelaysAreAppliedByTimeAndOwnSettingsStayInRange)
{
    plat::AutoreleasePool pool;
    auto device = plat::make<KXDistantArduinoDevice>(std::string("/dev/ttyACM9"));
    EXPECT_EQ(device->connectionStatus(), KXArduinoStatusSearching);
    std::vector<plat::Value> notices;
    plat::NotificationCenter::defaultCenter().addObserver(
        &notices, [&](const plat::Notification& n) { notices.push_back(n.userInfo()); },
        KXArduinoDevicePinStateDidChangeNotification, device.get());
    auto relay = [&](int mode, uint16_t value, uint64_t time) {
        device->digitalPinStateDidChange(KXArduinoPinStates { { 13, KXArduinoPinStateChangeMake(mode, value, time) } });
    };
    relay(KXArduinoPinModeOutput, 1, 10);
    EXPECT_EQ(notices.size(), 1u);
    relay(KXArduinoPinModeOutput, 0, 9); // older: dropped silently
    EXPECT_EQ(notices.size(), 1u);
    relay(KXArduinoPinModeOutput, 0, 10); // equal: applied
    EXPECT_EQ(notices.size(), 2u);
    uint16_t value = 9;
    EXPECT_TRUE(device->getModeValueForDigitalPin(nullptr, &value, 13));
    EXPECT_EQ(value, 0);
    // A relay of no pin still posts, with no pins named.
    device->analogPinStateDidChange(std::nullopt);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_TRUE(!notices[2].isDictionary() || notices[2].asDictionary().empty());
    // Settings outside the ranges change nothing and write nowhere.
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 200);
    device->setModeValueForAnalogPin(KXArduinoPinModeOutput, 1, 6);
    EXPECT_EQ(notices.size(), 3u);
    // A setting while no server is reached is kept with its time and posted.
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 12);
    EXPECT_EQ(notices.size(), 4u);
    EXPECT_GT(device->digitalPinStateTime(12), 0u);
    plat::NotificationCenter::defaultCenter().removeObserver(&notices);
}

} // namespace
