/*
 * Exercises the free functions that merge, compare, look up, sort, store and edit plat::Dictionary
 * and plat::Array values. Many cases turn on the difference between equal values and the same
 * object, so the helpers for notes and index paths make a new object at each call. Note goes to
 * the stored form and back, which depends on its class registration. The bundle test writes its
 * resource files into a temporary folder first, then reads them by name, and sets the main bundle
 * only around one lookup.
 */
#include "FolderFixture.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/collections/KXIndexPath.h"
#include "deckcore/util/collections/NSArray+EXArray.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/runtime/Exception.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using plat::Array;
using plat::Dictionary;
using plat::Ref;
using plat::Value;

namespace {

// A stored object with one key.
class Note : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(Note, plat::Object)
public:
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        // Must match the key registered for the class below, since the stored form is expected to
        // hold this name beside the class name.
        return { "text" };
    }
    std::string text;
};

} // namespace

// The registered name, not the C++ name, is what the stored form carries under "EXClassName"; the
// stored-form test spells it out and must change with it.
QUOR_DEFINE_CLASS(Note, "CollectionExtensionsTestNote", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<Note>(
        "text", [](const Note& n) { return n.text; }, [](Note& n, const std::string& v) { n.text = v; });
})

namespace {

Ref<Note> note(std::string text)
{
    auto n = plat::make<Note>();
    n->text = std::move(text);
    return n;
}

// Two calls with the same indexes give equal but distinct objects, which the identity checks rely
// on.
Value P(std::vector<uint32_t> indexes) { return Value(plat::make<KXIndexPath>(std::move(indexes))); }

// MARK: Dictionaries

TEST(DictionaryExtensions, DeepMergeAppendsArraysAndMergesDictionaries)
{
    // One key for each way of merging: "a" is a dictionary on both sides, "l" an array on both,
    // "t" changes type, and "s" exists only in the other dictionary.
    Dictionary receiver = Value::dict(
        { { "a", Value::dict({ { "x", 1 } }) }, { "l", Value::array({ 1 }) },
            { "t", "text" } }).asDictionary();
    Dictionary other = Value::dict({ { "a", Value::dict({ { "y", 2 } }) }, { "l", Value::array({ 2 }) }, { "s", 3 },
                                       { "t", Value::dict({ { "z", 4 } }) } })
                           .asDictionary();
    Dictionary before = receiver;
    Dictionary merged = extraDictionaryByAppendingDictionary(receiver, other);
    EXPECT_EQ(Value(merged),
        Value::dict({ { "a", Value::dict({ { "x", 1 }, { "y", 2 } }) }, { "l", Value::array({ 1, 2 }) }, { "s", 3 },
            { "t", Value::dict({ { "z", 4 } }) } })); // a dictionary over text replaces it
    EXPECT_EQ(Value(receiver), Value(before)); // the copying form leaves the receiver alone

    // An array over something that is not an array is copied; merging into itself doubles arrays.
    Dictionary d = Value::dict({ { "l", "not an array" } }).asDictionary();
    // This form writes into its first argument. The text under "l" is not kept as an element: the
    // result is [1], not the text followed by 1.
    extraAppendDictionary(d, Value::dict({ { "l", Value::array({ 1 }) } }).asDictionary());
    EXPECT_EQ(Value(d), Value::dict({ { "l", Value::array({ 1 }) } }));
    // Receiver and source are one object here, so [1] gains its own single element once and
    // becomes [1, 1]. The address check shows that the receiver itself is returned, not a copy.
    EXPECT_EQ(&extraAppendDictionary(d, d), &d);
    EXPECT_EQ(Value(d), Value::dict({ { "l", Value::array({ 1, 1 }) } }));
}

TEST(DictionaryExtensions, ContainmentIdentityAndDifferences)
{
    Dictionary d = Value::dict({ { "a", 1 }, { "b", "two" }, { "c", Value::array({ 3 }) } }).asDictionary();
    // The second dictionary may be a subset, and numbers compare by value, so 1.0 matches the
    // stored 1.
    EXPECT_TRUE(extraContainsDictionary(d, Value::dict({ { "a", 1.0 }, { "c", Value::array({ 3 }) } }).asDictionary()));
    EXPECT_FALSE(extraContainsDictionary(d, Value::dict({ { "a", 2 } }).asDictionary()));
    EXPECT_FALSE(extraContainsDictionary(d, Value::dict({ { "z", 1 } }).asDictionary()));
    // An empty dictionary does not count as contained, although no entry of it contradicts the
    // receiver.
    EXPECT_FALSE(extraContainsDictionary(d, Dictionary()));

    // With false, an absent key leaves a null at its place, so results line up with the keys asked
    // for; with true the result is shorter and positions no longer match.
    EXPECT_EQ(Value(extraObjectsForKeysOmitAbsent(d, { "b", "zz", "a" }, false)), Value::array({ "two", Value(), 1 }));
    EXPECT_EQ(Value(extraObjectsForKeysOmitAbsent(d, { "b", "zz", "a" }, true)), Value::array({ "two", 1 }));

    Value path = P({ 1 });
    Dictionary same = Value::dict({ { "p", path }, { "c", d["c"] } }).asDictionary();
    Dictionary sameAgain = same;
    EXPECT_TRUE(isQuorIdenticalToDictionary(same, sameAgain));
    // Only "p" is a new object here; "c" is again taken from d. The false result therefore comes
    // from the path, which is equal but not the same.
    Dictionary equalButDistinct = Value::dict({ { "p", P({ 1 }) }, { "c", d["c"] } }).asDictionary();
    EXPECT_FALSE(isQuorIdenticalToDictionary(same, equalButDistinct));
    // Two empty dictionaries are not reported as identical, so callers can't read false as proof
    // of a difference.
    EXPECT_FALSE(isQuorIdenticalToDictionary(Dictionary(), Dictionary()));

    // "a" is equal and drops out, "b" differs in value, "c" is only in the receiver and "n" only
    // in the argument. Sorting keeps the check independent of the order in which keys are
    // returned.
    auto keys
        = quorKeysOfDifferencesWithDictionary(d, Value::dict({ { "a", 1 }, { "b", "2" }, { "n", 0 } }).asDictionary());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string> { "b", "c", "n" }));
}

// A bundle in a temporary folder, with resource files written as given.
struct TemporaryBundle {
    folder_fixture::TemporaryFolder folder;
    // Initialised from folder, so it has to stay declared after it: members are initialised in
    // declaration order.
    std::filesystem::path root = folder / "Test.app";
    plat::Bundle* bundle = nullptr;

    TemporaryBundle()
    {
        std::filesystem::create_directories(root / "Contents" / "Resources");
        bundle = plat::Bundle::bundleWithPath(root.string());
    }
    void write(const std::string& name, const std::string& text)
    {
        // The stream is a temporary that closes at the end of the statement, so the text is
        // written out before a lookup reads the file.
        std::ofstream(root / "Contents" / "Resources" / name) << text;
    }
    static std::string plist(const std::string& from)
    {
        // The single value names the kind of file it was written to, which lets a lookup's result
        // show which file was chosen.
        return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>from</key><string>)" + from
            + "</string></dict></plist>";
    }
};

TEST(DictionaryExtensions, NamedDictionariesFollowTheTypeOrder)
{
    TemporaryBundle b;
    ASSERT_TRUE(b.bundle);
    b.write("Menu.plist", TemporaryBundle::plist("plist"));
    b.write("Menu.toolbar", TemporaryBundle::plist("toolbar"));
    b.write("Tools.toolbar", TemporaryBundle::plist("toolbar"));
    b.write("Tools.list", "(1, 2)"); // not a dictionary: passed over
    // The XML breaks off, so this file yields no dictionary and the search for "Broken" goes on to
    // the strings file.
    b.write("Broken.plist", "<plist><dict><key>x</key>");
    b.write("Broken.strings", "\"from\" = \"strings\";");
    // The content is an XML property list despite the file name, so this checks lookup by a full
    // name, not JSON parsing.
    b.write("Data.json", TemporaryBundle::plist("json"));
    b.write("Plain", "{ from = plain; }");

    auto from = [&](std::string_view name) {
        auto d = extraDictionaryNamedInBundle(name, b.bundle);
        return d ? (*d)["from"].asString() : std::string("<none>");
    };
    // Without an extension the plist is preferred to the toolbar file; an extension in the name
    // picks that file directly.
    EXPECT_EQ(from("Menu"), "plist");
    EXPECT_EQ(from("Menu.plist"), "plist");
    EXPECT_EQ(from("Menu.toolbar"), "toolbar");
    EXPECT_EQ(from("Tools"), "toolbar");
    EXPECT_EQ(from("Broken"), "strings");
    EXPECT_EQ(from("Data.json"), "json");
    EXPECT_EQ(from("Plain"), "plain");
    EXPECT_EQ(from("Missing"), "<none>");
    EXPECT_EQ(from(""), "<none>");
    EXPECT_FALSE(extraDictionaryNamedInBundle("Menu", nullptr));

    plat::Bundle::setMainBundle(b.bundle);
    auto main = extraDictionaryNamed("Menu");
    // Reset before the assertions: ASSERT_TRUE returns from the test on failure, and a later reset
    // would then be skipped.
    plat::Bundle::setMainBundle(nullptr);
    ASSERT_TRUE(main);
    EXPECT_EQ((*main)["from"].asString(), "plist");
}

// MARK: Arrays

TEST(ArrayExtensions, SafeAccessAndIdentity)
{
    Array three = { 1, 2, 3 };
    EXPECT_TRUE(extraObjectAtIndex(three, 3).isNull());
    EXPECT_TRUE(extraObjectAtIndex(three, UINT64_MAX).isNull());
    EXPECT_EQ(extraObjectAtIndex(three, 2), Value(3));
    EXPECT_TRUE(extraFirstObject(Array()).isNull());

    Value p = P({ 1 }), q = P({ 2 });
    Array a = { p, q }, b = { p, q };
    Array equalButDistinct = { P({ 1 }), P({ 2 }) };
    EXPECT_TRUE(isExtraIdenticalToArray(a, b));
    EXPECT_FALSE(isExtraIdenticalToArray(a, equalButDistinct));
    EXPECT_TRUE(Value(a) == Value(equalButDistinct)); // though equal
    EXPECT_TRUE(extraContainsObjectIdenticalTo(a, q));
    EXPECT_FALSE(extraContainsObjectIdenticalTo(a, P({ 2 })));

    EXPECT_TRUE(isExtraReorderedArray(a, Array { q, p }));
    EXPECT_FALSE(isExtraReorderedArray(a, Array { p, p, q }));
    // The lengths agree and p occurs in both, so the false result comes from q, which the first
    // array lacks.
    EXPECT_FALSE(isExtraReorderedArray(Array { p, p }, Array { p, q }));
    EXPECT_TRUE(isExtraReorderedArray(Array { p, q, p }, Array { q, q, p })); // multiplicity is not compared
}

TEST(ArrayExtensions, ReorderingAgainstAReference)
{
    // Elements found in the reference come first, in its order, with repeats kept together; the
    // others follow in their old order. So b, z, a, b, y against a, b gives a, b, b, z, y.
    struct Case {
        Array array, reference, expected;
    } cases[] = {
        { { "c", "a", "x", "b" }, { "a", "b", "c" }, { "a", "b", "c", "x" } },
        { { "y", "x" }, { "a" }, { "y", "x" } },
        { { "b", "z", "a", "b", "y" }, { "a", "b" }, { "a", "b", "b", "z", "y" } },
        { { "b", "a" }, {}, { "b", "a" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(extraReorderedArrayAgainstArray(c.array, c.reference)), Value(c.expected));
    Array self = { "b", "a" };
    EXPECT_EQ(Value(extraReorderedArrayAgainstArray(self, self)), Value(self));
}

TEST(ArrayExtensions, SortingByTheElementsOwnComparison)
{
    // Numbers sort before texts, and true takes its place among the numbers, ahead of 1.5.
    EXPECT_EQ(Value(extraSortedArray({ 3, "b", 1.5, "a", 2, true })), Value::array({ true, 1.5, 2, 3, "a", "b" }));
    Array paths = { P({ 1, 2 }), P({ 1 }), P({ 0, 9 }) };
    Array sorted = extraSortedArray(paths);
    // Paths compare index by index, and a path that is a prefix of another comes first: 0.9, then
    // 1, then 1.2.
    EXPECT_EQ(Value(sorted), Value::array({ P({ 0, 9 }), P({ 1 }), P({ 1, 2 }) }));
    // Objects without a comparison keep their order.
    Array notes = { note("b"), note("a") };
    EXPECT_TRUE(isExtraIdenticalToArray(extraSortedArray(notes), notes));
}

TEST(ArrayExtensions, StoredFormKeepsOnlyStoredObjects)
{
    Array objects = { note("one"), 5, plat::make<plat::Object>(), note("two"), "text" };
    Array stored = extraPlistRepresentation(objects);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], Value::dict({ { "EXClassName", "CollectionExtensionsTestNote" }, { "text", "one" } }));

    // Three entries that can't be turned back into objects: an unknown class, no class name, and
    // no dictionary. They are skipped without disturbing the two good ones.
    stored.push_back(Value::dict({ { "EXClassName", "NoSuchClass" } }));
    stored.push_back(Value::dict({ { "text", "no class" } }));
    stored.push_back("not a dictionary");
    Array back = extraArrayFromPlistRepresentation(stored);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].asObject<Note>()->text, "one");
    EXPECT_EQ(back[1].asObject<Note>()->text, "two");
}

TEST(ArrayExtensions, InsertingAndRemoving)
{
    Array a = { 1, 4 };
    extraInsertObjectsFromArrayAtIndex(a, { 2, 3 }, 1);
    EXPECT_EQ(Value(a), Value::array({ 1, 2, 3, 4 }));
    extraInsertObjectsFromArrayAtIndex(a, { 5 }, 4);
    EXPECT_EQ(Value(a), Value::array({ 1, 2, 3, 4, 5 }));
    // The count, 5, is still a valid index and would append; 6 is past it and throws, leaving the
    // array as it was.
    EXPECT_THROW(extraInsertObjectsFromArrayAtIndex(a, { 9 }, 6), plat::Exception);
    EXPECT_EQ(a.size(), 5u);
    Array twice = { 1, 2 };
    // The source is the array being changed. Its contents from before the call are what must go
    // in: 1, then 1, 2, then the old 2.
    extraInsertObjectsFromArrayAtIndex(twice, twice, 1);
    EXPECT_EQ(Value(twice), Value::array({ 1, 1, 2, 2 }));

    extraRemoveObjectAtIndex(a, 5); // the count: nothing happens
    EXPECT_EQ(a.size(), 5u);
    extraRemoveObjectAtIndex(a, 0);
    EXPECT_EQ(Value(a), Value::array({ 2, 3, 4, 5 }));
}

} // namespace
