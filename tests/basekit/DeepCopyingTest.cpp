/*
 * Checks how a tree of values is copied to a given depth, in the plain and the mutable variant.
 * Three small object classes serve as leaves: one answers new objects, one answers itself, and one
 * takes over its own deep copying and notes the depth it receives. Because a copied tree looks
 * equal to its source, the tests compare addresses of storage and objects to tell sharing from
 * copying. Depth is counted down by one for each collection entered, and a single element that
 * cannot be copied empties the whole result.
 */
#include "basekit/foundation/CFECollectionCallBacks.h"
#include "basekit/foundation/Value+NSEDeepMutableCopying.h"
#include "platform/runtime/Class.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// A copyable object: copies are new objects that remember whether they were made mutable.
class Box : public Object {
    QUOR_OBJECT(Box, Object)
public:
    explicit Box(int v = 0, bool isMutable = false)
        : value(v)
        , mutableCopy(isMutable)
    {
    }
    Ref<Object> copyObject() const override { return make<Box>(value, false); }
    Ref<Object> mutableCopyObject() const override { return make<Box>(value, true); }
    int value;
    bool mutableCopy;
};

// Immutable: its copy is itself.
class Frozen : public Object {
    QUOR_OBJECT(Frozen, Object)
public:
    Ref<Object> copyObject() const override { return Ref<Object>(const_cast<Frozen*>(this)); }
};

// Copies itself to depth; records the depth it was asked for.
class Deep : public Object, public NSEDeepCopying, public NSEDeepMutableCopying {
    QUOR_OBJECT(Deep, Object)
public:
    Ref<Object> NSE_copyToDepth(size_t depth) const override
    {
        // The depth is noted on the copy, not on the receiver, so a test finds it by walking the
        // copied tree to the same place.
        auto copy = make<Deep>();
        copy->askedDepth = depth;
        return copy;
    }
    Ref<Object> NSE_mutableCopyToDepth(size_t depth) const override
    {
        auto copy = make<Deep>();
        copy->askedDepth = depth;
        copy->mutableCopy = true;
        return copy;
    }
    size_t askedDepth = 0;
    bool mutableCopy = false;
};

Value box(int v) { return Value(adopt(new Box(v))); }

// Two values with the same address here share one array; equal contents at different addresses
// mean a real copy was made.
const Array* storage(const Value& v) { return &v.asArray(); }

} // namespace

QUOR_DEFINE_CLASS(Box, "BasekitTestBox")
QUOR_DEFINE_CLASS(Frozen, "BasekitTestFrozen")
QUOR_DEFINE_CLASS(Deep, "BasekitTestDeep", [](Class& c) {
    // Box and Frozen adopt neither protocol, so they are copied through copyObject and
    // mutableCopyObject instead.
    c.adopt(NSEDeepCopying::protocol());
    c.adopt(NSEDeepMutableCopying::protocol());
})

TEST(DeepCopying, DepthZeroIsThePlainCopy)
{
    Value array = Value::array({ box(1), Value::array({ box(2) }) });
    auto copy = NSE_copyToDepth(array, 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(storage(*copy), storage(array)); // shared storage: same elements
    auto mutableCopy = NSE_mutableCopyToDepth(array, 0);
    ASSERT_TRUE(mutableCopy);
    EXPECT_NE(storage(*mutableCopy), storage(array)); // a new collection...
    EXPECT_EQ((*mutableCopy)[0].asObject(), array[0].asObject()); // ...of the same elements
}

TEST(DeepCopying, DepthOneCopiesOneLevel)
{
    // Kept in a variable so that its storage and its element can be compared with what the copy
    // holds in slot 1.
    Value nested = Value::array({ box(2) });
    Value array = Value::array({ box(1), nested, Value("text") });
    auto copy = NSE_copyToDepth(array, 1);
    ASSERT_TRUE(copy);
    EXPECT_NE(storage(*copy), storage(array));
    EXPECT_NE((*copy)[0].asObject(), array[0].asObject());
    EXPECT_FALSE((*copy)[0].asObject<Box>()->mutableCopy);
    EXPECT_EQ((*copy)[0].asObject<Box>()->value, 1);
    // The outer array used up the one level, so the nested array is copied at depth 0 and shares
    // its storage, as in the test above.
    EXPECT_EQ(storage((*copy)[1]), storage(nested)); // the nested array's plain copy
    EXPECT_EQ((*copy)[1][0].asObject(), nested[0].asObject());
    EXPECT_EQ((*copy)[2].asString(), "text");

    auto mutableCopy = NSE_mutableCopyToDepth(array, 1);
    ASSERT_TRUE(mutableCopy);
    EXPECT_TRUE((*mutableCopy)[0].asObject<Box>()->mutableCopy);
    EXPECT_NE(storage((*mutableCopy)[1]), storage(nested)); // a mutable copy of the nested array
    EXPECT_EQ((*mutableCopy)[1][0].asObject(), nested[0].asObject()); // whose elements are shared
}

TEST(DeepCopying, DeepCopiesReachEveryLevel)
{
    auto frozen = make<Frozen>();
    // The frozen leaf lies below three collections: the outer array, the dictionary and this
    // array.
    Value inner = Value::array({ box(3), Value(frozen) });
    Value dict = Value::dict({ { "inner", inner }, { "box", box(2) } });
    Value array = Value::array({ dict, box(1) });
    for (bool mutableVariant : { false, true }) {
        auto copy = mutableVariant ? NSE_deepMutableCopy(array) : NSE_deepCopy(array);
        ASSERT_TRUE(copy);
        const Value& copiedInner = (*copy)[0]["inner"];
        EXPECT_NE(storage(*copy), storage(array));
        EXPECT_NE(&(*copy)[0].asDictionary(), &array[0].asDictionary());
        EXPECT_NE(storage(copiedInner), storage(inner));
        // One box from each level: value 1 from the outer array, 2 from the dictionary, 3 from the
        // inner array. Each must be a new object of the variant asked for.
        for (auto [copied, original] : { std::pair { (*copy)[1], array[1] },
                 std::pair { (*copy)[0]["box"], dict["box"] }, std::pair { copiedInner[0], inner[0] } }) {
            EXPECT_NE(copied.asObject(), original.asObject());
            EXPECT_EQ(copied.asObject<Box>()->mutableCopy, mutableVariant);
        }
        EXPECT_EQ(copiedInner[1].asObject(), frozen.get()); // an immutable leaf is its own copy
    }
}

TEST(DeepCopying, ObjectsCopyingThemselvesGetTheRemainingDepth)
{
    // Each array takes one level, so of the 3 asked for the object gets 3 - 2 = 1.
    Value array = Value::array({ Value::array({ Value(make<Deep>()) }) });
    auto copy = NSE_copyToDepth(array, 3);
    ASSERT_TRUE(copy);
    const Deep* deep = (*copy)[0][0].asObject<Deep>();
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->askedDepth, 1u);
    EXPECT_FALSE(deep->mutableCopy);
    auto mutableCopy = NSE_deepMutableCopy(array);
    ASSERT_TRUE(mutableCopy);
    EXPECT_TRUE((*mutableCopy)[0][0].asObject<Deep>()->mutableCopy);
    // A deep copy starts from NSEDeepCopyDepth and loses the same two levels on the way down.
    EXPECT_EQ((*mutableCopy)[0][0].asObject<Deep>()->askedDepth, NSEDeepCopyDepth - 2);
}

TEST(DeepCopying, OneUncopyableElementFailsTheWholeCopy)
{
    auto uncopyable = make<Object>(); // copyObject answers null
    auto set = make<CallbackSet>(&kCFEObjectPointerSetCallBacks);
    set->add(adopt(new Box(1)).get());
    set->add(uncopyable.get());
    // The uncopyable object sits between copyable ones, one level down inside a dictionary, and in
    // a set, so the failure has to travel up from each kind of collection.
    const Value cases[] = {
        Value::array({ box(1), Value(uncopyable), box(2) }),
        Value::dict({ { "a", box(1) }, { "b", Value::array({ Value(uncopyable) }) }, { "c", box(3) } }),
        Value(set),
    };
    for (const Value& v : cases) {
        EXPECT_FALSE(NSE_deepCopy(v)) << v.description();
        EXPECT_FALSE(NSE_deepMutableCopy(v)) << v.description();
        EXPECT_TRUE(NSE_copyToDepth(v, 0)) << "the plain copy copies no element";
    }
    EXPECT_EQ(uncopyable->retainCount(), 4u); // ours, the set's and two values': no copy attempt kept one
}

TEST(DeepCopying, SetsOfObjectsAndEmptyCollections)
{
    auto set = make<CallbackSet>(&kCFEObjectPointerSetCallBacks);
    auto member = adopt(new Box(4));
    set->add(member.get());
    auto copy = NSE_deepCopy(Value(set));
    ASSERT_TRUE(copy);
    auto* copiedSet = copy->asObject<CallbackSet>();
    ASSERT_TRUE(copiedSet);
    EXPECT_NE(copiedSet, set.get());
    ASSERT_EQ(copiedSet->count(), 1u);
    // With a count of one, any() can only answer the copied member.
    EXPECT_NE(copiedSet->any(), member.get());
    auto plain = NSE_copyToDepth(Value(set), 0);
    EXPECT_TRUE(plain->asObject<CallbackSet>()->contains(member.get()));

    Value empty = Value(Dictionary());
    auto emptyCopy = NSE_copyToDepth(empty, 5);
    ASSERT_TRUE(emptyCopy);
    // Depth left over makes no difference to an empty dictionary: there is nothing to copy, so the
    // storage stays shared.
    EXPECT_EQ(&emptyCopy->asDictionary(), &empty.asDictionary());
    EXPECT_EQ(*NSE_deepCopy(Value("leaf")), Value("leaf"));
}
