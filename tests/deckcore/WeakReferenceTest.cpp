/*
 * Checks three things: how weak referencers are told when an object's last reference goes, the
 * cached answers to protocol questions, and the registry of keyed references held for an object.
 * The referencer tests share one pattern: make a Target, register Referencers whose action runs
 * inside the callback, drop the last reference, then compare how often each was told with how many
 * Targets were destroyed. The destruction counter is shared between tests, so a test that reads it
 * sets it to 0 first. The registry test works on the shared registry, which follows a holder's
 * lifetime by being one of its weak referencers.
 */
#include "deckcore/util/objects/KXObject.h"
#include "deckcore/util/objects/KXReferenceRegistry.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

using plat::Ref;

namespace {

int gFreed = 0;

// Counting in the destructor keeps being told of the last release apart from being destroyed: a
// callback that retains the object causes the first without the second.
class Target : public KXObject {
    QUOR_OBJECT(Target, KXObject)
public:
    ~Target() override { ++gFreed; }
};

class Other : public plat::Object {
    QUOR_OBJECT(Other, plat::Object)
};

// A referencer that records the calls it gets and may act inside them.
struct Referencer : KXWeakReferencer {
    std::vector<KXWeaklyReferencedObject*>* log = nullptr;
    std::function<void(KXWeaklyReferencedObject*)> action;
    int told = 0;
    void dereferenceObject(KXWeaklyReferencedObject* object) override
    {
        // Counted before the action runs, so an action that looks at the count or calls back into
        // the object already finds this call included.
        ++told;
        if (log) log->push_back(object);
        if (action) action(object);
    }
};

// The static is built on the first call, so the protocol exists whenever the class setup below
// asks for it.
const plat::Protocol& markerProtocol()
{
    static plat::Protocol p("TestWeakMarker");
    return p;
}

} // namespace

QUOR_DEFINE_CLASS(Target, "TestWeakTarget", [](plat::Class& c) { c.adopt(markerProtocol()); })
QUOR_DEFINE_CLASS(Other, "TestWeakOther")

namespace {

TEST(WeakReferences, AnObjectWithoutReferencersMakesNoRegistry)
{
    gFreed = 0;
    auto t = plat::make<Target>();
    EXPECT_EQ(t->weakReferenceRegistry(), nullptr);
    t.reset();
    EXPECT_EQ(gFreed, 1);
}

TEST(WeakReferences, ReferencersAreToldOnceInRegistrationOrder)
{
    gFreed = 0;
    Referencer a, b, c;
    int order = 0, aAt = 0, bAt = 0, cAt = 0;
    a.action = [&](auto*) { aAt = ++order; };
    b.action = [&](auto*) { bAt = ++order; };
    c.action = [&](auto*) { cAt = ++order; };
    auto t = plat::make<Target>();
    // b goes in before a, against the order of declaration, so bAt 1 and aAt 2 can only come from
    // the order of registration.
    t->registerWeakReferencer(&b);
    t->registerWeakReferencer(&a);
    t->registerWeakReferencer(&a); // twice: still told once
    t->registerWeakReferencer(&c);
    t->unregisterWeakReferencer(&c);
    t.reset();
    EXPECT_EQ(gFreed, 1);
    EXPECT_EQ(a.told, 1);
    EXPECT_EQ(b.told, 1);
    EXPECT_EQ(c.told, 0);
    EXPECT_EQ(bAt, 1);
    EXPECT_EQ(aAt, 2);
    (void)cAt;
}

TEST(WeakReferences, CountedRegistrationsAndUnregisteringInsideTheCallback)
{
    Referencer a;
    auto t = plat::make<Target>();
    t->registerWeakReferencer(&a);
    t->registerWeakReferencer(&a);
    t->unregisterWeakReferencer(&a);
    // Two registrations less one leave one, which is enough for a to be told when the object goes.
    EXPECT_EQ(t->weakReferenceRegistry()->registrationCount(&a), 1u);
    // This changes the registrations while they are being walked; the walk has to survive it and
    // still tell a once.
    a.action = [&](KXWeaklyReferencedObject* o) { o->unregisterWeakReferencer(&a); };
    t.reset();
    EXPECT_EQ(a.told, 1);
}

TEST(WeakReferences, ARetainKeptInsideTheCallbackKeepsTheObjectAndStopsTheTelling)
{
    gFreed = 0;
    Referencer a, b;
    Ref<KXWeaklyReferencedObject> kept;
    a.action = [&](KXWeaklyReferencedObject* o) { kept = o; };
    auto t = plat::make<Target>();
    t->registerWeakReferencer(&a);
    t->registerWeakReferencer(&b);
    // The last release starts the telling; a's callback stores a new reference in kept, so the
    // object lives on and the walk ends before b.
    t.reset();
    EXPECT_EQ(gFreed, 0);
    EXPECT_EQ(a.told, 1);
    EXPECT_EQ(b.told, 0);
    // a is no longer registered; b is told at the next last release.
    a.action = nullptr;
    kept.reset();
    EXPECT_EQ(gFreed, 1);
    EXPECT_EQ(a.told, 1);
    EXPECT_EQ(b.told, 1);
}

TEST(WeakReferences, ABalancedRetainInsideTheCallbackStillTellsEveryoneBeforeTheObjectGoes)
{
    gFreed = 0;
    Referencer a, b;
    a.action = [&](KXWeaklyReferencedObject* o) {
        Ref<KXWeaklyReferencedObject> briefly(o); // retain and release inside the callback
    };
    // Runs after a's retain and release. Had that inner release destroyed the object, the counter
    // would already be 1 here.
    b.action = [&](KXWeaklyReferencedObject*) { EXPECT_EQ(gFreed, 0); };
    auto t = plat::make<Target>();
    t->registerWeakReferencer(&a);
    t->registerWeakReferencer(&b);
    t.reset();
    EXPECT_EQ(gFreed, 1);
    EXPECT_EQ(a.told, 1);
    EXPECT_EQ(b.told, 1);
}

TEST(WeakReferences, ARegistrationDuringTheWalkWaitsAndIsToldBeforeTheObjectGoes)
{
    gFreed = 0;
    Referencer a, late;
    a.action = [&](KXWeaklyReferencedObject* o) {
        // Registering must not call the newcomer at once, as the next check shows, yet the object
        // may not go before late has been told.
        o->registerWeakReferencer(&late);
        EXPECT_EQ(late.told, 0);
    };
    auto t = plat::make<Target>();
    t->registerWeakReferencer(&a);
    t.reset();
    EXPECT_EQ(gFreed, 1);
    EXPECT_EQ(late.told, 1);
}

TEST(KXObjectTest, ConformanceAnswersComeFromTheCache)
{
    auto t = plat::make<Target>();
    static plat::Protocol unrelated("TestWeakUnrelated");
    EXPECT_TRUE(t->conformsToProtocol(markerProtocol()));
    EXPECT_FALSE(t->conformsToProtocol(unrelated));
    // One entry for the protocol that was found and one for the refusal, which is kept as -1.
    // Asking again about the refused one adds no third entry.
    EXPECT_EQ(t->intefaceIdentifiers().size(), 2u);
    EXPECT_EQ(t->intefaceIdentifiers().at(&unrelated), -1);
    EXPECT_FALSE(t->conformsToProtocol(unrelated));
    EXPECT_EQ(t->intefaceIdentifiers().size(), 2u);
    // Asked after the size checks, which count just the two protocols asked about until then.
    EXPECT_TRUE(t->conformsToProtocol(KXWeakReferencing::protocol()));
}

TEST(KXReferenceRegistryTest, StrongAndWeakEntriesPerHolder)
{
    KXReferenceRegistry* registry = KXReferenceRegistry::sharedRegistry();
    auto holder = plat::make<Target>();
    auto strongTarget = plat::make<Other>();
    auto weakTarget = plat::make<Other>();

    registry->addWeakReferenceToObjectForObjectKey(weakTarget.get(), holder.get(), "w");
    registry->addWeakReferenceToObjectForObjectKey(weakTarget.get(), holder.get(), "k");
    EXPECT_EQ(registry->referencedObjectForObjectKey(holder.get(), "w"), nullptr); // strong entries only
    registry->addStrongReferenceToObjectForObjectKey(strongTarget.get(), holder.get(), "k"); // replaces weak
    EXPECT_EQ(registry->referencedObjectForObjectKey(holder.get(), "k"), strongTarget.get());
    // Two references: the test's own and the registry's strong one. The weak target stays at 1
    // although "w" still names it.
    EXPECT_EQ(strongTarget->retainCount(), 2u);
    EXPECT_EQ(weakTarget->retainCount(), 1u);

    plat::Dictionary all = registry->referencedObjectsForObject(holder.get());
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(all["w"].asObject(), weakTarget.get());
    EXPECT_EQ(all["k"].asObject(), strongTarget.get());

    // A weak target that goes away leaves no dangling entry.
    all.clear();
    weakTarget.reset();
    all = registry->referencedObjectsForObject(holder.get());
    EXPECT_EQ(all.size(), 1u);
    EXPECT_FALSE(all.contains("w"));
    // Emptied before retain counts are compared again, so that nothing in the dictionary can add
    // to them.
    all.clear();

    // Removing the last entry unregisters the registry from the holder.
    EXPECT_TRUE(registry->removeReferenceToObjectForObjectKey(nullptr, holder.get(), "k"));
    // With a null object the key alone decides: the first removal found the entry, the second
    // finds none and answers false.
    EXPECT_FALSE(registry->removeReferenceToObjectForObjectKey(nullptr, holder.get(), "k"));
    EXPECT_EQ(holder->weakReferenceRegistry()->registrationCount(registry), 0u);
    EXPECT_EQ(strongTarget->retainCount(), 1u);

    // A holder that goes away releases what it held strongly and leaves nothing behind.
    registry->addStrongReferenceToObjectForObjectKey(strongTarget.get(), holder.get(), "s");
    // After the reset this address serves as a lookup key alone and must not be dereferenced.
    KXWeaklyReferencedObject* gone = holder.get();
    holder.reset();
    EXPECT_EQ(strongTarget->retainCount(), 1u);
    EXPECT_TRUE(registry->referencedObjectsForObject(gone).empty());
}

} // namespace
