/*
 * Exercises keyed archiving from both ends: values and small Coding classes go through the
 * archiver, and the result is read back, inspected entry by entry or handed to Python's plistlib.
 * Malformed archives are put together by hand from cls and archiveOf, where an object's position
 * in the "$objects" array is the UID by which others refer to it. The test classes are registered
 * under names that differ from their C++ names, and those registered names are what archives and
 * allow lists contain. Failing cases expect a null or empty result together with an Error whose
 * text contains a given phrase.
 */
#include "platform/foundation/Archiver.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Unarchiver.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Exception.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>

using namespace plat;

namespace plat {
// Values in failure messages as text rather than bytes.
[[maybe_unused]] static void PrintTo(const Value& value, std::ostream* os) { *os << value.description(); }
} // namespace plat

namespace {

// A leaf with one value of each inline kind, a boxed rect under a key that begins with "$"
// (stored escaped) and a name archived as a string object.
class TestLeaf : public Object, public Coding {
    QUOR_OBJECT(TestLeaf, Object)
public:
    std::string name;
    int32_t weight = 0;
    double ratio = 0;
    bool flag = false;
    Data bytes;
    Rect frame;

    // The keys must match those in initWithCoder. Numbers, the flag and the bytes are stored
    // inline in the object's own entry, while name and frame go through encodeValue and become
    // references to separate entries.
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeValue(name, "name");
        coder.encodeInt32(weight, "weight");
        coder.encodeDouble(ratio, "ratio");
        coder.encodeBool(flag, "flag");
        coder.encodeBytes(bytes.bytes(), bytes.size(), "bytes");
        coder.encodeValue(frame, "$frame");
    }
    bool initWithCoder(KeyedUnarchiver& coder) override
    {
        // A missing key reads as null, zero or false and is no failure, so hand-built archives can
        // leave out the keys that their case does not concern.
        name = coder.decodeValue("name").asString();
        weight = coder.decodeInt32("weight");
        ratio = coder.decodeDouble("ratio");
        flag = coder.decodeBool("flag");
        bytes = coder.decodeBytes("bytes");
        frame = coder.decodeValue("$frame").asRect();
        // True is returned even if a decode above failed. The unarchiver remembers the first
        // failure itself, so a text under "weight" still makes the whole unarchiving answer null
        // with that error.
        return true;
    }
};

// Adds no state and inherits the coding methods, so an archived instance differs from a TestLeaf
// in its class alone. That is what the allow list test for subclasses needs.
class TestSubLeaf : public TestLeaf {
    QUOR_OBJECT(TestSubLeaf, TestLeaf)
};

// Two typed references (the same leaf twice in the round trip), any value, any object.
class TestPair : public Object, public Coding {
    QUOR_OBJECT(TestPair, Object)
public:
    Ref<TestLeaf> first, second;
    Value extra;
    Ref<Object> other;

    // A null reference is written too, as UID 0, so "other" is present in the entry even when
    // there is no object.
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeObject(first, "first");
        coder.encodeObject(second, "second");
        coder.encodeValue(extra, "extra");
        coder.encodeObject(other, "other");
    }
    bool initWithCoder(KeyedUnarchiver& coder) override
    {
        // The typed decode fails when the entry is an object of another class. The untyped one for
        // "other" takes an object of any allowed class, but still fails on a plain value such as a
        // string.
        first = coder.decodeObjectOfClass<TestLeaf>("first");
        second = coder.decodeObjectOfClass<TestLeaf>("second");
        extra = coder.decodeValue("extra");
        other = coder.decodeObject("other");
        return true;
    }
};

// Refuses its archived state, or raises, as its stored flags say.
class TestRefusing : public Object, public Coding {
    QUOR_OBJECT(TestRefusing, Object)
public:
    // Affects encoding alone. Decoding looks at a "raise" key in the archive instead, and since
    // encodeWithCoder stores no keys, that key comes from archives built by hand.
    bool raise = false;
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        // The archiver is expected to catch this and report it as an encode error carrying the
        // same text, so callers see no exception.
        if (raise) Exception::raise(InvalidArgumentException, "cannot write this one");
    }
    bool initWithCoder(KeyedUnarchiver& coder) override
    {
        // With neither key stored both flags read as false: nothing is raised and the method
        // answers false, which is the refusal. A stored "raise" of true gets the exception
        // instead.
        if (coder.decodeBool("raise")) Exception::raise(InvalidArgumentException, "bad state");
        return coder.decodeBool("accept");
    }
};

// Registered, but not an NSCoding class.
class TestPlain : public Object {
    QUOR_OBJECT(TestPlain, Object)
};

// Holds registered names, not C++ names. TestArchiveRefusing and TestArchivePlain are left out, so
// the cases that need them pass their own list. The standard containers, dates and geometry need
// no entry here.
const KeyedUnarchiver::ClassNames kTestClasses = { "TestArchivePair", "TestArchiveLeaf" };

// Builds a class description as it stands in "$objects". It serves both as the expected value when
// a written archive is inspected and as a building block for archives made by hand. The list holds
// just the name and NSObject, so "NSMutableDictionary" appears without NSDictionary and must be
// recognized by its own name.
Value cls(const std::string& name)
{
    return Value::dict({ { "$classname", name }, { "$classes", Value::array({ name, "NSObject" }) } });
}

// Wraps entries in a valid outer dictionary. The caller supplies "$null" as entry 0 because UID 0
// stands for null; the default top then makes entry 1 the root.
Value archiveOf(Array objects, Value top = Value::dict({ { "root", Uid { 1 } } }))
{
    return Value::dict({ { "$archiver", "NSKeyedArchiver" }, { "$version", 100000 }, { "$top", std::move(top) },
        { "$objects", Value(std::move(objects)) } });
}

Ref<TestLeaf> makeLeaf()
{
    auto leaf = make<TestLeaf>();
    leaf->name = "leaf";
    leaf->weight = -7;
    leaf->ratio = 0.1;
    leaf->flag = true;
    // The length is given because the text holds a zero byte: without it the view would end before
    // the first byte and the data would be empty.
    leaf->bytes = Data(std::string_view("\x00\x01\xff", 3));
    // A negative, a fraction and a very large number. The rect is stored as text, so they show
    // that the text form loses nothing on the way back.
    leaf->frame = Rect(1, 2.5, -3, 1e300);
    return leaf;
}

} // namespace

// The name given here becomes "$classname" in archives. Adopting the Coding protocol is a separate
// step from inheriting the C++ class: TestSubLeaf gets it through its superclass, and TestPlain
// goes without so that archiving it is refused.
QUOR_DEFINE_CLASS(TestLeaf, "TestArchiveLeaf", [](Class& c) { c.adopt(Coding::protocol()); })
QUOR_DEFINE_CLASS(TestSubLeaf, "TestArchiveSubLeaf")
QUOR_DEFINE_CLASS(TestPair, "TestArchivePair", [](Class& c) { c.adopt(Coding::protocol()); })
QUOR_DEFINE_CLASS(TestRefusing, "TestArchiveRefusing", [](Class& c) { c.adopt(Coding::protocol()); })
QUOR_DEFINE_CLASS(TestPlain, "TestArchivePlain")

// MARK: Round trip and layout

TEST(KeyedArchive, RoundTripsValuesGeometryAndSharedObjects)
{
    auto leaf = makeLeaf();
    auto pair = make<TestPair>();
    pair->first = leaf;
    pair->second = leaf;
    // The null in the middle must keep its place, and "shared" also occurs elsewhere in the root,
    // so one string entry can serve several references.
    pair->extra = Value::array({ "shared", Value(), 3 });

    Value plain = Value::dict({
        { "text", "shared" },
        { "empty", "" },
        { "int", int64_t(-1) << 40 },
        { "big", 18446744073709551615ull },
        { "real", 2.5 },
        { "yes", true },
        { "data", Data(std::string_view("abc")) },
        { "date", Date { 123456.75 } },
        { "list", Value::array({ 1, "shared", Value(), Value::array({}), Value::dict({}) }) },
        { "$dollar", Value::dict({ { "$class", "not a reference" } }) },
        { "point", Point { -1.5, 2 } },
        { "size", plat::Size { 3, 0.1 } },
        { "rect", Rect(1, 2, 3, 4) },
        { "range", plat::Range { 5, 18446744073709551615ull } },
        { "transform", AffineTransform { 1, 0.5, -0.5, 1, 10, 20 } },
    });
    // The pair is added to a copy, which keeps plain free of objects. The decoded pair is a new
    // object, so it is taken out again below and checked field by field, and the remainder can be
    // compared with plain as a whole. In plain, "big" is 2^64 - 1, beyond any signed 64-bit
    // integer, and the inner "$class" is ordinary user data that must not be taken for a class
    // reference.
    Value root = plain;
    root.mutableDictionary().set("pair", pair);

    Error error;
    Data archive = KeyedArchiver::archivedData(root, &error);
    ASSERT_FALSE(archive.empty()) << error.description();
    // The first eight bytes of a binary property list, which shows that archivedData writes the
    // binary form and not XML.
    EXPECT_EQ(archive.view().substr(0, 8), "bplist00");

    Value decoded = KeyedUnarchiver::unarchivedValue(archive, kTestClasses, &error);
    ASSERT_TRUE(decoded.isDictionary()) << error.description();
    auto* back = decoded["pair"].asObject<TestPair>();
    ASSERT_TRUE(back);
    Value rest = decoded;
    rest.mutableDictionary().remove("pair");
    EXPECT_EQ(rest, plain);

    ASSERT_TRUE(back->first);
    EXPECT_EQ(back->first.get(), back->second.get()); // one object, referred to twice
    // Decoding must make a new leaf, otherwise the field checks below would compare the original
    // with itself.
    EXPECT_NE(back->first.get(), leaf.get());
    EXPECT_EQ(back->first->name, "leaf");
    EXPECT_EQ(back->first->weight, -7);
    EXPECT_EQ(back->first->ratio, 0.1);
    EXPECT_TRUE(back->first->flag);
    EXPECT_EQ(back->first->bytes, leaf->bytes);
    EXPECT_EQ(back->first->frame, leaf->frame);
    EXPECT_EQ(back->extra, pair->extra);
    // A reference that was null when archived comes back null, not as an empty object.
    EXPECT_FALSE(back->other);
}

TEST(KeyedArchive, WritesTheStandardLayout)
{
    auto leaf = makeLeaf();
    auto pair = make<TestPair>();
    pair->first = leaf;
    pair->second = leaf;
    // The position of each element matters, since the checks below pick them by index: 0 is the
    // pair, 1 and 2 the equal strings, 3 the rect, 4 the range, 5 the date and 6 the dictionary.
    Value root = Value::array(
        { pair, "same", "same", Rect(1, 2, 3.5, 4), plat::Range { 2, 3 }, Date { 10.5 }, Value::dict({ { "k", 1 } }) });
    Value archive = KeyedArchiver::archivedPropertyList(root);
    ASSERT_TRUE(archive.isDictionary());
    EXPECT_EQ(archive["$archiver"], Value("NSKeyedArchiver"));
    EXPECT_EQ(archive["$version"], Value(100000));
    // The root is entry 1, as entry 0 is taken by "$null".
    EXPECT_EQ(archive["$top"], Value::dict({ { "root", Uid { 1 } } }));
    const Value& objects = archive["$objects"];
    EXPECT_EQ(objects[0], Value("$null"));

    // The root array comes first; each of its elements is a reference.
    const Value& top = objects[1];
    const Array& refs = top["NS.objects"].asArray();
    // Stops the test here if the count is off, because refs[0] to refs[6] are read without a
    // further check.
    ASSERT_EQ(refs.size(), 7u);
    // Follows one reference: the UID's value is the index into "$objects". classOf does the same
    // for the reference under an entry's "$class", so it yields the class description.
    auto at = [&](const Value& ref) -> const Value& { return objects[size_t(ref.asUid().value)]; };
    auto classOf = [&](const Value& entry) -> const Value& { return at(entry["$class"]); };
    EXPECT_EQ(classOf(top), cls("NSArray"));
    EXPECT_EQ(refs[1], refs[2]); // equal strings shared
    EXPECT_EQ(at(refs[1]), Value("same"));

    const Value& pairEntry = at(refs[0]);
    EXPECT_EQ(classOf(pairEntry), cls("TestArchivePair"));
    EXPECT_EQ(pairEntry["first"], pairEntry["second"]);
    // Null is a reference to entry 0 and not a missing key.
    EXPECT_EQ(pairEntry["other"], Value(Uid { 0 }));
    const Value& leafEntry = at(pairEntry["first"]);
    EXPECT_EQ(classOf(leafEntry), cls("TestArchiveLeaf"));
    EXPECT_EQ(leafEntry["weight"], Value(-7)); // inline scalars
    EXPECT_EQ(leafEntry["flag"], Value(true));
    EXPECT_TRUE(leafEntry["bytes"].isData());
    // A leading "$" is doubled, so a user's key cannot collide with the format's own, such as
    // "$class". The rect itself sits in another entry, hence the UID.
    EXPECT_TRUE(leafEntry["$$frame"].kind() == Value::Kind::Uid); // "$" keys escaped

    const Value& rect = at(refs[3]);
    EXPECT_EQ(classOf(rect), cls("NSValue"));
    // The number tells which kind of geometry is boxed and so which key holds it: 3 goes with
    // "NS.rectval", 4 below with the two range keys.
    EXPECT_EQ(rect["NS.special"], Value(3));
    // Whole numbers are written without a fraction, so 1 is "1" and not "1.0", while 3.5 keeps its
    // digits.
    EXPECT_EQ(rect["NS.rectval"], Value("{{1, 2}, {3.5, 4}}"));
    const Value& range = at(refs[4]);
    EXPECT_EQ(range["NS.special"], Value(4));
    EXPECT_EQ(range["NS.rangeval.location"], Value(2));
    EXPECT_EQ(range["NS.rangeval.length"], Value(3));
    EXPECT_EQ(rect["$class"], range["$class"]); // one class description per class
    EXPECT_EQ(at(refs[5])["NS.time"], Value(10.5));
    EXPECT_EQ(classOf(at(refs[5])), cls("NSDate"));
    const Value& dict = at(refs[6]);
    EXPECT_EQ(classOf(dict), cls("NSDictionary"));
    // "NS.keys" and "NS.objects" run in parallel: the reference at index 0 of one belongs to the
    // reference at index 0 of the other. Unlike the scalars inside a leaf, the number 1 here is an
    // entry of its own.
    EXPECT_EQ(at(dict["NS.keys"][0]), Value("k"));
    EXPECT_EQ(at(dict["NS.objects"][0]), Value(1));
}

TEST(KeyedArchive, AllowedClassAdmitsItsRegisteredSubclasses)
{
    auto sub = make<TestSubLeaf>();
    sub->name = "sub";
    Value archive = KeyedArchiver::archivedPropertyList(sub);
    Error error;
    // The list names the superclass alone, and the result must still be a TestSubLeaf and not be
    // cut down to the class that was named.
    Value back = KeyedUnarchiver::unarchivedValueFromPropertyList(archive, { "TestArchiveLeaf" }, &error);
    ASSERT_TRUE(back.asObject<TestSubLeaf>()) << error.description();
    EXPECT_EQ(back.asObject<TestSubLeaf>()->name, "sub");
}

// UIDs below are positions in the list. The root dictionary is entry 1 and pairs key 3 with value
// 7, 4 with 9, 5 with 10 and 6 with 11. So "nothing" leads to entry 10, whose class is entry 13,
// NSNull, and reads as null. Inserting an entry shifts every later position and the references
// have to follow.
TEST(KeyedArchive, ReadsThePlatformsOtherStandardForms)
{
    // What archives from elsewhere hold: mutable strings and data as objects, NSNull, dates
    // stored as plain dates, mutable collections.
    Value archive = archiveOf({
        "$null",
        Value::dict({ { "NS.keys", Value::array({ Uid { 3 }, Uid { 4 }, Uid { 5 }, Uid { 6 } }) },
            { "NS.objects", Value::array({ Uid { 7 }, Uid { 9 }, Uid { 10 }, Uid { 11 } }) },
            { "$class", Uid { 2 } } }),
        cls("NSMutableDictionary"),
        "text",
        "bytes",
        "nothing",
        "when",
        Value::dict({ { "NS.string", "mutable" }, { "$class", Uid { 8 } } }),
        cls("NSMutableString"),
        Value::dict({ { "NS.data", Data(std::string_view("xy")) }, { "$class", Uid { 12 } } }),
        Value::dict({ { "$class", Uid { 13 } } }),
        Date { 5 },
        cls("NSMutableData"),
        cls("NSNull"),
    });
    Error error;
    // The empty allow list is deliberate: these standard classes must be readable without being
    // named.
    Value back = KeyedUnarchiver::unarchivedValueFromPropertyList(archive, {}, &error);
    EXPECT_EQ(back,
        Value::dict({ { "text", "mutable" }, { "bytes", Data(std::string_view("xy")) }, { "nothing", Value() },
            { "when", Date { 5 } } }))
        << error.description();
}

// Archives converted to XML carry each UID as { "CF$UID" = n; }.
static Value withUidDictionaries(const Value& v)
{
    // The recursion ends here for references. Strings, numbers, dates and data fall through to the
    // end and come back unchanged.
    if (v.kind() == Value::Kind::Uid)
        return Value::dict({ { "CF$UID", Value(static_cast<unsigned long long>(v.asUid().value)) } });
    Value out = v;
    if (v.isArray())
        for (Value& item : out.mutableArray()) item = withUidDictionaries(item);
    // The loop runs over v while the changes go into the copy, so setting a key cannot disturb the
    // iteration.
    if (v.isDictionary())
        for (const auto& [key, item] : v.asDictionary()) out.mutableDictionary().set(key, withUidDictionaries(item));
    return out;
}

TEST(KeyedArchive, ReadsTheXMLFormWithItsUidDictionaries)
{
    auto pair = make<TestPair>();
    pair->first = makeLeaf();
    pair->second = pair->first;
    Value root
        = Value::dict({ { "pair", pair }, { "list", Value::array({ "a", Date { 1 }, Data(std::string_view("d")) }) } });
    Error error;
    // The property list is taken as a value, not as encoded data, because the UIDs have to be
    // replaced before the XML is written.
    Data xml = PropertyList::writeXML(withUidDictionaries(KeyedArchiver::archivedPropertyList(root)), &error);
    ASSERT_FALSE(xml.empty()) << error.description();

    // The same call reads binary archives elsewhere, so the format is recognized from the bytes
    // and the UID dictionaries are turned back into references without the caller asking for it.
    Value back = KeyedUnarchiver::unarchivedValue(xml, kTestClasses, &error);
    ASSERT_TRUE(back.isDictionary()) << error.description();
    EXPECT_EQ(back["list"], root["list"]);
    auto* decoded = back["pair"].asObject<TestPair>();
    ASSERT_TRUE(decoded && decoded->first);
    // Sharing must survive the XML form as well: both references carry the same number and so lead
    // to one decoded leaf.
    EXPECT_EQ(decoded->first.get(), decoded->second.get());
    EXPECT_EQ(decoded->first->bytes, pair->first->bytes);
}

TEST(KeyedArchive, NullRootIsNotAFailure)
{
    Value archive = KeyedArchiver::archivedPropertyList(Value());
    EXPECT_EQ(archive["$top"]["root"], Value(Uid { 0 }));
    Error error;
    EXPECT_TRUE(KeyedUnarchiver::unarchivedValueFromPropertyList(archive, {}, &error).isNull());
    // A failure also answers null, so the error code is what tells a null root from an archive
    // that could not be read.
    EXPECT_EQ(error.code, 0);
}

TEST(KeyedArchive, TopLevelKeysAndInlineScalars)
{
    // Used directly, without a root object, the archiver puts each key into "$top" itself. The
    // same inline and escaping rules apply there as inside an object's entry.
    KeyedArchiver archiver;
    archiver.encodeInt64(INT64_MIN, "min");
    archiver.encodeFloat(0.25f, "quarter");
    archiver.encodeBool(true, "$flag");
    archiver.encodeValue("text", "text");
    archiver.encodeBytes("ab", 2, "raw");
    Value archive = archiver.propertyList();
    EXPECT_EQ(archive["$top"]["$$flag"], Value(true));

    KeyedUnarchiver unarchiver(archive);
    // Callers use the unescaped key on both sides: it is stored as "$$flag" but asked for as
    // "$flag".
    EXPECT_TRUE(unarchiver.containsValueForKey("$flag"));
    EXPECT_FALSE(unarchiver.containsValueForKey("missing"));
    EXPECT_EQ(unarchiver.decodeInt64("min"), INT64_MIN);
    EXPECT_EQ(unarchiver.decodeFloat("quarter"), 0.25f);
    EXPECT_TRUE(unarchiver.decodeBool("$flag"));
    EXPECT_EQ(unarchiver.decodeValue("text"), Value("text"));
    EXPECT_EQ(unarchiver.decodeBytes("raw"), Data(std::string_view("ab")));
    // A missing key answers zero without counting as a failure, which the next line confirms. A
    // caller who must tell a missing key from a stored zero has to ask containsValueForKey.
    EXPECT_EQ(unarchiver.decodeInt32("missing"), 0);
    EXPECT_FALSE(unarchiver.failed());

    // The first failure stays; after it every decode answers nothing.
    EXPECT_EQ(unarchiver.decodeInt32("min"), 0);
    // Decoding "min" as 32 bits has already failed, since INT64_MIN does not fit. This second
    // reason must not replace the first, so the final check still finds "32-bit" in the error.
    unarchiver.failWithError("a later reason");
    // The stored flag is true, so false here shows that decoding has stopped and not that the
    // value was false.
    EXPECT_FALSE(unarchiver.decodeBool("$flag"));
    EXPECT_TRUE(unarchiver.decodeValue("text").isNull());
    ASSERT_TRUE(unarchiver.error());
    EXPECT_NE(unarchiver.error()->description().find("32-bit"), std::string::npos);

    // The archiver also remembers a failure: both ways of getting its result then answer nothing,
    // although valid values had been encoded before.
    archiver.failWithError("the state is not ready");
    Error error;
    EXPECT_TRUE(archiver.propertyList(&error).isNull());
    EXPECT_TRUE(archiver.encodedData().empty());
    EXPECT_NE(error.description().find("not ready"), std::string::npos);
}

// MARK: Failures

TEST(KeyedArchive, GraphsThatCannotBeArchivedFailWithAnError)
{
    auto cyclic = make<TestPair>();
    // The shortest cycle, an object that refers to itself. The next pair needs two steps to come
    // back, which a comparison with the direct parent alone would miss.
    cyclic->other = cyclic;
    auto indirect = make<TestPair>();
    auto back = make<TestPair>();
    indirect->other = back;
    back->other = indirect;
    auto raising = make<TestRefusing>();
    raising->raise = true;
    Value deep;
    // Each round wraps the previous value in one more array, giving 300 levels, more than the
    // archiver accepts. There is no cycle here, so it is the depth limit that has to stop it.
    for (int i = 0; i < 300; ++i) deep = Value::array({ deep });

    struct Case {
        const char* name;
        Value root;
        const char* says;
    } cases[] = {
        { "object without NSCoding", make<TestPlain>(), "does not adopt NSCoding" },
        { "object containing itself", cyclic, "contains itself" },
        { "cycle through another object", indirect, "contains itself" },
        { "archive reference as a value", Uid { 3 }, "UID" },
        { "encodeWithCoder raising", raising, "cannot write this one" },
        { "too deep", deep, "nest more than" },
    };
    for (const Case& c : cases) {
        // A fresh Error for each case keeps one case's text from satisfying the next.
        Error error;
        EXPECT_TRUE(KeyedArchiver::archivedPropertyList(c.root, &error).isNull()) << c.name;
        EXPECT_EQ(error.domain, CocoaErrorDomain) << c.name;
        EXPECT_EQ(error.code, KeyedArchiveEncodeError) << c.name;
        EXPECT_NE(error.description().find(c.says), std::string::npos) << c.name << ": " << error.description();
    }
    // The cycles are broken by hand so that the objects can go.
    cyclic->other.reset();
    back->other.reset();
}

TEST(KeyedArchive, HostileArchivesFailWithAnErrorThatSaysWhy)
{
    Value leafClass = cls("TestArchiveLeaf");
    Value arrayClass = cls("NSArray");
    // Builds an array entry from its element references and the position of its class description.
    auto array = [](Array refs, uint64_t classUid) {
        return Value::dict({ { "NS.objects", Value(std::move(refs)) }, { "$class", Uid { classUid } } });
    };
    // An array of arrays, each holding the next: deeper than the unarchiver goes.
    Array deep { "$null" };
    // Entry i holds a reference to entry i + 1, so entry 1000 leads to the empty array pushed
    // next, at 1001, and the class description lands at 1002. That is why 1002 is used as the
    // class before it exists. All references are valid, so only the depth can make this fail.
    for (uint64_t i = 1; i <= 1000; ++i) deep.push_back(array({ Uid { i + 1 } }, 1002));
    deep.push_back(array({}, 1002));
    deep.push_back(arrayClass);
    Value pairClass = cls("TestArchivePair");

    // The cases go roughly from the outside in: the outer dictionary, references, class
    // descriptions, cycles, the contents of standard classes, and finally what the test classes
    // decode. Each archive is sound up to the point it tests, so that an earlier check does not
    // answer first.
    struct Case {
        const char* name;
        // References count from "$null" at 0. In the cycle through two arrays, entry 1 holds 2,
        // entry 2 holds 1, and both name entry 3 as their class.
        Value archive;
        // Names the classes a case needs in order to reach its own failure. "NoSuchArchiveClass"
        // is allowed on purpose, so that the lookup of the registered class fails and not the
        // allow list.
        KeyedUnarchiver::ClassNames allowed;
        // A phrase the error must contain. It separates similar failures: a weight of 2^40 fits 64
        // bits but not 32 and is reported as out of the 32-bit range, while 1e300 already fails
        // the 64-bit range. The bytes c3 28 are not UTF-8 because c3 needs a continuation byte
        // after it and 28 is none.
        const char* says;
    } cases[] = {
        { "not a dictionary", Value::array({}), {}, "not a dictionary" },
        { "other archiver", Value::dict({ { "$archiver", "NSArchiver" } }), {}, "not by 'NSKeyedArchiver'" },
        { "no version", Value::dict({ { "$archiver", "NSKeyedArchiver" }, { "$objects", Value::array({}) } }), {},
            "$version" },
        { "$objects not an array",
            Value::dict({ { "$archiver", "NSKeyedArchiver" }, { "$version", 100000 }, { "$objects", "x" },
                { "$top", Value::dict({ { "root", Uid { 1 } } }) } }),
            {}, "\"$objects\" is a string" },
        { "$top not a dictionary",
            Value::dict({ { "$archiver", "NSKeyedArchiver" }, { "$version", 100000 },
                { "$objects", Value::array({ "$null" }) }, { "$top", Value::array({}) } }),
            {}, "\"$top\" is an array" },
        { "no root", archiveOf({ "$null" }, Value::dict({})), {}, "no root" },
        { "root out of range", archiveOf({ "$null" }), {}, "reference 1 under 'root' is out of range" },
        { "huge reference", archiveOf({ "$null" }, Value::dict({ { "root", Uid { UINT64_MAX } } })), {},
            "out of range" },
        { "root of a wrong kind", archiveOf({ "$null" }, Value::dict({ { "root", "text" } })), {},
            "not an object reference" },
        { "entry that is an array", archiveOf({ "$null", Value::array({}) }), {}, "object 1 is an array" },
        { "entry without $class", archiveOf({ "$null", Value::dict({ { "NS.objects", Value::array({}) } }) }), {},
            "object 1 has no \"$class\"" },
        { "$class not a reference", archiveOf({ "$null", Value::dict({ { "$class", "NSArray" } }) }), {},
            "not a reference" },
        { "$class out of range", archiveOf({ "$null", Value::dict({ { "$class", Uid { 9 } } }) }), {},
            "not a class description" },
        { "$class on a string", archiveOf({ "$null", Value::dict({ { "$class", Uid { 2 } } }), "NSArray" }), {},
            "not a dictionary" },
        { "$class on itself", archiveOf({ "$null", Value::dict({ { "$class", Uid { 1 } } }) }), {},
            "no \"$classname\"" },
        { "$classes not strings",
            archiveOf({ "$null", Value::dict({ { "$class", Uid { 2 } } }),
                Value::dict({ { "$classname", "NSArray" }, { "$classes", Value::array({ 1 }) } }) }),
            {}, "$classes" },
        { "disallowed class", archiveOf({ "$null", Value::dict({ { "$class", Uid { 2 } } }), leafClass }), {},
            "'TestArchiveLeaf': the class is not among the classes allowed" },
        { "unregistered class",
            archiveOf({ "$null", Value::dict({ { "$class", Uid { 2 } } }), cls("NoSuchArchiveClass") }),
            { "NoSuchArchiveClass" }, "no class of that name is registered" },
        { "class without NSCoding",
            archiveOf({ "$null", Value::dict({ { "$class", Uid { 2 } } }), cls("TestArchivePlain") }),
            { "TestArchivePlain" }, "does not adopt NSCoding" },
        { "array holding itself", archiveOf({ "$null", array({ Uid { 1 } }, 2), arrayClass }), {},
            "object 1 refers to itself" },
        { "cycle through two arrays",
            archiveOf({ "$null", array({ Uid { 2 } }, 3), array({ Uid { 1 } }, 3), arrayClass }), {},
            "refers to itself" },
        { "object holding itself",
            archiveOf({ "$null", Value::dict({ { "other", Uid { 1 } }, { "$class", Uid { 2 } } }), pairClass }),
            kTestClasses, "refers to itself" },
        { "element out of range", archiveOf({ "$null", array({ Uid { 7 } }, 2), arrayClass }), {}, "out of range" },
        { "NS.objects not an array",
            archiveOf({ "$null", Value::dict({ { "NS.objects", "x" }, { "$class", Uid { 2 } } }), arrayClass }), {},
            "\"NS.objects\" of NSArray object 1 is a string" },
        { "NS.objects holding a number", archiveOf({ "$null", array({ 5 }, 2), arrayClass }), {}, "holds an integer" },
        { "dictionary key not a string",
            archiveOf({ "$null",
                Value::dict({ { "NS.keys", Value::array({ Uid { 3 } }) }, { "NS.objects", Value::array({ Uid { 3 } }) },
                    { "$class", Uid { 2 } } }),
                cls("NSDictionary"), 5 }),
            {}, "key 0 of NSDictionary object 1 is an integer" },
        { "keys and values differ in count",
            archiveOf({ "$null",
                Value::dict({ { "NS.keys", Value::array({ Uid { 3 } }) }, { "NS.objects", Value::array({}) },
                    { "$class", Uid { 2 } } }),
                cls("NSDictionary"), "k" }),
            {}, "1 keys but 0 values" },
        { "date of text",
            archiveOf({ "$null", Value::dict({ { "NS.time", "yesterday" }, { "$class", Uid { 2 } } }), cls("NSDate") }),
            {}, "\"NS.time\"" },
        { "value of an unknown kind",
            archiveOf({ "$null", Value::dict({ { "NS.special", 99 }, { "$class", Uid { 2 } } }), cls("NSValue") }), {},
            "kind of value (99)" },
        { "rect of bad text",
            archiveOf({ "$null",
                Value::dict({ { "NS.special", 3 }, { "NS.rectval", "{{1, 2}, {3}}" }, { "$class", Uid { 2 } } }),
                cls("NSValue") }),
            {}, "\"NS.rectval\"" },
        { "negative range",
            archiveOf({ "$null",
                Value::dict({ { "NS.special", 4 }, { "NS.rangeval.location", -1 }, { "NS.rangeval.length", 1 },
                    { "$class", Uid { 2 } } }),
                cls("NSValue") }),
            {}, "NS.rangeval" },
        { "string of bad bytes",
            archiveOf(
                { "$null", Value::dict({ { "NS.bytes", Data(std::string_view("\xc3\x28")) }, { "$class", Uid { 2 } } }),
                    cls("NSMutableString") }),
            {}, "not UTF-8" },
        { "number as an object",
            archiveOf({ "$null", Value::dict({ { "NS.intval", 1 }, { "$class", Uid { 2 } } }), cls("NSNumber") }), {},
            "not stored in the form of its class" },
        { "too deep", archiveOf(deep), {}, "nest more than" },
        { "scalar of the wrong kind",
            archiveOf({ "$null", Value::dict({ { "weight", "heavy" }, { "$class", Uid { 2 } } }), leafClass }),
            kTestClasses, "key 'weight' is a string, not an integer" },
        { "scalar out of range",
            archiveOf({ "$null", Value::dict({ { "weight", int64_t(1) << 40 }, { "$class", Uid { 2 } } }), leafClass }),
            kTestClasses, "out of the range of a 32-bit integer" },
        { "real out of range",
            archiveOf({ "$null", Value::dict({ { "weight", 1e300 }, { "$class", Uid { 2 } } }), leafClass }),
            kTestClasses, "out of the range of a 64-bit integer" },
        { "object of the wrong class",
            archiveOf({ "$null", Value::dict({ { "first", Uid { 3 } }, { "$class", Uid { 2 } } }), pairClass,
                Value::dict({ { "$class", Uid { 2 } } }) }),
            kTestClasses, "is of class 'TestArchivePair', not 'TestArchiveLeaf'" },
        { "plain value where an object belongs",
            archiveOf({ "$null", Value::dict({ { "other", Uid { 3 } }, { "$class", Uid { 2 } } }), pairClass, "text" }),
            kTestClasses, "not an object" },
        { "object refusing its state",
            archiveOf({ "$null", Value::dict({ { "$class", Uid { 2 } } }), cls("TestArchiveRefusing") }),
            { "TestArchiveRefusing" }, "could not be made from its archived state" },
        { "object raising",
            archiveOf(
                { "$null", Value::dict({ { "raise", true }, { "$class", Uid { 2 } } }), cls("TestArchiveRefusing") }),
            { "TestArchiveRefusing" }, "NSInvalidArgumentException: bad state" },
    };
    for (const Case& c : cases) {
        Error error;
        // Nothing of a partly decoded graph may come out: even when the fault lies deep inside,
        // the whole result is null.
        Value result = KeyedUnarchiver::unarchivedValueFromPropertyList(c.archive, c.allowed, &error);
        EXPECT_TRUE(result.isNull()) << c.name;
        EXPECT_EQ(error.domain, CocoaErrorDomain) << c.name;
        EXPECT_EQ(error.code, KeyedArchiveDecodeError) << c.name;
        EXPECT_NE(error.description().find(c.says), std::string::npos) << c.name << ": " << error.description();
    }
}

TEST(KeyedArchive, GeometryTextsHoldFiniteNumbersWithOneSign)
{
    // A boxed value of kind `special` whose text under `key` is `text`.
    auto boxed = [](int special, const char* key, const char* text) {
        // The boxed value is the root at entry 1 and its class description follows at 2, which is
        // the UID given as "$class".
        return archiveOf({ "$null", Value::dict({ { "NS.special", special }, { key, text }, { "$class", Uid { 2 } } }),
            cls("NSValue") });
    };
    // Accepted spellings: one leading sign, either case of exponent letter, blanks around the
    // numbers and no digit before the point. "-0" matches the expected 0 because negative and
    // positive zero compare equal.
    struct Good {
        int special;
        const char* key;
        const char* text;
        Value value;
    } good[] = {
        { 1, "NS.pointval", "{+1.5, -2e3}", Point { 1.5, -2000 } },
        { 2, "NS.sizeval", " { .5 , 1E-3 } ", Size { 0.5, 0.001 } },
        { 3, "NS.rectval", "{{-0, 1}, {2, +3}}", Rect(0, 1, 2, 3) },
        { 12, "NS.transformval", "{1, 0, 0, 1, -5.25, 7}", AffineTransform { 1, 0, 0, 1, -5.25, 7 } },
    };
    for (const Good& g : good) {
        Error error;
        EXPECT_EQ(
            KeyedUnarchiver::unarchivedValueFromPropertyList(boxed(g.special, g.key, g.text), {}, &error), g.value)
            << g.text << ": " << error.description();
    }
    // The names of non-finite numbers are here because the C library's number parsing would accept
    // them. "1e999" looks like a plain number but is too large for a double, and the doubled signs
    // guard against a sign being skipped before a parser that takes one itself.
    struct Bad {
        int special;
        const char* key;
        const char* text;
    } bad[] = {
        { 1, "NS.pointval", "{nan, inf}" },
        { 1, "NS.pointval", "{1, -inf}" },
        { 1, "NS.pointval", "{+nan, 1}" },
        { 2, "NS.sizeval", "{+-1, 2}" },
        { 2, "NS.sizeval", "{1, -+2}" },
        { 2, "NS.sizeval", "{--1, 2}" },
        { 2, "NS.sizeval", "{+, 2}" },
        { 2, "NS.sizeval", "{1e999, 2}" },
        { 3, "NS.rectval", "{{0, 0}, {infinity, 1}}" },
        { 12, "NS.transformval", "{1, 0, 0, 1, 0, NAN}" },
    };
    for (const Bad& b : bad) {
        Error error;
        EXPECT_TRUE(
            KeyedUnarchiver::unarchivedValueFromPropertyList(boxed(b.special, b.key, b.text), {}, &error).isNull())
            << b.text;
        EXPECT_EQ(error.code, KeyedArchiveDecodeError) << b.text;
        // The message has to name the key, so that a reader of the error can find the text at
        // fault.
        EXPECT_NE(error.description().find(b.key), std::string::npos) << b.text << ": " << error.description();
    }

    // What would not read back is not written either.
    for (Value geometry : { Value(Point { NAN, 0 }), Value(Size { 1, INFINITY }), Value(Rect(0, -INFINITY, 1, 1)),
             Value(AffineTransform { 1, 0, 0, 1, NAN, 0 }) }) {
        // Each value has a single coordinate that is not finite, in varying positions, so every
        // one of them has to be looked at and not just the first.
        Error error;
        EXPECT_TRUE(KeyedArchiver::archivedPropertyList(geometry, &error).isNull()) << geometry.kindName();
        EXPECT_EQ(error.code, KeyedArchiveEncodeError) << geometry.kindName();
        EXPECT_NE(error.description().find("not finite"), std::string::npos) << error.description();
    }
}

TEST(KeyedArchive, SharedEntriesAreDecodedOnce)
{
    // Each array holds the next one twice: 2^60 elements if expanded, one decoding per entry here.
    Array objects { "$null" };
    // With 60 levels the arrays are entries 1 to 60, "bottom" is 61 and the class description 62,
    // hence levels + 2. The last array, entry 60, refers twice to 61.
    const uint64_t levels = 60, classUid = levels + 2;
    for (uint64_t i = 1; i <= levels; ++i)
        objects.push_back(Value::dict(
            { { "NS.objects", Value::array({ Uid { i + 1 }, Uid { i + 1 } }) }, { "$class", Uid { classUid } } }));
    objects.push_back("bottom");
    objects.push_back(cls("NSArray"));
    Error error;
    Value back = KeyedUnarchiver::unarchivedValueFromPropertyList(archiveOf(objects), {}, &error);
    ASSERT_TRUE(back.isArray()) << error.description();
    const Value* v = &back;
    // Follows the first element at each level, 60 steps in all. Comparing or printing the whole
    // value could visit each path separately and would not finish.
    for (uint64_t i = 0; i < levels; ++i) v = &(*v)[0];
    EXPECT_EQ(*v, Value("bottom"));
}

// MARK: The sequential archive

TEST(SequentialArchive, RoundTripsAndIsNotTakenForAKeyedArchive)
{
    auto leaf = makeLeaf();
    Value root = Value::dict(
        { { "leaf", leaf }, { "again", leaf }, { "size", plat::Size { 1, 2 } }, { "when", Date { -1 } } });
    Error error;
    Data sequential = Archiver::archivedData(root, &error);
    ASSERT_FALSE(sequential.empty()) << error.description();

    Value back = Unarchiver::unarchivedValue(sequential, { "TestArchiveLeaf" }, &error);
    ASSERT_TRUE(back.isDictionary()) << error.description();
    // The leaf was stored under two keys, and the sequential form must also bring it back as one
    // object.
    EXPECT_EQ(back["leaf"].asObject<TestLeaf>(), back["again"].asObject<TestLeaf>());
    EXPECT_EQ(back["leaf"].asObject<TestLeaf>()->frame, leaf->frame);
    EXPECT_EQ(back["size"], root["size"]);
    EXPECT_EQ(back["when"], root["when"]);

    // The same safety rules, and each reader refuses the other's archives.
    error = {};
    // The same bytes were read above with the leaf's class allowed, so the empty list is the sole
    // reason for this refusal.
    EXPECT_TRUE(Unarchiver::unarchivedValue(sequential, {}, &error).isNull());
    EXPECT_NE(error.description().find("not among the classes allowed"), std::string::npos);
    error = {};
    EXPECT_TRUE(KeyedUnarchiver::unarchivedValue(sequential, { "TestArchiveLeaf" }, &error).isNull());
    // The keyed reader gets as far as the archiver's name and reports it, which tells the user
    // which reader the data belongs to.
    EXPECT_NE(error.description().find("written by 'NSArchiver'"), std::string::npos);
    error = {};
    EXPECT_TRUE(Unarchiver::unarchivedValue(KeyedArchiver::archivedData(1), {}, &error).isNull());
    EXPECT_EQ(error.code, KeyedArchiveDecodeError);
}

TEST(KeyedArchive, BytesThatAreNoPropertyListFail)
{
    Error error;
    // The header is right but two bytes follow where a binary property list needs a full trailer,
    // so recognizing the format by its first bytes is not enough.
    EXPECT_TRUE(KeyedUnarchiver::unarchivedValue(Data(std::string_view("bplist00\xff\xff")), {}, &error).isNull());
    EXPECT_EQ(error.domain, CocoaErrorDomain);
    EXPECT_EQ(error.code, KeyedArchiveDecodeError);
    EXPECT_NE(error.description().find("not a property list"), std::string::npos) << error.description();
}

// MARK: Interoperation with Python's plistlib

namespace {

class PlistlibInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Making a UID is part of the probe because a plistlib can be present without that type.
        // Skipping in SetUp keeps the test body from running, so a machine without a suitable
        // Python reports a skip and not a failure.
        if (!testsupport::runPython({ "-c", "import plistlib; plistlib.UID(1)" }))
            GTEST_SKIP() << "no Python with plistlib";
        ASSERT_FALSE(dir_.path.empty());
    }

    std::string pathOf(const std::string& name) const { return (dir_.path / name).string(); }

    // Runs `script` with the file path as its argument; answers its standard output, or nothing
    // when it failed.
    std::optional<std::string> runScript(const std::string& script, const std::string& file)
    {
        std::string scriptPath = pathOf("script.py");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Python opens the script. A named stream would still be open during the run,
        // perhaps with text unwritten.
        std::ofstream(scriptPath) << script;
        return testsupport::runPython({ scriptPath, file });
    }

    // A new fixture object is made for each test, so the script and archive files of one test do
    // not meet those of another.
    testsupport::TemporaryFolder dir_;
};

} // namespace

// The script numbers its objects by position, as archiveOf does. The root at 1 pairs key 3,
// "count", with value 7, which is 42, and key 5, "when", with the date at 12, whose class is 13.
// Here the mutable array lists its full chain of superclasses, and it must still read as a plain
// array.
TEST_F(PlistlibInterop, ReadsAnArchiveThatPlistlibWrote)
{
    const char* script = R"(
import plistlib, sys
from plistlib import UID
cls = lambda *names: {'$classname': names[0], '$classes': list(names)}
objects = [
    '$null',
    {'NS.keys': [UID(2), UID(3), UID(4), UID(5)], 'NS.objects': [UID(6), UID(7), UID(8), UID(12)], '$class': UID(14)},
    'name', 'count', 'items', 'when',
    'Quorvane', 42,
    {'NS.objects': [UID(9), UID(10), UID(11)], '$class': UID(15)},
    1, 'two', 3.5,
    {'NS.time': 700000000.5, '$class': UID(13)},
    cls('NSDate', 'NSObject'),
    cls('NSDictionary', 'NSObject'),
    cls('NSMutableArray', 'NSArray', 'NSObject'),
]
archive = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)}, '$objects': objects}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)
)";
    std::string path = pathOf("from-python.plist");
    ASSERT_TRUE(runScript(script, path)) << "the script that writes the archive failed";
    // Binary mode matters: a platform that translates line ends would otherwise alter the
    // archive's bytes.
    std::ifstream in(path, std::ios::binary);
    // The empty braces make a default iterator, which marks the end of the stream, so the whole
    // file is read.
    std::string bytes((std::istreambuf_iterator<char>(in)), {});

    Error error;
    Value root = KeyedUnarchiver::unarchivedValue(Data(std::string_view(bytes)), {}, &error);
    EXPECT_EQ(root,
        Value::dict({ { "name", "Quorvane" }, { "count", 42 }, { "items", Value::array({ 1, "two", 3.5 }) },
            { "when", Date { 700000000.5 } } }))
        << error.description();
}

// Reads our output with independent code, so a mistake that our archiver and unarchiver share
// cannot hide. The script is a raw literal, which leaves the backslashes in b'\x00\x01\xff' for
// Python to interpret.
TEST_F(PlistlibInterop, PlistlibReadsTheArchiveWeWrite)
{
    Value root = Value::dict({ { "name", "Quorvane" }, { "items", Value::array({ 1, "two", 3.5, "two" }) },
        { "when", Date { 700000000.5 } }, { "frame", Rect(1, 2, 3, 4) }, { "leaf", makeLeaf() } });
    Error error;
    Data archive = KeyedArchiver::archivedData(root, &error);
    ASSERT_FALSE(archive.empty()) << error.description();
    std::string path = pathOf("from-us.plist");
    // As with the script file, the temporary stream closes at the end of the statement and the
    // archive is complete before Python loads it. The size is passed because the data contains
    // zero bytes.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(archive.bytes()), archive.size());

    // Resolves the graph the way any reader of the layout does, and checks it.
    const char* script = R"(
import plistlib, sys
from plistlib import UID
a = plistlib.load(open(sys.argv[1], 'rb'))
assert a['$archiver'] == 'NSKeyedArchiver', a['$archiver']
assert a['$version'] == 100000
objects = a['$objects']
assert objects[0] == '$null'
assert a['$top'] == {'root': UID(1)}, a['$top']
def resolve(ref):
    assert isinstance(ref, UID), ref
    o = objects[ref.data]
    if not isinstance(o, dict):
        return o
    c = objects[o['$class'].data]
    name = c['$classname']
    assert c['$classes'][0] == name and c['$classes'][-1] == 'NSObject', c
    if name == 'NSDictionary':
        return {resolve(k): resolve(v) for k, v in zip(o['NS.keys'], o['NS.objects'])}
    if name == 'NSArray':
        return [resolve(v) for v in o['NS.objects']]
    if name == 'NSDate':
        return ('date', o['NS.time'])
    if name == 'NSValue':
        return ('value', o['NS.special'], o['NS.rectval'])
    return (name, resolve(o['name']), o['weight'], o['flag'], o['bytes'])
got = resolve(a['$top']['root'])
expected = {'name': 'Quorvane', 'items': [1, 'two', 3.5, 'two'], 'when': ('date', 700000000.5),
            'frame': ('value', 3, '{{1, 2}, {3, 4}}'),
            'leaf': ('TestArchiveLeaf', 'leaf', -7, True, b'\x00\x01\xff')}
print('ok' if got == expected else repr(got))
)";
    // On a mismatch the script prints what it resolved, so the test failure shows the actual
    // graph. A failed assert in the script yields no output at all, and the substitute text then
    // stands in for it. The line break comes from print.
    EXPECT_EQ(runScript(script, path).value_or("(the script failed)"), "ok\n");
}
