/*
 * Checks small value helpers by fixed examples: index paths, time ranges, index sets made from
 * arrays, and shared character sets. Index paths get the most attention: ordering, equality and
 * hash must agree, derived paths must leave their receiver alone, and archives must round-trip or
 * fail with an error. Time ranges are checked first with exact comparison and then for the
 * tolerance of their own equality. The tables hold the borderline inputs, such as empty paths,
 * NaN, infinity and negative lengths.
 */
#include "deckcore/util/collections/KXIndexPath.h"
#include "deckcore/util/collections/NSIndexSet+KXExtensions.h"
#include "deckcore/util/geometry/KXTimeRange.h"
#include "deckcore/util/text/NSCharacterSet+KXExtensions.h"
#include "platform/foundation/Archiver.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Unarchiver.h"
#include "platform/runtime/Exception.h"

#include <cmath>
#include <gtest/gtest.h>
#include <regex>

using plat::Ref;
using plat::Value;

namespace {

// A subclass with its own, stricter equality: only itself.
class StrictIndexPath : public KXIndexPath {
    QUOR_OBJECT(StrictIndexPath, KXIndexPath)
public:
    // Identity only: even two strict paths with the same indexes are unequal.
    bool isEqual(const plat::Object* other) const override { return other == this; }
};

} // namespace

QUOR_DEFINE_CLASS(StrictIndexPath, "SmallValuesTestStrictIndexPath")

namespace {

Ref<KXIndexPath> path(std::vector<uint32_t> indexes) { return plat::make<KXIndexPath>(std::move(indexes)); }

TEST(KXIndexPath, ComparesIndexByIndexAndShorterFirst)
{
    // The sign is what a answers about b. The first differing index decides before the length
    // does, so { 2 } comes after { 1, 9, 9 } although it is shorter.
    struct Case {
        std::vector<uint32_t> a, b;
        int compare;
    } cases[] = {
        { { 1, 2 }, { 1, 3 }, -1 },
        { { 1, 3 }, { 1, 2 }, 1 },
        { { 1 }, { 1, 0 }, -1 }, // a path before its own extensions
        { { 2 }, { 1, 9, 9 }, 1 },
        { { 4, 5 }, { 4, 5 }, 0 },
        { {}, {}, 0 },
        { {}, { 0 }, -1 },
    };
    for (const Case& c : cases) {
        auto a = path(c.a), b = path(c.b);
        EXPECT_EQ(a->compare(b.get()), c.compare);
        // Swapping the sides must flip the sign, or sorting with this comparison would not be
        // consistent.
        EXPECT_EQ(b->compare(a.get()), -c.compare);
        EXPECT_EQ(a->isEqual(b.get()), c.compare == 0);
        if (c.compare == 0) {
            EXPECT_EQ(a->hash(), b->hash());
        }
    }
    EXPECT_FALSE(path({ 1 })->isEqual(plat::make<plat::Object>().get()));
    // The two paths are separate objects, so comparing pointers would fail here.
    EXPECT_EQ(Value(path({ 1, 2 })), Value(path({ 1, 2 }))); // as values too
}

TEST(KXIndexPath, DerivedPathsAndBadPositions)
{
    const uint32_t first[] = { 1, 2 }, second[] = { 7 };
    const uint32_t* subpaths[] = { first, second };
    const uint32_t lengths[] = { 2, 1 };
    // The lengths tell how many indexes to take from each subpath: two from the first and one from
    // the second give 1, 2, 7.
    auto p = KXIndexPath::indexPathWithSubpathsLengthsCount(subpaths, lengths, 2);
    ASSERT_EQ(p->length(), 3u);
    uint32_t buffer[3] = {};
    // The call is given no size, so the buffer needs room for length() indexes; the assertion
    // above makes sure that three are enough.
    p->getIndexes(buffer);
    EXPECT_EQ(std::vector<uint32_t>(buffer, buffer + 3), (std::vector<uint32_t> { 1, 2, 7 }));

    auto replaced = p->indexPathByReplacingIndexAtPositionWithIndex(0, 9);
    EXPECT_TRUE(replaced->isEqual(path({ 9, 2, 7 }).get()));
    EXPECT_TRUE(p->isEqual(path({ 1, 2, 7 }).get())); // the receiver is unchanged
    EXPECT_TRUE(p->indexPathByAddingIndex(4)->isEqual(path({ 1, 2, 7, 4 }).get()));
    EXPECT_TRUE(p->indexPathByRemovingLastIndex()->isEqual(path({ 1, 2 }).get()));
    // Removing from an empty path gives an empty path and does not throw.
    EXPECT_EQ(path({})->indexPathByRemovingLastIndex()->length(), 0u);
    EXPECT_EQ(p->copyObject().get(), p.get());

    EXPECT_EQ(p->indexAtPosition(2), 7u);
    // Valid positions run from 0 to length - 1. Position 3 is the first bad one, and replacing
    // there does not append.
    EXPECT_THROW(p->indexAtPosition(3), plat::Exception);
    EXPECT_THROW(p->indexPathByReplacingIndexAtPositionWithIndex(3, 0), plat::Exception);

    // The address differs from run to run, so the text is matched by a pattern.
    EXPECT_TRUE(
        std::regex_match(p->description(), std::regex(R"(KXIndexPath \(0x[0-9a-f]+\): length 3, indexes \[1, 2, 7\])")))
        << p->description();
}

TEST(KXIndexPath, SubclassesDecideTheirOwnEqualityAndAreKept)
{
    // Both paths are empty, so their contents agree and only the subclass's rule can make them
    // unequal.
    auto strict = plat::make<StrictIndexPath>();
    auto plain = path({});
    EXPECT_FALSE(plain->isEqual(strict.get())); // the subclass decides
    // A derived path is made in the class of its receiver, not as a plain KXIndexPath.
    auto longer = strict->indexPathByAddingIndex(3);
    EXPECT_TRUE(longer->isKindOf<StrictIndexPath>());
    EXPECT_EQ(longer->length(), 1u);
}

TEST(KXIndexPath, ArchivesRoundTripAndRefuseInconsistentLengths)
{
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so a path stored through a
    // signed type would come back wrong; the 0 must survive in the middle.
    auto p = path({ 3, 0, 4000000000u });
    Value keyed
        = plat::KeyedUnarchiver::unarchivedValue(plat::KeyedArchiver::archivedData(Value(p)), { "KXIndexPath" });
    ASSERT_TRUE(keyed.asObject<KXIndexPath>());
    EXPECT_TRUE(keyed.asObject<KXIndexPath>()->isEqual(p.get()));
    Value sequential = plat::Unarchiver::unarchivedValue(plat::Archiver::archivedData(Value(p)), { "KXIndexPath" });
    ASSERT_TRUE(sequential.asObject<KXIndexPath>());
    EXPECT_TRUE(sequential.asObject<KXIndexPath>()->isEqual(p.get()));

    // A length that the stored indexes do not cover fails the decoding, with an error.
    Value archive = plat::KeyedArchiver::archivedPropertyList(Value(p));
    bool tampered = false;
    // A keyed archive keeps its encoded objects in the "$objects" array; the path's entry is
    // recognised by its length key.
    for (Value& entry : archive.mutableDictionary().at("$objects").mutableArray()) {
        if (entry.isDictionary() && entry["KXIndexPathLength"].isNumber()) {
            // Claims a million indexes where three are stored.
            entry.mutableDictionary().set("KXIndexPathLength", 1000000);
            tampered = true;
        }
    }
    // Without this, a renamed key would leave the archive intact and the checks below would test
    // nothing.
    ASSERT_TRUE(tampered);
    plat::Error error;
    EXPECT_TRUE(plat::KeyedUnarchiver::unarchivedValueFromPropertyList(archive, { "KXIndexPath" }, &error).isNull());
    EXPECT_NE(error.description().find("index path"), std::string::npos) << error.description();
}

TEST(KXTimeRange, Functions)
{
    // Compares exactly, since KXEqualTimeRanges has a tolerance that would hide small errors.
    auto same = [](KXTimeRange a, KXTimeRange b) { return a.location == b.location && a.length == b.length; };
    // A negative or NaN length becomes 0 while the location stays.
    EXPECT_TRUE(same(KXMakeTimeRange(1, -2), { 1, 0 }));
    EXPECT_TRUE(same(KXMakeTimeRange(1, NAN), { 1, 0 }));
    EXPECT_EQ(KXMaxTimeRange({ 1.5, 2 }), 3.5);

    // The range is half open: { 1, 2 } holds 1 and 2.999 but not 3, and a range of length 0 does
    // not even hold its own start.
    EXPECT_TRUE(KXLocationInTimeRange(1, { 1, 2 }));
    EXPECT_TRUE(KXLocationInTimeRange(2.999, { 1, 2 }));
    EXPECT_FALSE(KXLocationInTimeRange(3, { 1, 2 })); // not at the end time itself
    EXPECT_FALSE(KXLocationInTimeRange(1, { 1, 0 }));

    // A range without a positive length adds nothing to the merge, wherever it lies. Otherwise the
    // result spans both, gap included: 1 to 3 and 4 to 5 give 1 to 5, which is { 1, 4 }. Two empty
    // ranges give { 0, 0 }.
    EXPECT_TRUE(same(KXMergeTimeRanges({ 5, 0 }, { 1, 2 }), { 1, 2 }));
    EXPECT_TRUE(same(KXMergeTimeRanges({ 1, 2 }, { 4, 1 }), { 1, 4 }));
    EXPECT_TRUE(same(KXMergeTimeRanges({ 3, 0 }, { 7, 0 }), { 0, 0 }));
    EXPECT_TRUE(same(KXMergeTimeRanges({ 1, 2 }, { 3, -1 }), { 1, 2 }));

    // Touching ends count as inside, so a range lies inside itself; { 1, 3 } ends at 4, past the
    // end at 3.
    EXPECT_TRUE(KXTimeRangeInsideRange({ 1, 1 }, { 0, 3 }));
    EXPECT_TRUE(KXTimeRangeInsideRange({ 0, 3 }, { 0, 3 }));
    EXPECT_FALSE(KXTimeRangeInsideRange({ 1, 3 }, { 0, 3 }));
}

TEST(KXTimeRange, EqualityIsRelativeWithZeroCountingAsOne)
{
    // The tolerance is 5e-4 times the size of the value: 0.001 for a length of 2, so 2.0009 passes
    // and 2.0011 does not. Two infinities differ by NaN, so they cannot pass on the difference
    // alone.
    struct Case {
        KXTimeRange a, b;
        bool equal;
    } cases[] = {
        { { 0, 0 }, { 0.0004, 0 }, true }, // near zero: absolute 5e-4
        { { 0, 0 }, { 0.0006, 0 }, false },
        { { 1000, 1 }, { 1000.4, 1 }, true }, // relative: 0.5 at 1000
        { { 1000, 1 }, { 1000.6, 1 }, false },
        { { 1e-4, 1 }, { 2e-4, 1 }, false }, // small but not zero: relative
        { { 5, 2 }, { 5, 2.0009 }, true },
        { { 5, 2 }, { 5, 2.0011 }, false },
        { { NAN, 1 }, { NAN, 1 }, false },
        { { INFINITY, 1 }, { INFINITY, 1 }, true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KXEqualTimeRanges(c.a, c.b), c.equal)
            << c.a.location << "," << c.a.length << " vs " << c.b.location << "," << c.b.length;
        // The result must not depend on which side the scale is taken from.
        EXPECT_EQ(KXEqualTimeRanges(c.b, c.a), c.equal);
    }
}

TEST(CollectionExtensions, IndexSetsFromArraysKeepOnlyIndexes)
{
    // Fractions are cut off, so 2.7 gives 2. Negative numbers, NaN and text are skipped; -0.5 is
    // skipped as well and does not become 0. The second 3 collapses in the set, and 2 to the power
    // of 63, too large for a signed 64-bit integer, is kept.
    plat::Array numbers = { Value(3), Value(1), Value(2.7), Value(-1), Value("5"), Value(3), Value(NAN), Value(-0.5),
        Value(uint64_t(1) << 63) };
    EXPECT_EQ(indexSetWithQuorArray(numbers), (std::set<uint64_t> { 1, 2, 3, uint64_t(1) << 63 }));
    EXPECT_TRUE(indexSetWithQuorArray({}).empty());
}

TEST(CollectionExtensions, SharedCharacterSets)
{
    const plat::CharacterSet& lines = quorNewlineCharacterSet();
    const plat::CharacterSet& both = quorNewlineAndPunctuationCharacterSet();
    EXPECT_EQ(&lines, &quorNewlineCharacterSet()); // made once
    // Line ends are more than \n and \r: the Unicode line separator and next line count too, and
    // the combined set has to include them all.
    for (char32_t c : { U'\n', U'\r', U'\u2028', U'\u0085' })
        EXPECT_TRUE(lines.characterIsMember(c) && both.characterIsMember(c));
    for (char32_t c : { U' ', U'\t', U'.', U'a' }) EXPECT_FALSE(lines.characterIsMember(c));
    for (char32_t c : { U'.', U',', U';', U'!', U'?' }) EXPECT_TRUE(both.characterIsMember(c));
    // The combined set does not take in all punctuation: the colon stays outside, as does the
    // space.
    for (char32_t c : { U' ', U':', U'a' }) EXPECT_FALSE(both.characterIsMember(c));
}

} // namespace
