/*
 * Checks the identifier object through its whole use: making one, parsing and printing its text,
 * comparing and copying it, storing it, and renewing it inside stored data. Text is the common
 * ground, since parsing gives objects that compare by value and the stored dictionary carries the
 * same string. The last test works on stored dictionaries rather than on objects, because
 * refreshing rewrites a tree of values in place.
 */
#include "deckcore/util/objects/KXUID.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <gtest/gtest.h>
#include <regex>

using plat::Value;

namespace {

TEST(KXUID, CanonicalUpperCaseTextStableAcrossCalls)
{
    auto uid = KXUID::UID();
    std::string text = uid->stringValue();
    // The fixed 4 and the 8, 9, A or B are the version and variant digits of a random UUID.
    EXPECT_TRUE(
        std::regex_match(text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << text;
    EXPECT_EQ(uid->stringValue(), text);
    EXPECT_NE(KXUID::UID()->stringValue(), text);
    EXPECT_EQ(quorUIDString().size(), 36u);
}

TEST(KXUID, ParsedIdentifiersAreEqualWithEqualHashesAndCopiesEqualTheSource)
{
    const char* text = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    auto a = KXUID::UIDWithString(text);
    auto b = KXUID::UIDWithString("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    // b was parsed from lower case, so printing must restore the capitals.
    EXPECT_EQ(b->stringValue(), text);
    EXPECT_EQ(Value(a), Value(b)); // as values (dictionary keys, arrays) too

    auto copy = plat::staticCast<KXUID>(a->copyObject());
    EXPECT_NE(copy.get(), a.get());
    EXPECT_TRUE(copy->isEqual(a.get()));
    EXPECT_FALSE(a->isEqual(KXUID::UID().get()));

    // In order: empty, too short, a G that is no hex digit, and a 0 where the first hyphen
    // belongs, at the right length.
    for (const char* bad :
        { "", "6BA7B810", "6BA7B810-9DAD-11D1-80B4-00C04FD430CG", "6BA7B81009DAD-11D1-80B4-00C04FD430C8" })
        EXPECT_FALSE(KXUID::UIDWithString(bad)) << bad;
}

TEST(KXUID, StoredFormAndArchiveRoundTrip)
{
    auto uid = KXUID::UIDWithString("00000000-0000-4000-8000-0000000000AB");
    Value stored = extraDictionaryRepresentation(uid.get());
    EXPECT_EQ(stored,
        Value::dict({ { "EXClassName", "_KXCFUUID" }, { "stringValue", "00000000-0000-4000-8000-0000000000AB" } }));

    auto loaded = objectWithExtraDictionary<KXUID>(stored);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isEqual(uid.get()));

    plat::Data archive = plat::KeyedArchiver::archivedData(Value(uid));
    // The allowed class is given by its stored name, not as KXUID.
    Value back = plat::KeyedUnarchiver::unarchivedValue(archive, { "_KXCFUUID" });
    ASSERT_TRUE(back.asObject<KXUID>());
    EXPECT_TRUE(back.asObject<KXUID>()->isEqual(uid.get()));
}

TEST(KXUID, RefreshRenewsIdentifiersConsistentlyAndKeepsTheIgnoredOnes)
{
    Value a = extraDictionaryRepresentation(KXUID::UIDWithString("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA").get());
    Value b = extraDictionaryRepresentation(KXUID::UIDWithString("BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB").get());
    Value tree = Value::array({ Value::dict({ { "uid", a }, { "name", "first" } }), Value::dict({ { "ref", a } }),
        Value::dict({ { "uid", b }, { "other", Value::dict({ { "EXClassName", "KXThing" }, { "inner", a } }) } }) });
    plat::Dictionary map;
    refreshQuorUIDsWithReplacedUIDs(tree, map, { "BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB" });

    Value fresh = tree[0]["uid"];
    EXPECT_NE(fresh, a);
    EXPECT_EQ(fresh["EXClassName"], Value("_KXCFUUID"));
    EXPECT_EQ(tree[1]["ref"], fresh);
    EXPECT_EQ(tree[2]["other"]["inner"], fresh); // a dictionary of another class is walked into
    EXPECT_EQ(tree[2]["other"]["EXClassName"], Value("KXThing"));
    EXPECT_EQ(tree[2]["uid"], b);
    EXPECT_EQ(tree[0]["name"], Value("first"));
    // One entry, from old text to new stored form: the three uses of A share it, and the ignored B
    // gets none.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map["AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"], fresh);
}

} // namespace
