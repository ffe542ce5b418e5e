/*
 * Exercises the dictionary, set and array whose treatment of elements is decided by a table of
 * callbacks passed at creation. Most tests follow one path: create a collection with a table, put
 * in integers disguised as pointers or real objects, then check counts, lookups and the exact
 * description text. Ownership is observed through retain counts and weak references, so the order
 * in which local references and collections go away matters there. The dictionary is also run
 * against a std::map under random edits, and the last test covers the text form of four-byte
 * codes.
 */
#include "basekit/foundation/CFECollectionCallBacks.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace plat;

namespace {

// Packs an integer into the pointer itself. The result is a value and must not be dereferenced, so
// it suits only tables that treat elements as plain numbers or addresses.
const void* element(int64_t n) { return reinterpret_cast<const void*>(intptr_t(n)); }

// Must spell an address exactly as the collections do, because the results are compared with
// description text.
std::string hex(const void* p) { return format("0x%x", { uint64_t(reinterpret_cast<uintptr_t>(p)) }); }

// An object that every other object of its class equals: collections with identity callbacks
// must still keep them apart.
class Alike : public Object {
    QUOR_OBJECT(Alike, Object)
public:
    bool isEqual(const Object* other) const override { return objectCast<Alike>(other) != nullptr; }
    // Constant because equal objects must hash alike, and all instances are equal here. It also
    // means that neither hash nor isEqual could tell two instances apart.
    size_t hash() const override { return 1; }
};

// Keys that are C strings compared by content, all hashing alike: every lookup probes.
bool equalStrings(const void* a, const void* b)
{
    return std::string(static_cast<const char*>(a)) == static_cast<const char*>(b);
}
size_t sameHash(const void*) { return 7; }
std::string describeString(const void* e) { return static_cast<const char*>(e); }
// The dictionary keeps the caller's pointer rather than a copy of the text, so the strings must
// stay alive while entries are looked up or described.
const HashingCallBacks kStringKeys { 0, nullptr, nullptr, describeString, equalStrings, sameHash };

} // namespace

// The string is the name that descriptions print for the class, so the expected texts further down
// depend on it.
QUOR_DEFINE_CLASS(Alike, "BasekitTestAlike")

TEST(CallbackDictionary, MatchesAReferenceMapThroughInsertsRemovalsAndRegrowth)
{
    // Random keys over a small range, so removals punch holes into probe runs and the table
    // squeezes and regrows many times; a std::map is the reference.
    auto dict = make<CallbackDictionary>(&kCFEIntegerDictionaryKeyCallBacks, &kCFEIntegerDictionaryValueCallBacks);
    std::map<int64_t, int64_t> reference;
    // The fixed seed makes a failing run repeatable with the same standard library.
    std::mt19937 rng(12345);
    // Only 601 distinct keys for 20000 rounds, so each key is hit about 33 times on average and
    // replacing, re-adding and removing present keys all happen often.
    std::uniform_int_distribution<int64_t> key(-300, 300);
    for (int round = 0; round < 20000; ++round) {
        int64_t k = key(rng) * 8; // multiples of 8: the low bits alone would not spread them
        // Two cases in four set, one adds and one removes, so the table stays well filled while
        // holes keep appearing. Removing an absent key is exercised too and must change nothing.
        switch (rng() % 4) {
        case 0:
        case 1:
            dict->set(element(k), element(round));
            reference[k] = round;
            break;
        case 2:
            // The negative value marks entries made by add. Like emplace, add must leave a present
            // key alone; if it overwrote, the values would differ in the final comparison.
            dict->add(element(k), element(-round));
            reference.emplace(k, -round);
            break;
        case 3:
            dict->remove(element(k));
            reference.erase(k);
            break;
        }
        ASSERT_EQ(dict->count(), reference.size());
    }
    // Covers the whole key range, -300 * 8 to 300 * 8, so absent keys are checked as well as
    // present ones.
    for (int64_t k = -2400; k <= 2400; k += 8) {
        const void* v = nullptr;
        bool present = dict->getValueIfPresent(element(k), v);
        auto it = reference.find(k);
        ASSERT_EQ(present, it != reference.end()) << k;
        if (present) {
            EXPECT_EQ(v, element(it->second)) << k;
        }
    }
    size_t enumerated = 0;
    for (auto [k, v] : *dict) {
        // A removed entry that still turned up would make at() throw, while a skipped one would
        // leave the tally below short.
        EXPECT_EQ(element(reference.at(reinterpret_cast<intptr_t>(k))), v);
        ++enumerated;
    }
    EXPECT_EQ(enumerated, reference.size());
}

TEST(CallbackDictionary, EqualityAndHashCallbacksDecideKeys)
{
    auto dict = make<CallbackDictionary>(&kStringKeys, nullptr);
    // Two separate buffers with the same text: the keys differ as addresses but are equal to
    // equalStrings.
    std::string a1 = "alpha", a2 = "alpha", b = "beta";
    dict->set(a1.c_str(), element(1));
    dict->set(a2.c_str(), element(2)); // equal key: value replaced, stored key kept
    dict->add(b.c_str(), element(3));
    dict->add(a2.c_str(), element(4)); // add leaves a present key alone
    EXPECT_EQ(dict->count(), 2u);
    EXPECT_EQ(dict->get("alpha"), element(2));
    const void* stored = nullptr;
    ASSERT_TRUE(dict->getKeyIfPresent("alpha", stored));
    // Compares addresses, not text, so it tells a1 from a2 although both read "alpha".
    EXPECT_EQ(stored, a1.c_str());
    dict->replace("gamma", element(5)); // absent: nothing
    EXPECT_FALSE(dict->containsKey("gamma"));
    dict->remove("alpha");
    EXPECT_EQ(dict->get("beta"), element(3)); // still found past the removed colliding key
    // The key is printed by describeString. The value has no callbacks and falls back to its raw
    // address form.
    EXPECT_EQ(dict->description(), "{ beta = <0x3>; }");
}

TEST(CallbackDictionary, EnumeratesInInsertionOrder)
{
    auto dict = make<CallbackDictionary>(&kCFEIntegerDictionaryKeyCallBacks, &kCFEIntegerDictionaryValueCallBacks);
    for (int64_t k : { 5, 1, 9, 3 }) dict->set(element(k), element(k * 10));
    dict->remove(element(1));
    dict->set(element(5), element(0)); // a replaced value keeps its place
    dict->set(element(2), element(20));
    // After the first loop the order is 5, 1, 9, 3. Removing 1 closes the gap, 5 stays first with
    // its new value, and 2 goes last instead of taking the freed place.
    EXPECT_EQ(dict->description(), "{ 5 = 0; 9 = 90; 3 = 30; 2 = 20; }");
    EXPECT_EQ(make<CallbackDictionary>()->description(), "{ }");
}

TEST(CallbackCollections, ObjectSetsRetainAndReleaseWhatTheyHold)
{
    auto key = make<Object>();
    auto value = make<Object>();
    {
        auto dict = make<CallbackDictionary>(
            &kCFEObjectPointerDictionaryKeyCallBacks, &kCFEObjectPointerDictionaryValueCallBacks);
        dict->set(key.get(), value.get());
        EXPECT_EQ(key->retainCount(), 2u);
        EXPECT_EQ(value->retainCount(), 2u);
        auto other = make<Object>();
        dict->set(key.get(), other.get()); // old value released, key kept once
        EXPECT_EQ(value->retainCount(), 1u);
        EXPECT_EQ(key->retainCount(), 2u);
        // The same object as key and value is retained once for each role: one local reference
        // plus two makes three.
        dict->set(value.get(), value.get());
        EXPECT_EQ(value->retainCount(), 3u);
        dict->remove(value.get());
        EXPECT_EQ(value->retainCount(), 1u);
        // Leaves the dictionary filled at the end of the scope, so its destruction has both keys
        // and their values to release.
        dict->set(value.get(), other.get());
    }
    // The dictionary is gone: everything it held was released.
    EXPECT_EQ(key->retainCount(), 1u);
    EXPECT_EQ(value->retainCount(), 1u);
}

TEST(CallbackCollections, ExactlyTheObjectPointerSetsRetain)
{
    struct Case {
        const char* name;
        std::function<Ref<Object>(const Object*)> hold; // a collection holding the object
        bool retains;
    };
    // Each helper takes a callback table and returns a function that builds a collection around
    // one object. The table pointer is captured by value because the helper's parameter is gone
    // when that function runs.
    auto inDictKey = [](const DictionaryKeyCallBacks* cb) {
        return [cb](const Object* o) -> Ref<Object> {
            auto d = make<CallbackDictionary>(cb, nullptr);
            // The other half of the entry is null with no callbacks, so a change in the retain
            // count can come only from the key table under test.
            d->set(o, nullptr);
            return d;
        };
    };
    auto inDictValue = [](const DictionaryValueCallBacks* cb) {
        return [cb](const Object* o) -> Ref<Object> {
            auto d = make<CallbackDictionary>(nullptr, cb);
            d->set(element(1), o);
            return d;
        };
    };
    auto inSet = [](const SetCallBacks* cb) {
        return [cb](const Object* o) -> Ref<Object> {
            auto s = make<CallbackSet>(cb);
            s->add(o);
            return s;
        };
    };
    auto inArray = [](const ArrayCallBacks* cb) {
        return [cb](const Object* o) -> Ref<Object> {
            auto a = make<CallbackArray>(cb);
            a->append(o);
            return a;
        };
    };
    const Case cases[] = {
        { "object key", inDictKey(&kCFEObjectPointerDictionaryKeyCallBacks), true },
        { "object value", inDictValue(&kCFEObjectPointerDictionaryValueCallBacks), true },
        { "object set", inSet(&kCFEObjectPointerSetCallBacks), true },
        { "object array", inArray(&kCFEObjectPointerArrayCallBacks), true },
        { "weak key", inDictKey(&kCFEWeakObjectPointerDictionaryKeyCallBacks), false },
        { "weak value", inDictValue(&kCFEWeakObjectPointerDictionaryValueCallBacks), false },
        { "weak set", inSet(&kCFEWeakObjectPointerSetCallBacks), false },
        { "weak array", inArray(&kCFEWeakObjectPointerArrayCallBacks), false },
        { "aligned key", inDictKey(&kCFEAlignedPointerDictionaryKeyCallBacks), false },
        { "aligned set", inSet(&kCFEAlignedPointerSetCallBacks), false },
    };
    for (const Case& c : cases) {
        auto object = make<Object>();
        Ref<Object> holder = c.hold(object.get());
        // One reference is the local one; a retaining table adds exactly one more.
        EXPECT_EQ(object->retainCount(), c.retains ? 2u : 1u) << c.name;
        // Every object-holding set describes its element as "<ClassName: 0x...>".
        if (!std::string(c.name).starts_with("aligned")) {
            EXPECT_NE(holder->description().find("<NSObject: " + hex(object.get()) + ">"), std::string::npos) << c.name;
        }
        // The local reference still keeps the object alive here, so its count can be read after
        // the collection has gone.
        holder = nullptr;
        EXPECT_EQ(object->retainCount(), 1u) << c.name;
    }
}

TEST(CallbackCollections, WeakObjectSetKeepsNothingAlive)
{
    auto set = make<CallbackSet>(&kCFEWeakObjectPointerSetCallBacks);
    auto strong = make<CallbackSet>(&kCFEObjectPointerSetCallBacks);
    Ref<Object> a = make<Object>();
    Ref<Object> b = make<Object>();
    WeakRef<Object> watchA(a), watchB(b);
    set->add(a.get());
    set->add(b.get());
    strong->add(b.get());
    set->remove(a.get()); // the owner removes the entry before letting go
    a = nullptr;
    b = nullptr;
    EXPECT_FALSE(watchA.lock()); // freed although it was a member of the weak set
    EXPECT_TRUE(watchB.lock()); // kept by the strong set
    // Drops the last reference to b while the weak set still lists its address, so destroying that
    // set later must not touch the element.
    strong->removeAll();
    EXPECT_FALSE(watchB.lock());
}

TEST(CallbackCollections, ObjectsEqualByValueAreDistinctKeys)
{
    auto x = make<Alike>();
    auto y = make<Alike>();
    // Without this precondition, the counts of two below would prove nothing about identity.
    ASSERT_TRUE(x->isEqual(y.get()));
    auto set = make<CallbackSet>(&kCFEObjectPointerSetCallBacks);
    set->add(x.get());
    set->add(y.get());
    EXPECT_EQ(set->count(), 2u);
    auto dict
        = make<CallbackDictionary>(&kCFEWeakObjectPointerDictionaryKeyCallBacks, &kCFEIntegerDictionaryValueCallBacks);
    dict->set(x.get(), element(1));
    dict->set(y.get(), element(2));
    EXPECT_EQ(dict->count(), 2u);
    EXPECT_EQ(dict->description(),
        "{ <BasekitTestAlike: " + hex(x.get()) + "> = 1; <BasekitTestAlike: " + hex(y.get()) + "> = 2; }");
}

TEST(CallbackCollections, NumberDescriptions)
{
    auto signedSet = make<CallbackSet>(&kCFEIntegerSetCallBacks);
    signedSet->add(element(-5));
    EXPECT_EQ(signedSet->description(), "{( -5 )}");
    auto unsignedArray = make<CallbackArray>(&kCFEUnsignedIntegerArrayCallBacks);
    // Read as unsigned 64-bit, -5 is 2^64 - 5, which gives the 18446744073709551611 expected
    // below.
    unsignedArray->append(element(-5));
    unsignedArray->append(element(7));
    EXPECT_EQ(unsignedArray->description(), "( 18446744073709551611, 7 )");
    auto codes = make<CallbackDictionary>(&kCFEOSTypeDictionaryKeyCallBacks, &kCFEOSTypeDictionaryValueCallBacks);
    // The key bytes 54 45 58 54 spell TEXT. The value has a zero top byte, so it is printed in
    // decimal: 0x414243 is 4276803.
    codes->set(element(int64_t(0x54455854)), element(int64_t(0x00414243)));
    EXPECT_EQ(codes->description(), "{ 'TEXT' = 4276803; }");
    EXPECT_EQ(make<CallbackSet>()->description(), "{( )}");
    EXPECT_EQ(make<CallbackArray>()->description(), "( )");
}

TEST(CallbackCollections, ClassAndSelectorDescriptions)
{
    auto classes = make<CallbackArray>(&NSEClassArrayCallBacks);
    classes->append(&Object::classObject());
    classes->append(&Alike::classObject());
    EXPECT_EQ(classes->description(), "( NSObject, BasekitTestAlike )");

    Sel sel("setValue:forKey:");
    EXPECT_EQ(NSESelectorFromCallBackElement(NSESelectorCallBackElement(sel)), sel);
    auto selectors = make<CallbackDictionary>(&NSESelectorDictionaryKeyCallBacks, &NSEClassDictionaryValueCallBacks);
    selectors->set(NSESelectorCallBackElement(sel), &Alike::classObject());
    // Looks up with a newly built selector, so a key must be found by the selector it stands for
    // and not by the Sel variable it came from.
    EXPECT_TRUE(selectors->containsKey(NSESelectorCallBackElement(Sel("setValue:forKey:"))));
    EXPECT_EQ(selectors->description(), "{ setValue:forKey: = BasekitTestAlike; }");
}

TEST(CallbackArray, EditsInPlaceAndRaisesOutOfRange)
{
    auto array = make<CallbackArray>(&kCFEIntegerArrayCallBacks);
    array->append(element(1));
    array->insert(0, element(0));
    array->set(2, element(2)); // at count: appends
    // The array goes from (1) to (0, 1) to (0, 1, 2), and this replaces the middle element in
    // place.
    array->set(1, element(9));
    EXPECT_EQ(array->description(), "( 0, 9, 2 )");
    EXPECT_EQ(array->indexOf(element(2)), 2u);
    EXPECT_EQ(array->indexOf(element(5)), CallbackArray::notFound);
    array->remove(0);
    EXPECT_EQ(array->get(0), element(9));
    // Two elements, 9 and 2, remain, so index 2 is already out of range for get and remove, and 3
    // is for insert.
    for (auto op : std::initializer_list<std::function<void()>> {
             [&] { array->get(2); }, [&] { array->insert(3, element(0)); }, [&] { array->remove(2); } }) {
        try {
            op();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.name().c_str(), RangeException);
        }
    }
    // The refused calls must not have added or dropped an element.
    EXPECT_EQ(array->count(), 2u);
}

TEST(CallbackCollections, CopiesHoldTheirOwnReferences)
{
    auto object = make<Object>();
    auto set = make<CallbackSet>(&kCFEObjectPointerSetCallBacks);
    set->add(object.get());
    auto copy = staticCast<CallbackSet>(set->copyObject());
    // One local reference, one held by the set and one by its copy.
    EXPECT_EQ(object->retainCount(), 3u);
    EXPECT_TRUE(copy->isEqual(set.get()));
    // Emptying the original must leave the copy's element in place, which also makes the two
    // unequal.
    set->removeAll();
    EXPECT_TRUE(copy->contains(object.get()));
    EXPECT_FALSE(copy->isEqual(set.get()));
}

TEST(CFECopyOSTypeDescription, SpellsCodesOrFallsBackToDecimal)
{
    struct Case {
        uint32_t code;
        const char* text;
    };
    // A zero byte in any tested position forces decimal, as in 0x00544558 = 5522776. In the last
    // case the literal is split after \xA9 because the following A is a hex digit and would
    // otherwise be read as part of the escape.
    const Case cases[] = {
        { 0x54455854, "'TEXT'" }, { 0x41424344, "'ABCD'" }, { 0x00544558, "5522776" }, // top byte zero
        { 0x54450058, "1413808216" }, // an inner byte zero
        { 0x54455800, "1413830656" }, // low byte zero
        { 0, "0" },
        { 0xA9413E20,
            "'\xC2\xA9"
            "A> '" }, // Mac Roman 0xA9 is the copyright sign
    };
    for (const Case& c : cases) {
        auto text = CFECopyOSTypeDescription(c.code);
        // Stops the test before an empty optional could be dereferenced.
        ASSERT_TRUE(text.has_value()) << c.code;
        EXPECT_EQ(*text, c.text) << c.code;
    }
}
