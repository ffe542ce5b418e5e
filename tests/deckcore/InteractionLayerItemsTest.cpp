// The interaction layer's represented objects: the card's stack first, then the card and its
// objects.
// The layer keeps the card's node interfaces between moves, so these check that what it answers
// still follows the card when the card leaves its stack and comes back.
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "tests/support/InteractionFixture.h"

#include <gtest/gtest.h>

using interactiontest::InteractionFixture;

TEST(InteractionLayerItems, TheStackComesFirstWhileTheCardHasOne)
{
    InteractionFixture f;
    f.addShape({ { 10, 10 }, { 50, 50 } });
    KXInteractiveObjectsLayer* layer = f.play();
    ASSERT_TRUE(layer);
    auto* objects = plat::query<KXNodeContainer>(f.card());
    ASSERT_TRUE(objects);
    const size_t n = objects->quorCount();
    plat::Object* first = objects->quorChildAtIndex(0);
    plat::Object* card = f.card();
    EXPECT_EQ(layer->countOfRepresentedObjects(), n + 2);
    EXPECT_EQ(layer->objectInRepresentedObjectsAtIndex(0), static_cast<plat::Object*>(f.stack()));
    EXPECT_EQ(layer->objectInRepresentedObjectsAtIndex(1), card);
    EXPECT_EQ(layer->objectInRepresentedObjectsAtIndex(2), first);

    // Out of its stack the card has no parent to show; back in, the stack is first again.
    plat::Ref<KXCard> keep(f.card());
    auto* stack = plat::query<KXNodeContainer>(f.stack());
    ASSERT_TRUE(stack);
    const size_t index = stack->indexOfQuorChild(keep.get());
    stack->removeChild(keep.get());
    EXPECT_EQ(layer->countOfRepresentedObjects(), n + 1);
    EXPECT_EQ(layer->objectInRepresentedObjectsAtIndex(0), card);
    EXPECT_EQ(layer->objectInRepresentedObjectsAtIndex(1), first);
    stack->insertChildAtIndex(keep.get(), index);
    EXPECT_EQ(layer->countOfRepresentedObjects(), n + 2);
    EXPECT_EQ(layer->objectInRepresentedObjectsAtIndex(0), static_cast<plat::Object*>(f.stack()));
}
