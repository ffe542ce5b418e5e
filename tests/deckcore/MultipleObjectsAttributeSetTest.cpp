// Sets of attributes per object: copy-on-write sharing, set algebra per object, equality, and
// observation of every recorded attribute of every recorded object through one registration.
#include "NodeTestDoubles.h"
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/objects/KXObjectProxy.h"

#include <gtest/gtest.h>

namespace {

const plat::Protocol* size() { return &KXSizeAttribute::protocol(); }
const plat::Protocol* width() { return &KXWidthAttribute::protocol(); }
const plat::Protocol* height() { return &KXHeightAttribute::protocol(); }
const plat::Protocol* geometry() { return &KXGeometryAttribute::protocol(); }

plat::Ref<NSEProtocolSet> protocols(NSEProtocolList list) { return plat::make<NSEProtocolSet>(list); }

class MultipleObjectsAttributeSetTest : public NodeTestBase {
protected:
    plat::Ref<plat::Object> a = plat::make<plat::Object>();
    plat::Ref<plat::Object> b = plat::make<plat::Object>();
};

} // namespace

TEST_F(MultipleObjectsAttributeSetTest, CopiesShareUntilOneOfThemChanges)
{
    auto original = plat::make<KXMutableMultipleObjectsAttributeSet>();
    original->addAttributeForObject(width(), a.get());

    auto frozen = original->copySet();
    auto mutableCopy = original->mutableCopySet();
    EXPECT_EQ(frozen->sharedImplementation(), original->sharedImplementation());
    EXPECT_EQ(mutableCopy->sharedImplementation(), original->sharedImplementation());
    EXPECT_EQ(frozen->copySet().get(), frozen.get()) << "an immutable set's copy is itself";

    // Changing an existing entry of a shared implementation must not leak into the others: the
    // attribute sets are copied along with the map.
    original->addAttributeForObject(height(), a.get());
    original->addAttributeForObject(size(), b.get());
    EXPECT_NE(original->sharedImplementation(), frozen->sharedImplementation());
    EXPECT_EQ(frozen->attributeCountForObject(a.get()), 1u);
    EXPECT_EQ(frozen->objectCount(), 1u);
    EXPECT_EQ(mutableCopy->attributeCountForObject(a.get()), 1u);
    EXPECT_EQ(original->attributeCountForObject(a.get()), 2u);

    // The mutable copy is now the implementation's only other holder besides `frozen`; removing
    // from it copies again and leaves `frozen` intact.
    mutableCopy->removeAttributeForObject(width(), a.get());
    EXPECT_EQ(mutableCopy->objectCount(), 0u);
    EXPECT_TRUE(frozen->containsAttributeForObject(width(), a.get()));

    // A sole owner changes in place.
    const auto* before = original->sharedImplementation();
    original->removeAttributeForObject(height(), a.get());
    EXPECT_EQ(original->sharedImplementation(), before);

    // Answers are snapshots: changing the set later does not change what was handed out.
    auto answered = original->attributesForObject(a.get());
    original->addAttributeForObject(height(), a.get());
    EXPECT_EQ(answered->count(), 1u);
}

TEST_F(MultipleObjectsAttributeSetTest, AddsRemovesAndCombinesPerObject)
{
    auto set = plat::make<KXMutableMultipleObjectsAttributeSet>();
    set->addAttributesForObject(protocols({ width(), height() }).get(), a.get());
    set->addAttributeForObject(size(), b.get());

    // A proxy stands for its object.
    auto proxy = plat::make<KXObjectProxy>(a.get());
    set->addAttributeForObject(size(), proxy.get());
    EXPECT_EQ(set->objectCount(), 2u);
    EXPECT_EQ(set->attributeCountForObject(a.get()), 3u);

    // Recorded general attributes include their specific ones; containment is exact.
    EXPECT_TRUE(set->includesAttributeForObject(width(), b.get()));
    EXPECT_FALSE(set->containsAttributeForObject(width(), b.get()));
    EXPECT_FALSE(set->includesAttributeForObject(geometry(), b.get()));
    EXPECT_FALSE(set->excludesAttributeSetForObject(protocols({ width() }).get(), b.get()));
    EXPECT_TRUE(set->excludesAttributeSetForObject(protocols({}).get(), b.get()));
    auto unrecorded = plat::make<plat::Object>();
    EXPECT_TRUE(set->excludesAttributeSetForObject(protocols({ width() }).get(), unrecorded.get()));
    EXPECT_FALSE(set->intersectsAttributeSetForObject(protocols({}).get(), a.get()));
    EXPECT_TRUE(set->intersectsAttributeSetForObject(protocols({ geometry(), height() }).get(), a.get()));

    // Removing an attribute the object does not record changes nothing, even when the object
    // records exactly one other attribute.
    set->removeAttributeForObject(width(), b.get());
    EXPECT_TRUE(set->containsAttributeForObject(size(), b.get()));
    set->removeAttributesForObject(protocols({ size(), height() }).get(), a.get());
    EXPECT_EQ(set->attributeCountForObject(a.get()), 1u);

    // Union adds per object; minus drops entries it empties; intersect keeps only what both have.
    auto other = plat::make<KXMutableMultipleObjectsAttributeSet>();
    other->addAttributeForObject(height(), a.get());
    other->addAttributeForObject(width(), b.get());
    set->unionMultipleObjectsAttributeSet(other.get());
    EXPECT_EQ(set->attributeCountForObject(a.get()), 2u);
    EXPECT_EQ(set->attributeCountForObject(b.get()), 2u);
    EXPECT_EQ(other->attributeCountForObject(b.get()), 1u) << "the union must not change its argument";

    auto onlyB = plat::make<KXMutableMultipleObjectsAttributeSet>();
    onlyB->addAttributesForObject(protocols({ size(), geometry() }).get(), b.get());
    auto intersected = set->mutableCopySet();
    intersected->intersectMultipleObjectsAttributeSet(onlyB.get());
    EXPECT_EQ(intersected->objectCount(), 1u);
    EXPECT_TRUE(intersected->containsAttributeForObject(size(), b.get()));
    EXPECT_EQ(intersected->attributeCountForObject(b.get()), 1u);
    EXPECT_EQ(set->objectCount(), 2u);

    set->minusMultipleObjectsAttributeSet(other.get());
    auto expected = plat::make<KXMutableMultipleObjectsAttributeSet>();
    expected->addAttributeForObject(width(), a.get());
    expected->addAttributeForObject(size(), b.get());
    EXPECT_TRUE(set->isEqual(expected.get())) << set->description();
    set->minusMultipleObjectsAttributeSet(expected.get());
    EXPECT_EQ(set->objectCount(), 0u) << "entries emptied by a difference are dropped";

    // An empty receiver shares the other set's storage on union; an empty intersection empties.
    auto empty = plat::make<KXMutableMultipleObjectsAttributeSet>();
    empty->unionMultipleObjectsAttributeSet(other.get());
    EXPECT_EQ(empty->sharedImplementation(), other->sharedImplementation());
    empty->intersectMultipleObjectsAttributeSet(plat::make<KXMultipleObjectsAttributeSet>().get());
    EXPECT_EQ(empty->objectCount(), 0u);
    EXPECT_EQ(other->objectCount(), 2u);
}

TEST_F(MultipleObjectsAttributeSetTest, EqualityComparesObjectsAndTheirAttributes)
{
    auto one = plat::make<KXMutableMultipleObjectsAttributeSet>();
    auto two = plat::make<KXMutableMultipleObjectsAttributeSet>();
    EXPECT_TRUE(one->isEqual(two.get())) << "two empty sets";
    EXPECT_TRUE(one->isEqual(plat::make<KXMultipleObjectsAttributeSet>().get()));

    one->addAttributesForObject(protocols({ width(), height() }).get(), a.get());
    two->addAttributeForObject(height(), a.get());
    EXPECT_FALSE(one->isEqual(two.get()));
    EXPECT_FALSE(two->isEqual(one.get()));
    two->addAttributeForObject(width(), a.get());
    EXPECT_TRUE(one->isEqual(two.get()));
    EXPECT_EQ(one->hash(), two->hash());

    // Same attributes on a different object are a different set.
    auto three = plat::make<KXMutableMultipleObjectsAttributeSet>();
    three->addAttributesForObject(protocols({ width(), height() }).get(), b.get());
    EXPECT_FALSE(one->isEqual(three.get()));
    EXPECT_FALSE(one->isEqual(a.get()));

    // An immutable copy equals its source, from either side.
    auto frozen = one->copySet();
    EXPECT_TRUE(frozen->isEqual(one.get()));
    EXPECT_TRUE(one->isEqual(frozen.get()));
    EXPECT_NE(one->description().find("KXWidthAttribute"), std::string::npos);
}

TEST_F(MultipleObjectsAttributeSetTest, OneRegistrationHearsRecordedAttributesOfRecordedObjects)
{
    auto watched = KXNode::node();
    auto other = KXNode::node();
    auto set = plat::make<KXMutableMultipleObjectsAttributeSet>();
    set->addAttributeForObject(width(), watched.get());
    set->addAttributeForObject(height(), other.get());

    auto recorder = plat::make<NodeTestRecorder>();
    set->addObserverSelectorOfChangesWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXAttributeDidChange, 0.5f);

    watched->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, width());
    ASSERT_EQ(recorder->entries.size(), 1u) << "one change of an observed attribute is delivered once";
    EXPECT_EQ(recorder->entries[0].object, watched.get());

    // Attributes not recorded for that object are not heard.
    recorder->clear();
    watched->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, height());
    other->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, width());
    EXPECT_TRUE(recorder->entries.empty());

    set->removeObserverSelectorOfChanges(recorder.get(), NodeTestRecorder::selector(), KXAttributeDidChange);
    watched->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, width());
    other->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, height());
    EXPECT_TRUE(recorder->entries.empty());
}

TEST_F(MultipleObjectsAttributeSetTest, SharedSessionsLiveWhileTheSetOrAClientHoldsThem)
{
    auto watched = KXNode::node();
    auto set = plat::make<KXMutableMultipleObjectsAttributeSet>();
    set->addAttributeForObject(width(), watched.get());

    auto session = set->sharedObservingSessionForChangesWithPriority(192 | KXAttributeDidChange, 0.25f);
    ASSERT_TRUE(session);
    EXPECT_EQ(
        set->sharedObservingSessionForChangesWithPriority(192 | KXAttributeDidChange, 0.25f).get(), session.get());
    EXPECT_NE(set->sharedObservingSessionForChangesWithPriority(192 | KXAttributeDidChange, 0.5f).get(), session.get());

    auto client = plat::make<NodeTestRecorder>();
    session->addObserverSelector(client.get(), NodeTestRecorder::selector());
    session->addObserverSelector(client.get(), NodeTestRecorder::selector());
    watched->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, width());
    EXPECT_EQ(client->entries.size(), 1u) << "a pair registered twice is held once";

    // Storage that handed out a session is not changed in place: the session keeps observing
    // what was recorded when it was made.
    const auto* observed = set->sharedImplementation();
    set->addAttributeForObject(height(), watched.get());
    EXPECT_NE(set->sharedImplementation(), observed);
    client->clear();
    watched->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, height());
    EXPECT_TRUE(client->entries.empty());

    // The client alone now keeps the first storage, and with it the registration.
    set = nullptr;
    watched->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, width());
    EXPECT_EQ(client->entries.size(), 1u);

    // Letting go of the last holder unregisters the session from the object (a registration
    // left behind would reach a freed session here).
    session = nullptr;
    client->clear();
    watched->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, width());
    EXPECT_TRUE(client->entries.empty());
}

TEST_F(MultipleObjectsAttributeSetTest, AnUnheldSessionStaysWithTheSetAndIsHandedOutAgain)
{
    auto watched = KXNode::node();
    auto set = plat::make<KXMutableMultipleObjectsAttributeSet>();
    set->addAttributeForObject(width(), watched.get());
    auto client = plat::make<NodeTestRecorder>();

    const KXMultipleObjectsAttributeSetObservingSession* first = nullptr;
    {
        auto session = set->sharedObservingSessionForChangesWithPriority(KXAttributeDidChange, 0.0f);
        session->addObserverSelector(client.get(), NodeTestRecorder::selector());
        first = session.get();
    }
    EXPECT_EQ(set->sharedObservingSessionForChangesWithPriority(KXAttributeDidChange, 0.0f).get(), first);
    watched->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, width());
    EXPECT_EQ(client->entries.size(), 1u);

    // The set going away takes the unheld session with it, registrations included.
    set = nullptr;
    client->clear();
    watched->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, width());
    EXPECT_TRUE(client->entries.empty());
}
