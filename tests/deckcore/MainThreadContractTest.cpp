// The node layer and the weak referencers take no locks; touching them from a second thread
// stops the process where assertions are live.
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/objects/KXObject.h"
#include "platform/runtime/Assert.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

void onAnotherThread(const std::function<void()>& work) { std::thread(work).join(); }

void addChildOnAnotherThread()
{
    auto parent = KXNode::node();
    auto child = KXNode::node();
    onAnotherThread([&] { parent->addChild(child.get()); });
}

void postOnAnotherThread()
{
    auto node = KXNode::node();
    onAnotherThread([&] {
        KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
            KXAttributeDidChange, &KXSizeAttribute::protocol(), node.get());
    });
}

struct Referencer : KXWeakReferencer {
    void dereferenceObject(KXWeaklyReferencedObject*) override { }
};

void registerOnAnotherThread()
{
    auto object = plat::make<KXObject>();
    Referencer first, second;
    object->registerWeakReferencer(&first);
    onAnotherThread([&] { object->registerWeakReferencer(&second); });
}

TEST(MainThreadContractDeathTest, UnlockedStructuresAbortOnAnotherThread)
{
    if (!plat::assertionsEnabled) GTEST_SKIP() << "assertions are compiled out of this build";
    // The child process starts a thread: it must begin from a fresh process, not a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(addChildOnAnotherThread(), "contract broken: .*KXNode is main thread only");
    EXPECT_DEATH(postOnAnotherThread(), "contract broken: .*KXAttributeNotificationCenter is main thread only");
    EXPECT_DEATH(registerOnAnotherThread(), "contract broken: .*owning thread only");
}

} // namespace
