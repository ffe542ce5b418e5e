/*
 * Checks how objects become property-list dictionaries and are loaded back through the
 * EXKeyValueCoding functions. Small classes are registered under stored names with their
 * protocols, keys and permitted initialisers; the tests store instances of them, then examine the
 * dictionary or load it again. Loading either fills an object that already exists or goes through
 * objectWithExtraDictionary, which takes the class from the stored "EXClassName", or from the
 * receiving class without one, and makes the object first. Suffixes on a key, such as
 * "-EXConformedCollection", choose the form its value is stored in. FixedKeys::asked and
 * ByName::initOperations are static and outlive a test, so their readers measure from a starting
 * count or clear them first.
 */
#include "deckcore/util/coding/EXInitializer.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

#include <cmath>
#include <gtest/gtest.h>

using plat::Array;
using plat::Dictionary;
using plat::Ref;
using plat::Value;

namespace {

// A stored leaf object.
class Leaf : public plat::Object, public EXKeyValueCoding, public plat::Coding {
    QUOR_OBJECT(Leaf, plat::Object)
public:
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        // With the class name that storing adds, a stored Leaf has exactly two entries, and the
        // collection test compares the whole dictionary.
        return { "title" };
    }
    std::string title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }
    int64_t loads = 0;

    // Initialiser that stored files may name.
    Value initWithTitle(const std::string& t)
    {
        // The prefix tells the two routes apart: "init:x" was set by this initialiser, a bare "x"
        // by the property or an archive.
        title_ = "init:" + t;
        return Value(this);
    }
    // Registered as a method but not passed to EXAllowExtraInitializer, so a stored initialiser
    // that names it has to be refused.
    Value initSecret() { return Value(this); }

    // Serves the keys with an archiver suffix and the archive half of a several-representations
    // value; plain dictionary storing goes through the listed keys instead. The key must stay the
    // one initWithCoder reads.
    void encodeWithCoder(plat::KeyedArchiver& coder) const override { coder.encodeValue(title_, "title"); }
    bool initWithCoder(plat::KeyedUnarchiver& coder) override
    {
        title_ = coder.decodeValue("title").asString();
        return true;
    }

private:
    std::string title_;
};

// Inherits Leaf's key and property and differs in its stored name alone, which is enough to show
// whether a nested object was replaced or loaded in place.
class OtherLeaf : public Leaf {
    QUOR_OBJECT(OtherLeaf, Leaf)
};

// A stored object with a plain key, a collection of stored objects, a nested object, an
// archived value and a several-representations value.
class Holder : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(Holder, plat::Object)
public:
    // Answers from the object's state, so two Holders can list different keys in the same pass.
    // When loading, an empty list means that every stored key is accepted.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return listedKeys;
    }
    // The result tells the loader whether the key was taken: false leaves it skipped, true means
    // it was recorded here. The hook also receives keys that name a real property when the object
    // does not list them.
    bool setExtraValueForUndefinedKey(const Value& value, const std::string& key) override
    {
        if (!catchesUndefined) return false;
        undefined.set(key, value);
        return true;
    }

    // The suffix on "items" is part of the listed and stored key, while the property behind it is
    // plain "items". "archived" is not in this default list, so tests that need it set their own.
    std::vector<std::string> listedKeys { "name", "items-EXConformedCollection", "child", "count" };
    bool catchesUndefined = false;
    Dictionary undefined;

    std::string name;
    // A Value rather than a typed array, so that a test can mix in an entry that is not an object
    // and see it dropped.
    Value items;
    Ref<plat::Object> child;
    int64_t count = 0;
    Value archived;
};

// A class whose keys depend on the pass's operation only, and that says so; it counts how often
// its keys are asked. Its subclass lists keys by state and does not say so.
class FixedKeys : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(FixedKeys, plat::Object)
public:
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        // Possible in a const method because the counter is static, and it counts over all
        // instances, as the once-per-operation test needs.
        ++asked;
        // The answer varies with the context's operation and with nothing in the object, which is
        // what the method below promises.
        if (EXIsObjectStyleCoding(context)) return { "name" };
        return { "name", "count" };
    }
    // Names the class the promise holds for instead of answering yes or no. StateKeys inherits
    // this method and still returns FixedKeys, which is not its own class, so the promise does not
    // pass to a subclass whose keys depend on state.
    const plat::Class* extraClassWithFixedStoringKeys() const override { return &classObject(); }

    std::string name = "fixed";
    int64_t count = 4;
    // Raised by FixedKeys's own key method only; StateKeys overrides that method without calling
    // it, so its passes leave the count alone.
    static inline int asked = 0;
};

class StateKeys : public FixedKeys {
    QUOR_OBJECT(StateKeys, FixedKeys)
public:
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return listedKeys;
    }
    std::vector<std::string> listedKeys;
};

// Does not adopt the EXKeyValueCoding protocol. Storing one gives null, and creation refuses it
// both as a stored class name and as the receiving class.
class Unstorable : public plat::Object {
    QUOR_OBJECT(Unstorable, plat::Object)
};

// A class that takes part by name only, as platform classes do; it counts the contexts its own
// initialisation receives.
class ByName : public plat::Object {
    QUOR_OBJECT(ByName, plat::Object)
public:
    std::string text;
    // The operation of each context received, in call order, so a test can check both how often
    // the initialisation ran and with which context.
    static inline std::vector<std::string> initOperations;
};

} // namespace

// Adopting EXKeyValueCoding admits the class to dictionary storing, and adopting Coding admits it
// to archives. A class with the first alone, such as Holder, gets no archive form.
QUOR_DEFINE_CLASS(Leaf, "TestLeaf", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(plat::Coding::protocol());
    c.property("title", &Leaf::title, &Leaf::setTitle);
    c.method("initWithTitle:", &Leaf::initWithTitle);
    c.method("initSecret", &Leaf::initSecret);
    // Registering the method is not enough for a stored "EXInitializer" to call it; the selector
    // must be allowed here as well.
    EXAllowExtraInitializer(c, "initWithTitle:");
    // Takes the registered name "TestLeaf", not the C++ name.
    EXAllowArchivedClass("TestLeaf");
})
QUOR_DEFINE_CLASS(OtherLeaf, "TestOtherLeaf")
QUOR_DEFINE_CLASS(Holder, "TestHolder", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    // The setter's parameter type matters when loading: a stored value of another type, such as 12
    // under "name", is ignored and the property keeps what it had.
    c.key<Holder>(
        "name", [](const Holder& h) { return h.name; }, [](Holder& h, const std::string& v) { h.name = v; });
    c.key<Holder>(
        "items", [](const Holder& h) { return h.items; }, [](Holder& h, const Value& v) { h.items = v; });
    c.key<Holder>(
        "child", [](const Holder& h) { return h.child; }, [](Holder& h, const Ref<plat::Object>& v) { h.child = v; });
    c.key<Holder>(
        "count", [](const Holder& h) { return h.count; }, [](Holder& h, int64_t v) { h.count = v; });
    c.key<Holder>(
        "archived", [](const Holder& h) { return h.archived; }, [](Holder& h, const Value& v) { h.archived = v; });
})
QUOR_DEFINE_CLASS(FixedKeys, "TestFixedKeys", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    // Getters are enough here, since the tests store FixedKeys and StateKeys but do not load them.
    c.key<FixedKeys>("name", [](const FixedKeys& f) { return f.name; });
    c.key<FixedKeys>("count", [](const FixedKeys& f) { return f.count; });
})
QUOR_DEFINE_CLASS(StateKeys, "TestStateKeys")
QUOR_DEFINE_CLASS(Unstorable, "TestUnstorable")
QUOR_DEFINE_CLASS(ByName, "TestByName", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    // ByName does not derive from EXKeyValueCoding in C++, so there is no virtual method to call
    // and storing has to reach this one by its selector.
    c.addMethod(plat::Sel("extraDictionaryRepresentationWithCodingContext:"), { "", 1, false },
        [](plat::Object& self, std::span<const Value>) -> Value {
            // The method supplies the whole dictionary, so it must add the class name itself.
            // Nested loading starts from the root class and could not make a ByName without it.
            return Value::dict({ { "EXClassName", "TestByName" }, { "text", static_cast<ByName&>(self).text } });
        });
    // The arguments are the stored dictionary and then the coding context, whose operation is
    // recorded so that a test can tell the default context from the one its pass was started with.
    c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), { "", 2, false },
        [](plat::Object& self, std::span<const Value> args) -> Value {
            auto& b = static_cast<ByName&>(self);
            b.text = args[0]["text"].asString();
            ByName::initOperations.push_back(args[1].asObject<EXCodingContext>()->codingOperation());
            return Value(&b);
        });
})

namespace {

Ref<Leaf> leaf(const std::string& title)
{
    auto l = plat::make<Leaf>();
    l->setTitle(title);
    return l;
}

TEST(PropertyListCoding, StoresListedKeysWithClassNameAndConformedCollections)
{
    auto h = plat::make<Holder>();
    h->name = "card";
    // The string has no stored dictionary form, so three entries go in and two come out.
    h->items = Value::array({ Value(leaf("a")), Value(leaf("b")), Value("plain") });
    Value d = extraDictionaryRepresentation(h.get());
    ASSERT_TRUE(d.isDictionary());
    // child is nil and so absent; count is 0 and present.
    EXPECT_EQ(d.count(), 4u);
    EXPECT_EQ(d["name"], Value("card"));
    EXPECT_EQ(d["EXClassName"], Value("TestHolder"));
    EXPECT_FALSE(d.asDictionary().contains("child"));
    const Value& items = d["items-EXConformedCollection"];
    ASSERT_EQ(items.count(), 2u);
    // Comparing the whole dictionary also shows that nothing beyond the listed key and the class
    // name was stored.
    EXPECT_EQ(items[0], Value::dict({ { "title", "a" }, { "EXClassName", "TestLeaf" } }));
    EXPECT_EQ(items[1]["EXClassName"], Value("TestLeaf"));
    EXPECT_TRUE(extraDictionaryRepresentation(plat::make<Unstorable>().get()).isNull());
}

// Objects of one class that answer different key lists, one stored inside the other and each
// stored again after the other: every dictionary holds the keys its object answered, in key
// order, whatever was stored before.
TEST(PropertyListCoding, ObjectsOfOneClassStoreTheKeysTheyAnswerEachTime)
{
    // The names and counts of the two objects differ, so a value read from the wrong one would
    // show.
    auto outer = plat::make<Holder>();
    outer->name = "outer";
    outer->count = 2;
    auto inner = plat::make<Holder>();
    inner->name = "inner";
    inner->count = 3;
    outer->child = inner;
    struct Case {
        std::vector<std::string> outerKeys, innerKeys;
        std::vector<std::string> outerStored, innerStored; // with "EXClassName"; "child" holds inner
    };
    // Expected keys are in sorted order, not listed order, and "EXClassName" leads because
    // capitals sort before small letters. In the second row the outer object lists four keys and
    // stores two of them plus the class name, while the inner one lists "name" twice and stores it
    // once. In the row where the inner object lists "name" and "child", its child is nil, so only
    // "name" joins the class name.
    const Case cases[] = {
        { { "name", "child", "count" }, { "count", "name" }, { "EXClassName", "child", "count", "name" },
            { "EXClassName", "count", "name" } },
        // A key that is no property nor operation is left out; a null value too.
        { { "count", "child", "nothing", "archived" }, { "name", "count", "name" }, { "EXClassName", "child", "count" },
            { "EXClassName", "count", "name" } },
        { { "child" }, { "nothing" }, { "EXClassName", "child" }, { "EXClassName" } },
        { { "name", "child", "count" }, { "count", "name" }, { "EXClassName", "child", "count", "name" },
            { "EXClassName", "count", "name" } },
        // Two lists in turn, as lines and shapes on one card, then a third pair: each object keeps
        // storing its own keys while the class's earlier plans are kept or replaced.
        { { "child", "name" }, { "count" }, { "EXClassName", "child", "name" }, { "EXClassName", "count" } },
        { { "name", "child", "count" }, { "count", "name" }, { "EXClassName", "child", "count", "name" },
            { "EXClassName", "count", "name" } },
        { { "child", "name" }, { "count" }, { "EXClassName", "child", "name" }, { "EXClassName", "count" } },
        { { "count", "child" }, { "name", "child" }, { "EXClassName", "child", "count" }, { "EXClassName", "name" } },
        { { "name", "child", "count" }, { "count", "name" }, { "EXClassName", "child", "count", "name" },
            { "EXClassName", "count", "name" } },
    };
    for (const Case& c : cases) {
        // The same two objects get new lists for each row, so key plans remembered from an earlier
        // row would give wrong keys if they were applied without checking the list.
        outer->listedKeys = c.outerKeys;
        inner->listedKeys = c.innerKeys;
        Value d = extraDictionaryRepresentation(outer.get());
        ASSERT_TRUE(d.isDictionary());
        EXPECT_EQ(d.asDictionary().keys(), c.outerStored);
        // Each row's outer list contains "child", so a nested dictionary is expected in every row.
        EXPECT_EQ(d["child"].asDictionary().keys(), c.innerStored);
        if (d.asDictionary().contains("count")) {
            EXPECT_EQ(d["count"], Value(2));
        }
        if (d["child"].asDictionary().contains("name")) {
            EXPECT_EQ(d["child"]["name"], Value("inner"));
        }
    }
}

// A class that says its keys depend on the operation only is asked for them once per operation,
// and each operation's objects store that operation's keys; a subclass that does not say so is
// asked every time.
TEST(PropertyListCoding, FixedKeysAreAskedOncePerOperation)
{
    auto styleContext = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    // Both are plain pointers; styleContext holds the reference that keeps the style context alive
    // through the loop.
    const EXCodingContext *files = EXCodingContext::defaultCodingContext(), *style = styleContext.get();
    const std::vector<std::string> fileKeys { "EXClassName", "count", "name" }, styleKeys { "EXClassName", "name" };
    // The counter may already be above zero when the test starts, so only the difference from here
    // is judged.
    const int askedBefore = FixedKeys::asked;
    // The operations alternate so that keys remembered for one would show up wrongly in the other.
    // Asked every time, the five passes would raise the counter by five.
    for (const EXCodingContext* context : { files, style, files, style, files }) {
        // A new object for each pass means that remembered keys must belong to the class, not to
        // an instance.
        auto fixed = plat::make<FixedKeys>();
        Value d = extraDictionaryRepresentationWithCodingContext(fixed.get(), context);
        ASSERT_TRUE(d.isDictionary());
        EXPECT_EQ(d.asDictionary().keys(), context == files ? fileKeys : styleKeys);
        EXPECT_EQ(d["name"], Value("fixed"));
    }
    // An upper limit and not an exact count, because an operation's keys may already be known from
    // an earlier pass in the same process.
    EXPECT_LE(FixedKeys::asked - askedBefore, 2);

    auto varying = plat::make<StateKeys>();
    for (const auto& keys : std::vector<std::vector<std::string>> { { "count" }, { "name" }, {} }) {
        varying->listedKeys = keys;
        std::vector<std::string> expected = keys;
        // The class name sorts ahead of the lower-case keys. For the empty list it is the only key
        // stored: when storing, an empty list means no keys, whereas when loading it accepts all
        // of them.
        expected.insert(expected.begin(), "EXClassName");
        EXPECT_EQ(extraDictionaryRepresentationWithCodingContext(varying.get(), files).asDictionary().keys(), expected);
    }
}

TEST(PropertyListCoding, LoadsBackIntoANewObjectAndLeavesMissingKeysAlone)
{
    // Declared first so that it is destroyed last, after the objects held by the locals below are
    // released.
    plat::AutoreleasePool pool;
    auto h = plat::make<Holder>();
    h->name = "card";
    h->count = 7;
    h->child = leaf("kid");
    h->items = Value::array({ Value(leaf("a")) });
    Value d = extraDictionaryRepresentation(h.get());

    auto copy = objectWithExtraDictionary<Holder>(d);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "card");
    EXPECT_EQ(copy->count, 7);
    ASSERT_TRUE(copy->child);
    EXPECT_EQ(static_cast<Leaf*>(copy->child.get())->title(), "kid");
    ASSERT_EQ(copy->items.count(), 1u);
    EXPECT_EQ(copy->items[0].asObject<Leaf>()->title(), "a");

    // A key missing from the dictionary leaves the property as it is.
    copy->name = "kept";
    loadExtraDictionaryRepresentation(copy.get(), Value::dict({ { "count", 3 } }));
    EXPECT_EQ(copy->name, "kept");
    EXPECT_EQ(copy->count, 3);
}

TEST(PropertyListCoding, AcceptedKeysUndefinedKeysAndIgnoredSpecialKeys)
{
    auto h = plat::make<Holder>();
    h->listedKeys = { "name" };
    loadExtraDictionaryRepresentation(h.get(), Value::dict({ { "name", "n" }, { "count", 5 } }));
    EXPECT_EQ(h->name, "n");
    EXPECT_EQ(h->count, 0); // not listed, no undefined-key hook: skipped

    h->catchesUndefined = true;
    loadExtraDictionaryRepresentation(h.get(), Value::dict({ { "count", 6 }, { "other-EXUseArchiver", 1 } }));
    // Unchanged although Holder has a "count" property: the key is not listed, so its value goes
    // to the hook and not to the setter.
    EXPECT_EQ(h->count, 0);
    EXPECT_EQ(h->undefined["count"], Value(6));
    EXPECT_EQ(h->undefined["other"], Value(1)); // handed over under the normalized key

    // A class that lists no keys accepts every stored key.
    auto all = plat::make<Holder>();
    all->listedKeys = {};
    loadExtraDictionaryRepresentation(all.get(), Value::dict({ { "name", "x" }, { "count", 2 } }));
    EXPECT_EQ(all->name, "x");
    EXPECT_EQ(all->count, 2);

    // Used on the object that accepts every key, so an ignored result comes from the two keys
    // being special and not from the key list.
    setExtraValueForKey(all.get(), Value("Nope"), "EXClassName");
    setExtraValueForKey(all.get(), Value::dict({}), "EXInitializer");
    EXPECT_EQ(all->className(), "TestHolder");
}

TEST(PropertyListCoding, WrongValueTypesUnderKnownKeysAreIgnored)
{
    auto h = plat::make<Holder>();
    h->name = "before";
    h->count = 4;
    // A number for a string, an array for an integer and a string for an object: each is passed
    // over on its own, and the load still finishes.
    loadExtraDictionaryRepresentation(
        h.get(), Value::dict({ { "name", 12 }, { "count", Value::array({}) }, { "child", "text" } }));
    EXPECT_EQ(h->name, "before");
    EXPECT_EQ(h->count, 4);
    EXPECT_FALSE(h->child);
}

TEST(PropertyListCoding, PostLoadsInPlaceOrReplacesByStoredClass)
{
    auto h = plat::make<Holder>();
    // This reference keeps the first leaf alive after it is replaced, so the later pointer
    // comparison cannot be misled by a new object at the same address.
    auto original = leaf("old");
    h->child = original;
    // The nested dictionary names no class, so its keys load into the child already there and the
    // pointer stays the same.
    loadExtraDictionaryRepresentation(h.get(), Value::dict({ { "child", Value::dict({ { "title", "new" } }) } }));
    EXPECT_EQ(h->child.get(), original.get());
    EXPECT_EQ(original->title(), "new");

    // The stored class differs from the child's, so a new object is made and put in its place.
    loadExtraDictionaryRepresentation(h.get(),
        Value::dict({ { "child", Value::dict({ { "title", "other" }, { "EXClassName", "TestOtherLeaf" } }) } }));
    ASSERT_NE(h->child.get(), original.get());
    EXPECT_EQ(h->child->className(), "TestOtherLeaf");
    EXPECT_EQ(static_cast<Leaf*>(h->child.get())->title(), "other");
}

TEST(PropertyListCoding, CreationByStoredClassNameOnlyForStorableClasses)
{
    plat::AutoreleasePool pool;
    // Without a class name the receiving class is made.
    auto made = objectWithExtraDictionary(Leaf::classObject(), Value::dict({ { "title", "t" } }));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->className(), "TestLeaf");
    // A nil dictionary makes a fresh instance.
    EXPECT_TRUE(objectWithExtraDictionary(Leaf::classObject(), Value()));

    // The receiving class, Leaf, is storable in all three cases, so each refusal comes from the
    // stored name; creation does not fall back to the receiving class.
    struct Case {
        const char* className;
    } cases[] = { { "NoSuchClass" }, { "TestUnstorable" }, { "NSObject" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_FALSE(objectWithExtraDictionary(Leaf::classObject(), Value::dict({ { "EXClassName", c.className } })));
    }
    // Without a class name, a receiving class that does not take part in storing (the root
    // class, which nested loading uses) makes nothing: a bare object could not be stored again.
    EXPECT_FALSE(objectWithExtraDictionary(plat::Object::classObject(), Value::dict({})));
    EXPECT_FALSE(objectWithExtraDictionary(plat::Object::classObject(), Value::dict({ { "title", "t" } })));
    EXPECT_FALSE(objectWithExtraDictionary(Unstorable::classObject(), Value::dict({})));
    // In a conformed collection such entries are left out.
    auto h = plat::make<Holder>();
    // Three entries go in and one object comes out. The unknown class and the empty dictionary
    // make nothing and are dropped without harming the holder, unlike an entry that is no
    // dictionary at all, which the next test covers.
    loadExtraDictionaryRepresentation(h.get(),
        Value::dict({ { "items-EXConformedCollection",
            Value::array({ Value::dict({ { "EXClassName", "NoSuchClass" } }), Value::dict({}),
                Value::dict({ { "EXClassName", "TestLeaf" }, { "title", "ok" } }) }) } }));
    ASSERT_EQ(h->items.count(), 1u);
    EXPECT_EQ(h->items[0].asObject<Leaf>()->title(), "ok");
}

TEST(PropertyListCoding, ANonDictionaryCollectionEntryFailsTheEnclosingObject)
{
    // The stored name is a storable class, so the empty result is due to the collection entry and
    // not to the root class that receives the call.
    Value stored = Value::dict({ { "EXClassName", "TestHolder" },
        { "items-EXConformedCollection", Value::array({ Value("not a dictionary") }) } });
    EXPECT_FALSE(objectWithExtraDictionary(plat::Object::classObject(), stored));
}

TEST(PropertyListCoding, StoredInitializersRunOnlyWhenTheClassAllowsThem)
{
    // Traced through: the selector is allowed for Leaf and its one argument is "x", so
    // initWithTitle: sets the title to "init:x".
    Value withInit = Value::dict({ { "EXClassName", "TestLeaf" },
        { "EXInitializer",
            Value::dict({ { "EXClassName", "_EXInitializer" }, { "initSelector", "initWithTitle:" },
                { "arguments", Value::array({ "x" }) } }) } });
    auto made = objectWithExtraDictionary<Leaf>(withInit);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->title(), "init:x");

    // The initializer runs before the other keys load.
    Value both = withInit;
    both.mutableDictionary().set("title", "loaded");
    // Were the initialiser to run last, the title would end as "init:x".
    EXPECT_EQ(objectWithExtraDictionary<Leaf>(both)->title(), "loaded");

    struct Case {
        const char* selector;
        Value arguments;
    } refused[] = {
        { "initSecret", Value::array({}) }, // a method, but not one stored files may name
        { "initWithTitle:", Value::array({}) }, // wrong argument count
        { "initWithTitle:", Value::array({ "a", "b", "c" }) }, // more than two
        { "release", Value::array({}) },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.selector);
        Value d = Value::dict({ { "EXClassName", "TestLeaf" },
            { "EXInitializer", Value::dict({ { "initSelector", c.selector }, { "arguments", c.arguments } }) } });
        // A refused initialiser gives no object at all, not one made without it.
        EXPECT_FALSE(objectWithExtraDictionary<Leaf>(d));
    }
}

TEST(PropertyListCoding, KeyedArchiveMarkerRoundTripsUnderTheMarkedKey)
{
    auto h = plat::make<Holder>();
    // The marked form is both the listed key and the stored key; the values still come from the
    // properties "archived" and "child".
    h->listedKeys = { "archived-EXUseKeyedArchiver", "child-EXUseArchiver" };
    h->archived = Value::dict({ { "n", 1 }, { "s", "two" } });
    h->child = leaf("archived leaf");
    Value d = extraDictionaryRepresentation(h.get());
    EXPECT_TRUE(d["archived-EXUseKeyedArchiver"].isData());
    EXPECT_TRUE(d["child-EXUseArchiver"].isData());

    auto back = plat::make<Holder>();
    // Loading takes listed keys only, so the receiver needs the same marked keys as the object
    // that was stored.
    back->listedKeys = h->listedKeys;
    loadExtraDictionaryRepresentation(back.get(), d);
    EXPECT_EQ(back->archived, h->archived);
    ASSERT_TRUE(back->child);
    EXPECT_EQ(static_cast<Leaf*>(back->child.get())->title(), "archived leaf");

    // Data that is not an archive is skipped.
    back->count = 9;
    // The bytes cannot be decoded, and the value loaded just before must stay instead of turning
    // null.
    loadExtraDictionaryRepresentation(
        back.get(), Value::dict({ { "archived-EXUseKeyedArchiver", plat::Data("junk") } }));
    EXPECT_EQ(back->archived, h->archived);
}

TEST(PropertyListCoding, SeveralRepresentationsChooseByArchiveVersion)
{
    auto h = plat::make<Holder>();
    h->listedKeys = { "child-EXMultiRepresentations" };
    h->child = leaf("from archive");
    Value d = extraDictionaryRepresentation(h.get());
    // A reference into `d`, which therefore has to stay alive and unchanged while the lambda below
    // uses it.
    const Value& multi = d["child-EXMultiRepresentations"];
    ASSERT_TRUE(multi.isDictionary());
    EXPECT_EQ(multi["cross-platform"]["title"], Value("from archive"));
    EXPECT_TRUE(multi["Mac-1.000000-EXUseKeyedArchiver"].isData());

    // Moves the archive to a key with another version and gives the cross-platform form a
    // different title, so the title that comes back tells which form was read. The archive is used
    // unless its version exceeds 1 by more than the tolerance: 1.000009 is only 0.000009 above and
    // passes, while 2 does not.
    auto load = [&](const char* archiveKey) {
        // Each call edits its own copy, because `multi` is the starting point for all four.
        Value m = multi;
        Dictionary& md = m.mutableDictionary();
        // Taken out before the key is removed. For the unchanged version the same key is removed
        // and then set again.
        Value data = md["Mac-1.000000-EXUseKeyedArchiver"];
        md.remove("Mac-1.000000-EXUseKeyedArchiver");
        md.set(archiveKey, data);
        md.set("cross-platform", Value::dict({ { "EXClassName", "TestLeaf" }, { "title", "from cross-platform" } }));
        auto back = plat::make<Holder>();
        back->listedKeys = h->listedKeys;
        loadExtraDictionaryRepresentation(back.get(), Value::dict({ { "child-EXMultiRepresentations", m } }));
        return static_cast<Leaf*>(back->child.get())->title();
    };
    EXPECT_EQ(load("Mac-1.000000-EXUseKeyedArchiver"), "from archive"); // same version
    EXPECT_EQ(load("Mac-1.000009-EXUseKeyedArchiver"), "from archive"); // equal within 1e-5
    EXPECT_EQ(load("Mac-0.500000-EXUseKeyedArchiver"), "from archive"); // older
    EXPECT_EQ(load("Mac-2.000000-EXUseKeyedArchiver"), "from cross-platform"); // newer

    // An object that takes no part in archiving is stored in its cross-platform form alone.
    auto unarchivable = plat::make<Holder>();
    unarchivable->name = "no archive";
    unarchivable->listedKeys = { "name" };
    h->child = unarchivable;
    // Kept as a Value and not as a reference, since the dictionary it is read from is a temporary
    // that ends with this statement.
    Value alone = extraDictionaryRepresentation(h.get())["child-EXMultiRepresentations"];
    EXPECT_EQ(alone,
        Value::dict(
            { { "cross-platform", Value::dict({ { "EXClassName", "TestHolder" }, { "name", "no archive" } }) } }));
}

TEST(PropertyListCoding, RepeatedArchivesAreTheBytesOfTheirOwnValue)
{
    plat::AutoreleasePool pool;
    // Equal values of different kinds are different bytes: none may be answered with another's
    // archive, however often and in whatever order they are stored.
    const Value values[] = { Value::dict({ { "size", Value(12) } }), Value::dict({ { "size", Value(12.0) } }),
        Value::dict({ { "size", Value(true) } }), Value::dict({ { "size", Value(1) } }),
        Value::dict({ { "size", Value(-0.0) } }), Value::dict({ { "size", Value(0.0) } }),
        Value::array({ Value("a"), Value(int64_t(1)) }), Value(leaf("object")), Value(leaf("other")) };
    // The second round asks again for values already archived, when a remembered archive could be
    // handed out. Comparing with a newly made archive exposes one that belongs to another value,
    // such as 12 and 12.0, or 0.0 and -0.0, which compare equal as C++ numbers.
    for (int round = 0; round < 2; ++round)
        for (const Value& value : values) {
            SCOPED_TRACE(round);
            // No object or property is involved: "v" only carries the suffix that asks for several
            // representations.
            Value stored = extraPlistValueWithKeyCodingContext(
                value, "v-EXMultiRepresentations", EXCodingContext::defaultCodingContext());
            const Value& archive = stored["Mac-1.000000-EXUseKeyedArchiver"];
            ASSERT_TRUE(archive.isData());
            EXPECT_TRUE(archive.asData() == plat::KeyedArchiver::archivedData(value));
        }
}

TEST(PropertyListCoding, RepeatedColourArchivesAreTheBytesOfTheirOwnColour)
{
    plat::AutoreleasePool pool;
    // Colours whose archives are kept by their drawn values: equal values in other spaces, values
    // that differ in their last bit or in the sign of a zero, and alpha.
    const double justBelowHalf = std::nextafter(0.5, 0.0);
    // The list is made of near misses: red in two colour spaces, mid grey beside a colour whose
    // red is one step of a double lower, that grey in a grey space, red with less alpha, and black
    // with a negative zero. Comparing rounded components, or comparing them with == alone, would
    // confuse some of these.
    const plat::Ref<plat::Color> colours[] = { plat::Color::createSRGB(1, 0, 0), plat::Color::createDeviceRGB(1, 0, 0),
        plat::Color::createSRGB(0.5, 0.5, 0.5), plat::Color::createSRGB(justBelowHalf, 0.5, 0.5),
        plat::Color::createGenericGray(0.5), plat::Color::createSRGB(1, 0, 0, 0.25),
        plat::Color::createSRGB(-0.0, 0, 0), plat::Color::createSRGB(0, 0, 0), plat::Color::clear() };
    for (int round = 0; round < 2; ++round)
        for (const plat::Ref<plat::Color>& colour : colours) {
            SCOPED_TRACE(round);
            // Checked before description() is called through the pointer on the next line.
            ASSERT_TRUE(colour);
            SCOPED_TRACE(colour->description());
            const Value value(colour.get());
            Value stored = extraPlistValueWithKeyCodingContext(
                value, "v-EXMultiRepresentations", EXCodingContext::defaultCodingContext());
            const Value& archive = stored["Mac-1.000000-EXUseKeyedArchiver"];
            ASSERT_TRUE(archive.isData());
            EXPECT_TRUE(archive.asData() == plat::KeyedArchiver::archivedData(value));
        }
}

TEST(PropertyListCoding, ClassesThatTakePartByNameStoreAndLoadNested)
{
    plat::AutoreleasePool pool;
    auto inner = plat::make<ByName>();
    inner->text = "by name";
    auto h = plat::make<Holder>();
    h->child = inner;
    Value d = extraDictionaryRepresentation(h.get());
    // Equal to what ByName's own method returned, so nested storing passes its dictionary on
    // without adding or dropping keys.
    EXPECT_EQ(d["child"], Value::dict({ { "EXClassName", "TestByName" }, { "text", "by name" } }));

    // Nested creation runs the class's own initialisation, with the default context.
    ByName::initOperations.clear();
    // The outer pass gets a context other than the default one, so the recorded operation shows
    // which of the two reached ByName.
    auto copying = EXCodingContext::codingContextWithOperation(KXCopyingCodingOperation, false);
    auto back
        = plat::objectCast<Holder>(objectWithExtraDictionaryCodingContext(Holder::classObject(), d, copying.get()));
    // Both pointers are checked in one fatal assertion, because the next line goes through `back`
    // and its child.
    ASSERT_TRUE(back && back->child);
    EXPECT_EQ(static_cast<ByName*>(back->child.get())->text, "by name");
    EXPECT_EQ(ByName::initOperations, std::vector<std::string> { "" });

    // Creation sent to the class itself hands it the pass's context.
    ByName::initOperations.clear();
    EXPECT_TRUE(objectWithExtraDictionaryCodingContext(ByName::classObject(), d["child"], copying.get()));
    EXPECT_EQ(ByName::initOperations, std::vector<std::string> { KXCopyingCodingOperation });
}

TEST(PropertyListCoding, KeyBuildersAndNormalization)
{
    EXPECT_EQ(extraKeyForKeyedArchiving("a"), "a-EXUseKeyedArchiver");
    EXPECT_EQ(extraKeyForCollection("a"), "a-EXConformedCollection");
    EXPECT_EQ(extraNormalizedKey("a-EXUseArchiver"), "a");
    // The marker is cut out wherever it stands, and what follows it is kept.
    EXPECT_EQ(extraNormalizedKey("a-EXMultiRepresentations-x"), "a-x");
    EXPECT_EQ(extraNormalizedKey("plain"), "plain");
    // 2.5 has an exact binary form, so comparing the float with == is sound here; a dictionary
    // without the key counts as version 0.
    EXPECT_EQ(extraCodingVersion(Value::dict({ { "EXCodingVersion", 2.5 } })), 2.5f);
    EXPECT_EQ(extraCodingVersion(Value::dict({})), 0.0f);
    EXPECT_EQ(EXCodingContext::defaultCodingContext()->codingOperation(), "");
    // The same instance on every call, not merely an equal one, so contexts can be compared by
    // pointer, as the fixed-keys test does.
    EXPECT_EQ(EXCodingContext::defaultCodingContext(), EXCodingContext::defaultCodingContext());
}

} // namespace
