/*
 * Checks the table that ties values to owner objects by key, mostly by watching retain counts and
 * the number of live test values. Each test starts with a fresh owner and value from the fixture,
 * while the table itself is shared by the process, so its owner counts are compared with an
 * earlier reading. The tests go from storing, replacing and removing under each policy, through
 * refused policies and failed copies, to owners that end with values still attached and to several
 * threads at once.
 */
#include "basekit/foundation/CFEAssociatedObjects.h"
#include "basekit/foundation/NSObject+NSEAssociatedObjects.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Class.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// A value that counts how many of its kind are alive, and copies itself.
class Tracked : public Object {
    QUOR_OBJECT(Tracked, Object)
public:
    // Atomic because the threads test creates and destroys values on several threads at once.
    static inline std::atomic<int> alive { 0 };
    explicit Tracked(bool copyable = true)
        : copyable_(copyable)
    {
        ++alive;
    }
    ~Tracked() override { --alive; }
    // A copy is a new Tracked and so raises the count; one built as not copyable gives null,
    // standing for a copy that fails.
    Ref<Object> copyObject() const override { return copyable_ ? make<Tracked>(copyable_) : nullptr; }

private:
    bool copyable_;
};

// Only the addresses of the keys matter; both hold 0 and are still two different keys.
const char kKeyA = 0;
const char kKeyB = 0;

struct AssociatedObjects : ::testing::Test {
    Ref<Object> owner = make<Object>();
    Ref<Tracked> value = make<Tracked>();
    void TearDown() override
    {
        // Empties the table while the owner is still alive, so its entry does not linger into the
        // next test. A test may already have let the owner go, hence the check.
        if (owner) CFERemoveAllAssociatedObjects(owner.get());
    }
};

} // namespace

QUOR_DEFINE_CLASS(Tracked, "AssociationTestTracked")

TEST_F(AssociatedObjects, EachPolicyTakesAndGivesBackItsReference)
{
    struct Case {
        uint64_t policy;
        bool stored; // the value itself, not a copy
        // The count of the original value. The fixture's reference makes 1 and a retaining policy
        // adds one; a copying policy leaves it at 1 because the table holds the copy instead.
        uint32_t countWhileStored;
    };
    for (Case c : { Case { CFEAssociationPolicyAssign, true, 1 }, Case { CFEAssociationPolicyRetainNonatomic, true, 2 },
             Case { CFEAssociationPolicyRetain, true, 2 }, Case { CFEAssociationPolicyCopyNonatomic, false, 1 },
             Case { CFEAssociationPolicyCopy, false, 1 } }) {
        SCOPED_TRACE(c.policy);
        int aliveBefore = Tracked::alive;
        CFESetAssociatedObjectForKey(owner.get(), &kKeyA, value.get(), c.policy);
        // A borrowed pointer: reading adds no reference that lasts, or the retained cases would
        // count 3 below instead of 2.
        Object* got = CFEGetAssociatedObjectForKey(owner.get(), &kKeyA);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got == value.get(), c.stored);
        EXPECT_EQ(value->retainCount(), c.countWhileStored);
        CFERemoveAssociatedObjectForKey(owner.get(), &kKeyA);
        EXPECT_EQ(value->retainCount(), 1u);
        EXPECT_EQ(Tracked::alive, aliveBefore); // a copy is released with its record
        EXPECT_EQ(CFEGetAssociatedObjectForKey(owner.get(), &kKeyA), nullptr);
    }
}

TEST_F(AssociatedObjects, ASecondValueReplacesTheFirstByTheFirstsPolicy)
{
    auto second = make<Tracked>();
    CFESetAssociatedObjectForKey(owner.get(), &kKeyA, value.get(), CFEAssociationPolicyRetain);
    CFESetAssociatedObjectForKey(owner.get(), &kKeyA, second.get(), CFEAssociationPolicyAssign);
    // The first value was retained, so replacing it must release it. Going by the new policy,
    // assign, would leave its count at 2.
    EXPECT_EQ(value->retainCount(), 1u);
    EXPECT_EQ(CFEGetAssociatedObjectForKey(owner.get(), &kKeyA), second.get());
    CFERemoveAllAssociatedObjects(owner.get());
    EXPECT_EQ(second->retainCount(), 1u); // assigned: untouched when dropped
}

TEST_F(AssociatedObjects, TheOwnerLeavesTheTableWithItsLastKey)
{
    size_t owners = CFEGetAssociationOwnerCount();
    CFESetAssociatedObjectForKey(owner.get(), &kKeyA, value.get(), CFEAssociationPolicyRetain);
    CFESetAssociatedObjectForKey(owner.get(), &kKeyB, value.get(), CFEAssociationPolicyRetain);
    // Two keys on one owner add one owner, not two. It goes only when the second key is removed.
    EXPECT_EQ(CFEGetAssociationOwnerCount(), owners + 1);
    EXPECT_NE(
        CFECopyAssociationsDescription(owner.get()).find("{retain: <AssociationTestTracked: 0x"), std::string::npos);
    CFERemoveAssociatedObjectForKey(owner.get(), &kKeyA);
    EXPECT_EQ(CFEGetAssociationOwnerCount(), owners + 1);
    CFERemoveAssociatedObjectForKey(owner.get(), &kKeyB);
    EXPECT_EQ(CFEGetAssociationOwnerCount(), owners);
    EXPECT_EQ(CFEGetAssociatedObjectForKey(owner.get(), &kKeyB), nullptr);
    EXPECT_EQ(value->retainCount(), 1u);
}

TEST_F(AssociatedObjects, AnUnsupportedPolicyIsReportedAndChangesNothing)
{
    CFESetAssociatedObjectForKey(owner.get(), &kKeyA, value.get(), CFEAssociationPolicyRetain);
    auto other = make<Tracked>();
    testing::internal::CaptureStderr();
    // 2 is none of the policies the table knows. The call must fail before the old value is
    // touched, so the first association survives.
    CFESetAssociatedObjectForKey(owner.get(), &kKeyA, other.get(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid / unsupported association policy 2.\n");
    EXPECT_EQ(CFEGetAssociatedObjectForKey(owner.get(), &kKeyA), value.get());
    EXPECT_EQ(other->retainCount(), 1u);
}

TEST_F(AssociatedObjects, ACopyThatGivesNothingAssociatesNothing)
{
    auto uncopyable = make<Tracked>(false);
    CFESetAssociatedObjectForKey(owner.get(), &kKeyA, uncopyable.get(), CFEAssociationPolicyCopy);
    // A null copy leaves the key empty instead of storing the original in its place.
    EXPECT_EQ(CFEGetAssociatedObjectForKey(owner.get(), &kKeyA), nullptr);
}

TEST_F(AssociatedObjects, AssociationsEndWithTheirOwner)
{
    // An owner that announces its end (the undo manager does) drops its values at once.
    {
        auto manager = make<UndoManager>();
        // This form takes the value before the key, the other way round from the CFE function.
        // Both reach the same association.
        NSESetAssociatedObjectForKeyWithPolicy(manager.get(), value.get(), &kKeyA, CFEAssociationPolicyRetain);
        EXPECT_EQ(NSEAssociatedObjectForKey(manager.get(), &kKeyA), value.get());
        EXPECT_EQ(value->retainCount(), 2u);
    }
    EXPECT_EQ(value->retainCount(), 1u);

    // Any other owner: never answered for once gone, and dropped when the table next meets it.
    size_t owners = CFEGetAssociationOwnerCount();
    // Kept only as an address to look up; the object behind it is gone after the next reset.
    const Object* gone = owner.get();
    CFESetAssociatedObjectForKey(owner.get(), &kKeyA, value.get(), CFEAssociationPolicyRetain);
    owner = nullptr;
    // May be given the address just freed, so the table cannot go by address alone and must not
    // answer with the old owner's value.
    auto newcomer = make<Object>();
    EXPECT_EQ(CFEGetAssociatedObjectForKey(newcomer.get(), &kKeyA), nullptr);
    EXPECT_EQ(CFEGetAssociatedObjectForKey(gone, &kKeyA), nullptr); // meets the entry: drops it
    EXPECT_EQ(value->retainCount(), 1u);
    EXPECT_EQ(CFEGetAssociationOwnerCount(), owners);
}

TEST_F(AssociatedObjects, EndedOwnersDoNotAccumulate)
{
    auto keeper = make<Tracked>();
    for (int i = 0; i < 200; ++i) {
        auto shortLived = make<Object>();
        CFESetAssociatedObjectForKey(shortLived.get(), &kKeyA, keeper.get(), CFEAssociationPolicyRetain);
    }
    // If nothing were dropped the count would reach 201, the keeper's own reference and 200 more.
    // The bound is loose because entries are dropped along the way, not at the moment an owner
    // ends.
    EXPECT_LT(keeper->retainCount(), 140u); // ended owners let go as the table meets them
    EXPECT_LT(CFEGetAssociationOwnerCount(), 140u);
}

TEST_F(AssociatedObjects, ThreadsAssociateReadAndRemoveAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    int aliveBefore = Tracked::alive;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            auto mine = make<Object>();
            for (int i = 0; i < kRounds; ++i) {
                auto v = make<Tracked>();
                CFESetAssociatedObjectForKey(mine.get(), &kKeyA, v.get(), CFEAssociationPolicyRetain);
                // The shared owner gets each thread's value under its own key.
                CFESetAssociatedObjectForKey(
                    owner.get(), reinterpret_cast<const void*>(uintptr_t(t + 1)), v.get(), CFEAssociationPolicyCopy);
                EXPECT_EQ(CFEGetAssociatedObjectForKey(mine.get(), &kKeyA), v.get());
                // Odd rounds remove the value and even rounds leave it for the next one to
                // replace, so both paths run against the other threads.
                if (i % 2) CFERemoveAssociatedObjectForKey(mine.get(), &kKeyA);
            }
            CFERemoveAllAssociatedObjects(mine.get());
        });
    // The counts below mean something only once no thread is still creating or releasing values.
    for (auto& thread : threads) thread.join();
    int aliveWithShared = Tracked::alive;
    CFERemoveAllAssociatedObjects(owner.get());
    // Each round's copy replaced the one before it under the same key, so 8 threads leave 8
    // copies, not 2400.
    EXPECT_EQ(aliveWithShared - Tracked::alive, kThreads); // one copy per key was left
    EXPECT_LE(Tracked::alive, aliveBefore); // every value of the threads went with its owner
}
