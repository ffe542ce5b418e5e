// The navigation operation: the three ways of naming the destination card and the plain one,
// and the notices of a stage change.
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Builds one operation per way of naming a card and reads back all three fields, so that a factory
// filling in more than its own field is caught. Each operation must also start at stage 0.
TEST(NavigationOperation, EachWayOfNamingTheCardLeavesTheOtherTwoNotGiven)
{
    plat::Ref<KXUID> uid = KXUID::UID();
    plat::Ref<KXTransition> fade = KXTransition::transitionWithName("No Transition");
    const struct {
        const char* way;
        plat::Ref<KXNavigationOperation> operation;
        int64_t index, oldId;
        bool hasUID;
    } cases[] = {
        { "by UID",
            KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition("", uid.get(), fade.get()),
            KXNavigationOperationNotGiven, KXNavigationOperationNotGiven, true },
        { "by index", KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition("", 2, nullptr),
            2, KXNavigationOperationNotGiven, false },
        { "by old id",
            KXNavigationOperation::initWithDestinationStackURLDestinationCardIdOldFileFormatTransition("", 7, nullptr),
            KXNavigationOperationNotGiven, 7, false },
        // The untitled-document operation names no card at all.
        { "plain", plat::make<KXNavigationOperation>(), 0, 0, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.operation->destinationCardIndex(), c.index) << c.way;
        EXPECT_EQ(c.operation->destinationCardIdOldFileFormat(), c.oldId) << c.way;
        EXPECT_EQ(c.operation->destinationCardUID() != nullptr, c.hasUID) << c.way;
        EXPECT_EQ(c.operation->stage(), 0) << c.way;
    }
    // Compares pointers: the operation holds the very transition it was given.
    EXPECT_EQ(cases[0].operation->transition(), fade.get());
    // Until a card view gives them, the source transforms are the identity.
    EXPECT_EQ(cases[0].operation->sourceCardViewTransform(), plat::AffineTransform());
    cases[0].operation->setSourceCardUserSpaceToViewSpaceTransform({ 2, 0, 0, 2, 10, 20 });
    EXPECT_EQ(
        cases[0].operation->sourceCardUserSpaceToViewSpaceTransform(), (plat::AffineTransform { 2, 0, 0, 2, 10, 20 }));
}

// Each callback notes the stage as it stands at that moment, which shows on which side of the
// change the notice is posted.
TEST(NavigationOperation, AStageChangePostsWillThenDidEvenForTheSameStageAndASilentOneNothing)
{
    auto operation = plat::make<KXNavigationOperation>();
    std::vector<std::string> notices;
    auto& center = plat::NotificationCenter::defaultCenter();
    // Only the address matters: it serves as a unique key for adding both observers and removing
    // them together.
    const int owner = 0;
    const void* observer = &owner;
    center.addObserver(
        observer, [&](const plat::Notification&) { notices.push_back("will " + std::to_string(operation->stage())); },
        KXNavigationOperationStageWillChangeNotification, operation.get());
    center.addObserver(
        observer, [&](const plat::Notification&) { notices.push_back("did " + std::to_string(operation->stage())); },
        KXNavigationOperationStageDidChangeNotification, operation.get());

    // From 0 to 2 gives "will 0", "did 2". Setting 2 again gives "will 2", "did 2", and the silent
    // change to 7 adds nothing.
    operation->setStage(2);
    operation->setStage(2);
    operation->setStagePostNotification(7, false);
    // The callbacks refer to local variables, so they must be gone before the test returns.
    center.removeObserver(observer);
    EXPECT_EQ(notices, (std::vector<std::string> { "will 0", "did 2", "will 2", "did 2" }));
    EXPECT_EQ(operation->stage(), 7);
}

} // namespace
