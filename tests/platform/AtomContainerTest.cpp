/*
 * Checks AtomContainer from two sides: containers built through its own insert, find and remove
 * calls, and byte images laid out by hand. The helpers write atoms independently of the class, so
 * a layout mistake shared by its writer and reader still shows up, and sizes or child counts can
 * be falsified. The first test edits a container, reads its bytes back and edits the copy. The
 * second goes up to the limits on depth, bytes and atom count, and the third steps outside what
 * the reader accepts and expects a refusal that names an offset.
 */
#include "platform/media/effects/AtomContainer.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

using plat::AtomContainer;
using plat::fourCC;

namespace {

// Stored atoms written by hand: a leaf of data, or a parent of children, with sizes and child
// counts that may be overridden to make damaged containers.
struct Stored {
    uint32_t type, id;
    std::vector<uint8_t> data;
    std::vector<Stored> children;
    long size = -1; // -1: the true size
    long childCount = -1; // -1: the true count

    // Serializes children first, because an atom's size covers its header and everything nested in
    // it. An override changes only the number written in the header, never the bytes that follow,
    // so a damaged child leaves its parent's own size correct.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> body = data;
        for (const Stored& child : children) {
            std::vector<uint8_t> b = child.bytes();
            body.insert(body.end(), b.begin(), b.end());
        }
        // Zero is a real override, which is why the marker for the true size is negative. A leaf
        // with 3 data bytes gets 20 + 3 = 23.
        uint32_t total = size >= 0 ? uint32_t(size) : uint32_t(20 + body.size());
        uint16_t count = uint16_t(childCount >= 0 ? childCount : long(children.size()));
        std::vector<uint8_t> out;
        auto put32 = [&](uint32_t v) {
            // Most significant byte first, as the container stores its numbers.
            for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
        };
        put32(total);
        put32(type);
        put32(id);
        // These 8 bytes complete the 20-byte header after size, type and ID: the 16-bit child
        // count sits at bytes 14 and 15, with zeros around it.
        out.insert(out.end(), { 0, 0, uint8_t(count >> 8), uint8_t(count), 0, 0, 0, 0 });
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

std::vector<uint8_t> container(std::initializer_list<Stored> atoms)
{
    // A container starts with 12 zero bytes, the same length that an empty AtomContainer reports;
    // the top-level atoms follow directly.
    std::vector<uint8_t> out(12, 0);
    for (const Stored& atom : atoms) {
        std::vector<uint8_t> b = atom.bytes();
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

Stored leaf(uint32_t type, uint32_t id, std::vector<uint8_t> data = {}) { return { type, id, std::move(data), {} }; }

// The depth counts the leaf: nested(1) is the leaf alone, and nested(16) is 15 parents around it.
Stored nested(int depth)
{
    Stored atom = leaf(fourCC("leaf"), 1, { 1, 2 });
    for (int i = 1; i < depth; ++i) atom = Stored { fourCC("nest"), 1, {}, { atom } };
    return atom;
}

// Atoms nested `levels` deep, written directly (a tree of Stored would copy each level).
std::vector<uint8_t> deepNesting(size_t levels)
{
    std::vector<uint8_t> out(12, 0);
    for (size_t level = 0; level < levels; ++level) {
        // Each level's size covers itself and all levels inside it. With 16 levels the outermost
        // says 320 and the innermost 20.
        uint32_t size = uint32_t(20 * (levels - level));
        bool last = level + 1 == levels;
        out.insert(out.end(),
            { uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), 'n', 'e', 's', 't', 0, 0, 0,
                1, 0, 0, 0, uint8_t(last ? 0 : 1), 0, 0, 0, 0 });
    }
    return out;
}

std::vector<uint8_t> manyLeaves(size_t count)
{
    std::vector<uint8_t> out(12, 0);
    for (size_t i = 0; i < count; ++i) {
        // IDs run from 1 so that no two atoms share both type and ID; only their number can then
        // be the cause of a refusal.
        std::vector<uint8_t> b = leaf(fourCC("many"), uint32_t(i + 1)).bytes();
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

} // namespace

TEST(AtomContainer, BuildsFindsRemovesAndReadsBackWhatItWrote)
{
    auto description = AtomContainer::create();
    ASSERT_EQ(description->bytes().size(), 12u);
    const std::vector<uint8_t> what { 'd', 's', 'l', 'v' };
    AtomContainer::Atom whatAtom = description->insertChild(AtomContainer::kContainer, fourCC("what"), 1, what);
    ASSERT_NE(whatAtom, 0u);
    EXPECT_EQ(description->insertChild(AtomContainer::kContainer, fourCC("what"), 1, what), 0u) << "an ID taken";

    AtomContainer::Atom group = description->insertChild(AtomContainer::kContainer, fourCC("grup"), 7, {});
    ASSERT_NE(group, 0u);
    const std::vector<uint8_t> one { 1 }, two { 2, 2 };
    ASSERT_NE(description->insertChild(group, fourCC("item"), 0, one), 0u);
    AtomContainer::Atom second = description->insertChild(group, fourCC("item"), 0, two);
    EXPECT_EQ(description->atomID(second), 2u) << "ID 0 takes the first free ID";
    // Children of a leaf that holds data are refused; the group's own grandchildren are not.
    EXPECT_EQ(description->insertChild(second, fourCC("deep"), 1, one), 0u);
    // Handles are fetched again by type and ID after edits instead of being carried over them.
    group = description->findChild(AtomContainer::kContainer, fourCC("grup"), 7);
    AtomContainer::Atom inner = description->insertChild(group, fourCC("innr"), 1, {});
    ASSERT_NE(description->insertChild(inner, fourCC("deep"), 1, two), 0u);

    plat::Error error;
    auto read = AtomContainer::createFromBytes(description->bytes(), &error);
    ASSERT_TRUE(read) << error.description();
    EXPECT_EQ(read->bytes(), description->bytes());
    group = read->findChild(AtomContainer::kContainer, fourCC("grup"), 7);
    EXPECT_EQ(read->countChildren(group, fourCC("item")), 2u);
    // Type 0 counts children of every type: two "item" atoms and one "innr".
    EXPECT_EQ(read->countChildren(group, 0), 3u);
    EXPECT_EQ(read->countChildren(AtomContainer::kContainer, 0), 2u);
    // Child indexes start at 1, so 2 is the second item, the one holding { 2, 2 }.
    std::span<const uint8_t> data = read->childData(read->childAtIndex(group, fourCC("item"), 2));
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), two);
    uint32_t type = 0;
    ASSERT_TRUE(read->readUInt32(AtomContainer::kContainer, fourCC("what"), 1, type));
    EXPECT_EQ(type, fourCC("dslv"));
    EXPECT_TRUE(read->childData(group).empty()) << "a parent holds no data";
    // Data taken from the container itself survives the insertion moving its bytes.
    AtomContainer::Atom copy
        = read->insertChild(AtomContainer::kContainer, fourCC("copy"), 1, read->childData(whatAtom));
    // whatAtom was returned by description, yet it is valid in read because both hold identical
    // bytes at that point.
    ASSERT_NE(copy, 0u);
    EXPECT_TRUE(read->readUInt32(AtomContainer::kContainer, fourCC("copy"), 1, type));
    EXPECT_EQ(type, fourCC("dslv"));
    ASSERT_TRUE(read->removeChild(AtomContainer::kContainer, fourCC("copy"), 1));

    // Removing a nested atom shrinks every atom around it, and the rest still reads.
    inner = read->findChild(group, fourCC("innr"), 1);
    ASSERT_TRUE(read->removeChild(inner, fourCC("deep"), 1));
    // Removing what is already gone reports false.
    EXPECT_FALSE(read->removeChild(inner, fourCC("deep"), 1));
    group = read->findChild(AtomContainer::kContainer, fourCC("grup"), 7);
    ASSERT_TRUE(read->removeChild(group, fourCC("item"), 1));
    // Reading the edited bytes afresh is what proves the enclosing sizes and child counts were
    // corrected, since the reader refuses mismatches.
    auto again = AtomContainer::createFromBytes(read->bytes(), &error);
    ASSERT_TRUE(again) << error.description();
    group = again->findChild(AtomContainer::kContainer, fourCC("grup"), 7);
    EXPECT_EQ(again->countChildren(group, 0), 2u);
    // Removal does not renumber: the remaining item keeps ID 2.
    EXPECT_EQ(again->findChild(group, fourCC("item"), 1), 0u);
    EXPECT_NE(again->findChild(group, fourCC("item"), 2), 0u);
}

TEST(AtomContainer, InsertionKeepsToTheReadersBudgets)
{
    auto description = AtomContainer::create();
    AtomContainer::Atom parent = AtomContainer::kContainer;
    for (size_t depth = 1; depth <= AtomContainer::kMaxDepth; ++depth) {
        // Each new atom becomes the parent of the next, so the loop ends with a chain exactly
        // kMaxDepth long.
        parent = description->insertChild(parent, fourCC("nest"), 1, {});
        ASSERT_NE(parent, 0u) << depth;
    }
    EXPECT_EQ(description->insertChild(parent, fourCC("nest"), 1, {}), 0u) << "a 17th level";
    // The data alone fills the whole byte budget, so the headers push it over.
    std::vector<uint8_t> large(AtomContainer::kMaxBytes, 0);
    EXPECT_EQ(description->insertChild(AtomContainer::kContainer, fourCC("big "), 1, large), 0u);
    // The refused insertions must leave a readable container. The lines after it sit exactly on
    // the limits, 16 levels and 4096 atoms, and pair with the refused 17 and 4097 in the next
    // test.
    EXPECT_TRUE(AtomContainer::createFromBytes(description->bytes()));
    EXPECT_TRUE(AtomContainer::createFromBytes(container({ nested(16) })));
    EXPECT_TRUE(AtomContainer::createFromBytes(deepNesting(16)));
    EXPECT_TRUE(AtomContainer::createFromBytes(manyLeaves(4096)));
}

TEST(AtomContainer, RefusesDamagedContainersNamingTheOffset)
{
    Stored tooLong = leaf(fourCC("long"), 1, { 1, 2, 3 });
    // The atom really takes 23 bytes and the container 35, but 12 + 40 = 52.
    tooLong.size = 40;
    Stored childPastParent { fourCC("prnt"), 1, {}, { leaf(fourCC("kid "), 1, { 1, 2, 3, 4 }) } };
    // The child starts at 32 and claims to end at 62, while its parent ends at 56. The claim has
    // to be checked against the parent, not just the container.
    childPastParent.children[0].size = 30;
    Stored tooManyChildren { fourCC("prnt"), 1, {}, { leaf(fourCC("kid "), 1), leaf(fourCC("kid "), 2) } };
    tooManyChildren.childCount = 3;
    Stored fourGigabytes = leaf(fourCC("huge"), 1, { 1, 2, 3, 4 });
    // Needs a long wider than 32 bits, or the value would turn into the -1 marker. Added to offset
    // 12 in 32-bit arithmetic it would wrap to 11 and look in range.
    fourGigabytes.size = 0xFFFFFFFF;
    Stored zero = leaf(fourCC("zero"), 1);
    // A reader stepping by this size would never move on.
    zero.size = 0;
    Stored backwards = leaf(fourCC("loop"), 1, { 0, 0, 0, 0, 0, 0, 0, 0 });
    backwards.size = 12; // a reader stepping by it lands inside the same header
    std::vector<uint8_t> huge(2 * 1024 * 1024, 0);
    std::vector<uint8_t> cutHeader = container({ leaf(fourCC("cut "), 1) });
    // Leaves 15 of the atom header's 20 bytes.
    cutHeader.resize(cutHeader.size() - 5);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        { "a size past the container's end", container({ tooLong }) },
        { "a child's size past its parent", container({ childPastParent }) },
        { "a child count too high", container({ tooManyChildren }) },
        { "atoms 17 deep", container({ nested(17) }) },
        { "atoms 10,000 deep", deepNesting(10000) },
        { "a size claiming 4 GB", container({ fourGigabytes }) },
        { "a zero-size atom", container({ leaf(fourCC("good"), 1), zero }) },
        { "a loop of sizes", container({ backwards }) },
        { "4,097 atoms", manyLeaves(4097) },
        { "2 MiB", huge },
        { "an atom header cut short", cutHeader },
        { "no container header", { 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Error error;
        EXPECT_FALSE(AtomContainer::createFromBytes(c.bytes, &error));
        EXPECT_NE(error.description().find("offset"), std::string::npos) << error.description();
    }
}
