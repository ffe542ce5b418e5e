/*
 * Checks NSEProtocolSet, a set of protocol descriptors in which equal names count as one member,
 * its mutable subclass, and NSETraverseAdoptedProtocols, which walks the protocols a protocol
 * adopts. Much of it is about storage: copies, unions and intersections may leave several sets on
 * one CallbackSet, and a mutable set must part from a shared storage before changing it. Comparing
 * the pointers from NSEProtocolSet_implementation() tells sharing from copying, while names()
 * compares contents without regard to order.
 */
#include "basekit/foundation/NSEMutableProtocolSet.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// A diamond: D adopts B and C, both adopt A. E stands alone. A2 is a second descriptor named
// like A, which the runtime calls equal to it.
const Protocol& A()
{
    // Built on the first call and never deleted, so each call gives the same address, which the
    // pointer comparisons rely on, and no set can outlive its members.
    static const Protocol* p = new Protocol("BKTestA");
    return *p;
}
const Protocol& B()
{
    static const Protocol* p = new Protocol("BKTestB", { &A() });
    return *p;
}
const Protocol& C()
{
    static const Protocol* p = new Protocol("BKTestC", { &A() });
    return *p;
}
const Protocol& D()
{
    // B stands before C, and the traversal test depends on that order.
    static const Protocol* p = new Protocol("BKTestD", { &B(), &C() });
    return *p;
}
const Protocol& E()
{
    static const Protocol* p = new Protocol("BKTestE");
    return *p;
}
const Protocol& A2()
{
    static const Protocol* p = new Protocol("BKTestA");
    return *p;
}

Ref<NSEMutableProtocolSet> mutableSet(NSEProtocolList protocols) { return make<NSEMutableProtocolSet>(protocols); }
Ref<NSEProtocolSet> immutableSet(NSEProtocolList protocols) { return make<NSEProtocolSet>(protocols); }

// Sorted because the tests do not count on any iteration order; expected lists must therefore be
// in alphabetical order. Duplicates are kept, so a member stored twice would show.
std::vector<std::string> names(const NSEProtocolSet& set)
{
    std::vector<std::string> out;
    for (const Protocol* p : set) out.push_back(p->name());
    std::sort(out.begin(), out.end());
    return out;
}

using Names = std::vector<std::string>;

} // namespace

// The callback's answer decides whether the walk goes below the protocol just offered. The walk
// does not remember what it has offered, so A comes up once under B and again under C; callers
// that need each protocol once must filter for themselves.
TEST(NSETraverseAdoptedProtocols, WalksDepthFirstPreOrderOfferingSharedInterfacesTwice)
{
    std::vector<std::string> order;
    NSETraverseAdoptedProtocols(&D(), [&](const Protocol* p) {
        order.push_back(p->name());
        return true;
    });
    EXPECT_EQ(order, (Names { "BKTestD", "BKTestB", "BKTestA", "BKTestC", "BKTestA" }));

    order.clear();
    NSETraverseAdoptedProtocols(&D(), [&](const Protocol* p) {
        order.push_back(p->name());
        // Only the branch below B is cut: A is skipped there but still reached through C, so it
        // appears once, at the end.
        return p != &B(); // prune below B
    });
    EXPECT_EQ(order, (Names { "BKTestD", "BKTestB", "BKTestC", "BKTestA" }));

    order.clear();
    NSETraverseAdoptedProtocols(&D(), [&](const Protocol* p) {
        order.push_back(p->name());
        return false; // the start itself answers no: nothing below is offered
    });
    EXPECT_EQ(order, Names { "BKTestD" });
}

TEST(NSEProtocolSet, ConstructorsAndClosures)
{
    // The class-side constructors return autoreleased sets as bare pointers; this pool keeps them
    // valid until the test ends.
    AutoreleasePool pool;
    EXPECT_EQ(names(*NSEProtocolSet::protocolSetWithProtocolsAdoptedByProtocol(&D())),
        (Names { "BKTestA", "BKTestB", "BKTestC", "BKTestD" })); // A once although reached twice
    EXPECT_EQ(names(*NSEProtocolSet::protocolSetWithProtocolsAdoptedByProtocols({ &B(), &E() })),
        (Names { "BKTestA", "BKTestB", "BKTestE" }));
    // The null ends the array, so D is not read: the plain set holds E and C. The closure adds A
    // through C, while B and D stay out.
    const Protocol* array[] = { &E(), &C(), nullptr, &D() };
    EXPECT_EQ(names(*NSEProtocolSet::protocolSetWithProtocolsFromArray(array)), (Names { "BKTestC", "BKTestE" }));
    EXPECT_EQ(names(*NSEProtocolSet::protocolSetWithProtocolsAdoptedByProtocolsFromArray(array)),
        (Names { "BKTestA", "BKTestC", "BKTestE" }));

    // A nil first argument gives the empty set, without storage, whose array holds only null.
    NSEProtocolSet* none = NSEProtocolSet::protocolSetWithProtocols({ nullptr, &A() });
    EXPECT_EQ(none->count(), 0u);
    EXPECT_EQ(none->NSEProtocolSet_implementation(), nullptr);
    EXPECT_EQ(none->allProtocols(), std::vector<const Protocol*> { nullptr });
    EXPECT_EQ(none->anyProtocol(), nullptr);
    EXPECT_FALSE(none->containsProtocol(&A()));

    // Class-side constructors answer autoreleased sets of the class they are called on.
    size_t pending = AutoreleasePool::pendingCount();
    NSEMutableProtocolSet* m = NSEMutableProtocolSet::protocolSetWithProtocol(&A());
    // Exactly one more pending object: the new set itself, with no temporary left in the pool.
    EXPECT_EQ(AutoreleasePool::pendingCount(), pending + 1);
    EXPECT_EQ(m->className(), "NSEMutableProtocolSet");
    EXPECT_EQ(m->allProtocols(), (std::vector<const Protocol*> { &A(), nullptr }));
}

TEST(NSEProtocolSet, InterfacesWithEqualNamesAreOneMember)
{
    auto set = mutableSet({ &A() });
    EXPECT_TRUE(set->containsProtocol(&A2()));
    set->addProtocol(&A2());
    EXPECT_EQ(set->count(), 1u);
    // Adding an equal descriptor does not replace the one already there: the member is still A,
    // not A2. Removal goes by equality as well, so A2 takes A out.
    EXPECT_EQ(set->anyProtocol(), &A());
    set->removeProtocol(&A2());
    EXPECT_EQ(set->count(), 0u);
}

TEST(NSEProtocolSet, HashesNamesWithTheSignedByteRule)
{
    // The low byte is the length and the characters follow upwards: 0x07, then 'A' (0x41) in bits
    // 8 to 15, up to 'G' (0x47) in bits 56 to 63. The expected values need a 64-bit size_t.
    Protocol plain("ABCDEFG"); // n = 7: s[0], s[1], s[2], s[3], s[4], s[5], s[6]
    EXPECT_EQ(NSEProtocolSet::protocolHash(&plain), size_t(0x4746454443424107ull));
    Protocol high("\xC3"); // one byte of 0xC3, signed: its sign fills every bit above bit 15
    EXPECT_EQ(NSEProtocolSet::protocolHash(&high), size_t(0xFFFFFFFFFFFFC301ull));
    // The seventh character lands in bits 56 to 63, where no higher bits are left for a sign to
    // fill, so 0xC3 simply becomes the top byte.
    Protocol lastHigh("ABCDEF\xC3"); // only the last byte is high: taken unsigned
    EXPECT_EQ(NSEProtocolSet::protocolHash(&lastHigh), size_t(0xC346454443424107ull));
    Protocol unnamed("");
    EXPECT_EQ(NSEProtocolSet::protocolHash(&unnamed), 0u);
}

TEST(NSEProtocolSet, EqualityHashAndDescription)
{
    auto immutable = immutableSet({ &A(), &B() });
    auto mutableOne = mutableSet({ &B(), &A() });
    // Neither the class nor the order of insertion matters, and equality must hold from both
    // sides. Sets that are equal must also hash alike.
    EXPECT_TRUE(immutable->isEqual(mutableOne.get()));
    EXPECT_TRUE(mutableOne->isEqual(immutable.get()));
    EXPECT_EQ(immutable->hash(), mutableOne->hash());
    mutableOne->addProtocol(&C());
    EXPECT_FALSE(immutable->isEqual(mutableOne.get()));
    EXPECT_FALSE(immutable->isEqual(make<Object>().get()));

    auto empty = make<NSEProtocolSet>();
    // A set that never had a member and one that lost its last must be equal both ways, although
    // they became empty by different routes. A null argument to isEqualToProtocolSet counts as
    // empty too.
    auto emptied = mutableSet({ &A() });
    emptied->removeProtocol(&A());
    EXPECT_TRUE(empty->isEqual(emptied.get()));
    EXPECT_TRUE(emptied->isEqual(empty.get()));
    EXPECT_TRUE(empty->isEqualToProtocolSet(nullptr));
    EXPECT_EQ(empty->hash(), 0u);

    auto one = immutableSet({ &A() });
    EXPECT_EQ(one->description(),
        format("<NSEProtocolSet: 0x%x>{BKTestA}", { uint64_t(reinterpret_cast<uintptr_t>(one.get())) }));
    EXPECT_EQ(empty->description(),
        format("<NSEProtocolSet: 0x%x>{}", { uint64_t(reinterpret_cast<uintptr_t>(empty.get())) }));
    // With two members either order is accepted; with one, as above, the whole text can be
    // compared.
    auto two = mutableSet({ &A(), &E() });
    std::string text = two->description();
    EXPECT_TRUE(text.ends_with(">{BKTestA, BKTestE}") || text.ends_with(">{BKTestE, BKTestA}")) << text;
    EXPECT_TRUE(text.starts_with("<NSEMutableProtocolSet: 0x")) << text;
}

TEST(NSEProtocolSet, CopiesShareStorageUntilWritten)
{
    auto immutable = immutableSet({ &A(), &B() });
    // An immutable set cannot change, so its copy is the same object rather than a new one.
    auto same = staticCast<NSEProtocolSet>(immutable->copyObject());
    EXPECT_EQ(same, immutable);

    // The mutable copy is a separate object on the same storage. Adding C must first move it to a
    // storage of its own, or C would turn up in the immutable set as well.
    auto copy = staticCast<NSEMutableProtocolSet>(immutable->mutableCopyObject());
    EXPECT_EQ(copy->NSEProtocolSet_implementation(), immutable->NSEProtocolSet_implementation());
    copy->addProtocol(&C());
    EXPECT_NE(copy->NSEProtocolSet_implementation(), immutable->NSEProtocolSet_implementation());
    EXPECT_EQ(names(*immutable), (Names { "BKTestA", "BKTestB" }));
    EXPECT_EQ(names(*copy), (Names { "BKTestA", "BKTestB", "BKTestC" }));

    // An unshared storage changes in place.
    CallbackSet* storage = copy->NSEProtocolSet_implementation();
    copy->addProtocol(&E());
    EXPECT_EQ(copy->NSEProtocolSet_implementation(), storage);

    // The immutable copy of a mutable set shares; the next change copies.
    auto frozen = staticCast<NSEProtocolSet>(copy->copyObject());
    EXPECT_EQ(frozen->className(), "NSEProtocolSet");
    EXPECT_EQ(frozen->NSEProtocolSet_implementation(), storage);
    // The storage is now shared with frozen, so the removal has to work on a copy; otherwise A
    // would vanish from frozen too.
    copy->removeProtocol(&A());
    EXPECT_TRUE(frozen->containsProtocol(&A()));
    EXPECT_FALSE(copy->containsProtocol(&A()));

    // Removing the last member of a shared storage lets go of it instead of copying.
    auto single = immutableSet({ &E() });
    auto shrinking = make<NSEMutableProtocolSet>(single.get());
    shrinking->removeProtocol(&E());
    EXPECT_EQ(shrinking->NSEProtocolSet_implementation(), nullptr);
    EXPECT_TRUE(single->containsProtocol(&E()));
}

TEST(NSEProtocolSet, UnionSharesWhereItCan)
{
    auto other = immutableSet({ &A(), &B() });
    auto set = make<NSEMutableProtocolSet>();
    // The receiver is empty, so the union equals other and can take over its storage without
    // copying a member. The later addProtocol must then part from it, which the check on other's
    // names confirms.
    set->unionProtocolSet(other.get());
    EXPECT_EQ(set->NSEProtocolSet_implementation(), other->NSEProtocolSet_implementation());
    set->addProtocol(&C());
    EXPECT_EQ(names(*other), (Names { "BKTestA", "BKTestB" }));

    // Shared storage, nothing missing from the larger one: the result is that storage.
    auto big = immutableSet({ &A(), &B(), &C() });
    // The receiver starts on the storage of {A, B}. Since {A, B, C} holds both, the union is
    // exactly big, and the receiver switches to big's storage.
    auto sharing = make<NSEMutableProtocolSet>(other.get());
    sharing->unionProtocolSet(big.get());
    EXPECT_EQ(sharing->NSEProtocolSet_implementation(), big->NSEProtocolSet_implementation());
    // Something missing: a private copy with everything.
    auto withE = make<NSEMutableProtocolSet>(big.get());
    withE->unionProtocolSet(immutableSet({ &E(), &A() }).get());
    EXPECT_EQ(names(*withE), (Names { "BKTestA", "BKTestB", "BKTestC", "BKTestE" }));
    EXPECT_EQ(names(*big), (Names { "BKTestA", "BKTestB", "BKTestC" }));
    // Unshared: in place.
    CallbackSet* storage = set->NSEProtocolSet_implementation();
    set->unionProtocolSet(immutableSet({ &E() }).get());
    EXPECT_EQ(set->NSEProtocolSet_implementation(), storage);
    EXPECT_EQ(names(*set), (Names { "BKTestA", "BKTestB", "BKTestC", "BKTestE" }));
    set->unionProtocolSet(nullptr);
    EXPECT_EQ(set->count(), 4u);
}

TEST(NSEProtocolSet, IntersectMinusAndSubsets)
{
    auto abc = immutableSet({ &A(), &B(), &C() });
    // Each case carries both expected results. They also supply the expected answers of the
    // queries: an empty difference means self is a subset, a non-empty intersection means the two
    // sets meet.
    struct Case {
        NSEProtocolList self, other;
        Names intersection, difference;
    };
    // D and E count as disjoint from A, B and C although D adopts all three: membership goes by
    // the descriptors in the set, not by what they adopt.
    const Case cases[] = {
        { { &A(), &B(), &C() }, { &D(), &E() }, {}, { "BKTestA", "BKTestB", "BKTestC" } }, // disjoint
        { { &A(), &B() }, { &A(), &B(), &C() }, { "BKTestA", "BKTestB" }, {} }, // superset
        { { &A(), &B(), &C(), &D() }, { &B(), &C(), &E() }, { "BKTestB", "BKTestC" }, { "BKTestA", "BKTestD" } },
        { { &E(), &B() }, { &A(), &B(), &C(), &D() }, { "BKTestB" }, { "BKTestE" } },
        { { &B(), &C(), &D() }, {}, {}, { "BKTestB", "BKTestC", "BKTestD" } },
    };
    for (const Case& c : cases) {
        auto other = immutableSet(c.other);
        auto sharedSelf = immutableSet(c.self); // the receivers start out sharing their storage
        auto i = make<NSEMutableProtocolSet>(sharedSelf.get());
        i->intersectProtocolSet(other.get());
        EXPECT_EQ(names(*i), c.intersection);
        // A second receiver is needed because the intersection has already changed the first.
        auto m = make<NSEMutableProtocolSet>(sharedSelf.get());
        m->minusProtocolSet(other.get());
        EXPECT_EQ(names(*m), c.difference);
        auto unshared = mutableSet(c.self);
        unshared->intersectProtocolSet(other.get());
        EXPECT_EQ(names(*unshared), c.intersection);
        EXPECT_EQ(names(*sharedSelf), names(*immutableSet(c.self))); // never written through
        // For example {E, B} against {A, B, C, D}: the difference {E} is not empty, so it is no
        // subset; the intersection {B} is not empty, so they intersect.
        EXPECT_EQ(sharedSelf->isSubsetOfProtocolSet(other.get()), c.difference.empty());
        EXPECT_EQ(sharedSelf->intersectsProtocolSet(other.get()), !c.intersection.empty());
    }

    // With a superset the receiver keeps its own storage.
    auto ab = mutableSet({ &A(), &B() });
    CallbackSet* storage = ab->NSEProtocolSet_implementation();
    // Both members of ab are in abc, so nothing has to be removed and no new storage is called
    // for.
    ab->intersectProtocolSet(abc.get());
    EXPECT_EQ(ab->NSEProtocolSet_implementation(), storage);
    // A subset's storage is shared when the receiver is the larger.
    auto larger = mutableSet({ &A(), &B(), &C(), &E() });
    // {A, B, C, E} cut down to {A, B, C} equals the argument, so the receiver takes the argument's
    // storage instead of removing E from its own.
    larger->intersectProtocolSet(abc.get());
    EXPECT_EQ(larger->NSEProtocolSet_implementation(), abc->NSEProtocolSet_implementation());

    auto self = mutableSet({ &A(), &B() });
    // Argument and receiver are one object here, so a walk over the argument that removes from the
    // receiver would alter the very set it walks. The result must still be empty.
    self->minusProtocolSet(self.get());
    EXPECT_EQ(self->count(), 0u);
    auto empty = make<NSEProtocolSet>();
    // The empty set is a subset of any set yet intersects none, so the two queries answer
    // differently for it.
    EXPECT_TRUE(empty->isSubsetOfProtocolSet(abc.get()));
    EXPECT_FALSE(abc->isSubsetOfProtocolSet(empty.get()));
    EXPECT_FALSE(empty->intersectsProtocolSet(abc.get()));
}

TEST(NSEProtocolSet, ContainsProtocolsExcludingAList)
{
    // The answer is true when the set has at least one member that the list does not name.
    auto ab = immutableSet({ &A(), &B() });
    struct Case {
        NSEProtocolList list;
        bool answer;
    };
    // Comparing list length with member count would not do: {A, A} and {A, A2} have two entries,
    // as the set has two members, but name only A, so B remains and the answer is true. In the
    // last case the leading null ends the list at once, which makes it the same as no list.
    const Case cases[] = {
        { { &A(), &B() }, false }, // exactly the members
        { { &B(), &A(), &E() }, false }, // and an outsider
        { { &A() }, true }, // one member not listed
        { { &A(), &A() }, true }, // a member listed twice still leaves B
        { { &A(), &A2() }, true }, // as does an equal interface naming A again
        { {}, true }, // no list: whether there are members
        { { nullptr, &A(), &B() }, true },
    };
    for (const Case& c : cases) EXPECT_EQ(ab->containsProtocolsExludingProtocols(c.list), c.answer);
    const Protocol* array[] = { &A(), &B(), nullptr };
    EXPECT_FALSE(ab->containsProtocolsExludingProtocolsFromArray(array));
    // Without members there is nothing that could be left over, so the answer is false even for an
    // empty list.
    EXPECT_FALSE(make<NSEProtocolSet>()->containsProtocolsExludingProtocols({}));
    EXPECT_FALSE(make<NSEProtocolSet>()->containsProtocolsExludingProtocolsFromArray(array));
}

TEST(NSEProtocolSet, AdoptionClosuresOfMembers)
{
    // D brings in A, B and C, while E adopts nothing and adds only itself. The closure goes into a
    // new set; d keeps its two members.
    auto d = immutableSet({ &D(), &E() });
    auto closed = d->copyAdoptedProtocols();
    EXPECT_EQ(names(*closed), (Names { "BKTestA", "BKTestB", "BKTestC", "BKTestD", "BKTestE" }));
    EXPECT_EQ(closed->className(), "NSEProtocolSet");
    EXPECT_EQ(names(*d), (Names { "BKTestD", "BKTestE" }));
    EXPECT_EQ(closed->copyAdoptedProtocols(), closed); // nothing to add: its copy, itself

    auto m = mutableSet({ &D() });
    // Made from m before m grows, to show that adding the adopted protocols does not reach a set
    // created from it.
    auto shared = make<NSEProtocolSet>(m.get());
    m->addAdoptedProtocols();
    EXPECT_EQ(names(*m), (Names { "BKTestA", "BKTestB", "BKTestC", "BKTestD" }));
    EXPECT_EQ(names(*shared), Names { "BKTestD" });

    // Takes out B and everything B adopts, so A goes as well, even though C and D, which remain,
    // also adopt it.
    m->removeProtocolsAdoptedByProtocol(&B());
    EXPECT_EQ(names(*m), (Names { "BKTestC", "BKTestD" }));
    auto fresh = make<NSEMutableProtocolSet>();
    fresh->addProtocolsAdoptedByProtocol(&C());
    EXPECT_EQ(names(*fresh), (Names { "BKTestA", "BKTestC" }));
}
